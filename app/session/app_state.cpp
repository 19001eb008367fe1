#include "app_state.h"

#include "audio/mic_source.h"
#include "audio/qt_audio_recorder.h"
#include "common/async.h"
#include "common/data_folder.h"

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
    m_remote.follow(m_settingsStore->settings());
    connect(m_settingsStore.get(), &SettingsStore::changed, this, &AppState::notifyListeners);
}

AppState::~AppState() = default;

void AppState::notifyListeners() {
    m_remote.follow(m_settingsStore->settings());
    Q_EMIT changed();
}

void AppState::openEditor(ScriptPtr script) {
    startDetached(m_scriptStore->touch(script));
    openAdded(std::move(script));
}

void AppState::openAdded(ScriptPtr script) {
    m_currentScript = std::move(script);
    m_editorPlace.reset();
    m_screen = AppScreen::editor;
    Q_EMIT changed();
}

void AppState::toEditor() {
    m_screen = AppScreen::editor;
    Q_EMIT changed();
}

void AppState::startPrompting() {
    if (!m_currentScript || m_currentScript->isBlank())
        return;
    m_screen = AppScreen::prompter;
    Q_EMIT changed();
}

void AppState::toLibrary() {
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
    if (!m_editorPlace || !m_currentScript || m_editorPlace->scriptId != m_currentScript->id)
        return std::nullopt;
    return m_editorPlace;
}

QList<std::pair<QString, QString>> AppState::crashContext() const {
    return {{QStringLiteral("screen"), screenName(m_screen)},
            {QStringLiteral("script"), m_currentScript ? m_currentScript->title : QStringLiteral("(none)")}};
}
