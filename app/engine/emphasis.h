#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// One word of the script: the piece without its emphasis markers, punctuation kept. The
// words the alignment matches (styledParagraphs) are the engine's tokens one for one; the
// words the prompter shows (shownParagraphs) are every piece the presenter wrote.
struct StyledWord {
    QString text;
    bool bold = false;
    bool italic = false;

    bool operator==(const StyledWord&) const = default;
};

// Turns the whitespace-separated pieces of one paragraph into styled words: *italic* and
// **bold** markers (which may span several pieces) are removed and set the flags. Both
// states start off at every call.
QList<StyledWord> parseEmphasis(const QStringList& pieces);

// Folds punctuation-only words into a neighbouring word, so every word of the result has a
// non-empty normalization.
QList<StyledWord> mergeStyledTokens(const QList<StyledWord>& words);

// The paragraphs of a whole script: the trimmed text split at every run of line feeds.
QList<QStringView> scriptParagraphs(QStringView text);

// The display words of a whole script, one list per paragraph: the trimmed text split at
// every run of line feeds, each paragraph split at white space and passed through
// parseEmphasis and mergeStyledTokens. A paragraph may have no words. Concatenated, the
// words correspond one to one with tokenize(text).
QList<QList<StyledWord>> styledParagraphs(QStringView text);

// The words of a whole script as the prompter shows them: the same paragraphs, every piece
// kept with all its characters (only the emphasis markers go), whatever its script.
QList<QList<StyledWord>> shownParagraphs(QStringView text);
