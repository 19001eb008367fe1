#include "engine/tokens.h"

#include "common/whitespace.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <span>
#include <vector>

namespace {

bool isTokenChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u == u'\'';
}

bool isUnicodeTokenChar(char32_t c) {
    return QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'_' || c == U'\'';
}

bool startsWith(QStringView text, QStringView prefix) {
    return text.size() >= prefix.size() && text.first(prefix.size()) == prefix;
}

} // namespace

QString normalize(QStringView word) {
    QString token;
    token.reserve(word.size());
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            // Full Unicode lower-casing can turn a few non-ASCII capitals into ASCII letters.
            token.clear();
            for (const QChar lower : word.toString().toLower()) {
                if (isTokenChar(lower))
                    token.append(lower);
            }
            return token;
        }
        if (isTokenChar(c))
            token.append(u >= u'A' && u <= u'Z' ? QChar(u + (u'a' - u'A')) : c);
    }
    return token;
}

QStringList tokenize(QStringView text) {
    return tokenize(text, Alphabet::ascii);
}

QString normalize(QStringView word, Alphabet alphabet) {
    // A piece the ascii rule finds no word in is punctuation to the display too ("à", "—").
    if (alphabet == Alphabet::ascii || normalize(word).isEmpty())
        return normalize(word);
    const QString folded = word.toString().normalized(QString::NormalizationForm_C).toCaseFolded();
    QString token;
    token.reserve(folded.size());
    for (char32_t c : folded.toUcs4()) {
        if (c == U'\u2019')
            c = U'\'';
        if (isUnicodeTokenChar(c))
            token.append(QString::fromUcs4(&c, 1));
    }
    return token;
}

QStringList tokenize(QStringView text, Alphabet alphabet) {
    QStringList tokens;
    for (const QString& piece : splitAtWhitespace(text)) {
        QString token = normalize(piece, alphabet);
        if (!token.isEmpty())
            tokens.append(std::move(token));
    }
    return tokens;
}

QString comparisonForm(const QString& token, Alphabet alphabet) {
    if (alphabet == Alphabet::ascii)
        return token;
    QString bare;
    for (const QChar c : token.normalized(QString::NormalizationForm_D)) {
        if (!c.isMark())
            bare.append(c);
    }
    return bare.normalized(QString::NormalizationForm_C);
}

double wordSim(QStringView a, QStringView b) {
    if (a.isEmpty() || b.isEmpty())
        return 0;
    if (a == b)
        return 1.0;
    if (a.size() >= 3 && startsWith(b, a))
        return 0.9;
    if (b.size() >= 3 && startsWith(a, b))
        return 0.9;
    // Lengths further apart than two edits can never score; skip the distance.
    const qsizetype m = std::max(a.size(), b.size());
    if (m - std::min(a.size(), b.size()) > 2)
        return 0;
    const int d = tokens_detail::_lev(a, b);
    if (m >= 5 && d <= 2)
        return 1 - double(d) / double(m);
    if (m >= 3 && m <= 4 && d <= 1)
        return 0.6;
    return 0;
}

namespace tokens_detail {

int _lev(QStringView a, QStringView b) {
    if (std::abs(a.size() - b.size()) > 3)
        return 99;
    // One row, updated in place over the characters of a; `diagonal` keeps the value the
    // current cell had before this row overwrote it. Tokens are short: the row lives on the
    // stack unless b is long.
    std::array<int, 64> shortRow;
    std::vector<int> longRow;
    std::span<int> row(shortRow.data(), std::size_t(b.size()) + 1);
    if (b.size() >= qsizetype(shortRow.size())) {
        longRow.resize(std::size_t(b.size()) + 1);
        row = longRow;
    }
    std::iota(row.begin(), row.end(), 0);
    for (qsizetype i = 0; i < a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i) + 1;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            const int substitution = diagonal + (a[i] == b[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace tokens_detail
