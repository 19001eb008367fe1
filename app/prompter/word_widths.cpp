/*
 * Looks a text up in its style's hash and measures it only on a miss. Entries are never dropped,
 * so the fonts must match the family and size that isFor compares.
 */
#include "prompter/word_widths.h"

WordWidths::WordWidths(QString family, double size, const std::array<QFont, 4>& fonts)
    : m_family(std::move(family)), m_size(size), m_metrics{QFontMetricsF(fonts[0]), QFontMetricsF(fonts[1]),
                                                           QFontMetricsF(fonts[2]), QFontMetricsF(fonts[3])} {
}

double WordWidths::advance(const QString& text, int style) {
    QHash<QString, double>& advances = m_advances[size_t(style)];
    auto it = advances.constFind(text);
    if (it == advances.cend())
        it = advances.insert(text, m_metrics[size_t(style)].horizontalAdvance(text));
    return *it;
}
