#include "windows_msi_performer.h"

#include "common/windows_folder.h"
#include "http_client.h"
#include "installer_download.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStringEncoder>

#include <stdexcept>

namespace {

// A path as a piece of a VBScript string literal.
QString _quoted(const QString& path) {
    return QDir::toNativeSeparators(path).replace(u'"', QStringLiteral("\"\""));
}

// Windows Script Host reads a script in the ANSI code page unless it is UTF-16 with a
// byte-order mark, which keeps every path whole whatever letters it has.
QByteArray _scriptFileBytes(const QString& script) {
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return encoder.encode(script);
}

} // namespace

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
    const WindowsMsiParts parts = m_parts;
    auto downloading = downloadVerified(std::move(platformRelease), parts.tempDir, parts.client, onProgress);
    const QString installer = co_await std::move(downloading);
    launchMsi(installer, parts.windowsFolder, parts.startProcess);
    parts.exitApp(0);
}

QString launcherScript(const QString& windowsFolder, const QString& installer, const QString& executable) {
    return QStringLiteral("Set sh = CreateObject(\"Wscript.Shell\")\r\n"
                          "rc = sh.Run(\"\"\"") +
           _quoted(windowsPath(windowsFolder, QStringLiteral("System32\\msiexec.exe"))) +
           QStringLiteral("\"\" /i \"\"") + _quoted(installer) +
           QStringLiteral("\"\" /passive /norestart\", 0, True)\r\n"
                          "If rc = 0 Then sh.Run \"\"\"") +
           _quoted(executable) + QStringLiteral("\"\"\", 1, False\r\n");
}

void launchMsi(const QString& installer, const QString& windowsFolder, const ProcessStarter& startProcess) {
    if (windowsFolder.isEmpty())
        throw UpdateException(QStringLiteral("Could not start the installer: the system did not say where "
                                             "Windows is installed."));
    const QString script = QFileInfo(installer).dir().filePath(QStringLiteral("ql-update-launch.vbs"));
    QSaveFile file(script);
    const QByteArray bytes =
        _scriptFileBytes(launcherScript(windowsFolder, installer, QCoreApplication::applicationFilePath()));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw UpdateException(QStringLiteral("Could not start the installer: ") + file.errorString());
    try {
        startProcess(windowsPath(windowsFolder, QStringLiteral("System32\\wscript.exe")),
                     {QDir::toNativeSeparators(script)});
    } catch (const std::exception& error) {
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
    if (!process.startDetached()) {
        const QString reason = process.error() == QProcess::UnknownError
                                   ? QStringLiteral("%1 could not be started").arg(program)
                                   : process.errorString();
        throw std::runtime_error(reason.toStdString());
    }
}
