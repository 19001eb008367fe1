/*
 * Finds the newest diagnostic log and hands it to the user's mail application and file manager.
 * Listing the log folder touches the disk, so it runs on the Qt thread pool and the coroutine
 * resumes with the path. The mail link is pure text building; opening it and revealing the file
 * are separate coroutines that share no state, so a caller can run them in either order. Only the
 * reveal step reports failure, by an exception.
 */
#include "support_log.h"

#include "common/data_folder.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent>

#include <stdexcept>

#ifdef Q_OS_WIN
#include "common/windows_folder.h"

#include <QProcess>
#else
#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#endif

namespace {

std::optional<QString> newestDiagLogIn(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists())
        return std::nullopt;
    std::optional<QFileInfo> newest;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!entry.filePath().contains(QLatin1String("ql-diag-")))
            continue;
        // The strict comparison keeps the entry listed first when two logs have the same
        // modification time.
        if (!newest || entry.lastModified() > newest->lastModified())
            newest = entry;
    }
    if (!newest)
        return std::nullopt;
    return newest->filePath();
}

// encodeURIComponent: everything but letters, digits and -_.!~*'() is percent-encoded.
QString encodeComponent(const QString& text) {
    // Line breaks become %0A and "&" becomes %26, so a file path such as "a&b.log" cannot end the
    // body field of the mail link early.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

} // namespace

QCoro::Task<std::optional<QString>> latestDiagLog() {
    auto finding = latestDiagLog(logsFolder());
    const std::optional<QString> newest = co_await std::move(finding);
    co_return newest;
}

QCoro::Task<std::optional<QString>> latestDiagLog(QString logsFolder) {
    QFuture<std::optional<QString>> listing = QtConcurrent::run(newestDiagLogIn, logsFolder);
    const std::optional<QString> newest = co_await listing;
    co_return newest;
}

QUrl supportMailUrl(const QString& address, const QString& file) {
    const QString subject = QStringLiteral("Quillory diagnostic log");
    const QString body =
        QStringLiteral(
            "Hi,\n\nAttached is a diagnostic log from Quillory (recorded with Ctrl-D in the prompter).\n\n"
            "The log file was just selected in the file-manager window — drag it into this email as an "
            "attachment.\n\nFile: ") +
        file + QStringLiteral("\n\nWhat happened:\n");
    // Only subject and body are encoded. The address is inserted as it stands, so the caller must
    // pass one bare address.
    return QUrl(QStringLiteral("mailto:") + address + QStringLiteral("?subject=") + encodeComponent(subject) +
                QStringLiteral("&body=") + encodeComponent(body));
}

QCoro::Task<> openSupportEmail(QString address, QString file) {
    // Whether a mail application took it cannot be told reliably, so it is not examined.
    QDesktopServices::openUrl(supportMailUrl(address, file));
    co_return;
}

#ifdef Q_OS_WIN

QCoro::Task<> revealInFileManager(QString file) {
    const std::optional<QString> windows = windowsFolder();
    if (!windows)
        throw std::runtime_error("Windows Explorer could not be found");
    QProcess explorer;
    // The full path inside the Windows folder is used, so the program is not looked up through the
    // search path.
    explorer.setProgram(windowsPath(*windows, QStringLiteral("explorer.exe")));
    // One argument with no space after the comma; the path is quoted for Windows' own parsing.
    explorer.setNativeArguments(QStringLiteral("/select,\"") + QDir::toNativeSeparators(file) + '"');
    // A detached start does not wait for Explorer, so only a failed launch is noticed here, not a
    // file it could not select.
    if (!explorer.startDetached())
        throw std::runtime_error("Windows Explorer could not be started");
    co_return;
}

#else

QCoro::Task<> revealInFileManager(QString file) {
    QDBusMessage showItems = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems expects an array of URIs followed by a startup id, so both arguments must be
    // appended, in this order.
    showItems << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The 5000 ms limit bounds the wait for a file manager that does not answer; a timeout
        // counts as an error and leads to the fallback below.
        QDBusPendingCall call = bus.asyncCall(showItems, 5000);
        co_await call;
        if (!call.isError())
            co_return;
    }
    // Reached without a session bus or after a failed call: for "/home/a/logs/x.log" this opens
    // "/home/a/logs".
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath())))
        throw std::runtime_error("No file manager could be opened for " + file.toStdString());
}

#endif
