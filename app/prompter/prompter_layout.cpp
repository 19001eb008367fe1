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
// About four screens of text at the smallest font: what update() lays out at once.
constexpr qsizetype firstSliceWords = 2000;
// The fonts whose word widths are kept: the current one and the last few font steps.
constexpr size_t keptWidths = 4;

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

PrompterLayout::PrompterLayout(const QList<QList<StyledWord>>& paragraphs)
    : PrompterLayout({}, Pending(ShownScript::of(paragraphs))) {}

PrompterLayout::PrompterLayout(ShownScript head, Pending<ShownScript> script)
    : m_head(std::move(head)), m_script(std::move(script)) {}

qsizetype PrompterLayout::_wordsCome() const {
    return m_script.ready() ? m_script.get().words.size() : m_head.words.size();
}

const ShownScript::Word& PrompterLayout::_scriptWord(qsizetype i) const {
    return i < m_head.words.size() ? m_head.words[i] : m_script.get().words[i];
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
        const auto kept = std::find_if(m_widths.begin(), m_widths.end(), [&](const WordWidths& widths) {
            return widths.isFor(fontFamily, fontSize);
        });
        if (kept != m_widths.end()) {
            std::rotate(m_widths.begin(), kept, std::next(kept));
        } else {
            m_widths.emplace_front(fontFamily, fontSize, m_fonts);
            if (m_widths.size() > keptWidths)
                m_widths.pop_back();
        }
    }
    m_fontFamily = fontFamily;
    m_fontSize = fontSize;
    m_screenWidth = screenWidth;
    _restart();
    const qsizetype firstSlice = std::min(firstSliceWords, _wordsCome());
    _layOutWhile([this, firstSlice] { return m_next < firstSlice; });
    return true;
}

void PrompterLayout::continueLayout(qsizetype words) {
    const qsizetype until = std::min(m_next + words, _wordsCome());
    _layOutWhile([this, until] { return m_next < until; });
}

void PrompterLayout::layOutThroughHeight(double y) const {
    _layOutWhile([this, y] { return m_lines.isEmpty() || m_lines.last().top <= y + lineHeight(); });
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
    // Through the token's line and the line after it, which the band may look ahead to.
    _layOutWhile([this, t] { return m_token <= t; });
    _layOutWhile([this, t] { return m_lines.last().firstToken <= t; });
    // The last word standing at or before t is the one that holds it: the words without a
    // token before it stand at t too, the words after it further on.
    const auto after = std::upper_bound(m_firstTokens.begin(), m_firstTokens.end(), t);
    return m_lineOfWord[std::max<qsizetype>(after - m_firstTokens.begin() - 1, 0)];
}

qsizetype PrompterLayout::lineTokenEnd(qsizetype l) const {
    _layOutWhile([this, l] { return m_lines.size() <= l + 1; });
    return l + 1 < m_lines.size() ? m_lines[l + 1].firstToken : tokenCount();
}

qsizetype PrompterLayout::firstLineBelow(double y) const {
    const double height = lineHeight();
    const auto it = std::partition_point(m_lines.begin(), m_lines.end(),
                                         [&](const Line& line) { return line.top + height <= y; });
    return it - m_lines.begin();
}

void PrompterLayout::_restart() {
    const double height = lineHeight();
    m_metrics = {QFontMetricsF(m_fonts[0]), QFontMetricsF(m_fonts[1]), QFontMetricsF(m_fonts[2]),
                 QFontMetricsF(m_fonts[3])};
    // The text sits in the middle of its line box, its baseline where the regular style's is.
    const QFontMetricsF& regular = m_metrics[0];
    const double baseline = (height - (regular.ascent() + regular.descent())) / 2 + regular.ascent();
    for (int style = 0; style < 4; ++style)
        m_textTops[style] = baseline - m_metrics[style].ascent();
    m_words.clear();
    m_firstTokens.clear();
    m_boxes.clear();
    m_lineOfWord.clear();
    m_lines.clear();
    m_staticTexts.clear();
    m_next = 0;
    m_token = 0;
    m_top = 0;
    m_x = 0;
    m_height = 0;
}

void PrompterLayout::_layOutWhile(const std::function<bool()>& more) const {
    // Past the words that have come, only a layout that has to go on waits for the rest.
    while (m_next < _wordsCome() ? more()
                                 : !m_script.ready() && more() && m_next < m_script.get().words.size())
        _layOutNextWord();
}

void PrompterLayout::_layOutNextWord() const {
    const double left = sideInset(m_screenWidth);
    const double right = std::max(left, m_screenWidth - left);
    const double height = lineHeight();
    const double rowStep = height + rowGapFactor * m_fontSize;
    const auto place = [&](QString text, const StyledWord& style, double width) {
        m_words.append({std::move(text), style.bold, style.italic});
        m_firstTokens.append(m_token);
        m_boxes.append(QRectF(m_x, m_top, width, height));
        m_lineOfWord.append(m_lines.size() - 1);
        m_staticTexts.emplace_back();
        m_x += width;
    };
    const auto newLine = [&](double step) {
        if (!m_words.isEmpty())
            m_top += step;
        m_lines.append({m_words.size(), m_top, m_token});
        m_x = left;
    };

    const ShownScript::Word& script = _scriptWord(m_next++);
    const QFontMetricsF& metrics = m_metrics[size_t(styleIndex(script.styled))];
    const double width = m_widths.front().advance(script.styled.text, styleIndex(script.styled));
    const double wordGap = wordGapFactor * m_fontSize;
    if (script.startsParagraph)
        newLine(height + paragraphGapFactor * m_fontSize);
    else if (m_x + wordGap + width > right)
        newLine(rowStep);
    else
        m_x += wordGap;
    const double columnWidth = right - left;
    if (width <= columnWidth) {
        place(script.styled.text, script.styled, width);
    } else {
        // Wider than the column: broken between characters into pieces that fill whole lines;
        // the word's tokens stand with its first piece.
        if (m_x > left)
            newLine(rowStep);
        QStringView rest(script.styled.text);
        const QString first = rest.first(fittingPrefix(rest, metrics, columnWidth)).toString();
        place(first, script.styled, metrics.horizontalAdvance(first));
        rest = rest.sliced(first.size());
        m_token += script.tokens;
        while (!rest.isEmpty()) {
            newLine(rowStep);
            const QString piece = rest.first(fittingPrefix(rest, metrics, columnWidth)).toString();
            place(piece, script.styled, metrics.horizontalAdvance(piece));
            rest = rest.sliced(piece.size());
        }
        m_height = m_top + height;
        return;
    }
    m_token += script.tokens;
    m_height = m_top + height;
}
