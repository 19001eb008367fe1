/*
 * Checks the script store against real files in a temporary folder: the bytes it writes, what it
 * makes of bad files, when it keeps a copy before replacing one, and what overlapping, failed or
 * pending saves leave in memory and on disk. A test usually puts content at m_path, loads a store
 * from it, runs operations to their end with await, then reads the file or a freshly loaded store.
 * The folder and the test clock are shared, so init empties the one before each test or data row
 * and cleanup resets the other afterwards.
 */
#include "common/async.h"
#include "models/script.h"
#include "test_support.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <ctime>

using testing::await;
using testing::readFile;
using testing::writeFile;

class ScriptStoreTest : public QObject {
    Q_OBJECT
private:
    // Null content means that nothing is written, so the store meets whatever already stands at
    // m_path, be it nothing or a folder. Empty but non-null content would create an empty file
    // instead.
    std::unique_ptr<ScriptStore> loadFrom(const QByteArray& content) {
        if (!content.isNull())
            writeFile(m_path, content);
        return await(ScriptStore::load(m_path));
    }

    QTemporaryDir m_dir;
    QString m_path;

private Q_SLOTS:
    void initTestCase() {
        // The times in the test files mostly carry no zone, so local time is pinned to UTC. tzset
        // makes the C library take up the changed variable.
        qputenv("TZ", "UTC");
        tzset();
    }
    void init() {
        m_path = m_dir.path() + "/quillory_scripts.json";
        // Folders go too, since one test puts a folder where the scripts file belongs.
        for (const QString& name :
             QDir(m_dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            QVERIFY(QFileInfo(m_dir.filePath(name)).isDir() ? QDir(m_dir.filePath(name)).removeRecursively()
                                                            : QFile::remove(m_dir.filePath(name)));
    }
    // Qt Test calls this even after a failed check, so a clock that refers to a local variable of
    // its test does not stay set beyond it.
    void cleanup() { setMicrosecondClockForTesting({}); }

    void fileIsWrittenByteExact_data() {
        QTest::addColumn<QByteArray>("content");
        // The id and lastOpened are the same moment here: 1714572202 seconds after 1970 is
        // 14:03:22 on 1 May 2024 in UTC, and 123456 is the fraction in microseconds. All six
        // digits have to survive.
        QTest::newRow("microseconds")
            << QByteArray("[{\"id\":1714572202123456,\"title\":\"Talk\",\"source\":\"pasted\",\"text\":"
                          "\"line one\\nline \\\"two\\\"\",\"lastOpened\":\"2024-05-01T14:03:22.123456\"}]");
        // A fraction of whole milliseconds keeps exactly three digits, .120 and neither .12 nor
        // .120000, and letters beyond ASCII are written as they are, not as escapes.
        QTest::newRow("whole milliseconds") << QByteArray(
            R"([{"id":2,"title":"Ünïcode — ok","source":"notes.md","text":"x","lastOpened":"2024-05-01T14:03:22.120"}])");
        QTest::newRow("two scripts, newest first") << QByteArray(
            R"([{"id":3,"title":"b","source":"example.org/a","text":"b  b","lastOpened":"2024-06-01T00:00:00.000"},)"
            R"({"id":1,"title":"a","source":"pasted","text":"a","lastOpened":"2024-05-01T00:00:00.000"}])");
    }
    void fileIsWrittenByteExact() {
        QFETCH(QByteArray, content);
        auto store = loadFrom(content);
        // Overwritten after the load, so the comparison passes only if save writes the content
        // anew from memory.
        writeFile(m_path, "stale");
        await(store->save());
        QCOMPARE(readFile(m_path), content);
    }

    // Copies of the scripts file kept beside it, by name.
    QStringList keptCopies(const QString& reason) const {
        // The stamp in the name runs from year to second, so sorting by name also sorts by time.
        // Folders are listed as well, so one kept as a copy would be counted.
        return QDir(m_dir.path())
            .entryList({"quillory_scripts." + reason + "-*.json"}, QDir::Files | QDir::Dirs, QDir::Name);
    }

    void loadingToleratesBadContent_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<bool>("damaged");
        const QByteArray good =
            R"({"id":1,"title":"one","source":"pasted","text":"a","lastOpened":"2024-05-01T00:00:00.000"})";
        const QByteArray later =
            R"({"id":3,"title":"three","source":"s","text":"c","lastOpened":"2024-04-01T00:00:00.000"})";
        // A missing file is a normal start and not damage, so no copy is expected later.
        QTest::newRow("no file") << QByteArray() << QStringList() << false;
        QTest::newRow("invalid json") << QByteArray("[{") << QStringList() << true;
        QTest::newRow("bad utf-8") << QByteArray("[\"\xff\"]") << QStringList() << true;
        // Valid JSON, but not an array, so it counts as damaged like text that does not parse.
        QTest::newRow("object at top") << QByteArray("{}") << QStringList() << true;
        QTest::newRow("second id is a string: the entries after it stay")
            << "[" + good + R"(,{"id":"2","title":"two","source":"s","text":"b"},)" + later + "]"
            << QStringList{"one", "three"} << true;
        QTest::newRow("element not an object")
            << "[" + good + ",3," + later + "]" << QStringList{"one", "three"} << true;
        // A value of the wrong type costs the script its place and marks the file as damaged; the
        // next row has a string that is no time, which costs neither.
        QTest::newRow("lastOpened a number")
            << "[" + good + R"(,{"id":2,"title":"two","source":"s","text":"b","lastOpened":5}])"
            << QStringList{"one"} << true;
        QTest::newRow("unreadable lastOpened sorts first")
            << "[" + good + R"(,{"id":2,"title":"two","source":"s","text":"b","lastOpened":"yesterday"}])"
            << QStringList{"two", "one"} << false;
        // Both undated scripts go ahead of the dated one and keep their file order between
        // themselves.
        QTest::newRow("null and missing lastOpened")
            << "[" + good + R"(,{"id":2,"title":"two","source":"s","text":"b","lastOpened":null},)" +
                   R"({"id":3,"title":"three","source":"s","text":"c"}])"
            << QStringList{"two", "three", "one"} << false;
        // 10:00 at +02:00 is 08:00 UTC, earlier than 09:00:00.5 UTC, so y comes first although its
        // written hour is smaller.
        QTest::newRow("zoned and blank-separated times")
            << QByteArray(
                   R"([{"id":1,"title":"z","source":"s","text":"a","lastOpened":"2024-05-01 10:00:00+02:00"},)"
                   R"({"id":2,"title":"y","source":"s","text":"a","lastOpened":"2024-05-01T09:00:00.5Z"}])")
            << QStringList{"y", "z"} << false;
        // The exact repeat is dropped without counting as damage. The third entry differs, so it
        // stays, and the check on distinct ids below means that it must get an id other than 1.
        QTest::newRow("a repeated entry is one script, another script under a taken id is kept")
            << "[" + good + "," + good +
                   R"(,{"id":1,"title":"other","source":"s","text":"b","lastOpened":"2024-04-01T00:00:00.000"}])"
            << QStringList{"one", "other"} << false;
    }
    // Nothing is written at load; the first save keeps a copy of a file that did not load whole.
    void loadingToleratesBadContent() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, titles);
        QFETCH(bool, damaged);
        auto store = loadFrom(content);
        QStringList loaded;
        QSet<qint64> ids;
        for (const ScriptPtr& script : store->scripts()) {
            loaded.append(script->title);
            ids.insert(script->id);
        }
        QCOMPARE(loaded, titles);
        QCOMPARE(ids.size(), titles.size());
        // In the row without a file both sides are empty: a null QByteArray equals an empty one.
        QCOMPARE(readFile(m_path), content);
        // Counting the files shows that loading left neither a copy nor a temporary file beside
        // the original.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).size(), content.isNull() ? 0 : 1);

        QStringList reported;
        store->setCopyKeptHandler([&](const QString& copy) { reported.append(copy); });
        await(store->save());
        const QStringList copies = keptCopies("damaged");
        QCOMPARE(copies.size(), damaged ? 1 : 0);
        QCOMPARE(reported.size(), copies.size());
        if (damaged) {
            QVERIFY2(QRegularExpression(R"(^quillory_scripts\.damaged-\d{8}-\d{6}\.json$)")
                         .match(copies[0])
                         .hasMatch(),
                     qPrintable(copies[0]));
            QCOMPARE(reported[0], m_dir.filePath(copies[0]));
            // The copy has to hold the bytes as they were before the save, including the entries
            // that could not be loaded.
            QCOMPARE(readFile(reported[0]), content);
        }
        // Saved again, the file was already replaced once: no second copy.
        await(store->save());
        QCOMPARE(keptCopies("damaged").size(), copies.size());
        QCOMPARE(await(ScriptStore::load(m_path))->scripts().size(), size_t(titles.size()));
    }

    void blankScriptsArePrunedAtLoad_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("damaged");
        const QByteArray good =
            R"({"id":1,"title":"one","source":"pasted","text":"a","lastOpened":"2024-05-01T00:00:00.000"})";
        const QByteArray blank = R"({"id":2,"title":"blank","source":"s","text":"   "})";
        QTest::newRow("blank script") << "[" + good + "," + blank + "]" << false;
        // The blank script makes the load rewrite the file, and the string id makes that rewrite
        // lose an entry, so the copy has to be made during the load and not at some later save.
        QTest::newRow("start-up erases scripts: blank, id a string, good")
            << "[" + blank + R"(,{"id":"7","title":"bad","source":"s","text":"b"},)" + good + "]" << true;
    }
    // The file is rewritten at once without the blank script; a damaged one is copied first,
    // and the copy is reported to whoever asks later.
    void blankScriptsArePrunedAtLoad() {
        QFETCH(QByteArray, content);
        QFETCH(bool, damaged);
        auto store = loadFrom(content);
        QCOMPARE(store->scripts().size(), size_t(1));
        QCOMPARE(store->scripts().front()->title, QString("one"));
        // The test has not called save, so the rewrite must be finished by the time load
        // completes.
        QCOMPARE(
            readFile(m_path),
            QByteArray(
                R"([{"id":1,"title":"one","source":"pasted","text":"a","lastOpened":"2024-05-01T00:00:00.000"}])"));
        QStringList reported;
        // The copy was made before a handler could be set. The store has to remember it and report
        // it within this call, as the check follows without a return to the event loop.
        store->setCopyKeptHandler([&](const QString& copy) { reported.append(copy); });
        QCOMPARE(reported.size(), damaged ? 1 : 0);
        QCOMPARE(keptCopies("damaged").size(), reported.size());
        if (damaged)
            QCOMPARE(readFile(reported[0]), content);
    }

    // A file that could not be read at all (here a folder stands in its place, as tests run
    // with every permission) stays as it is until the user changes something, and is then
    // replaced only once a copy of it is kept.
    void unreadableFileIsReplacedOnlyAfterAChangeAndACopy() {
        QVERIFY(QDir().mkpath(m_path));
        // A folder with something in it cannot be replaced by a rename or taken away by a plain
        // rmdir.
        QVERIFY(writeFile(m_path + "/inside", "x"));
        auto store = loadFrom(QByteArray());
        QVERIFY(store->scripts().empty());
        // Gives a write wrongly started by the load time to show itself.
        QTest::qWait(50);
        QVERIFY(QFileInfo(m_path).isDir());

        // While it cannot be copied, it is not replaced; the change stays in memory.
        bool failed = false;
        try {
            await(store->add("pasted", "new words", "New"));
        } catch (const std::runtime_error& error) {
            // The message tells the refused copy apart from an ordinary failure to write.
            failed = QString(error.what()).contains("Could not keep a copy of");
        }
        QVERIFY(failed);
        QVERIFY(QFileInfo(m_path).isDir());
        QCOMPARE(store->scripts().size(), size_t(1));

        // Once it can be read again (a lock let go), the next save keeps it first.
        QVERIFY(QDir(m_path).removeRecursively());
        const QByteArray library =
            R"([{"id":1,"title":"one","source":"pasted","text":"a","lastOpened":"2024-05-01T00:00:00.000"}])";
        QVERIFY(writeFile(m_path, library));
        // The store was not loaded again and knows only the new script, so the copy is what
        // preserves the library that has appeared on disk in the meantime.
        await(store->save());
        const QStringList copies = keptCopies("unreadable");
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readFile(m_dir.filePath(copies[0])), library);
        QVERIFY(readFile(m_path).contains("\"title\":\"New\""));
    }

    void anEarlierCopyIsNeverReplaced() {
        // Copy names are exact to the second. Taking the names of this second and the next makes
        // the save meet a taken one even if the clock moves on: started at 12:00:00, the test
        // occupies 120000 and 120001.
        const QString now = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
        const QString next = QDateTime::currentDateTime().addSecs(1).toString("yyyyMMdd-HHmmss");
        for (const QString& time : {now, next})
            writeFile(m_dir.filePath("quillory_scripts.damaged-" + time + ".json"), "earlier copy");
        auto store = loadFrom("[{");
        await(store->save());
        const QStringList copies = keptCopies("damaged");
        // Two planted files and one new copy under a free name; overwriting a planted one would
        // leave only two.
        QCOMPARE(copies.size(), 3);
        int earlier = 0;
        for (const QString& copy : copies)
            earlier += readFile(m_dir.filePath(copy)) == "earlier copy" ? 1 : 0;
        QCOMPARE(earlier, 2);
    }

    // A save killed half-way can leave its temporary file ("<name>.ql-writing", or the writer's
    // own "<name>.ql-writing.XXXXXX") behind; a user's copy beside the file is never one of them,
    // whatever its name.
    void loadRemovesStaleTemporaryFilesOfItsOwnOnly() {
        const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
        // A stale file is dated an hour back, while the others keep the present time, as the file
        // of a save still running would.
        const auto make = [&](const QString& name, bool stale) {
            const QString path = m_dir.filePath(name);
            writeFile(path, "partial");
            if (stale) {
                QFile file(path);
                // setFileTime works only on an open file.
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
            }
        };
        make("quillory_scripts.json.ql-writing", true);
        make("quillory_scripts.json.ql-writing.AbCdEf", true);
        make("quillory_scripts.json.ql-writing.XyZabc", false); // a save of this moment
        // This name and the next three end in six characters, like the writer's random suffix, but
        // lack the .ql-writing part, so age and shape alone must not condemn them.
        make("quillory_scripts.json.backup", true);
        make("quillory_scripts.json.before", true);
        make("quillory_scripts.json.copy01", true);
        make("quillory_scripts.json.AbCdEf", true);
        make("quillory_scripts.json.bak", true);
        make("quillory_scripts.damaged-20240101-000000.json", true);
        // Old and named like leftovers, but belonging to other files in the folder.
        make("quillory_settings.json.ql-writing", true);
        make("notes.txt.ql-writing", true);
        auto store = loadFrom(QByteArray());
        QStringList left = QDir(m_dir.path()).entryList(QDir::Files, QDir::Name);
        // Of eleven files nine stay: only the two old .ql-writing files of the scripts file itself
        // are gone.
        QCOMPARE(left, (QStringList{"notes.txt.ql-writing", "quillory_scripts.damaged-20240101-000000.json",
                                    "quillory_scripts.json.AbCdEf", "quillory_scripts.json.backup",
                                    "quillory_scripts.json.bak", "quillory_scripts.json.before",
                                    "quillory_scripts.json.copy01", "quillory_scripts.json.ql-writing.XyZabc",
                                    "quillory_settings.json.ql-writing"}));
    }

    void idsStayUniqueWithinOneMicrosecond() {
        // A clock that stands still makes each add ask for the same id. The store has to step past
        // taken ones, giving numbers that end in 000, 001 and 002.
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
        // Declared before the store, so it is still alive while the store is being destroyed. Each
        // reading moves it on by a millisecond, which keeps the opening times apart.
        qint64 now = 1'700'000'000'000'000;
        setMicrosecondClockForTesting([&now] { return now += 1000; });
        auto store = loadFrom(QByteArray());
        ScriptPtr a = await(store->add("pasted", "a", "A"));
        ScriptPtr b = await(store->add("pasted", "b", "B"));
        QCOMPARE(store->scripts().front(), b);

        // A QCoro task runs at once up to its first suspension, so the new order must be visible
        // before anything is awaited; a user interface need not wait for the disk.
        auto touching = store->touch(a);
        QCOMPARE(store->scripts().front(), a);
        await(std::move(touching));

        // A copy of the script is passed, so removal cannot depend on comparing pointers.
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
        // The tasks are collected and awaited only after the last has started, so saves can
        // overlap. Whatever order they finish in, the file must end with version 199.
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
        // Nobody awaits the two detached saves. The next line reads the file straight away, so
        // destroying the store must not return before the latest text is written.
        store.reset();
        QCOMPARE(await(ScriptStore::load(m_path))->scripts().front()->text, QString("last words"));
    }

    void failedWriteReachesTheCallerAndKeepsMemory() {
        const QString blocked = m_dir.path() + "/blocked";
        // An ordinary file in the folder's place makes the write fail whatever permissions the
        // tests run with. Loading from there still has to give a usable, empty store.
        writeFile(blocked, "a file where a folder should be");
        auto store = await(ScriptStore::load(blocked + "/quillory_scripts.json"));
        bool failed = false;
        try {
            await(store->add("pasted", "text", "T"));
        } catch (const std::runtime_error&) {
            failed = true;
        }
        QVERIFY(failed);
        // The script is added to memory before the write, and the failure does not take it out
        // again.
        QCOMPARE(store->scripts().size(), size_t(1));
    }

    void wordCountMinutesAndBlank_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("words");
        QTest::addColumn<int>("minutes");
        QTest::newRow("empty") << QString() << 0 << 0;
        QTest::newRow("blank") << QString(" \n\t ") << 0 << 0;
        // U+FEFF is a format character, not a space, in Unicode, so testing for spaces alone would
        // not find this text blank.
        QTest::newRow("no-break and ideographic spaces")
            << QString::fromUtf16(u"\u00a0\u3000\u2003\ufeff") << 0 << 0;
        QTest::newRow("tab and line breaks") << QString("  one\ttwo\n\nthree  ") << 3 << 1;
        QTest::newRow("markup belongs to words") << QString("**bold** *it* plain") << 3 << 1;
        // Only Wait and no count; the dash, the ellipsis and the ampersand stand alone between
        // spaces and add nothing.
        QTest::newRow("punctuation is no word") << QString("Wait — no … &") << 2 << 1;
        QTest::newRow("Russian and Arabic")
            << QString::fromUtf8("Добрый вечер, друзья.\nمرحبا بكم جميعا") << 6 << 1;
        // Six ideographs and a full stop give 6: one for each character, none for the mark.
        QTest::newRow("Chinese counts by word, not by sentence")
            << QString::fromUtf8("我们今天开始。") << 6 << 1;
        // Two ideographs count singly, then is and big, which makes 4 although there is just one
        // space.
        QTest::newRow("Chinese glued to English") << QString::fromUtf8("東京is big") << 4 << 1;
        // Minutes are rounded up at 140 words each: 140 words fill one minute, the 141st begins a
        // second, and no words take 0.
        QTest::newRow("140 words") << QString("w ").repeated(140) << 140 << 1;
        QTest::newRow("141 words") << QString("w ").repeated(141) << 141 << 2;
    }
    void wordCountMinutesAndBlank() {
        QFETCH(QString, text);
        Script script;
        script.text = text;
        QTEST(script.wordCount(), "words");
        QTEST(script.readMinutes(), "minutes");
        // Both must agree on each row, since loading discards blank scripts and must not drop one
        // that has words.
        QCOMPARE(script.isBlank(), script.wordCount() == 0);
    }
};

QTEST_GUILESS_MAIN(ScriptStoreTest)
#include "test_script_store.moc"
