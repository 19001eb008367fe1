/*
 * Checks how a diagnostic log names its file, stamps and orders its lines, samples the system and
 * closes. The tests of a running session start one in a temporary place, wait for it with
 * testing::await and read its file back, linesOf splitting it and textOf cutting off the stamps.
 * The sampling tests pass a short interval and a CPU source of their own, so they decide what a
 * tick gets and when. They close the log before the final look at the file, so that no later tick
 * can change what they compare.
 */
#include "common/diag_log.h"
#include "test_support.h"

#include <QCoroTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// The fraction has three digits or six. There are no anchors, so the tests can build longer
// patterns around it.
const QString stampPattern = QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?)");

QStringList linesOf(const QString& path) {
    QStringList lines = QString::fromUtf8(testing::readFile(path)).split('\n');
    // Text that ends in a newline splits into one empty piece too many. split() returns at least
    // one piece, so last() is valid for an empty file too, which gives an empty list.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Drops everything up to the first space. A stamp holds no space itself, so exactly the stamp goes
// and the tag stays.
QString textOf(const QString& line) {
    return line.section(' ', 1);
}

std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute,
                                                int second, int micros) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime find out whether daylight saving applies on that date, so the
    // hour stays the one asked for in whatever zone the test runs.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::microseconds(micros);
}

// The value is a parameter, so the coroutine keeps its own copy and does not depend on the lambda
// that called it.
QCoro::Task<std::optional<double>> constantCpu(std::optional<double> value) {
    co_return value;
}

} // namespace

class TestDiagLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timestamps_data();
    void timestamps();
    void sessionFileHasOrderedLinesAndOneClosingLine();
    void defaultSessionGoesToTheLogsFolder();
    void unwritableFolderFailsTheStart();
    void sysLines_data();
    void sysLines();
    void slowSampleSkipsTicksAndIsDroppedAfterClose();
    void failedSampleLeavesItsCause();
};

void TestDiagLog::timestamps_data() {
    QTest::addColumn<int>("micros");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("microseconds") << 123456 << "2025-03-07T14:05:09.123456"
                                  << "ql-diag-2025-03-07T14-05-09_123456.log";
    // Whole milliseconds are written with three digits: 120000 gives .120, whereas 1 needs all six
    // and gives .000001.
    QTest::newRow("whole milliseconds") << 120000 << "2025-03-07T14:05:09.120"
                                        << "ql-diag-2025-03-07T14-05-09_120.log";
    QTest::newRow("zero") << 0 << "2025-03-07T14:05:09.000"
                          << "ql-diag-2025-03-07T14-05-09_000.log";
    QTest::newRow("one microsecond") << 1 << "2025-03-07T14:05:09.000001"
                                     << "ql-diag-2025-03-07T14-05-09_000001.log";
}

void TestDiagLog::timestamps() {
    QFETCH(int, micros);
    QFETCH(QString, stamp);
    QFETCH(QString, fileName);
    const auto time = localTime(2025, 3, 7, 14, 5, 9, micros);
    QCOMPARE(diagTimestamp(time), stamp);
    QCOMPARE(diagFileName(time), fileName);
}

void TestDiagLog::sessionFileHasOrderedLinesAndOneClosingLine() {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/deep/logs";
    auto log = testing::await(DiagLog::start(folder));
    // The file name carries the stamp with ":" as "-" and "." as "_". The only colons in
    // stampPattern are the time separators, so the plain replacement turns it into the pattern for
    // the name. It works on a copy because replace() changes the string in place.
    QVERIFY(QRegularExpression("^" + QRegularExpression::escape(folder) + "/ql-diag-" +
                               QString(stampPattern).replace(':', '-').replace(R"(\.)", "_") + R"(\.log$)")
                .match(log->path())
                .hasMatch());
    for (int i = 0; i < 200; ++i)
        log->event(i % 2 ? "feed" : "pos", QString::number(i));
    // The line break is kept, so this one event fills two lines of the file, the second without
    // stamp or tag.
    log->event("server", "first line\nsecond line");
    // Not awaited yet: the event and the second close below arrive while this close may still be
    // under way. Neither may leave a line, and the reason given first is the one written.
    QCoro::Task<> closing = log->close("Ctrl-D off");
    log->event("pos", "after close");
    testing::await(log->close("again"));
    testing::await(std::move(closing));

    const QStringList lines = linesOf(log->path());
    // Two opening lines, 200 numbered events, two lines from the server event and one closing
    // line.
    QCOMPARE(lines.size(), 2 + 200 + 2 + 1);
    QCOMPARE(textOf(lines[0]), "[session] diagnostics started (" + log->path() + ")");
    QCOMPARE(textOf(lines[1]),
             "[session] note: [feed] lines contain recognized speech text (the script being read); "
             "this file stays on the device unless you email it");
    QString previous;
    for (int i = 0; i < 200; ++i) {
        const QString& line = lines[2 + i];
        QVERIFY2(QRegularExpression("^" + stampPattern + " \\[(feed|pos)\\] \\d+$").match(line).hasMatch(),
                 qPrintable(line));
        QCOMPARE(textOf(line), QStringLiteral("[%1] %2").arg(i % 2 ? "feed" : "pos").arg(i));
        // The fields run from year to fraction with fixed widths, so comparing as text compares
        // times. A short fraction sorts before its longer form: .120 comes before .120001. Equal
        // stamps are allowed.
        QVERIFY(line.section(' ', 0, 0) >= previous);
        previous = line.section(' ', 0, 0);
    }
    QCOMPARE(textOf(lines[202]), "[server] first line");
    QCOMPARE(lines[203], "second line");
    QCOMPARE(textOf(lines.last()), "[session] diagnostics closed: Ctrl-D off");
}

void TestDiagLog::defaultSessionGoesToTheLogsFolder() {
    // Has to exist before the session starts, since startDefault() takes no folder and the
    // expected path is built from this home.
    testing::TemporaryHome home;
    auto log = testing::await(DiagLog::startDefault());
    QCOMPARE(QFileInfo(log->path()).absolutePath(), QFileInfo(home.documents() + "/logs").absoluteFilePath());
    testing::await(log->close("prompter closed"));
    QCOMPARE(textOf(linesOf(log->path()).last()), "[session] diagnostics closed: prompter closed");
}

void TestDiagLog::unwritableFolderFailsTheStart() {
    QTemporaryDir dir;
    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the user running the test has.
    QVERIFY(testing::writeFile(dir.path() + "/file", "x"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, testing::await(DiagLog::start(dir.path() + "/file/logs")));
}

void TestDiagLog::sysLines_data() {
    QTest::addColumn<std::optional<double>>("cpu");
    QTest::addColumn<QString>("cpuText");
    // The load is rounded to a whole percentage, halves upwards: 12.5 gives 13. A source without
    // an answer gives "?" and the line is still written.
    QTest::newRow("rounded load") << std::optional<double>(12.5) << "cpu=13%";
    QTest::newRow("low load") << std::optional<double>(0.4) << "cpu=0%";
    QTest::newRow("no source") << std::optional<double>() << "cpu=?";
}

void TestDiagLog::sysLines() {
    QFETCH(std::optional<double>, cpu);
    QFETCH(QString, cpuText);
    QTemporaryDir dir;
    auto log = testing::await(DiagLog::start(
        dir.path(), {.sampleInterval = 30ms, .cpuSampler = [cpu] { return constantCpu(cpu); }}));
    // Closing before the first tick would leave no sys line, and the loop below would then pass
    // without checking anything.
    QTRY_VERIFY(!linesOf(log->path()).filter("[sys]").isEmpty());
    testing::await(log->close("done"));
    const QStringList sys = linesOf(log->path()).filter("[sys]");
    for (const QString& line : sys)
        QVERIFY2(QRegularExpression("^" + stampPattern + " \\[sys\\] " + QRegularExpression::escape(cpuText) +
                                    " rss=[1-9]\\d*mb$")
                     .match(line)
                     .hasMatch(),
                 qPrintable(line));
}

void TestDiagLog::slowSampleSkipsTicksAndIsDroppedAfterClose() {
    QTemporaryDir dir;
    int calls = 0;
    int released = 0; // the CPU answer of sample n arrives once released reaches n
    const auto slowCpu = [&]() -> QCoro::Task<std::optional<double>> {
        // A copy per call, so a later call raising the counter does not change which release this
        // sample waits for.
        const int mine = ++calls;
        while (released < mine)
            co_await QCoro::sleepFor(5ms);
        co_return 50.0;
    };
    auto log = testing::await(DiagLog::start(dir.path(), {.sampleInterval = 20ms, .cpuSampler = slowCpu}));
    QTRY_COMPARE(calls, 1);
    QTest::qWait(200); // about ten more ticks fall into the running sample
    QCOMPARE(calls, 1);

    released = 1;
    QTRY_VERIFY(!linesOf(log->path()).filter("[sys] cpu=50%").isEmpty());
    // The next sample must be under way before the close, otherwise nothing would be left to
    // arrive late.
    QTRY_COMPARE(calls, 2);
    testing::await(log->close("prompter closed"));
    released = 2; // the sample that was waiting finishes after the close
    // The sample looks at released every 5 ms, so 50 ms gives it time to finish and to write a
    // line if the log still let it.
    QTest::qWait(50);
    const QStringList lines = linesOf(log->path());
    QCOMPARE(textOf(lines.last()), "[session] diagnostics closed: prompter closed");
    // The one line is that of sample 1; sample 2 ended after the close.
    QCOMPARE(lines.filter("[sys]").size(), 1);
}

// A sample that failed was dropped without a word: the log only lacked its sys line.
void TestDiagLog::failedSampleLeavesItsCause() {
    QTemporaryDir dir;
    int calls = 0;
    // The co_return makes this a coroutine, so the exception is kept in the task and reaches
    // whoever awaits it, not the caller of the lambda.
    const auto failingOnce = [&calls]() -> QCoro::Task<std::optional<double>> {
        if (++calls == 1)
            throw std::runtime_error("no counter");
        co_return 5.0;
    };
    // Must come before the session starts. It also demands the message: the test fails if the
    // warning is never printed, so the cause has to reach both the console and the file.
    QTest::ignoreMessage(QtWarningMsg, "quillory: [sys] system sample skipped: no counter");
    auto log =
        testing::await(DiagLog::start(dir.path(), {.sampleInterval = 30ms, .cpuSampler = failingOnce}));
    // A good sample after the failed one shows that a failure does not end the sampling.
    QTRY_VERIFY(!linesOf(log->path()).filter("[sys] cpu=5%").isEmpty());
    testing::await(log->close("done"));
    const QStringList sys = linesOf(log->path()).filter("[sys]");
    QCOMPARE(textOf(sys.first()), QString("[sys] system sample skipped: no counter"));
    QVERIFY(textOf(sys[1]).startsWith("[sys] cpu=5% rss="));
}

QTEST_GUILESS_MAIN(TestDiagLog)
#include "test_diag_log.moc"
