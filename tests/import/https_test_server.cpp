/*
 * Serves HTTPS on loopback for tests. start() has to succeed first, since the port in url() and
 * the certificate in clientConfiguration() come from it. accept() then passes each connection to
 * serve(), which gathers bytes until a request is whole and either queues it or hands it to
 * respond(). respond() turns the handler's answer into bytes on the socket.
 */
#include "https_test_server.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>

#include <sys/prctl.h>

#include <csignal>

HttpsTestServer::HttpsTestServer(Handler handler) : m_handler(std::move(handler)) {
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpsTestServer::accept);
}

bool HttpsTestServer::start() {
    const QString key = m_dir.filePath(u"key.pem"_qs);
    const QString certificate = m_dir.filePath(u"certificate.pem"_qs);
    QProcess openssl;
    // Runs in the child before openssl is executed: the kernel then sends it SIGTERM if the test
    // dies first, so no orphan is left behind.
    openssl.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    openssl.start(u"openssl"_qs,
                  {u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs, u"-keyout"_qs, key,
                   u"-out"_qs, certificate, u"-days"_qs, u"1"_qs, u"-subj"_qs, u"/CN=127.0.0.1"_qs,
                   u"-addext"_qs, u"subjectAltName=IP:127.0.0.1"_qs});
    // waitForFinished() is also false when openssl could not be started, so a missing program ends
    // here like a run of over 30 seconds.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return false;
    QFile keyFile(key);
    QFile certificateFile(certificate);
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
        return false;
    m_certificate = QSslCertificate(certificateFile.readAll());
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_certificate);
    configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    m_server.setSslConfiguration(configuration);
    // Port 0 lets the system pick a free port, so parallel test runs do not collide.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl HttpsTestServer::url(const QString& path) const {
    return QUrl(u"https://127.0.0.1:%1%2"_qs.arg(m_server.serverPort()).arg(path));
}

QSslConfiguration HttpsTestServer::clientConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({m_certificate});
    return configuration;
}

void HttpsTestServer::accept() {
    // One signal may stand for several connections, so the queue is drained until it gives null.
    while (QTcpSocket* connection = m_server.nextPendingConnection()) {
        auto* socket = qobject_cast<QSslSocket*>(connection);
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { serve(socket); });
        // Bytes that came before readyRead was connected would raise no signal of their own.
        if (socket->bytesAvailable() > 0)
            serve(socket);
    }
}

void HttpsTestServer::serve(QSslSocket* socket) {
    // A request may come in pieces; the part so far is kept on the socket and parsed afresh each
    // time.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = request.left(headerEnd).split('\n');
    qsizetype contentLength = 0;
    for (const QByteArray& line : lines) {
        if (line.toLower().startsWith("user-agent:"))
            m_lastUserAgent = line.mid(11).trimmed();
        if (line.toLower().startsWith("content-length:"))
            contentLength = line.mid(15).trimmed().toLongLong();
    }
    // The 4 is the blank line: headers ending at 100 with a content-length of 20 need 124 bytes.
    if (request.size() < headerEnd + 4 + contentLength)
        return;
    m_lastRequest = request;
    ++m_requestCount;
    const QByteArray path = lines.first().split(' ').value(1);
    if (m_held)
        m_heldRequests.append({socket, path});
    else
        respond(socket, path);
}

void HttpsTestServer::holdAnswers(bool held) {
    m_held = held;
    if (held)
        return;
    // The list is emptied before the answers go out, so it is not changed while being walked. A
    // socket deleted in the meantime reads as null and is skipped.
    for (const auto& [socket, path] : std::exchange(m_heldRequests, {}))
        if (socket)
            respond(socket, path);
}

void HttpsTestServer::respond(QSslSocket* socket, const QByteArray& path) {
    const TestAnswer answer = m_handler(path);
    if (answer.stall)
        return;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " Test\r\n";
    for (const auto& [name, value] : answer.headers)
        response += name + ": " + value + "\r\n";
    if (answer.declareLength)
        response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    // The headers already declare the full body: with 100 bytes and a stall after 10, the client
    // waits for 90 more.
    if (answer.stallAfterBytes >= 0) {
        socket->write(response + answer.body.left(answer.stallAfterBytes));
        return;
    }
    socket->write(response + answer.body);
    // Bytes still waiting to be written are sent before the connection closes.
    socket->disconnectFromHost();
}
