/*
 * Builds pages of words at made-up coordinates and checks the plain text that pdfLayoutText makes
 * of them. The helpers place words by simple arithmetic, so a row of layout_data states a layout
 * as texts and baselines and needs no PDF file. Vertical positions grow down the page: a later
 * line has a larger baseline. The expected texts put a blank line between paragraphs and a single
 * space where two lines join.
 */
#include "import/pdf_layout.h"

#include <QTest>

namespace {

// A printed line: its words laid out left to right from `left`, each character half the type
// size wide, standing on the baseline.
PdfLine printed(const QString& text, double left, double baseline, double size = 10) {
    PdfLine line;
    double x = left;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        const double width = 0.5 * size * double(word.size());
        // The box reaches from one type size above the baseline down to it. "Hello" at size 10
        // from 50 spans 50 to 75, and the gap of half the type size puts the next word at 80.
        line.append({word, x, baseline - size, x + width, baseline, true});
        x += width + 0.5 * size;
    }
    return line;
}

// Lines of body text in one column, 12 points apart, starting at the baseline.
QList<PdfLine> column(const QStringList& texts, double baseline = 100) {
    QList<PdfLine> lines;
    for (const QString& text : texts) {
        // The default size of 10 with this step of 12 is the normal spacing that the gap row
        // departs from.
        lines.append(printed(text, 50, baseline));
        baseline += 12;
    }
    return lines;
}

PdfPage page(const QList<PdfLine>& lines) {
    return {lines, 800};
}

// At size 10 these 57 and 59 characters run from 50 to 335 and 345, while "ends here." stops at
// 100. The paragraph rows rest on that contrast, so a replacement must stay about as long.
const QString fullLine1 = u"The first line of this paragraph runs the whole width and"_qs;
const QString fullLine2 = u"the second line of this paragraph runs as wide as the first"_qs;

} // namespace

// Lets a test data column hold the pages. The macro specialises a template of Qt's, so it has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<PdfPage>)

class TestPdfLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layout_data() {
        QTest::addColumn<QList<PdfPage>>("pages");
        QTest::addColumn<QString>("text");
        QTest::newRow("lines of a paragraph join")
            << QList<PdfPage>{page(column({fullLine1, fullLine2, u"and ends here."_qs}))}
            << fullLine1 + u' ' + fullLine2 + u" and ends here."_qs;
        // The second column starts at 148, which is 36 points below the line at 112, against 12
        // points within a paragraph.
        QTest::newRow("a gap starts a paragraph")
            << QList<PdfPage>{page(column({fullLine1, u"ends here."_qs}) + column({u"Next one."_qs}, 148))}
            << fullLine1 + u" ends here.\n\nNext one."_qs;
        // The spacing is even here, so the early line end together with the full stop is what
        // marks the break.
        QTest::newRow("a short line that ends a sentence ends its paragraph")
            << QList<PdfPage>{page(column({fullLine1, u"ends here."_qs, fullLine2, u"too."_qs}))}
            << fullLine1 + u" ends here.\n\n"_qs + fullLine2 + u" too."_qs;
        QTest::newRow("a larger type starts a paragraph")
            << QList<PdfPage>{page({printed(u"Heading"_qs, 50, 100, 14), printed(fullLine1, 50, 116)})}
            << u"Heading\n\n"_qs + fullLine1;
        QTest::newRow("a word broken at the line end is mended")
            << QList<PdfPage>{page(column({u"here is an exam-"_qs, u"ple of it"_qs}))}
            << "here is an example of it";
        // "cyber-attacks" stands unbroken earlier in the same line, which shows that the hyphen
        // belongs to the word. "exam-" in the row above has no such evidence.
        QTest::newRow("a word the document hyphenates keeps its hyphen")
            << QList<PdfPage>{page(
                   column({u"cyber-attacks are common and these cyber-"_qs, u"attacks grow"_qs}))}
            << "cyber-attacks are common and these cyber-attacks grow";
        QTest::newRow("a capitalised second part keeps the hyphen")
            << QList<PdfPage>{page(column({u"in Nord-"_qs, u"Amerika und"_qs}))} << "in Nord-Amerika und";
        QTest::newRow("a hyphen standing for a word's second half stays")
            << QList<PdfPage>{page(column({u"für Haus-"_qs, u"und Gartenarbeit"_qs}))}
            << "für Haus- und Gartenarbeit";
        // The soft hyphen at the line end goes, while the one inside the word is expected to stay.
        QTest::newRow("a soft hyphen goes")
            << QList<PdfPage>{page(column({u"Tele\u00ADpromp\u00AD"_qs, u"ter"_qs}))} << "Tele\u00ADprompter";
        QTest::newRow("a line cut in two is one line")
            << QList<PdfPage>{page({printed(u"Hello"_qs, 50, 100), printed(u"World"_qs, 200, 100)})}
            << "Hello World";
        // Both bullets come before both items in the list, so they have to be paired by the shared
        // baselines 100 and 112, not by list order.
        QTest::newRow("a bullet printed apart joins its item, and items stay apart")
            << QList<PdfPage>{page({printed(u"•"_qs, 50, 100), printed(u"•"_qs, 50, 112),
                                    printed(u"first item"_qs, 60, 100), printed(u"second item"_qs, 60, 112)})}
            << "• first item\n\n• second item";
        QTest::newRow("a bullet of a symbol font shows as a bullet")
            << QList<PdfPage>{page(column({u"\U000900B0 first item"_qs, u"\U000900B0 second item"_qs}))}
            << "• first item\n\n• second item";
        QTest::newRow("lines of a table of contents stay apart")
            << QList<PdfPage>{page(
                   column({u"Notices . . . . . . vii"_qs, u"Trademarks . . . . . . viii"_qs}))}
            << "Notices . . . . . . vii\n\nTrademarks . . . . . . viii";
        QTest::newRow("a paragraph runs on across a page break")
            << QList<PdfPage>{page(column({fullLine1})), page(column({u"ends on the next page."_qs}))}
            << fullLine1 + u" ends on the next page."_qs;
        QTest::newRow("a sentence ending at a page break ends its paragraph")
            << QList<PdfPage>{page(column({u"It ends."_qs})), page(column({u"Another starts."_qs}))}
            << "It ends.\n\nAnother starts.";
        // The header repeats unchanged, the footer differs in its number alone, and a bare number
        // shares the footer's baseline further right.
        const auto reportPage = [](int number, const QString& body) {
            return page({printed(u"Annual Report 2024"_qs, 50, 40), printed(body, 50, 100),
                         printed(u"Page %1 of 3"_qs.arg(number), 50, 780),
                         printed(QString::number(number), 400, 780)});
        };
        QTest::newRow("running headers, footers and page numbers go")
            << QList<PdfPage>{reportPage(1, u"First page."_qs), reportPage(2, u"Second page."_qs),
                              reportPage(3, u"Third page."_qs)}
            << "First page.\n\nSecond page.\n\nThird page.";
        // One page offers no repetition to mark a line as a running header, so even the lone
        // number is expected to stay.
        QTest::newRow("a single page keeps its top and bottom lines")
            << QList<PdfPage>{page({printed(u"Annual Report 2024"_qs, 50, 40, 14),
                                    printed(u"Body."_qs, 50, 100), printed(u"1"_qs, 400, 780)})}
            << "Annual Report 2024\n\nBody.\n\n1";
        QTest::newRow("no pages") << QList<PdfPage>{} << "";
    }
    void layout() {
        QFETCH(QList<PdfPage>, pages);
        QFETCH(QString, text);
        QCOMPARE(pdfLayoutText(pages), text);
    }
};

QTEST_GUILESS_MAIN(TestPdfLayout)
#include "test_pdf_layout.moc"
