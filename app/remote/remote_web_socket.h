#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpSocket;

// The server's side of one WebSocket (RFC 6455) on a connection whose opening handshake has
// been read: it writes the handshake's answer, reads the client's frames and writes its own.
// Only what the remote needs: text and binary messages up to a size, pings, and the closing
// handshake. A frame that a client must not send (an unmasked one, reserved bits or opcodes, a
// fragmented or long control frame) closes the connection with 1002, a larger message with 1009
// and text that is not UTF-8 with 1007.
class RemoteWebSocket : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 normalClosure = 1000;
    static constexpr quint16 protocolError = 1002;
    static constexpr quint16 invalidText = 1007;
    static constexpr quint16 messageTooBig = 1009;

    // The Sec-WebSocket-Accept value for a handshake's Sec-WebSocket-Key.
    static QByteArray acceptKey(const QByteArray& key);
    // Whether key is a Sec-WebSocket-Key a client may send: 16 bytes in base64.
    static bool validKey(const QByteArray& key);

    // Takes the socket, read up to the end of the handshake, and answers it. Frames that came
    // with the handshake are read once the event loop runs again, after the caller connected
    // to the signals.
    RemoteWebSocket(QTcpSocket* socket, const QByteArray& key, qint64 maxMessageBytes,
                    QObject* parent = nullptr);
    ~RemoteWebSocket() override;

    const QHostAddress& peerAddress() const { return m_peer; }
    // Whether messages can still be sent: no close frame was sent or received.
    bool isOpen() const { return m_open; }
    // The code of the close frame sent or received; 0 while open or when none came.
    quint16 closeCode() const { return m_closeCode; }

    void sendText(const QString& text);
    void sendPong(const QByteArray& payload);
    // Sends a close frame with the code and ends the connection once it is written.
    void close(quint16 code);
    // Ends the connection at once.
    void abort();

Q_SIGNALS:
    void textReceived(const QString& text);
    void binaryReceived();
    void pingReceived(const QByteArray& payload);
    // The connection ended; emitted once.
    void closed();

private:
    enum Opcode : quint8 {
        continuation = 0x0,
        text = 0x1,
        binary = 0x2,
        closing = 0x8,
        ping = 0x9,
        pong = 0xA
    };

    void _read();
    // Reads one whole frame from the socket; false when it has not all arrived or the
    // connection is closing.
    bool _readFrame();
    void _onFrame(quint8 opcode, bool final, const QByteArray& payload);
    void _send(quint8 opcode, const QByteArray& payload);
    void _onDisconnected();

    QTcpSocket* m_socket;
    QHostAddress m_peer;
    const qint64 m_maxMessageBytes;
    bool m_open = true;
    bool m_ended = false;
    quint16 m_closeCode = 0;
    // The message being put together from fragments, and its opcode (0 when none is).
    QByteArray m_message;
    quint8 m_messageOpcode = 0;
};
