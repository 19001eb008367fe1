/*
 * Serves the remote's page, an HTTP API and WebSockets, and passes commands to a target. listen()
 * opens the listeners; _accept() keeps a new connection in m_waiting until _onReadable() has a
 * request to judge, then _answer() replies and closes, or _upgrade() hands the socket to a
 * RemoteWebSocket in m_clients. Commands from both sides spend from the same budget per peer
 * address in _admit() before _perform() runs them. The state goes back in the HTTP reply, or
 * through publish() to the open WebSockets when it changed. _pair() trades the one-time token for
 * a session code.
 */
#include "remote_server.h"

#include "common/diag_log.h"
#include "pairing_code.h"
#include "remote_web_socket.h"

#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <optional>
#include <stdexcept>

// At global scope: Q_INIT_RESOURCE declares a global function.
static void initRemoteResources() {
    Q_INIT_RESOURCE(remote);
}

namespace {

const QString logTag = QStringLiteral("remote");

struct Request {
    QByteArray method;
    QByteArray path;
    QUrlQuery query;
    // Names in lower case.
    QHash<QByteArray, QByteArray> headers;
};

// Takes the head without the blank line that ends it. Gives nothing unless the request line has
// three parts, with a target that begins with "/" and a version that begins with "HTTP/1.".
// Trimming removes the "\r" left by splitting at "\n".
std::optional<Request> parseHead(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[1].startsWith('/') || !requestLine[2].startsWith("HTTP/1."))
        return std::nullopt;
    const QUrl target = QUrl::fromEncoded(requestLine[1]);
    if (!target.isValid())
        return std::nullopt;
    // path() decodes percent escapes, so "/%77s" is later compared as "/ws".
    Request request{requestLine[0], target.path().toUtf8(), QUrlQuery(target), {}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // -1 means no colon and 0 an empty name; one such line makes the whole request unreadable.
        if (colon <= 0)
            return std::nullopt;
        request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return request;
}

QByteArray bearerToken(const Request& request) {
    const QByteArray authorization = request.headers.value("authorization");
    constexpr QByteArrayView scheme = "bearer ";
    if (!authorization.toLower().startsWith(scheme))
        return {};
    // Cut from the original bytes, not the lower-case copy, so that the code keeps its letter
    // case.
    return authorization.mid(scheme.size()).trimmed();
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 426:
        return "Upgrade Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Service Unavailable";
    }
}

// Read from the resources on the first call and kept after that. If reading throws, the static
// stays unset and the next call tries again.
const QByteArray& page() {
    static const QByteArray html = [] {
        initRemoteResources();
        QFile file(QStringLiteral(":/remote/page.html"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::logic_error("the remote page is missing from the program's resources");
        return file.readAll();
    }();
    return html;
}

QByteArray dump(const nlohmann::ordered_json& json) {
    // Invalid UTF-8 is replaced instead of making dump() throw. Keys keep the order they were
    // inserted in, which matters to publish(), as it compares the bytes.
    const std::string text = json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray errorJson(const QString& sentence) {
    return dump({{"error", sentence.toStdString()}});
}

const QByteArray plainText = "text/plain; charset=utf-8";
const QByteArray jsonType = "application/json";

} // namespace

RemoteServer::RemoteServer(RemoteTarget& target, QString apiCode, QObject* parent)
    : QObject(parent), m_target(target), m_apiCode(apiCode.toLatin1()), m_pairingToken(newPairingCode()) {
    m_publishTimer.setInterval(publishIntervalMs);
    connect(&m_publishTimer, &QTimer::timeout, this, &RemoteServer::publish);
}

// The waiting sockets are the listeners' children: they go before their listeners do.
RemoteServer::~RemoteServer() {
    // The server's handlers are cut off first: a closed signal during abort() would otherwise
    // change m_clients in the middle of this loop.
    for (RemoteWebSocket* client : std::as_const(m_clients)) {
        client->disconnect(this);
        client->abort();
    }
    for (const Waiting& waiting : m_waiting) {
        waiting.socket->disconnect(this);
        waiting.socket->abort();
    }
    m_listeners.clear();
}

// The first address that succeeds settles the port for the others, so one port number holds for
// the whole server. If 47800 is taken on the first address, the system picks one, say 50123, and
// the next address is tried on 50123 alone. An address that fails is logged and skipped; an
// exception comes when none is left, also for an empty list.
quint16 RemoteServer::listen(const QList<QHostAddress>& addresses, quint16 port) {
    for (const QHostAddress& address : addresses) {
        auto listener = std::make_unique<QTcpServer>();
        bool listening = listener->listen(address, m_port ? m_port : port);
        if (!listening && !m_port && port)
            listening = listener->listen(address, 0);
        if (!listening) {
            logFailure(logTag, QStringLiteral("cannot listen on ") + address.toString() +
                                   QStringLiteral(": ") + listener->errorString());
            continue;
        }
        m_port = listener->serverPort();
        QTcpServer* accepting = listener.get();
        connect(accepting, &QTcpServer::newConnection, this, [this, accepting] { _accept(accepting); });
        m_listeners.push_back(std::move(listener));
        m_addresses.append(address);
        m_log.event(QStringLiteral("listening on ") + address.toString() + u':' + QString::number(m_port));
    }
    if (m_listeners.empty())
        throw std::runtime_error("The remote control could not listen on this computer's network addresses.");
    return m_port;
}

// ---- HTTP ---------------------------------------------------------------------------------------

void RemoteServer::_accept(QTcpServer* listener) {
    while (QTcpSocket* socket = listener->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _stopWaiting(socket);
            socket->deleteLater();
        });
        const QHostAddress peer = socket->peerAddress();
        // Done before the new socket joins m_waiting, so that it cannot be the one dropped.
        _makeRoomFor(peer);
        m_waiting.push_back({socket, peer});
        // Never more in memory than the largest request taken.
        socket->setReadBufferSize(maxHeaderBytes + 4 + maxBodyBytes);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onReadable(socket); });
        // The time runs from the connection's start, and bytes trickling in do not extend it. A
        // socket answered or upgraded by then has left m_waiting and is left alone; a deleted one
        // takes its timer along.
        QTimer::singleShot(requestTimeoutMs, socket, [this, socket] {
            if (!_stopWaiting(socket))
                return;
            m_log.refusal(socket->peerAddress(),
                          QStringLiteral("dropped: no whole request within %1 ms").arg(requestTimeoutMs));
            socket->abort();
            socket->deleteLater();
        });
    }
}

// Drops waiting connections until both the limit per address and the limit for all leave room for
// one more. An address at its own limit pays with its own connections; otherwise the address with
// the most loses one.
void RemoteServer::_makeRoomFor(const QHostAddress& peer) {
    const auto countFrom = [this](const QHostAddress& address) {
        return std::count_if(m_waiting.begin(), m_waiting.end(),
                             [&](const Waiting& waiting) { return waiting.peer == address; });
    };
    const auto full = [&] {
        return countFrom(peer) >= maxWaitingPerAddress || qsizetype(m_waiting.size()) >= maxWaiting;
    };
    if (!full())
        return;
    // Requests that already reached this machine are read first: a client that sent its request
    // at once is answered, whatever idle connections share its address.
    QList<QPointer<QTcpSocket>> unread;
    // Collected first because waitForReadyRead(0) can run _onReadable(), which may take entries
    // out of m_waiting. For the same reason the next loop checks that a socket still exists and
    // still waits.
    for (const Waiting& waiting : m_waiting) {
        if (waiting.socket->bytesAvailable() == 0)
            unread.append(waiting.socket);
    }
    for (const QPointer<QTcpSocket>& socket : std::as_const(unread)) {
        if (socket && _isWaiting(socket))
            socket->waitForReadyRead(0);
    }
    while (full()) {
        const bool addressFull = countFrom(peer) >= maxWaitingPerAddress;
        QHostAddress crowded = peer;
        if (!addressFull) {
            // On a tie the address that reached the highest count first is chosen: with A, B, A, B
            // waiting, A gets to 2 before B does.
            QHash<QString, int> counts;
            int most = 0;
            for (const Waiting& waiting : m_waiting) {
                if (const int count = ++counts[waiting.peer.toString()]; count > most) {
                    most = count;
                    crowded = waiting.peer;
                }
            }
        }
        // The oldest that sent nothing, else the oldest.
        auto dropped = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const Waiting& waiting) {
            return waiting.peer == crowded && waiting.socket->bytesAvailable() == 0;
        });
        if (dropped == m_waiting.end())
            dropped = std::find_if(m_waiting.begin(), m_waiting.end(),
                                   [&](const Waiting& waiting) { return waiting.peer == crowded; });
        // The pointer is copied because erase() invalidates the iterator, and the entry goes
        // before abort(), whose disconnected signal runs _stopWaiting().
        QTcpSocket* socket = dropped->socket;
        m_waiting.erase(dropped);
        m_log.refusal(crowded, addressFull
                                   ? QStringLiteral("dropped: too many connections without a code from it")
                                   : QStringLiteral("dropped: too many connections without a code"));
        socket->abort();
        socket->deleteLater();
    }
}

bool RemoteServer::_isWaiting(const QTcpSocket* socket) const {
    return std::any_of(m_waiting.begin(), m_waiting.end(),
                       [socket](const Waiting& waiting) { return waiting.socket == socket; });
}

// True only for the call that takes the socket out, which tells the timeout whether the socket was
// still waiting.
bool RemoteServer::_stopWaiting(QTcpSocket* socket) {
    const auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
                                    [socket](const Waiting& waiting) { return waiting.socket == socket; });
    if (found == m_waiting.end())
        return false;
    m_waiting.erase(found);
    return true;
}

// Runs again from the start whenever bytes arrive: it only peeks, and consumes nothing until the
// request is whole. The code is checked before the path, method or body is acted on, so a caller
// without one gets the same empty 403 whatever it asks for. Refusals go through m_log.refusal(),
// which sums them up, and admitted requests through m_log.event().
void RemoteServer::_onReadable(QTcpSocket* socket) {
    const QByteArray seen = socket->peek(maxHeaderBytes + 4 + maxBodyBytes);
    const qsizetype headEnd = seen.indexOf("\r\n\r\n");
    const QHostAddress peer = socket->peerAddress();
    // Without the end of the head, it waits for more until over maxHeaderBytes have come, then
    // answers 431.
    if (headEnd < 0 || headEnd > maxHeaderBytes) {
        if (headEnd > maxHeaderBytes || seen.size() > maxHeaderBytes) {
            m_log.refusal(peer, QStringLiteral("headers too large"));
            _answer(socket, 431, plainText, "The request's headers are too large.");
        }
        return;
    }
    const std::optional<Request> request = parseHead(seen.left(headEnd));
    if (!request) {
        m_log.refusal(peer, QStringLiteral("unreadable request"));
        _answer(socket, 400, plainText, "The request could not be read.");
        return;
    }
    // The path without the query: the page's address carries a secret.
    const QString what = RemoteLog::escaped(QString::fromLatin1(request->method), 16) + u' ' +
                         RemoteLog::escaped(QString::fromUtf8(request->path));
    const bool api = request->path.startsWith("/api/");
    const bool forPage = request->path == "/" || request->path == "/index.html";
    const bool pairing = request->path == "/pair";
    // The page is opened from a link, so its token is in the query. A browser's WebSocket cannot
    // set an Authorization header, so "/ws" takes its code from the query too.
    const QByteArray presented = api || pairing ? bearerToken(*request)
                                 : forPage      ? request->query.queryItemValue("pair").toLatin1()
                                                : request->query.queryItemValue("code").toLatin1();
    // The pairing token opens only the page and "/pair"; other paths need the API code or a
    // session code. Loading the page does not use the token up, posting to "/pair" does.
    const bool known =
        forPage || pairing ? sameCode(presented, m_pairingToken.toLatin1()) : _knownCode(presented);
    if (!known) {
        m_log.refusal(peer, what + (presented.isEmpty() ? QStringLiteral(": no code")
                                                        : QStringLiteral(": wrong code")));
        _answer(socket, 403, {}, {});
        return;
    }
    const auto tooMany = [this, socket] {
        _answer(socket, 429, plainText, "Too many requests; wait a moment.");
    };
    if (request->path == "/ws") {
        const QByteArray key = request->headers.value("sec-websocket-key");
        // Searched with contains() because the header may be a list, such as "keep-alive,
        // Upgrade".
        if (!request->headers.value("upgrade").toLower().contains("websocket") ||
            !request->headers.value("connection").toLower().contains("upgrade") ||
            request->headers.value("sec-websocket-version") != "13" || !RemoteWebSocket::validKey(key)) {
            m_log.refusal(peer, what + QStringLiteral(": not a WebSocket handshake"));
            _answer(socket, 426, plainText, "A WebSocket (version 13) is opened here.",
                    "Sec-WebSocket-Version: 13\r\n");
        } else if (m_clients.size() >= maxClients) {
            m_log.refusal(peer, QStringLiteral("too many WebSocket connections"));
            _answer(socket, 503, plainText, "Too many remote connections are open.");
        } else if (!_admit(peer, {})) {
            tooMany();
        } else {
            // Removes the head, so that what is left to read in the socket is WebSocket data.
            socket->read(headEnd + 4);
            _upgrade(socket, key);
        }
        return;
    }
    bool numeric = true;
    // A missing length counts as 0. One that is negative, too large or no number gets 413.
    const qint64 length = request->headers.value("content-length", "0").toLongLong(&numeric);
    if (!numeric || length < 0 || length > maxBodyBytes) {
        m_log.refusal(peer, what + QStringLiteral(": body too large"));
        _answer(socket, 413, plainText, "A command carries no body.");
        return;
    }
    if (seen.size() < headEnd + 4 + length)
        return; // the rest of the body is on its way
    socket->read(headEnd + 4 + length);
    // Asked only once the request is whole, so a body that comes in three pieces costs one message
    // of the budget, not three.
    if (!_admit(peer, {})) {
        tooMany();
        return;
    }
    m_log.event(peer.toString() + u' ' + what);
    const bool get = request->method == "GET";
    const bool post = request->method == "POST";
    if (forPage) {
        if (!get)
            return _answer(socket, 405, plainText, "The page is read with GET.");
        // The policy lets the page use inline script and style, data: images and connections to
        // its own origin; a script or style sheet in a separate file would be blocked.
        _answer(socket, 200, "text/html; charset=utf-8", page(),
                "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; "
                "style-src 'unsafe-inline'; connect-src 'self'; img-src data:; base-uri 'none'; "
                "form-action 'none'; frame-ancestors 'none'\r\n");
    } else if (pairing) {
        if (!post)
            return _answer(socket, 405, plainText, "A page pairs with POST.");
        _pair(socket);
    } else if (request->path == "/api/state") {
        if (!get)
            return _answer(socket, 405, plainText, "The state is read with GET.");
        _answer(socket, 200, jsonType, _stateJson());
    } else if (api) {
        if (!post)
            return _answer(socket, 405, plainText, "A command is sent with POST.");
        // Drops "/api/", five characters. A command called "state" could not be reached here, as
        // the branch above takes that path.
        const QString command = QString::fromUtf8(request->path.mid(5));
        const Answer answer = _perform(command);
        if (answer.status == 200)
            _answer(socket, 200, jsonType, _stateJson());
        else if (answer.status == 409)
            _answer(socket, 409, jsonType, dump([&] {
                        nlohmann::ordered_json json = m_target.snapshot().toJson();
                        json["error"] = answer.error.toStdString();
                        return json;
                    }()));
        else
            _answer(socket, answer.status, plainText, answer.error.toUtf8());
    } else {
        _answer(socket, 404, plainText, "There is no such page.");
    }
}

// Sends one reply and closes; a connection never carries a second request. Leaving m_waiting
// disarms the timeout, and cutting readyRead keeps later bytes from causing another answer. The
// disconnected handler stays, since it deletes the socket. Each extra header must end with "\r\n",
// because the blank line follows directly.
void RemoteServer::_answer(QTcpSocket* socket, int status, const QByteArray& contentType,
                           const QByteArray& body, const QByteArray& extraHeaders) {
    _stopWaiting(socket);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) +
            "\r\nConnection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
            "Referrer-Policy: no-referrer\r\n" +
            extraHeaders + "\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}

bool RemoteServer::_knownCode(const QByteArray& presented) const {
    bool known = sameCode(presented, m_apiCode);
    // The comparison stands left of ||, so it runs for every session even after a match, and the
    // number of comparisons does not tell which code matched.
    for (const QByteArray& session : m_sessions)
        known = sameCode(presented, session) || known;
    return known;
}

// Replaces the token at once, so a second page with the old link gets 403, while sessions given
// out earlier stay valid. paired() comes last because RemoteControl answers it by reading the new
// token for its link and QR code.
void RemoteServer::_pair(QTcpSocket* socket) {
    const QByteArray session = newPairingCode().toLatin1();
    m_sessions.append(session);
    m_pairingToken = newPairingCode();
    m_log.event(QStringLiteral("paired a page from ") + socket->peerAddress().toString());
    _answer(socket, 200, jsonType, dump({{"session", session.toStdString()}}));
    Q_EMIT paired();
}

bool RemoteServer::_admit(const QHostAddress& peer, const std::function<void()>& tell) {
    Bucket& bucket = m_buckets[peer.toString()];
    if (!bucket.clock.isValid())
        bucket.clock.start();
    // Time refills the budget: 500 ms bring back half of messagesPerSecond, and the cap keeps a
    // long pause from saving up more than one second's worth.
    bucket.tokens = std::min<double>(messagesPerSecond,
                                     bucket.tokens + bucket.clock.restart() * messagesPerSecond / 1000.0);
    if (bucket.tokens >= 1) {
        bucket.tokens -= 1;
        return true;
    }
    ++m_refusedForRate;
    ++bucket.refusedSinceWarned;
    // At most one warning a second for an address. The count restarts with it, so _flooding() sees
    // the refusals since the latest warning, from HTTP and WebSocket together.
    if (!bucket.warned.isValid() || bucket.warned.hasExpired(1000)) {
        bucket.warned.start();
        bucket.refusedSinceWarned = 0;
        m_log.event(QStringLiteral("refused ") + peer.toString() + QStringLiteral(": too many requests"));
        if (tell)
            tell();
    }
    return false;
}

bool RemoteServer::_flooding(const QHostAddress& peer) const {
    const auto bucket = m_buckets.constFind(peer.toString());
    return bucket != m_buckets.cend() && bucket->refusedSinceWarned >= refusalsBeforeCutOff;
}

// Turns the target's outcome into an HTTP status, which WebSocket messages use as well to tell
// success from an error.
RemoteServer::Answer RemoteServer::_perform(const QString& command) {
    switch (m_target.perform(command)) {
    case RemoteTarget::Outcome::done:
        return {200, {}};
    case RemoteTarget::Outcome::notPrompting:
        return {409, QStringLiteral("The prompter is not running.")};
    case RemoteTarget::Outcome::notSteady:
        return {409, QStringLiteral(
                         "Only the steady scroll has a rate to change, and this run reads without it.")};
    case RemoteTarget::Outcome::unknown:
        break;
    }
    // Both values go into one arg() call, so a "%2" in the command is not filled in with the list.
    return {400, QStringLiteral("There is no command \"%1\"; the commands are: %2.")
                     .arg(command.left(40), m_target.commands().join(QStringLiteral(", ")))};
}

QByteArray RemoteServer::_stateJson() const {
    return dump(m_target.snapshot().toJson());
}

// ---- WebSocket ----------------------------------------------------------------------------------

void RemoteServer::_upgrade(QTcpSocket* socket, const QByteArray& key) {
    _stopWaiting(socket);
    // Removes the handlers set in _accept(), so that further bytes no longer reach _onReadable()
    // and the server no longer deletes the socket when it disconnects.
    socket->disconnect(this);
    auto* client = new RemoteWebSocket(socket, key, maxMessageBytes, this);
    m_clients.insert(client);
    const QString peer = client->peerAddress().toString();
    m_log.event(QStringLiteral("WebSocket opened by ") + peer);
    connect(client, &RemoteWebSocket::textReceived, this,
            [this, client](const QString& message) { _onMessage(client, message); });
    // Handled like a text command, so binary messages spend from the same budget.
    connect(client, &RemoteWebSocket::binaryReceived, this,
            [this, client] { _onMessage(client, QStringLiteral("(binary)")); });
    connect(client, &RemoteWebSocket::pingReceived, this,
            [this, client](const QByteArray& payload) { _onPing(client, payload); });
    connect(client, &RemoteWebSocket::closed, this, [this, client, peer] {
        m_clients.remove(client);
        m_log.event(QStringLiteral("WebSocket closed by ") + peer + QStringLiteral(" (close code ") +
                    QString::number(client->closeCode()) + u')');
        client->deleteLater();
        if (m_clients.isEmpty())
            m_publishTimer.stop();
    });
    // Sent directly, because publish() stays silent while the state is unchanged and the new
    // client would see nothing until then.
    client->sendText(QString::fromUtf8(_stateJson()));
    m_publishTimer.start();
}

void RemoteServer::_onMessage(RemoteWebSocket* client, const QString& message) {
    const auto tell = [client] {
        client->sendText(QString::fromUtf8(errorJson(QStringLiteral("Too many commands; wait a moment."))));
    };
    if (!_admit(client->peerAddress(), tell)) {
        if (_flooding(client->peerAddress())) {
            m_log.event(QStringLiteral("cut off ") + client->peerAddress().toString() +
                        QStringLiteral(": a flood of commands"));
            client->abort();
        }
        return;
    }
    const Answer answer = _perform(message.trimmed());
    // Success reaches all clients as a new state without waiting for the timer; if the state did
    // not change, nothing is sent. An error goes to the sender alone.
    if (answer.status == 200)
        publish();
    else
        client->sendText(QString::fromUtf8(errorJson(answer.error)));
}

// A ping costs as much as a command. Over the budget it gets no pong and no warning, and a flood
// ends the connection.
void RemoteServer::_onPing(RemoteWebSocket* client, const QByteArray& payload) {
    if (_admit(client->peerAddress(), {}))
        client->sendPong(payload);
    else if (_flooding(client->peerAddress())) {
        m_log.event(QStringLiteral("cut off ") + client->peerAddress().toString() +
                    QStringLiteral(": a flood of pings"));
        client->abort();
    }
}

void RemoteServer::publish() {
    // Runs on the timer too, so changes made at the prompter itself also reach the clients.
    QByteArray state = _stateJson();
    if (state == m_published)
        return;
    m_published = std::move(state);
    const QString text = QString::fromUtf8(m_published);
    for (RemoteWebSocket* client : std::as_const(m_clients))
        client->sendText(text);
}
