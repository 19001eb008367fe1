#pragma once

#include <QString>
#include <QStringList>

// White space as the program splits text into words: space, tab, line feed, carriage
// return, vertical tab, form feed, no-break space, the Unicode space separators, the line
// and paragraph separators and the byte-order mark.
inline bool isWhitespace(char16_t c) {
    switch (c) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// The pieces of a text between runs of white space; none for a blank text.
QStringList splitAtWhitespace(QStringView text);

// How many words the text holds, as the editor and the library count them: a piece of
// punctuation is none, a piece of Chinese or Japanese counts by word boundaries, not as one.
qsizetype countWords(QStringView text);
