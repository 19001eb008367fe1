/*
 * Turns script text into styled words in stages: the trimmed text is cut into paragraphs, each
 * paragraph into pieces at white space, and parseEmphasis replaces the markers by bold and italic
 * flags. That result is what shownParagraphs returns; styledParagraphs goes one step further and
 * folds pieces without a token into their neighbours. The emphasis state lives only within one
 * parseEmphasis call.
 */
#include "engine/emphasis.h"

#include "common/whitespace.h"
#include "engine/tokens.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

const QLatin1Char asterisk('*');

// A letter or digit of any script, an underscore or a straight apostrophe: markers next to
// Cyrillic or Chinese text are markers as they are next to English. Whether the word also
// becomes an alignment token is mergeStyledTokens' concern.
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'\'';
}

bool isMarkerOrWordChar(QChar c) {
    return c == asterisk || isWordChar(c);
}

// Compares the whole piece: "(" qualifies, "((" does not.
bool isOpeningPunctuation(QStringView text) {
    static const QStringList opening{u"“"_s, u"‘"_s, u"("_s, u"["_s, u"{"_s, u"«"_s};
    return opening.contains(text);
}

bool isSpacedPunctuation(QStringView text) {
    static const QStringList spaced{u"–"_s, u"—"_s, u"&"_s};
    return spaced.contains(text);
}

QStringView trimmedWhitespace(QStringView text) {
    while (!text.isEmpty() && isWhitespace(text.front().unicode()))
        text = text.sliced(1);
    while (!text.isEmpty() && isWhitespace(text.back().unicode()))
        text.chop(1);
    return text;
}

} // namespace

QList<StyledWord> parseEmphasis(const QStringList& pieces) {
    QList<StyledWord> words;
    bool bold = false;
    bool italic = false;
    for (const QString& piece : pieces) {
        const QStringView view(piece);
        qsizetype j = 0;
        // Cuts the piece into prefix, core and suffix so that markers inside punctuation are
        // found: "(**bold**)," has the core "**bold**" and ends up as "(bold),".
        while (j < view.size() && !isMarkerOrWordChar(view[j]))
            ++j;
        if (j == view.size()) {
            // Punctuation only, such as "—" or "…".
            words.append({piece, bold, italic});
            continue;
        }
        qsizetype b = view.size();
        while (b > j && !isMarkerOrWordChar(view[b - 1]))
            --b;
        const QStringView prefix = view.first(j);
        const QStringView suffix = view.sliced(b);
        QStringView core = view.sliced(j, b - j);

        while (!core.isEmpty()) {
            // Two asterisks are tested before one; otherwise "**" would flip italic twice and
            // leave bold alone. "***" flips both.
            if (core.startsWith(u"**")) {
                bold = !bold;
                core = core.sliced(2);
            } else if (core.startsWith(asterisk)) {
                italic = !italic;
                core = core.sliced(1);
            } else {
                break;
            }
        }
        // Closing markers are only noted here, because the word they end still carries the style.
        // Asterisks within the core, as in "a*b", stay in the text.
        bool closeBold = false;
        bool closeItalic = false;
        while (!core.isEmpty()) {
            if (core.endsWith(u"**")) {
                core.chop(2);
                closeBold = true;
            } else if (core.endsWith(asterisk) && core.size() >= 2) {
                core.chop(1);
                closeItalic = true;
            } else {
                break;
            }
        }
        // A piece of markers only changes the state for the pieces after it.
        if (core.isEmpty())
            continue;
        QString text;
        text.append(prefix).append(core).append(suffix);
        words.append({text, bold, italic});
        // A closing marker flips the state rather than clearing it. In "**very good**" both words
        // are bold and the state is off afterwards.
        bold = bold != closeBold;
        italic = italic != closeItalic;
    }
    return words;
}

// The pieces "Wait", "—", "(", "what", ")" become "Wait —" and "(what)". Folded punctuation takes
// the style of the word it joins.
QList<StyledWord> mergeStyledTokens(const QList<StyledWord>& words) {
    QList<StyledWord> merged;
    QString pendingPrefix;
    for (const StyledWord& word : words) {
        if (!normalize(word.text).isEmpty()) {
            merged.append({pendingPrefix + word.text, word.bold, word.italic});
            pendingPrefix.clear();
        } else if (merged.isEmpty() || isOpeningPunctuation(word.text)) {
            pendingPrefix += word.text;
        } else {
            StyledWord& last = merged.last();
            if (isSpacedPunctuation(word.text))
                last.text += QLatin1Char(' ');
            last.text += word.text;
        }
    }
    // An opening mark at the end has no word to precede, so it joins the last one; in a paragraph
    // without words it is dropped.
    if (!pendingPrefix.isEmpty() && !merged.isEmpty())
        merged.last().text += pendingPrefix;
    return merged;
}

// The results are views into text, which must outlive them. A line of spaces is a paragraph of its
// own: "a\n \nb" gives three.
QList<QStringView> scriptParagraphs(QStringView text) {
    static const QRegularExpression lineFeeds(u"\n+"_s);
    return trimmedWhitespace(text).split(lineFeeds);
}

QList<QList<StyledWord>> shownParagraphs(QStringView text) {
    QList<QList<StyledWord>> paragraphs;
    // One call per paragraph, so a marker left open has no effect beyond its paragraph.
    for (const QStringView paragraph : scriptParagraphs(text))
        paragraphs.append(parseEmphasis(splitAtWhitespace(paragraph)));
    return paragraphs;
}

QList<QList<StyledWord>> styledParagraphs(QStringView text) {
    QList<QList<StyledWord>> paragraphs = shownParagraphs(text);
    // Paragraphs left without words stay in the list, which keeps the indices equal to those of
    // shownParagraphs.
    for (QList<StyledWord>& paragraph : paragraphs)
        paragraph = mergeStyledTokens(paragraph);
    return paragraphs;
}
