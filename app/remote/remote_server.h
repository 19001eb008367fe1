#pragma once

#include "remote_log.h"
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
class RemoteWebSocket;

// The phone remote's server: a small HTTP/1.1 server with a WebSocket for live updates, on the
// addresses it is given, for as long as it lives. Two kinds of secret open it: the API code
// (for scripts and control desks, fixed while the server lives) and the session tokens of paired
// pages. A page pairs with the one-time pairing token of the address the user is shown:
//
//   GET  /?pair=<token>       the page (from the program's resources; nothing from outside)
//   POST /pair                trades the pairing token (as a bearer) for a session token, once;
//                             a new pairing token is made and paired() emitted
//   GET  /ws?code=<code>      the WebSocket: the state on every change; a text message is a command
//   GET  /api/state           the state as JSON                     } Authorization: Bearer <code>
//   POST /api/<command>       a command; the new state as JSON      }
//
// where <code> is the API code or a session token. A request without the right secret gets 403
// and an empty body, before any body is read. Every response closes its connection. A connection
// that has not shown a secret yet ("waiting") never takes a WebSocket client's place, and one
// address cannot hold more than a few of them; the limits are the constants below.
class RemoteServer : public QObject {
    Q_OBJECT
public:
    // Open WebSocket connections, which have shown a secret; more are answered 503.
    static constexpr int maxClients = 16;
    // Connections that have not sent a whole request yet, from one address and in all. A new one
    // beyond either takes the place of the oldest of its address (or of the address that holds
    // the most), so that idle connections cannot keep a client with the secret out.
    static constexpr int maxWaitingPerAddress = 8;
    static constexpr int maxWaiting = 64;
    // A request's line and headers, and its body (commands carry none).
    static constexpr qsizetype maxHeaderBytes = 8 * 1024;
    static constexpr qsizetype maxBodyBytes = 1024;
    // A WebSocket message or frame; a larger one closes that socket (close code 1009).
    static constexpr qint64 maxMessageBytes = 1024;
    // Commands, pings and requests with the right secret, per client address: a bucket of this
    // many that fills again at this many a second. Beyond it: 429, or an error message on the
    // socket (a ping is left unanswered).
    static constexpr int messagesPerSecond = 20;
    // A WebSocket client refused this many times within a second of its first refusal is cut off,
    // so that a flood costs no more than its first moments.
    static constexpr int refusalsBeforeCutOff = 5 * messagesPerSecond;
    // A connection that has not sent a whole request by then is closed.
    static constexpr int requestTimeoutMs = 2500;
    // How often the WebSocket clients are told of a change.
    static constexpr int publishIntervalMs = 100;

    RemoteServer(RemoteTarget& target, QString apiCode, QObject* parent = nullptr);
    ~RemoteServer() override;

    // Listens on each address, on port or, when it is taken or 0, on a port the system picks
    // (then the same one on the other addresses). Returns the port; throws std::runtime_error
    // with a sentence when no address could be listened on.
    quint16 listen(const QList<QHostAddress>& addresses, quint16 port);
    quint16 port() const { return m_port; }
    const QList<QHostAddress>& addresses() const { return m_addresses; }
    // The token the page's address carries now.
    const QString& pairingToken() const { return m_pairingToken; }
    // Open connections, waiting and WebSocket.
    int connectionCount() const { return int(m_waiting.size() + m_clients.size()); }
    // Commands and requests with the right code refused for their rate, since the start.
    int refusedForRate() const { return m_refusedForRate; }

    // Tells the WebSocket clients of the state now, if it changed.
    void publish();

Q_SIGNALS:
    // A page traded the pairing token; pairingToken() is a new one.
    void paired();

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
    struct Waiting {
        QTcpSocket* socket;
        QHostAddress peer;
    };

    void _accept(QTcpServer* listener);
    // Makes room for one more waiting connection from peer: reads the requests that arrived, then
    // drops the oldest idle connection of its address, or of the address that holds the most.
    void _makeRoomFor(const QHostAddress& peer);
    bool _isWaiting(const QTcpSocket* socket) const;
    // Stops counting the socket as waiting; false when it was not.
    bool _stopWaiting(QTcpSocket* socket);
    void _onReadable(QTcpSocket* socket);
    void _answer(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body,
                 const QByteArray& extraHeaders = {});
    // Whether presented is the API code or a paired page's session token.
    bool _knownCode(const QByteArray& presented) const;
    void _pair(QTcpSocket* socket);
    void _upgrade(QTcpSocket* socket, const QByteArray& key);
    void _onMessage(RemoteWebSocket* client, const QString& message);
    void _onPing(RemoteWebSocket* client, const QByteArray& payload);
    // Takes one message from the client's bucket; false when it is empty. A refusal is logged and
    // answered (by `tell`) at most once a second per client, so a flood costs little more than
    // reading it.
    bool _admit(const QHostAddress& peer, const std::function<void()>& tell);
    // Whether the client has been refused refusalsBeforeCutOff times since it was last told.
    bool _flooding(const QHostAddress& peer) const;
    QByteArray _stateJson() const;
    Answer _perform(const QString& command);

    RemoteTarget& m_target;
    const QByteArray m_apiCode;
    QString m_pairingToken;
    QList<QByteArray> m_sessions;
    RemoteLog m_log;
    std::vector<std::unique_ptr<QTcpServer>> m_listeners;
    QList<QHostAddress> m_addresses;
    quint16 m_port = 0;
    // Connections that have not been answered or made a WebSocket yet, oldest first.
    std::vector<Waiting> m_waiting;
    QSet<RemoteWebSocket*> m_clients;
    QHash<QString, Bucket> m_buckets;
    QTimer m_publishTimer;
    QByteArray m_published;
    int m_refusedForRate = 0;
};
