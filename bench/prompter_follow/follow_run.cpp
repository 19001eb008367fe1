/*
 * Plays a recorded reading to the live prompter and records where the guide band is at each frame.
 * followReading opens the prompter screen, waits for the voice to start, has paplay play the
 * recording, and samples until a few seconds after it ends. It then copies the final state, closes
 * the screen and waits for the child processes to exit. A failure is reported in run.problem, and
 * the run is returned either way.
 */
#include "follow_run.h"

#include "audio/voice_tracker.h"
#include "engine/align.h"
#include "prompter/prompter.h"
#include "reading.h"
#include "screens/frame_ticker.h"
#include "screens/prompter_screen.h"
#include "session/app_state.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <memory>

#include <signal.h>
#include <sys/prctl.h>

namespace {

using namespace std::chrono_literals;

constexpr auto voiceStartLimit = 120s;
constexpr auto serverExitLimit = 15s;
constexpr auto pollPause = 50ms;
// Frames sampled after the audio ends, so the band can reach the last lines.
constexpr double tailSeconds = 4;
// Seconds paplay may take beyond the recording's length: a 60 s reading is waited on for at most
// 90 s.
constexpr double playbackSlack = 30;

// The line whose vertical span holds the guide band. Line tops are content coordinates (the
// guide inset above the text included) and the view shows content from the scroll offset on,
// so the band lies at content y = guideY + scrollOffset.
std::optional<qsizetype> bandLineOf(const Prompter& prompter) {
    const auto lines = prompter._lineLayout();
    if (!lines || lines->isEmpty())
        return std::nullopt;
    const double band = prompter.guideY() + prompter.scrollOffset();
    const auto after =
        std::upper_bound(lines->begin(), lines->end(), band,
                         [](double y, const PrompterLayout::Line& line) { return y < line.top; });
    if (after == lines->begin())
        return std::nullopt;
    const qsizetype line = after - lines->begin() - 1;
    if (band >= (*lines)[line].top + prompter.layout().lineHeight())
        return std::nullopt;
    return line;
}

// Child processes of this one that have not exited (zombies awaiting their reaper excluded).
int runningChildren() {
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    int running = 0;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!pid.front().isDigit())
            continue;
        QFile stat("/proc/" + pid + "/stat");
        // A process may exit between the listing and this open.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid …"; the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        // Counting from the last parenthesis makes the state field 0 and the parent's id field 1,
        // whatever the name contains.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self && fields[0] != "Z")
            ++running;
    }
    return running;
}

QCoro::Task<bool> childrenExited(std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    // Children are counted before the deadline is checked, so an exit during the last pause still
    // succeeds. Every direct child counts, which is why the player has to be finished before this
    // is called.
    while (runningChildren() > 0) {
        if (deadline.hasExpired())
            co_return false;
        co_await QCoro::sleepFor(pollPause);
    }
    co_return true;
}

QCoro::Task<> stopPlayer(QProcess& player) {
    if (player.state() == QProcess::NotRunning)
        co_return;
    player.kill();
    co_await qCoro(player).waitForFinished();
}

} // namespace

// The references are used after suspensions, so state and reading must outlive the returned task.
QCoro::Task<FollowRun> followReading(AppState& state, const Reading& reading, QSize window) {
    FollowRun run;
    state.startPrompting();
    auto screen = std::make_unique<PrompterScreen>(state, *state.prompter());
    screen->resize(window);
    screen->show();
    const QDeadlineTimer voiceDeadline(voiceStartLimit);
    while (screen->prompter().startingVoice() && !voiceDeadline.hasExpired())
        co_await QCoro::sleepFor(pollPause);
    // Reached when the voice has started, has failed or has run out of time; only a live, playing
    // tracker goes on to playback.
    if (!screen->prompter().run().liveTracker() || !screen->prompter().tracker().playing()) {
        run.problem = "no live voice: is the speech server built and the virtual microphone up?";
    } else {
        QProcess player;
        // Runs in the child before paplay starts, and has the kernel end paplay if the bench dies
        // first.
        player.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        QElapsedTimer clock;
        const auto sample = [&] {
            run.frames.append({clock.nsecsElapsed() / 1e9, screen->prompter().scrollOffset(),
                               bandLineOf(screen->prompter())});
        };
        // There is no co_await between here and clock.start(), so the event loop gets no turn to
        // sample an unstarted clock.
        const QMetaObject::Connection sampling =
            QObject::connect(screen->findChild<FrameTicker*>(), &FrameTicker::frame, screen.get(), sample);
        player.start("paplay", {"--device=quillory_speaker", reading.wavPath});
        clock.start();
        sample();
        const double playbackLimit = reading.seconds() + playbackSlack;
        while (player.state() != QProcess::NotRunning && clock.nsecsElapsed() / 1e9 < playbackLimit)
            co_await QCoro::sleepFor(pollPause);
        if (player.state() == QProcess::NotRunning &&
            (player.exitStatus() != QProcess::NormalExit || player.exitCode() != 0))
            run.problem = "paplay failed: " + QString::fromLocal8Bit(player.readAllStandardError()).trimmed();
        // Counted from the later of the recording's length and the player's end: a 60 s reading
        // that finishes playing at 60.4 s is sampled until 64.4 s.
        const double end = std::max(reading.seconds(), clock.nsecsElapsed() / 1e9) + tailSeconds;
        while (clock.nsecsElapsed() / 1e9 < end)
            co_await QCoro::sleepFor(pollPause);
        // The sampler refers to the clock, which goes away with this block while the screen lives
        // on.
        QObject::disconnect(sampling);
        co_await stopPlayer(player);
    }
    // These values are read from the screen's prompter, so they must be copied before the screen
    // is destroyed.
    run.finalPosition = screen->prompter().engine().position();
    run.wordCount = screen->prompter().words().size();
    run.fontSize = screen->prompter().fontSize();
    run.mode = screen->prompter().tracker().modeLabel();
    for (qsizetype i = 0; i < screen->prompter().layout().wordCount(); ++i)
        run.lineOfWord.append(screen->prompter().layout().lineOfWord(i));
    // Closing the prompter stops its tracker and speech server.
    screen.reset();
    state.toEditor();
    const bool exited = co_await childrenExited(serverExitLimit);
    // An earlier problem is kept, as it came first.
    if (!exited && run.problem.isEmpty())
        run.problem = "the speech server was still running 15 s after the prompter closed";
    co_return run;
}
