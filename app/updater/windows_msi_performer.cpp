/*
 * Downloads an installer package, has a script run it, and ends the application. perform() awaits
 * downloadVerified, then launchMsi writes the launcher script beside the package and starts it,
 * and exitApp comes last. An exception at one step stops the later ones, so after a failure the
 * application keeps running. The script waits for this process to end, which is why it is started
 * before the exit.
 */
#include "windows_msi_performer.h"

#include "common/windows_folder.h"
#include "http_client.h"
#include "installer_download.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <stdexcept>

// Fills each empty part with its default. windowsFolder alone may still be empty afterwards, when
// the system gives no answer; launchMsi then throws.
WindowsMsiPerformer::WindowsMsiPerformer(WindowsMsiParts parts) : m_parts(std::move(parts)) {
    if (!m_parts.client)
        m_parts.client = std::make_shared<HttpClient>();
    if (m_parts.tempDir.isEmpty())
        m_parts.tempDir = QDir::tempPath();
    if (!m_parts.startProcess)
        m_parts.startProcess = _defaultStart;
    if (!m_parts.exitApp)
        m_parts.exitApp = [](int code) { QCoreApplication::exit(code); };
    if (m_parts.windowsFolder.isEmpty())
        m_parts.windowsFolder = windowsFolder().value_or(QString());
}

QString WindowsMsiPerformer::actionLabel() const {
    return QStringLiteral("Download and install");
}

QCoro::Task<> WindowsMsiPerformer::perform(PlatformRelease platformRelease, ProgressCallback onProgress) {
    // A copy in the coroutine, so that nothing after the wait reaches into the performer, which
    // may be gone by the time the download ends.
    const WindowsMsiParts parts = m_parts;
    auto downloading = downloadVerified(std::move(platformRelease), parts.tempDir, parts.client, onProgress);
    const QString installer = co_await std::move(downloading);
    launchMsi(installer, parts.windowsFolder, parts.startProcess);
    parts.exitApp(0);
}

// Pause waits on the clock where the script host has no WScript.Sleep (Wine's raises "Object
// doesn't support this action" at once); Timer counts the seconds since midnight.
QString launcherScript() {
    // The loop makes at most 240 waits of 250 ms, 60 seconds in all, then goes on even if the
    // process still runs. Timer falls back to 0 at midnight: from 86399 to 1 gives -86398, and
    // adding 86400 makes it the true 2 seconds. In VBScript """" is a single quotation mark, so
    // paths with spaces stay whole. The True passed to sh.Run makes it wait and return the exit
    // code, and only 0 starts the application again.
    return QStringLiteral(
        "Sub Pause(ms)\r\n"
        "  On Error Resume Next\r\n"
        "  WScript.Sleep ms\r\n"
        "  slept = (Err.Number = 0)\r\n"
        "  On Error GoTo 0\r\n"
        "  If slept Then Exit Sub\r\n"
        "  start = Timer\r\n"
        "  Do\r\n"
        "    elapsed = Timer - start\r\n"
        "    If elapsed < 0 Then elapsed = elapsed + 86400\r\n"
        "  Loop While elapsed < ms / 1000\r\n"
        "End Sub\r\n"
        "Set sh = CreateObject(\"Wscript.Shell\")\r\n"
        "Set paths = WScript.Arguments\r\n"
        "Set wmi = GetObject(\"winmgmts:\")\r\n"
        "waits = 0\r\n"
        "Do While waits < 240 And wmi.ExecQuery(\"Select ProcessId From Win32_Process Where ProcessId = \" & "
        "paths(3)).Count > 0\r\n"
        "  Pause 250\r\n"
        "  waits = waits + 1\r\n"
        "Loop\r\n"
        "rc = sh.Run(\"\"\"\" & paths(0) & \"\"\" /i \"\"\" & paths(1) & \"\"\" /passive /norestart\", 0, "
        "True)\r\n"
        "If rc = 0 Then sh.Run \"\"\"\" & paths(2) & \"\"\"\", 1, False\r\n");
}

void launchMsi(const QString& installer, const QString& windowsFolder, const ProcessStarter& startProcess) {
    if (windowsFolder.isEmpty())
        throw UpdateException(QStringLiteral("Could not start the installer: the system did not say where "
                                             "Windows is installed."));
    const QString script = QFileInfo(installer).dir().filePath(QStringLiteral("ql-update-launch.vbs"));
    QSaveFile file(script);
    const QByteArray bytes = launcherScript().toUtf8();
    // QSaveFile puts the script in place only at commit(), so a failed write leaves no partial
    // script under that name. A short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw UpdateException(QStringLiteral("Could not start the installer: ") + file.errorString());
    try {
        // After the script's own path, the order must match paths(0) to paths(3) in
        // launcherScript(): msiexec, installer, this executable, process id. WScript.Arguments
        // does not count the script itself.
        startProcess(windowsPath(windowsFolder, QStringLiteral("System32\\wscript.exe")),
                     {QDir::toNativeSeparators(script),
                      windowsPath(windowsFolder, QStringLiteral("System32\\msiexec.exe")),
                      QDir::toNativeSeparators(installer),
                      QDir::toNativeSeparators(QCoreApplication::applicationFilePath()),
                      QString::number(QCoreApplication::applicationPid())});
    } catch (const std::exception& error) {
        // Rethrown as UpdateException, the type perform() promises for failures the user should
        // read.
        throw UpdateException(QStringLiteral("Could not start the installer: ") +
                              QString::fromUtf8(error.what()));
    }
}

void _defaultStart(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Success means only that the program was started; how it fares later is not seen here.
    if (!process.startDetached()) {
        // UnknownError is also what error() gives when no error was recorded, and the error string
        // would then say little, so the text names the program instead.
        const QString reason = process.error() == QProcess::UnknownError
                                   ? QStringLiteral("%1 could not be started").arg(program)
                                   : process.errorString();
        throw std::runtime_error(reason.toStdString());
    }
}
