/*
 * Pins the exact bytes that buildWav puts around raw audio: a fixed 44-byte header followed by the
 * samples unchanged, where an empty payload still gets the full header.
 */
#include "audio/wav.h"

#include <QTest>
#include <QtEndian>

class TestWav : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void header();
};

void TestWav::header() {
    const QByteArray wav = buildWav(QByteArray(32000, '\x5a'));
    QCOMPARE(wav.size(), 32044);
    // The size at offset 4 leaves out the first eight bytes of the file, so it is 32044 - 8 =
    // 32036, while the size at offset 40 counts the payload alone.
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), 32036u);
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), 32000u);
    QCOMPARE(wav.left(44).toHex(), QByteArray("52494646"
                                              "247d0000"
                                              "57415645"
                                              "666d7420"
                                              "10000000"
                                              "0100"
                                              "0100"
                                              "803e0000"
                                              "007d0000"
                                              "0200"
                                              "1000"
                                              "64617461"
                                              "007d0000"));
    QCOMPARE(wav.mid(44), QByteArray(32000, '\x5a'));
    QCOMPARE(buildWav({}).size(), 44);
}

QTEST_GUILESS_MAIN(TestWav)
#include "test_wav.moc"
