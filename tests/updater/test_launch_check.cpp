/*
 * Starts the whole program in an AppHarness and watches how it reports updates, at launch and when
 * asked from the settings. A local HTTPS server plays the website and builds its manifest from
 * m_version when a request comes in. Each test sets QL_WEBSITE_URL before it creates the harness,
 * because the launch check begins with the program, and then looks for the update dialog or a
 * message bar among the program's widgets. Request counts tell the launch check from the manual
 * one, and held answers let a reply arrive while the prompter is open.
 */
#include "app_harness.h"
#include "https_test_server.h"
#include "screens/library_screen.h"
#include "screens/message_bar.h"
#include "screens/prompter_screen.h"
#include "screens/settings_screen.h"
#include "screens/update_dialog.h"
#include "updater/update_performer.h"

#include <QPushButton>
#include <QSslConfiguration>
#include <QTest>

// Needed for AppScreen as a data column of the manual check test.
Q_DECLARE_METATYPE(AppScreen)

// The update checks of the real program: QL_WEBSITE_URL points them at a test server whose
// certificate this process trusts the way the system's trust store would.
class TestLaunchCheck : public QObject {
    Q_OBJECT

    int m_requests = 0;
    // The version the next manifest will name. Changing it affects requests that come in later.
    QByteArray m_version = "0.1.8";
    HttpsTestServer m_server{[this](const QByteArray& path) {
        ++m_requests;
        // Any other path gets a 404 but is counted all the same, so an exact request count also
        // rules out stray requests.
        if (path != "/releases/latest.json")
            return TestAnswer{404, {}, {}, false};
        // Names just the platform the test runs on. The digest is 64 letters long and so has the
        // form of a SHA-256, but no test here downloads the installer.
        const QByteArray manifest =
            "{\"version\":\"" + m_version + "\",\"platforms\":{\"" + platformName().toUtf8() +
            "\":{\"url\":\"https://example.com/q.msi\",\"sha256\":\"" + QByteArray(64, 'a') + "\"}}}";
        return TestAnswer{200, {{"Content-Type", "application/json"}}, manifest, false};
    }};
    // Taken when the object is built, before initTestCase changes the default, so that
    // cleanupTestCase can put it back.
    QSslConfiguration m_systemTrust = QSslConfiguration::defaultConfiguration();

    // Gives null while no dialog is open, which the tests use to wait for it to appear or go away.
    static UpdateDialog* dialogOf(AppHarness& app) { return app.app().findChild<UpdateDialog*>(); }

    // Needs an open dialog, since it is used without a null check. The wait is there because the
    // dialog is not necessarily deleted within the click.
    static void dismiss(AppHarness& app) {
        for (QPushButton* button : dialogOf(app)->findChildren<QPushButton*>())
            if (button->text() == u"Not now")
                button->click();
        QTRY_VERIFY(!dialogOf(app));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.start());
        QSslConfiguration trusting = m_systemTrust;
        // The program creates its own client, so the certificate can reach it just through the
        // process-wide default. This has to happen before the first harness starts.
        trusting.setCaCertificates(m_server.clientConfiguration().caCertificates());
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    void cleanupTestCase() { QSslConfiguration::setDefaultConfiguration(m_systemTrust); }
    void init() {
        m_requests = 0;
        m_version = "0.1.8";
    }
    // Keeps one test's server address from reaching the next, also when the test failed halfway.
    void cleanup() { qunsetenv("QL_WEBSITE_URL"); }

    void aNewerReleaseIsOfferedOverTheLibraryOnce() {
        qputenv("QL_WEBSITE_URL", m_server.url(QStringLiteral("/")).toString().toUtf8());
        AppHarness app;
        // The null check comes first because the dialog may not exist yet at the early tries.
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
        // Gives a second check time to reach the server; without the wait the count would be 1
        // simply because nothing had been processed yet.
        QTest::qWait(300);
        QCOMPARE(m_requests, 1);
        QVERIFY(!dialogOf(app));
        QVERIFY(app.unhandledErrors().isEmpty());
    }

    void offlineAtLaunchSaysNothing() {
        // Nothing listens on a port that was just found free, so the connection is refused at
        // once, as a stand for being offline.
        qputenv("QL_WEBSITE_URL", u"https://127.0.0.1:%1"_qs.arg(testing::freeLoopbackPort()).toUtf8());
        AppHarness app;
        // Silence gives no event to wait for, so the test allows a fixed second for a message to
        // show up.
        QTest::qWait(1000);
        QVERIFY(!dialogOf(app));
        for (MessageBar* bar : app.app().findChildren<MessageBar*>())
            QVERIFY(!bar->isVisible());
        QVERIFY(app.unhandledErrors().isEmpty());
    }

    // Regression: leaving the settings screen while "Check for updates" ran deleted the screen
    // and with it the answer.
    void aManualCheckAnswersOverTheScreenShownWhenItEnds_data() {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<AppScreen>("then");
        QTest::addColumn<QString>("message"); // empty: the update dialog opens
        QTest::newRow("up to date, back in the library")
            << QByteArray("0.1.7") << AppScreen::library << "You are up to date (0.1.7).";
        QTest::newRow("up to date, in the editor")
            << QByteArray("0.1.7") << AppScreen::editor << "You are up to date (0.1.7).";
        QTest::newRow("newer, in the library") << QByteArray("0.1.8") << AppScreen::library << QString();
    }
    void aManualCheckAnswersOverTheScreenShownWhenItEnds() {
        QFETCH(QByteArray, version);
        QFETCH(AppScreen, then);
        QFETCH(QString, message);
        m_version = version;
        qputenv("QL_WEBSITE_URL", m_server.url(QStringLiteral("/")).toString().toUtf8());
        // The launch check stays silent for a skipped version; a manual check offers it again.
        AppHarness app({}, "{\"skippedUpdateVersion\":\"0.1.8\"}");
        // Waits for the launch check to be counted first. The manual check is then surely request
        // 2.
        QTRY_COMPARE(m_requests, 1);
        const ScriptPtr script = app.addScript(u"Notes"_qs, u"A few words to read."_qs);
        app.state().toSettings();
        app.screen<SettingsScreen>()->checkForUpdatesButton()->click();
        // Before the website answers, the user goes on.
        if (then == AppScreen::editor)
            app.state().openEditor(script);
        else
            app.state().toLibrary();
        QTRY_COMPARE(m_requests, 2);
        QCOMPARE(app.state().screen(), then);
        // The screen that asked is gone, so the answer has to be shown by something that outlives
        // it.
        QVERIFY(!app.screen<SettingsScreen>());
        if (message.isEmpty()) {
            QTRY_VERIFY(dialogOf(app) && dialogOf(app)->isVisible());
            QCOMPARE(dialogOf(app)->windowTitle(), u"Update available — 0.1.8");
            dismiss(app);
        } else {
            // Bars may exist while hidden, so one counts only if it is visible and has exactly the
            // expected text.
            const auto shown = [&app, &message] {
                for (MessageBar* bar : app.app().findChildren<MessageBar*>())
                    if (bar->isVisible() && bar->text() == message)
                        return true;
                return false;
            };
            QTRY_VERIFY(shown());
            QVERIFY(!dialogOf(app));
        }
        QVERIFY(app.unhandledErrors().isEmpty());
    }

    // Regression: an update found while the prompter ran opened its dialog over the prompter, in
    // front of whoever was reading from it.
    void anOfferWaitsForThePrompterToClose_data() {
        QTest::addColumn<bool>("manual");
        QTest::newRow("launch check") << false;
        QTest::newRow("manual check, then prompting") << true;
    }
    void anOfferWaitsForThePrompterToClose() {
        QFETCH(bool, manual);
        const testing::NoSpeechServer noSpeechServer;
        qputenv("QL_WEBSITE_URL", m_server.url(QStringLiteral("/")).toString().toUtf8());
        // Requests are counted as they arrive, held or not.
        const int before = m_server.requestCount();
        // For the launch row the answer is held before the program starts. In the manual row the
        // launch check is answered normally, and holding begins just before the button is clicked.
        m_server.holdAnswers(!manual);
        // The launch check says nothing of a skipped version, so only the manual one offers it.
        AppHarness app({}, manual ? "{\"skippedUpdateVersion\":\"0.1.8\"}" : QByteArray());
        QTRY_COMPARE(m_server.requestCount(), before + 1);
        const ScriptPtr script = app.addScript(u"Notes"_qs, u"A few words to read aloud."_qs);
        if (manual) {
            m_server.holdAnswers(true);
            app.state().toSettings();
            app.screen<SettingsScreen>()->checkForUpdatesButton()->click();
            QTRY_COMPARE(m_server.requestCount(), before + 2);
        }
        app.state().openEditor(script);
        app.state().startPrompting();
        auto* prompter = app.screen<PrompterScreen>();
        QVERIFY(prompter);

        // The answer comes during the run: the offer waits.
        m_server.holdAnswers(false);
        // Leaves the released answer time to arrive and be handled, so a missing dialog means it
        // was held back and not merely late.
        QTest::qWait(1000);
        QVERIFY(!dialogOf(app));
        QCOMPARE(app.state().screen(), AppScreen::prompter);

        // Escape closes the prompter and returns to the editor. That is the moment the waiting
        // offer may open, without a new request.
        QTest::keyClick(prompter, Qt::Key_Escape);
        QCOMPARE(app.state().screen(), AppScreen::editor);
        QTRY_VERIFY(dialogOf(app) && dialogOf(app)->isVisible());
        QCOMPARE(dialogOf(app)->windowTitle(), u"Update available — 0.1.8");
        dismiss(app);
        QVERIFY(app.unhandledErrors().isEmpty());
    }
};

// These tests show real widgets, so they need a full QApplication rather than the core one.
QTEST_MAIN(TestLaunchCheck)
#include "test_launch_check.moc"
