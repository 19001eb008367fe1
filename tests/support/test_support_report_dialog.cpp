/*
 * Drives the report dialog as a user would, filling fields and clicking buttons, and checks its
 * state, the request that reaches a local server and the result its task delivers. The show()
 * helper opens the dialog and hands back both the widget and the unfinished task. A test then acts
 * on the widget, and awaits the task only after something has closed the dialog, since the task
 * does not finish before that. Two helper classes record opened links and delay an answer, for the
 * mail fallback and for closing the dialog in mid-send.
 */
#include "common/diag_log.h"
#include "crash_test_support.h"
#include "https_test_server.h"
#include "screens/support_report_dialog.h"
#include "test_support.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using namespace std::chrono_literals;

// Stands in for the mail application and the file manager: records what they were asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Has to be a slot taking one QUrl, because QDesktopServices calls its handler by name.
    void open(const QUrl& url) { opened.append(url); }
};

// A plain HTTP server on 127.0.0.1 that answers a whole request only after a pause, and notes
// whether the client was still there to receive the answer.
class SlowServer : public QObject {
    Q_OBJECT
public:
    explicit SlowServer(std::chrono::milliseconds pause) : m_pause(pause) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    // A disconnect counts against the client only if it comes before the answer.
                    // Once set, the flag stays set.
                    clientLeftFirst = clientLeftFirst || !answered;
                    socket->deleteLater();
                });
            }
        });
        // No port is given, so the system picks a free one, which url() then reads back.
        m_server.listen(QHostAddress::LocalHost);
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    bool received = false;
    bool answered = false;
    bool clientLeftFirst = false;

private:
    void read(QTcpSocket* socket) {
        // A request can arrive in several pieces, so they are gathered here and looked at again
        // after each one. The buffer and the flags are shared by all connections, which makes an
        // object good for one request.
        m_request += socket->readAll();
        const qsizetype headerEnd = m_request.indexOf("\r\n\r\n");
        if (received || headerEnd < 0)
            return;
        const qsizetype at = m_request.toLower().indexOf("content-length:");
        // The 15 is the length of "content-length:". From "Content-Length: 412" the rest of the
        // line gives 412, and the request is whole once 412 bytes follow the blank line. Without
        // the header the body counts as empty.
        const qsizetype length =
            at < 0 ? 0 : m_request.mid(at + 15, 20).split('\r').first().trimmed().toLongLong();
        if (m_request.size() < headerEnd + 4 + length)
            return;
        received = true;
        // With the socket as its context, the timer is dropped if the socket is deleted during the
        // pause. The state check covers a socket that has closed but still exists.
        QTimer::singleShot(m_pause, socket, [this, socket] {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
            // Set before the connection is closed, so that the disconnect caused by this side is
            // not taken for the client leaving.
            answered = true;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
            socket->disconnectFromHost();
        });
    }

    std::chrono::milliseconds m_pause;
    QTcpServer m_server;
    QByteArray m_request;
};

class SupportReportDialogTest : public QObject {
    Q_OBJECT

    TestAnswer m_answer;
    // The shared configuration, kept so that cleanup can put it back after a test has installed
    // its own.
    SupportBackend m_backend;
    HttpsTestServer m_server{[this](const QByteArray&) { return m_answer; }};
    std::unique_ptr<testing::TemporaryHome> m_home;
    QString m_log;
    QWidget m_root;

    struct Shown {
        SupportReportDialog* dialog;
        QCoro::Task<bool> result;
    };

    // The dialog as the settings screen opens it, shown, with its result still to come.
    Shown show(std::optional<QString> logFile) {
        // A QCoro task starts running at once, so the dialog is already open when ask returns and
        // can be looked up by its object name. The task has to be kept, because it carries the
        // dialog's result.
        QCoro::Task<bool> result =
            SupportReportDialog::ask(&m_root, std::move(logFile), std::nullopt, "Contact support");
        auto* dialog = qobject_cast<SupportReportDialog*>(visibleDialog("supportReportDialog"));
        return {dialog, std::move(result)};
    }

    QByteArray lastBody() const {
        const QByteArray request = m_server.lastRequest();
        return request.mid(request.indexOf("\r\n\r\n") + 4);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.start());
        SupportBackend backend;
        backend.functionsBaseUrl = m_server.url("/functions/v1").toString();
        backend.publishableKey = "sb_publishable_test-key";
        backend.fallbackSupportEmail = "help@example.com";
        backend.ssl = m_server.clientConfiguration();
        // Longer than the 1500 ms pause of the slow server below, so its answer still arrives
        // within the limit.
        backend.responseLimit = 3s;
        m_backend = backend;
        SupportReportDialog::setBackendForTesting(backend);
        m_root.resize(900, 600);
        m_root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_root));
    }

    void init() {
        m_home = std::make_unique<testing::TemporaryHome>();
        m_log = m_home->documents() + "/logs/ql-diag-2025-03-04T09-05-07_123.log";
        QVERIFY(testing::writeFile(m_log, "2025-03-04T09:05:07.123 [session] diagnostics started\n"));
        // An accepted report is the default. Tests that need a refusal replace this before they
        // click Send.
        m_answer = {200, {}, "{}", false};
    }

    void cleanup() {
        // A failed check leaves a test early with its dialog still open. Closing it here keeps the
        // next test from finding the wrong one.
        if (QDialog* dialog = visibleDialog("supportReportDialog"))
            dialog->reject();
        // Runs the event loop briefly, so that work queued by the closing dialog can finish before
        // the next test.
        QTest::qWait(20);
        SupportReportDialog::setBackendForTesting(m_backend);
    }

    void sendsTrimmedFieldsAndClosesWithTrue() {
        auto [dialog, result] = show(m_log);
        QVERIFY(dialog);
        QCOMPARE(dialog->attachLine()->text(),
                 QString("Attach diagnostic log (ql-diag-2025-03-04T09-05-07_123.log)"));
        QVERIFY(dialog->attachBox()->isChecked() && dialog->attachBox()->isEnabled());
        dialog->nameField()->setText("  Ada ");
        dialog->emailField()->setText("  ada@example.com  ");
        dialog->commentsField()->setPlainText("\nIt froze.\n");
        dialog->acceptButton()->click();
        // Checked straight after the click, before the event loop has run again: the dialog must
        // lock itself at once and not when the answer arrives.
        QVERIFY(dialog->sending());
        QCOMPARE(dialog->acceptButton()->text(), QString("Sending…"));
        QVERIFY(!dialog->cancelButton()->isEnabled() && !dialog->emailField()->isEnabled());
        QCOMPARE(testing::await(std::move(result)), true);
        const QByteArray body = lastBody();
        // The value has to stand directly between the blank line and the next line break, so any
        // space or line feed left untrimmed would break the match.
        QVERIFY(body.contains("name=\"name\"\r\n\r\nAda\r\n"));
        QVERIFY(body.contains("name=\"email\"\r\n\r\nada@example.com\r\n"));
        QVERIFY(body.contains("name=\"comments\"\r\n\r\nIt froze.\r\n"));
        QVERIFY(body.contains("filename=\"ql-diag-2025-03-04T09-05-07_123.log\""));
    }

    void untickedBoxSendsNoLog() {
        auto [dialog, result] = show(m_log);
        dialog->attachBox()->setChecked(false);
        dialog->emailField()->setText("ada@example.com");
        dialog->acceptButton()->click();
        QCOMPARE(testing::await(std::move(result)), true);
        QVERIFY(!lastBody().contains("name=\"log\""));
    }

    void withoutALogTheBoxCannotBeTicked() {
        auto [dialog, result] = show(std::nullopt);
        QCOMPARE(dialog->attachLine()->text(),
                 QString("No diagnostic log recorded yet — press Ctrl-D in the prompter to record one"));
        QVERIFY(!dialog->attachBox()->isChecked());
        QVERIFY(!dialog->attachBox()->isEnabled());
        dialog->cancelButton()->click();
        QCOMPARE(testing::await(std::move(result)), false);
    }

    void invalidAddressIsRefusedInTheDialog() {
        auto [dialog, result] = show(m_log);
        const int before = m_server.requestCount();
        dialog->emailField()->setText("ada@example");
        dialog->acceptButton()->click();
        // The wording differs from the sender's own message for a bad address, which shows that
        // the dialog checks the field itself.
        QCOMPARE(dialog->errorMessage(),
                 std::optional<QString>("Enter an email address so support can reply to you."));
        QVERIFY(!dialog->sending());
        QVERIFY(dialog->mailAppButton()->isVisible());
        // Gives a request sent by mistake time to arrive. Without the wait the count could be
        // compared too early and the test would pass wrongly.
        QTest::qWait(100);
        QCOMPARE(m_server.requestCount(), before);
        dialog->reject();
        QCOMPARE(testing::await(std::move(result)), false);
    }

    void rejectedReportShowsTheBackendsSentenceAndKeepsTheFields() {
        m_answer = {
            500, {{"Content-Type", "application/json"}}, R"({"error":"Reports are paused today."})", false};
        auto [dialog, result] = show(m_log);
        dialog->emailField()->setText("ada@example.com");
        dialog->commentsField()->setPlainText("It froze.");
        dialog->acceptButton()->click();
        // Waits for the sending state to end and not for the task, which stays open as long as the
        // dialog does after a refusal.
        QTRY_VERIFY(!dialog->sending());
        QCOMPARE(dialog->errorMessage(), std::optional<QString>("Reports are paused today."));
        QCOMPARE(dialog->findChild<QLabel*>("errorMessage")->text(), QString("Reports are paused today."));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->emailField()->text(), QString("ada@example.com"));
        QCOMPARE(dialog->commentsField()->toPlainText(), QString("It froze."));
        QVERIFY(dialog->mailAppButton()->isVisible() && dialog->mailAppButton()->isEnabled());
        QCOMPARE(dialog->acceptButton()->text(), QString("Send"));
        dialog->reject();
        QCOMPARE(testing::await(std::move(result)), false);
    }

    // The fallback selects the log in the file manager and prepares a message naming it. With no
    // desktop bus the file manager is reached by opening the log's folder.
    void mailAppFallbackOffersTheLog() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillory-test-bus");
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("mailto", &recorder, "open");
        QDesktopServices::setUrlHandler("file", &recorder, "open");
        m_answer = {502, {}, "<html>Bad gateway</html>", false};
        auto [dialog, result] = show(m_log);
        dialog->emailField()->setText("ada@example.com");
        dialog->acceptButton()->click();
        QTRY_VERIFY(dialog->mailAppButton()->isVisible());
        QCOMPARE(
            dialog->errorMessage(),
            std::optional<QString>("Support server error (502) — try again, or use your mail app instead."));
        dialog->mailAppButton()->click();
        QCOMPARE(testing::await(std::move(result)), false);
        // Done before the comparisons, because a failed one returns from the test and the recorder
        // is a local object that the handlers must not outlive.
        QDesktopServices::unsetUrlHandler("mailto");
        QDesktopServices::unsetUrlHandler("file");
        // The order matters too: first the folder is opened, then the message.
        QCOMPARE(recorder.opened.size(), 2);
        QCOMPARE(recorder.opened[0], QUrl::fromLocalFile(m_home->documents() + "/logs"));
        QCOMPARE(recorder.opened[1].path(), QString("help@example.com"));
        QVERIFY(QUrlQuery(recorder.opened[1])
                    .queryItemValue("body", QUrl::FullyDecoded)
                    .contains("File: " + m_log + "\n"));
    }

    // Escape while "Sending…" destroyed the sender mid-upload and left its task waiting for good.
    void escapeWhileSendingLetsTheSendFinishUnseen() {
        SlowServer slow(1500ms);
        SupportBackend backend = m_backend;
        backend.functionsBaseUrl = slow.url("/functions/v1");
        SupportReportDialog::setBackendForTesting(backend);
        auto [dialog, result] = show(m_log);
        dialog->emailField()->setText("ada@example.com");
        dialog->acceptButton()->click();
        // Escape is pressed only after the server holds the whole request, so the dialog closes
        // while the answer is still pending.
        QTRY_VERIFY(slow.received);
        QVERIFY(dialog->sending());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(testing::await(std::move(result)), false);
        // The dialog's result came at once, but the answer follows only after the pause. Waiting
        // for either flag ends the test early if the connection is dropped.
        QTRY_VERIFY_WITH_TIMEOUT(slow.answered || slow.clientLeftFirst, 10000);
        QVERIFY2(!slow.clientLeftFirst, "closing the dialog broke off the send");
    }

    // A failure that is not the backend's answer showed "Something went wrong…" and left no trace.
    void unexpectedFailureLeavesItsCause_data() {
        QTest::addColumn<bool>("logGone");
        QTest::addColumn<QString>("cause");
        QTest::newRow("log file gone") << true << "The log file .*ql-diag-.* cannot be read";
        QTest::newRow("answer broke off") << false << "The support server's answer broke off: .+";
    }

    void unexpectedFailureLeavesItsCause() {
        QFETCH(bool, logGone);
        QFETCH(QString, cause);
        // A body cut short: it promises more than it brings before the connection closes.
        m_answer = {200, {{"Content-Length", "1000"}}, R"({"ok":)", false, -1, false};
        // The session has to be open before the send, so that the failure has a log to be written
        // to.
        auto session = testing::await(DiagLog::start(m_home->documents() + "/logs"));
        auto [dialog, result] = show(m_log);
        // Removed only after the dialog has taken the path, so the failure occurs when the file is
        // read for sending. In the other row the file stays and the cut-off answer is the cause.
        if (logGone)
            QVERIFY(QFile::remove(m_log));
        dialog->emailField()->setText("ada@example.com");
        const QString line = "sending the report failed: " + cause;
        // Must be registered before the click. It also acts as a check, since Qt fails the test if
        // the announced warning does not appear. The cause is a piece of a regular expression, so
        // the brackets around it are escaped.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^quillory: \\[support\\] " + line + "$"));
        dialog->acceptButton()->click();
        QTRY_VERIFY(!dialog->sending());
        QCOMPARE(dialog->errorMessage(),
                 std::optional<QString>(
                     "Something went wrong sending the report — try again, or use your mail app instead."));
        // The session is closed before its file is read, so that the lines are complete.
        testing::await(session->close("test"));
        const QStringList logged =
            QString::fromUtf8(testing::readFile(session->path())).split('\n').filter("[support]");
        // Exactly one line: the cause must be neither lost nor logged twice.
        QCOMPARE(logged.size(), 1);
        QVERIFY2(QRegularExpression(" \\[support\\] " + line + "$").match(logged.first()).hasMatch(),
                 qPrintable(logged.first()));
        dialog->reject();
        QCOMPARE(testing::await(std::move(result)), false);
    }
};

// The dialog is made of widgets, so this test needs the full application object.
QTEST_MAIN(SupportReportDialogTest)
#include "test_support_report_dialog.moc"
