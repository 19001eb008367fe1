#include "common/async.h"
#include "models/script.h"
#include "test_support.h"

#include <QDir>
#include <QTest>

#include <ctime>

using testing::await;
using testing::readFile;
using testing::writeFile;

class ScriptStoreTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ScriptStore> loadFrom(const QByteArray& content) {
        if (!content.isNull())
            writeFile(m_path, content);
        return await(ScriptStore::load(m_path));
    }

    QTemporaryDir m_dir;
    QString m_path;

private Q_SLOTS:
    void initTestCase() {
        qputenv("TZ", "UTC");
        tzset();
    }
    void init() {
        m_path = m_dir.path() + "/quillory_scripts.json";
        QFile::remove(m_path);
    }
    void cleanup() { setMicrosecondClockForTesting({}); }

    void fileIsWrittenByteExact_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("microseconds")
            << QByteArray("[{\"id\":1714572202123456,\"title\":\"Talk\",\"source\":\"pasted\",\"text\":"
                          "\"line one\\nline \\\"two\\\"\",\"lastOpened\":\"2024-05-01T14:03:22.123456\"}]");
        QTest::newRow("whole milliseconds") << QByteArray(
            R"([{"id":2,"title":"Ünïcode — ok","source":"notes.md","text":"x","lastOpened":"2024-05-01T14:03:22.120"}])");
        QTest::newRow("two scripts, newest first") << QByteArray(
            R"([{"id":3,"title":"b","source":"example.org/a","text":"b  b","lastOpened":"2024-06-01T00:00:00.000"},)"
            R"({"id":1,"title":"a","source":"pasted","text":"a","lastOpened":"2024-05-01T00:00:00.000"}])");
    }
    void fileIsWrittenByteExact() {
        QFETCH(QByteArray, content);
        auto store = loadFrom(content);
        writeFile(m_path, "stale");
        await(store->save());
        QCOMPARE(readFile(m_path), content);
    }

    void loadingToleratesBadContent_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<bool>("fileUntouched");
        const QByteArray good =
            R"({"id":1,"title":"one","source":"pasted","text":"a","lastOpened":"2024-05-01T00:00:00.000"})";
        QTest::newRow("no file") << QByteArray() << QStringList() << true;
        QTest::newRow("invalid json") << QByteArray("[{") << QStringList() << true;
        QTest::newRow("bad utf-8") << QByteArray("[\"\xff\"]") << QStringList() << true;
        QTest::newRow("object at top") << QByteArray("{}") << QStringList() << true;
        QTest::newRow("second id is a string")
            << "[" + good + R"(,{"id":"2","title":"two","source":"s","text":"b"},)" + good + "]"
            << QStringList{"one"} << true;
        QTest::newRow("element not an object") << "[" + good + ",3]" << QStringList{"one"} << true;
        QTest::newRow("lastOpened a number")
            << "[" + good + R"(,{"id":2,"title":"two","source":"s","text":"b","lastOpened":5}])"
            << QStringList{"one"} << true;
        QTest::newRow("unreadable lastOpened sorts first")
            << "[" + good + R"(,{"id":2,"title":"two","source":"s","text":"b","lastOpened":"yesterday"}])"
            << QStringList{"two", "one"} << true;
        QTest::newRow("null and missing lastOpened")
            << "[" + good + R"(,{"id":2,"title":"two","source":"s","text":"b","lastOpened":null},)" +
                   R"({"id":3,"title":"three","source":"s","text":"c"}])"
            << QStringList{"two", "three", "one"} << true;
        QTest::newRow("blank text is pruned and the file rewritten")
            << "[" + good + R"(,{"id":2,"title":"blank","source":"s","text":"   "}])" << QStringList{"one"}
            << false;
        QTest::newRow("zoned and blank-separated times")
            << QByteArray(
                   R"([{"id":1,"title":"z","source":"s","text":"a","lastOpened":"2024-05-01 10:00:00+02:00"},)"
                   R"({"id":2,"title":"y","source":"s","text":"a","lastOpened":"2024-05-01T09:00:00.5Z"}])")
            << QStringList{"y", "z"} << true;
    }
    void loadingToleratesBadContent() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, titles);
        QFETCH(bool, fileUntouched);
        auto store = loadFrom(content);
        QStringList loaded;
        for (const ScriptPtr& script : store->scripts())
            loaded.append(script->title);
        QCOMPARE(loaded, titles);
        QCOMPARE(readFile(m_path) == content, fileUntouched);
        if (!fileUntouched)
            QCOMPARE(
                readFile(m_path),
                QByteArray(
                    R"([{"id":1,"title":"one","source":"pasted","text":"a","lastOpened":"2024-05-01T00:00:00.000"}])"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).size(), content.isNull() ? 0 : 1);
    }

    void idsStayUniqueWithinOneMicrosecond() {
        setMicrosecondClockForTesting([] { return qint64(1'700'000'000'000'000); });
        auto store = loadFrom(QByteArray());
        ScriptPtr first = await(store->add("pasted", "a", "A"));
        ScriptPtr second = await(store->add("pasted", "b", "B"));
        ScriptPtr third = await(store->add("pasted", "c", "C"));
        QCOMPARE(first->id, 1'700'000'000'000'000);
        QCOMPARE(second->id, first->id + 1);
        QCOMPARE(third->id, first->id + 2);
    }

    void operationsReorderBeforeTheyWait() {
        qint64 now = 1'700'000'000'000'000;
        setMicrosecondClockForTesting([&now] { return now += 1000; });
        auto store = loadFrom(QByteArray());
        ScriptPtr a = await(store->add("pasted", "a", "A"));
        ScriptPtr b = await(store->add("pasted", "b", "B"));
        QCOMPARE(store->scripts().front(), b);

        auto touching = store->touch(a);
        QCOMPARE(store->scripts().front(), a);
        await(std::move(touching));

        auto removing = store->remove(std::make_shared<Script>(*a));
        QCOMPARE(store->scripts().size(), size_t(1));
        await(std::move(removing));
        auto reloaded = await(ScriptStore::load(m_path));
        QCOMPARE(reloaded->scripts().size(), size_t(1));
        QCOMPARE(reloaded->scripts().front()->title, QString("B"));

        await(store->remove(a)); // no longer there: still saves, unchanged
        await(store->clear());
        QCOMPARE(readFile(m_path), QByteArray("[]"));
    }

    void overlappingSavesEndInTheLastState() {
        auto store = loadFrom(QByteArray());
        ScriptPtr script = await(store->add("pasted", "start", "T"));
        std::vector<QCoro::Task<>> saves;
        for (int i = 0; i < 200; ++i) {
            script->text = QString("version %1").arg(i);
            saves.push_back(store->save());
        }
        for (auto& save : saves)
            await(std::move(save));
        auto reloaded = await(ScriptStore::load(m_path));
        QCOMPARE(reloaded->scripts().front()->text, QString("version 199"));
    }

    void closingTheStoreWritesWhatIsStillPending() {
        auto store = loadFrom(QByteArray());
        ScriptPtr script = await(store->add("pasted", "first", "T"));
        script->text = "second";
        startDetached(store->save());
        script->text = "last words";
        startDetached(store->save());
        store.reset();
        QCOMPARE(await(ScriptStore::load(m_path))->scripts().front()->text, QString("last words"));
    }

    void failedWriteReachesTheCallerAndKeepsMemory() {
        const QString blocked = m_dir.path() + "/blocked";
        writeFile(blocked, "a file where a folder should be");
        auto store = await(ScriptStore::load(blocked + "/quillory_scripts.json"));
        bool failed = false;
        try {
            await(store->add("pasted", "text", "T"));
        } catch (const std::runtime_error&) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(store->scripts().size(), size_t(1));
    }

    void wordCountAndMinutes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("words");
        QTest::addColumn<int>("minutes");
        QTest::newRow("empty") << QString() << 0 << 0;
        QTest::newRow("blank") << QString(" \n\t ") << 0 << 0;
        QTest::newRow("tab and line breaks") << QString("  one\ttwo\n\nthree  ") << 3 << 1;
        QTest::newRow("markup belongs to words") << QString("**bold** *it* plain") << 3 << 1;
        QTest::newRow("140 words") << QString("w ").repeated(140) << 140 << 1;
        QTest::newRow("141 words") << QString("w ").repeated(141) << 141 << 2;
    }
    void wordCountAndMinutes() {
        QFETCH(QString, text);
        Script script;
        script.text = text;
        QTEST(script.wordCount(), "words");
        QTEST(script.readMinutes(), "minutes");
    }
};

QTEST_GUILESS_MAIN(ScriptStoreTest)
#include "test_script_store.moc"
