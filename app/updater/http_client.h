#pragma once

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QUrl>

#include <memory>

class QNetworkReply;

// The HTTP client of the update check and the installer download: GET requests with TLS
// checks on and at most five redirects, none from https to http, aborted when the program is
// about to quit. Tests pass a configuration that trusts their own server.
class HttpClient {
public:
    explicit HttpClient(QSslConfiguration ssl = QSslConfiguration::defaultConfiguration());

    // Starts a GET. The reply is a child of this client, so the client must outlive it.
    std::unique_ptr<QNetworkReply> get(const QUrl& url);

private:
    QNetworkAccessManager m_manager;
    QSslConfiguration m_ssl;
};
