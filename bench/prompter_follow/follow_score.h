#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

struct FollowRun;

// How well the guide band kept to the spoken line over one reading.
//
// The spoken word at time t is the first script token whose aligned end is at or after t. The
// reading lasts from the first word's start (its end minus one typical word duration, the median
// step between consecutive word ends) to the last word's end; the shares below are of that time,
// each frame standing for the time up to the next frame.
struct FollowScore {
    double wordSeconds = 0;
    double readingStart = 0;
    double readingEnd = 0;
    // The band on the spoken word's line or the next one (looking ahead).
    double onLine = 0;
    // The band above the spoken word's line.
    double behind = 0;
    // The band two or more lines below it.
    double farAhead = 0;
    // The band in the gap between two lines, while the view glides.
    double betweenLines = 0;
    // For each line after the first: from the end of the previous line's last word to the first
    // frame with the band on this line or beyond. The first line is left out: the band starts there.
    std::vector<double> lineDelays;
    qsizetype linesNeverReached = 0;
    // Frames whose scroll offset is smaller than the frame before, and their total distance.
    qsizetype wrongWayMoves = 0;
    double wrongWayPixels = 0;
    // Why no score could be given; empty when it could.
    QString problem;
};

FollowScore scoreFollow(const FollowRun& run, const QList<std::optional<double>>& wordEnds);

// The aligned words: (end in seconds, token), in reading order.
using WordEnds = std::vector<std::pair<double, qsizetype>>;
WordEnds knownEnds(const QList<std::optional<double>>& wordEnds);
// The token being spoken at a time within the reading (see FollowScore).
qsizetype spokenAt(const WordEnds& known, double seconds);
