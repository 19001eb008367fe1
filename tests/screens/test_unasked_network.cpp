#include "app_harness.h"
#include "engine/align.h"
#include "prompter/prompter.h"
#include "screens/prompter_screen.h"
#include "screens/settings_screen.h"

#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkProxyFactory>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every connection the program opens through Qt's network stack to another machine asks the
// application's proxy factory first (Qt asks nothing for loopback addresses), so the factory
// sees each address the program reaches for. Each is sent to a proxy on a closed loopback port,
// so nothing leaves the machine, not even a name lookup. It may be asked from any thread.
class RecordingProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString address = query.url().isValid()
                                    ? query.url().toString()
                                    : QStringLiteral("%1:%2").arg(query.peerHostName()).arg(query.peerPort());
        QMutexLocker lock(&m_mutex);
        m_addresses.append(address);
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_closedPort)};
    }
    QStringList addresses() {
        QMutexLocker lock(&m_mutex);
        return m_addresses;
    }

private:
    const quint16 m_closedPort = testing::freeLoopbackPort();
    QMutex m_mutex;
    QStringList m_addresses;
};

// The voice is processed today, and the paragraph says so without a condition.
int privacyParagraphs(const QWidget& settings) {
    int found = 0;
    for (const QLabel* label : settings.findChildren<QLabel*>())
        found += label->accessibleDescription().startsWith(QStringLiteral(
            "Scripts, settings, and your voice are processed and stored on this device only."));
    return found;
}

} // namespace

// The privacy paragraph promises that the only network call made without being asked is the
// check for new versions.
class TestUnaskedNetwork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlyTheReleaseManifestIsFetchedUnasked() {
        auto* recorder = new RecordingProxyFactory; // owned by Qt from here on
        QNetworkProxyFactory::setApplicationProxyFactory(recorder);
        const QString website = QStringLiteral("https://updates.quillory.invalid");
        qputenv("QL_WEBSITE_URL", website.toUtf8());
        QTemporaryDir noSpeechServer;
        qputenv("QL_WHISPER_DIR", noSpeechServer.path().toUtf8());
        AppHarness harness("[" +
                           scriptJson(1733000000000001, "Talk",
                                      "One two three four five six seven eight nine ten eleven twelve.",
                                      "2024-05-01T20:05:00.000") +
                           "]");
        QCOMPARE(harness.state().scriptStore().scripts().size(), size_t(1));
        harness.state().openEditor(harness.state().scriptStore().scripts().front());
        harness.state().startPrompting();
        auto* prompter = harness.screen<PrompterScreen>();
        QVERIFY(prompter);
        QTRY_COMPARE_WITH_TIMEOUT(prompter->prompter().engine().position(), 12, 10000);
        harness.state().toSettings();
        auto* settings = harness.screen<SettingsScreen>();
        QVERIFY(settings);
        QCOMPARE(privacyParagraphs(*settings), 1);
        QTest::qWait(1000);
        harness.state().toLibrary();

        const QString manifest =
            qEnvironmentVariable("QL_WEBSITE_URL") + QStringLiteral("/releases/latest.json");
        QTRY_VERIFY_WITH_TIMEOUT(recorder->addresses().contains(manifest), 10000);
        QTest::qWait(500);
        const QStringList addresses = recorder->addresses();
        for (const QString& address : addresses)
            QVERIFY2(address == manifest, qPrintable(QStringLiteral("unasked request to ") + address));
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    }
};

QTEST_MAIN(TestUnaskedNetwork)
#include "test_unasked_network.moc"
