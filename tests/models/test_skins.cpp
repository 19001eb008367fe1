/*
 * Checks skin lookup by index: three rows compare names and colours, and a further test covers
 * indexes outside the table.
 */
#include "models/skins.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestSkins : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void table_data();
    void table();
    void indexOutsideTheTableFallsBackToClassic();
};

void TestSkins::table_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRgb>("text");
    QTest::addColumn<QRgb>("background");
    QTest::addColumn<QRgb>("band");
    // Colours are 0xAARRGGBB, so the band's leading 0x17 is its opacity: 23 of 255, about 9
    // percent.
    QTest::newRow("default") << 0 << u"Classic"_s << 0xFFFFFFFFu << 0xFF000000u << 0x17FFFFFFu;
    QTest::newRow("light skin with a white band")
        << 4 << u"Paper"_s << 0xFF1F2937u << 0xFFF7F2E7u << 0xB3FFFFFFu;
    QTest::newRow("last") << 5 << u"Slate"_s << 0xFFE6E9F2u << 0xFF1B2233u << 0x12E6E9F2u;
}

void TestSkins::table() {
    QFETCH(int, index);
    const Skin& skin = skinAt(index);
    QTEST(skin.name, "name");
    QTEST(skin.textColor.rgba(), "text");
    QTEST(skin.backgroundColor.rgba(), "background");
    QTEST(skin.bandColor.rgba(), "band");
}

void TestSkins::indexOutsideTheTableFallsBackToClassic() {
    QCOMPARE(skinTable().size(), 6u);
    // Valid indexes are 0 to 5, so -1 and 6 are the nearest misses on either side; both must give
    // the first skin.
    for (qsizetype index : {-1, 6, 1000})
        QCOMPARE(skinAt(index).name, u"Classic"_s);
    QCOMPARE(skinAt(3).name, u"Terminal Green"_s);
}

QTEST_GUILESS_MAIN(TestSkins)
#include "test_skins.moc"
