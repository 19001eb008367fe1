// Voice-following benchmark: real read speech replayed through the speech tracker, the real
// speech server and the alignment engine, scored against a forced alignment of the transcript.
//
//   tracking --fixtures DIR [--model base.en|tiny.en] [--only NAME] [--script-context]
//       [--runs clean,skip,noise,adlib,aside,alone]
//
// Prints one table row per run: lag p50/p90 (from a word's end in the audio to the engine first
// passing it), words never passed, backward moves, final position, words fed twice (overlap of
// consecutive batches), words the seam guard held back, skip recovery, server/tracker CPU
// seconds per minute of audio and the server CPU time per transcription (p50, p95); under an
// ad-lib or aside run, how far the position moved while the reader was off the script and how
// much of that was wrong; then the noise-alone runs (words fed, positions moved, commands fired).

#include "bench_fixtures.h"
#include "engine/align.h"
#include "engine/tokens.h"
#include "forced_aligner.h"
#include "pcm_audio.h"
#include "reading.h"
#include "replay_run.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

double quantile(QList<double> values, double q) {
    if (values.isEmpty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, qsizetype(std::floor(q * values.size())))];
}

std::optional<double> firstPassing(const ReplayResult& run, qint64 token) {
    for (const auto& [seconds, position] : run.positions) {
        if (position > token)
            return seconds;
    }
    return std::nullopt;
}

// Recordings of the speech folder that no reading uses as its script.
const QStringList babbleVoices = {
    "librivox_capitan_veneno_es/capitan_veneno_es.wav", "librivox_simplicissimus_de/simplicissimus_de.wav",
    "readalongs_french_fr/ej-fra.wav", "librispeech_2412-153948_en/2412-153948-0000.wav"};

// Those voices at once, each as loud as the others: a room's babble.
QByteArray babble(const QString& speechDir) {
    QByteArray mixed = readWavPcm(speechDir + babbleVoices[0]);
    for (qsizetype k = 1; k < babbleVoices.size(); ++k)
        mixed = mixAtSnr(mixed, readWavPcm(speechDir + babbleVoices[k]), 10 * std::log10(double(k)));
    return mixed;
}

qint64 fedTwice(const ReplayResult& run) {
    qint64 repeated = 0;
    for (qsizetype b = 1; b < run.batches.size(); ++b) {
        const QStringList& before = run.batches[b - 1];
        const QStringList& after = run.batches[b];
        for (qsizetype n = std::min(before.size(), after.size()); n > 0; --n) {
            if (before.mid(before.size() - n) == after.mid(0, n)) {
                repeated += n;
                break;
            }
        }
    }
    return repeated;
}

void printHeader() {
    std::printf("%-28s %7s %7s %6s %5s %11s %6s %5s %9s %8s %8s %7s %7s\n", "run", "lag p50", "lag p90",
                "never", "back", "final/len", "twice", "held", "recovery", "srv s/m", "trk s/m", "dec p50",
                "dec p95");
}

void printRow(const QString& name, const ReplayResult& run, const QList<std::optional<double>>& truth,
              std::optional<double> recovery) {
    QList<double> lags;
    qint64 never = 0;
    for (qsizetype i = 0; i < truth.size(); ++i) {
        const std::optional<double> passed = firstPassing(run, i);
        if (!passed)
            ++never;
        else if (truth[i])
            lags.append(*passed - *truth[i]);
    }
    qint64 backward = 0;
    for (qsizetype i = 1; i < run.positions.size(); ++i)
        backward += run.positions[i].second < run.positions[i - 1].second ? 1 : 0;
    const double minutes = run.audioSeconds / 60;
    std::printf("%-28s %6.2fs %6.2fs %6lld %5lld %5lld/%-5lld %6lld %5lld %8s %8.1f %8.2f %6.2fs %6.2fs\n",
                qPrintable(name), quantile(lags, 0.5), quantile(lags, 0.9), qlonglong(never),
                qlonglong(backward), qlonglong(run.finalPosition), qlonglong(run.wordCount),
                qlonglong(fedTwice(run)), qlonglong(run.seamHeldWords),
                recovery ? qPrintable(QString::number(*recovery, 'f', 2) + "s") : "-",
                run.serverCpuSeconds / minutes, run.trackerCpuSeconds / minutes,
                quantile(run.decodeSeconds, 0.5), quantile(run.decodeSeconds, 0.95));
    for (const QString& problem : run.problems)
        std::printf("    %s\n", qPrintable(problem));
    std::fflush(stdout);
}

// The reading without segments [from, to): the script keeps them. Returns the token index of
// the first word after the gap and the audio time of its end in the shortened reading.
struct Skipped {
    QByteArray pcm;
    qint64 firstAfterGap = 0;
    double gapEnd = 0;
};

Skipped withoutSegments(const Reading& reading, const QList<std::optional<double>>& truth, qsizetype from,
                        qsizetype to) {
    Skipped skipped;
    const double cutStart = reading.segments[from].start;
    const double cutEnd = reading.segments[to].start;
    skipped.pcm = slice(reading.pcm, 0, cutStart) + slice(reading.pcm, cutEnd, reading.seconds());
    for (qsizetype s = 0; s < to; ++s)
        skipped.firstAfterGap += tokenize(reading.segments[s].text).size();
    const std::optional<double> end = truth[skipped.firstAfterGap];
    skipped.gapEnd = end ? *end - (cutEnd - cutStart) : cutStart;
    return skipped;
}

// Positions moved (sum of steps, either way) between two audio times.
qint64 movedBetween(const ReplayResult& run, double from, double to) {
    qint64 moved = 0;
    qint64 last = 0;
    for (const auto& [seconds, position] : run.positions) {
        if (seconds > from && seconds <= to)
            moved += std::abs(position - last);
        last = position;
    }
    return moved;
}

// Of those moves, the tokens that took the position past the words spoken so far, or back: the
// moves that a reader during an aside sees as wrong (catching up on words said before the aside
// is not).
qint64 movedWrongBetween(const ReplayResult& run, const QList<std::optional<double>>& wordEnds, double from,
                         double to) {
    qint64 wrong = 0;
    qint64 last = 0;
    for (const auto& [seconds, position] : run.positions) {
        if (seconds > from && seconds <= to) {
            qint64 spoken = 0;
            for (qsizetype i = 0; i < wordEnds.size(); ++i) {
                if (wordEnds[i] && *wordEnds[i] <= seconds)
                    spoken = i + 1;
            }
            wrong +=
                position < last ? last - position : std::max<qint64>(0, position - std::max(last, spoken));
        }
        last = position;
    }
    return wrong;
}

// Speech the script does not hold, spoken in the middle of a reading at the start of segment 8:
// how far the position moves while the reader is off the script (and 1 s after), and how the
// reading goes on.
void runAside(const Reading& reading, const QString& label, const QByteArray& aside, const QString& script,
              const QList<std::optional<double>>& truth, const QString& model, bool context) {
    const double at = reading.segments[8].start;
    const double asideSeconds = aside.size() / 32000.0;
    const QByteArray pcm = slice(reading.pcm, 0, at) + aside + slice(reading.pcm, at, reading.seconds());
    const ReplayResult run = replayThroughTracker(script, pcm, model, context);
    QList<std::optional<double>> shifted;
    for (const std::optional<double>& end : truth)
        shifted.append(end && *end > at ? std::optional<double>(*end + asideSeconds) : end);
    printRow(reading.name + " " + label, run, shifted, std::nullopt);
    std::printf(
        "    moved %lld while off the script (%.1f s), %lld of them wrong (ahead of the words spoken, or "
        "back), commands %lld\n",
        qlonglong(movedBetween(run, at, at + asideSeconds + 1)), asideSeconds,
        qlonglong(movedWrongBetween(run, shifted, at, at + asideSeconds + 1)), qlonglong(run.commandCount));
}

// An announcement a presenter might make between two paragraphs, spoken by espeak-ng and
// resampled to 16 kHz mono by sox (both installed by scripts/setup); none when either fails.
std::optional<QByteArray> spokenAnnouncement() {
    const QString text = QStringLiteral(
        "Before we go on, a quick word from the organisers: the coffee stand by the back door closes in "
        "ten minutes, so grab a cup while you still can, and please keep the aisles clear.");
    const QTemporaryDir folder;
    const QString spoken = folder.filePath("spoken.wav");
    const QString resampled = folder.filePath("aside.wav");
    QProcess espeak;
    espeak.start("espeak-ng", {"-v", "en-us", "-s", "150", "-w", spoken, text});
    QProcess sox;
    if (espeak.waitForFinished(30000) && espeak.exitCode() == 0)
        sox.start("sox", {spoken, "-r", "16000", "-c", "1", "-b", "16", resampled});
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
        return std::nullopt;
    return readWavPcm(resampled);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption modelOption("model", "Speech model (base.en).", "model", "base.en");
    const QCommandLineOption onlyOption("only", "Run only the readings whose name contains this.", "name");
    const QCommandLineOption runsOption("runs",
                                        "Which runs: clean, skip, noise (10 and 0 dB), adlib (the jfk clip), "
                                        "aside (espeak-ng), alone (music, a tap, babble).",
                                        "list", "clean,skip,noise,adlib,aside,alone");
    const QCommandLineOption contextOption("script-context",
                                           "Send the tracker's script context with every request.");
    parser.addOptions({modelOption, onlyOption, runsOption, contextOption});
    QStringList arguments = app.arguments();
    QStringList needed = {"speech/ljspeech_LJ001_printing_en/LJ001-0001_0032_concat.wav",
                          "speech/librivox_shakespeare_sonnets_en/sonnets_001-003_concat.wav",
                          "speech/jfk/jfk.wav", "noise/kitchen_doing_the_dishes_15s.wav"};
    for (const QString& voice : babbleVoices)
        needed << "speech/" + voice;
    const std::optional<QString> fixtures = takeFixturesFolder(arguments, needed);
    if (!fixtures)
        return 1;
    const QString speechDir = *fixtures + "/speech/";
    const QString noiseDir = *fixtures + "/noise/";
    parser.process(arguments);
    const QString model = parser.value(modelOption);
    const bool context = parser.isSet(contextOption);
    const QString only = parser.value(onlyOption);
    const QStringList runs = parser.value(runsOption).split(u',');
    qputenv("QL_WHISPER_DIR", QByteArray(QUILLORY_BIN_DIR "/whisper"));

    const QList<Reading> readings = {
        loadReading("jfk", speechDir + "jfk", "jfk"),
        loadReading("ljspeech chapter", speechDir + "ljspeech_LJ001_printing_en", "LJ001-0001_0032_concat"),
        loadReading("sonnets 1-3", speechDir + "librivox_shakespeare_sonnets_en", "sonnets_001-003_concat"),
    };
    ForcedAligner aligner;
    std::printf("model %s; times are audio seconds on a replay where each transcription costs its server CPU "
                "time\n",
                qPrintable(model));
    printHeader();
    for (const Reading& reading : readings) {
        if (!only.isEmpty() && !reading.name.contains(only))
            continue;
        const QString script = scriptOf(reading.segments);
        const QList<std::optional<double>> truth = truthOf(aligner, reading);
        if (runs.contains("clean"))
            printRow(reading.name, replayThroughTracker(script, reading.pcm, model, context), truth,
                     std::nullopt);
        if (reading.segments.size() >= 12 && runs.contains("skip")) {
            const Skipped skipped = withoutSegments(reading, truth, 8, 11);
            const ReplayResult skipRun = replayThroughTracker(script, skipped.pcm, model, context);
            std::optional<double> recovery;
            if (const std::optional<double> back = firstPassing(skipRun, skipped.firstAfterGap))
                recovery = *back - skipped.gapEnd;
            printRow(reading.name + " skip 3 sentences", skipRun, {}, recovery);
        }
        if (reading.segments.size() >= 12 && runs.contains("adlib"))
            runAside(reading, "ad-lib", readWavPcm(speechDir + "jfk/jfk.wav"), script, truth, model, context);
        if (reading.segments.size() >= 12 && runs.contains("aside")) {
            if (const std::optional<QByteArray> announcement = spokenAnnouncement())
                runAside(reading, "aside", *announcement, script, truth, model, context);
            else
                std::printf("%s aside: espeak-ng or sox failed\n", qPrintable(reading.name));
        }
        if (reading.segments.size() < 12 || !runs.contains("noise"))
            continue;
        const QByteArray kitchen = readWavPcm(noiseDir + "kitchen_doing_the_dishes_15s.wav");
        for (const double snr : {10.0, 0.0}) {
            printRow(QStringLiteral("%1 kitchen %2 dB").arg(reading.name).arg(snr),
                     replayThroughTracker(script, mixAtSnr(reading.pcm, kitchen, snr), model, context), truth,
                     std::nullopt);
        }
    }

    if (!runs.contains("alone"))
        return 0;
    std::printf("\nnoise alone, 60 s, ljspeech script: words fed, positions moved, commands fired\n");
    const QString script = scriptOf(readings[1].segments);
    const QList<std::pair<QString, QByteArray>> noises = {
        {"music_instrumental_jazz_vibe_ace_15s",
         readWavPcm(noiseDir + "music_instrumental_jazz_vibe_ace_15s.wav")},
        {"running_tap_15s", readWavPcm(noiseDir + "running_tap_15s.wav")},
        {"babble of four voices", babble(speechDir)}};
    for (const auto& [noise, clip] : noises) {
        if (!only.isEmpty() && !noise.contains(only))
            continue;
        QByteArray minute;
        while (minute.size() < 60 * 32000)
            minute += clip;
        const ReplayResult run = replayThroughTracker(script, minute.left(60 * 32000), model, context);
        const qint64 moved = movedBetween(run, 0, run.audioSeconds + 5);
        std::printf("%-28s fed %lld, moved %lld, commands %lld\n", qPrintable(noise), qlonglong(run.wordsFed),
                    qlonglong(moved), qlonglong(run.commandCount));
        for (const QString& problem : run.problems)
            std::printf("    %s\n", qPrintable(problem));
    }
    return 0;
}
