/*
 * Scores how well the recently heard tokens fit the script when the match ends at a given token.
 * The vocabulary stores each distinct word once, so a word is compared with the heard tokens once
 * per search however often the script repeats it. For a range of script tokens, prepare tabulates
 * where each heard token last matched, and matchEndingAt then walks back through that table by
 * lookups alone. It may be called only for indices in the range last prepared.
 */
#include "engine/match_index.h"

#include "engine/tokens.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// How far back from its end index an alignment of `count` heard tokens may reach.
qint64 spanFor(qsizetype count, double reach) {
    // The extra 2 leaves room even for a single token: with a reach of 1.5, ten tokens may stretch
    // back 17 places and one token 3.
    return qint64(std::floor(double(count) * reach)) + 2;
}

// The set of characters a token uses, one bit each for a–z, 0–9 and _; the apostrophe and every
// other character share the last bit, which only lets more pairs through to wordSim.
std::uint64_t charactersOf(const QString& token) {
    std::uint64_t characters = 0;
    for (const QChar c : token) {
        const char16_t u = c.unicode();
        const int bit = u >= u'a' && u <= u'z'   ? u - u'a'
                        : u >= u'0' && u <= u'9' ? 26 + (u - u'0')
                        : u == u'_'              ? 36
                                                 : 37;
        characters |= std::uint64_t(1) << bit;
    }
    return characters;
}

bool moreThanTwoBits(std::uint64_t bits) {
    // Each step clears the lowest set bit, and zero stays zero, so a bit left after two steps
    // means there were at least three.
    bits &= bits - 1;
    bits &= bits - 1;
    return bits != 0;
}

// False only when wordSim is certainly 0. Each character that one word uses and the other
// lacks costs an edit, so more than two of them on either side rule out an edit distance of
// two or less; equality and a prefix need all characters of one word in the other.
bool mayBeSimilar(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t onlyA = a & ~b;
    const std::uint64_t onlyB = b & ~a;
    return onlyA == 0 || onlyB == 0 || (!moreThanTwoBits(onlyA) && !moreThanTwoBits(onlyB));
}

} // namespace

// Ids are given in order of first appearance and index forms and characters alike: for "the cat
// the", wordIds is 0, 1, 0 and there are two forms.
MatchVocabulary::MatchVocabulary(const QStringList& words, Alphabet alphabet) {
    QHash<QString, int> ids;
    wordIds.reserve(words.size());
    for (const QString& token : words) {
        const QString word = comparisonForm(token, alphabet);
        auto it = ids.constFind(word);
        if (it == ids.constEnd()) {
            it = ids.insert(word, int(forms.size()));
            forms.append(word);
            characters.push_back(charactersOf(word));
        }
        wordIds.push_back(*it);
    }
}

MatchIndex::MatchIndex(std::shared_ptr<const MatchVocabulary> vocabulary, Alphabet alphabet, double reach)
    : m_alphabet(alphabet), m_reach(reach), m_vocabulary(std::move(vocabulary)) {
    m_matchesAny.resize(m_vocabulary->forms.size());
    m_stamps.resize(m_vocabulary->forms.size());
}

void MatchIndex::prepare(const QStringList& heard, qint64 from, qint64 to) {
    const qsizetype n = heard.size();
    m_heard.clear();
    for (const QString& token : heard)
        m_heard.append(comparisonForm(token, m_alphabet));
    m_heardCharacters.resize(n);
    for (qsizetype k = 0; k < n; ++k)
        m_heardCharacters[k] = charactersOf(heard[k]);
    // One row per distinct word, one column per heard token. Old contents may remain, as the
    // stamps tell which rows belong to this search.
    m_similarities.resize(std::size_t(m_vocabulary->forms.size() * n));
    // When the counter wraps to zero, all stamps are cleared and counting restarts at 1; otherwise
    // a row from long ago could pass for a current one.
    if (++m_stamp == 0) {
        std::fill(m_stamps.begin(), m_stamps.end(), 0);
        m_stamp = 1;
    }
    // Entry skip is the reach when that many of the newest heard tokens are left out, so entry 0
    // is the widest.
    for (qsizetype skip = 0; skip < qsizetype(m_spans.size()); ++skip)
        m_spans[skip] = skip < n ? spanFor(n - skip, m_reach) : 0;

    // The table starts before from, since a match ending at from may reach back that far.
    m_low = std::max<qint64>(0, from - m_spans[0]);
    const qint64 length = std::max<qint64>(0, to - m_low);
    if (m_latest.size() < std::size_t(length * n))
        m_latest.resize(std::size_t(length * n));
    if (m_latestOfAny.size() < std::size_t(length))
        m_latestOfAny.resize(std::size_t(length));
    // Row i of m_latest holds, for each heard token, the newest similar script token at or before
    // m_low + i, or -1 when there is none from m_low on.
    std::vector<qint32> latest(n, -1);
    qint32 latestOfAny = -1;
    for (qint64 i = 0; i < length; ++i) {
        const qint32 index = qint32(m_low + i);
        const int id = m_vocabulary->wordIds[index];
        if (updateSimilarities(id)) {
            const double* similarities = &m_similarities[std::size_t(id * n)];
            for (qsizetype k = 0; k < n; ++k) {
                if (similarities[k] > 0)
                    latest[k] = index;
            }
            latestOfAny = index;
        }
        std::copy(latest.cbegin(), latest.cend(), m_latest.begin() + i * n);
        m_latestOfAny[i] = latestOfAny;
    }
}

MatchRun MatchIndex::matchEndingAt(qint64 a) const {
    MatchRun best;
    const qsizetype n = m_heard.size();
    // Nothing heard matches within reach of a.
    if (n == 0 || m_latestOfAny[a - m_low] < a - m_spans[0])
        return best;
    // Tries again without the newest one or two heard tokens, which can spoil the walk. For the
    // script "the red fox" and heard "red fox the", counting equal words as 1 and others as 0,
    // "the" takes index 0 and ends the walk at 1/3; skipping it matches both others for 2/3 -
    // 0.01.
    for (qsizetype skip = 0; skip <= 2 && skip < n; ++skip) {
        const qint64 floorIndex = std::max<qint64>(0, a - m_spans[skip]);
        qint64 cursor = a;
        qint64 first = -1;
        qint64 firstHeard = -1;
        qint64 count = 0;
        double sum = 0;
        qint64 misses = 0;
        for (qsizetype k = n - skip - 1; k >= 0 && cursor >= floorIndex; --k) {
            const qint64 index = m_latest[std::size_t((cursor - m_low) * n + k)];
            if (index >= floorIndex) {
                ++count;
                sum += m_similarities[std::size_t(m_vocabulary->wordIds[index] * n + k)];
                if (first < 0) {
                    first = index;
                    firstHeard = k;
                }
                // Moving below the match keeps the heard order and uses each script token at most
                // once.
                cursor = index - 1;
            } else if (first < 0) {
                // Counts only unmatched tokens newer than the first match; older ones already
                // lower the score by adding nothing to the sum.
                ++misses;
            }
        }
        if (count == 0)
            continue;
        // Divided by all heard tokens, not just those tried, so skipping never raises the average:
        // three exact matches of four with one skipped give 0.75 - 0.01 = 0.74.
        const double score = sum / double(n) - 0.01 * double(skip) - 0.01 * double(misses);
        // The walk goes backwards, so the first match found is the newest one, from which search
        // derives the position.
        if (score > best.score || (score == best.score && count > best.count))
            best = {score, count, first, firstHeard};
    }
    return best;
}

// Fills the word's row at most once per prepare and returns whether any heard token is similar to
// it; later occurrences of the word get the stored answer.
bool MatchIndex::updateSimilarities(int wordId) {
    if (m_stamps[wordId] == m_stamp)
        return m_matchesAny[wordId];
    m_stamps[wordId] = m_stamp;
    const qsizetype n = m_heard.size();
    double* similarities = &m_similarities[std::size_t(wordId * n)];
    bool any = false;
    for (qsizetype k = 0; k < n; ++k) {
        similarities[k] = mayBeSimilar(m_heardCharacters[k], m_vocabulary->characters[wordId])
                              ? wordSim(m_heard[k], m_vocabulary->forms[wordId])
                              : 0;
        any = any || similarities[k] > 0;
    }
    m_matchesAny[wordId] = any;
    return any;
}
