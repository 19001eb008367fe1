#pragma once

#include "engine/emphasis.h"

#include <QFont>
#include <QList>
#include <QRectF>
#include <QStaticText>
#include <QString>

#include <array>
#include <memory>
#include <vector>

// Where every word the presenter wrote lands when its paragraphs are wrapped into the
// prompter's text column. Vertical positions are measured from the top of the first
// paragraph; horizontal ones from the left edge of the screen. Laying out is redone only
// when the width, the font size or the font family changes.
//
// The laid-out words are the pieces painted: every word of the script, and a word wider than
// the column broken into as many pieces as it needs, one per line. Positions (token indices
// of the alignment) map onto them: a word with tokens holds them, a word without (a piece of
// punctuation, a script the alignment cannot match) stands at the position of the next token.
class PrompterLayout {
public:
    struct Line {
        // The first laid-out word of the line.
        qsizetype firstWord = 0;
        double top = 0;
        // The position of the line's first word.
        qsizetype firstToken = 0;
    };

    explicit PrompterLayout(QList<QList<StyledWord>> paragraphs);

    // Lays the words out for this screen width and font; returns whether anything changed.
    bool update(const QString& fontFamily, double fontSize, double screenWidth);
    bool isLaidOut() const { return m_fontSize > 0; }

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

    // The words as written, before any is broken to fit the column.
    qsizetype scriptWordCount() const { return m_script.size(); }
    const StyledWord& scriptWord(qsizetype i) const { return m_script[i].word; }

    // The alignment's tokens among the words: positions run from 0 to tokenCount().
    qsizetype tokenCount() const { return m_tokenCount; }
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
    struct ScriptWord {
        StyledWord word;
        qsizetype tokens = 0;
        bool startsParagraph = false;
    };

    void relayout(double screenWidth);

    QList<ScriptWord> m_script;
    qsizetype m_tokenCount = 0;
    // The laid-out words and, for each, the position it stands at.
    QList<StyledWord> m_words;
    QList<qsizetype> m_firstTokens;
    QList<QRectF> m_boxes;
    QList<qsizetype> m_lineOfWord;
    QList<Line> m_lines;
    // Regular, bold, italic, bold italic.
    std::array<QFont, 4> m_fonts;
    std::array<double, 4> m_textTops{};
    // Shaped on first use; text shaping is what a frame would otherwise spend its time on.
    mutable std::vector<std::unique_ptr<QStaticText>> m_staticTexts;
    QString m_fontFamily;
    double m_fontSize = 0;
    double m_screenWidth = -1;
    double m_height = 0;
};
