#include "remote_control.h"

#include "common/diag_log.h"
#include "models/settings.h"
#include "remote_server.h"
#if QUILLORY_REMOTE
#include "pairing_code.h"
#include "qr_code.h"
#endif

#include <QFile>
#include <QNetworkInterface>
#include <QtConcurrent>

#include <stdexcept>

namespace {

bool isLocal(const QHostAddress& address) {
    if (address.isLoopback())
        return true;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        for (const auto& [network, prefix] : {std::pair{"10.0.0.0", 8}, std::pair{"172.16.0.0", 12},
                                              std::pair{"192.168.0.0", 16}, std::pair{"169.254.0.0", 16}}) {
            if (address.isInSubnet(QHostAddress(QString::fromLatin1(network)), prefix))
                return true;
        }
        return false;
    }
    // IPv6 link-local addresses need the interface's scope in the address, which a phone's
    // browser does not take; unique-local ones are the private network's.
    return address.isUniqueLocalUnicast();
}

#if QUILLORY_REMOTE
QString urlHost(const QHostAddress& address) {
    return address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']'
                                                               : address.toString();
}
#endif

} // namespace

// What the server steers: the target while one is set, else a prompter that is not running.
class RemoteControl::Relay : public RemoteTarget {
public:
    explicit Relay(RemoteTarget*& target) : m_target(target) {}
    RemoteSnapshot snapshot() const override { return m_target ? m_target->snapshot() : RemoteSnapshot{}; }
    Outcome perform(const QString& command) override {
        return m_target ? m_target->perform(command) : Outcome::notPrompting;
    }
    QStringList commands() const override { return m_target ? m_target->commands() : QStringList{}; }

private:
    RemoteTarget*& m_target;
};

RemoteControl::RemoteControl(QObject* parent) : QObject(parent), m_relay(std::make_unique<Relay>(m_target)) {}

RemoteControl::~RemoteControl() = default;

const QString& RemoteControl::exposureNote() {
    static const QString note =
        QStringLiteral("Anyone on the same network with the code can steer the prompter.");
    return note;
}

QList<QHostAddress> RemoteControl::localAddresses() {
    QList<QHostAddress> addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!interface.flags().testFlags(QNetworkInterface::IsUp | QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (isLocal(entry.ip()) && !addresses.contains(entry.ip()))
                addresses.append(entry.ip());
        }
    }
    return addresses;
}

void RemoteControl::follow(const Settings& settings) {
    const bool on = settings.remoteControl;
    if (on == m_wasOn)
        return;
    m_wasOn = on;
    if (on)
        _start(settings);
    else
        _stop();
}

void RemoteControl::_start(const Settings& settings) {
#if !QUILLORY_REMOTE
    Q_UNUSED(settings)
    m_problem = QStringLiteral("This build of Quillory has no phone remote.");
    logFailure(QStringLiteral("remote"), m_problem);
#else
    QList<QHostAddress> addresses;
    if (settings.remoteAddress)
        addresses.append(QHostAddress(*settings.remoteAddress));
    else
        addresses = localAddresses();
    const QString code = newPairingCode();
    auto server = std::make_unique<RemoteServer>(*m_relay, code);
    try {
        server->listen(addresses, preferredPort);
    } catch (const std::exception& error) {
        m_problem = QString::fromUtf8(error.what());
        logFailure(QStringLiteral("remote"), m_problem);
        return;
    }
    m_server = std::move(server);
    // The address a phone can reach: the first that is not this machine's loopback.
    const QList<QHostAddress>& listening = m_server->addresses();
    const auto reachable = std::find_if(listening.begin(), listening.end(),
                                        [](const QHostAddress& address) { return !address.isLoopback(); });
    const QHostAddress& shown = reachable != listening.end() ? *reachable : listening.first();
    m_pageUrl = QStringLiteral("http://%1:%2/?code=%3").arg(urlHost(shown)).arg(m_server->port()).arg(code);
    m_qrCode = qrCodeImage(m_pageUrl);
    m_problem.clear();
    // For scripts that open the page as a phone would (scripts/screenshots): the address, code
    // included, in the file they name. Never written otherwise.
    if (const QString file = qEnvironmentVariable("QL_REMOTE_ADDRESS_FILE"); !file.isEmpty()) {
        const QFuture<void> writing = QtConcurrent::run([file, url = m_pageUrl] {
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(url.toUtf8()) < 0)
                qWarning("quillory: cannot write the remote's address to %s", qPrintable(file));
        });
    }
#endif
}

void RemoteControl::_stop() {
    m_server.reset();
    m_pageUrl.clear();
    m_qrCode = {};
    m_problem.clear();
    logEvent(QStringLiteral("remote"), QStringLiteral("turned off"));
}
