#include "app_window.h"

#include "after_next_frame.h"
#include "busy_indicator.h"
#include "common/async.h"
#include "common/unhandled.h"
#include "common/worker.h"
#include "crash_prompt.h"
#include "dialog_gate.h"
#include "editor_screen.h"
#include "library_screen.h"
#include "message_bar.h"
#include "prompter/prompter.h"
#include "prompter_screen.h"
#include "prompter_stage.h"
#include "settings_screen.h"
#include "support/crash_report.h"
#include "update_prompt.h"
#include "updater/update_service.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QStackedLayout>

AppWindow::AppWindow(QStringList arguments, QWidget* parent)
    : QWidget(parent), m_arguments(std::move(arguments)), m_stack(new QStackedLayout(this)),
      m_messages(new MessageBar(this)), m_dialogGate(new DialogGate(this)) {
    m_stack->addWidget(new BusyIndicator(this));
    new CrashPrompt(this);
    startDetached(_load());
}

AppWindow::~AppWindow() {
    unhandled::setContextProvider(nullptr);
    // Screens hold on to AppState until they are gone (the prompter stops its capture on the
    // shared microphone), so they go before it, including one that is waiting for deletion.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

QCoro::Task<> AppWindow::_load() {
    QPointer<AppWindow> self(this);
    auto scriptsLoading = ScriptStore::load();
    auto settingsLoading = SettingsStore::load();
    auto scriptStore = co_await std::move(scriptsLoading);
    auto settingsStore = co_await std::move(settingsLoading);
    if (!self)
        co_return;
    m_appState = std::make_unique<AppState>(std::move(scriptStore), std::move(settingsStore));
    connect(m_appState.get(), &AppState::changed, this, &AppWindow::showScreen);
    m_shownScreen = m_appState->screen();
    showScreen();
    unhandled::setContextProvider([self] {
        return self && self->m_appState ? self->m_appState->crashContext()
                                        : QList<std::pair<QString, QString>>{};
    });
#ifndef NDEBUG
    raiseDebugErrorsOnRequest();
#endif
    _checkForUpdates();
}

// The one automatic update check of a run, once the library has been drawn; nobody waits for it.
void AppWindow::_checkForUpdates() {
    callAfterNextFrame(this, [this] { startDetached(_checkForUpdatesAfterFirstFrame()); });
}

QCoro::Task<> AppWindow::_checkForUpdatesAfterFirstFrame() {
    QPointer<AppWindow> self(this);
    // The options hold the default TLS set-up, and the first to ask for it reads the system's
    // certificate store: seconds under Wine. A worker asks, so the window answers meanwhile.
    UpdateServiceOptions options = co_await onWorker([] { return UpdateServiceOptions{}; });
    if (self && m_appState)
        co_await maybePromptForUpdate(this, std::make_shared<UpdateService>(std::move(options)),
                                      m_appState->settingsStore());
}

void AppWindow::showScreen() {
    const AppScreen wanted = m_appState->screen();
    if (m_screenWidget && wanted == m_shownScreen)
        return;
    if (m_screenWidget) {
        m_stack->removeWidget(m_screenWidget);
        m_screenWidget->deleteLater();
    }
    AppState& state = *m_appState;
    switch (wanted) {
    case AppScreen::library:
        m_screenWidget = new LibraryScreen(state, this);
        break;
    case AppScreen::editor:
        m_screenWidget = new EditorScreen(state, this);
        break;
    case AppScreen::prompter:
        m_screenWidget = openPrompter();
        break;
    case AppScreen::settings:
        m_screenWidget = new SettingsScreen(state, this);
        break;
    }
    m_shownScreen = wanted;
    m_dialogGate->setOpen(wanted != AppScreen::prompter);
    m_stack->addWidget(m_screenWidget);
    m_stack->setCurrentWidget(m_screenWidget);
    m_messages->raise();
    m_screenWidget->setFocus();
}

QWidget* AppWindow::openPrompter() {
    const QScreen* home = screen();
    const DisplayDecision decision =
        m_displayChoice.decide(m_appState->settingsStore().settings().prompterDisplay, connectedDisplays(),
                               home ? home->name() : QString());
    if (decision.notice)
        m_messages->showMessage(*decision.notice);
    Prompter& prompter = *m_appState->prompter();
    if (decision.display)
        return new PrompterStage(*m_appState, prompter, QGuiApplication::screens()[*decision.display], this);
    return new PrompterScreen(*m_appState, prompter, this);
}

void applyAppTheme() {
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLORY_VERSION));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setStyle(QStringLiteral("Fusion"));

    const QColor accent(0x4F, 0x8E, 0xF7);
    const QColor surface(0x1E, 0x21, 0x27);
    const QColor page(0x14, 0x16, 0x1A);
    const QColor onSurface(0xE2, 0xE2, 0xE9);
    QPalette palette;
    palette.setColor(QPalette::Window, page);
    palette.setColor(QPalette::WindowText, onSurface);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::AlternateBase, surface.lighter(115));
    palette.setColor(QPalette::Text, onSurface);
    palette.setColor(QPalette::Button, surface);
    palette.setColor(QPalette::ButtonText, onSurface);
    palette.setColor(QPalette::ToolTipBase, surface);
    palette.setColor(QPalette::ToolTipText, onSurface);
    palette.setColor(QPalette::PlaceholderText, onSurface.darker(160));
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent.lighter(120));
    palette.setColor(QPalette::Disabled, QPalette::Text, onSurface.darker(200));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, onSurface.darker(200));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, onSurface.darker(200));
    QApplication::setPalette(palette);

    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(10);
    QApplication::setFont(font);
}
