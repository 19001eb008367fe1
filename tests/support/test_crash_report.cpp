/*
 * Tests the crash reporter along the two ways an error reaches it. An exception that escapes a
 * detached task in this process leads to a log in the temporary home, then to the crash prompt
 * and, if that is accepted, to the support dialog. A fatal signal ends its process, so a child
 * program takes it, and a second run of the child offers the log. The reporter keeps state between
 * errors, so init resets it before each test and cleanup closes its dialogs before the home goes.
 */
#include "common/async.h"
#include "common/diag_log.h"
#include "common/unhandled.h"
#include "crash_test_support.h"
#include "screens/crash_prompt.h"
#include "screens/support_report_dialog.h"
#include "support/crash_report.h"
#include "test_support.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>

using testing::await;

namespace {

const QString noContext = QStringLiteral("  (none — error before app state loaded)");
const QString noDiagLog = QStringLiteral("---- no diagnostic log recorded this session ----");
// Begins with an empty line because it follows a first sentence that differs: one for an error the
// program survived, one for a crash in the last run.
const QString promptQuestion = QStringLiteral(
    "\n\nSend the details to support? The report includes the error, a stack trace, and recent "
    "diagnostic data. Nothing is sent unless you press Send.");

QByteArray numberedLines(int count) {
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "2025-03-07T14:05:09.120 [feed] line " + QByteArray::number(i) + '\n';
    return text;
}

// The co_return is never reached, but it makes this a coroutine. Without it the exception would
// leave the call itself, before startDetached had a task to watch.
QCoro::Task<> failWith(QString message) {
    throw std::runtime_error(message.toStdString());
    co_return;
}

// Throws another type from another place than failWith, so the reporter takes it for a different
// error.
QCoro::Task<> failElsewhere(QString message) {
    throw std::logic_error(message.toStdString());
    co_return;
}

} // namespace

class CrashReportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TemporaryHome> m_home;
    // Stays null in tests that never call showRoot; those look only at logs, signatures or the
    // child.
    std::unique_ptr<QWidget> m_root;

    QString logs() const { return m_home->documents() + "/logs"; }

    // Runs the crash child with arguments; its standard output goes to output.
    static std::pair<QProcess::ExitStatus, int> runChild(const QStringList& arguments, QByteArray* output) {
        QProcess child;
        // The kernel kills the child if the test dies first, so an aborted run leaves no process
        // behind.
        child.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The sanitizer's own handlers would take these signals first.
        environment.insert("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0");
        child.setProcessEnvironment(environment);
        child.start(testing::binary("tests/quillory-crash-child"), arguments);
        // Longer than the 60 s after which the child gives up by default, so it can still say
        // which windows it saw.
        child.waitForFinished(90000);
        if (output)
            *output = child.readAllStandardOutput();
        // Passes the child's error output on to the test log, where its reason for giving up can
        // be read.
        if (const QByteArray errors = child.readAllStandardError(); !errors.isEmpty())
            qInfo("%s: %s", qPrintable(arguments.join(' ')), errors.constData());
        // After a crash the exit code is the signal's number, which the fatal signal test
        // compares.
        return {child.exitStatus(), child.exitCode()};
    }

    void showRoot() {
        m_root = std::make_unique<QWidget>();
        m_root->resize(800, 500);
        // Owned by the root widget, so it goes when cleanup resets m_root.
        new CrashPrompt(m_root.get());
        m_root->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
    }

private Q_SLOTS:
    // Installed once for the whole run; init only resets the reporter's state.
    void initTestCase() { CrashReporter::install(); }

    void init() {
        // The old home must go before the new one is made. A plain assignment would construct the
        // new one first and run the old one's destructor last.
        m_home.reset();
        m_home = std::make_unique<testing::TemporaryHome>();
        CrashReporter::resetForTesting();
        // Removes the provider that contextFromTheProvider may have left.
        unhandled::setContextProvider(nullptr);
    }

    void cleanup() {
        // Let the reporter finish with this test's errors before the next test shows a window, and
        // never leave the temporary home in place of the real one.
        QTest::qWait(300);
        // Rejects on every poll rather than once, because another dialog can open after the first
        // closes.
        const bool idle = QTest::qWaitFor([] {
            for (const char* name : {"crashPrompt", "supportReportDialog"})
                if (QDialog* dialog = visibleDialog(name))
                    dialog->reject();
            return !CrashReporter::promptShowing();
        });
        // The window goes before the home. Both resets stand before the check, since a failed
        // QVERIFY returns at once and would skip them.
        m_root.reset();
        m_home.reset();
        QVERIFY2(idle, "the crash reporter is still busy");
    }

    void crashLogFormat_data() {
        QTest::addColumn<int>("diagLines"); // -1: no diagnostic log
        QTest::addColumn<bool>("withContext");
        QTest::addColumn<int>("tailUsed");
        // The tail holds at most 150 lines; a shorter log, as in the next row, is kept whole.
        QTest::newRow("1000-line log, context") << 1000 << true << 150;
        QTest::newRow("20-line log, before app state") << 20 << false << 20;
        QTest::newRow("no log") << -1 << true << 0;
    }

    void crashLogFormat() {
        QFETCH(int, diagLines);
        QFETCH(bool, withContext);
        QFETCH(int, tailUsed);
        std::optional<QString> diagLog;
        // With -1 the optional stays empty, which stands for a session without a diagnostic log.
        if (diagLines >= 0) {
            diagLog = logs() + "/ql-diag-2025-03-07T14-05-09_123456.log";
            QVERIFY(testing::writeFile(*diagLog, numberedLines(diagLines)));
        }
        const CrashReporter::Context context =
            withContext ? CrashReporter::Context{{"screen", "editor"}, {"script", "My talk"}}
                        : CrashReporter::Context{};
        // The message has two lines and the stack uneven spaces: the log should keep both message
        // lines and trim each frame.
        const QString path = await(CrashReporter::writeCrashLog(
            logs(), "Bad state\nwith detail", "  frame one\nframe two \n", context, diagLog, "async"));

        // The fraction of a second may have three or six digits.
        QVERIFY2(QRegularExpression(R"(/ql-crash-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d_\d{3}(\d{3})?\.log$)")
                     .match(path)
                     .hasMatch(),
                 qPrintable(path));
        QStringList lines = QString::fromUtf8(testing::readFile(path)).split('\n');
        // Splitting after the last line feed leaves one empty entry; taking it off also keeps it
        // out of the comparison at the end.
        QCOMPARE(lines.takeLast(), QString()); // every line ends with a line feed
        QCOMPARE(lines.mid(0, 2), (QStringList{"Quillory crash report", "build: 0.1.7 (production)"}));
        QVERIFY2(QRegularExpression(R"(^time: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)")
                     .match(lines[2])
                     .hasMatch(),
                 qPrintable(lines[2]));
        QCOMPARE(lines[3], QString("source: async"));
        QVERIFY2(lines[4].startsWith("os: linux "), qPrintable(lines[4]));
        // From the sixth line on nothing varies between runs, so the rest is compared exactly.
        QStringList expected{
            "error: Bad state", "with detail", "stack:", "frame one", "frame two", "context:"};
        expected +=
            withContext ? QStringList{"  screen: editor", "  script: My talk"} : QStringList{noContext};
        if (diagLines < 0) {
            expected.append(noDiagLog);
        } else {
            expected.append(
                QStringLiteral(
                    "---- tail of ql-diag-2025-03-07T14-05-09_123456.log (last %1 of %2 lines) ----")
                    .arg(tailUsed)
                    .arg(diagLines));
            expected +=
                QString::fromUtf8(numberedLines(diagLines)).split('\n').mid(diagLines - tailUsed, tailUsed);
        }
        QCOMPARE(lines.mid(5), expected);
    }

    void signature_data() {
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("place");
        const QString own = QStringLiteral(QUILLORY_SOURCE_DIR "/app/import/importers.cpp:40");
        // The Qt header's line is passed over, and of the two own lines the first wins, with its
        // leading spaces kept.
        QTest::newRow("first own line, unchanged")
            << QString("  QFile::open at /usr/include/qfile.h:9\n  importFile at " + own + "\n  main at " +
                       own)
            << QString("  importFile at " + own);
        // Debug information names files relative to the folder they were compiled in.
        const QString relative =
            QDir(QUILLORY_BIN_DIR "/..").relativeFilePath(QUILLORY_SOURCE_DIR "/host/main.cpp");
        QTest::newRow("own file relative to the build folder")
            << QString("run in libQt6Core.so\nmain at " + relative + ":12")
            << QString("main at " + relative + ":12");
        // The empty line at the start is skipped, and the spaces around the first real line are
        // removed.
        QTest::newRow("no own line: first line trimmed")
            << QString("\n  QFile::open in libQt6Core.so  \nmain in a.out")
            << QString("QFile::open in libQt6Core.so");
        QTest::newRow("no stack") << QString() << QString("no-stack");
    }

    void signature() {
        QFETCH(QString, stack);
        QFETCH(QString, place);
        const auto error = std::make_exception_ptr(std::out_of_range("index"));
        // The type is that of the thrown object, std::out_of_range, not its base std::logic_error.
        QCOMPARE(CrashReporter::signatureFor(error, stack), "std::out_of_range:" + place);
    }

    // The stack is taken where the error was raised, so the log and the signature name the
    // program's line that threw rather than the place that caught it.
    void stackNamesWhereTheErrorWasRaised() {
        // Nothing can create a folder directly in /proc, not even root, so the start fails and the
        // detached task hands its exception to the reporter.
        startDetached(DiagLog::start("/proc/quillory-cannot-create-this"));
        QTRY_COMPARE(crashLogsIn(logs()).size(), 1);
        const QString log = QString::fromUtf8(testing::readFile(crashLogsIn(logs()).first()));
        // Cuts out the text between the stack and context headings; its first line is the
        // innermost frame.
        const QString stack = log.section("stack:\n", 1).section("\ncontext:", 0, 0);
        QVERIFY2(stack.section('\n', 0, 0).contains(QRegularExpression("/app/common/diag_log.cpp:\\d+$")),
                 qPrintable(stack));
        QVERIFY(log.contains("source: async\n"));
        QVERIFY(log.contains("error: cannot create the folder /proc/quillory-cannot-create-this\n"));
    }

    void sameErrorTwiceGivesOneLogAndOnePrompt() {
        showRoot();
        // Both errors have the same type and the same throwing line, hence the same signature.
        for (int i = 0; i < 2; ++i)
            startDetached(failWith("same failure"));
        QTRY_VERIFY(visibleDialog("crashPrompt"));
        // Gives a wrong second log time to appear before the logs are counted.
        QTest::qWait(200);
        QCOMPARE(crashLogsIn(logs()).size(), 1);
        visibleDialog("crashPrompt")->reject();
        QTRY_VERIFY(!CrashReporter::promptShowing());

        // The reset forgets the signatures seen but not the files, so the same error now adds a
        // second log and prompts again.
        CrashReporter::resetForTesting(); // as after a restart
        startDetached(failWith("same failure"));
        QTRY_COMPARE(crashLogsIn(logs()).size(), 2);
        QTRY_VERIFY(visibleDialog("crashPrompt"));
    }

    void secondErrorWhilePromptOpenGetsALogButNoPrompt() {
        showRoot();
        startDetached(failWith("first failure"));
        QTRY_VERIFY(visibleDialog("crashPrompt"));
        // Kept so that the first prompt itself is closed later, whatever else may have opened.
        QDialog* first = visibleDialog("crashPrompt");
        startDetached(failElsewhere("second failure"));
        QTRY_COMPARE(crashLogsIn(logs()).size(), 2);
        first->reject();
        QTRY_VERIFY(!CrashReporter::promptShowing());
        // A prompt held back until the first one closed would show up in this time.
        QTest::qWait(200);
        QVERIFY(!visibleDialog("crashPrompt"));
    }

    // The reporter's own failure: the error goes without a log and a prompt, and nothing escapes.
    void logsFolderThatCannotBeWrittenGivesNoPrompt_data() {
        QTest::addColumn<bool>("isFile");
        QTest::newRow("logs is a file") << true;
        QTest::newRow("logs is a folder nothing can be created in") << false;
    }

    void logsFolderThatCannotBeWrittenGivesNoPrompt() {
        QFETCH(bool, isFile);
        showRoot();
        // Two ways to fail: the path is a plain file, or it leads to a folder that exists but
        // accepts no new files.
        if (isFile)
            QVERIFY(testing::writeFile(logs(), "not a folder"));
        else
            QVERIFY(QDir().mkpath(m_home->documents()) && QFile::link("/proc/self", logs()));
        // Must come before the error is reported. It also makes the test fail if the warning never
        // appears.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^quillory: the crash log could not be written for: lost$"));
        const auto error = std::make_exception_ptr(std::runtime_error("lost"));
        // Awaited here rather than detached, so an exception escaping the reporter would fail this
        // test.
        await(CrashReporter::unhandledError(error, "  at " __FILE__ ":1", "async"));
        QTest::qWait(300);
        QVERIFY(!visibleDialog("crashPrompt"));
        QVERIFY(!CrashReporter::promptShowing());
        QVERIFY(crashLogsIn(m_home->documents() + "/logs").isEmpty());
        QVERIFY(m_root->isVisible());
    }

    void contextFromTheProvider_data() {
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("section");
        QTest::newRow("provider") << false << "context:\n  screen: library\n  script: (none)\n";
        QTest::newRow("provider that throws") << true << "context:\n  context: (provider threw)\n";
    }

    void contextFromTheProvider() {
        QFETCH(bool, throws);
        QFETCH(QString, section);
        // The return type is spelled out because a lambda cannot deduce one from a braced list.
        unhandled::setContextProvider([throws]() -> CrashReporter::Context {
            // A provider that fails must not cost the log: it is still written, with a line saying
            // so in place of the context.
            if (throws)
                throw std::runtime_error("no state");
            return {{"screen", "library"}, {"script", "(none)"}};
        });
        startDetached(failWith("with context"));
        QTRY_COMPARE(crashLogsIn(logs()).size(), 1);
        QVERIFY(QString::fromUtf8(testing::readFile(crashLogsIn(logs()).first())).contains(section));
    }

    void sendReportOpensTheSupportDialogWithTheCrashLog() {
        showRoot();
        // The spaces and the second line are there to be dropped: the dialog's comment keeps only
        // "Broken pipe".
        startDetached(failWith("  Broken pipe \nmore detail"));
        QTRY_VERIFY(visibleDialog("crashPrompt"));
        auto* prompt = visibleDialog("crashPrompt");
        QCOMPARE(prompt->windowTitle(), QString("Something went wrong"));
        QStringList labels;
        for (auto* button : prompt->findChildren<QPushButton*>())
            labels.append(button->text());
        QCOMPARE(labels, (QStringList{"Send report…", "Not now"}));
        QCOMPARE(prompt->findChild<QLabel*>("message")->text(),
                 "Quillory caught an unexpected error and kept running." + promptQuestion);
        // Accepting the dialog stands for pressing "Send report…".
        prompt->accept();
        QTRY_VERIFY(visibleDialog("supportReportDialog"));
        auto* support = qobject_cast<SupportReportDialog*>(visibleDialog("supportReportDialog"));
        // The reporter counts as busy through both dialogs, until the support dialog is closed as
        // well.
        QVERIFY(CrashReporter::promptShowing());
        QCOMPARE(support->windowTitle(), QString("Send crash report"));
        QCOMPARE(support->commentsField()->toPlainText(), QString("Crash report (automatic): Broken pipe"));
        QCOMPARE(support->attachLine()->text(),
                 "Attach diagnostic log (" + QFileInfo(crashLogsIn(logs()).first()).fileName() + ")");
        QVERIFY(support->attachBox()->isChecked());
        support->reject();
        QTRY_VERIFY(!CrashReporter::promptShowing());
    }

    void fatalSignalWritesALogThatTheNextStartOffers_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("error");
        QTest::newRow("segv") << "segv" << SIGSEGV << "SIGSEGV (invalid memory access)";
        QTest::newRow("abort") << "abort" << SIGABRT << "SIGABRT (the program aborted)";
        QTest::newRow("fpe") << "fpe" << SIGFPE << "SIGFPE (arithmetic error)";
    }

    void fatalSignalWritesALogThatTheNextStartOffers() {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(QString, error);
        // The first run dies of the signal; the second, further down, plays the next start in the
        // same home.
        const auto [status, code] = runChild({mode}, nullptr);
        QCOMPARE(status, QProcess::CrashExit);
        QCOMPARE(code, signal);
        QCOMPARE(crashLogsIn(logs()).size(), 1);
        const QString path = crashLogsIn(logs()).first();
        const QString written = QString::fromUtf8(testing::readFile(path));
        QVERIFY2(written.startsWith("Quillory crash report\nbuild: 0.1.7 (production)\ntime: "),
                 qPrintable(written));
        QVERIFY(written.contains("\nsource: signal\nos: linux "));
        QVERIFY(written.contains("\nerror: " + error + "\nstack:\n"));
        // The log ends with the context the child's provider gave. The diagnostic tail is not
        // there yet; the next start adds it.
        QVERIFY(written.endsWith("context:\n  screen: prompter\n  script: Opening night\n"));

        // Written between the two runs, so the tail found later can only come from the second one.
        QVERIFY(testing::writeFile(logs() + "/ql-diag-2025-01-01T10-00-00_000001.log", numberedLines(3)));
        QByteArray output;
        const auto [nextStatus, nextCode] = runChild({"start"}, &output);
        QCOMPARE(nextStatus, QProcess::NormalExit);
        QCOMPARE(nextCode, 0);
        // It did not keep running: the prompt says so.
        QCOMPARE(QString::fromUtf8(output), "prompt: Quillory closed unexpectedly last time." +
                                                promptQuestion +
                                                "\noffered: Crash report (automatic): " + error + "\n");
        // The next start completes the same file in place, which is why the count below is still
        // one.
        QVERIFY(
            QString::fromUtf8(testing::readFile(path))
                .endsWith("context:\n  screen: prompter\n  script: Opening night\n"
                          "---- tail of ql-diag-2025-01-01T10-00-00_000001.log (last 3 of 3 lines) ----\n" +
                          QString::fromUtf8(numberedLines(3))));
        QCOMPARE(crashLogsIn(logs()).size(), 1);
        QVERIFY2(!QFile::exists(logs() + "/ql-fatal-pending"), "offered once only");
    }

    // Completing the last run's crash log failed, and the reporter reported its own failure as a
    // new error: a crash log of its own and a prompt.
    void fatalCrashLogThatCannotBeCompletedGivesNoPrompt() {
        const QString unwritable = logs() + "/ql-crash-2025-01-01T10-00-00_000.log";
        QVERIFY(QDir().mkpath(unwritable)); // a folder where the crash log should be
        // The pending file holds the path of the crash log that the next start is to complete and
        // offer.
        QVERIFY(testing::writeFile(logs() + "/ql-fatal-pending", unwritable.toUtf8()));
        QByteArray output;
        // Three seconds are enough here, as the child is expected to find nothing and give up.
        const auto [status, code] = runChild({"start", "3"}, &output);
        QCOMPARE(status, QProcess::NormalExit);
        QCOMPARE(code, 1); // gave up: nothing was offered
        QCOMPARE(output, QByteArray());
        // Only files are listed, so the folder with a crash log's name does not count, and a log
        // of the reporter's own failure would show.
        QCOMPARE(crashLogsIn(logs()), QStringList());
    }
};

// A full QApplication is needed because the tests show real widgets.
QTEST_MAIN(CrashReportTest)
#include "test_crash_report.moc"
