/*
 * Turns a script into normalized tokens with sentence starts, and moves a position through them as
 * words are heard. A batch goes from feed through command extraction to _matchWords, which
 * searches a small window around the position and, once too many words have gone unmatched, the
 * recovery window. Each search first prepares the match index with the heard history, then tries
 * every token of its window as the end of a match. The position is the token after the newest one
 * matched, so it can equal the token count.
 */
#include "engine/align.h"

#include "common/whitespace.h"
#include "engine/match_index.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A piece ending a sentence: ".", "!" or "?" before any closing quotes and brackets.
bool endsSentence(QStringView piece) {
    while (!piece.isEmpty() && QStringView(u"”'\")]").contains(piece.back()))
        piece.chop(1);
    return piece.endsWith(u'.') || piece.endsWith(u'!') || piece.endsWith(u'?');
}

} // namespace

EngineScript EngineScript::of(const QStringList& pieces, Alphabet alphabet) {
    EngineScript script;
    script.sentenceStarts.append(0);
    // A sentence start waits for the next piece that gives a token: in "Yes. — No" the dash gives
    // none, so the second sentence starts at token 1.
    bool pendingStart = false;
    for (const QString& piece : pieces) {
        QString token = normalize(piece, alphabet);
        if (!token.isEmpty()) {
            if (pendingStart)
                script.sentenceStarts.append(script.tokens.size());
            pendingStart = false;
            script.tokens.append(std::move(token));
        }
        if (endsSentence(piece))
            pendingStart = true;
    }
    script.vocabulary = std::make_shared<const MatchVocabulary>(script.tokens, alphabet);
    return script;
}

Engine::Engine(QStringView text, Alphabet alphabet, Hearing hearing)
    : Engine(Pending(EngineScript::of(splitAtWhitespace(text), alphabet)), alphabet, hearing) {}

Engine::Engine(Pending<EngineScript> script, Alphabet alphabet, Hearing hearing)
    : m_alphabet(alphabet), m_hearing(hearing), m_script(std::move(script)) {}

// Defined here because the header only declares MatchIndex, and deleting it through the unique_ptr
// needs the full type.
Engine::~Engine() = default;

FeedResult Engine::feed(const QStringList& heardWords) {
    QStringList tokens;
    for (const QString& word : heardWords) {
        QString token = normalize(word, m_alphabet);
        if (!token.isEmpty())
            tokens.append(std::move(token));
    }
    std::optional<VoiceCommand> fired;
    // A batch without tokens still goes on while earlier words are held back as a possible
    // command.
    if (!tokens.isEmpty() || !m_pendingCommandWords.isEmpty())
        fired = extractCommands(tokens);
    return {m_position, fired};
}

void Engine::moveTo(qint64 token) {
    m_position = std::clamp<qint64>(token, 0, words().size());
}

void Engine::setPaused(bool paused) {
    m_paused = paused;
}

void Engine::setVoiceCommands(bool on) {
    m_voiceCommands = on;
}

void Engine::setCustomWakes(QList<QStringList> wakes) {
    m_customWakes = std::move(wakes);
}

void Engine::setRecoveryWindow(qint64 start, qint64 end) {
    const qint64 count = words().size();
    m_recoveryStart = std::clamp<qint64>(start, 0, count);
    m_recoveryEnd = std::clamp<qint64>(end, m_recoveryStart, count);
}

void Engine::resumeAfterGap() {
    m_heard.clear();
    // At lostAfter, the first batch after the gap goes on to the recovery search unless the near
    // window confirms it; max keeps a count that is already higher.
    m_unmatched = std::max(m_unmatched, lostAfter);
}

qint64 Engine::sentenceForward() const {
    const auto next = std::upper_bound(sentenceStarts().cbegin(), sentenceStarts().cend(), m_position);
    return next == sentenceStarts().cend() ? words().size() : *next;
}

qint64 Engine::sentenceBack() const {
    const qint64 lastSpoken = std::max<qint64>(0, m_position - 1);
    // The last start at or before the last spoken token, and the one before that.
    const auto after = std::upper_bound(sentenceStarts().cbegin(), sentenceStarts().cend(), lastSpoken);
    const qint64 start = after == sentenceStarts().cbegin() ? 0 : *std::prev(after);
    // With starts 0, 10 and 20, position 25 gives 20, but position 22 gives 10: the last spoken
    // token, 21, is among the first three of its sentence, so the step goes to the sentence
    // before.
    if (lastSpoken - start <= 2) {
        const auto atStart = std::lower_bound(sentenceStarts().cbegin(), sentenceStarts().cend(), start);
        if (atStart != sentenceStarts().cbegin())
            return *std::prev(atStart);
    }
    return start;
}

void Engine::_matchWords(const QStringList& newTokens) {
    if (newTokens.isEmpty())
        return;
    m_heard.append(newTokens);
    if (m_heard.size() > historyLimit)
        m_heard.remove(0, m_heard.size() - historyLimit);

    const qint64 count = words().size();
    const qint64 ahead = m_hearing == Hearing::most ? forwardWindow : sparseForwardWindow;
    std::optional<SearchResult> found =
        search(std::max<qint64>(0, m_position - backWindow), std::min(m_position + ahead, count),
               matchThreshold, {.gateBackward = true, .jumpEvidenceBar = false, .useProximity = true});
    // A result that does not move needs four matched words to count as confirmation.
    bool stale =
        found && found->position == m_position &&
        (m_lastCandidate->count < 4 || (m_hearing == Hearing::some && !bestMatchedNewest(newTokens.size())));
    // The count does not yet include this batch: when most words are heard, 13 unmatched words and
    // a batch of 3 make 16, and recovery waits for the next batch.
    if ((!found || stale) && m_unmatched >= (m_hearing == Hearing::most ? lostAfter : sparseLostAfter)) {
        m_lost = true;
        const std::optional<SearchResult> recovered =
            search(m_recoveryStart, m_recoveryEnd.value_or(count), recoveryThreshold,
                   {.gateBackward = false, .jumpEvidenceBar = true, .useProximity = false});
        // A recovery result at the current position is no progress, so the first result and its
        // staleness stand.
        if (recovered && recovered->position != m_position) {
            found = recovered;
            stale = false;
        }
    }
    if (!found || stale) {
        m_unmatched += newTokens.size();
    } else {
        m_position = found->position;
        m_unmatched = 0;
        m_lost = false;
    }
}

std::optional<SearchResult> Engine::search(qint64 from, qint64 to, double threshold, SearchOptions options) {
    from = std::max<qint64>(from, 0);
    to = std::min<qint64>(to, words().size());
    std::optional<Candidate> best;
    // matchEndingAt reads the tables made here, so they must be prepared for the same history and
    // bounds before the loop.
    if (from < to)
        _index().prepare(m_heard, from, to);
    for (qint64 a = from; a < to; ++a) {
        const MatchRun run = _index().matchEndingAt(a);
        if (run.count == 0)
            continue;
        const qint64 candidate = run.newest + 1;
        const bool backward = candidate < m_position;
        const qint64 dist = std::abs(candidate - m_position);
        // A step back needs a score of at least 0.7 and three matched words, since words already
        // read stay in the history and match there again.
        if (options.gateBackward && backward && (run.score < 0.7 || run.count < 3))
            continue;
        if (options.jumpEvidenceBar) {
            // The farther the jump, the more words must agree, because short phrases recur in a
            // script: 150 tokens away takes 2, 500 takes 6 and 1000 takes 8.
            const qint64 required = dist <= 200 ? 2 : dist <= 600 ? 6 : 8;
            if (run.count < required)
                continue;
        }
        const double value = options.useProximity ? run.score + _proximityBonus(candidate) : run.score;
        // Strictly greater, so of equal candidates the earliest in the script stays.
        if (!best || value > best->value) {
            best = Candidate{value, candidate, run.count};
            m_lastCandidateNewestHeard = run.newestHeard;
        }
    }
    // Kept even when the thresholds below reject it. A recovery search overwrites it, so
    // _matchWords judges staleness before starting one.
    m_lastCandidate = best;
    if (best && best->value >= threshold && best->count >= 2)
        return SearchResult{best->value, best->position};
    return std::nullopt;
}

// With 10 tokens in the history and a batch of 2, index 8 or 9 qualifies. Meaningful only after a
// search that had a candidate, and before m_heard changes.
bool Engine::bestMatchedNewest(qsizetype count) const {
    return m_lastCandidateNewestHeard >= m_heard.size() - count;
}

// Favours short steps forward: a score of 0.3 becomes 0.55 at the position and 0.45 up to three
// tokens ahead, but 0.25 at 18 ahead. The penalty stops growing at 0.2, reached 25 tokens back or
// 48 ahead.
double Engine::_proximityBonus(qint64 candidate) const {
    const qint64 dist = std::abs(candidate - m_position);
    if (candidate < m_position)
        return -0.04 * std::min(double(dist) / 5, 5.0);
    if (dist == 0)
        return 0.25;
    if (dist <= 3)
        return 0.15;
    if (dist <= 8)
        return 0.05;
    return -0.05 * std::min(double(dist - 8) / 10, 4.0);
}

// Built on first use rather than in the constructor, because reading the vocabulary waits for a
// script that is still on its way.
MatchIndex& Engine::_index() {
    if (!m_index)
        m_index = std::make_unique<MatchIndex>(m_script.get().vocabulary, m_alphabet,
                                               m_hearing == Hearing::most ? MatchIndex::denseReach
                                                                          : MatchIndex::sparseReach);
    return *m_index;
}
