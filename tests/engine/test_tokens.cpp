/*
 * Checks by table how text is cut into tokens and how alike two tokens are: a test slot runs once
 * per row its _data slot adds and compares the engine's answer with the row's expected columns.
 * The rows go from whole text (tokenize) to a single word (normalize), then to pairs of words
 * (wordSim and the edit distance _lev), and last to the choice of alphabet. That last test sends
 * the same text through both alphabets and the resulting tokens through comparisonForm, which
 * takes the accents off. The slots share no state, so their order does not matter.
 */
#include "engine/tokens.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestTokens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest finds the data slot by name, so it has to be the test slot's name plus _data; rename
    // both together, or the QFETCH calls find no data.
    void tokenizeKeepsAsciiWordCharacters_data();
    void tokenizeKeepsAsciiWordCharacters();
    void normalizeLowerCasesFully_data();
    void normalizeLowerCasesFully();
    void wordSimRules_data();
    void wordSimRules();
    void levenshtein_data();
    void levenshtein();
    void unicodeAlphabetKeepsAccentedWords_data();
    void unicodeAlphabetKeepsAccentedWords();
};

// A character that is not part of the word alphabet is dropped and its neighbours close up, rather
// than the word being split there: café gives caf, and well-known gives wellknown.
void TestTokens::tokenizeKeepsAsciiWordCharacters_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("tokens");
    QTest::newRow("punctuation around words")
        << u"  Hello, World!  "_s << QStringList{u"hello"_s, u"world"_s};
    // A piece with nothing left after the dropping yields no token, not an empty one, so the list
    // itself is empty.
    QTest::newRow("punctuation only") << u"— * —"_s << QStringList{};
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("blank lines") << u" \n\t\r\n "_s << QStringList{};
    // The ASCII apostrophe counts as a word character, while the typographic one in the next row
    // is dropped, so don't and dont come out as different tokens.
    QTest::newRow("straight apostrophe kept") << u"don't stop"_s << QStringList{u"don't"_s, u"stop"_s};
    QTest::newRow("curly apostrophe dropped") << u"Don’t"_s << QStringList{u"dont"_s};
    QTest::newRow("accented letter dropped") << u"café"_s << QStringList{u"caf"_s};
    QTest::newRow("markers dropped") << u"**bold** text"_s << QStringList{u"bold"_s, u"text"_s};
    QTest::newRow("non-ASCII word vanishes") << u"a Привет b"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("other digits dropped") << u"٣x 42"_s << QStringList{u"x"_s, u"42"_s};
    // Every kind of white space separates; a zero-width space or a hyphen does not.
    QTest::newRow("no-break space") << u"one\u00A0two"_s << QStringList{u"one"_s, u"two"_s};
    QTest::newRow("line and paragraph separators")
        << u"a\u2028b\u2029c"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    // The mark stands at the start of the text, so the row shows only that it leaves no trace in
    // the token; the ideographic space is what separates a from b.
    QTest::newRow("byte-order mark and ideographic space")
        << u"\uFEFFa\u3000b"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("vertical tab, form feed, thin space")
        << u"a\vb\fc\u2009d"_s << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    QTest::newRow("zero-width space joins") << u"a\u200Bb"_s << QStringList{u"ab"_s};
    QTest::newRow("dash joins") << u"well-known"_s << QStringList{u"wellknown"_s};
}

void TestTokens::tokenizeKeepsAsciiWordCharacters() {
    QFETCH(QString, text);
    QFETCH(QStringList, tokens);
    QCOMPARE(tokenize(text), tokens);
}

// One word in, one token out: where no character survives, as with the dash, the result is an
// empty string, which tokenize would leave out of its list.
void TestTokens::normalizeLowerCasesFully_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("token");
    QTest::newRow("abbreviation") << u"U.S.A."_s << u"usa"_s;
    QTest::newRow("dash") << u"—"_s << QString();
    QTest::newRow("underscore") << u"foo_bar"_s << u"foo_bar"_s;
    // Full lower-casing maps these non-ASCII capitals onto ASCII letters.
    QTest::newRow("dotted capital I") << u"İstanbul"_s << u"istanbul"_s;
    // Lower-casing has to come before the ASCII filter: U+212A becomes k and is kept. Filtering
    // first would leave nothing here and stanbul in the row above.
    QTest::newRow("Kelvin sign") << u"\u212A"_s << u"k"_s;
}

void TestTokens::normalizeLowerCasesFully() {
    QFETCH(QString, word);
    QFETCH(QString, token);
    QCOMPARE(normalize(word), token);
}

// The expected scores imply an order of rules: an empty word scores 0, equal words 1, a shared
// beginning of three letters or more 0.9, and only then does the edit distance count. Longer words
// score 1 - edits / longer length within a limit, short ones a flat 0.6 for one edit.
void TestTokens::wordSimRules_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<double>("similarity");
    QTest::newRow("equal") << u"the"_s << u"the"_s << 1.0;
    QTest::newRow("two letters differ") << u"on"_s << u"an"_s << 0.0;
    // One edit scores 0.6 here but 0.0 for on and an above: a pair in which both words have just
    // two letters gets nothing from the edit rule.
    QTest::newRow("two letters, one inserted") << u"to"_s << u"too"_s << 0.6;
    QTest::newRow("apostrophe is an edit") << u"its"_s << u"it's"_s << 0.6;
    QTest::newRow("cut-off prefix") << u"tele"_s << u"teleprompter"_s << 0.9;
    QTest::newRow("longer word starts with the other") << u"teleprompter"_s << u"tele"_s << 0.9;
    QTest::newRow("prefix before edit rule") << u"the"_s << u"then"_s << 0.9;
    // The shorter word has only two letters, so the 0.9 for a prefix does not apply and the one
    // inserted letter scores 0.6.
    QTest::newRow("two-letter prefix: edit rule") << u"th"_s << u"the"_s << 0.6;
    // One edit over the longer length of six: 1 - 1/6. The 1.0 keeps the division out of integer
    // arithmetic, where 1 / 6 would be 0.
    QTest::newRow("five letters, one edit") << u"colour"_s << u"color"_s << 1 - 1.0 / 6;
    // Two edits (l to p, o removed) over a length of five: 1 - 2/5 = 0.6, the same figure as the
    // flat score for short words but reached by the other rule.
    QTest::newRow("five letters, two edits") << u"hello"_s << u"help"_s << 0.6;
    // Beyond the limit on edits the score drops to 0.0 instead of following the formula, which
    // would still give a small positive value.
    QTest::newRow("five letters, three edits") << u"hello"_s << u"world"_s << 0.0;
    QTest::newRow("four letters, one edit") << u"form"_s << u"farm"_s << 0.6;
    QTest::newRow("four letters, two edits") << u"form"_s << u"fare"_s << 0.0;
    QTest::newRow("three letters") << u"cat"_s << u"dog"_s << 0.0;
    QTest::newRow("empty") << QString() << u"a"_s << 0.0;
    // Two empty words are equal, yet score 0.0, so the test for emptiness has to win over the one
    // for equality.
    QTest::newRow("both empty") << QString() << QString() << 0.0;
}

void TestTokens::wordSimRules() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(double, similarity);
    // QCOMPARE on doubles allows a tiny relative difference, so 1 - 1.0 / 6 need not match to the
    // last bit.
    QCOMPARE(wordSim(a, b), similarity);
}

void TestTokens::levenshtein_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("distance");
    // 99 stands for "too far apart": lengths 3 and 7 differ by four, and the true distance of 4 is
    // not reported. A difference of three, as in the next row, still gets its real distance.
    QTest::newRow("lengths differ by four") << u"abc"_s << u"abcdefg"_s << 99;
    QTest::newRow("lengths differ by three") << u"abc"_s << u"abcdef"_s << 3;
    QTest::newRow("kitten") << u"kitten"_s << u"sitting"_s << 3;
    // Swapping two neighbours has no operation of its own and costs two edits.
    QTest::newRow("transposition") << u"abcd"_s << u"abdc"_s << 2;
    QTest::newRow("case-sensitive") << u"Word"_s << u"word"_s << 1;
    QTest::newRow("empty") << QString() << u"abc"_s << 3;
}

void TestTokens::levenshtein() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, distance);
    // Both argument orders are checked, since the distance must not depend on which word comes
    // first.
    QCOMPARE(tokens_detail::_lev(a, b), distance);
    QCOMPARE(tokens_detail::_lev(b, a), distance);
}

// The words of the other recognition languages: whole under the unicode alphabet, as the ascii
// rule has always cut them under English, and compared without their accents.
void TestTokens::unicodeAlphabetKeepsAccentedWords_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ascii");
    QTest::addColumn<QStringList>("unicode");
    QTest::addColumn<QStringList>("compared");
    QTest::newRow("German umlaut") << u"Für Schüler"_s << QStringList{u"fr"_s, u"schler"_s}
                                   << QStringList{u"für"_s, u"schüler"_s}
                                   << QStringList{u"fur"_s, u"schuler"_s};
    QTest::newRow("sharp s kept") << u"Straße"_s << QStringList{u"strae"_s} << QStringList{u"straße"_s}
                                  << QStringList{u"straße"_s};
    QTest::newRow("Spanish accent and punctuation")
        << u"¿Está aquí?"_s << QStringList{u"est"_s, u"aqu"_s} << QStringList{u"está"_s, u"aquí"_s}
        << QStringList{u"esta"_s, u"aqui"_s};
    // The unicode alphabet turns the typographic apostrophe into the ASCII one and keeps it; the
    // ascii alphabet drops it together with the accented letters, which leaves llve.
    QTest::newRow("French elision, typographic apostrophe")
        << u"l’élève"_s << QStringList{u"llve"_s} << QStringList{u"l'élève"_s} << QStringList{u"l'eleve"_s};
    QTest::newRow("capital accented letter folded")
        << u"ÉLÈVE Ça"_s << QStringList{u"lve"_s, u"a"_s} << QStringList{u"élève"_s, u"ça"_s}
        << QStringList{u"eleve"_s, u"ca"_s};
    // Under ascii the base letters survive and only the combining marks are dropped, giving eleve,
    // where the precomposed spelling in the row above loses the whole letters and gives lve.
    QTest::newRow("decomposed accent composed")
        << u"élève"_s << QStringList{u"eleve"_s} << QStringList{u"élève"_s} << QStringList{u"eleve"_s};
    QTest::newRow("Portuguese tilde")
        << u"São Paulo"_s << QStringList{u"so"_s, u"paulo"_s} << QStringList{u"são"_s, u"paulo"_s}
        << QStringList{u"sao"_s, u"paulo"_s};
    QTest::newRow("guillemets dropped") << u"«Bonjour»"_s << QStringList{u"bonjour"_s}
                                        << QStringList{u"bonjour"_s} << QStringList{u"bonjour"_s};
    // The display shows a piece without an ASCII letter as punctuation: it stays out of the
    // tokens so that display word i is still token i.
    QTest::newRow("accented letter alone")
        << u"parle à Paul"_s << QStringList{u"parle"_s, u"paul"_s} << QStringList{u"parle"_s, u"paul"_s}
        << QStringList{u"parle"_s, u"paul"_s};
    QTest::newRow("English words unchanged")
        << u"Don't stop, teleprompter!"_s << QStringList{u"don't"_s, u"stop"_s, u"teleprompter"_s}
        << QStringList{u"don't"_s, u"stop"_s, u"teleprompter"_s}
        << QStringList{u"don't"_s, u"stop"_s, u"teleprompter"_s};
}

void TestTokens::unicodeAlphabetKeepsAccentedWords() {
    QFETCH(QString, text);
    QFETCH(QStringList, ascii);
    QFETCH(QStringList, unicode);
    QFETCH(QStringList, compared);
    QCOMPARE(tokenize(text), ascii);
    // The call without an alphabet and the one with ascii must agree, which pins ascii as the
    // default.
    QCOMPARE(tokenize(text, Alphabet::ascii), ascii);
    QCOMPARE(tokenize(text, Alphabet::unicode), unicode);
    QStringList forms;
    // The forms are built from the expected unicode tokens, so a mistake in comparisonForm shows
    // up here and not as one in tokenize.
    for (const QString& token : unicode)
        forms.append(comparisonForm(token, Alphabet::unicode));
    QCOMPARE(forms, compared);
    // Under the ascii alphabet a token is already its own comparison form.
    for (const QString& token : ascii)
        QCOMPARE(comparisonForm(token, Alphabet::ascii), token);
}

// No test needs a window, so a QCoreApplication is enough. As the Q_OBJECT class is defined in a
// .cpp, its moc code is included after it.
QTEST_GUILESS_MAIN(TestTokens)
#include "test_tokens.moc"
