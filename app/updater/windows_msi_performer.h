#pragma once

#include "update_performer.h"

#include <QStringList>

#include <functional>
#include <memory>

class HttpClient;

// Starts a program with arguments; throws std::runtime_error with a readable text when it
// cannot.
using ProcessStarter = std::function<void(const QString& program, const QStringList& arguments)>;
// Ends the application with an exit code.
using AppExit = std::function<void(int code)>;

// The parts a Windows install works with; each left empty takes the real one.
struct WindowsMsiParts {
    std::shared_ptr<HttpClient> client;
    QString tempDir;
    ProcessStarter startProcess;
    AppExit exitApp;
    // Where Windows is installed; its msiexec and wscript run the install. Empty: as the system
    // reports it.
    QString windowsFolder;
};

// Installs on Windows: downloads the verified installer package, hands it to the Windows
// Installer through a small launcher script that restarts the application after a successful
// install, and ends the application so that its files can be replaced.
class WindowsMsiPerformer : public UpdatePerformer {
public:
    explicit WindowsMsiPerformer(WindowsMsiParts parts = {});

    QString actionLabel() const override;
    bool installsInApp() const override { return true; }
    QCoro::Task<> perform(PlatformRelease platformRelease, ProgressCallback onProgress = {}) override;

private:
    WindowsMsiParts m_parts;
};

// The launcher script's text: waits, a minute at most, for the program (the process id of its
// fourth argument) to end, as files in use are replaced only when Windows starts again; then
// runs the Windows Installer (its first argument) on the installer (its second) without a
// restart and, when that succeeds, starts the executable (its third) again. The paths come as
// arguments, which keep every letter: a script host reads a script file in the ANSI code page
// (only Windows' own reads UTF-16 with a byte-order mark), so the script is ASCII and names no
// path.
QString launcherScript();

// Writes launcherScript() as "ql-update-launch.vbs" beside the installer and starts it with the
// Windows folder's System32 wscript, with the paths of that folder's msiexec, the installer and
// the running program, and the program's process id as its arguments; throws UpdateException.
void launchMsi(const QString& installer, const QString& windowsFolder, const ProcessStarter& startProcess);

// Starts a program detached: no streams, no exit code, nobody waits for it.
void _defaultStart(const QString& program, const QStringList& arguments);
