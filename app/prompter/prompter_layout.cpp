#include "prompter/prompter_layout.h"

#include "prompter/script_font.h"

#include <QFontMetricsF>

#include <algorithm>

namespace {

constexpr double lineHeightFactor = 1.4;
constexpr double paragraphGapFactor = 0.7;
constexpr double wordGapFactor = 0.22;
constexpr double rowGapFactor = 0.4;

int styleIndex(const StyledWord& word) {
    return (word.bold ? 1 : 0) + (word.italic ? 2 : 0);
}

} // namespace

PrompterLayout::PrompterLayout(QList<QList<StyledWord>> paragraphs) {
    for (const QList<StyledWord>& paragraph : paragraphs) {
        if (paragraph.isEmpty())
            continue;
        m_paragraphStarts.append(m_words.size());
        m_words.append(paragraph);
    }
}

double PrompterLayout::sideInset(double screenWidth) {
    return std::clamp(0.17 * screenWidth, 32.0, 500.0);
}

bool PrompterLayout::update(const QString& fontFamily, double fontSize, double screenWidth) {
    if (fontFamily == m_fontFamily && fontSize == m_fontSize && screenWidth == m_screenWidth)
        return false;
    if (fontFamily != m_fontFamily || fontSize != m_fontSize) {
        const QFont typeface = scriptFont(fontFamily);
        for (int style = 0; style < 4; ++style) {
            QFont font = typeface;
            font.setPixelSize(qRound(fontSize));
            font.setWeight((style & 1) ? QFont::Bold : QFont::Medium);
            font.setItalic(style & 2);
            m_fonts[style] = font;
        }
    }
    m_fontFamily = fontFamily;
    m_fontSize = fontSize;
    m_screenWidth = screenWidth;
    relayout(screenWidth);
    return true;
}

const QFont& PrompterLayout::fontFor(const StyledWord& word) const {
    return m_fonts[styleIndex(word)];
}

const QStaticText& PrompterLayout::staticText(qsizetype i) const {
    std::unique_ptr<QStaticText>& text = m_staticTexts[size_t(i)];
    if (!text) {
        text = std::make_unique<QStaticText>(m_words[i].text);
        text->setTextFormat(Qt::PlainText);
        text->setPerformanceHint(QStaticText::AggressiveCaching);
        text->prepare(QTransform(), fontFor(m_words[i]));
    }
    return *text;
}

double PrompterLayout::textTop(qsizetype i) const {
    return m_textTops[styleIndex(m_words[i])];
}

qsizetype PrompterLayout::lineEnd(qsizetype l) const {
    return l + 1 < m_lines.size() ? m_lines[l + 1].firstWord : m_words.size();
}

qsizetype PrompterLayout::firstLineBelow(double y) const {
    const double height = lineHeight();
    const auto it = std::partition_point(m_lines.begin(), m_lines.end(),
                                         [&](const Line& line) { return line.top + height <= y; });
    return it - m_lines.begin();
}

void PrompterLayout::relayout(double screenWidth) {
    const double inset = sideInset(screenWidth);
    const double left = inset;
    const double right = std::max(left, screenWidth - inset);
    const double height = lineHeight();
    const double wordGap = wordGapFactor * m_fontSize;
    const double rowStep = height + rowGapFactor * m_fontSize;
    const double paragraphGap = paragraphGapFactor * m_fontSize;

    std::array<QFontMetricsF, 4> metrics{QFontMetricsF(m_fonts[0]), QFontMetricsF(m_fonts[1]),
                                         QFontMetricsF(m_fonts[2]), QFontMetricsF(m_fonts[3])};
    // The text sits in the middle of its line box, its baseline where the regular style's is.
    const double baseline = (height - (metrics[0].ascent() + metrics[0].descent())) / 2 + metrics[0].ascent();
    for (int style = 0; style < 4; ++style)
        m_textTops[style] = baseline - metrics[style].ascent();
    m_staticTexts.clear();
    m_staticTexts.resize(size_t(m_words.size()));

    m_boxes.resize(m_words.size());
    m_lineOfWord.resize(m_words.size());
    m_lines.clear();
    double top = 0;
    double x = left;
    qsizetype nextParagraph = 0;
    for (qsizetype i = 0; i < m_words.size(); ++i) {
        const StyledWord& word = m_words[i];
        const double width = metrics[styleIndex(word)].horizontalAdvance(word.text);
        if (nextParagraph < m_paragraphStarts.size() && m_paragraphStarts[nextParagraph] == i) {
            if (i > 0)
                top += height + paragraphGap;
            ++nextParagraph;
            m_lines.append({i, top});
            x = left;
        } else if (x + wordGap + width > right) {
            top += rowStep;
            m_lines.append({i, top});
            x = left;
        } else {
            x += wordGap;
        }
        m_boxes[i] = QRectF(x, top, width, height);
        m_lineOfWord[i] = m_lines.size() - 1;
        x += width;
    }
    m_height = m_lines.isEmpty() ? 0 : top + height;
}
