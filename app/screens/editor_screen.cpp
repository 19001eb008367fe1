#include "editor_screen.h"

#include "common/async.h"
#include "main.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

EditorScreen::EditorScreen(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_text(new QPlainTextEdit(this)) {
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* library = new QPushButton(QStringLiteral("Library"), this);
    auto* start = new QPushButton(QStringLiteral("Start prompting (F5)"), this);
    const ScriptPtr& script = m_state.currentScript();
    bar->addWidget(library);
    bar->addWidget(new QLabel(script ? script->title : QString(), this), 1);
    bar->addWidget(start);
    layout->addLayout(bar);
    layout->addWidget(m_text, 1);
    if (script)
        m_text->setPlainText(script->text);
    setFocusProxy(m_text);

    connect(library, &QPushButton::clicked, this, [this] { m_state.toLibrary(); });
    connect(start, &QPushButton::clicked, this, [this] { m_state.startPrompting(); });
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this,
            [this] { m_state.startPrompting(); });
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        if (const ScriptPtr& current = m_state.currentScript()) {
            current->text = m_text->toPlainText();
            startDetached(m_state.scriptStore().save());
        }
    });
}
