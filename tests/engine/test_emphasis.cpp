/*
 * Checks how pieces of text with asterisk markers become styled display words. Rows of
 * hand-written pieces or texts are parsed, flattened to one string by render and compared with the
 * expected string. Two further tests hold the display words against the output of tokenize, over
 * seeded random texts and over web pages from the fixtures. Both go through
 * verifyDisplayWordsAreTokens, whose failing checks return from that helper alone, so each caller
 * has to ask for the failure before it goes on.
 */
#include "engine/emphasis.h"
#include "engine/tokens.h"
#include "test_support.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>
#include <QTextDocumentFragment>

using namespace Qt::Literals::StringLiterals;

namespace {

// "text|bi" per word, words joined by " / ", paragraphs by " // ".
QString render(const QList<StyledWord>& words) {
    // A word without style gets no bar, so a plain word stays as it is and a bold italic "both"
    // becomes "both|bi". Bold comes first, so expected strings must say "bi", not "ib".
    QStringList parts;
    for (const StyledWord& word : words) {
        QString flags = QString(word.bold ? u"b"_s : QString()) + (word.italic ? u"i"_s : QString());
        parts.append(flags.isEmpty() ? word.text : word.text + u'|' + flags);
    }
    return parts.join(u" / "_s);
}

// A paragraph without words adds an empty string and so keeps its place between the separators.
QString render(const QList<QList<StyledWord>>& paragraphs) {
    QStringList parts;
    for (const auto& words : paragraphs)
        parts.append(render(words));
    return parts.join(u" // "_s);
}

// The display words of all paragraphs must be the tokens of the whole text, one for one.
void verifyDisplayWordsAreTokens(const QString& text) {
    const QStringList tokens = tokenize(text);
    // The index runs on across paragraphs, because the tokens come from the whole text in one
    // list.
    qsizetype index = 0;
    for (const QList<StyledWord>& paragraph : styledParagraphs(text)) {
        for (const StyledWord& word : paragraph) {
            // Must come before the comparison below, which would otherwise read past the end of
            // the tokens.
            if (index == tokens.size())
                QFAIL(qPrintable(u"extra display word "_s + word.text));
            QCOMPARE(normalize(word.text), tokens[index]);
            ++index;
        }
    }
    // Catches the opposite case, tokens left over that no display word stands for.
    QCOMPARE(index, tokens.size());
}

// A text made of the pieces that trouble the markup: words, punctuation-only pieces,
// markers in every position, non-ASCII letters, curly quotes, blank and white-space lines.
QString randomScript(QRandomGenerator& random) {
    static const QStringList words{u"the"_s,  u"Word"_s,   u"don't"_s, u"x"_s, u"42"_s,     u"foo_bar"_s,
                                   u"café"_s, u"Привет"_s, u"ß"_s,     u"İ"_s, u"\u212A"_s, u"Don’t"_s,
                                   u"é"_s,    u"naïve"_s,  u"日本"_s,  u"Σ"_s, u"𝐀"_s,      u"U.S.A."_s};
    static const QStringList punctuation{u"—"_s, u"–"_s, u"&"_s, u"…"_s, u"("_s, u")"_s, u"“"_s, u"”"_s,
                                         u"‘"_s, u"«"_s, u"»"_s, u"["_s, u"{"_s, u"."_s, u","_s, u"!?"_s};
    static const QStringList markers{u"*"_s, u"**"_s, u"***"_s, u"****"_s};
    static const QStringList spaces{u" "_s,      u"  "_s,     u"\t"_s,     u"\n"_s,     u"\n\n"_s,
                                    u"\n  \n"_s, u"\r\n"_s,   u"\u00A0"_s, u"\u2028"_s, u"\u2029"_s,
                                    u"\uFEFF"_s, u"\u3000"_s, u"\n\t\n"_s, u"\u2003"_s};
    // The upper end of bounded is exclusive, so the index fits every list that is not empty.
    auto pick = [&random](const QStringList& list) { return list[random.bounded(int(list.size()))]; };
    // One text in four begins with white space, the others directly with a piece.
    QString text = random.bounded(4) == 0 ? pick(spaces) : QString();
    const int pieces = random.bounded(1, 30);
    for (int p = 0; p < pieces; ++p) {
        QString piece;
        // One to four parts are glued together without a space, so markers land before, after and
        // inside words, as in "**Word," or "x*42".
        const int parts = random.bounded(1, 5);
        for (int i = 0; i < parts; ++i) {
            switch (random.bounded(3)) {
            case 0:
                piece += pick(words);
                break;
            case 1:
                piece += pick(punctuation);
                break;
            default:
                piece += pick(markers);
                break;
            }
        }
        // White space follows each piece, so the text also ends with it.
        text += piece + pick(spaces);
    }
    return text;
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with "_data" adds, so the
// two must keep matching names and column types.
class TestEmphasis : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void displayWords_data();
    void displayWords();
    void paragraphs_data();
    void paragraphs();
    void displayWordsAreTokensOfGeneratedTexts();
    void displayWordsAreTokensOfRealPages();
};

void TestEmphasis::displayWords_data() {
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("words");
    QTest::newRow("italic word with comma")
        << QStringList{u"*Hello*,"_s, u"after"_s} << u"Hello,|i / after"_s;
    QTest::newRow("bold over two words")
        << QStringList{u"**two"_s, u"words**"_s, u"plain"_s} << u"two|b / words|b / plain"_s;
    QTest::newRow("bold and italic") << QStringList{u"***both***"_s, u"after"_s} << u"both|bi / after"_s;
    QTest::newRow("standalone markers")
        << QStringList{u"**"_s, u"loud"_s, u"**"_s, u"quiet"_s} << u"loud|b / quiet"_s;
    // The comma and the curly quotes lie outside the markers, yet the style covers the whole
    // display word.
    QTest::newRow("quotes stay around the word") << QStringList{u"“*Yes*,”"_s} << u"“Yes,”|i"_s;
    QTest::newRow("markers inside a word") << QStringList{u"un*believ*able"_s} << u"un*believ*able"_s;
    QTest::newRow("open marker to paragraph end")
        << QStringList{u"*open"_s, u"never"_s, u"closed"_s} << u"open|i / never|i / closed|i"_s;
    // The four asterisks after "b" end the bold once. Taken as two switches they would turn it off
    // and on again, and "c" would come out bold.
    QTest::newRow("closing flags set once")
        << QStringList{u"**a"_s, u"b****"_s, u"c"_s} << u"a|b / b|b / c"_s;
    QTest::newRow("full stop") << QStringList{u"Hello"_s, u"."_s} << u"Hello."_s;
    // A dash standing alone carries no token, so it joins the word before it and keeps the space,
    // while the full stop above joins without one.
    QTest::newRow("spaced dash") << QStringList{u"Wait"_s, u"—"_s, u"no"_s} << u"Wait — / no"_s;
    QTest::newRow("spaced ampersand") << QStringList{u"Tom"_s, u"&"_s, u"Jerry"_s} << u"Tom & / Jerry"_s;
    QTest::newRow("brackets") << QStringList{u"("_s, u"aside"_s, u")"_s} << u"(aside)"_s;
    QTest::newRow("opening quote") << QStringList{u"“"_s, u"Quote"_s} << u"“Quote"_s;
    // With no word before it, the dash goes to the front of the next word, here without a space.
    QTest::newRow("leading dash is a prefix") << QStringList{u"—"_s, u"Well"_s} << u"—Well"_s;
    // An opening bracket normally waits for the next word; at the end there is none, so it joins
    // the last one.
    QTest::newRow("trailing opening piece") << QStringList{u"end"_s, u"("_s} << u"end("_s;
    QTest::newRow("punctuation only") << QStringList{u"—"_s, u"…"_s} << QString();
    QTest::newRow("markers only") << QStringList{u"**"_s, u"*"_s} << QString();
    // The "!" joins "word" and takes over its bold; its own italic is dropped, so the flags are
    // "b" and not "bi".
    QTest::newRow("merged punctuation loses its style")
        << QStringList{u"**word**"_s, u"*!*"_s, u"next"_s} << u"word!|b / next"_s;
    QTest::newRow("marker next to a capital that lower-cases to ASCII")
        << QStringList{u"*İ"_s, u"\u212A*"_s, u"x"_s} << u"İ|i / \u212A|i / x"_s;
}

void TestEmphasis::displayWords() {
    QFETCH(QStringList, pieces);
    QFETCH(QString, words);
    QCOMPARE(render(mergeStyledTokens(parseEmphasis(pieces))), words);
}

void TestEmphasis::paragraphs_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("paragraphs");
    // The marker before "open" is never closed, but "closed" in the next paragraph is plain again
    // and only "x" has its own italic.
    QTest::newRow("emphasis stops at the paragraph end")
        << u"*open never\nclosed *x*"_s << u"open|i / never|i // closed / x|i"_s;
    QTest::newRow("empty lines make no paragraph") << u"\n\na\n\n\nb\n"_s << u"a // b"_s;
    // Unlike an empty line, a line of spaces and tabs yields an empty paragraph, seen as nothing
    // between two separators.
    QTest::newRow("white-space line is a paragraph without words") << u"a\n \t \nb"_s << u"a //  // b"_s;
    QTest::newRow("carriage returns are white space") << u"a\r\nb"_s << u"a // b"_s;
}

void TestEmphasis::paragraphs() {
    QFETCH(QString, text);
    QFETCH(QString, paragraphs);
    QCOMPARE(render(styledParagraphs(text)), paragraphs);
}

void TestEmphasis::displayWordsAreTokensOfGeneratedTexts() {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(20261215);
    for (int i = 0; i < 5000; ++i) {
        const QString text = randomScript(random);
        verifyDisplayWordsAreTokens(text);
        // Stops at the first bad text and prints it; the helper's message names only the word.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(u"text: "_s + text));
    }
}

void TestEmphasis::displayWordsAreTokensOfRealPages() {
    const QDir pages(testing::fixture(u"readability-pages"_s));
    const QStringList names = pages.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Without this check a missing or empty fixture folder would pass with nothing tested.
    QVERIFY(!names.isEmpty());
    for (const QString& name : names) {
        const QString html = QString::fromUtf8(testing::readFile(pages.filePath(name + u"/expected.html"_s)));
        const QString source = QString::fromUtf8(testing::readFile(pages.filePath(name + u"/source.html"_s)));
        // The article as text, with its no-break spaces and paragraph separators, and the raw page.
        for (const QString& text : {QTextDocumentFragment::fromHtml(html).toRawText(), source}) {
            verifyDisplayWordsAreTokens(text);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(u"page: "_s + name));
        }
    }
}

// The HTML import belongs to Qt GUI, so this test uses the main macro that can create a GUI
// application, not the guiless one.
QTEST_MAIN(TestEmphasis)
#include "test_emphasis.moc"
