/*
 * Holds readabilityExtract to two standards: exact texts for small hand-written pages, and the
 * output of referenceReadabilityExtract for random and fixture pages. The hand-written rows run
 * through both functions, which ties the reference to known answers before the other tests lean on
 * it. generatedPage turns a seed into a page, so a failing row can be repeated. The last test
 * measures how many words the extraction shares with expected.html and prints a table without
 * asserting anything.
 */
#include "import/page_tree.h"
#include "import/readability.h"
#include "reference_readability.h"
#include "test_support.h"
#include "word_match.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Paragraph texts of at least 25 characters, distinct so that results show which were taken.
QString para(int n) {
    return u"Paragraph number %1 has enough words to count as text"_qs.arg(n);
}

// <p> elements holding para(first) to para(last), and their texts as extracted.
QString paras(int first, int last) {
    QString html;
    for (int n = first; n <= last; ++n)
        html += u"<p>"_qs + para(n) + u"</p>"_qs;
    return html;
}

QString texts(int first, int last) {
    QStringList blocks;
    for (int n = first; n <= last; ++n)
        blocks.append(para(n));
    // The blank line is the separator expected between extracted blocks, so texts(1, 11) is the
    // result for a page whose paras(1, 11) are taken.
    return blocks.join(u"\n\n"_qs);
}

QString page(const QString& body) {
    return u"<!DOCTYPE html><html><head><title>t</title></head><body>"_qs + body + u"</body></html>"_qs;
}

// A random page of nested containers, paragraphs, lists, links and removed or negative parts.
QString generatedPage(quint32 seed, int elements, int maxDepth) {
    // The seed makes the page repeatable as long as the draws below keep their number and order;
    // one extra draw changes the rest of the page.
    QRandomGenerator random(seed);
    static const QStringList tags{u"div"_qs,  u"p"_qs,   u"section"_qs,    u"article"_qs, u"ul"_qs,
                                  u"li"_qs,   u"a"_qs,   u"span"_qs,       u"h2"_qs,      u"td"_qs,
                                  u"form"_qs, u"nav"_qs, u"blockquote"_qs, u"br"_qs,      u"pre"_qs};
    static const QStringList classes{{},      u"post"_qs,         u"comment"_qs, u"content"_qs, u"sidebar"_qs,
                                     u"x"_qs, u"main-comments"_qs};
    // The no-break space and the double blank put white space in the text that both versions must
    // normalise alike.
    static const QStringList words{u"alpha"_qs,  u"beta,"_qs, u"gamma"_qs,   u"delta."_qs,
                                   u"\u00a0"_qs, u"  "_qs,    u"epsilon"_qs, u"zeta,"_qs};
    QString html;
    QStringList open;
    // A step closes a tag, adds text or opens a tag, so the page holds fewer tags than the count
    // passed as elements suggests.
    for (int i = 0; i < elements; ++i) {
        const int action = random.bounded(10);
        // Draws 0 to 2 close the innermost tag, 3 to 5 add text and 6 to 9 open a tag. With
        // nothing open, 0 to 2 add text instead. At maxDepth the step closes a tag whatever was
        // drawn, which keeps the nesting within the limit.
        if ((action < 3 && !open.isEmpty()) || open.size() >= maxDepth) {
            html += u"</"_qs + open.takeLast() + u'>';
            continue;
        }
        if (action < 6) {
            // The upper bound is exclusive, so a step adds 1 to 29 words.
            for (int w = random.bounded(1, 30); w > 0; --w)
                html += words[random.bounded(words.size())] + u' ';
            continue;
        }
        const QString tag = tags[random.bounded(tags.size())];
        const QString cls = classes[random.bounded(classes.size())];
        html += u'<' + tag + (cls.isEmpty() ? QString() : u" class=\""_qs + cls + u'"') + u'>';
        // A br element has no end tag, so putting it on the stack would later write a stray one
        // and count towards the depth.
        if (tag != u"br")
            open.append(tag);
    }
    // Tags still open at this point get no end tag; closing them is left to the HTML parser.
    return page(html);
}

QString fixturePages() {
    return testing::fixture(u"readability-pages"_qs);
}

} // namespace

class TestReadability : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void extracts_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no paragraph of 25 characters") << page(u"<p>short</p><div>also short</div>"_qs) << "";
        QTest::newRow("everything inside a form")
            << page(u"<form><p>"_qs + para(1) + u"</p><p>"_qs + para(2) + u"</p></form>"_qs) << "";
        QTest::newRow("no body in a frameset") << u"<html><frameset><frame src=a></frameset></html>"_qs << "";
        // The comment list holds three paragraphs against one, so it would be the richer block if
        // its class did not remove it first.
        QTest::newRow("negative class removed with its content")
            << page(u"<div class=x><p>"_qs + para(1) + u"</p></div><div class=comment-list><p>"_qs + para(2) +
                    u"</p><p>"_qs + para(3) + u"</p><p>"_qs + para(4) + u"</p></div>"_qs)
            << para(1);
        QTest::newRow("positive and negative class stays")
            << page(u"<div class=x><p>"_qs + para(1) + u"</p></div><div class=main-comments><p>"_qs +
                    para(2) + u"</p><p>"_qs + para(3) + u"</p><p>"_qs + para(4) + u"</p></div>"_qs)
            << para(2) + u"\n\n"_qs + para(3) + u"\n\n"_qs + para(4);
        // The class is matched by substring: "downloads" ends in "ads", and its paragraph is lost.
        QTest::newRow("ads also matches downloads")
            << page(u"<div class=downloads><p>"_qs + para(1) + u"</p></div>"_qs) << "";
        QTest::newRow("equal scores: the first credited wins")
            << page(u"<div><p>"_qs + para(1) + u"</p></div><div><p>"_qs + para(2) + u"</p></div>"_qs)
            << para(1);
        // The heading and the list item have three words each, so the different outcome comes from
        // the element, not from the length.
        QTest::newRow("short heading kept, short item dropped")
            << page(u"<div><h2>Three word title</h2><p>"_qs + para(1) +
                    u"</p><ul><li>Three word item</li></ul></div>"_qs)
            << u"Three word title\n\n"_qs + para(1);
        // 29 of the item's 39 characters are link text, about 74 percent.
        QTest::newRow("item made mostly of links dropped")
            << page(u"<div><p>"_qs + para(1) +
                    u"</p><ul><li><a href=#>a long link text that runs on</a> and a bit</li></ul></div>"_qs)
            << para(1);
        // The two halves run together as "linesecond"; the row pins that result for both versions.
        QTest::newRow("line break adds no separator")
            << page(u"<div><p>first part of the line<br>second part of it</p></div>"_qs)
            << "first part of the linesecond part of it";
        QTest::newRow("white space and no-break spaces normalised")
            << page(u"<p>  lots&nbsp;&nbsp; of\n\tspace here and more text   </p>"_qs)
            << "lots of space here and more text";
        QTest::newRow("paragraphs directly in the body")
            << page(u"<p>"_qs + para(1) + u"</p><p>"_qs + para(2) + u"</p>"_qs)
            << para(1) + u"\n\n"_qs + para(2);
        // Six paragraphs win, the neighbour with five joins them, and the one with a single
        // paragraph stays out although it is long enough to count as text.
        QTest::newRow("strong sibling joins, weak one does not")
            << page(u"<div>"_qs + paras(1, 6) + u"</div><div>"_qs + paras(7, 11) + u"</div><div>"_qs +
                    paras(12, 12) + u"</div>"_qs)
            << texts(1, 11);
        QTest::newRow("removed tags never read")
            << page(u"<div><p>"_qs + para(1) + u"<script>var x = 1;</script></p><nav><p>"_qs + para(2) +
                    u"</p></nav></div>"_qs)
            << para(1);
    }
    void extracts() {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(readabilityExtract(html), expected);
        // The reference is checked against the same text because the tests below use it as their
        // sole yardstick.
        QCOMPARE(referenceReadabilityExtract(html), expected);
    }

    // The bottom-up figures must give exactly what the step-by-step walk gives.
    void matchesTheStepByStepVersionOnGeneratedTrees_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("elements");
        QTest::addColumn<int>("maxDepth");
        // Forty small pages vary the mixture of tags and classes; the two rows after them stretch
        // depth and width instead.
        for (quint32 seed = 1; seed <= 40; ++seed)
            QTest::addRow("mixed %u", seed) << seed << 400 << 12;
        // Of 100 steps about 37 push a tag and 30 close one, so the nesting tends to deepen over
        // the 6000 steps.
        QTest::newRow("deep") << 1000u << 6000 << 800;
        // With two tags open the next step has to close one, so the page becomes a long run of
        // shallow siblings.
        QTest::newRow("wide") << 2000u << 8000 << 2;
    }
    void matchesTheStepByStepVersionOnGeneratedTrees() {
        QFETCH(quint32, seed);
        QFETCH(int, elements);
        QFETCH(int, maxDepth);
        const QString html = generatedPage(seed, elements, maxDepth);
        QCOMPARE(readabilityExtract(html), referenceReadabilityExtract(html));
    }

    void matchesTheStepByStepVersionOnFixturePages() {
        const QStringList pages = QDir(fixturePages()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Without this check a missing or empty fixture folder would let the loop run zero times
        // and the test pass.
        QVERIFY(pages.size() > 50);
        for (const QString& name : pages) {
            const QString html =
                QString::fromUtf8(testing::readFile(fixturePages() + u'/' + name + u"/source.html"_qs));
            QCOMPARE(readabilityExtract(html), referenceReadabilityExtract(html));
        }
    }

    // Not a pass mark: how close the extraction comes to a mature extractor's article text.
    void reportsRecallAndPrecisionOnFixturePages() {
        const QStringList pages = QDir(fixturePages()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        double recallSum = 0;
        double precisionSum = 0;
        qInfo("| page | expected words | extracted words | recall | precision |");
        qInfo("|---|---|---|---|---|");
        for (const QString& name : pages) {
            const QString folder = fixturePages() + u'/' + name;
            // expected.html is turned into words without going through the extractor, since it is
            // the yardstick and not the subject.
            const QStringList expected =
                wordsOf(PageTree(QString::fromUtf8(testing::readFile(folder + u"/expected.html"_qs)))
                            .normalizedText(0));
            const QStringList extracted = wordsOf(
                readabilityExtract(QString::fromUtf8(testing::readFile(folder + u"/source.html"_qs))));
            // Recall asks how much of the expected text was extracted, precision how much of the
            // extracted text was expected, hence the swapped arguments. If 80 of 100 expected
            // words turn up among 160 extracted ones, recall is 0.80 and precision 0.50.
            const double recall = sharedWordShare(expected, extracted);
            const double precision = sharedWordShare(extracted, expected);
            recallSum += recall;
            precisionSum += precision;
            // The casts match %lld, because the width of Qt's size type depends on the platform.
            qInfo("| %s | %lld | %lld | %.2f | %.2f |", qPrintable(name), qlonglong(expected.size()),
                  qlonglong(extracted.size()), recall, precision);
        }
        // The means are taken over pages, so a short page weighs as much as a long one.
        qInfo("| mean of %lld pages | | | %.2f | %.2f |", qlonglong(pages.size()),
              recallSum / double(pages.size()), precisionSum / double(pages.size()));
    }
};

QTEST_GUILESS_MAIN(TestReadability)
#include "test_readability.moc"
