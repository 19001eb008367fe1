#include "pdf_layout.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// A printed line reduced to what the layout needs. Baseline and size are medians over the
// words, so a superscript footnote mark moves neither.
struct _Line {
    QString text;
    double left = 0;
    double right = 0;
    double baseline = 0;
    double size = 0;
    bool startsItem = false;
};

// What a page's lines have in common: the usual distance between baselines within a paragraph,
// in type sizes, and where the lines of each column usually end.
struct _PageShape {
    double lineStep = 1.2;
    QHash<int, double> rightOfColumn; // by the left edge, in buckets of columnBucket points

    double columnRight(double left) const { return rightOfColumn.value(int(left / columnBucket), left); }
    static constexpr double columnBucket = 8;
};

// A paragraph being assembled: its text so far, its horizontal extent and its last line.
struct _Paragraph {
    QString text;
    double left = 0;
    double right = 0;
    _Line last;
};

// How far down a line may sit, in its own sizes, before the gap counts as a paragraph break,
// relative to the page's usual line step.
constexpr double paragraphGapFactor = 1.35;
// The share of the page's height at its top and bottom where running headers and footers lie,
// and how many of the outermost lines there are looked at.
constexpr double marginShare = 0.12;
constexpr int marginLines = 3;

// The value at a share (0 … 1) of the sorted values; the list is not empty.
double quantile(QList<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[qsizetype(share * double(values.size() - 1))];
}

double median(const QList<double>& values) {
    return quantile(values, 0.5);
}

// A symbol font's bullet comes out as a private-use or unassigned character, which shows as a
// blank box.
bool isUnmappedGlyph(const QString& word) {
    const QList<uint> code = word.toUcs4();
    if (code.size() != 1)
        return false;
    const QChar::Category category = QChar::category(char32_t(code[0]));
    return category == QChar::Other_PrivateUse || category == QChar::Other_NotAssigned;
}

bool isBulletGlyph(const QString& word) {
    static const QSet<QString> bullets{u"•"_s, u"◦"_s, u"▪"_s, u"▫"_s, u"‣"_s, u"⁃"_s,
                                       u"∙"_s, u"●"_s, u"○"_s, u"■"_s, u"□"_s};
    return bullets.contains(word) || isUnmappedGlyph(word);
}

// A line that holds nothing but a list item's mark; dashes and stars count only standing alone.
bool isBulletLine(const QString& text) {
    return isBulletGlyph(text) || text == u"–"_s || text == u"-"_s || text == u"*"_s;
}

bool isRightToLeft(QChar c) {
    return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
}

QString reversed(const QString& word) {
    QList<uint> code = word.toUcs4();
    std::reverse(code.begin(), code.end());
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(code.constData()), code.size());
}

// The extractor places words, and the letters within them, from left to right as printed. A line
// written mostly from right to left reads in the opposite order.
PdfLine inReadingOrder(PdfLine words) {
    qsizetype rightToLeft = 0;
    qsizetype letters = 0;
    for (const PdfWord& word : words) {
        for (const QChar c : word.text) {
            letters += c.isLetter() ? 1 : 0;
            rightToLeft += isRightToLeft(c) ? 1 : 0;
        }
    }
    if (2 * rightToLeft <= letters)
        return words;
    std::reverse(words.begin(), words.end());
    for (PdfWord& word : words) {
        if (std::any_of(word.text.begin(), word.text.end(), isRightToLeft))
            word.text = reversed(word.text);
        word.spaceAfter = true;
    }
    return words;
}

_Line lineOf(const PdfLine& printedWords) {
    const PdfLine words = inReadingOrder(printedWords);
    _Line line{{}, words.first().left, words.first().right, 0, 0, false};
    QList<double> bottoms;
    QList<double> heights;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const PdfWord& word = words[i];
        line.text += word.text;
        if (word.spaceAfter && i + 1 < words.size())
            line.text += u' ';
        line.left = std::min(line.left, word.left);
        line.right = std::max(line.right, word.right);
        bottoms.append(word.bottom);
        heights.append(word.bottom - word.top);
    }
    line.text = line.text.trimmed();
    line.baseline = median(bottoms);
    line.size = std::max(median(heights), 1.0);
    if (words.size() > 1 && isBulletGlyph(words.first().text)) {
        line.startsItem = true;
        if (isUnmappedGlyph(words.first().text))
            line.text = u"• "_s + line.text.mid(words.first().text.size()).trimmed();
    }
    return line;
}

// The page's lines without empty ones, a bullet printed apart from its item's text joined to it.
QList<_Line> linesOf(const PdfPage& page) {
    QList<_Line> lines;
    QList<_Line> bullets;
    for (const PdfLine& words : page.lines) {
        if (words.isEmpty())
            continue;
        _Line line = lineOf(words);
        if (line.text.isEmpty())
            continue;
        (isBulletLine(line.text) ? bullets : lines).append(line);
    }
    // Each bullet goes to the first line beside it, looked for among the lines at its height.
    QList<qsizetype> byBaseline(lines.size());
    std::iota(byBaseline.begin(), byBaseline.end(), 0);
    std::sort(byBaseline.begin(), byBaseline.end(),
              [&lines](qsizetype a, qsizetype b) { return lines[a].baseline < lines[b].baseline; });
    for (const _Line& bullet : bullets) {
        auto candidate = std::lower_bound(
            byBaseline.begin(), byBaseline.end(), bullet.baseline - bullet.size,
            [&lines](qsizetype index, double baseline) { return lines[index].baseline < baseline; });
        for (int looked = 0; candidate != byBaseline.end() && looked < 8; ++candidate, ++looked) {
            _Line& line = lines[*candidate];
            if (line.baseline > bullet.baseline + bullet.size)
                break;
            if (line.startsItem || line.left < bullet.right ||
                std::abs(line.baseline - bullet.baseline) >= 0.5 * std::max(line.size, bullet.size))
                continue;
            line.startsItem = true;
            line.text = (isUnmappedGlyph(bullet.text) ? u"•"_s : bullet.text) + u' ' + line.text;
            break;
        }
    }
    return lines;
}

// A line's text with its numbers (arabic, or roman when it is nothing else) made alike, so page
// numbers and "Page 3 of 9" repeat from page to page.
QString marginKey(const QString& text) {
    static const QRegularExpression numbers(u"\\d+"_s);
    static const QRegularExpression roman(u"^[ivxlcdm]+$"_s);
    QString key = text.toLower().simplified();
    if (roman.match(key).hasMatch())
        return u"#"_s;
    return key.replace(numbers, u"#"_s);
}

// Which lines of each page are running headers, footers or page numbers: among the few lines
// nearest the top and the bottom edge, those whose text recurs there on another page.
QList<QList<bool>> marginLinesOf(const QList<QList<_Line>>& pages, const QList<double>& heights) {
    QList<QList<qsizetype>> candidates(pages.size());
    QHash<QString, QSet<qsizetype>> pagesOfKey;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        QList<qsizetype> order(pages[p].size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](qsizetype a, qsizetype b) { return pages[p][a].baseline < pages[p][b].baseline; });
        for (qsizetype rank = 0; rank < order.size(); ++rank) {
            const bool outermost = rank < marginLines || rank >= order.size() - marginLines;
            const _Line& line = pages[p][order[rank]];
            const bool nearEdge = line.baseline - line.size < marginShare * heights[p] ||
                                  line.baseline > (1 - marginShare) * heights[p];
            if (!outermost || !nearEdge)
                continue;
            candidates[p].append(order[rank]);
            pagesOfKey[marginKey(line.text)].insert(p);
        }
    }
    QList<QList<bool>> margin;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        margin.append(QList<bool>(pages[p].size(), false));
        for (const qsizetype index : candidates[p])
            margin[p][index] = pagesOfKey[marginKey(pages[p][index].text)].size() >= 2;
    }
    return margin;
}

QString wordKey(const QString& word) {
    qsizetype from = 0;
    qsizetype to = word.size();
    while (from < to && !word[from].isLetterOrNumber())
        ++from;
    while (to > from && !word[to - 1].isLetterOrNumber())
        --to;
    return word.mid(from, to - from).toLower();
}

bool endsSentence(const QString& text) {
    static const QString closing = u"\"'”’)]»"_s;
    qsizetype end = text.size();
    while (end > 0 && closing.contains(text[end - 1]))
        --end;
    return end > 0 && u".!?:…"_s.contains(text[end - 1]);
}

// A line of a table of contents: leader dots, then a page number.
bool endsWithPageReference(const QString& text) {
    static const QRegularExpression leader(u"(\\. ?){3,}\\s*([0-9]+|[ivxlcdm]+)$"_s);
    return leader.match(text).hasMatch();
}

bool startsLowerCase(const QString& text) {
    for (const QChar c : text) {
        if (c.isLetter())
            return c.isLower();
        if (c.isDigit())
            return false;
    }
    return false;
}

bool endsWithHyphen(const QString& text) {
    return text.size() >= 2 && text[text.size() - 2].isLetter() &&
           (text.back() == u'-' || text.back() == QChar(0x2010) || text.back() == QChar(0x00AD));
}

// Appends the next line to a paragraph, mending a word that a hyphen broke at the line end.
void appendLine(QString& text, const QString& next, const QSet<QString>& vocabulary) {
    if (!endsWithHyphen(text) || next.isEmpty() || !next[0].isLetter()) {
        text += u' ' + next;
        return;
    }
    if (text.back() == QChar(0x00AD)) {
        text.chop(1);
        text += next;
        return;
    }
    const QString stem = wordKey(text.mid(text.lastIndexOf(u' ') + 1));
    const QString head = wordKey(next.left(next.indexOf(u' ')));
    // "Haus- und Gartenarbeit": a hyphen that stands for a word's second half.
    static const QSet<QString> conjunctions{u"und"_s, u"oder"_s, u"bzw"_s, u"sowie"_s,
                                            u"and"_s, u"or"_s,   u"nor"_s};
    if (conjunctions.contains(head)) {
        text += u' ' + next;
        return;
    }
    const bool keepHyphen =
        next[0].isUpper() || (vocabulary.contains(stem + u'-' + head) && !vocabulary.contains(stem + head));
    if (!keepHyphen)
        text.chop(1);
    text += next;
}

// Whether the next line on the same page goes on the paragraph. Lines sit one step apart; a
// larger gap, a change of type size, a list item, a short line that ends a sentence or an indent
// after one starts a new paragraph.
bool continues(const _Paragraph& paragraph, const _Line& next, const _PageShape& shape) {
    const _Line& last = paragraph.last;
    const double size = std::max(last.size, next.size);
    if (next.startsItem || std::abs(last.size - next.size) > 0.1 * size || endsWithPageReference(last.text))
        return false;
    const double rise = next.baseline - last.baseline;
    if (std::abs(rise) < 0.3 * size)
        return next.left >= last.right - 0.1 * size; // the same printed line, cut in two
    if (rise < 0)                                    // the top of the next column or block
        return !endsSentence(last.text) && startsLowerCase(next.text);
    if (rise / size > paragraphGapFactor * shape.lineStep)
        return false;
    if (next.left > paragraph.right || next.left < paragraph.left - 2 * size) // another column
        return false;
    if (!endsSentence(last.text))
        return true;
    const double right = std::max(paragraph.right, shape.columnRight(paragraph.left));
    return right - last.right < 0.15 * (right - paragraph.left) && next.left - paragraph.left < size;
}

// The step is the lower quartile of the steps between lines of one size, since gaps between
// paragraphs can be as many as the lines within them. A column's right edge is where nine in ten
// of the lines starting at its left edge end.
_PageShape shapeOf(const QList<_Line>& lines) {
    _PageShape shape;
    QList<double> steps;
    QHash<int, QList<double>> rights;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        rights[int(lines[i].left / _PageShape::columnBucket)].append(lines[i].right);
        if (i == 0)
            continue;
        const double size = std::max(lines[i - 1].size, lines[i].size);
        const double rise = (lines[i].baseline - lines[i - 1].baseline) / size;
        if (std::abs(lines[i - 1].size - lines[i].size) <= 0.1 * size && rise > 0.3 && rise < 2.5)
            steps.append(rise);
    }
    if (!steps.isEmpty())
        shape.lineStep = quantile(steps, 0.25);
    for (auto column = rights.cbegin(); column != rights.cend(); ++column)
        shape.rightOfColumn.insert(column.key(), quantile(column.value(), 0.9));
    return shape;
}

} // namespace

QString pdfLayoutText(const QList<PdfPage>& pages) {
    QList<QList<_Line>> lines;
    QList<double> heights;
    for (const PdfPage& page : pages) {
        lines.append(linesOf(page));
        heights.append(page.height);
    }
    const QList<QList<bool>> margin = pages.size() >= 2
                                          ? marginLinesOf(lines, heights)
                                          : QList<QList<bool>>{QList<bool>(lines.value(0).size())};

    QSet<QString> vocabulary;
    for (const QList<_Line>& page : lines)
        for (const _Line& line : page)
            for (const QString& word : line.text.split(u' ', Qt::SkipEmptyParts))
                vocabulary.insert(wordKey(word));

    QStringList paragraphs;
    std::optional<_Paragraph> current;
    bool newPage = false;
    for (qsizetype p = 0; p < lines.size(); ++p) {
        const _PageShape shape = shapeOf(lines[p]);
        newPage = p > 0;
        for (qsizetype i = 0; i < lines[p].size(); ++i) {
            if (margin[p][i])
                continue;
            const _Line& line = lines[p][i];
            const bool goesOn =
                current && (newPage ? !line.startsItem && !endsSentence(current->last.text) &&
                                          (startsLowerCase(line.text) || endsWithHyphen(current->last.text))
                                    : continues(*current, line, shape));
            newPage = false;
            if (goesOn) {
                appendLine(current->text, line.text, vocabulary);
                current->left = std::min(current->left, line.left);
                current->right = std::max(current->right, line.right);
                current->last = line;
                continue;
            }
            if (current)
                paragraphs.append(current->text);
            current = _Paragraph{line.text, line.left, line.right, line};
        }
    }
    if (current)
        paragraphs.append(current->text);
    return paragraphs.join(u"\n\n"_s);
}
