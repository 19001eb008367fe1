/*
 * Runs the update check against a local HTTPS server and tests both what the service reports and
 * what the user gets to see. A test sets m_answer, which the server returns for the manifest path,
 * then either awaits check() for the bare result or calls prompt(), which runs
 * maybePromptForUpdate with a real window, settings store and message bar. init() rebuilds the
 * window and reloads the settings before every test run, while the server and the home folder last
 * for the whole class. The test that quits the application has to stay last.
 */
#include "https_test_server.h"
#include "models/settings.h"
#include "screens/message_bar.h"
#include "screens/update_prompt.h"
#include "test_support.h"
#include "updater/update_performer.h"
#include "updater/update_service.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// The platform defaults to the one the test runs on, so the release fits it unless a test names
// another. The call to arg() with several values fills all places in one pass, so %1 serves both
// the version and the file name.
QByteArray manifest(const QString& version, const QString& platform = platformName()) {
    return QStringLiteral("{\"version\":\"%1\",\"notes\":\"Better.\",\"platforms\":{\"%2\":{\"url\":"
                          "\"https://example.com/Quillory-%1.msi\",\"sha256\":\"%3\",\"bytes\":10}}}")
        .arg(version, platform, QString(64, u'a'))
        .toUtf8();
}

TestAnswer json(const QByteArray& body, const QByteArray& type = "application/json") {
    return {200, {{"Content-Type", type}}, body, false};
}

// isVisibleTo() asks whether a button would show if the dialog did, so buttons hidden by the
// dialog itself are left out. The texts come in the order of the object tree, and the expected
// lists depend on that order.
QStringList shownButtons(QWidget* dialog) {
    QStringList texts;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->isVisibleTo(dialog))
            texts.append(button->text());
    return texts;
}

// Ends a task into a flag and an error, so a test can watch for a dialog while it runs.
QCoro::Task<> watched(QCoro::Task<> task, bool& done, std::exception_ptr& error) {
    try {
        co_await std::move(task);
    } catch (...) {
        // Keeping the exception here lets done become true on failure as well. Otherwise a caller
        // polling done would wait until its own time limit.
        error = std::current_exception();
    }
    done = true;
}

} // namespace

// Lets the type be used as a column in the test tables, which store their values as Qt metatypes.
Q_DECLARE_METATYPE(TestAnswer)

class TestUpdateCheck : public QObject {
    Q_OBJECT

    TestAnswer m_answer;
    int m_requests = 0;
    // The answer is looked up when a request arrives, so a test may set m_answer at any time
    // before that. The handler uses m_answer and m_requests, which are declared before the server
    // and therefore destroyed after it. Requests for other paths are counted too, but get a 404.
    HttpsTestServer m_server{[this](const QByteArray& path) {
        ++m_requests;
        return path == "/releases/latest.json" ? m_answer : TestAnswer{404, {}, {}, false};
    }};
    // The folder lasts as long as the test object and init() does not empty it, so settings saved
    // by one test are loaded again by the next.
    testing::TemporaryHome m_home;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<QWidget> m_screen;
    // Owned by m_screen, its parent widget. The pointer is valid from init() until cleanup()
    // destroys the screen.
    MessageBar* m_messages = nullptr;

    std::shared_ptr<UpdateService> service(const QString& channel = QStringLiteral("production")) const {
        UpdateServiceOptions options;
        options.manifestUrl = m_server.url(QStringLiteral("/releases/latest.json"));
        // Makes the client accept the test server's certificate. Without it the connection fails,
        // which theServersCertificateIsChecked relies on.
        options.ssl = m_server.clientConfiguration();
        options.channel = channel;
        // Bounds the rows in which the server holds its answer back: such a check fails after
        // about two seconds instead of stalling the run.
        options.timeLimit = 2s;
        return std::make_shared<UpdateService>(options);
    }

    UpdateCheck check(const TestAnswer& answer) {
        m_answer = answer;
        // The temporary service lives until the end of the full expression, so it outlasts the
        // check being awaited.
        return testing::await(service()->check());
    }

    // Runs maybePromptForUpdate; when it opens the update dialog, presses the button. Returns the
    // buttons the dialog showed, or none when no dialog opened.
    std::optional<QStringList> prompt(bool manual, const QString& press = QStringLiteral("Not now"),
                                      std::shared_ptr<UpdateService> checker = {}) {
        bool done = false;
        std::exception_ptr error;
        // A QCoro task starts running when it is called, so the check is under way before the wait
        // below begins. The two variables it refers to are declared first and outlive it.
        auto running =
            watched(maybePromptForUpdate(m_screen.get(), checker ? checker : service(), *m_settings, manual),
                    done, error);
        UpdateDialog* dialog = nullptr;
        // Either ends; a check that hangs shows up as a failed await below.
        (void)QTest::qWaitFor([&] {
            // Searched again on every poll, because the dialog appears only after the server's
            // answer has been handled.
            dialog = m_screen->findChild<UpdateDialog*>();
            return done || (dialog && dialog->isVisible());
        });
        std::optional<QStringList> buttons;
        if (dialog && dialog->isVisible()) {
            buttons = shownButtons(dialog);
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == press)
                    button->click();
        }
        testing::await(std::move(running));
        // Rethrown here so that a test can expect the exception from prompt() as if it had called
        // the check directly.
        if (error)
            std::rethrow_exception(error);
        // Objects given to deleteLater() go away only when an event loop handles the request.
        // Doing it now keeps a second prompt() in the same test from finding the previous dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return buttons;
    }

    QString shownMessage() const { return m_messages->isVisible() ? m_messages->text() : QString(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }
    void init() {
        m_settings = testing::await(SettingsStore::load(m_home.path() + QStringLiteral("/settings.json")));
        m_screen = std::make_unique<QWidget>();
        m_screen->resize(800, 600);
        m_messages = new MessageBar(m_screen.get());
        m_screen->show();
        m_requests = 0;
    }
    void cleanup() { m_screen.reset(); }

    void outcomes_data() {
        QTest::addColumn<TestAnswer>("answer");
        QTest::addColumn<UpdateStatus>("status");
        QTest::addColumn<QString>("detail"); // the version, or the start of the message
        // These rows, like the message tests below, rest on a running version of 0.1.7: 0.1.8 is
        // newer, while 0.1.7 and 0.1.6 are not.
        QTest::newRow("newer") << json(manifest("0.1.8")) << UpdateStatus::available << "0.1.8";
        QTest::newRow("same") << json(manifest("0.1.7")) << UpdateStatus::upToDate << "0.1.7";
        QTest::newRow("older") << json(manifest("0.1.6")) << UpdateStatus::upToDate << "0.1.6";
        QTest::newRow("404") << TestAnswer{404, {}, "gone", false} << UpdateStatus::failed
                             << "Update server returned 404";
        QTest::newRow("not JSON") << json("<html>") << UpdateStatus::failed
                                  << "Bad update manifest: [json.exception.parse_error";
        QTest::newRow("no version") << json("{}") << UpdateStatus::failed
                                    << "Bad update manifest: manifest missing \"version\"";
        // The byte 0xff cannot occur in UTF-8. Only the prefix is expected, as the JSON reader
        // words the rest.
        QTest::newRow("bad UTF-8") << json("{\"version\":\"0.1.8\",\"notes\":\"\xff\"}")
                                   << UpdateStatus::failed << "Bad update manifest: ";
        // Two megabytes of spaces are no JSON either, so the expected message shows that the size
        // limit takes effect before parsing.
        QTest::newRow("too big") << json(QByteArray(2 * 1024 * 1024, ' ')) << UpdateStatus::failed
                                 << "Bad update manifest: larger than 1 MB";
        QTest::newRow("no answer") << TestAnswer{200, {}, {}, true} << UpdateStatus::failed
                                   << "No connection to the update server";
        // A partly received body counts as a lost connection, not as a bad manifest, so the user
        // is not told that the published file is broken.
        QTest::newRow("body cut short") << TestAnswer{200, {}, manifest("0.1.8"), false, 20}
                                        << UpdateStatus::failed << "No connection to the update server";
    }
    void outcomes() {
        QFETCH(TestAnswer, answer);
        QFETCH(UpdateStatus, status);
        QFETCH(QString, detail);
        const UpdateCheck result = check(answer);
        QCOMPARE(result.status, status);
        if (status == UpdateStatus::failed) {
            QVERIFY2(result.message.startsWith(detail), qPrintable(result.message));
            QVERIFY(!result.release);
        } else {
            // The release is present for upToDate too, and it holds the server's version: 0.1.6 in
            // the "older" row, not the running 0.1.7.
            QCOMPARE(result.release->version, detail);
        }
    }

    void manifestTextFollowsItsCharacterSet_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("notes");
        QTest::newRow("JSON is UTF-8") << QByteArray("application/json") << QByteArray("caf\xc3\xa9");
        QTest::newRow("named UTF-8") << QByteArray("text/plain; charset=utf-8") << QByteArray("caf\xc3\xa9");
        // The single byte e9 is é in Latin-1, while UTF-8 needs c3 a9. Text that is neither JSON
        // nor names a character set is read as Latin-1.
        QTest::newRow("else Latin-1") << QByteArray("text/plain") << QByteArray("caf\xe9");
    }
    void manifestTextFollowsItsCharacterSet() {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, notes);
        // Joined as bytes, not as QString, so the encoded notes reach the server unchanged.
        const UpdateCheck result = check(json("{\"version\":\"0.1.8\",\"notes\":\"" + notes + "\"}", type));
        QCOMPARE(result.release->notes, u"café");
    }

    void theServersCertificateIsChecked() {
        m_answer = json(manifest("0.1.8"));
        UpdateServiceOptions options;
        options.manifestUrl = m_server.url(QStringLiteral("/releases/latest.json"));
        // These options lack the test server's client configuration, so its certificate is not
        // accepted. The answer would have been a good 0.1.8 manifest, hence the failure can only
        // come from the connection.
        const UpdateCheck result = testing::await(UpdateService(options).check());
        QCOMPARE(result.message, u"No connection to the update server");
    }

    void aRefusedConnectionFails() {
        UpdateServiceOptions options;
        options.manifestUrl =
            QUrl(u"https://127.0.0.1:%1/releases/latest.json"_qs.arg(testing::freeLoopbackPort()));
        const UpdateCheck result = testing::await(UpdateService(options).check());
        QCOMPARE(result.message, u"No connection to the update server");
    }

    void aDevBuildAsksNobody() {
        m_answer = json(manifest("0.1.8"));
        QCOMPARE(testing::await(service(u"dev"_qs)->check()).status, UpdateStatus::devBuild);
        // Shows that a dev build sends no request at all, rather than sending one and ignoring the
        // answer.
        QCOMPARE(m_requests, 0);
    }

    void aValueOfTheWrongTypePassesOn() {
        m_answer = json("{\"version\":8}");
        // Unlike a malformed manifest, a wrongly typed value does not become UpdateStatus::failed.
        // The exception leaves check() and also maybePromptForUpdate, at launch as well as by
        // hand.
        QVERIFY_THROWS_EXCEPTION(ManifestTypeError, testing::await(service()->check()));
        QVERIFY_THROWS_EXCEPTION(ManifestTypeError, prompt(false));
        QVERIFY_THROWS_EXCEPTION(ManifestTypeError, prompt(true));
    }

    void onlyTheManualCheckSpeaks_data() {
        QTest::addColumn<TestAnswer>("answer");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("message");
        // The server offers 0.1.6, yet the message must name the running 0.1.7.
        QTest::newRow("up to date shows the running version") << json(manifest("0.1.6")) << "production"
                                                              << "You are up to date (0.1.7).";
        QTest::newRow("404") << TestAnswer{404, {}, {}, false} << "production"
                             << "Update check failed: Update server returned 404";
        QTest::newRow("not JSON")
            << json("nope") << "production"
            << "Update check failed: Bad update manifest: [json.exception.parse_error.101]";
        QTest::newRow("not for this platform")
            << json(manifest("0.1.8", u"macos"_qs)) << "production"
            << "Version 0.1.8 is published, but not for this platform yet.";
        QTest::newRow("dev build")
            << json(manifest("0.1.8")) << "dev"
            << "Updates are only available in production builds (this is a dev build).";
    }
    void onlyTheManualCheckSpeaks() {
        QFETCH(TestAnswer, answer);
        QFETCH(QString, channel);
        QFETCH(QString, message);
        m_answer = answer;
        // The launch check goes first: a message left by the manual check would still be on the
        // bar and hide whether the launch check had stayed silent.
        QCOMPARE(prompt(false, {}, service(channel)), std::nullopt);
        QCOMPARE(shownMessage(), QString());
        QCOMPARE(prompt(true, {}, service(channel)), std::nullopt);
        QVERIFY2(shownMessage().startsWith(message), qPrintable(shownMessage()));
    }

    void withoutAMessageBarTheManualCheckEndsQuietly() {
        // Deleting the bar also removes it from its parent, so the screen has none. m_messages
        // dangles until the next init(), so shownMessage() must not be called in this test.
        delete m_messages;
        m_answer = json(manifest("0.1.7"));
        QCOMPARE(prompt(true), std::nullopt);
    }

    void aSkippedVersionIsSkippedOnlyAtLaunch() {
        m_answer = json(manifest("0.1.8"));
        QCOMPARE(
            prompt(false, u"Skip this version"_qs),
            QStringList({u"Skip this version"_qs, u"Not now"_qs, performerForPlatform()->actionLabel()}));
        QCOMPARE(m_settings->settings().skippedUpdateVersion, u"0.1.8");
        QVERIFY(testing::readFile(m_settings->file()).contains("\"skippedUpdateVersion\":\"0.1.8\""));

        QCOMPARE(prompt(false), std::nullopt);
        // A manual check still offers the skipped version, but without the skip button. Pressing
        // "Not now" leaves the stored choice alone, as the next line checks.
        QCOMPARE(prompt(true), QStringList({u"Not now"_qs, performerForPlatform()->actionLabel()}));
        QCOMPARE(m_settings->settings().skippedUpdateVersion, u"0.1.8");

        m_answer = json(manifest("0.1.9"));
        // The skip holds for 0.1.8 only, so 0.1.9 is offered at launch again. It is declined with
        // "Not now", hence the stored version stays 0.1.8.
        QVERIFY(prompt(false));
        QCOMPARE(m_settings->settings().skippedUpdateVersion, u"0.1.8");
    }

    void aHiddenScreenGetsNoDialog() {
        m_answer = json(manifest("0.1.8"));
        m_screen->hide();
        QCOMPARE(prompt(true), std::nullopt);
    }

    // Regression: a check still waiting for the website when the window closed kept its
    // network thread running past the application object, which crashed the program's exit.
    // It ends the application's event loop, after which the process is closing down: it runs last.
    void aCheckUnderWayEndsWhenTheProgramQuits() {
        m_answer = TestAnswer{200, {}, {}, true};
        UpdateServiceOptions options;
        options.manifestUrl = m_server.url(QStringLiteral("/releases/latest.json"));
        options.ssl = m_server.clientConfiguration();
        // Long enough that the check cannot end by its own time limit while the test waits for it.
        options.timeLimit = 60s;
        bool done = false;
        std::exception_ptr error;
        auto running = watched(
            maybePromptForUpdate(m_screen.get(), std::make_shared<UpdateService>(options), *m_settings, true),
            done, error);
        // Waits until the request has reached the server, so that quitting meets a check that is
        // really waiting for an answer.
        QTRY_COMPARE(m_requests, 1);
        // quit() has no effect before exec() has started, so it is queued to run as the loop's
        // first work.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        // Well within the check's own 60 s limit.
        QTRY_VERIFY(done);
        QVERIFY(!error);
    }
};

QTEST_MAIN(TestUpdateCheck)
#include "test_update_check.moc"
