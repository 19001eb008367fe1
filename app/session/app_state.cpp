/*
 * Holds the stores, the microphone, the phone remote and the running prompter, and moves the app
 * between screens. A move sets the screen, tells the listeners and only then retires the prompter,
 * so that they can still detach from it. Settings changes come back through notifyListeners, which
 * updates the remote before the screens hear of them. Store writes are started detached, so a
 * screen change does not wait for them to finish.
 */
#include "app_state.h"

#include "audio/mic_source.h"
#include "audio/qt_audio_recorder.h"
#include "common/async.h"
#include "common/data_folder.h"
#include "prompter/prompter.h"

#include <QDir>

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
    return {};
}

AppState::AppState(std::unique_ptr<ScriptStore> scriptStore, std::unique_ptr<SettingsStore> settingsStore,
                   QObject* parent)
    : QObject(parent), m_scriptStore(std::move(scriptStore)), m_settingsStore(std::move(settingsStore)),
      m_mic(std::make_unique<RecordMicSource>(std::make_unique<QtAudioRecorder>())) {
    // The outer call fixes the file name and returns the handler; the name is captured by value
    // because the handler runs after the outer call has returned.
    const auto noticeCopy = [this](const char* file) {
        return [this, file](const QString& copyPath) {
            m_dataNotices.append(
                QStringLiteral("The %1 file could not be read in full — a copy of it as it was is kept at %2")
                    .arg(QLatin1String(file), QDir::toNativeSeparators(copyPath)));
            Q_EMIT dataNoticeAdded();
        };
    };
    m_scriptStore->setCopyKeptHandler(noticeCopy("scripts"));
    m_settingsStore->setCopyKeptHandler(noticeCopy("settings"));
    m_remote.setTarget(&m_prompterRemote);
    // The remote has to match the stored switch from the start; later changes arrive through
    // notifyListeners.
    m_remote.follow(m_settingsStore->settings());
    connect(m_settingsStore.get(), &SettingsStore::changed, this, &AppState::notifyListeners);
}

AppState::~AppState() {
    // Members are destroyed in reverse order, so m_prompterRemote goes before m_remote, which must
    // not keep a pointer to it.
    m_remote.setTarget(nullptr);
    // A run still waiting for the event loop was given the settings store and the microphone, so
    // it must go before they do. If it is gone already, the QPointer is null and the delete does
    // nothing.
    delete m_endedPrompter;
}

void AppState::notifyListeners() {
    m_remote.follow(m_settingsStore->settings());
    Q_EMIT changed();
}

void AppState::openEditor(ScriptPtr script) {
    // Must come first, since the next line moves script away.
    startDetached(m_scriptStore->touch(script));
    openAdded(std::move(script));
}

void AppState::openAdded(ScriptPtr script) {
    m_currentScript = std::move(script);
    // A place left from an earlier visit would otherwise be found again when the same script is
    // reopened.
    m_editorPlace.reset();
    _show(AppScreen::editor);
}

void AppState::toEditor() {
    _show(AppScreen::editor);
}

void AppState::startPrompting() {
    // Without a script, with a blank one or with a run already going, the call does nothing.
    if (!m_currentScript || m_currentScript->isBlank() || m_prompter)
        return;
    m_prompter =
        std::make_unique<Prompter>(m_currentScript->title, m_currentScript->text, *m_settingsStore, *m_mic);
    connect(m_prompter.get(), &Prompter::exitRequested, this, &AppState::toEditor);
    connect(m_prompter.get(), &Prompter::skinRequested, this, &AppState::setSkin);
    m_prompterRemote.setPrompter(m_prompter.get());
    _show(AppScreen::prompter);
}

void AppState::toLibrary() {
    if (m_currentScript && m_currentScript->isBlank()) {
        // A blank script is removed on the way out and forgotten here before the listeners are
        // told, so they do not find it as the current one.
        startDetached(m_scriptStore->remove(m_currentScript));
        m_currentScript.reset();
    }
    _show(AppScreen::library);
}

void AppState::toSettings() {
    _show(AppScreen::settings);
}

void AppState::_show(AppScreen screen) {
    m_screen = screen;
    Q_EMIT changed();
    if (screen != AppScreen::prompter)
        _endPrompting();
}

void AppState::_endPrompting() {
    if (!m_prompter)
        return;
    m_prompterRemote.setPrompter(nullptr);
    delete m_endedPrompter;
    // From here on prompter() returns null, but the object lives until the event loop runs,
    // because one of its own signals may have led here.
    m_endedPrompter = m_prompter.release();
    m_endedPrompter->deleteLater();
}

void AppState::setSkin(int index) {
    startDetached(m_settingsStore->change([index](Settings& settings) { settings.skinIndex = index; }));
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

std::optional<EditorPlace> AppState::editorPlace() const {
    // A place belongs to one script: kept for id 7, it is not given out while script 8 is open.
    if (!m_editorPlace || !m_currentScript || m_editorPlace->scriptId != m_currentScript->id)
        return std::nullopt;
    return m_editorPlace;
}

QList<std::pair<QString, QString>> AppState::crashContext() const {
    return {{QStringLiteral("screen"), screenName(m_screen)},
            {QStringLiteral("script"), m_currentScript ? m_currentScript->title : QStringLiteral("(none)")}};
}
