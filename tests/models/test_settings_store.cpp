/*
 * Checks that settings survive the trip between a JSON file and SettingsStore, down to the exact
 * bytes. A typical test puts a file at one fixed path, or leaves it absent, loads a store from it,
 * inspects the settings, saves, and compares the file with the expected text. Loading and saving
 * are separate steps: loading leaves the file alone, and what the save writes depends on what the
 * load found. The data tables cover damaged files, files lacking newer keys, and values that are
 * read one way but kept another way in the file.
 */
#include "models/settings.h"
#include "test_support.h"

#include <QDir>
#include <QTest>

using testing::await;
using testing::readFile;
using testing::writeFile;

namespace {
// A file of the version before the time line, countdown and steady scroll, with every old key
// away from its default.
const QByteArray previousVersionFile =
    R"({"skinIndex":2,"glideMs":250,"guideFraction":0.4,"language":"de-DE","voiceCommands":false,)"
    R"("micDeviceId":"mic-1","fontFamily":"Georgia","modelName":"tiny.en","skippedUpdateVersion":"0.1.8",)"
    R"("customWakes":{"base.en":["tele prompter"]}})";

// That file with the given keys added after its last one.
QByteArray previousVersionWith(const QByteArray& keys) {
    // `chopped(1)` removes only the outer closing brace, so `keys` must be bare members without a
    // leading comma or braces: `"showTime":true` turns the ending `]}}` into
    // `]},"showTime":true}`.
    return previousVersionFile.chopped(1) + ',' + keys + '}';
}

// The comparison is by bytes, so key order, missing whitespace and `null` for unset values all
// count. Keys such as `showTime` are absent because they are left out while at their defaults.
const QByteArray defaultsFile =
    R"({"skinIndex":0,"glideMs":190,"guideFraction":0.35,"language":"en-US","voiceCommands":true,)"
    R"("micDeviceId":null,"fontFamily":"Segoe UI","modelName":"base.en","skippedUpdateVersion":null,"customWakes":{}})";
} // namespace

class SettingsStoreTest : public QObject {
    Q_OBJECT
private:
    // One directory serves all tests of the class, so anything a test leaves beside the settings
    // file is still there for the next one.
    QTemporaryDir m_dir;
    QString path() const { return m_dir.path() + "/quillory_settings.json"; }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so every case starts without
    // a settings file. It removes neither damaged copies nor a directory at that path; tests that
    // create those clean up themselves.
    void init() { QFile::remove(path()); }

    void defaultsAreWrittenByteExact() {
        auto store = await(SettingsStore::load(path()));
        // A missing file gives the defaults without being created; it appears only after the save.
        QVERIFY(!QFile::exists(path()));
        QCOMPARE(store->settings(), Settings());
        await(store->save());
        QCOMPARE(readFile(path()), defaultsFile);
    }

    void changedValuesKeepTheirTypes() {
        auto store = await(SettingsStore::load(path()));
        // A reference into the store, so the assignments below are what `save()` writes.
        Settings& settings = store->settings();
        settings.skinIndex = 3;
        // A whole number in a fractional setting must be written as `1.0`, not `1`.
        settings.guideFraction = 1.0;
        settings.micDeviceId = "mic-7";
        settings.skippedUpdateVersion = "0.2.0";
        // "teleprompter" comes before "pause" to show that entries keep their insertion order
        // instead of being sorted, and the empty list shows that an entry without variants is kept
        // as `[]`.
        settings.customWakes = {{"teleprompter", {"tell a prompter", "teleprompter"}}, {"pause", {}}};
        await(store->save());
        QCOMPARE(
            readFile(path()),
            QByteArray(
                R"({"skinIndex":3,"glideMs":190,"guideFraction":1.0,"language":"en-US","voiceCommands":true,)"
                R"("micDeviceId":"mic-7","fontFamily":"Segoe UI","modelName":"base.en","skippedUpdateVersion":"0.2.0",)"
                R"("customWakes":{"teleprompter":["tell a prompter","teleprompter"],"pause":[]}})"));
        // A second store reads the file afresh, while `settings` still refers to the first store,
        // which must stay alive for the comparison.
        auto reloaded = await(SettingsStore::load(path()));
        QCOMPARE(reloaded->settings(), settings);
    }

    void loadingFallsBackWhole_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("glideMs");
        QTest::addColumn<QStringList>("wakeKeys");
        // True when the load is expected to reject the file, so that the first save must leave a
        // copy of it.
        QTest::addColumn<bool>("damaged");
        QTest::newRow("fraction dropped")
            << QByteArray(R"({"glideMs":250.9})") << 250 << QStringList() << false;
        // Truncation and rounding down differ only below zero: -3.7 must give -3, where rounding
        // down would give -4.
        QTest::newRow("negative fraction toward zero")
            << QByteArray(R"({"glideMs":-3.7})") << -3 << QStringList() << false;
        // A null counts as a key that is not there, so it is no damage and causes no copy.
        QTest::newRow("nulls give defaults")
            << QByteArray(R"({"glideMs":null,"language":null})") << 190 << QStringList() << false;
        // The valid 250 is lost too: one value of the wrong type discards the whole file, so
        // `glideMs` reads 190.
        QTest::newRow("wrong type anywhere gives all defaults")
            << QByteArray(R"({"glideMs":250,"voiceCommands":"yes"})") << 190 << QStringList() << true;
        QTest::newRow("string for a number")
            << QByteArray(R"({"glideMs":"250"})") << 190 << QStringList() << true;
        QTest::newRow("customWakes not an object")
            << QByteArray(R"({"glideMs":200,"customWakes":[]})") << 190 << QStringList() << true;
        QTest::newRow("not an object") << QByteArray("[1]") << 190 << QStringList() << true;
        QTest::newRow("invalid json") << QByteArray("{\"glideMs\":") << 190 << QStringList() << true;
        QTest::newRow("display not an object")
            << QByteArray(R"({"glideMs":250,"prompterDisplay":"glass"})") << 190 << QStringList() << true;
        // The name is required once the object is there. A missing size is accepted, as the row
        // "keys before the others" further down shows.
        QTest::newRow("display without a name")
            << QByteArray(R"({"glideMs":250,"prompterDisplay":{"width":1920}})") << 190 << QStringList()
            << true;
        QTest::newRow("display size not a number")
            << QByteArray(R"({"glideMs":250,"prompterDisplay":{"name":"glass","width":"1920"}})") << 190
            << QStringList() << true;
        QTest::newRow("mirror not text")
            << QByteArray(R"({"glideMs":250,"outputMirror":true})") << 190 << QStringList() << true;
        // Entries inside `customWakes` are judged one by one: "b" holds text and is dropped, "a"
        // and "c" stay, and `glideMs` keeps its 200 because the file does not count as damaged.
        QTest::newRow("non-array wake entry skipped")
            << QByteArray(R"({"glideMs":200,"customWakes":{"a":["x"],"b":"y","c":[]}})") << 200
            << QStringList{"a", "c"} << false;
    }
    // The file stays until the first save; a file that fell back to the defaults is copied
    // before that save replaces it, so learned wake variants can be found again.
    void loadingFallsBackWhole() {
        QFETCH(QByteArray, content);
        QFETCH(bool, damaged);
        writeFile(path(), content);
        auto store = await(SettingsStore::load(path()));
        QTEST(store->settings().glideMs, "glideMs");
        QStringList keys;
        for (const auto& entry : store->settings().customWakes)
            keys.append(entry.first);
        QTEST(keys, "wakeKeys");
        QCOMPARE(store->settings().language, QString("en-US"));
        // Even a rejected file must be untouched by the load, since its bytes are the source for
        // the copy.
        QCOMPARE(readFile(path()), content);

        QStringList reported;
        // Set after the load and before the save, because the copy is made and reported during the
        // save.
        store->setCopyKeptHandler([&](const QString& copy) { reported.append(copy); });
        await(store->save());
        const QStringList copies =
            QDir(m_dir.path()).entryList({"quillory_settings.damaged-*.json"}, QDir::Files);
        // Checks both directions: one copy for a rejected file, none for a file that was merely
        // incomplete or had a fraction dropped.
        QCOMPARE(copies.size(), damaged ? 1 : 0);
        QCOMPARE(reported.size(), copies.size());
        // The guard keeps `reported[0]` off an empty list. Reading through the reported path also
        // proves that it leads to the copy.
        if (damaged)
            QCOMPARE(readFile(reported[0]), content);
        // `init()` does not remove these, and a copy left behind would be counted in the next row.
        for (const QString& copy : copies)
            QFile::remove(m_dir.filePath(copy));
    }

    // Reads a file and writes it back: the old keys come back exactly as the previous version
    // wrote them, the new ones as far as they were set, and a new key's value that is not
    // offered reads as its default without being rewritten.
    void previousAndCurrentFilesReadBothWays_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("showTime");
        QTest::addColumn<int>("countdownSeconds");
        QTest::addColumn<bool>("steadyScroll");
        QTest::addColumn<int>("steadyWpm");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("previous version")
            << previousVersionFile << false << 0 << false << 140 << previousVersionFile;
        const QByteArray everyNewKey = previousVersionWith(
            R"("showTime":true,"countdownSeconds":5,"withoutVoice":"steady","steadyWpm":180)");
        // All four keys differ from their defaults, so all are written, in this same order after
        // the old ones.
        QTest::newRow("every new key") << everyNewKey << true << 5 << true << 180 << everyNewKey;
        // Explicit defaults are dropped on saving, which leaves the file as it would be without
        // the new keys.
        QTest::newRow("new keys at their defaults")
            << previousVersionWith(
                   R"("showTime":false,"countdownSeconds":0,"withoutVoice":"simulated","steadyWpm":140)")
            << false << 0 << false << 140 << previousVersionFile;
        // The three values fare differently. A countdown of 4 reads as 0 but stays 4 in the file;
        // 1000 words a minute reads as the limit 400 but stays 1000; the unknown "fast" reads as
        // the simulated reader and is not written back.
        QTest::newRow("values not offered")
            << previousVersionWith(R"("countdownSeconds":4,"withoutVoice":"fast","steadyWpm":1000)") << false
            << 0 << false << 400 << previousVersionWith(R"("countdownSeconds":4,"steadyWpm":1000)");
        QTest::newRow("null new keys") << previousVersionWith(R"("showTime":null,"withoutVoice":null)")
                                       << false << 0 << false << 140 << previousVersionFile;
    }

    void previousAndCurrentFilesReadBothWays() {
        QFETCH(QByteArray, content);
        writeFile(path(), content);
        auto store = await(SettingsStore::load(path()));
        const Settings& settings = store->settings();
        QCOMPARE(settings.skinIndex, 2);
        QCOMPARE(settings.fontFamily, QString("Georgia"));
        QCOMPARE(settings.customWakes.size(), size_t(1));
        QTEST(settings.showTime, "showTime");
        // The accessor gives the usable value while the number from the file is kept for saving,
        // which is how 4 can read as 0 and still be written as 4. `steadyWpmInRange()` below works
        // the same way.
        QTEST(settings.countdownSecondsOffered(), "countdownSeconds");
        QTEST(settings.withoutVoice == Settings::WithoutVoice::steadyScroll, "steadyScroll");
        QTEST(settings.steadyWpmInRange(), "steadyWpm");
        await(store->save());
        QTEST(readFile(path()), "written");
    }

    // A new key of the wrong type is taken as the old keys' are: the file falls back whole.
    void newKeyOfTheWrongTypeFallsBackWhole_data() {
        QTest::addColumn<QByteArray>("keys");
        QTest::newRow("showTime") << QByteArray(R"("showTime":"yes")");
        QTest::newRow("countdownSeconds") << QByteArray(R"("countdownSeconds":"3")");
        QTest::newRow("withoutVoice") << QByteArray(R"("withoutVoice":1)");
        QTest::newRow("steadyWpm") << QByteArray(R"("steadyWpm":[140])");
    }

    // The old keys in this file are all away from their defaults, so equality with `Settings()`
    // proves that they were discarded along with the bad new key.
    void newKeyOfTheWrongTypeFallsBackWhole() {
        QFETCH(QByteArray, keys);
        writeFile(path(), previousVersionWith(keys));
        auto store = await(SettingsStore::load(path()));
        QCOMPARE(store->settings(), Settings());
    }

    // A directory at the settings path stands in for a file that exists but cannot be read.
    // Loading still succeeds with defaults; saving must throw, because no copy of the old content
    // can be made first.
    void unreadableFileIsNotReplacedWithoutACopy() {
        QVERIFY(QDir().mkpath(path()));
        auto store = await(SettingsStore::load(path()));
        QCOMPARE(store->settings(), Settings());
        store->settings().skinIndex = 2;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(store->save()));
        QVERIFY(QFileInfo(path()).isDir());
        // `QFile::remove` in `init()` does not delete directories, so leaving this one would break
        // the tests that follow.
        QVERIFY(QDir(path()).removeRecursively());
    }

    // A file of the previous version (no display keys) loads with "This window" and no mirror
    // and is written back as it was; a file with them keeps every other key beside them.
    void displayKeysReadBothWays_data() {
        // An empty `display` means that no display is expected, and `displaySize` is then ignored.
        // `mirror` holds the enum value as an int.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QSize>("displaySize");
        QTest::addColumn<int>("mirror");
        QTest::addColumn<QByteArray>("saved");
        const QByteArray previous =
            R"({"skinIndex":3,"glideMs":250,"guideFraction":0.4,"language":"en-GB","voiceCommands":false,)"
            R"("micDeviceId":"mic-7","fontFamily":"Arial","modelName":"tiny.en","skippedUpdateVersion":"0.2.0",)"
            R"("customWakes":{"teleprompter":["tele prompter"]}})";
        // Open-ended form of the file: rows append members that start with a comma and then close
        // the object themselves.
        const QByteArray withoutEnd = previous.chopped(1);
        const QByteArray glass = R"(,"prompterDisplay":{"name":"glass","width":1920,"height":1080})";
        QTest::newRow("previous version")
            << previous << QString() << QSize() << int(MirrorMode::none) << previous;
        QTest::newRow("display and mirror") << withoutEnd + glass + R"(,"outputMirror":"horizontal"})"
                                            << "glass" << QSize(1920, 1080) << int(MirrorMode::horizontal)
                                            << withoutEnd + glass + R"(,"outputMirror":"horizontal"})";
        QTest::newRow("display without mirror")
            << withoutEnd + glass + "}"
            << "glass" << QSize(1920, 1080) << int(MirrorMode::none) << withoutEnd + glass + "}";
        QTest::newRow("vertical mirror only")
            << withoutEnd + R"(,"outputMirror":"vertical"})" << QString() << QSize()
            << int(MirrorMode::vertical) << withoutEnd + R"(,"outputMirror":"vertical"})";
        // `mid(1)` drops the opening brace so the new keys can come first. Saving moves them
        // behind the old keys, display before mirror, and writes the missing width and height as
        // 0.
        QTest::newRow("keys before the others")
            << QByteArray(R"({"outputMirror":"vertical","prompterDisplay":{"name":"glass"},)") +
                   previous.mid(1)
            << "glass" << QSize(0, 0) << int(MirrorMode::vertical)
            << withoutEnd +
                   R"(,"prompterDisplay":{"name":"glass","width":0,"height":0},"outputMirror":"vertical"})";
        QTest::newRow("nulls") << withoutEnd + R"(,"prompterDisplay":null,"outputMirror":null})" << QString()
                               << QSize() << int(MirrorMode::none) << previous;
        // The unknown value reads as no mirror and is lost on saving, because a mirror of `none`
        // is not written.
        QTest::newRow("a mirror this version does not know")
            << withoutEnd + R"(,"outputMirror":"diagonal"})" << QString() << QSize() << int(MirrorMode::none)
            << previous;
    }
    void displayKeysReadBothWays() {
        QFETCH(QByteArray, content);
        QFETCH(QString, display);
        QFETCH(QSize, displaySize);
        writeFile(path(), content);
        auto store = await(SettingsStore::load(path()));
        const Settings& settings = store->settings();
        QCOMPARE(settings.skinIndex, 3);
        QCOMPARE(settings.modelName, QString("tiny.en"));
        QCOMPARE(settings.customWakes.size(), size_t(1));
        QCOMPARE(settings.prompterDisplay.has_value(), !display.isEmpty());
        // Without a stored display there is nothing to compare, and the row's `QSize()` would be
        // -1 by -1.
        if (settings.prompterDisplay)
            QCOMPARE(*settings.prompterDisplay,
                     (StoredDisplay{display, displaySize.width(), displaySize.height()}));
        QFETCH(int, mirror);
        QCOMPARE(int(settings.outputMirror), mirror);
        await(store->save());
        QTEST(readFile(path()), "saved");
        // The saved text can differ from the original content, so this checks that the rewritten
        // form still means the same settings.
        auto reloaded = await(SettingsStore::load(path()));
        QCOMPARE(reloaded->settings(), settings);
    }

    // The remote's keys are written only when they differ from the defaults, so a file of a
    // version without them stays as it was; each reads back as it was written.
    void remoteKeysRoundTrip_data() {
        // `tail` is the expected end of the file. The remote keys follow `customWakes`, so a tail
        // that closes right after it proves that neither key was written.
        QTest::addColumn<bool>("remoteControl");
        QTest::addColumn<QString>("remoteAddress");
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("off, no address") << false << QString() << QByteArray(R"("customWakes":{}})");
        QTest::newRow("on") << true << QString() << QByteArray(R"("customWakes":{},"remoteControl":true})");
        QTest::newRow("on at an address")
            << true << "127.0.0.1"
            << QByteArray(R"("customWakes":{},"remoteControl":true,"remoteAddress":"127.0.0.1"})");
    }
    void remoteKeysRoundTrip() {
        QFETCH(bool, remoteControl);
        QFETCH(QString, remoteAddress);
        QFETCH(QByteArray, tail);
        auto store = await(SettingsStore::load(path()));
        store->settings().remoteControl = remoteControl;
        // An empty column leaves the field at its default instead of assigning an empty string to
        // it.
        if (!remoteAddress.isEmpty())
            store->settings().remoteAddress = remoteAddress;
        await(store->save());
        const QByteArray written = readFile(path());
        QVERIFY2(written.endsWith(tail), written.constData());
        auto reloaded = await(SettingsStore::load(path()));
        QCOMPARE(reloaded->settings(), store->settings());
    }

    void remoteKeysOfTheWrongTypeGiveAllDefaults() {
        // The valid 250 makes the check meaningful: had only the bad key been skipped, `glideMs`
        // would differ from the default.
        writeFile(path(), R"({"glideMs":250,"remoteControl":"yes"})");
        auto store = await(SettingsStore::load(path()));
        QCOMPARE(store->settings(), Settings());
    }

    // Non-text elements of a variant list are converted, not treated as damage: 3 becomes "3" and
    // 2.5 stays "2.5". A null here becomes the text "null", whereas a null for a whole key gives
    // that key's default.
    void wakeVariantsBecomeText() {
        writeFile(path(), R"({"customWakes":{"k":["tele",3,2.5,true,null]}})");
        auto store = await(SettingsStore::load(path()));
        QCOMPARE(store->settings().customWakes.size(), size_t(1));
        QCOMPARE(store->settings().customWakes[0].second, (QStringList{"tele", "3", "2.5", "true", "null"}));
    }
};

// Runs on a `QCoreApplication`, so no display is needed.
QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "test_settings_store.moc"
