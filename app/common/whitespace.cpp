#include "whitespace.h"

#include <QTextBoundaryFinder>

#include <algorithm>

QStringList splitAtWhitespace(QStringView text) {
    QStringList pieces;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || isWhitespace(text[i].unicode());
        if (space && start >= 0) {
            pieces.append(text.mid(start, i - start).toString());
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return pieces;
}

namespace {

bool holdsLetterOrDigit(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// An ASCII piece is one word when it holds a letter or digit ("e-mail", "3.5", "U.S.A."), none
// when it is punctuation only. Other pieces count the stretches between Unicode word
// boundaries that hold a letter or digit: "東京is" is three words, "Καλησπέρα" one.
qsizetype wordsInPiece(QStringView piece) {
    const bool ascii = std::all_of(piece.begin(), piece.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii)
        return holdsLetterOrDigit(piece) ? 1 : 0;
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Word, piece.data(), int(piece.size()));
    qsizetype count = 0;
    qsizetype start = 0;
    for (qsizetype end = boundaries.toNextBoundary(); end > 0; end = boundaries.toNextBoundary()) {
        count += holdsLetterOrDigit(piece.sliced(start, end - start)) ? 1 : 0;
        start = end;
    }
    return count;
}

} // namespace

qsizetype countWords(QStringView text) {
    qsizetype count = 0;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || isWhitespace(text[i].unicode());
        if (space && start >= 0) {
            count += wordsInPiece(text.sliced(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return count;
}
