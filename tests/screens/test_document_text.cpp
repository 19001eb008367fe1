/*
 * Checks that an edit made to a script's document form is carried back into the script text
 * without disturbing the characters around it. Fixed rows pin the exact result for CRLF, lone CR,
 * LF and U+2028, while random rounds check a looser rule: the new text, shown again, matches what
 * was edited. Both call documentForm and applyDocumentEdit directly, so no window is needed.
 */
#include "screens/document_text.h"

#include <QRandomGenerator>
#include <QTest>

namespace {
// What the editor's document shows of a text, with its soft line breaks counted as breaks.
QString shownBreaks(QStringView text) {
    // A typed soft break is stored as "\n", which shows as U+2029 although the edited document
    // held U+2028. Folding both into U+2029 lets the random test compare them.
    return documentForm(text).replace(QChar(0x2028), QChar(0x2029));
}
} // namespace

class TestDocumentText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void editKeepsTheTextAroundIt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("result");
        QTest::newRow("no change") << QStringLiteral("a\r\nb\u00A0c") << QStringLiteral("a\u2029b\u00A0c")
                                   << QStringLiteral("a\r\nb\u00A0c");
        QTest::newRow("typed letter") << QStringLiteral("a\r\nb\u00A0c") << QStringLiteral("a\u2029bx\u00A0c")
                                      << QStringLiteral("a\r\nbx\u00A0c");
        QTest::newRow("typed line break")
            << QStringLiteral("a\r\nb") << QStringLiteral("a\u2029b\u2029") << QStringLiteral("a\r\nb\n");
        QTest::newRow("typed soft line break")
            << QStringLiteral("a\u2028b") << QStringLiteral("a\u2028b\u2028") << QStringLiteral("a\u2028b\n");
        QTest::newRow("removed CRLF")
            << QStringLiteral("a\r\nb") << QStringLiteral("ab") << QStringLiteral("ab");
        QTest::newRow("markers around lines")
            << QStringLiteral("x a\r\nb y") << QStringLiteral("x **a\u2029b** y")
            << QStringLiteral("x **a\r\nb** y");
        QTest::newRow("markers taken away") << QStringLiteral("x **a\r\nb** y")
                                            << QStringLiteral("x a\u2029b y") << QStringLiteral("x a\r\nb y");
        // A plain "\n" after the lone CR would merge with it into one CRLF, so the new break is
        // written as "\r\n".
        QTest::newRow("break typed after a lone CR stays a second break")
            << QStringLiteral("a\r") << QStringLiteral("a\u2029\u2029") << QStringLiteral("a\r\r\n");
        // Removing only the "x" would leave "\r\n", a single break. The extra CR keeps two.
        QTest::newRow("CR and LF brought together stay two breaks")
            << QStringLiteral("a\rx\nb") << QStringLiteral("a\u2029\u2029b") << QStringLiteral("a\r\r\nb");
    }
    void editKeepsTheTextAroundIt() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, result);
        QCOMPARE(applyDocumentEdit(text, shown), result);
    }

    // Random texts of line breaks of every kind and random edits of one or two places: the
    // new text always shows what the document shows.
    void anyEditShowsWhatTheDocumentShows() {
        QRandomGenerator random(20261215);
        const QString alphabet = QStringLiteral("ab*\r\n \u00A0\u2028\u2029");
        const auto randomText = [&](int length) {
            QString text;
            for (int i = 0; i < length; ++i)
                text += alphabet[random.bounded(int(alphabet.size()))];
            return text;
        };
        const auto edit = [&](QString& shown, int longest) {
            // The bound is exclusive, so the + 1 allows an edit at the very end and keeps the
            // bound above zero for empty text.
            const int at = random.bounded(int(shown.size()) + 1);
            // The remainder caps the removal at longest characters: with longest 2, a draw of 7
            // removes 7 % 3 = 1.
            const int removed = random.bounded(int(shown.size()) - at + 1) % (longest + 1);
            shown.replace(at, removed, documentForm(randomText(random.bounded(4))));
        };
        for (int round = 0; round < 20000; ++round) {
            const QString text = randomText(random.bounded(12));
            QString shown = documentForm(text);
            edit(shown, 12);
            if (round % 2)
                edit(shown, 2);
            const QString result = applyDocumentEdit(text, shown);
            // The seed is fixed, so the round number in the message is enough to find a failing
            // case again.
            QVERIFY2(shownBreaks(result) == shownBreaks(shown), qPrintable(QString::number(round)));
        }
    }
};

QTEST_GUILESS_MAIN(TestDocumentText)
#include "test_document_text.moc"
