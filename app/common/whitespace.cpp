#include "whitespace.h"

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

qsizetype countWords(QStringView text) {
    qsizetype count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = isWhitespace(c.unicode());
        count += !space && !inWord;
        inWord = !space;
    }
    return count;
}
