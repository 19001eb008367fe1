#include "prompter/prompter_layout.h"

#include "engine/tokens.h"
#include "prompter/script_font.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

constexpr double lineHeightFactor = 1.4;
constexpr double paragraphGapFactor = 0.7;
constexpr double wordGapFactor = 0.22;
constexpr double rowGapFactor = 0.4;

int styleIndex(const StyledWord& word) {
    return (word.bold ? 1 : 0) + (word.italic ? 2 : 0);
}

// The longest start of text, cut between characters as the user perceives them, that is at
// most width wide; at least one such character, so that a line always takes something.
qsizetype fittingPrefix(QStringView text, const QFontMetricsF& metrics, double width) {
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype fitting = characters.toNextBoundary();
    for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary()) {
        if (metrics.horizontalAdvance(text.first(next).toString()) > width)
            break;
        fitting = next;
    }
    return fitting;
}

} // namespace

PrompterLayout::PrompterLayout(QList<QList<StyledWord>> paragraphs) {
    for (const QList<StyledWord>& paragraph : paragraphs) {
        for (qsizetype i = 0; i < paragraph.size(); ++i) {
            // A piece is one token when its normalization is not empty, as tokenize has it.
            const qsizetype tokens = normalize(paragraph[i].text).isEmpty() ? 0 : 1;
            m_script.append({paragraph[i], tokens, i == 0});
            m_tokenCount += tokens;
        }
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

qsizetype PrompterLayout::lineOfToken(qsizetype t) const {
    // The last word standing at or before t is the one that holds it: the words without a
    // token before it stand at t too, the words after it further on.
    const auto after = std::upper_bound(m_firstTokens.begin(), m_firstTokens.end(), t);
    return m_lineOfWord[std::max<qsizetype>(after - m_firstTokens.begin() - 1, 0)];
}

qsizetype PrompterLayout::lineTokenEnd(qsizetype l) const {
    return l + 1 < m_lines.size() ? m_lines[l + 1].firstToken : m_tokenCount;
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

    m_words.clear();
    m_firstTokens.clear();
    m_boxes.clear();
    m_lineOfWord.clear();
    m_lines.clear();
    double top = 0;
    double x = left;
    // The position the next laid-out word stands at.
    qsizetype token = 0;
    const auto place = [&](QString text, const StyledWord& style, double width) {
        m_words.append({std::move(text), style.bold, style.italic});
        m_firstTokens.append(token);
        m_boxes.append(QRectF(x, top, width, height));
        m_lineOfWord.append(m_lines.size() - 1);
        x += width;
    };
    const auto newLine = [&](double step) {
        if (!m_words.isEmpty())
            top += step;
        m_lines.append({m_words.size(), top, token});
        x = left;
    };
    const double columnWidth = right - left;
    for (const ScriptWord& script : std::as_const(m_script)) {
        const QFontMetricsF& wordMetrics = metrics[styleIndex(script.word)];
        const double width = wordMetrics.horizontalAdvance(script.word.text);
        if (script.startsParagraph)
            newLine(height + paragraphGap);
        else if (x + wordGap + width > right)
            newLine(rowStep);
        else
            x += wordGap;
        if (width <= columnWidth) {
            place(script.word.text, script.word, width);
            token += script.tokens;
            continue;
        }
        // Wider than the column: broken between characters into pieces that fill whole lines;
        // the word's tokens stand with its first piece.
        if (x > left)
            newLine(rowStep);
        QStringView rest(script.word.text);
        bool first = true;
        while (!rest.isEmpty()) {
            if (!first)
                newLine(rowStep);
            const QString piece = rest.first(fittingPrefix(rest, wordMetrics, columnWidth)).toString();
            place(piece, script.word, wordMetrics.horizontalAdvance(piece));
            rest = rest.sliced(piece.size());
            if (first)
                token += script.tokens;
            first = false;
        }
    }
    m_staticTexts.clear();
    m_staticTexts.resize(size_t(m_words.size()));
    m_height = m_lines.isEmpty() ? 0 : top + height;
}
