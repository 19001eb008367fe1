/*
 * Checks, with real shell processes, that waiting for a child tells an exit from a time-out and
 * returns promptly in both cases.
 */
#include "common/child_process.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

class TestChildProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void waitEndsWithTheProcessOrTheTimeOut_data();
    void waitEndsWithTheProcessOrTheTimeOut();
};

void TestChildProcess::waitEndsWithTheProcessOrTheTimeOut_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("exited");
    // An upper bound on the wait, well below the 10 s time-out in the first row and the 5 s sleep
    // in the second, so waiting for the wrong event fails the row.
    QTest::addColumn<int>("atMostMs");
    QTest::newRow("ends before the time-out") << "exit 3" << 10'000 << true << 5'000;
    QTest::newRow("outlives the time-out") << "sleep 5" << 100 << false << 2'000;
}

void TestChildProcess::waitEndsWithTheProcessOrTheTimeOut() {
    QFETCH(QString, command);
    QFETCH(int, timeoutMs);
    QFETCH(bool, exited);
    QFETCH(int, atMostMs);
    QProcess process;
    testing::await(startChildProcess(process, "sh", {"-c", command}));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(testing::await(waitForChildExit(process, std::chrono::milliseconds(timeoutMs))), exited);
    QVERIFY2(clock.elapsed() < atMostMs, qPrintable(QString::number(clock.elapsed())));
    // The sleeping child is still running here. Ending and reaping it keeps it from outliving the
    // row.
    process.kill();
    process.waitForFinished(1000);
}

QTEST_GUILESS_MAIN(TestChildProcess)
#include "test_child_process.moc"
