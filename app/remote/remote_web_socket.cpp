#include "remote_web_socket.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace {

constexpr QByteArrayView handshakeGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr qint64 maxControlPayload = 125;
constexpr qint64 maxFrameHead = 14;
// How long a closing connection may take to hand over its last frame before it is cut.
constexpr int closeTimeoutMs = 2000;

} // namespace

QByteArray RemoteWebSocket::acceptKey(const QByteArray& key) {
    return QCryptographicHash::hash(key + handshakeGuid.toByteArray(), QCryptographicHash::Sha1).toBase64();
}

bool RemoteWebSocket::validKey(const QByteArray& key) {
    const auto decoded = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 16;
}

RemoteWebSocket::RemoteWebSocket(QTcpSocket* socket, const QByteArray& key, qint64 maxMessageBytes,
                                 QObject* parent)
    : QObject(parent), m_socket(socket), m_peer(socket->peerAddress()), m_maxMessageBytes(maxMessageBytes) {
    socket->setParent(this);
    socket->setReadBufferSize(2 * (maxMessageBytes + maxFrameHead));
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " +
                  acceptKey(key) + "\r\n\r\n");
    connect(socket, &QTcpSocket::readyRead, this, &RemoteWebSocket::_read);
    connect(socket, &QTcpSocket::disconnected, this, &RemoteWebSocket::_onDisconnected);
    // What came with the handshake, and a connection that ended with it, once the caller listens.
    QMetaObject::invokeMethod(
        this,
        [this] {
            _read();
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                _onDisconnected();
        },
        Qt::QueuedConnection);
}

RemoteWebSocket::~RemoteWebSocket() {
    m_socket->disconnect(this);
    m_socket->abort();
}

void RemoteWebSocket::sendText(const QString& text) {
    if (m_open)
        _send(Opcode::text, text.toUtf8());
}

void RemoteWebSocket::sendPong(const QByteArray& payload) {
    if (m_open)
        _send(Opcode::pong, payload);
}

void RemoteWebSocket::close(quint16 code) {
    if (!m_open)
        return;
    QByteArray payload(2, 0);
    qToBigEndian(code, payload.data());
    _send(Opcode::closing, payload);
    m_open = false;
    m_closeCode = code;
    m_socket->disconnectFromHost();
    QTimer::singleShot(closeTimeoutMs, m_socket, [socket = m_socket] { socket->abort(); });
}

void RemoteWebSocket::abort() {
    m_open = false;
    m_socket->abort();
    _onDisconnected();
}

void RemoteWebSocket::_send(quint8 opcode, const QByteArray& payload) {
    QByteArray frame;
    frame.append(char(0x80 | opcode));
    if (payload.size() < 126) {
        frame.append(char(payload.size()));
    } else if (payload.size() < 65536) {
        frame.append(char(126));
        char length[2];
        qToBigEndian(quint16(payload.size()), length);
        frame.append(length, 2);
    } else {
        frame.append(char(127));
        char length[8];
        qToBigEndian(quint64(payload.size()), length);
        frame.append(length, 8);
    }
    m_socket->write(frame + payload);
}

void RemoteWebSocket::_read() {
    while (m_open && _readFrame()) {
    }
}

bool RemoteWebSocket::_readFrame() {
    const QByteArray head = m_socket->peek(maxFrameHead);
    if (head.size() < 2)
        return false;
    const auto first = quint8(head[0]);
    const auto second = quint8(head[1]);
    const bool final = first & 0x80;
    const quint8 opcode = first & 0x0F;
    qint64 headSize = 2;
    quint64 length = second & 0x7F;
    if (length == 126) {
        headSize = 4;
        if (head.size() < headSize)
            return false;
        length = qFromBigEndian<quint16>(head.constData() + 2);
    } else if (length == 127) {
        headSize = 10;
        if (head.size() < headSize)
            return false;
        length = qFromBigEndian<quint64>(head.constData() + 2);
    }
    const bool control = opcode & 0x08;
    const bool knownOpcode = opcode == continuation || opcode == text || opcode == binary ||
                             opcode == closing || opcode == ping || opcode == pong;
    if ((first & 0x70) || !(second & 0x80) || !knownOpcode ||
        (control && (!final || length > quint64(maxControlPayload)))) {
        close(protocolError);
        return false;
    }
    if (!control && quint64(m_message.size()) + length > quint64(m_maxMessageBytes)) {
        close(messageTooBig);
        return false;
    }
    headSize += 4; // the mask
    if (m_socket->bytesAvailable() < headSize + qint64(length))
        return false;
    const QByteArray frame = m_socket->read(headSize + qint64(length));
    const QByteArray mask = frame.mid(headSize - 4, 4);
    QByteArray payload = frame.mid(headSize);
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(payload[i] ^ mask[i % 4]);
    _onFrame(opcode, final, payload);
    return true;
}

void RemoteWebSocket::_onFrame(quint8 opcode, bool final, const QByteArray& payload) {
    switch (opcode) {
    case closing: {
        if (payload.size() == 1)
            return close(protocolError);
        const quint16 code =
            payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : normalClosure;
        close(code);
        return;
    }
    case ping:
        Q_EMIT pingReceived(payload);
        return;
    case pong:
        return;
    case continuation:
        if (!m_messageOpcode)
            return close(protocolError);
        m_message += payload;
        break;
    default:
        if (m_messageOpcode)
            return close(protocolError);
        m_messageOpcode = opcode;
        m_message = payload;
    }
    if (!final)
        return;
    const quint8 kind = std::exchange(m_messageOpcode, quint8(0));
    const QByteArray message = std::exchange(m_message, {});
    if (kind == binary) {
        Q_EMIT binaryReceived();
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder(message);
    if (decoder.hasError())
        return close(invalidText);
    Q_EMIT textReceived(decoded);
}

void RemoteWebSocket::_onDisconnected() {
    m_open = false;
    if (std::exchange(m_ended, true))
        return;
    Q_EMIT closed();
}
