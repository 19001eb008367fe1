#include "common/port_probe.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// A listener on 127.0.0.1 that accepts nothing and whose queue is full: a further connection
// attempt is neither accepted nor refused.
class FullListener {
public:
    FullListener() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // A backlog of 0 leaves room for one connection; a second fills the queue for sure.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_fd, 0) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("the full listener could not listen");
        m_port = ntohs(address.sin_port);
        for (auto& waiting : m_waiting) {
            waiting = std::make_unique<QTcpSocket>();
            waiting->connectToHost(QHostAddress::LocalHost, m_port);
        }
        QTest::qWait(200);
    }
    ~FullListener() { ::close(m_fd); }
    quint16 port() const { return m_port; }

private:
    int m_fd;
    quint16 m_port = 0;
    std::unique_ptr<QTcpSocket> m_waiting[2];
};

} // namespace

class TestPortProbe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void servedOrNotAndHowSoon_data();
    void servedOrNotAndHowSoon();
};

void TestPortProbe::servedOrNotAndHowSoon_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("served");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("atMostMs");
    // Regression: a refusal went unnoticed, so every probe of a free port took the whole
    // time-out (a second before each start of the speech server).
    QTest::newRow("free: refused at once") << "free" << 10'000 << false << 0 << 5'000;
    QTest::newRow("listened on: accepted at once") << "listened" << 10'000 << true << 0 << 5'000;
    QTest::newRow("queue full: served after the time-out") << "full" << 300 << true << 250 << 5'000;
}

void TestPortProbe::servedOrNotAndHowSoon() {
    QFETCH(QString, port);
    QFETCH(int, timeoutMs);
    QFETCH(bool, served);
    QFETCH(int, atLeastMs);
    QFETCH(int, atMostMs);
    QTcpServer listener;
    std::unique_ptr<FullListener> full;
    quint16 number = 0;
    if (port == u"free") {
        number = testing::freeLoopbackPort();
    } else if (port == u"listened") {
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        number = listener.serverPort();
    } else {
        full = std::make_unique<FullListener>();
        number = full->port();
    }
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(testing::await(isLoopbackPortServed(number, std::chrono::milliseconds(timeoutMs))), served);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= atLeastMs && elapsed < atMostMs, qPrintable(QString::number(elapsed)));
}

QTEST_GUILESS_MAIN(TestPortProbe)
#include "test_port_probe.moc"
