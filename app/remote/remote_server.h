#pragma once

#include "remote_target.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// The phone remote's server: a small HTTP/1.1 server with a WebSocket for live updates, on the
// addresses it is given, for as long as it lives.
//
//   GET  /?code=<code>        the page (from the program's resources; nothing from outside)
//   GET  /ws?code=<code>      the WebSocket: the state on every change; a text message is a command
//   GET  /api/state           the state as JSON                     } Authorization: Bearer <code>
//   POST /api/<command>       a command; the new state as JSON      }
//
// A request without the right code gets 403 and an empty body, before any body is read. Every
// response closes its connection. The limits are the constants below.
class RemoteServer : public QObject {
    Q_OBJECT
public:
    // Open connections at once, HTTP and WebSocket together; more are answered 503 and closed.
    static constexpr int maxClients = 16;
    // A request's line and headers, and its body (commands carry none).
    static constexpr qsizetype maxHeaderBytes = 8 * 1024;
    static constexpr qsizetype maxBodyBytes = 1024;
    // A WebSocket message or frame; a larger one closes that socket (close code 1009).
    static constexpr qint64 maxMessageBytes = 1024;
    // Commands and requests with the right code, per client address: a bucket of this many that
    // fills again at this many a second. Beyond it: 429, or an error message on the socket.
    static constexpr int messagesPerSecond = 20;
    // A WebSocket client refused this many times within a second of its first refusal is cut off,
    // so that a flood costs no more than its first moments.
    static constexpr int refusalsBeforeCutOff = 5 * messagesPerSecond;
    // A connection that has not sent a whole request by then is closed.
    static constexpr int requestTimeoutMs = 10'000;
    // How often the WebSocket clients are told of a change.
    static constexpr int publishIntervalMs = 100;

    RemoteServer(RemoteTarget& target, QString code, QObject* parent = nullptr);
    ~RemoteServer() override;

    // Listens on each address, on port or, when it is taken or 0, on a port the system picks
    // (then the same one on the other addresses). Returns the port; throws std::runtime_error
    // with a sentence when no address could be listened on.
    quint16 listen(const QList<QHostAddress>& addresses, quint16 port);
    quint16 port() const { return m_port; }
    const QList<QHostAddress>& addresses() const { return m_addresses; }
    // Open connections, HTTP and WebSocket.
    int connectionCount() const { return int(m_pending.size() + m_clients.size()); }
    // Commands and requests with the right code refused for their rate, since the start.
    int refusedForRate() const { return m_refusedForRate; }

    // Tells the WebSocket clients of the state now, if it changed.
    void publish();

private:
    // A command's outcome as an HTTP status, with the sentence of a refusal.
    struct Answer {
        int status = 200;
        QString error;
    };
    struct Bucket {
        double tokens = messagesPerSecond;
        QElapsedTimer clock;
        // When the client was last told (and the log last said) that it goes too fast, and how
        // many times it was refused since.
        QElapsedTimer warned;
        int refusedSinceWarned = 0;
    };

    void _accept(QTcpServer* listener);
    void _onReadable(QTcpSocket* socket);
    void _answer(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body,
                 const QByteArray& extraHeaders = {});
    void _upgrade(QTcpSocket* socket);
    void _onWebSocket();
    void _onMessage(QWebSocket* client, const QString& message);
    // Takes one message from the client's bucket; false when it is empty. A refusal is logged and
    // answered (by `tell`) at most once a second per client, so a flood costs little more than
    // reading it.
    bool _admit(const QHostAddress& peer, const std::function<void()>& tell);
    // Whether the client has been refused refusalsBeforeCutOff times since it was last told.
    bool _flooding(const QHostAddress& peer) const;
    QByteArray _stateJson() const;
    Answer _perform(const QString& command);

    RemoteTarget& m_target;
    const QByteArray m_code;
    std::vector<std::unique_ptr<QTcpServer>> m_listeners;
    QList<QHostAddress> m_addresses;
    quint16 m_port = 0;
    std::unique_ptr<QWebSocketServer> m_webSockets;
    // Connections that have not been answered or handed to the WebSocket server yet.
    QSet<QTcpSocket*> m_pending;
    QSet<QWebSocket*> m_clients;
    QHash<QString, Bucket> m_buckets;
    QTimer m_publishTimer;
    QByteArray m_published;
    int m_refusedForRate = 0;
};
