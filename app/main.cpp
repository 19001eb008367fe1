/*
 * Holds the application's shared state and the window that shows one screen at a time. AppState
 * owns the stores, the microphone, the current script and the wanted screen; its navigation
 * methods change these and then emit changed(), upon which TeleprompterApp::showScreen swaps the
 * widget. The window starts with a busy indicator and creates AppState only once both stores have
 * loaded. Screens work on a reference to that state, so it has to outlive them. The theme function
 * sets names, locale, colours and font for the whole application.
 */
#include "main.h"

#include "audio/mic_source.h"
#include "audio/qt_audio_recorder.h"
#include "common/after_next_frame.h"
#include "common/async.h"
#include "common/busy_indicator.h"
#include "common/data_folder.h"
#include "common/unhandled.h"
#include "screens/editor_screen.h"
#include "screens/library_screen.h"
#include "screens/message_bar.h"
#include "screens/prompter_screen.h"
#include "screens/settings_screen.h"
#include "support/crash_report.h"
#include "updater/update_coordinator.h"
#include "updater/update_service.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPointer>
#include <QStackedLayout>

QString screenName(AppScreen screen) {
    switch (screen) {
    case AppScreen::library:
        return QStringLiteral("library");
    case AppScreen::editor:
        return QStringLiteral("editor");
    case AppScreen::prompter:
        return QStringLiteral("prompter");
    case AppScreen::settings:
        return QStringLiteral("settings");
    }
    // Reached only by a value outside the enumeration; without a default case, compilers can warn
    // when a new screen is not handled.
    return {};
}

AppState::AppState(std::unique_ptr<ScriptStore> scriptStore, std::unique_ptr<SettingsStore> settingsStore,
                   QObject* parent)
    : QObject(parent), m_scriptStore(std::move(scriptStore)), m_settingsStore(std::move(settingsStore)),
      m_mic(std::make_unique<RecordMicSource>(std::make_unique<QtAudioRecorder>())) {
    // Builds the handler for one store. It keeps the bare file pointer, so the argument has to
    // outlive the handler, as a string literal does.
    const auto noticeCopy = [this](const char* file) {
        return [this, file](const QString& copyPath) {
            // The notice is stored before the signal, so a listener finds it in the list.
            m_dataNotices.append(
                QStringLiteral("The %1 file could not be read in full — a copy of it as it was is kept at %2")
                    .arg(QLatin1String(file), QDir::toNativeSeparators(copyPath)));
            Q_EMIT dataNoticeAdded();
        };
    };
    m_scriptStore->setCopyKeptHandler(noticeCopy("scripts"));
    m_settingsStore->setCopyKeptHandler(noticeCopy("settings"));
}

AppState::~AppState() = default;

void AppState::openEditor(ScriptPtr script) {
    m_currentScript = std::move(script);
    // A place remembered from an earlier visit is dropped when a script is opened; toEditor()
    // keeps both the script and the place.
    m_editorPlace.reset();
    startDetached(m_scriptStore->touch(m_currentScript));
    m_screen = AppScreen::editor;
    Q_EMIT changed();
}

void AppState::toEditor() {
    m_screen = AppScreen::editor;
    Q_EMIT changed();
}

void AppState::startPrompting() {
    // Without a script, or with a blank one, the screen stays and no signal is sent.
    if (!m_currentScript || m_currentScript->isBlank())
        return;
    m_screen = AppScreen::prompter;
    Q_EMIT changed();
}

void AppState::toLibrary() {
    // A script left blank is not kept. The pointer is released only after the removal has been
    // started with it.
    if (m_currentScript && m_currentScript->isBlank()) {
        startDetached(m_scriptStore->remove(m_currentScript));
        m_currentScript.reset();
    }
    m_screen = AppScreen::library;
    Q_EMIT changed();
}

void AppState::toSettings() {
    m_screen = AppScreen::settings;
    Q_EMIT changed();
}

void AppState::setSkin(int index) {
    // The new skin is in the settings before changed() is emitted; listeners do not wait for the
    // save.
    m_settingsStore->settings().skinIndex = index;
    startDetached(m_settingsStore->save());
    Q_EMIT changed();
}

QString AppState::importFolder() const {
    if (!m_importFolder.isEmpty())
        return m_importFolder;
    try {
        return dataFolder();
    } catch (const std::exception& error) {
        // Without a documents folder the dialog opens where the toolkit chooses.
        qWarning("quillory: %s", error.what());
        return {};
    }
}

// A place counts only for the script it was recorded in, so one left over from another script
// gives none.
std::optional<EditorPlace> AppState::editorPlace() const {
    if (!m_editorPlace || !m_currentScript || m_editorPlace->scriptId != m_currentScript->id)
        return std::nullopt;
    return m_editorPlace;
}

QList<std::pair<QString, QString>> AppState::crashContext() const {
    return {{QStringLiteral("screen"), screenName(m_screen)},
            {QStringLiteral("script"), m_currentScript ? m_currentScript->title : QStringLiteral("(none)")}};
}

TeleprompterApp::TeleprompterApp(QStringList arguments, QWidget* parent)
    : QWidget(parent), m_arguments(std::move(arguments)), m_stack(new QStackedLayout(this)),
      m_messages(new MessageBar(this)) {
    // The first widget of the stack is its current one, so the indicator shows until showScreen()
    // selects a screen.
    m_stack->addWidget(new BusyIndicator(this));
    CrashReporter::navigatorKey().setContext(this);
    startDetached(_load());
}

TeleprompterApp::~TeleprompterApp() {
    // Cleared first, so that no report asks for context while the state is being taken down.
    unhandled::setContextProvider(nullptr);
    // Screens hold on to AppState until they are gone (the prompter stops its capture on the
    // shared microphone), so they go before it, including one that is waiting for deletion.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

QCoro::Task<> TeleprompterApp::_load() {
    // The window can be destroyed while the stores load; the coroutine then resumes with a
    // dangling this, so self is tested before any member is used.
    QPointer<TeleprompterApp> self(this);
    // Both loads start here, as a QCoro task runs as soon as it is called, and so they can
    // overlap; the awaits only collect the results.
    auto scriptsLoading = ScriptStore::load();
    auto settingsLoading = SettingsStore::load();
    auto scriptStore = co_await std::move(scriptsLoading);
    auto settingsStore = co_await std::move(settingsLoading);
    if (!self)
        co_return;
    m_appState = std::make_unique<AppState>(std::move(scriptStore), std::move(settingsStore));
    connect(m_appState.get(), &AppState::changed, this, &TeleprompterApp::showScreen);
    m_shownScreen = m_appState->screen();
    showScreen();
    // Captures the guarded pointer instead of this, so a late call gets an empty list.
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
void TeleprompterApp::_checkForUpdates() {
    // Shared ownership keeps the service alive in the callback after this method has returned.
    auto service = std::make_shared<UpdateService>();
    callAfterNextFrame(this, [this, service] {
        if (m_appState)
            startDetached(maybePromptForUpdate(this, service, m_appState->settingsStore()));
    });
}

void TeleprompterApp::showScreen() {
    const AppScreen wanted = m_appState->screen();
    // changed() also reports things other than navigation, such as a new skin; the widget and what
    // it holds then stay. On the first call there is no widget yet, so a screen is built although
    // m_shownScreen already matches.
    if (m_screenWidget && wanted == m_shownScreen)
        return;
    if (m_screenWidget) {
        m_stack->removeWidget(m_screenWidget);
        // Deletion is deferred because the signal may come from a handler of this very screen,
        // which still has to return.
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
        m_screenWidget = new PrompterScreen(state, this);
        break;
    case AppScreen::settings:
        m_screenWidget = new SettingsScreen(state, this);
        break;
    }
    m_shownScreen = wanted;
    m_stack->addWidget(m_screenWidget);
    m_stack->setCurrentWidget(m_screenWidget);
    // A child created later lies above its older siblings, so the message bar has to be brought
    // back to the top after each swap.
    m_messages->raise();
    m_screenWidget->setFocus();
}

void applyAppTheme() {
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLORY_VERSION));
    // Fixes the default locale, so numbers and dates formatted through it do not vary with the
    // system's settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Fusion draws its controls from the palette, which native styles may partly ignore.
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
    // Setting a role without a group covers all groups, so the disabled colours have to come after
    // the general ones. A factor of 200 halves the brightness, here from 233 to about 116.
    palette.setColor(QPalette::Disabled, QPalette::Text, onSurface.darker(200));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, onSurface.darker(200));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, onSurface.darker(200));
    QApplication::setPalette(palette);

    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(10);
    QApplication::setFont(font);
}
