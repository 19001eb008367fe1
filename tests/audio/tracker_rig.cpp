/*
 * Runs a WhisperTracker over a replayed recording with scripted answers and records what it
 * reports. The rig builds a ReplayClock from the PCM, hands its stream to the tracker as the audio
 * and gives the same clock to the scripted server, so the time an answer takes also moves the
 * audio on. The tracker's callbacks append to the rig's public fields, and the log readers filter
 * those afterwards. Fields that script the server or the owner's behaviour have to be set before
 * run() reaches the point where they matter.
 */
#include "tracker_rig.h"

#include "common/async.h"

#include <QtEndian>

#include <cmath>
#include <numbers>
#include <stdexcept>

QCoro::Task<QList<TimedWord>> ScriptedServer::transcribeWords(QByteArray wav, QString scriptContext) {
    // Taken before the append, so the first request has index 0, both for its answer time and for
    // `failing`.
    const qsizetype index = requests.size();
    // Read before the clock advances: the window ends at the submission, and words spoken while
    // the answer is pending stay out of it.
    const double cut = clock.audioSeconds();
    // Drops the 44 header bytes and divides by 16000 samples of 2 bytes: a WAV of 64044 bytes is 2
    // s long.
    const double seconds = double(wav.size() - 44) / 32000;
    requests.append({cut, seconds, scriptContext});
    // Advancing before the failure check makes a failed request cost its time too. `answerMs` must
    // hold at least one entry, since its size is the divisor.
    clock.advance(answerMs[index % answerMs.size()]);
    if (failAll || failing.contains(index))
        throw std::runtime_error("whisper-server 500: busy");
    QList<TimedWord> heard;
    const double start = cut - seconds;
    for (const TimedWord& word : truth) {
        // With a cut at 3 s and a 2 s window, a word at 0.9 to 1.25 is cut by the edge and
        // dropped, while one at 1.5 to 1.85 is heard at 0.5 to 0.85, plus the late shift because
        // it ends before 2.2.
        if (word.start >= start && word.end <= cut) {
            const double late = word.end < cut - 0.8 ? lateEdgeSeconds : 0;
            heard.append({word.word, word.start - start + late, word.end - start + late});
        }
    }
    co_return heard;
}

QCoro::Task<> ScriptedServer::stop() {
    stopped = true;
    co_return;
}

QList<TimedWord> timedWords(const QStringList& texts, double startSeconds) {
    QList<TimedWord> words;
    double at = startSeconds;
    for (const QString& text : texts) {
        words.append({text, at, at + 0.35});
        at += 0.5;
    }
    return words;
}

QByteArray speechPcm(const QList<TimedWord>& words, double totalSeconds, int amplitude, int floor) {
    const qsizetype samples = qsizetype(totalSeconds * 16000);
    // Left uninitialized because the loop below writes each sample.
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < samples; ++i) {
        const double t = double(i) / 16000;
        bool spoken = false;
        for (const TimedWord& word : words)
            spoken = spoken || (t >= word.start && t < word.end);
        const double level = spoken ? amplitude : floor;
        // A square-ish tone keeps the rms close to the level.
        const double wave = std::sin(2 * std::numbers::pi * 220 * t) >= 0 ? 1 : -1;
        qToLittleEndian<qint16>(qint16(level * wave), pcm.data() + 2 * i);
    }
    return pcm;
}

TrackerRig::TrackerRig(const QString& script, const QList<TimedWord>& words, const QByteArray& pcm,
                       const QString& modelName, const TrackerTiming& timing)
    : engine(script) {
    // The raw pointer is kept for the rig and the server because the ownership moves away with the
    // tracker's last arguments.
    auto replay = std::make_unique<ReplayClock>(pcm);
    clock = replay.get();
    server = std::make_shared<ScriptedServer>(*clock, words);
    const std::shared_ptr<PcmStream> audio = clock->stream();
    tracker = std::make_unique<WhisperTracker>(
        modelName, engine, [this] { ++statusChanges; },
        [this](std::exception_ptr) {
            ++failures;
            if (!passiveOwner)
                startDetached(tracker->stop());
        },
        [this](const QString& tag, const QString& text) {
            log.append({tag, text});
        },
        [this](qint64 position, std::optional<VoiceCommand> command) {
            positions.append(position);
            if (command)
                commands.append(*command);
        },
        audio, server,
        [this](QString model) -> QCoro::Task<std::shared_ptr<Transcriber>> {
            // Recorded before the check, so a restart that fails is listed as well.
            restarts.append(model);
            if (!replacement)
                throw std::runtime_error("no tiny.en model installed");
            std::shared_ptr<Transcriber> started = replacement;
            co_return started;
        },
        [this](std::shared_ptr<Transcriber> previous, std::shared_ptr<Transcriber> next) {
            replaced.append({previous, next});
            if (!passiveOwner)
                startDetached(previous->stop());
        },
        std::move(replay), timing);
}

void TrackerRig::run(double seconds) {
    tracker->start();
    clock->run(qint64(seconds * 1000));
}

QStringList TrackerRig::fedWords() const {
    QStringList words;
    // Takes the text between the first two quotes, so `x "one two" y` adds "one" and "two". A line
    // without quotes adds one empty word.
    for (const QString& line : logLines(QStringLiteral("feed")))
        words += line.section(u'"', 1, 1).split(u' ');
    return words;
}

QStringList TrackerRig::logLines(const QString& tag) const {
    QStringList lines;
    for (const auto& [lineTag, text] : log) {
        if (lineTag == tag)
            lines.append(text);
    }
    return lines;
}

QStringList TrackerRig::logLines(const QStringList& tags) const {
    QStringList lines;
    for (const auto& [tag, text] : log) {
        if (tags.contains(tag))
            lines.append(tag + ": " + text);
    }
    return lines;
}
