#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>

#include <array>
#include <vector>

// The advance of each word in the four styles of one font (regular, bold, italic, bold italic),
// measured once: a script says the same words again and again, and laying it out again for
// another column width at the same font measures nothing.
class WordWidths {
public:
    WordWidths(QString family, double size, const std::array<QFont, 4>& fonts);

    bool isFor(const QString& family, double size) const { return family == m_family && size == m_size; }
    // The advance of text in the style (0 … 3), as QFontMetricsF::horizontalAdvance gives it.
    double advance(const QString& text, int style);

private:
    QString m_family;
    double m_size;
    std::vector<QFontMetricsF> m_metrics;
    std::array<QHash<QString, double>, 4> m_advances;
};
