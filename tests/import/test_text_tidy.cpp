/*
 * Checks two text clean-up functions with pairs of input and expected output: decodeHtmlEntities,
 * which replaces character references, and tidyPunctuationSpacing, which removes blanks around
 * punctuation and quotation marks. Many rows expect the input back unchanged, because leaving
 * doubtful text alone is part of what is tested.
 */
#include "import/text_tidy.h"

#include <QTest>

class TestTextTidy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesReferences_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ampersand between words") << u"Tom &amp; Jerry"_qs << u"Tom & Jerry"_qs;
        // Decoding the result again would turn it into "<", so text that writes about markup would
        // change its meaning.
        QTest::newRow("one pass only") << u"&amp;lt;"_qs << u"&lt;"_qs;
        QTest::newRow("decimal and hexadecimal")
            << u"caf&#233; caf&#xE9; caf&#XE9;"_qs << u"café café café"_qs;
        // 128512 is U+1F600, above U+FFFF, so the QString has to hold it as a surrogate pair.
        QTest::newRow("beyond the basic plane") << u"&#128512;"_qs << u"😀"_qs;
        QTest::newRow("zero, surrogate, beyond Unicode stay")
            << u"&#0; &#xD800; &#x110000;"_qs << u"&#0; &#xD800; &#x110000;"_qs;
        // The hexadecimal number is exactly 2 to the power of 64, which would wrap to 0 in
        // unchecked 64-bit arithmetic.
        QTest::newRow("too large for 64 bits stays") << u"&#99999999999999999999; &#x10000000000000000;"_qs
                                                     << u"&#99999999999999999999; &#x10000000000000000;"_qs;
        QTest::newRow("nbsp is a plain space") << u"a&nbsp;b"_qs << u"a b"_qs;
        QTest::newRow("unknown, other capitals, one letter stay")
            << u"&foo; &Amp; &a; &amp"_qs << u"&foo; &Amp; &a; &amp"_qs;
        QTest::newRow("case-sensitive names") << u"&Prime;&prime;&AElig;&aelig;"_qs << u"″′Ææ"_qs;
        QTest::newRow("typographic") << u"&ldquo;Hi&rdquo;&hellip;&mdash;&euro;5"_qs << u"“Hi”…—€5"_qs;
    }
    void decodesReferences() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(decodeHtmlEntities(input), expected);
    }

    void tidiesPunctuationSpacing_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("before comma and full stop") << u"Hello , world ."_qs << u"Hello, world."_qs;
        // The three blanks before "!" go, but the two after it stay: spacing is tidied on the side
        // facing the mark.
        QTest::newRow("runs of blanks") << u"Wait   !  Really ?"_qs << u"Wait!  Really?"_qs;
        QTest::newRow("inside brackets") << u"( inside ) [ a ] { b }"_qs << u"(inside) [a] {b}"_qs;
        QTest::newRow("typographic quotes and guillemets")
            << u"“ quoted ” ‘ single ’ « bonjour » 50 % wait …"_qs
            << u"“quoted” ‘single’ «bonjour» 50% wait…"_qs;
        // The mark “ opens an English quotation but closes a German one, so the blank after it
        // goes in the row above and must stay here.
        QTest::newRow("German closing quotes keep the blank after them")
            << u"„Ja“ sagte er, ‚bald‘ kommt sie, „Wann?“ fragte sie."_qs
            << u"„Ja“ sagte er, ‚bald‘ kommt sie, „Wann?“ fragte sie."_qs;
        QTest::newRow("tabs and line breaks stay") << u"word\t. word\n, end"_qs << u"word\t. word\n, end"_qs;
        // Straight quotes look alike, so they are told apart by counting: the first opens and
        // keeps the blank after it, the second closes and loses the blank before it.
        QTest::newRow("blank before closing straight quote")
            << u"say \" hello \" now"_qs << u"say \" hello\" now"_qs;
        QTest::newRow("only one blank before a closing quote") << u"\"a  \""_qs << u"\"a \""_qs;
        // The quote after x counts as an opening one, so the second and fourth lose the blank
        // before them and the third keeps it.
        QTest::newRow("odd quote shifts later pairs") << u"x\" a \" b \" c \""_qs << u"x\" a\" b \" c\""_qs;
        // The count does not restart at a blank line: the quote before "one" is closed by the one
        // after "two".
        QTest::newRow("pairing carries across paragraphs")
            << u"\"one\n\ntwo \" three"_qs << u"\"one\n\ntwo\" three"_qs;
    }
    void tidiesPunctuationSpacing() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(tidyPunctuationSpacing(input), expected);
    }
};

QTEST_GUILESS_MAIN(TestTextTidy)
#include "test_text_tidy.moc"
