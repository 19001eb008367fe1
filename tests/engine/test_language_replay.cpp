#include "misreading.h"

#include <QFile>
#include <QTest>

// A reading in another language than English, replayed against the engine without audio: the
// script's words as a recognizer hears them, with similar words, missed words, accents left off
// and extra words, in the tracker's batches.
class TestLanguageReplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void germanReadingIsFollowed();
};

void TestLanguageReplay::germanReadingIsFollowed() {
    QFile file(QStringLiteral(QUILLORY_TEST_DATA "/languages/de.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString script = QString::fromUtf8(file.readAll());
    for (quint32 seed = 1; seed <= 10; ++seed) {
        const ReplayScore score = replay(script, Alphabet::unicode, misread(script, MisreadingRates{}, seed));
        QVERIFY2(
            score.nearShare >= 0.9,
            qPrintable(
                QStringLiteral("seed %1: %2 of the batches within 3 words").arg(seed).arg(score.nearShare)));
        QVERIFY2(score.finalPosition >= score.tokens - 3,
                 qPrintable(QStringLiteral("seed %1: ends at %2 of %3")
                                .arg(seed)
                                .arg(score.finalPosition)
                                .arg(score.tokens)));
    }
}

QTEST_GUILESS_MAIN(TestLanguageReplay)
#include "test_language_replay.moc"
