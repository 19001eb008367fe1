#include "http_client.h"

#include <QNetworkReply>
#include <QNetworkRequest>

HttpClient::HttpClient(QSslConfiguration ssl) : m_ssl(std::move(ssl)) {}

std::unique_ptr<QNetworkReply> HttpClient::get(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setSslConfiguration(m_ssl);
    return std::unique_ptr<QNetworkReply>(m_manager.get(request));
}
