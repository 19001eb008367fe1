/*
 * Checks how two version strings are ordered and how the JSON text of an update manifest becomes a
 * ReleaseInfo or is refused. The two big tests are tables: a function ending in _data fills the
 * rows, and Qt runs the function it is named after once per row. Manifest rows pass through
 * readOutcome, which folds success and the two exception types into one string, so a single column
 * can hold any expected result. The last two tests cover what that string leaves out: the start of
 * the JSON reader's own message, and the values that were read.
 */
#include "updater/release_info.h"

#include <QTest>

#include <optional>

// The manifest's outcome: "ok", "format: <message>" or "type".
static QString readOutcome(const QString& manifest, std::optional<ReleaseInfo>& read) {
    try {
        // The assignment happens only after fromJson has returned, so on a failure the caller's
        // optional stays as it was passed in.
        read = ReleaseInfo::fromJson(manifest);
        return QStringLiteral("ok");
    } catch (const ManifestFormatError& error) {
        return QStringLiteral("format: ") + QString::fromUtf8(error.what());
    } catch (const ManifestTypeError&) {
        return QStringLiteral("type");
    }
}

class TestReleaseInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void compareVersions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("equal") << "0.1.7"
                               << "0.1.7" << 0;
        // As text "10" sorts before "7", because '1' is less than '7'. As numbers 10 is greater,
        // which is the order wanted here.
        QTest::newRow("numbers, not text") << "0.1.10"
                                           << "0.1.7" << 1;
        QTest::newRow("fewer parts, newer") << "0.2"
                                            << "0.1.7" << 1;
        QTest::newRow("missing part counts as 0") << "0.1.7.1"
                                                  << "0.1.7" << 1;
        QTest::newRow("trailing zero") << "0.1"
                                       << "0.1.0" << 0;
        QTest::newRow("older") << "0.1.6"
                               << "0.1.7" << -1;
        // The third parts are "7-beta" and "7". The longer text ranks higher, so a suffix makes a
        // version newer than the bare number.
        QTest::newRow("text part longer") << "0.1.7-beta"
                                          << "0.1.7" << 1;
        // The first parts already decide: "rc2" is not a number and ranks above 0.
        QTest::newRow("letters after digits") << "rc2.0"
                                              << "0.1.7" << 1;
        QTest::newRow("leading zeros") << "0.01.7"
                                       << "0.1.7" << 0;
        // The last part does not fit a 64-bit integer, yet it must still rank above 7 rather than
        // overflow or count as 0.
        QTest::newRow("beyond 64 bits") << "0.1.99999999999999999999999"
                                        << "0.1.7" << 1;
    }
    void compareVersions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        // The leading :: reaches the free function. Without it the name would find this test slot,
        // which takes no arguments.
        const int result = ::compareVersions(a, b);
        // Reduces the result to its sign, so 5 becomes 1 and -3 becomes -1, and the test does not
        // depend on how large the result is.
        QCOMPARE((result > 0) - (result < 0), sign);
        // Swapping the arguments must flip the sign, so each row covers both directions.
        const int reversed = ::compareVersions(b, a);
        QCOMPARE((reversed > 0) - (reversed < 0), -sign);
    }

    void manifests_data() {
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<QString>("outcome");
        const QString entry = QStringLiteral("{\"url\":\"https://example.com/q.msi\"}");
        QTest::newRow("minimal") << "{\"version\":\"0.1.8\"}"
                                 << "ok";
        QTest::newRow("macOS only") << "{\"version\":\"0.1.8\",\"platforms\":{\"macos\":" + entry + "}}"
                                    << "ok";
        QTest::newRow("upper-case digest") << "{\"version\":\"0.1.8\",\"platforms\":{\"windows\":{\"url\":"
                                              "\"https://e/q.msi\",\"sha256\":\"" +
                                                  QString(64, u'A') + "\"}}}"
                                           << "ok";
        QTest::newRow("published date") << "{\"version\":\"0.1.8\",\"published\":\"2026-12-01\"}"
                                        << "ok";
        // An entry that is no object does not spoil the manifest, whereas an object without a
        // "url" does, as a later row shows.
        QTest::newRow("entries that are not objects") << "{\"version\":\"0.1.8\",\"platforms\":{\"linux\":3}}"
                                                      << "ok";
        QTest::newRow("platforms not an object") << "{\"version\":\"0.1.8\",\"platforms\":[1]}"
                                                 << "ok";
        QTest::newRow("not an object") << "[1,2]"
                                       << "format: manifest is not a JSON object";
        QTest::newRow("no version") << "{\"notes\":\"x\"}"
                                    << "format: manifest missing \"version\"";
        // Null counts as missing and is a format error, while a version of another type, such as
        // 8, is a type error.
        QTest::newRow("null version") << "{\"version\":null}"
                                      << "format: manifest missing \"version\"";
        QTest::newRow("empty version") << "{\"version\":\"\"}"
                                       << "format: manifest missing \"version\"";
        // The manifest has upper-case F, the expected message lower-case f: the digest is
        // lower-cased before it is checked.
        QTest::newRow("63 digits") << "{\"version\":\"0.1.8\",\"platforms\":{\"windows\":{\"url\":\"https://"
                                      "e/q.msi\",\"sha256\":\"" +
                                          QString(63, u'F') + "\"}}}"
                                   << "format: bad sha256: " + QString(63, u'f');
        // The doubled backslash leaves a JSON escape in the manifest, so the digest read is 64
        // valid digits plus a real line break. A pattern whose end anchor also matches before a
        // final line break would accept it.
        QTest::newRow("digest with a line break") << "{\"version\":\"0.1.8\",\"platforms\":{\"windows\":{"
                                                     "\"url\":\"https://e/q.msi\",\"sha256\":\"" +
                                                         QString(64, u'a') + "\\n\"}}}"
                                                  << "format: bad sha256: " + QString(64, u'a') + "\n";
        // The Windows entry is fine, but one bad entry refuses the whole manifest, whichever
        // platform the reader runs on.
        QTest::newRow("bad entry of another platform")
            << "{\"version\":\"0.1.8\",\"platforms\":{\"windows\":" + entry + ",\"macos\":{\"bytes\":3}}}"
            << "format: platform entry missing \"url\"";
        // 1e300 is valid JSON but far outside a 64-bit integer, and C++ leaves such a conversion
        // undefined, so the range has to be checked first.
        QTest::newRow("size beyond any file") << "{\"version\":\"0.1.8\",\"platforms\":{\"windows\":{\"url\":"
                                                 "\"https://e/q.msi\",\"bytes\":1e300}}}"
                                              << "format: bad bytes: 1e+300";
        QTest::newRow("version a number") << "{\"version\":8}"
                                          << "type";
        QTest::newRow("bytes a string") << "{\"version\":\"0.1.8\",\"platforms\":{\"windows\":{\"url\":"
                                           "\"https://e/q.msi\",\"bytes\":\"300\"}}}"
                                        << "type";
        QTest::newRow("published a number") << "{\"version\":\"0.1.8\",\"published\":20261201}"
                                            << "type";
        QTest::newRow("notes a list") << "{\"version\":\"0.1.8\",\"notes\":[]}"
                                      << "type";
    }
    void manifests() {
        QFETCH(QString, manifest);
        QFETCH(QString, outcome);
        std::optional<ReleaseInfo> read;
        QCOMPARE(readOutcome(manifest, read), outcome);
    }

    void notJsonFailsWithTheReadersMessage() {
        std::optional<ReleaseInfo> read;
        const QString outcome = readOutcome(QStringLiteral("<html>"), read);
        // Only the start is compared, as the rest of the text belongs to the JSON library and may
        // change with it.
        QVERIFY2(outcome.startsWith(u"format: [json.exception.parse_error"), qPrintable(outcome));
    }

    void readsTheValues() {
        const ReleaseInfo release =
            ReleaseInfo::fromJson(QStringLiteral("{\"version\":\"0.1.8\",\"platforms\":{\"windows\":{\"url\":"
                                                 "\"https://e/q.msi\",\"sha256\":\"%1\","
                                                 "\"bytes\":300.9},\"macos\":{\"url\":\"https://e/q.dmg\"}}}")
                                      .arg(QString(64, u'A')));
        QCOMPARE(release.version, u"0.1.8");
        QCOMPARE(release.notes, QString());
        const std::optional<PlatformRelease> windows = release[QStringLiteral("windows")];
        QVERIFY(windows);
        QCOMPARE(windows->url, u"https://e/q.msi");
        QCOMPARE(windows->sha256, QString(64, u'a'));
        // The fraction is dropped, not rounded: 300.9 becomes 300.
        QCOMPARE(windows->bytes, 300);
        const std::optional<PlatformRelease> macos = release[QStringLiteral("macos")];
        QVERIFY(macos && !macos->sha256 && !macos->bytes);
        QVERIFY(!release[QStringLiteral("linux")]);
    }
};

QTEST_GUILESS_MAIN(TestReleaseInfo)
#include "test_release_info.moc"
