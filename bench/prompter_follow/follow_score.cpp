/*
 * Turns one recorded run and the aligned word ends into a score. scoreFollow drops the tokens
 * without an end, turns away input it cannot score, and then sets the reading's bounds, which
 * scoreShares needs for clipping its frames. The scoring passes read the same frames but write
 * separate fields. A time is looked up in two steps: it gives a token, and the token gives its
 * laid-out line.
 */
#include "follow_score.h"

#include "bench_stats.h"
#include "follow_run.h"

#include <algorithm>
#include <utility>

// Tokens without an end are left out, but the others keep their own token number, so it can still
// index lineOfWord.
WordEnds knownEnds(const QList<std::optional<double>>& wordEnds) {
    WordEnds known;
    for (qsizetype i = 0; i < wordEnds.size(); ++i) {
        if (wordEnds[i])
            known.emplace_back(*wordEnds[i], i);
    }
    return known;
}

// The binary search needs at least one entry and ends in ascending order. With ends 1.0 (token 0)
// and 1.5 (token 2), 1.2 s gives token 2; 1.8 s lies past the last end and gives token 2 as well.
qsizetype spokenAt(const WordEnds& known, double seconds) {
    const auto at =
        std::lower_bound(known.begin(), known.end(), seconds,
                         [](const std::pair<double, qsizetype>& word, double t) { return word.first < t; });
    return at == known.end() ? known.back().second : at->second;
}

namespace {

double medianStep(const WordEnds& known) {
    std::vector<double> steps;
    for (size_t i = 1; i < known.size(); ++i)
        steps.push_back(known[i].first - known[i - 1].first);
    return percentile(steps, 0.5);
}

void scoreShares(FollowScore& score, const FollowRun& run, const WordEnds& known) {
    double total = 0;
    for (qsizetype f = 0; f + 1 < run.frames.size(); ++f) {
        const FrameSample& frame = run.frames[f];
        // Clips the frame's span to the reading: if that starts at 2.0 s, frames at 1.9 and 2.1
        // give a weight of 0.1. The last frame has no successor and adds nothing.
        const double weight = std::min(run.frames[f + 1].seconds, score.readingEnd) -
                              std::max(frame.seconds, score.readingStart);
        if (weight <= 0)
            continue;
        total += weight;
        const qsizetype spokenLine = run.lineOfWord[spokenAt(known, frame.seconds)];
        if (!frame.bandLine)
            score.betweenLines += weight;
        else if (*frame.bandLine < spokenLine)
            score.behind += weight;
        else if (*frame.bandLine > spokenLine + 1)
            score.farAhead += weight;
        else
            score.onLine += weight;
    }
    // No frame overlapped the reading, so the shares stay 0 instead of being divided by zero.
    if (total <= 0)
        return;
    for (double* share : {&score.onLine, &score.behind, &score.farAhead, &score.betweenLines})
        *share /= total;
}

std::optional<double> firstFrameOnOrBeyond(const FollowRun& run, qsizetype line) {
    for (const FrameSample& frame : run.frames) {
        if (frame.bandLine && *frame.bandLine >= line)
            return frame.seconds;
    }
    return std::nullopt;
}

void scoreLineDelays(FollowScore& score, const FollowRun& run, const WordEnds& known) {
    // The end of the last aligned word before each line's first word.
    std::optional<double> previousEnd;
    size_t next = 0;
    qsizetype line = 0;
    for (qsizetype token = 0; token < run.lineOfWord.size(); ++token) {
        if (run.lineOfWord[token] != line) {
            line = run.lineOfWord[token];
            if (previousEnd) {
                // The band can arrive before the speech does, which makes the delay negative:
                // reached at 11.4 after an end at 12.0 gives -0.6.
                if (const std::optional<double> reached = firstFrameOnOrBeyond(run, line))
                    score.lineDelays.push_back(*reached - *previousEnd);
                else
                    ++score.linesNeverReached;
            }
        }
        // Runs after the line check, so at a line's first word previousEnd still belongs to an
        // earlier word.
        for (; next < known.size() && known[next].second <= token; ++next)
            previousEnd = known[next].first;
    }
}

void scoreWrongWay(FollowScore& score, const FollowRun& run) {
    for (qsizetype f = 1; f < run.frames.size(); ++f) {
        const double step = run.frames[f].scrollOffset - run.frames[f - 1].scrollOffset;
        if (step < 0) {
            ++score.wrongWayMoves;
            score.wrongWayPixels -= step;
        }
    }
}

} // namespace

FollowScore scoreFollow(const FollowRun& run, const QList<std::optional<double>>& wordEnds) {
    FollowScore score;
    const WordEnds known = knownEnds(wordEnds);
    // Tokens from wordEnds index lineOfWord, so the two lists must match in length.
    if (wordEnds.size() != run.lineOfWord.size()) {
        score.problem = QStringLiteral("%1 aligned tokens, %2 display words")
                            .arg(wordEnds.size())
                            .arg(run.lineOfWord.size());
        return score;
    }
    // Two ends are the least that give medianStep a step to work on.
    if (known.size() < 2 || run.frames.isEmpty()) {
        score.problem = QStringLiteral("nothing to score: no alignment or no frames");
        return score;
    }
    score.wordSeconds = medianStep(known);
    // A first end of 0.2 with a median step of 0.3 would start at -0.1, so it is held at 0.
    score.readingStart = std::max(0.0, known.front().first - score.wordSeconds);
    score.readingEnd = known.back().first;
    scoreShares(score, run, known);
    scoreLineDelays(score, run, known);
    scoreWrongWay(score, run);
    return score;
}
