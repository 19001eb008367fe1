#include "models/settings.h"
#include "test_support.h"

#include <QDir>
#include <QTest>

using testing::await;
using testing::readFile;
using testing::writeFile;

namespace {
const QByteArray defaultsFile =
    R"({"skinIndex":0,"glideMs":190,"guideFraction":0.35,"language":"en-US","voiceCommands":true,)"
    R"("micDeviceId":null,"fontFamily":"Segoe UI","modelName":"base.en","skippedUpdateVersion":null,"customWakes":{}})";
}

class SettingsStoreTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.path() + "/quillory_settings.json"; }

private Q_SLOTS:
    void init() { QFile::remove(path()); }

    void defaultsAreWrittenByteExact() {
        auto store = await(SettingsStore::load(path()));
        QVERIFY(!QFile::exists(path()));
        QCOMPARE(store->settings(), Settings());
        await(store->save());
        QCOMPARE(readFile(path()), defaultsFile);
    }

    void changedValuesKeepTheirTypes() {
        auto store = await(SettingsStore::load(path()));
        Settings& settings = store->settings();
        settings.skinIndex = 3;
        settings.guideFraction = 1.0;
        settings.micDeviceId = "mic-7";
        settings.skippedUpdateVersion = "0.2.0";
        settings.customWakes = {{"teleprompter", {"tell a prompter", "teleprompter"}}, {"pause", {}}};
        await(store->save());
        QCOMPARE(
            readFile(path()),
            QByteArray(
                R"({"skinIndex":3,"glideMs":190,"guideFraction":1.0,"language":"en-US","voiceCommands":true,)"
                R"("micDeviceId":"mic-7","fontFamily":"Segoe UI","modelName":"base.en","skippedUpdateVersion":"0.2.0",)"
                R"("customWakes":{"teleprompter":["tell a prompter","teleprompter"],"pause":[]}})"));
        auto reloaded = await(SettingsStore::load(path()));
        QCOMPARE(reloaded->settings(), settings);
    }

    void loadingFallsBackWhole_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("glideMs");
        QTest::addColumn<QStringList>("wakeKeys");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("fraction dropped")
            << QByteArray(R"({"glideMs":250.9})") << 250 << QStringList() << false;
        QTest::newRow("negative fraction toward zero")
            << QByteArray(R"({"glideMs":-3.7})") << -3 << QStringList() << false;
        QTest::newRow("nulls give defaults")
            << QByteArray(R"({"glideMs":null,"language":null})") << 190 << QStringList() << false;
        QTest::newRow("wrong type anywhere gives all defaults")
            << QByteArray(R"({"glideMs":250,"voiceCommands":"yes"})") << 190 << QStringList() << true;
        QTest::newRow("string for a number")
            << QByteArray(R"({"glideMs":"250"})") << 190 << QStringList() << true;
        QTest::newRow("customWakes not an object")
            << QByteArray(R"({"glideMs":200,"customWakes":[]})") << 190 << QStringList() << true;
        QTest::newRow("not an object") << QByteArray("[1]") << 190 << QStringList() << true;
        QTest::newRow("invalid json") << QByteArray("{\"glideMs\":") << 190 << QStringList() << true;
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
        QCOMPARE(readFile(path()), content);

        QStringList reported;
        store->setCopyKeptHandler([&](const QString& copy) { reported.append(copy); });
        await(store->save());
        const QStringList copies =
            QDir(m_dir.path()).entryList({"quillory_settings.damaged-*.json"}, QDir::Files);
        QCOMPARE(copies.size(), damaged ? 1 : 0);
        QCOMPARE(reported.size(), copies.size());
        if (damaged)
            QCOMPARE(readFile(reported[0]), content);
        for (const QString& copy : copies)
            QFile::remove(m_dir.filePath(copy));
    }

    void unreadableFileIsNotReplacedWithoutACopy() {
        QVERIFY(QDir().mkpath(path()));
        auto store = await(SettingsStore::load(path()));
        QCOMPARE(store->settings(), Settings());
        store->settings().skinIndex = 2;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(store->save()));
        QVERIFY(QFileInfo(path()).isDir());
        QVERIFY(QDir(path()).removeRecursively());
    }

    // The remote's keys are written only when they differ from the defaults, so a file of a
    // version without them stays as it was; each reads back as it was written.
    void remoteKeysRoundTrip_data() {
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
        if (!remoteAddress.isEmpty())
            store->settings().remoteAddress = remoteAddress;
        await(store->save());
        const QByteArray written = readFile(path());
        QVERIFY2(written.endsWith(tail), written.constData());
        auto reloaded = await(SettingsStore::load(path()));
        QCOMPARE(reloaded->settings(), store->settings());
    }

    void remoteKeysOfTheWrongTypeGiveAllDefaults() {
        writeFile(path(), R"({"glideMs":250,"remoteControl":"yes"})");
        auto store = await(SettingsStore::load(path()));
        QCOMPARE(store->settings(), Settings());
    }

    void wakeVariantsBecomeText() {
        writeFile(path(), R"({"customWakes":{"k":["tele",3,2.5,true,null]}})");
        auto store = await(SettingsStore::load(path()));
        QCOMPARE(store->settings().customWakes.size(), size_t(1));
        QCOMPARE(store->settings().customWakes[0].second, (QStringList{"tele", "3", "2.5", "true", "null"}));
    }
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "test_settings_store.moc"
