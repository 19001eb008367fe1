/*
 * Splits a script into paragraphs and pieces and derives from them the shown words, the reader
 * words, the engine's script and the word counts. The parts must agree on what a token is, because
 * a token position from the engine is used as an index into the counts, which are built from the
 * shown words and so come last.
 */
#include "engine/script_analysis.h"

#include "common/whitespace.h"
#include "engine/tokens.h"

#include <QtConcurrent/QtConcurrentRun>

ShownScript ShownScript::of(const QList<QList<StyledWord>>& paragraphs) {
    ShownScript shown;
    for (const QList<StyledWord>& paragraph : paragraphs)
        shown.appendParagraph(paragraph);
    return shown;
}

ShownScript ShownScript::head(QStringView text, qsizetype characters) {
    if (text.size() > characters) {
        // Cut before white space, so that the last piece kept is whole.
        qsizetype cut = characters;
        // The text is longer than cut, so text[cut] exists. Example: "one two three" with a limit
        // of 6 steps back from the "o" at 6 to the space at 3 and keeps "one". With no white space
        // up to the limit, cut reaches 0 and the text becomes empty.
        while (cut > 0 && !isWhitespace(text[cut].unicode()))
            --cut;
        text = text.first(cut);
    }
    return of(shownParagraphs(text));
}

void ShownScript::appendParagraph(const QList<StyledWord>& paragraph) {
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        // A piece is one token when its normalization is not empty, as tokenize has it.
        const qsizetype tokens = normalize(paragraph[i].text).isEmpty() ? 0 : 1;
        words.append({paragraph[i], tokens, i == 0});
        tokenCount += tokens;
    }
}

ScriptWordCounts ScriptWordCounts::onePerPosition(qsizetype positions) {
    ScriptWordCounts counts;
    counts.before.resize(size_t(positions) + 1);
    for (qsizetype i = 0; i <= positions; ++i)
        counts.before[size_t(i)] = i;
    counts.total = positions;
    return counts;
}

// The last word spoken is the one of token position − 1.
ScriptWordCounts ScriptWordCounts::of(const ShownScript& shown) {
    ScriptWordCounts counts;
    counts.before.reserve(size_t(shown.tokenCount) + 1);
    for (const ShownScript::Word& word : shown.words) {
        counts.total += countWords(word.styled.text);
        // A piece without a token adds its words to the entry of the next token; after the last
        // token they show only in total.
        if (word.tokens > 0)
            counts.before.push_back(counts.total);
    }
    return counts;
}

ScriptAnalysis analyzeScript(QStringView text, Alphabet alphabet) {
    ScriptAnalysis analysis;
    QStringList pieces;
    for (const QStringView paragraph : scriptParagraphs(text)) {
        // The same pieces go to the display and to the engine, which keeps their order equal.
        const QStringList paragraphPieces = splitAtWhitespace(paragraph);
        const QList<StyledWord> shown = parseEmphasis(paragraphPieces);
        analysis.shown.appendParagraph(shown);
        for (const StyledWord& word : mergeStyledTokens(shown))
            analysis.readerWords.append(word.text);
        pieces.append(paragraphPieces);
    }
    analysis.engine = EngineScript::of(pieces, alphabet);
    analysis.counts = ScriptWordCounts::of(analysis.shown);
    return analysis;
}

Pending<ScriptAnalysis> analyzeScriptOnWorker(const QString& text, Alphabet alphabet, QThreadPool& pool) {
    // Captures a QString rather than a view, so the characters stay alive while the worker reads
    // them.
    return Pending<ScriptAnalysis>(QtConcurrent::run(&pool, [text, alphabet] {
        return std::make_shared<const ScriptAnalysis>(analyzeScript(text, alphabet));
    }));
}
