#include "app_harness.h"
#include "https_test_server.h"
#include "screens/library_screen.h"
#include "screens/message_bar.h"
#include "updater/update_dialog.h"
#include "updater/update_performer.h"

#include <QPushButton>
#include <QSslConfiguration>
#include <QTest>

// The launch check of the real program: QL_WEBSITE_URL points it at a test server whose
// certificate this process trusts the way the system's trust store would.
class TestLaunchCheck : public QObject {
    Q_OBJECT

    int m_requests = 0;
    HttpsTestServer m_server{[this](const QByteArray& path) {
        ++m_requests;
        if (path != "/releases/latest.json")
            return TestAnswer{404, {}, {}, false};
        const QByteArray manifest = "{\"version\":\"0.1.8\",\"platforms\":{\"" + platformName().toUtf8() +
                                    "\":{\"url\":\"https://example.com/q.msi\",\"sha256\":\"" +
                                    QByteArray(64, 'a') + "\"}}}";
        return TestAnswer{200, {{"Content-Type", "application/json"}}, manifest, false};
    }};
    QSslConfiguration m_systemTrust = QSslConfiguration::defaultConfiguration();

    static UpdateDialog* dialogOf(AppHarness& app) { return app.app().findChild<UpdateDialog*>(); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.start());
        QSslConfiguration trusting = m_systemTrust;
        trusting.setCaCertificates(m_server.clientConfiguration().caCertificates());
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    void cleanupTestCase() { QSslConfiguration::setDefaultConfiguration(m_systemTrust); }
    void cleanup() { qunsetenv("QL_WEBSITE_URL"); }

    void aNewerReleaseIsOfferedOverTheLibraryOnce() {
        qputenv("QL_WEBSITE_URL", m_server.url(QStringLiteral("/")).toString().toUtf8());
        AppHarness app;
        QTRY_VERIFY(dialogOf(app) && dialogOf(app)->isVisible());
        QCOMPARE(app.state().screen(), AppScreen::library);
        QVERIFY(app.screen<LibraryScreen>());
        UpdateDialog* dialog = dialogOf(app);
        QVERIFY(dialog->isModal());
        QCOMPARE(dialog->windowTitle(), u"Update available — 0.1.8");
        QPushButton* skip = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == u"Not now")
                skip = button;
        QVERIFY(skip && skip->isVisible());
        skip->click();
        QTRY_VERIFY(!dialogOf(app));

        // Going to the settings and back draws new screens but checks no more.
        app.state().toSettings();
        app.state().toLibrary();
        QTest::qWait(300);
        QCOMPARE(m_requests, 1);
        QVERIFY(!dialogOf(app));
        QVERIFY(app.unhandledErrors().isEmpty());
    }

    void offlineAtLaunchSaysNothing() {
        qputenv("QL_WEBSITE_URL", u"https://127.0.0.1:%1"_qs.arg(testing::freeLoopbackPort()).toUtf8());
        AppHarness app;
        QTest::qWait(1000);
        QVERIFY(!dialogOf(app));
        for (MessageBar* bar : app.app().findChildren<MessageBar*>())
            QVERIFY(!bar->isVisible());
        QVERIFY(app.unhandledErrors().isEmpty());
    }
};

QTEST_MAIN(TestLaunchCheck)
#include "test_launch_check.moc"
