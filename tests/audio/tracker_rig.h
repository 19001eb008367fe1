#pragma once

#include "audio/replay_clock.h"
#include "audio/transcriber.h"
#include "audio/whisper_tracker.h"
#include "engine/align.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

// A speech server stand-in on the replay clock: each answer takes its scripted time (the
// clock moves on, so audio keeps arriving) and holds exactly the true words that lie wholly
// inside the submitted window, timed from the window's start, as a recognizer would.
class ScriptedServer : public Transcriber {
public:
    struct Request {
        double cutSeconds;
        double seconds;
        QString scriptContext;
    };

    ScriptedServer(ReplayClock& clock, QList<TimedWord> truth) : clock(clock), truth(std::move(truth)) {}

    QCoro::Task<QList<TimedWord>> transcribeWords(QByteArray wav, QString scriptContext) override;
    QCoro::Task<> stop() override;

    ReplayClock& clock;
    QList<TimedWord> truth;
    // Answer times in ms, used in turn.
    QList<qint64> answerMs{300};
    // Words that end more than 0.8 s before the window's end are heard this much later: the
    // next window hears a word that was near the last cut at moved times.
    double lateEdgeSeconds = 0;
    // Requests with these indices fail with a server error.
    QList<qsizetype> failing;
    bool failAll = false;
    QList<Request> requests;
    bool stopped = false;
};

// Words of about 0.35 s with 0.15 s between them, from `startSeconds` on.
QList<TimedWord> timedWords(const QStringList& texts, double startSeconds);
// 16 kHz mono PCM: a 220 Hz tone of `amplitude` under every word, `floor` elsewhere.
QByteArray speechPcm(const QList<TimedWord>& words, double totalSeconds, int amplitude = 4000, int floor = 0);

// A tracker over a scripted server and a replayed recording, with everything it reports. The
// rig owns the tracker as a prompting run does: it stops the tracker that reports a failure and
// the server a downgrade left behind, unless `passiveOwner` is set.
struct TrackerRig {
    TrackerRig(const QString& script, const QList<TimedWord>& words, const QByteArray& pcm,
               const QString& modelName = QStringLiteral("base.en"), const TrackerTiming& timing = {});

    // Runs the replay for this many seconds of virtual time.
    void run(double seconds);
    // The words of every "feed" line, in order.
    QStringList fedWords() const;
    QStringList logLines(const QString& tag) const;
    // "tag: text" of every line with one of these tags, in order.
    QStringList logLines(const QStringList& tags) const;

    Engine engine;
    ReplayClock* clock;
    std::shared_ptr<ScriptedServer> server;
    std::unique_ptr<WhisperTracker> tracker;
    QList<std::pair<QString, QString>> log;
    QList<qint64> positions;
    // The voice commands passed on with the positions.
    QList<VoiceCommand> commands;
    int statusChanges = 0;
    int failures = 0;
    QList<QString> restarts;
    // The (previous, replacement) servers of every replacement reported.
    QList<std::pair<std::shared_ptr<Transcriber>, std::shared_ptr<Transcriber>>> replaced;
    bool passiveOwner = false;
    // What restartServer gives; none makes it fail.
    std::shared_ptr<ScriptedServer> replacement;
};
