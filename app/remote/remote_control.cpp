#include "remote_control.h"

#include "common/diag_log.h"
#include "models/settings.h"
#include "remote_log.h"
#include "remote_server.h"
#if QUILLORY_REMOTE
#include "pairing_code.h"
#include "qr_code.h"
#endif

#include <QNetworkInterface>
#include <QSaveFile>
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
// The address the settings name, when the remote may listen on it: a loopback address, or a
// private one (as the default takes) of this machine's interfaces.
std::optional<QHostAddress> allowedAddress(const QString& setting) {
    QHostAddress address;
    if (!address.setAddress(setting))
        return std::nullopt;
    if (address.isLoopback() || RemoteControl::localAddresses().contains(address))
        return address;
    return std::nullopt;
}

// Writes the file readable by its owner only, whole or not at all.
void writePrivateFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit())
        qWarning("quillory: cannot write the remote's address to %s", qPrintable(path));
}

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

RemoteControl::RemoteControl(QObject* parent)
    : QObject(parent), m_relay(std::make_unique<Relay>(m_target)),
      m_addressFileWrites(QtFuture::makeReadyFuture()) {}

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
    if (settings.remoteAddress) {
        const std::optional<QHostAddress> address = allowedAddress(*settings.remoteAddress);
        if (!address) {
            m_problem = QStringLiteral("The remote control is not listening: the address in the settings, "
                                       "\"%1\", is neither a loopback address nor a private address of "
                                       "this computer.")
                            .arg(RemoteLog::escaped(*settings.remoteAddress, 60));
            logFailure(QStringLiteral("remote"), m_problem);
            return;
        }
        addresses.append(*address);
    } else {
        addresses = localAddresses();
    }
    m_apiCode = newPairingCode();
    auto server = std::make_unique<RemoteServer>(*m_relay, m_apiCode);
    try {
        server->listen(addresses, preferredPort);
    } catch (const std::exception& error) {
        m_problem = QString::fromUtf8(error.what());
        logFailure(QStringLiteral("remote"), m_problem);
        m_apiCode.clear();
        return;
    }
    m_server = std::move(server);
    m_problem.clear();
    connect(m_server.get(), &RemoteServer::paired, this, [this] {
        _showPairingLink();
        Q_EMIT pageUrlChanged();
    });
    _showPairingLink();
#endif
}

#if QUILLORY_REMOTE
void RemoteControl::_showPairingLink() {
    // The address a phone can reach: the first that is not this machine's loopback.
    const QList<QHostAddress>& listening = m_server->addresses();
    const auto reachable = std::find_if(listening.begin(), listening.end(),
                                        [](const QHostAddress& address) { return !address.isLoopback(); });
    const QHostAddress& shown = reachable != listening.end() ? *reachable : listening.first();
    m_pageUrl = QStringLiteral("http://%1:%2/?pair=%3")
                    .arg(urlHost(shown))
                    .arg(m_server->port())
                    .arg(m_server->pairingToken());
    m_qrCode = qrCodeImage(m_pageUrl);
    // For scripts that open the page as a phone would (scripts/screenshots) or steer the prompter
    // (scripts/remote-attack): the page's address on the first line, the API code on the second.
    // Never written otherwise.
    if (const QString file = qEnvironmentVariable("QL_REMOTE_ADDRESS_FILE"); !file.isEmpty()) {
        const QByteArray lines = m_pageUrl.toUtf8() + '\n' + m_apiCode.toLatin1() + '\n';
        m_addressFileWrites = m_addressFileWrites.then(QtFuture::Launch::Async,
                                                       [file, lines] { writePrivateFile(file, lines); });
    }
}
#endif

void RemoteControl::_stop() {
    m_server.reset();
    m_pageUrl.clear();
    m_apiCode.clear();
    m_qrCode = {};
    m_problem.clear();
    logEvent(QStringLiteral("remote"), QStringLiteral("turned off"));
}
