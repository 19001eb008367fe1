/*
 * Shows the current script in a title field and a text field and writes edits back into it. The
 * constructor loads the text, builds the bars and only then connects the edit signal; from there
 * an edit updates the shared script, starts a save and refreshes the counts. The script belongs to
 * AppState and may be absent, so the handlers check for it each time. Leaving for the library or
 * the prompter commits the title first.
 */
#include "editor_screen.h"

#include "artwork.h"
#include "common/async.h"
#include "common/whitespace.h"
#include "screen_style.h"
#include "script_text_field.h"
#include "session/app_state.h"
#include "title_field.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

EditorScreen::EditorScreen(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_text(new ScriptTextField(this)) {
    // Lets the screen itself take the keyboard, which the title field gives it on Enter.
    setFocusPolicy(Qt::StrongFocus);
    const ScriptPtr& script = m_state.currentScript();
    m_text->setScriptText(script ? script->text : QString());
    if (const std::optional<EditorPlace> place = m_state.editorPlace())
        m_text->showPlace(place->anchor, place->position, place->scroll);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(createTopBar());
    layout->addWidget(m_text, 1);
    layout->addWidget(createFooter());
    // Must follow createTopBar() and createFooter(), which create the button and the labels it
    // writes to.
    showCounts(int(countWords(m_text->scriptText())));

    const auto shortcut = [this](QKeySequence keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        // The keys work while the focus is on this screen or on a widget inside it, such as the
        // text field.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::Key_F5), [this] { startPrompting(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_B), [this] { _toggleEmphasis(QStringLiteral("**")); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_I), [this] { _toggleEmphasis(QStringLiteral("*")); });

    // Connected after the text was loaded above, so that opening a script does not count as an
    // edit and start a save.
    connect(m_text, &ScriptTextField::scriptTextEdited, this, &EditorScreen::onScriptEdited);
}

QString EditorScreen::sourceLabel(const Script* script) {
    if (!script)
        return {};
    if (script->source.startsWith(QLatin1String("http")))
        return QStringLiteral("from url: ") + QUrl(script->source).host();
    if (script->source == QLatin1String("pasted"))
        return QStringLiteral("pasted text");
    return QStringLiteral("from file: ") + script->source;
}

QWidget* EditorScreen::createTopBar() {
    const ScriptPtr& script = m_state.currentScript();
    // m_title is still null here. The callback captures this and reads the member when it runs, by
    // which time the field exists.
    const auto [bar, row] = screen_style::makeTopBar(this, [this] {
        m_title->commit();
        m_state.toLibrary();
    });

    m_title = new TitleField(script ? script->title : QStringLiteral("Untitled"), bar);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setObjectName(QStringLiteral("title"));
    // Without a script there is nothing to rename, so the field shows "Untitled" and takes no
    // input.
    m_title->setEnabled(bool(script));
    connect(m_title, &TitleField::renamed, this, &EditorScreen::onTitleEdited);
    // Enter hands the keyboard back to the screen, whose shortcuts then work again.
    connect(m_title, &QLineEdit::returnPressed, this, [this] { setFocus(); });

    auto* source = new QLabel(sourceLabel(script.get()), bar);
    source->setObjectName(QStringLiteral("source"));
    screen_style::makeCaption(source);

    m_start = new QPushButton(QStringLiteral("Start prompting (F5)"), bar);
    screen_style::makeFilled(m_start);
    connect(m_start, &QPushButton::clicked, this, [this] { startPrompting(); });

    row->addWidget(m_title);
    row->addWidget(source);
    row->addStretch(1);
    row->addWidget(m_start);
    return bar;
}

QWidget* EditorScreen::createFooter() {
    auto* footer = new QWidget(this);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* rule = new QFrame(footer);
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: #2A2E36; border: none;"));
    column->addWidget(rule);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 6, 16, 8);
    row->setSpacing(24);
    m_words = new QLabel(footer);
    m_minutes = new QLabel(footer);
    auto* saved = new QLabel(QStringLiteral("auto-saved locally"), footer);
    for (QLabel* label : {m_words, m_minutes, saved})
        screen_style::makeCaption(label);
    row->addWidget(m_words);
    row->addWidget(m_minutes);
    row->addStretch(1);
    row->addWidget(saved);
    column->addLayout(row);
    return footer;
}

// Only edits reach here: a move of the caret or of the selection leaves the script and its
// file as they are.
void EditorScreen::onScriptEdited() {
    const QString& text = m_text->scriptText();
    if (const ScriptPtr& script = m_state.currentScript())
        script->text = text;
    // The save is not awaited, so typing goes on while it runs. It starts after the script has
    // taken the new text.
    startDetached(m_state.scriptStore().save());
    showCounts(int(countWords(text)));
}

// A new title is saved as a change of the text is.
void EditorScreen::onTitleEdited(const QString& title) {
    if (const ScriptPtr& script = m_state.currentScript()) {
        script->title = title;
        startDetached(m_state.scriptStore().save());
    }
}

// The title is committed while this screen is still in use. The place is kept with the script's
// id, and anchor and position are stored separately so that a selection keeps its direction.
// Without a script no place is kept, but the state is still asked to start.
void EditorScreen::startPrompting() {
    m_title->commit();
    if (const ScriptPtr& script = m_state.currentScript()) {
        const QTextCursor cursor = m_text->textCursor();
        m_state.keepEditorPlace(
            {script->id, cursor.anchor(), cursor.position(), m_text->verticalScrollBar()->value()});
    }
    m_state.startPrompting();
}

// Called on opening and after each text edit. The reading speed is read from the settings every
// time, and a text without words disables the start button.
void EditorScreen::showCounts(int words) {
    m_words->setText(QStringLiteral("%1 words").arg(words));
    const int wordsPerMinute = m_state.settingsStore().settings().estimateWpm();
    m_minutes->setText(
        QStringLiteral("~%1 min at %2 wpm").arg(readingMinutes(words, wordsPerMinute)).arg(wordsPerMinute));
    m_start->setEnabled(words >= 1);
}

// Adds the marker on both sides of the selection, or removes it when it already stands directly
// outside both ends. Without a selection nothing changes.
void EditorScreen::_toggleEmphasis(const QString& marker) {
    const QTextCursor selection = m_text->textCursor();
    if (!selection.hasSelection())
        return;
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    const int m = int(marker.size());
    const QString text = m_text->toPlainText();
    // The plain text has one character for each document position, so cursor positions index it
    // directly. In "say **now** ok" with "now" selected, start is 6, end is 9 and m is 2: the
    // markers are found at 4 and 9, so the text counts as wrapped. The bounds are checked before
    // each comparison.
    const bool wrapped = start >= m && QStringView(text).mid(start - m, m) == marker &&
                         end + m <= text.size() && QStringView(text).mid(end, m) == marker;

    // One edit block makes both changes a single undo step.
    QTextCursor edit(m_text->document());
    edit.beginEditBlock();
    // The later position first, so that the earlier one stays valid.
    edit.setPosition(end);
    if (wrapped) {
        edit.setPosition(end + m, QTextCursor::KeepAnchor);
        edit.removeSelectedText();
        edit.setPosition(start - m);
        edit.setPosition(start, QTextCursor::KeepAnchor);
        edit.removeSelectedText();
    } else {
        edit.insertText(marker);
        edit.setPosition(start);
        edit.insertText(marker);
    }
    edit.endEditBlock();

    // Only the marker before the selection moves it. In the example above 6 to 9 becomes 4 to 7,
    // and "now" stays selected, so that the same shortcut can reverse the change.
    const int shift = wrapped ? -m : m;
    QTextCursor selected(m_text->document());
    selected.setPosition(start + shift);
    selected.setPosition(end + shift, QTextCursor::KeepAnchor);
    m_text->setTextCursor(selected);
}
