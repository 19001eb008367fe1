// How closely the real prompter keeps the spoken line in its guide band while a reading is
// played once into the virtual microphone and followed by the live speech tracker and the
// speech server. Scored against a forced alignment of the reading's transcript.
//
//   scripts/virtual-mic start && xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/bench/prompter_follow
//       --fixtures DIR [--only NAME] [--width 1920] [--height 1080] [--plots DIR]
//
// Prints one table row per reading: the share of reading time with the band on the spoken line
// or the next one, behind it, more than one line ahead and between two lines; the delay from a
// line starting to be spoken to the band reaching it (p50, p90); wrong-way scroll moves; the
// engine's final position and the tracker's mode. Writes a picture of each reading (PNG, the
// spoken line and the band's line against time) into the plots folder.

#include "bench_fixtures.h"
#include "bench_home.h"
#include "bench_stats.h"
#include "common/async.h"
#include "follow_plot.h"
#include "follow_run.h"
#include "follow_score.h"
#include "forced_aligner.h"
#include "reading.h"
#include "session/app_state.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

const QString chapter = QStringLiteral("speech/ljspeech_LJ001_printing_en");
const QString sonnets = QStringLiteral("speech/librivox_shakespeare_sonnets_en");

struct Options {
    QString fixtures;
    QString only;
    QSize window{1920, 1080};
    QString plots;
};

std::optional<Options> parseOptions(QStringList arguments) {
    const std::optional<QString> fixtures = takeFixturesFolder(
        arguments, {chapter + "/LJ001-0001_0032_concat.wav", sonnets + "/sonnets_001-003_concat.wav"});
    if (!fixtures)
        return std::nullopt;
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption onlyOption("only", "Run only the readings whose name contains this.", "name");
    const QCommandLineOption widthOption("width", "Window width.", "pixels", "1920");
    const QCommandLineOption heightOption("height", "Window height.", "pixels", "1080");
    const QCommandLineOption plotsOption("plots", "Folder for the picture of each reading.", "folder", ".");
    parser.addOptions({onlyOption, widthOption, heightOption, plotsOption});
    parser.process(arguments);
    return Options{*fixtures, parser.value(onlyOption),
                   QSize(parser.value(widthOption).toInt(), parser.value(heightOption).toInt()),
                   parser.value(plotsOption)};
}

void printHeader(const Options& options) {
    std::printf(
        "window %d × %d; time 0 is the start of paplay, so PulseAudio's latency (tens of ms) is "
        "included;\nshares are of the reading time, from the first word's end minus the median step "
        "between word ends\nto the last word's end; line delay runs from the end of the previous line's "
        "last word\n\n",
        options.window.width(), options.window.height());
    std::printf("%-18s %4s %7s %7s %7s %7s %8s %8s %5s %5s %9s %11s  %s\n", "reading", "font", "in band",
                "behind", "ahead>1", "between", "delay50", "delay90", "lines", "never", "wrong-way",
                "final/len", "mode");
}

void printRow(const QString& name, const FollowRun& run, const FollowScore& score) {
    std::printf("%-18s %4.0f %6.1f%% %6.1f%% %6.1f%% %6.1f%% %7.2fs %7.2fs %5zu %5lld %3lld/%4.0fpx "
                "%5lld/%-5lld  %s\n",
                qPrintable(name), run.fontSize, 100 * score.onLine, 100 * score.behind, 100 * score.farAhead,
                100 * score.betweenLines, percentile(score.lineDelays, 0.5),
                percentile(score.lineDelays, 0.9), score.lineDelays.size(),
                qlonglong(score.linesNeverReached), qlonglong(score.wrongWayMoves), score.wrongWayPixels,
                qlonglong(run.finalPosition), qlonglong(run.wordCount), qPrintable(run.mode));
    for (const QString& problem : {run.problem, score.problem}) {
        if (!problem.isEmpty())
            std::printf("    %s\n", qPrintable(problem));
    }
    std::fflush(stdout);
}

QCoro::Task<int> run(Options options) {
    const QList<Reading> readings = {
        loadReading("ljspeech chapter", options.fixtures + "/" + chapter, "LJ001-0001_0032_concat"),
        loadReading("sonnets 1-3", options.fixtures + "/" + sonnets, "sonnets_001-003_concat"),
    };
    const BenchHome home;
    auto loadingState = BenchHome::loadAppState();
    std::unique_ptr<AppState> state = co_await loadingState;
    qputenv("QL_WHISPER_DIR",
            QDir(QCoreApplication::applicationDirPath() + "/../whisper").absolutePath().toUtf8());
    ForcedAligner aligner;
    printHeader(options);
    int status = 0;
    for (const Reading& reading : readings) {
        if (!options.only.isEmpty() && !reading.name.contains(options.only))
            continue;
        const QList<std::optional<double>> wordEnds = truthOf(aligner, reading);
        auto adding = state->scriptStore().add("pasted", scriptOf(reading.segments), reading.name);
        ScriptPtr script = co_await adding;
        state->openEditor(script);
        auto following = followReading(*state, reading, options.window);
        const FollowRun followed = co_await following;
        const FollowScore score = scoreFollow(followed, wordEnds);
        printRow(reading.name, followed, score);
        const QString picture =
            QDir(options.plots)
                .absoluteFilePath("prompter_follow-" + QString(reading.name).replace(' ', '-') + ".png");
        if (QDir().mkpath(options.plots) && plotFollow(reading.name, followed, score, wordEnds).save(picture))
            std::printf("    picture: %s\n", qPrintable(picture));
        else
            std::printf("    could not write %s\n", qPrintable(picture));
        if (!followed.problem.isEmpty() || !score.problem.isEmpty())
            status = 1;
    }
    co_return status;
}

// Runs the benchmark and ends the event loop, also when it fails.
QCoro::Task<> runThenQuit(Options options, int& status) {
    try {
        auto running = run(std::move(options));
        status = co_await running;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "prompter_follow: %s\n", error.what());
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Each reading closes its prompter, the only window, before the next one opens.
    application.setQuitOnLastWindowClosed(false);
    const std::optional<Options> options = parseOptions(QCoreApplication::arguments());
    if (!options)
        return 1;
    int status = 1;
    QTimer::singleShot(0, [&] { startDetached(runThenQuit(*options, status)); });
    application.exec();
    return status;
}
