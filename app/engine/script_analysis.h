#pragma once

#include "common/pending.h"
#include "engine/align.h"
#include "engine/emphasis.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QThreadPool>

#include <vector>

// The words the prompter shows, in order: every piece the presenter wrote, each with the
// alignment tokens it holds (one, or none for a piece of punctuation) and whether it begins a
// paragraph.
struct ShownScript {
    struct Word {
        StyledWord styled;
        qsizetype tokens = 0;
        bool startsParagraph = false;
    };

    QList<Word> words;
    qsizetype tokenCount = 0;

    static ShownScript of(const QList<QList<StyledWord>>& paragraphs);
    // The first words of the text, as many as lie within its first `characters` characters
    // (all of a shorter text): the same words the whole text begins with.
    static ShownScript head(QStringView text, qsizetype characters);

    void appendParagraph(const QList<StyledWord>& paragraph);
};

// How many of the script's words lie before each position and in all, counting the words the
// alignment has no token for: the time left counts every word of the script.
struct ScriptWordCounts {
    // One entry per position, 0 … the token count.
    std::vector<qsizetype> before{0};
    qsizetype total = 0;

    // Each position one word of the script.
    static ScriptWordCounts onePerPosition(qsizetype positions);
    static ScriptWordCounts of(const ShownScript& shown);
    qsizetype positions() const { return qsizetype(before.size()) - 1; }
};

// A script read once for a prompting run: what the prompter shows, what the readers without
// a voice say, what the engine aligns against and the counts for the time left, all from one
// pass over the text. Made on a worker for a long script: see analyzeScriptOnWorker().
struct ScriptAnalysis {
    ShownScript shown;
    // One per token: the shown words with punctuation folded into a neighbouring word.
    QStringList readerWords;
    EngineScript engine;
    ScriptWordCounts counts;
};

ScriptAnalysis analyzeScript(QStringView text, Alphabet alphabet);
// Analyses the text on a thread of the pool over its own copy; the result is read on the
// caller's thread.
Pending<ScriptAnalysis> analyzeScriptOnWorker(const QString& text, Alphabet alphabet,
                                              QThreadPool& pool = *QThreadPool::globalInstance());
