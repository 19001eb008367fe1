#pragma once

#include "models/script.h"
#include "models/settings.h"
#include "prompter/prompter_remote.h"
#include "remote/remote_control.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class MicSource;
class Prompter;

enum class AppScreen { library, editor, prompter, settings };

// The name of a screen as the crash context shows it: "library", "editor", …
QString screenName(AppScreen screen);

// Where the editor stood in a script: the selection and how far the text was scrolled.
struct EditorPlace {
    qint64 scriptId = 0;
    int anchor = 0;
    int position = 0;
    int scroll = 0;
};

// The navigation model that every screen shares. Screens never switch screens themselves;
// they call an operation here, which changes `screen` and notifies the listeners once.
class AppState : public QObject {
    Q_OBJECT
public:
    AppState(std::unique_ptr<ScriptStore> scriptStore, std::unique_ptr<SettingsStore> settingsStore,
             QObject* parent = nullptr);
    ~AppState() override;

    ScriptStore& scriptStore() { return *m_scriptStore; }
    SettingsStore& settingsStore() { return *m_settingsStore; }
    MicSource& mic() { return *m_mic; }
    // The phone remote; it follows the "Remote control" switch whenever the listeners are told of
    // a change.
    RemoteControl& remote() { return m_remote; }
    const RemoteControl& remote() const { return m_remote; }
    AppScreen screen() const { return m_screen; }
    const ScriptPtr& currentScript() const { return m_currentScript; }
    // The prompter of the run on screen; none on the other screens. The phone remote steers it.
    Prompter* prompter() const { return m_prompter.get(); }

    // Opens a script in the editor; it becomes the most recently opened.
    void openEditor(ScriptPtr script);
    // Opens a script that was just added to the store, which is the most recently opened
    // already: the scripts file is not written again.
    void openAdded(ScriptPtr script);
    void toEditor();
    void startPrompting();
    void toLibrary();
    void toSettings();
    void setSkin(int index);

    // For screens that changed the script store and need the views rebuilt; a change of the
    // settings store tells the listeners by itself.
    void notifyListeners();

    // "screen" then "script", read at the moment of the call.
    QList<std::pair<QString, QString>> crashContext() const;

    // The editor keeps its place here when it hands over to the prompter, so that coming
    // back finds the same place; opening a script starts at its top.
    void keepEditorPlace(const EditorPlace& place) { m_editorPlace = place; }
    // The place kept for the current script, if any.
    std::optional<EditorPlace> editorPlace() const;

    // The folder the file-open dialog starts in: the one the last file was chosen from in this
    // run, else the documents folder.
    QString importFolder() const;
    void setImportFolder(const QString& folder) { m_importFolder = folder; }

    // Sentences about the user's data files that the library shows once (where the copy of
    // a file that could not be read whole was kept). Taking them empties the list.
    QStringList takeDataNotices() { return std::exchange(m_dataNotices, {}); }

Q_SIGNALS:
    void changed();
    void dataNoticeAdded();

private:
    // Shows another screen; leaving the prompter ends its run once every listener has let go
    // of it (an action of the prompter itself may be what leaves it).
    void _show(AppScreen screen);
    void _endPrompting();

    std::unique_ptr<ScriptStore> m_scriptStore;
    std::unique_ptr<SettingsStore> m_settingsStore;
    // The one microphone, shared by the prompter and the settings screen's panels.
    std::unique_ptr<MicSource> m_mic;
    RemoteControl m_remote;
    PrompterRemote m_prompterRemote;
    // Destroyed before the microphone it captures.
    std::unique_ptr<Prompter> m_prompter;
    // A run that ended and waits for the event loop to destroy it.
    QPointer<Prompter> m_endedPrompter;
    AppScreen m_screen = AppScreen::library;
    ScriptPtr m_currentScript;
    std::optional<EditorPlace> m_editorPlace;
    QString m_importFolder;
    QStringList m_dataNotices;
};
