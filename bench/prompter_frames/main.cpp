// Frame cost of the prompter over a 20,000-word script at font 48 in a 1920 × 1080 window:
// paint time per frame and the interval between frame callbacks, while the simulated reader
// reads and, with --live, while a live voice is tracked through the virtual microphone.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/bench/prompter_frames [--seconds 60]
//   scripts/virtual-mic start && xvfb-run -a ... prompter_frames --live <reading.wav>
#include "audio/voice_tracker.h"
#include "engine/align.h"
#include "prompter/prompter.h"
#include "screens/frame_ticker.h"
#include "screens/prompter_screen.h"
#include "session/app_state.h"

#include "bench_home.h"
#include "bench_script.h"
#include "bench_stats.h"

#include <QApplication>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The prompter with a stopwatch around its paint.
class TimedPrompter : public PrompterScreen {
public:
    using PrompterScreen::PrompterScreen;
    std::vector<double> paintMs;
    std::vector<double> paintCpuMs;

protected:
    // Takes two measures of the same paint: elapsed time, which also grows while the thread waits,
    // and the difference between two threadCpuMs readings.
    void paintEvent(QPaintEvent* event) override {
        const double cpuBefore = threadCpuMs();
        QElapsedTimer watch;
        watch.start();
        PrompterScreen::paintEvent(event);
        paintMs.push_back(double(watch.nsecsElapsed()) / 1e6);
        paintCpuMs.push_back(threadCpuMs() - cpuBefore);
    }
};

struct Figures {
    std::vector<double> paintMs;
    std::vector<double> paintCpuMs;
    std::vector<double> intervalMs;
    qint64 endPosition = 0;
    QString mode;
};

// Opens a prompter window of its own on the state's current script, waits for the voice to settle,
// and then collects figures for the given number of seconds. The caller sets QL_WHISPER_DIR
// beforehand, and `live` says which kind of reader it expects to get.
QCoro::Task<Figures> measure(AppState& state, int seconds, bool live) {
    state.startPrompting();
    TimedPrompter screen(state, *state.prompter());
    screen.resize(1920, 1080);
    screen.show();
    std::vector<double> intervals;
    QElapsedTimer clock;
    clock.start();
    // -1 means there is no earlier callback to measure from, so the first one only sets the
    // starting point. Callbacks at 10 ms and 27 ms give a single interval of 17 ms.
    qint64 last = -1;
    QObject::connect(screen.findChild<FrameTicker*>(), &FrameTicker::frame, &screen, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            intervals.push_back(double(now - last) / 1e6);
        last = now;
    });
    // Awaiting the sleep hands control back to the event loop, so the start-up can go on between
    // checks.
    while (screen.prompter().startingVoice())
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    // Without this check, figures from the wrong kind of reader would be printed under the other
    // one's heading.
    if (live != bool(screen.prompter().run().liveTracker())) {
        std::fprintf(stderr, "%s\n",
                     live ? "no live voice: is the speech server built and the virtual microphone up?"
                          : "a live voice started where the simulated reader was expected");
        co_return Figures{};
    }
    // Drops what was gathered during start-up. Resetting `last` as well keeps out an interval that
    // began before the measured time. Nothing is awaited in between, so no frame can slip in
    // halfway.
    screen.paintMs.clear();
    screen.paintCpuMs.clear();
    intervals.clear();
    last = -1;
    co_await QCoro::sleepFor(std::chrono::seconds(seconds));
    // The vectors are copied, and the position and mode are read before toEditor leaves the
    // prompter.
    Figures figures{screen.paintMs, screen.paintCpuMs, intervals, screen.prompter().engine().position(),
                    screen.prompter().tracker().modeLabel()};
    state.toEditor();
    co_return figures;
}

void print(const char* name, const Figures& figures) {
    const auto& intervals = figures.intervalMs;
    std::printf("%s (engine at %lld, %s)\n", name, static_cast<long long>(figures.endPosition),
                qPrintable(figures.mode));
    std::printf("  paint wall     p50 %6.2f ms  p99 %6.2f ms  (n=%zu)\n", percentile(figures.paintMs, 0.5),
                percentile(figures.paintMs, 0.99), figures.paintMs.size());
    std::printf("  paint CPU      p50 %6.2f ms  p99 %6.2f ms\n", percentile(figures.paintCpuMs, 0.5),
                percentile(figures.paintCpuMs, 0.99));
    // With no intervals, max_element would return the end iterator, which must not be
    // dereferenced, hence the 0.0.
    std::printf("  frame interval p50 %6.2f ms  p95 %6.2f ms  max %6.2f ms  (n=%zu)\n",
                percentile(intervals, 0.5), percentile(intervals, 0.95),
                intervals.empty() ? 0.0 : *std::max_element(intervals.begin(), intervals.end()),
                intervals.size());
}

QCoro::Task<int> run(QStringList arguments) {
    int seconds = 60;
    QString reading;
    // Stops one short of the end because each option reads the argument after it; an option in
    // last place is ignored.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--seconds")
            seconds = arguments[i + 1].toInt();
        else if (arguments[i] == "--live")
            reading = arguments[i + 1];
    }
    // Declared before the state, so it is destroyed after it.
    const BenchHome home;
    auto loadingState = BenchHome::loadAppState();
    std::unique_ptr<AppState> loaded = co_await loadingState;
    AppState& state = *loaded;
    auto adding = state.scriptStore().add("pasted", benchScript(20000), "Long");
    ScriptPtr script = co_await adding;
    state.openEditor(script);

    // The first pass needs a folder without a speech server, so that the simulated reader runs and
    // measure accepts it. The real folder is set only for the live pass.
    qputenv("QL_WHISPER_DIR", (home.path() + "/no-speech-server").toUtf8());
    auto simulated = measure(state, seconds, false);
    Figures sim = co_await simulated;
    print("simulated reader", sim);

    if (!reading.isEmpty()) {
        // The reading's own text, repeated to the same length, so the view follows the voice.
        QFile transcript(QFileInfo(reading).path() + "/" + QFileInfo(reading).completeBaseName() + ".txt");
        // If the transcript cannot be opened, the generated script stays in place.
        if (transcript.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(transcript.readAll()).trimmed();
            QStringList copies;
            // A transcript of 300 words is added 67 times, making 20,100. Splitting an empty text
            // still yields one part, so the loop ends in that case too.
            for (qsizetype words = 0; words < 20000; words += text.split(u' ').size())
                copies.append(text);
            // Changes the script object that was already opened, and must come before measure
            // starts prompting again.
            script->text = copies.join(u'\n');
        }
        // From build/bin/bench this leads to build/bin/whisper.
        qputenv("QL_WHISPER_DIR",
                QDir(QCoreApplication::applicationDirPath() + "/../whisper").absolutePath().toUtf8());
        // The reading plays into the virtual microphone over and over while the frames are measured.
        QProcess player;
        // Tells a reading that ran out, which is started again, from the kill at the end. If
        // paplay cannot be started, `finished` is not emitted and nothing is retried.
        bool playing = true;
        const auto play = [&] { player.start("paplay", {"--device=quillory_speaker", reading}); };
        QObject::connect(&player, &QProcess::finished, &player, [&] {
            if (playing)
                play();
        });
        // Starts the sound before measure, so there is already a voice to hear while the tracker
        // comes up.
        play();
        auto tracked = measure(state, seconds, true);
        Figures live = co_await tracked;
        // Must be cleared before the kill, because killing the player also emits `finished` and
        // the handler would start it again.
        playing = false;
        player.kill();
        player.waitForFinished();
        print("live voice", live);
    }
    // The event loop runs on for 300 ms while the state and its home folder still exist; both are
    // destroyed when the coroutine ends.
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    co_return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Stays 1 unless run completes and hands back its own status.
    int status = 1;
    // Waits for the event loop to be running, since quit has no effect before exec.
    QTimer::singleShot(0, [&] {
        // The lambda captures nothing and takes its data as parameters, because the lambda object
        // is gone after the first suspension while parameters live on in the coroutine. `status`
        // refers to main's variable, which outlasts exec.
        [](QStringList arguments, int& status) -> QCoro::Task<> {
            auto running = run(std::move(arguments));
            status = co_await running;
            QCoreApplication::quit();
        }(QCoreApplication::arguments(), status);
    });
    application.exec();
    return status;
}
