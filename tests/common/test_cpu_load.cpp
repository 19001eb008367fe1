/*
 * Tests the CPU load readings for Windows and Linux and the resident memory reading. The Windows
 * part runs on a system with a POSIX shell: FakeWindowsTools writes shell scripts in place of the
 * system programs, WindowsCpuLoad is pointed at their folder, and the call log shows which
 * programs ran and in which order. The parsers for typeperf output and /proc/stat are fed fixed
 * text, while the last test reads the live system and checks only plausible ranges.
 */
#include "common/cpu_load.h"
#include "common/cpu_load_linux.h"
#include "common/cpu_load_windows.h"
#include "common/process_memory.h"
#include "common/windows_folder.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Keeps the blank first line, the CSV header and the trailing messages around the single sample,
// so the parser has to pick 7.843137 out of them.
const QString typeperfSample =
    QStringLiteral("\r\n\"(PDH-CSV 4.0)\",\"\\\\HOST\\Processor(_Total)\\% Processor Time\"\r\n"
                   "\"12/15/2026 04:40:01.123\",\"7.843137\"\r\n"
                   "Exiting, please wait...\r\nThe command completed successfully.\r\n");

// Stand-ins for typeperf and powershell under a stand-in Windows folder (on Linux a file named
// "…\System32\typeperf.exe" is a plain name). Each records its call in calls.log (typeperf,
// counter or cim) and prints the given output, or fails when the output is empty. Programs of
// the same names planted on PATH answer too, and record "planted".
class FakeWindowsTools {
public:
    // Both scripts check their arguments and exit with 9 on an unexpected command line, so a
    // changed call shows up as a failed source. They log before they answer, which is why failed
    // calls appear in the log too.
    FakeWindowsTools(const QString& typeperf, const QString& counter, const QString& cim)
        : m_oldPath(qgetenv("PATH")) {
        const QString log = m_dir.path() + "/calls.log";
        write(windowsFolder() + "\\System32\\typeperf.exe",
              QStringLiteral("[ \"$1\" = '\\Processor(_Total)\\% Processor Time' ] && [ \"$2\" = -sc ] "
                             "&& [ \"$3\" = 1 ] || exit 9\n"
                             "echo typeperf >> '%1'\n%2")
                  .arg(log, answer(typeperf)));
        // One program serves two sources, told apart by the command text. The case patterns are
        // quoted, so the brackets and parentheses match literally. Note the argument order: %2 is
        // the cim answer and %3 the counter answer.
        write(windowsFolder() + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe",
              QStringLiteral("[ \"$1\" = -NoProfile ] && [ \"$2\" = -Command ] || exit 9\n"
                             "case \"$3\" in\n"
                             "  \"(Get-CimInstance Win32_PerfFormattedData_PerfOS_Processor -Filter "
                             "\\\"Name='_Total'\\\").PercentProcessorTime\") echo cim >> '%1'; %2;;\n"
                             "  \"(Get-Counter '\\Processor(_Total)\\% Processor "
                             "Time').CounterSamples[0].CookedValue\") echo counter >> '%1'; %3;;\n"
                             "  *) exit 9;;\n"
                             "esac\n")
                  .arg(log, answer(cim), answer(counter)));
        QVERIFY(QDir(m_dir.path()).mkdir(u"path"_qs));
        // A planted program would be noticed twice: by "planted" in the log and by the value 99,
        // which no row expects.
        for (const char* planted : {"typeperf", "typeperf.exe", "powershell", "powershell.exe"})
            write(m_dir.path() + "/path/" + planted,
                  QStringLiteral("echo planted >> '%1'\necho 99\n").arg(log));
        // The planted folder goes first, so a lookup by bare name would find these programs before
        // others.
        qputenv("PATH", (m_dir.path() + "/path:").toUtf8() + m_oldPath);
    }
    // The environment belongs to the whole process, so the old PATH must be back before the next
    // row or test.
    ~FakeWindowsTools() { qputenv("PATH", m_oldPath); }

    QString windowsFolder() const { return m_dir.path() + "/Windows"; }

    // The calls since the last look, space-separated.
    QString takeCalls() {
        QFile log(m_dir.path() + "/calls.log");
        // ReadWrite creates the file when nothing has been logged yet, so no calls give an empty
        // string.
        log.open(QIODevice::ReadWrite);
        const QString calls = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts).join(' ');
        // Emptying the log makes the next look show only newer calls.
        log.resize(0);
        return calls;
    }

private:
    // The output goes through '%s', so its percent signs and backslashes are printed as they are.
    // It must not contain a single quote, which would end the shell's quoting.
    static QString answer(const QString& output) {
        return output.isEmpty() ? QStringLiteral("exit 1") : "printf '%s' '" + output + "'";
    }
    static void write(const QString& path, const QString& body) {
        // A failed check here marks the test as failed but returns only from this helper, so the
        // constructor carries on.
        QVERIFY(testing::writeFile(path, ("#!/bin/sh\n" + body).toUtf8()));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

} // namespace

class TestCpuLoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typeperfOutput_data();
    void typeperfOutput();
    void windowsChain_data();
    void windowsChain();
    void withoutAWindowsFolderNoProgramRuns();
    void procStat_data();
    void procStat();
    void linuxReadings();
};

void TestCpuLoad::typeperfOutput_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<std::optional<double>>("value");
    QTest::newRow("header and one sample") << typeperfSample << std::optional<double>(7.843137);
    // Later samples win: 2.5 is expected, not 1.5.
    QTest::newRow("last of several samples") << "\"(PDH-CSV 4.0)\",\"x\"\n\"t1\",\"1.5\"\n\"t2\",\"2.5\"\n"
                                             << std::optional<double>(2.5);
    QTest::newRow("header only") << "\"(PDH-CSV 4.0)\",\"\\\\HOST\\Processor\"\n" << std::optional<double>();
    QTest::newRow("no quoted lines") << "Error: No valid counters.\n" << std::optional<double>();
    // A line that doesn't split into time and value is skipped without ending the search, so the
    // earlier 3.25 still counts.
    QTest::newRow("last line of three parts is passed over") << "\"t1\",\"3.25\"\n\"a\",\"b\",\"c\"\n"
                                                             << std::optional<double>(3.25);
    QTest::newRow("empty") << "" << std::optional<double>();
}

void TestCpuLoad::typeperfOutput() {
    QFETCH(QString, output);
    QFETCH(std::optional<double>, value);
    QCOMPARE(WindowsCpuLoad::parseTypeperf(output), value);
}

void TestCpuLoad::windowsChain_data() {
    QTest::addColumn<QString>("typeperf");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("cim");
    QTest::addColumn<std::optional<double>>("value");
    // The first reading tries the sources in turn until one gives a number. Later readings go
    // straight to the source that worked, so their calls are listed separately.
    QTest::addColumn<QString>("firstCalls");
    QTest::addColumn<QString>("laterCalls");
    QTest::addColumn<int>("source");
    using Source = WindowsCpuLoad::Source;
    QTest::newRow("typeperf works") << typeperfSample << "20"
                                    << "30" << std::optional<double>(7.843137) << "typeperf"
                                    << "typeperf" << int(Source::typeperf);
    // The spaces and line end around 21.5 must not keep it from being read as a number.
    QTest::newRow("typeperf fails, counter works")
        << ""
        << " 21.5\r\n"
        << "30" << std::optional<double>(21.5) << "typeperf counter"
        << "counter" << int(Source::counter);
    // Here typeperf exits successfully but prints no sample, which has to move the chain on just
    // as a failing exit does.
    QTest::newRow("typeperf without samples") << "Error: No valid counters."
                                              << "22"
                                              << "" << std::optional<double>(22) << "typeperf counter"
                                              << "counter" << int(Source::counter);
    QTest::newRow("only cim works") << ""
                                    << "not a number"
                                    << "33" << std::optional<double>(33) << "typeperf counter cim"
                                    << "cim" << int(Source::cim);
    // Once every source has failed, later readings start no program at all, hence the empty later
    // calls.
    QTest::newRow("nothing works") << ""
                                   << ""
                                   << "" << std::optional<double>() << "typeperf counter cim"
                                   << "" << int(Source::none);
}

// Regression (with the programs planted on PATH): typeperf and powershell were started by their
// bare names, which Windows looks up in the application's folder and the current folder first.
void TestCpuLoad::windowsChain() {
    QFETCH(QString, typeperf);
    QFETCH(QString, counter);
    QFETCH(QString, cim);
    QFETCH(std::optional<double>, value);
    QFETCH(QString, firstCalls);
    QFETCH(QString, laterCalls);
    QFETCH(int, source);
    FakeWindowsTools tools(typeperf, counter, cim);
    WindowsCpuLoad load(tools.windowsFolder());
    QCOMPARE(testing::await(load.percent()), value);
    QCOMPARE(tools.takeCalls(), firstCalls);
    QCOMPARE(int(load.source()), source);
    // Two more rounds show that the choice sticks. The log was emptied above, so each round sees
    // its own calls only.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(testing::await(load.percent()), value);
        QCOMPARE(tools.takeCalls(), laterCalls);
    }
}

// The programs planted on PATH are there to be found, yet the reading must come back empty with
// nothing logged. Where a Windows folder is known the premise doesn't hold, so the test is
// skipped.
void TestCpuLoad::withoutAWindowsFolderNoProgramRuns() {
    if (windowsFolder())
        QSKIP("the system names its Windows folder");
    FakeWindowsTools tools(typeperfSample, u"20"_qs, u"30"_qs);
    WindowsCpuLoad load;
    QCOMPARE(testing::await(load.percent()), std::nullopt);
    QCOMPARE(int(load.source()), int(WindowsCpuLoad::Source::none));
    QCOMPARE(tools.takeCalls(), QString());
}

void TestCpuLoad::procStat_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // The counters grow by 50 user, 50 system, 250 idle and 50 iowait, 400 in all. Iowait counts
    // as idle, so 100 of 400 is 25 percent. Guest time is already part of user time: adding its 40
    // again would give 140 of 440, about 32 percent.
    QTest::addColumn<std::optional<double>>("percent");
    // user nice system idle iowait irq softirq steal guest guest_nice
    QTest::newRow("a quarter busy") << QByteArray("cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 1 2 3 4\n")
                                    << QByteArray("cpu  150 0 150 1050 50 0 0 0 40 0\n")
                                    << std::optional<double>(25);
    // Only idle time grew, so the load is a real 0, as opposed to the missing value in the rows
    // below.
    QTest::newRow("idle") << QByteArray("cpu 10 0 10 100 0 0 0 0\n")
                          << QByteArray("cpu 10 0 10 200 0 0 0 0\n") << std::optional<double>(0);
    // Equal counters leave a total of 0 to divide by, so there is no percentage.
    QTest::newRow("no time passed") << QByteArray("cpu 10 0 10 100\n") << QByteArray("cpu 10 0 10 100\n")
                                    << std::optional<double>();
    QTest::newRow("not a cpu line") << QByteArray("intr 1 2 3 4\n") << QByteArray("cpu 10 0 10 100\n")
                                    << std::optional<double>();
    QTest::newRow("garbage field") << QByteArray("cpu 10 x 10 100\n") << QByteArray("cpu 10 0 10 100\n")
                                   << std::optional<double>();
}

void TestCpuLoad::procStat() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(std::optional<double>, percent);
    const auto first = parseProcStat(before);
    const auto second = parseProcStat(after);
    // A reading that fails to parse and a pair without a usable difference both end as no value.
    QCOMPARE(first && second ? cpuPercentBetween(*first, *second) : std::nullopt, percent);
}

void TestCpuLoad::linuxReadings() {
    const std::optional<double> percent = testing::await(systemCpuPercent());
    QVERIFY(percent);
    QVERIFY(*percent >= 0 && *percent <= 100);
    const std::optional<qint64> memory = residentMemoryBytes();
    QVERIFY(memory);
    // Wide bounds that mainly catch a wrong unit: 20 MiB reported in KiB would be 20480 and fall
    // below the lower one.
    QVERIFY(*memory > 1024 * 1024 && *memory < qint64(16) * 1024 * 1024 * 1024);
}

QTEST_GUILESS_MAIN(TestCpuLoad)
#include "test_cpu_load.moc"
