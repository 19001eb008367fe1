#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// One replay of a recording through WhisperTracker and Engine over the real speech server, on
// virtual time: each transcription moves time on by the server's CPU time for it (what one
// free core needs), so busy machines give the same figures as quiet ones.
struct ReplayResult {
    // (audio seconds, position) of every position report.
    QList<std::pair<double, qint64>> positions;
    QList<QStringList> batches;
    // Words a window heard again at a seam, which the tracker did not feed.
    qint64 seamHeldWords = 0;
    qint64 finalPosition = 0;
    qint64 wordCount = 0;
    qint64 wordsFed = 0;
    qint64 commandCount = 0;
    double audioSeconds = 0;
    double serverCpuSeconds = 0;
    // Server CPU time of each transcription.
    QList<double> decodeSeconds;
    double trackerCpuSeconds = 0;
    QStringList problems;
};

// With sendScriptContext the requests carry the tracker's script context; without, they are the
// plain requests of a server that knows no context.
ReplayResult replayThroughTracker(const QString& script, const QByteArray& pcm, const QString& model,
                                  bool sendScriptContext);
