/*
 * Posts support reports as multipart forms and looks up the address support can be mailed at. A
 * report is checked, assembled, sent under a time limit and then judged by its HTTP status, with
 * the backend's own error sentence preferred over a general one. The address lookup takes the
 * opposite attitude to failure: whatever goes wrong on the way leads to the configured fallback.
 * Both use the same address pattern, on the sender's email in one case and on the backend's answer
 * in the other.
 */
#include "support_report.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace {

const QString noConnection =
    QStringLiteral("No connection to the support server — check your internet and try again.");

QHttpPart textPart(const QByteArray& name, const QString& value) {
    QHttpPart part;
    // The name is placed between the quotes unescaped, so it must not contain a quote itself; the
    // callers pass fixed words.
    part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + '"');
    part.setBody(value.toUtf8());
    return part;
}

// The log as a file part; its bytes are read from disk while the request is sent.
QHttpPart logPart(const QString& path, QHttpMultiPart& owner) {
    const qint64 length = QFileInfo(path).size();
    // A part does not own its body device. As a child of the multipart the file stays open for as
    // long as the request may read it, and is freed with it, also when opening fails.
    auto* file = new QFile(path, &owner);
    if (!file->open(QIODevice::ReadOnly))
        throw std::runtime_error("The log file " + path.toStdString() + " cannot be read");
    QByteArray fileName = QFileInfo(path).fileName().toUtf8();
    // A quote would end the filename parameter early: a"b.log is sent as a%22b.log.
    fileName.replace('"', "%22");
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   "form-data; name=\"log\"; filename=\"" + fileName + '"');
    part.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    part.setRawHeader("Content-Length", QByteArray::number(length));
    part.setBodyDevice(file);
    return part;
}

// The backend's own sentence from a JSON answer {"error": "…"}, if it gave one.
std::optional<QString> backendError(const QString& body) {
    // With exceptions turned off, text that is not JSON, such as a proxy's HTML page, gives a
    // discarded value. That is not an object, so the caller falls back to its general sentence.
    const auto json = nlohmann::json::parse(body.toStdString(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto error = json.find("error");
    if (error == json.end() || !error->is_string())
        return std::nullopt;
    return QString::fromStdString(error->get<std::string>());
}

bool isTransportError(QNetworkReply::NetworkError error) {
    // Qt numbers connection and proxy errors below ContentAccessDenied and those derived from HTTP
    // statuses from there on. A 404 is therefore no transport error and its body is still worth
    // reading, while an abort by the timer is one.
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

} // namespace

SupportReportException::SupportReportException(const QString& message)
    : std::runtime_error(message.toStdString()) {}

QString SupportReportException::message() const {
    return QString::fromStdString(what());
}

SupportReportSender::SupportReportSender(SupportBackend backend)
    : m_backend(std::move(backend)), m_http(std::make_unique<QNetworkAccessManager>()) {}

// Defined here because the header only forward-declares QNetworkAccessManager, and the unique_ptr
// needs the complete type to delete it.
SupportReportSender::~SupportReportSender() = default;

const QRegularExpression& SupportReportSender::emailPattern() {
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]{2,}$"));
    return pattern;
}

QCoro::Task<> SupportReportSender::send(QString name, QString email, QString comments,
                                        std::optional<QString> log) {
    if (!emailPattern().match(email).hasMatch())
        throw SupportReportException(QStringLiteral("Enter a valid email address so support can reply."));

    // Held by a unique_ptr until the request is posted, so that it is freed when the log cannot be
    // opened and logPart throws.
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    multipart->append(textPart("name", name));
    multipart->append(textPart("email", email));
    multipart->append(textPart("comments", comments));
    if (log)
        multipart->append(logPart(*log, *multipart));

    QNetworkRequest request(QUrl(m_backend.functionsBaseUrl + QStringLiteral("/support-report")));
    request.setRawHeader("authorization", "Bearer " + m_backend.publishableKey.toUtf8());
    request.setSslConfiguration(m_backend.ssl);

    // The limit first covers the wait for the answer to begin, then the reading of its body.
    QTimer limit;
    limit.setSingleShot(true);
    const std::unique_ptr<QNetworkReply> reply(m_http->post(request, multipart.get()));
    // The network manager does not take ownership of the multipart, yet reads it during the
    // upload. Making it a child of the reply keeps it, and the log file below it, alive until the
    // reply is destroyed.
    multipart.release()->setParent(reply.get());
    QObject::connect(&limit, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    // Headers have arrived: start() without an argument runs the same interval again from zero,
    // giving the body its own full limit.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &limit, [&limit] { limit.start(); });
    // Counting starts with the post, so the time spent uploading the log is part of the first
    // limit.
    limit.start(m_backend.responseLimit);
    auto finishing = qCoro(reply.get()).waitForFinished();
    co_await std::move(finishing);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no answer began, whether the connection failed or the timer aborted the
    // wait.
    if (!status.isValid())
        throw SupportReportException(noConnection);
    // A status arrived but the body did not complete. This leaves as a plain runtime_error, which
    // a handler for SupportReportException alone does not catch.
    if (isTransportError(reply->error()))
        throw std::runtime_error("The support server's answer broke off: " +
                                 reply->errorString().toStdString());
    const QString body = QString::fromUtf8(reply->readAll());
    // Only 200 counts as accepted; another success status such as 204 would be reported as an
    // error.
    if (status.toInt() == 200)
        co_return;
    throw SupportReportException(backendError(body).value_or(
        QStringLiteral("Support server error (") + QString::number(status.toInt()) +
        QStringLiteral(") — try again, or use your mail app instead.")));
}

std::optional<QString> supabaseBaseUrl(const SupportBackend& backend) {
    // An empty suffix would be found at position 0 and yield an empty base URL instead of none.
    if (backend.domainSuffix.isEmpty())
        return std::nullopt;
    const qsizetype at = backend.functionsBaseUrl.indexOf(backend.domainSuffix);
    if (at < 0)
        return std::nullopt;
    // Keeps everything up to the end of the suffix: found at 11 and 11 characters long, it leaves
    // the first 22 characters and drops the path.
    return backend.functionsBaseUrl.left(at + backend.domainSuffix.size());
}

QCoro::Task<std::optional<QString>> fetchSupportEmail(SupportBackend backend) {
    const std::optional<QString> base = supabaseBaseUrl(backend);
    if (base) {
        // Declared before the reply, so that the reply, which is its child, is destroyed first and
        // not deleted twice.
        QNetworkAccessManager http;
        QNetworkRequest request(
            QUrl(*base + QStringLiteral("/rest/v1/app_config?key=eq.support_email&select=value")));
        request.setRawHeader("apikey", backend.publishableKey.toUtf8());
        request.setRawHeader("Authorization", "Bearer " + backend.publishableKey.toUtf8());
        request.setSslConfiguration(backend.ssl);
        const std::unique_ptr<QNetworkReply> reply(http.get(request));
        // With the reply as its context, the pending abort is dropped when the lookup ends sooner.
        QTimer::singleShot(backend.lookupLimit, reply.get(), &QNetworkReply::abort);
        auto finishing = qCoro(reply.get()).waitForFinished();
        co_await std::move(finishing);
        if (reply->error() == QNetworkReply::NoError &&
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
            const auto json = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
            // The answer is a list of rows; an empty list means that no address is stored under
            // the key.
            if (json.is_array() && !json.empty() && json[0].is_object()) {
                const auto value = json[0].find("value");
                if (value != json[0].end() && value->is_string()) {
                    // It goes unencoded into a mailto: address, so it must be one address and
                    // nothing more (no second "@", no spaces).
                    const QString address = QString::fromStdString(value->get<std::string>());
                    if (SupportReportSender::emailPattern().match(address).hasMatch())
                        co_return address;
                }
            }
        }
    }
    // Reached after a failed request, an unusable answer or a rejected address as well as without
    // a base URL.
    if (backend.fallbackSupportEmail.isEmpty())
        co_return std::nullopt;
    co_return backend.fallbackSupportEmail;
}
