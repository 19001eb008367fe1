/*
 * Downloads an installer into a folder and returns its path only once its size, where given, and
 * its SHA-256 digest match the release. The target name comes from the URL, reduced to a harmless
 * form or replaced by a fixed one. During the transfer a helper object writes arriving data to the
 * file and guards two time limits, while the coroutine waits for the reply to finish and then
 * judges status, write errors, size and digest in that order. A failure after the file was written
 * removes it and throws UpdateException.
 */
#include "installer_download.h"

#include "common/worker.h"
#include "http_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

#include <QCoroNetworkReply>

#include <algorithm>

namespace {

const QString fallbackName = QStringLiteral("Quillory-update.msi");
constexpr qint64 pieceBytes = 64 * 1024;

bool _isDeviceName(const QString& name) {
    static const QRegularExpression device(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Windows reserves these names whatever follows the first point, so only the part before it is
    // tested: "con.msi" and "COM1.x.msi" both count as devices.
    return device.match(name.section(u'.', 0, 0)).hasMatch();
}

// Copies the body of a 200 answer into the file as it arrives, reports progress, and ends the
// transfer when the answer does not begin in time or the body stalls.
class _BodyCopy : public QObject {
public:
    _BodyCopy(QNetworkReply* reply, QFile& file, std::optional<qint64> expectedBytes,
              ProgressCallback onProgress, DownloadLimits limits)
        : m_reply(reply), m_file(file), m_expectedBytes(expectedBytes), m_onProgress(std::move(onProgress)),
          m_limits(limits) {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &_BodyCopy::giveUp);
        connect(reply, &QNetworkReply::metaDataChanged, this, &_BodyCopy::begin);
        connect(reply, &QNetworkReply::readyRead, this, &_BodyCopy::take);
        m_timer.start(limits.answer);
    }

    // After the reply has finished: takes what is left.
    void finish() { take(); }

    bool answered() const { return m_answered; }
    qint64 received() const { return m_received; }
    // Why the copy failed, when it did.
    const QString& failure() const { return m_failure; }

private:
    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    // Runs when headers arrive and again for each batch of data, so the stall limit measures the
    // gap between arrivals, not the whole transfer.
    void begin() {
        m_answered = true;
        m_timer.start(m_limits.stall);
    }

    void take() {
        // The body of an error page must not reach the file, and nothing more is written after a
        // failure; the data is read and dropped.
        if (status() != 200 || !m_failure.isEmpty()) {
            m_reply->readAll();
            return;
        }
        begin();
        // Opened only with the first take of a 200 answer, so a refused download leaves an
        // existing file of that name untouched.
        if (!m_file.isOpen() && !m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(m_file.errorString());
        const qint64 declared = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // The server's length is preferred, then the release's. With neither, the total is 0 and
        // no progress is reported from here.
        const qint64 total = declared > 0 ? declared : m_expectedBytes.value_or(0);
        while (m_reply->bytesAvailable() > 0) {
            const QByteArray piece = m_reply->read(pieceBytes);
            if (m_file.write(piece) != piece.size())
                return fail(m_file.errorString());
            m_received += piece.size();
            // With a total of 200000 bytes, a first full piece of 65536 reports about 0.33. The
            // cap matters when more arrives than was announced.
            if (total >= 1 && m_onProgress)
                m_onProgress(std::min(1.0, double(m_received) / double(total)));
        }
    }

    void giveUp() {
        // No failure text is set here: the reply ends without a status, which downloadVerified
        // reports as a missing connection.
        if (!m_answered) {
            m_reply->abort();
            return;
        }
        fail(QStringLiteral("no data arrived for %1 seconds")
                 .arg(std::chrono::duration_cast<std::chrono::seconds>(m_limits.stall).count()));
    }

    void fail(const QString& reason) {
        // The reason is stored before the abort, because aborting can emit signals at once, and
        // whoever handles them must already see the failure.
        m_failure = reason;
        m_timer.stop();
        m_reply->abort();
    }

    QNetworkReply* m_reply;
    QFile& m_file;
    std::optional<qint64> m_expectedBytes;
    ProgressCallback m_onProgress;
    DownloadLimits m_limits;
    QTimer m_timer;
    bool m_answered = false;
    qint64 m_received = 0;
    QString m_failure;
};

// The file's SHA-256 digest in lower-case hexadecimal, read back from disk in pieces.
QString _digestOf(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // An unreadable file gives an empty digest, which cannot equal a 64-digit checksum and so ends
    // as a mismatch.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

QString installerFileName(const QUrl& url) {
    const QString path = url.path(QUrl::FullyEncoded);
    // Decoded after the last segment is cut out, so an encoded slash shows up in the name:
    // "..%2Fx.msi" becomes "../x.msi", fails the pattern and gets the fallback name. A URL ending
    // in "/" gives an empty name and the same result.
    const QString name = QUrl::fromPercentEncoding(path.section(u'/', -1).toUtf8());
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+\\.msi$"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (!plain.match(name).hasMatch() || name.contains(QStringLiteral("..")) || _isDeviceName(name))
        return fallbackName;
    return name;
}

QCoro::Task<QString> downloadVerified(PlatformRelease platformRelease, QString tempDir,
                                      std::shared_ptr<HttpClient> client, ProgressCallback onProgress,
                                      DownloadLimits limits) {
    // Checked before the request, so nothing is downloaded that could not be verified afterwards.
    if (!platformRelease.sha256)
        throw UpdateException(QStringLiteral("The update manifest has no checksum — refusing to install an "
                                             "unverified download. Use the website download instead."));
    const QUrl url(platformRelease.url);
    if (url.scheme().toLower() != u"https")
        throw UpdateException(QStringLiteral("Update URL is not HTTPS."));

    QFile file(QDir(tempDir).filePath(installerFileName(url)));
    const std::unique_ptr<QNetworkReply> reply = client->get(url);
    // Must exist before the wait begins, since it receives the reply's signals. It refers to both
    // file and reply and, declared after them, is destroyed first.
    _BodyCopy copy(reply.get(), file, platformRelease.bytes, onProgress, limits);
    auto finishing = qCoro(reply.get()).waitForFinished();
    co_await std::move(finishing);
    // Data that came with the end of the reply may still be in its buffer.
    copy.finish();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || !copy.answered())
        throw UpdateException(QStringLiteral("No connection to the update server"));
    if (status.toInt() != 200)
        throw UpdateException(QStringLiteral("Download failed (HTTP %1)").arg(status.toInt()));

    // The copy's own reason goes first: after a failed write the reply was aborted, and its error
    // would only say that the operation was cancelled.
    QString failure = copy.failure();
    if (failure.isEmpty() && reply->error() != QNetworkReply::NoError)
        failure = reply->errorString();
    // An empty body never opened the file; an empty installer still replaces an old one.
    if (failure.isEmpty() && !file.isOpen() && !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        failure = file.errorString();
    // Written data may still sit in the buffer, so a full disk can show itself only here.
    if (failure.isEmpty() && !file.flush())
        failure = file.errorString();
    file.close();
    if (!failure.isEmpty()) {
        file.remove();
        throw UpdateException(QStringLiteral("Download interrupted: ") + failure);
    }
    // Tells that the transfer is complete, before size and digest are checked; an exception can
    // still follow.
    if (onProgress)
        onProgress(1.0);

    const qint64 received = copy.received();
    // A size that differs is found without hashing and gets its own message; a release without a
    // size skips this step.
    if (platformRelease.bytes && received != *platformRelease.bytes) {
        file.remove();
        throw UpdateException(
            QStringLiteral("Download size mismatch (got %1, expected %2). If this update was "
                           "just published, the upload may still have been in progress — try "
                           "again in a minute.")
                .arg(received)
                .arg(*platformRelease.bytes));
    }
    const QString path = file.fileName();
    // The lambda carries its own copy of the path, and the file is already closed, so the digest
    // covers what reached the disk.
    auto digesting = onWorker([path] { return _digestOf(path); });
    const QString digest = co_await std::move(digesting);
    // The comparison is exact, so the release's checksum has to be in lower-case hexadecimal like
    // the digest.
    if (digest != *platformRelease.sha256) {
        file.remove();
        throw UpdateException(
            QStringLiteral("Downloaded installer failed its checksum — it was not installed. If "
                           "this update was just published, try again in a minute."));
    }
    co_return path;
}
