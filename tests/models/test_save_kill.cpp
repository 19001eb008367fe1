/*
 * Runs the save loop 200 times on one shared file, kills it after a short wait, and checks each
 * time that the file parses, loads and has lost no scripts.
 */
#include "models/script.h"
#include "test_support.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/prctl.h>

// A process killed at any moment of a save leaves the old or the new scripts file, never
// a torn one.
class SaveKillTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedSaverAlwaysLeavesALoadableFile() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/quillory_scripts.json";
        QRandomGenerator random(20261215);
        int kills = 0;
        size_t lastCount = 0;
        for (int round = 0; round < 200; ++round) {
            QProcess saver;
            // Ties the saver's life to the test's, as its loop has no end of its own.
            saver.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
            saver.start(testing::binary("tests/save_loop"), {path});
            QVERIFY(saver.waitForStarted());
            // The saver prints only after its first add has completed, so the wait of 1 to 39 ms
            // falls among later saves.
            QVERIFY(saver.waitForReadyRead(20000));
            QTest::qWait(int(random.bounded(1, 40)));
            saver.kill();
            saver.waitForFinished();
            ++kills;

            const QByteArray bytes = testing::readFile(path);
            QVERIFY2(nlohmann::json::accept(bytes.begin(), bytes.end()),
                     qPrintable(QString("torn file after kill %1").arg(kills)));
            auto store = testing::await(ScriptStore::load(path));
            // The file carries over from round to round, so the count may stay or grow but not
            // shrink.
            QVERIFY(store->scripts().size() >= lastCount);
            lastCount = store->scripts().size();
        }
        QVERIFY(lastCount > 0);
    }
};

QTEST_GUILESS_MAIN(SaveKillTest)
#include "test_save_kill.moc"
