#pragma once

#include "release_info.h"

#include <QCoroTask>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class HttpClient;

// The maker's website: QL_WEBSITE_URL when it is set and not empty, else the address the
// build was configured with; without a final slash.
QUrl websiteBaseUrl();

enum class UpdateStatus { devBuild, upToDate, available, failed };

// The outcome of one check: the release for upToDate and available, a message for failed.
struct UpdateCheck {
    UpdateStatus status = UpdateStatus::failed;
    std::optional<ReleaseInfo> release;
    QString message;
};

// What an update service talks to and compares with; the defaults are the running build's.
struct UpdateServiceOptions {
    QUrl manifestUrl = QUrl(websiteBaseUrl().toString() + QStringLiteral("/releases/latest.json"));
    QString currentVersion = QStringLiteral(QUILLORY_VERSION);
    QString channel = QStringLiteral(QUILLORY_CHANNEL);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // For the whole exchange: redirects, headers and body.
    std::chrono::milliseconds timeLimit = std::chrono::seconds(10);
};

// Fetches the release manifest from the website and judges it against the running version.
class UpdateService {
public:
    explicit UpdateService(UpdateServiceOptions options = {});
    ~UpdateService();

    const QUrl& manifestUrl() const { return m_options.manifestUrl; }
    const QString& currentVersion() const { return m_options.currentVersion; }

    // Completes with an outcome for network, HTTP and manifest-format problems; a manifest
    // value of the wrong type throws ManifestTypeError.
    QCoro::Task<UpdateCheck> check();

private:
    UpdateServiceOptions m_options;
    std::shared_ptr<HttpClient> m_client;
};
