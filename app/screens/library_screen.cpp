#include "library_screen.h"

#include "common/async.h"
#include "main.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

LibraryScreen::LibraryScreen(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_list(new QListWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Library"), this));
    auto* paste = new QPushButton(QStringLiteral("Paste new script"), this);
    auto* settings = new QPushButton(QStringLiteral("Settings"), this);
    layout->addWidget(paste);
    layout->addWidget(settings);
    layout->addWidget(m_list, 1);

    connect(paste, &QPushButton::clicked, this, [this] { startDetached(pasteNewScript()); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this), &QShortcut::activated, paste,
            &QPushButton::click);
    connect(settings, &QPushButton::clicked, this, [this] { m_state.toSettings(); });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const auto& scripts = m_state.scriptStore().scripts();
        const int row = m_list->row(item);
        if (row >= 0 && row < int(scripts.size()))
            m_state.openEditor(scripts[size_t(row)]);
    });
    connect(&m_state, &AppState::changed, this, &LibraryScreen::refresh);
    refresh();
}

void LibraryScreen::refresh() {
    m_list->clear();
    for (const ScriptPtr& script : m_state.scriptStore().scripts())
        m_list->addItem(script->title);
}

QCoro::Task<> LibraryScreen::pasteNewScript() {
    QPointer<LibraryScreen> self(this);
    AppState& state = m_state;
    ScriptPtr script =
        co_await state.scriptStore().add(QStringLiteral("pasted"), QString(), QStringLiteral("Untitled"));
    if (self)
        state.openEditor(script);
}
