#pragma once

#include "remote_target.h"

#include <QFuture>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class RemoteServer;
struct Settings;

// The "Remote control" switch: while it is on, a RemoteServer with a new API code listens on the
// machine's local addresses (or the one address the settings name, when it is a loopback or
// private address of this machine) and steers the target. The page's address carries a one-time
// pairing token; once a page used it, the address (and its QR code) changes. Turning the switch
// off closes every connection and stops listening.
class RemoteControl : public QObject {
    Q_OBJECT
public:
    // Whether this build has the server (its libraries, Qt WebSockets and libqrencode, may be
    // left out); without it the switch does nothing but say so in problem().
    static constexpr bool inThisBuild = QUILLORY_REMOTE;
    // The port the page is offered on when it is free; otherwise one the system picks.
    static constexpr quint16 preferredPort = 47800;

    explicit RemoteControl(QObject* parent = nullptr);
    ~RemoteControl() override;

    // The prompter the remote steers; none answers "not prompting". Not owned: whoever sets it
    // clears it before it goes.
    void setTarget(RemoteTarget* target) { m_target = target; }
    RemoteTarget* target() const { return m_target; }

    // Starts a server with a new code when the switch is on and none runs; stops it when the switch
    // is off. A failure to listen is kept as problem() and logged.
    void follow(const Settings& settings);

    RemoteServer* server() const { return m_server.get(); }
    // The page's address with the pairing token, for the user of this machine; empty while off.
    const QString& pageUrl() const { return m_pageUrl; }
    // The HTTP API's bearer code, for scripts and control desks; shown in the settings only.
    const QString& apiCode() const { return m_apiCode; }
    // The QR code of pageUrl (one pixel per module; scale it without smoothing).
    const QImage& qrCode() const { return m_qrCode; }
    // Why the switch is on but nothing listens; empty otherwise.
    const QString& problem() const { return m_problem; }

    // The addresses listened on without a setting: this machine's loopback and private
    // addresses (IPv4 10/8, 172.16/12, 192.168/16, 169.254/16 and IPv6 unique-local fc00::/7) on
    // interfaces that are up; never a public address, so the page is not offered to the internet
    // even on a machine that has one.
    static QList<QHostAddress> localAddresses();

    // The sentence the settings screen and the prompter show beside the address.
    static const QString& exposureNote();

Q_SIGNALS:
    // The page's address changed while the switch stayed on: a page paired.
    void pageUrlChanged();

private:
    class Relay;

    void _start(const Settings& settings);
    void _stop();
    // The page's address with the server's pairing token now, its QR code, and the file that
    // QL_REMOTE_ADDRESS_FILE names.
    void _showPairingLink();

    std::unique_ptr<Relay> m_relay;
    RemoteTarget* m_target = nullptr;
    std::unique_ptr<RemoteServer> m_server;
    QString m_pageUrl;
    QString m_apiCode;
    QImage m_qrCode;
    QString m_problem;
    bool m_wasOn = false;
    // The writes of QL_REMOTE_ADDRESS_FILE, one after another.
    QFuture<void> m_addressFileWrites;
};
