#pragma once

#include <QString>

#include <optional>

// Filters for imported text: character references in page titles, and the blanks that text
// extraction leaves around punctuation.

// Replaces numeric references and the named references of the program's table, in one pass.
QString decodeHtmlEntities(const QString& text);

// Removes blanks before closing punctuation, after opening brackets and quotes, and before a
// closing straight double quote; a “ or ‘ right after a word closes a German quotation and
// keeps the blank after it.
QString tidyPunctuationSpacing(const QString& text);

// The character with the code point, or none for no code, zero, a negative code, a surrogate or
// a code beyond Unicode.
std::optional<QString> _safeChar(std::optional<qint64> code);

// Removes the one blank before each closing straight double quote; quotes pair up across the
// whole text.
QString _pairStraightQuotes(const QString& text);
