#include "update_service.h"

#include "common/body_decoding.h"
#include "http_client.h"

#include <QNetworkReply>
#include <QTimer>

#include <QCoroNetworkReply>

#include <stdexcept>

namespace {

// A manifest is a few hundred bytes; anything far bigger is not one.
constexpr qint64 maxManifestBytes = 1024 * 1024;

UpdateCheck _failed(const QString& message) {
    return {UpdateStatus::failed, std::nullopt, message};
}

} // namespace

QUrl websiteBaseUrl() {
    QString base = qEnvironmentVariableIsEmpty("QL_WEBSITE_URL") ? QStringLiteral(QUILLORY_WEBSITE_URL)
                                                                 : qEnvironmentVariable("QL_WEBSITE_URL");
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base);
}

UpdateService::UpdateService(UpdateServiceOptions options)
    : m_options(std::move(options)), m_client(std::make_shared<HttpClient>(m_options.ssl)) {}

UpdateService::~UpdateService() = default;

QCoro::Task<UpdateCheck> UpdateService::check() {
    if (m_options.channel != u"production")
        co_return UpdateCheck{UpdateStatus::devBuild, std::nullopt, {}};
    // The client owns the reply, so it stays alive for as long as the reply does.
    const std::shared_ptr<HttpClient> client = m_client;
    const std::unique_ptr<QNetworkReply> reply = client->get(m_options.manifestUrl);
    QNetworkReply* const pending = reply.get();
    bool tooLarge = false;
    QTimer::singleShot(m_options.timeLimit, pending, &QNetworkReply::abort);
    QObject::connect(pending, &QNetworkReply::downloadProgress, pending,
                     [pending, &tooLarge](qint64 received) {
                         if (received > maxManifestBytes) {
                             tooLarge = true;
                             pending->abort();
                         }
                     });
    auto finishing = qCoro(pending).waitForFinished();
    co_await std::move(finishing);

    if (tooLarge)
        co_return _failed(QStringLiteral("Bad update manifest: larger than 1 MB"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports 4xx and 5xx answers as errors too; an answer that broke off is no answer.
    if (!status.isValid() || (status.toInt() == 200 && reply->error() != QNetworkReply::NoError))
        co_return _failed(QStringLiteral("No connection to the update server"));
    if (status.toInt() != 200)
        co_return _failed(QStringLiteral("Update server returned %1").arg(status.toInt()));

    std::optional<QByteArray> contentType;
    if (reply->hasRawHeader("content-type"))
        contentType = reply->rawHeader("content-type");
    std::optional<ReleaseInfo> release;
    QString formatError;
    try {
        release = ReleaseInfo::fromJson(decodeBody(contentType, reply->readAll()));
    } catch (const ManifestTypeError&) {
        throw;
    } catch (const std::runtime_error& error) {
        // Text in a character set it does not claim, or a manifest that breaks the format.
        formatError = QString::fromUtf8(error.what());
    }
    if (!release)
        co_return _failed(QStringLiteral("Bad update manifest: ") + formatError);
    const UpdateStatus outcome = compareVersions(release->version, m_options.currentVersion) > 0
                                     ? UpdateStatus::available
                                     : UpdateStatus::upToDate;
    co_return UpdateCheck{outcome, std::move(release), {}};
}
