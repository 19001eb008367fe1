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

Engine::Engine(QStringView text)
    : words(tokenize(text)), sentenceStarts(_findSentenceStarts(text)),
      m_index(std::make_unique<MatchIndex>(words)) {}

Engine::~Engine() = default;

qint64 Engine::feed(const QStringList& heardWords) {
    QStringList tokens;
    for (const QString& word : heardWords) {
        QString token = normalize(word);
        if (!token.isEmpty())
            tokens.append(std::move(token));
    }
    if (!tokens.isEmpty() || !pendingCommandWords.isEmpty())
        _extractCommands(tokens);
    return position;
}

void Engine::moveTo(qint64 token) {
    position = std::clamp<qint64>(token, 0, words.size());
}

void Engine::setRecoveryWindow(qint64 start, qint64 end) {
    const qint64 count = words.size();
    recoveryStart = std::clamp<qint64>(start, 0, count);
    recoveryEnd = std::clamp<qint64>(end, recoveryStart, count);
}

qint64 Engine::sentenceForward() const {
    const auto next = std::upper_bound(sentenceStarts.cbegin(), sentenceStarts.cend(), position);
    return next == sentenceStarts.cend() ? words.size() : *next;
}

qint64 Engine::sentenceBack() const {
    const qint64 lastSpoken = std::max<qint64>(0, position - 1);
    // The last start at or before the last spoken token, and the one before that.
    const auto after = std::upper_bound(sentenceStarts.cbegin(), sentenceStarts.cend(), lastSpoken);
    const qint64 start = after == sentenceStarts.cbegin() ? 0 : *std::prev(after);
    if (lastSpoken - start <= 2) {
        const auto atStart = std::lower_bound(sentenceStarts.cbegin(), sentenceStarts.cend(), start);
        if (atStart != sentenceStarts.cbegin())
            return *std::prev(atStart);
    }
    return start;
}

void Engine::_matchWords(const QStringList& newTokens) {
    if (newTokens.isEmpty())
        return;
    heard.append(newTokens);
    if (heard.size() > historyLimit)
        heard.remove(0, heard.size() - historyLimit);

    const qint64 count = words.size();
    std::optional<SearchResult> found =
        _search(std::max<qint64>(0, position - backWindow), std::min(position + forwardWindow, count),
                matchThreshold, {.gateBackward = true, .jumpEvidenceBar = false, .useProximity = true});
    // A result that does not move needs four matched words to count as confirmation.
    bool stale = found && found->position == position && lastCandidate->count < 4;
    if ((!found || stale) && unmatched >= lostAfter) {
        lost = true;
        const std::optional<SearchResult> recovered =
            _search(recoveryStart, recoveryEnd.value_or(count), recoveryThreshold,
                    {.gateBackward = false, .jumpEvidenceBar = true, .useProximity = false});
        if (recovered && recovered->position != position) {
            found = recovered;
            stale = false;
        }
    }
    if (!found || stale) {
        unmatched += newTokens.size();
    } else {
        position = found->position;
        unmatched = 0;
        lost = false;
    }
}

std::optional<SearchResult> Engine::_search(qint64 from, qint64 to, double threshold, SearchOptions options) {
    from = std::max<qint64>(from, 0);
    to = std::min<qint64>(to, words.size());
    std::optional<Candidate> best;
    if (from < to)
        m_index->prepare(heard, from, to);
    for (qint64 a = from; a < to; ++a) {
        const MatchRun run = m_index->matchEndingAt(a);
        if (run.count == 0)
            continue;
        const qint64 candidate = run.newest + 1;
        const bool backward = candidate < position;
        const qint64 dist = std::abs(candidate - position);
        if (options.gateBackward && backward && (run.score < 0.7 || run.count < 3))
            continue;
        if (options.jumpEvidenceBar) {
            const qint64 required = dist <= 200 ? 2 : dist <= 600 ? 6 : 8;
            if (run.count < required)
                continue;
        }
        const double value = options.useProximity ? run.score + _proximityBonus(candidate) : run.score;
        if (!best || value > best->value)
            best = Candidate{value, candidate, run.count};
    }
    lastCandidate = best;
    if (best && best->value >= threshold && best->count >= 2)
        return SearchResult{best->value, best->position};
    return std::nullopt;
}

double Engine::_proximityBonus(qint64 candidate) const {
    const qint64 dist = std::abs(candidate - position);
    if (candidate < position)
        return -0.04 * std::min(double(dist) / 5, 5.0);
    if (dist == 0)
        return 0.25;
    if (dist <= 3)
        return 0.15;
    if (dist <= 8)
        return 0.05;
    return -0.05 * std::min(double(dist - 8) / 10, 4.0);
}

QList<qint64> Engine::_findSentenceStarts(QStringView text) {
    QList<qint64> starts{0};
    bool pendingStart = false;
    qint64 wordIndex = 0;
    for (const QString& piece : splitAtWhitespace(text)) {
        if (!normalize(piece).isEmpty()) {
            if (pendingStart)
                starts.append(wordIndex);
            pendingStart = false;
            ++wordIndex;
        }
        if (endsSentence(piece))
            pendingStart = true;
    }
    return starts;
}
