#include "http_client.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>

HttpClient::HttpClient(QSslConfiguration ssl) : m_ssl(std::move(ssl)) {}

std::unique_ptr<QNetworkReply> HttpClient::get(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setSslConfiguration(m_ssl);
    std::unique_ptr<QNetworkReply> reply(m_manager.get(request));
    // Whoever waits for the reply hears of its end before the program ends: a check or download
    // still under way when the window closes would otherwise outlive the application object, its
    // network thread still running.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, reply.get(),
                     &QNetworkReply::abort);
    return reply;
}
