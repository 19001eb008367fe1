#pragma once

#include "common/pending.h"
#include "engine/script_analysis.h"
#include "prompter/word_widths.h"

#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QRectF>
#include <QStaticText>
#include <QString>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// Where every word the presenter wrote lands when its paragraphs are wrapped into the
// prompter's text column. Vertical positions are measured from the top of the first
// paragraph; horizontal ones from the left edge of the screen. Laying out is redone only
// when the width, the font size or the font family changes.
//
// The words are laid out from the top as far as they are asked for: update() lays out the
// first screens, continueLayout() the rest in slices, and a question about a place further
// on (the line of a token, the lines down to a height) lays out through that place first,
// so it is never answered from a layout that does not reach it. lines(), wordCount() and
// height() cover what is laid out so far.
//
// The laid-out words are the pieces painted: every word of the script, and a word wider than
// the column broken into as many pieces as it needs, one per line. Positions (token indices
// of the alignment) map onto them: a word with tokens holds them, a word without (a piece of
// punctuation, a script the alignment cannot match) stands at the position of the next token.
//
// The script's words may still be on their way from a worker, all but its first words: the
// slices lay out what has come, and a question that needs more (a place further on, the
// number of tokens) waits for the rest.
class PrompterLayout {
public:
    struct Line {
        // The first laid-out word of the line.
        qsizetype firstWord = 0;
        double top = 0;
        // The position of the line's first word.
        qsizetype firstToken = 0;
    };

    explicit PrompterLayout(const QList<QList<StyledWord>>& paragraphs);
    // The script's first words, and all of them as they come: `head` begins `script`.
    PrompterLayout(ShownScript head, Pending<ShownScript> script);

    // Lays the first words out for this screen width and font; returns whether anything changed.
    bool update(const QString& fontFamily, double fontSize, double screenWidth);
    bool isLaidOut() const { return m_fontSize > 0; }
    // Lays out up to the given number of words more, of those that have come.
    void continueLayout(qsizetype words);
    // Words have come that are not laid out yet.
    bool canContinue() const { return m_next < _wordsCome(); }
    bool complete() const { return m_script.ready() && m_next == m_script.get().words.size(); }
    // Finishes when all the script's words have come.
    QFuture<void> scriptCome() const { return m_script.finished(); }
    // Lays out until the lines reach below y, or to the end.
    void layOutThroughHeight(double y) const;

    // clamp(0.17 × width, 32, 500): the empty margin left and right of the text column.
    static double sideInset(double screenWidth);

    qsizetype wordCount() const { return m_words.size(); }
    const StyledWord& word(qsizetype i) const { return m_words[i]; }
    const QRectF& wordBox(qsizetype i) const { return m_boxes[i]; }
    qsizetype lineOfWord(qsizetype i) const { return m_lineOfWord[i]; }
    const QList<Line>& lines() const { return m_lines; }
    // One past the last word of line l.
    qsizetype lineEnd(qsizetype l) const;
    // The first line whose bottom lies below y.
    qsizetype firstLineBelow(double y) const;

    // The alignment's tokens among the words: positions run from 0 to tokenCount().
    qsizetype tokenCount() const { return m_script.get().tokenCount; }
    // Answered from the first words when they hold a token.
    bool hasTokens() const { return m_head.tokenCount > 0 || tokenCount() > 0; }
    // The line that holds token t (0 ≤ t < tokenCount()).
    qsizetype lineOfToken(qsizetype t) const;
    // One past the last token of line l.
    qsizetype lineTokenEnd(qsizetype l) const;

    // Height of every word box and so of every line: 1.4 × the font size.
    double lineHeight() const { return m_fontSize * 1.4; }
    // Total height of the text from the top of its first line to the bottom of its last.
    double height() const { return m_height; }
    double fontSize() const { return m_fontSize; }
    const QFont& fontFor(const StyledWord& word) const;
    // Word i shaped once in its font, for painting at (box left, box top + textTop(i)).
    const QStaticText& staticText(qsizetype i) const;
    double textTop(qsizetype i) const;

private:
    qsizetype _wordsCome() const;
    const ShownScript::Word& _scriptWord(qsizetype i) const;
    void _restart();
    void _layOutWhile(const std::function<bool()>& more) const;
    void _layOutNextWord() const;

    const ShownScript m_head;
    const Pending<ShownScript> m_script;
    // Regular, bold, italic, bold italic.
    std::array<QFont, 4> m_fonts;
    std::vector<QFontMetricsF> m_metrics;
    // The words' widths at the fonts used lately, the current one first: a font step back
    // finds its widths again.
    mutable std::deque<WordWidths> m_widths;
    std::array<double, 4> m_textTops{};
    QString m_fontFamily;
    double m_fontSize = 0;
    double m_screenWidth = -1;

    // What is laid out so far, which a question about a place further on extends: the words
    // and, for each, the position it stands at.
    mutable QList<StyledWord> m_words;
    mutable QList<qsizetype> m_firstTokens;
    mutable QList<QRectF> m_boxes;
    mutable QList<qsizetype> m_lineOfWord;
    mutable QList<Line> m_lines;
    // Shaped on first use; text shaping is what a frame would otherwise spend its time on.
    mutable std::vector<std::unique_ptr<QStaticText>> m_staticTexts;
    mutable double m_height = 0;
    // Where laying out goes on: the next script word, its position, the pen.
    mutable qsizetype m_next = 0;
    mutable qsizetype m_token = 0;
    mutable double m_top = 0;
    mutable double m_x = 0;
};
