// Decode time of the Linux speech server, measured through the app's own client.
//
// For each model: 3 s windows at a 2.5 s hop over the read sonnets (about 2.7 minutes),
// p50 and p95 of the request time, and the round trip of a 0.1 s window, which is almost
// all HTTP and request handling.

#include "audio/wav.h"
#include "audio/whisper_server.h"
#include "bench_fixtures.h"
#include "speech_scoring.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const QString sonnetsReading =
    QStringLiteral("speech/librivox_shakespeare_sonnets_en/sonnets_001-003_concat.wav");

// A file that cannot be opened throws; run() turns that into a message on stderr and exit code 1.
QByteArray pcmOf(const QString& wavPath) {
    QFile file(wavPath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + wavPath.toStdString());
    return speech_scoring::pcmOf(file.readAll());
}

// Takes the sorted value at index floor(share * n), capped at the last one: for 40 values, a share
// of 0.95 gives index 38, the second largest. The list is passed by value, so sorting leaves the
// caller's order alone. With no values, as when no window was answered, the result is NaN.
double percentile(QList<double> values, double share) {
    if (values.isEmpty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    return values[std::min<qsizetype>(values.size() - 1, qsizetype(share * values.size()))];
}

QCoro::Task<> measure(const QString& model, const QString& readingPath) {
    const QString folder = QCoreApplication::applicationDirPath() + "/../whisper";
    const WhisperSetup setup{folder + "/whisper-server", folder + "/ggml-" + model + ".bin"};
    WhisperServer::StartOptions options;
    options.port = freeLoopbackPort();
    options.threads = 1;
    auto starting = WhisperServer::start(setup, options);
    auto server = co_await starting;

    const QByteArray reading = pcmOf(readingPath);
    QList<double> decode;
    int failed = 0;
    // At 32000 bytes per second, 96000 bytes are 3 s and 80000 are 2.5 s, so neighbouring windows
    // share half a second. A tail shorter than 3 s is left out: 200000 bytes give two windows, at
    // 0 and 80000.
    for (qsizetype at = 0; at + 96000 <= reading.size(); at += 80000) {
        QElapsedTimer clock;
        clock.start();
        try {
            co_await server->transcribeWords(buildWav(reading.mid(at, 96000)));
            // Reached only when the request succeeds, so failed windows are counted but do not
            // enter the percentiles.
            decode << clock.nsecsElapsed() / 1e9;
        } catch (const std::exception&) {
            ++failed; // no answer within the client's 10 s limit
        }
    }

    QList<double> roundTrip;
    // Cut from 1 s into the reading and built once, outside the timed loop, so the round trips do
    // not include building it.
    const QByteArray shortWindow = buildWav(reading.mid(32000, 3200));
    for (int i = 0; i < 40; ++i) {
        QElapsedTimer clock;
        clock.start();
        co_await server->transcribeWords(shortWindow);
        roundTrip << clock.nsecsElapsed() / 1e6;
    }
    co_await server->stop();

    std::printf("%-8s 3 s windows: n=%lld p50=%.3f s p95=%.3f s, %d without answer in 10 s "
                "| 0.1 s round trip: p50=%.1f ms p95=%.1f ms\n",
                qPrintable(model), static_cast<long long>(decode.size()), percentile(decode, 0.5),
                percentile(decode, 0.95), failed, percentile(roundTrip, 0.5), percentile(roundTrip, 0.95));
}

// The parameters are taken by value so that the coroutine's frame owns them while it is suspended;
// measure() can then borrow them by reference because it is awaited at once.
QCoro::Task<int> run(QStringList models, QString readingPath) {
    try {
        for (const QString& model : models)
            co_await measure(model, readingPath);
        co_return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "speech_server bench: %s\n", error.what());
        co_return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    // Has to run before the model names are read: it removes the fixtures option, so what follows
    // the program name is models only.
    const std::optional<QString> fixtures = takeFixturesFolder(arguments, {sonnetsReading});
    if (!fixtures)
        return 1;
    QStringList models = arguments.mid(1);
    if (models.isEmpty())
        models = {"base.en", "tiny.en"};
    std::printf("load average: %s", qPrintable(QString::fromUtf8([] {
                    QFile load("/proc/loadavg");
                    load.open(QIODevice::ReadOnly);
                    return load.readAll();
                }())));
    return QCoro::waitFor(run(models, *fixtures + "/" + sonnetsReading));
}
