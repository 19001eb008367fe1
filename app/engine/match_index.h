#pragma once

#include "engine/tokens.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The script's words as the match index compares them: each distinct comparison form once,
// with the characters it uses, and for every script word the id of its form. Immutable, so a
// worker can make it and the engine take it over.
struct MatchVocabulary {
    // Words are compared in their comparison form for the alphabet.
    MatchVocabulary(const QStringList& words, Alphabet alphabet);

    QStringList forms;
    std::vector<std::uint64_t> characters;
    std::vector<int> wordIds;
};

// One alignment of the heard tokens backwards through the script from an end index.
struct MatchRun {
    double score = 0;
    qint64 count = 0;
    // Script index of the newest matched token, or -1.
    qint64 newest = -1;
    // Index in the heard tokens of the newest one that matched, or -1.
    qint64 newestHeard = -1;
};

// The aligner's inner search, made cheap enough for the whole of a long script: the
// similarities of the heard tokens with a script word are computed once per distinct word
// and search, most pairs are ruled out by the characters they use, and the latest matching
// script index at or before any index is looked up in constant time.
class MatchIndex {
public:
    // How many script words an alignment may reach back per heard token: a recognizer that
    // hears most words, or one that hears a third to a half of them.
    static constexpr double denseReach = 1.6;
    static constexpr double sparseReach = 2.5;

    // Words are compared in their comparison form for the alphabet; an alignment of n heard
    // tokens reaches back at most reach × n + 2 script words.
    MatchIndex(std::shared_ptr<const MatchVocabulary> vocabulary, Alphabet alphabet,
               double reach = denseReach);

    // Prepares the lookups for these heard tokens and the end indices [from, to).
    void prepare(const QStringList& heard, qint64 from, qint64 to);
    // Aligns the prepared heard tokens, newest first, backwards from script index a; the
    // newest zero, one or two heard tokens may be left out as noise.
    MatchRun matchEndingAt(qint64 a) const;

private:
    // Computes the similarities of all heard tokens with a vocabulary word unless done in
    // this search; false when none of them matches it.
    bool updateSimilarities(int wordId);

    const Alphabet m_alphabet;
    const double m_reach;
    const std::shared_ptr<const MatchVocabulary> m_vocabulary;

    QStringList m_heard;
    std::vector<std::uint64_t> m_heardCharacters;
    // Similarity of heard token k with vocabulary word id at [id * heard count + k], and
    // whether any heard token matches the word, valid where the word's stamp is the
    // current search's.
    std::vector<double> m_similarities;
    std::vector<bool> m_matchesAny;
    std::vector<std::uint32_t> m_stamps;
    std::uint32_t m_stamp = 0;
    // For script index m_low + i and heard token k, at [i * heard count + k]: the latest
    // index at or before it whose word matches the heard token, or -1. Only the first
    // (to - m_low) * heard count entries belong to the current search.
    std::vector<qint32> m_latest;
    // For script index m_low + i: the latest index at or before it that matches any heard
    // token, or -1.
    std::vector<qint32> m_latestOfAny;
    qint64 m_low = 0;
    // How far back an alignment reaches when it leaves out 0, 1 or 2 heard tokens.
    std::array<qint64, 3> m_spans{};
};
