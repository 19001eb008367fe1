#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <utility>

// One answer of the test server. A stalled answer never comes; the connection stays open.
// An answer that stalls after some bytes sends its headers and that much of the body, then
// nothing more. Without a declared length the body ends when the connection closes.
struct TestAnswer {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool stall = false;
    qsizetype stallAfterBytes = -1;
    bool declareLength = true;
};

// An HTTPS server on 127.0.0.1 with a certificate made for the test run, answering requests
// through a handler of the request path once the whole request (with its body, by its
// content-length) has arrived. Clients trust it only through clientConfiguration().
class HttpsTestServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<TestAnswer(const QByteArray& path)>;

    explicit HttpsTestServer(Handler handler);

    // Makes the certificate with openssl and starts listening; false when either fails.
    bool start();

    QUrl url(const QString& path) const;
    QSslConfiguration clientConfiguration() const;
    // The user-agent header of the latest request.
    QByteArray lastUserAgent() const { return m_lastUserAgent; }
    // The latest whole request: request line, headers and body as received.
    QByteArray lastRequest() const { return m_lastRequest; }
    int requestCount() const { return m_requestCount; }
    // While held, whole requests are counted but not answered; letting go answers them.
    void holdAnswers(bool held);

private:
    void accept();
    void serve(QSslSocket* socket);
    void respond(QSslSocket* socket, const QByteArray& path);

    Handler m_handler;
    QTemporaryDir m_dir;
    QSslServer m_server;
    QSslCertificate m_certificate;
    QByteArray m_lastUserAgent;
    QByteArray m_lastRequest;
    int m_requestCount = 0;
    bool m_held = false;
    QList<std::pair<QPointer<QSslSocket>, QByteArray>> m_heldRequests;
};
