/*
 * Builds the library page and runs its actions as coroutines. The import and new-script buttons
 * and the shortcuts start the same detached tasks, which ask the user where needed, change the
 * script store through AppState and then open the editor or notify listeners. AppState's changed
 * signal leads back to refresh, which redraws the page from the store. A task can outlast the
 * screen, so it copies the AppState reference into its own frame before its first wait and uses
 * that copy afterwards.
 */
#include "library_screen.h"

#include "artwork.h"
#include "banner.h"
#include "common/async.h"
#include "confirm_dialog.h"
#include "file_picker.h"
#include "flow_layout.h"
#include "message_bar.h"
#include "screen_style.h"
#include "script_list_view.h"
#include "session/app_state.h"
#include "title_background.h"
#include "url_dialog.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr int panelWidth = 640;
constexpr int buttonSpacing = 12;
// A notice about the user's files names a path: it stays long enough to be read.
constexpr int dataNoticeMs = 15000;

// The static lives inside the function, so it exists from the first call on, and it stays empty
// until a test fills it. It is returned by reference so that the setter can assign through it.
LibraryScreen::UrlImporter& urlImporter() {
    static LibraryScreen::UrlImporter importer;
    return importer;
}

// An empty std::function tests as false, so without a replacement the text goes to importUrl. This
// is no coroutine itself: it hands the importer's task on for the caller to await.
QCoro::Task<ImportResult> runUrlImport(QString entered) {
    if (const auto& importer = urlImporter())
        return importer(std::move(entered));
    return importUrl(std::move(entered));
}

} // namespace

LibraryScreen::LibraryScreen(AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    // Lets the screen hold the keyboard focus itself; the shortcuts below need the focus on the
    // screen or one of its children.
    setFocusPolicy(Qt::StrongFocus);
    auto* background = new TitleBackground(artwork::titleScreenPath(), this);
    auto* panel = new TitlePanel(panelWidth, background);
    auto* content = panel->contentLayout();
    content->addWidget(new Banner(artwork::bannerPath(), panel));
    content->addWidget(createButtonRow());

    m_empty = new QLabel(
        QStringLiteral("No scripts yet. Open a .txt, .docx or .pdf file, import a webpage, or paste "
                       "text to get started."),
        panel);
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_list = new ScriptListView(panel);
    content->addWidget(m_empty);
    content->addWidget(m_list);
    // Positions count from the banner at 0 and the button row at 1, so 2 is the placeholder and 3
    // the list. refresh shows one of these two at a time, and that one takes the spare height. A
    // widget inserted above them shifts both numbers.
    content->setStretch(2, 1);
    content->setStretch(3, 1);

    auto* backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    backgroundLayout->addWidget(panel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(background);
    // Stays out of the layouts: the bar positions itself over the page and follows the screen's
    // size.
    m_messages = new MessageBar(this);

    const auto shortcut = [this](QKeySequence keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        // Limits the keys to times when the focus is within this screen, so they do not act for
        // other pages of the same window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { startDetached(_import(ImportFrom::file)); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_U), [this] { startDetached(_import(ImportFrom::web)); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { startDetached(_newScript()); });

    connect(m_list, &ScriptListView::openRequested, this,
            [this](ScriptPtr script) { m_state.openEditor(script); });
    connect(m_list, &ScriptListView::deleteRequested, this,
            [this](ScriptPtr script) { startDetached(_deleteScript(std::move(script))); });
    connect(&m_state, &AppState::changed, this, &LibraryScreen::refresh);
    connect(&m_state, &AppState::dataNoticeAdded, this, &LibraryScreen::showDataNotices);
    // The signals connected above report later changes only, so the present scripts and any
    // waiting notices are fetched once by hand. refresh uses the list, the placeholder and the
    // clear button, so it has to follow their creation.
    refresh();
    showDataNotices();
}

// The importer is shared by every LibraryScreen in the process and stays until replaced; passing
// an empty function brings importUrl back.
void LibraryScreen::setUrlImporterForTesting(UrlImporter importer) {
    urlImporter() = std::move(importer);
}

// The inner helper gives each button the row as its parent and adds it to the wrapping layout, so
// the order of the calls is the order on screen. The clear button is kept in a member because
// refresh hides it when there is nothing to clear.
QWidget* LibraryScreen::createButtonRow() {
    auto* row = new QWidget(this);
    auto* flow = new FlowLayout(buttonSpacing, row);
    const auto button = [row, flow](const char* icon, const QString& label) {
        auto* button = new QPushButton(artwork::icon(QString::fromLatin1(icon)), label, row);
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        flow->addWidget(button);
        return button;
    };
    auto* openFile = button("folder", QStringLiteral("Open file…"));
    screen_style::makeFilled(openFile);
    auto* importUrl = button("link", QStringLiteral("Import from URL…"));
    auto* paste = button("note", QStringLiteral("Paste new script"));
    auto* settings = button("gear", QStringLiteral("Settings"));
    screen_style::makeMuted(settings);
    m_clearHistory = button("bin", QStringLiteral("Clear history"));
    screen_style::makeMuted(m_clearHistory);

    connect(openFile, &QPushButton::clicked, this, [this] { startDetached(_import(ImportFrom::file)); });
    connect(importUrl, &QPushButton::clicked, this, [this] { startDetached(_import(ImportFrom::web)); });
    connect(paste, &QPushButton::clicked, this, [this] { startDetached(_newScript()); });
    connect(settings, &QPushButton::clicked, this, [this] { m_state.toSettings(); });
    connect(m_clearHistory, &QPushButton::clicked, this, [this] { startDetached(_clearHistory()); });
    return row;
}

// One condition drives the three visibilities: with no scripts the placeholder shows and the list
// and clear button are hidden; from the first script on it is the reverse.
void LibraryScreen::refresh() {
    const auto& scripts = m_state.scriptStore().scripts();
    m_list->setScripts(scripts, m_state.settingsStore().settings().estimateWpm());
    m_list->setVisible(!scripts.empty());
    m_empty->setVisible(scripts.empty());
    m_clearHistory->setVisible(!scripts.empty());
}

// Asks AppState which page is current instead of asking the widget whether it is visible. Tasks
// use it after a wait to learn whether the user has moved on.
bool LibraryScreen::isShown() const {
    return m_state.screen() == AppScreen::library;
}

// Stores a script with empty text under the title "Untitled" first and opens it in the editor once
// the store has returned it. After the wait only the local state reference is used, not the
// screen.
QCoro::Task<> LibraryScreen::_newScript() {
    AppState& state = m_state;
    auto adding = state.scriptStore().add(QStringLiteral("pasted"), QString(), QStringLiteral("Untitled"));
    ScriptPtr script = co_await std::move(adding);
    state.openAdded(script);
}

QCoro::Task<> LibraryScreen::_import(ImportFrom from) {
    // Becomes null if the screen is destroyed during a wait, so it is tested before isShown, which
    // reads through the screen.
    QPointer<LibraryScreen> self(this);
    AppState& state = m_state;
    const bool fromFile = from == ImportFrom::file;
    try {
        auto picking = fromFile ? pickFile(this, state.importFolder()) : UrlDialog::ask(this);
        const std::optional<QString> picked = co_await std::move(picking);
        // No answer, a blank one, or a screen that is gone or no longer current ends the import
        // without a message.
        if (!picked || picked->trimmed().isEmpty() || !self || !self->isShown())
            co_return;
        // Remembered before the file is read, so the folder is kept even if the import then fails:
        // picking /docs/talk.txt stores /docs.
        if (fromFile)
            state.setImportFolder(QFileInfo(*picked).absolutePath());
        auto reading = fromFile ? importFileAt(*picked) : runUrlImport(*picked);
        const ImportResult imported = co_await std::move(reading);
        // A page can take a while to fetch: it is stored even when the user has left the library
        // meanwhile. A file is read at once, and left alone then.
        if (fromFile && (!self || !self->isShown()))
            co_return;
        auto adding = state.scriptStore().add(imported.source, imported.text, imported.title);
        ScriptPtr script = co_await std::move(adding);
        // A page stored after the user left the library does not pull them into the editor.
        if (self && self->isShown())
            state.openAdded(script);
    } catch (const ImportException& error) {
        // Import failures are reported on the page if it is still current and dropped otherwise.
        // Exceptions of other types pass out of the task.
        if (self && self->isShown())
            self->_showError(error.message());
    }
}

QCoro::Task<> LibraryScreen::_deleteScript(ScriptPtr script) {
    AppState& state = m_state;
    const bool confirmed = co_await ConfirmDialog::ask(
        this, QStringLiteral("Delete script?"),
        QStringLiteral("Delete \"%1\"? This cannot be undone.").arg(script->title), QStringLiteral("Delete"));
    if (!confirmed)
        co_return;
    co_await state.scriptStore().remove(script);
    // Comes after the awaited removal, so that listeners read the store as it is without the
    // script.
    state.notifyListeners();
}

QCoro::Task<> LibraryScreen::_clearHistory() {
    AppState& state = m_state;
    // Counted before the question and used for its wording alone, as in "all 1 saved script" or
    // "all 3 saved scripts"; clear acts on what the store holds once the user has confirmed.
    const size_t count = state.scriptStore().scripts().size();
    const QString message = QStringLiteral("This deletes all %1 saved %2. This cannot be undone.")
                                .arg(count)
                                .arg(count == 1 ? QStringLiteral("script") : QStringLiteral("scripts"));
    const bool confirmed = co_await ConfirmDialog::ask(this, QStringLiteral("Clear history?"), message,
                                                       QStringLiteral("Delete all"));
    if (!confirmed)
        co_return;
    co_await state.scriptStore().clear();
    state.notifyListeners();
}

// The page check comes before the notices are taken, so they stay with AppState while another page
// is current. Several are joined into one text, one per line, because a new message replaces the
// one showing.
void LibraryScreen::showDataNotices() {
    if (!isShown())
        return;
    const QStringList notices = m_state.takeDataNotices();
    if (!notices.isEmpty())
        m_messages->showMessage(notices.join(u'\n'), dataNoticeMs);
}

void LibraryScreen::_showError(const QString& message) {
    m_messages->showMessage(message);
}
