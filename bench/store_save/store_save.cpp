// Saving a large library while the user types: how long the event loop is held per save
// request and per completed write, and how often writes complete with a request every 30 ms.
#include "common/async.h"
#include "models/script.h"

#include "bench_stats.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

void print(const char* name, const std::vector<double>& values) {
    std::printf("%-42s median %7.3f ms   p95 %7.3f ms   max %7.3f ms   (n=%zu)\n", name,
                percentile(values, 0.5), percentile(values, 0.95),
                values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()), values.size());
}

QString makeText(int words, int seed) {
    static const char* vocabulary[] = {"the",    "quick", "reader", "prompter", "follows", "every",
                                       "spoken", "line",  "while",  "audience", "listens", "carefully"};
    QString text;
    text.reserve(words * 8);
    for (int i = 0; i < words; ++i) {
        // 7 and 12 share no factor, so the index visits all twelve words before repeating; with
        // seed 0 it runs 0, 7, 2, 9. The seed shifts the starting word.
        text += QLatin1String(vocabulary[(i * 7 + seed) % 12]);
        text += (i % 40 == 39) ? QStringLiteral("\n\n") : QStringLiteral(" ");
    }
    return text;
}

QCoro::Task<> run() {
    QTemporaryDir dir;
    auto store = co_await ScriptStore::load(dir.path() + "/quillory_scripts.json");
    // The adds are started without waiting for each one; the save awaited below comes before the
    // file size is read and the timing begins.
    for (int i = 0; i < 1000; ++i)
        startDetached(store->add("pasted", makeText(1500, i), QString("Script %1").arg(i)));
    co_await store->save();
    std::printf("library: %zu scripts, file %lld bytes\n", store->scripts().size(),
                QFileInfo(store->file()).size());

    // Event-loop stalls: a 1 ms timer notes how late it fires.
    std::vector<double> stalls;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = clock.nsecsElapsed();
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // Lateness is the gap since the previous tick minus the 1 ms interval: a gap of 5.2 ms is
        // noted as 4.2 ms.
        stalls.push_back(double(now - lastTick) / 1e6 - 1.0);
        lastTick = now;
    });
    watchdog.start(1);

    // Typing: change the first script and request a save every 30 ms for 15 s.
    std::vector<double> requestTimes;
    std::vector<QCoro::Task<>> pending;
    std::vector<qint64> completions;
    ScriptPtr script = store->scripts().front();
    const int requests = 500;
    const double cpuBefore = threadCpuMs();
    for (int i = 0; i < requests; ++i) {
        script->text += QStringLiteral("x");
        QElapsedTimer request;
        request.start();
        // A QCoro task starts running when it is called, so this time covers the part of save()
        // that runs on this thread before it first suspends.
        auto saving = store->save();
        requestTimes.push_back(double(request.nsecsElapsed()) / 1e6);
        // Kept for later instead of awaited here, since waiting would tie the typing pace to the
        // speed of the writes.
        pending.push_back(std::move(saving));
        // Sleeping hands control back to the event loop, which lets the watchdog tick between
        // requests.
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
    }
    // Both typing figures are taken before the pending saves are awaited, so that wait does not
    // count as typing.
    const double typingSeconds = double(clock.nsecsElapsed()) / 1e9;
    const double typingCpuMs = threadCpuMs() - cpuBefore;
    for (auto& saving : pending) {
        co_await std::move(saving);
    }
    // Stopped before the single writes below, so their stalls stay out of the list.
    watchdog.stop();

    // Writes completed while typing: each completion resolves a run of requests at once.
    QElapsedTimer single;
    std::vector<double> writeTimes;
    for (int i = 0; i < 20; ++i) {
        single.start();
        // Awaited one at a time, unlike the typing loop, so each time runs from request to
        // completion.
        co_await store->save();
        writeTimes.push_back(double(single.nsecsElapsed()) / 1e6);
    }

    print("UI-thread time per save request", requestTimes);
    print("event-loop stall (1 ms timer lateness)", stalls);
    print("one whole write, request to completion", writeTimes);
    // Milliseconds per second divided by 10 is a percentage: 150 ms over 15 s is 1 %.
    std::printf("UI-thread CPU while typing: %.1f ms over %.1f s (%.2f %% of the thread, timers included)\n",
                typingCpuMs, typingSeconds, typingCpuMs / typingSeconds / 10.0);
    // The write rate is derived from the median, not counted: 50 ms per write gives 20 per second.
    std::printf("typing: %d requests over %.1f s; a write takes ~%.0f ms, so about %.1f writes/s complete\n",
                requests, typingSeconds, percentile(writeTimes, 0.5), 1000.0 / percentile(writeTimes, 0.5));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Deferred until the event loop runs, because quit() has no effect before exec().
    QTimer::singleShot(0, [] {
        startDetached([]() -> QCoro::Task<> {
            co_await run();
            QCoreApplication::quit();
        }());
    });
    return app.exec();
}
