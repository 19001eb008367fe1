#pragma once

#include "screens/app_window.h"
#include "test_support.h"

#include <QStringList>

#include <memory>

// The real root of the program over a temporary home folder, shown in a window and ready:
// screens are reached through AppState exactly as the user reaches them. Errors that reach
// the unhandled-error handler are collected instead of printed.
class AppHarness {
public:
    // Writes the scripts file and the settings file first when their contents are given.
    explicit AppHarness(const QByteArray& scriptsJson = {}, const QByteArray& settingsJson = {});
    ~AppHarness();

    AppState& state() { return *m_app->appState(); }
    AppWindow& app() { return *m_app; }
    QString scriptsFile() const;
    QByteArray scriptsFileContent() const { return testing::readFile(scriptsFile()); }
    QString documents() const { return m_home.documents(); }
    QString settingsFile() const;
    QByteArray settingsFileContent() const { return testing::readFile(settingsFile()); }

    // The screen now shown, once screens that were left have been deleted.
    template <typename Screen> Screen* screen() {
        settle();
        return m_app->findChild<Screen*>();
    }

    // Adds a script and waits for its save.
    ScriptPtr addScript(const QString& title, const QString& text,
                        const QString& source = QStringLiteral("pasted"));

    // Runs posted events, including deferred deletions.
    static void settle();

    const QStringList& unhandledErrors() const { return m_errors; }

    // From now on errors that reach the unhandled-error handler also take the program's own
    // way: the crash reporter writes a crash log and offers to send it.
    void reportErrorsToCrashReporter();
    // The names of the crash logs in the documents folder's logs.
    QStringList crashLogs() const;

private:
    testing::TemporaryHome m_home;
    std::unique_ptr<AppWindow> m_app;
    QStringList m_errors;
    bool m_crashReporter = false;
};

// A script file entry as the program writes it.
QByteArray scriptJson(qint64 id, const QString& title, const QString& text, const QString& lastOpened,
                      const QString& source = QStringLiteral("pasted"));
