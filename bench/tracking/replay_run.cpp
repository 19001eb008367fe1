/*
 * Replays recorded audio through a WhisperTracker and an Engine on a virtual clock and gathers
 * figures on how the text followed. CpuTimedTranscriber posts the tracker's audio to the real
 * server, reads the CPU time the child processes spent and moves the ReplayClock on by it. The
 * clock, the result and the engine are shared by reference with the tracker's callbacks, so they
 * must live until the tracker has stopped. Failures end up as text in the result's problems.
 */
#include "replay_run.h"

#include "audio/replay_clock.h"
#include "audio/whisper_tracker.h"
#include "common/async.h"
#include "common/unhandled.h"
#include "engine/align.h"
#include "speech_service.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// CPU seconds of this program's child processes (the speech servers), from /proc.
double childrenCpuSeconds() {
    const qint64 self = getpid();
    const double ticks = double(sysconf(_SC_CLK_TCK));
    double total = 0;
    // A process that ends between the listing and the open is skipped. A command name may itself
    // hold spaces or brackets, so the split starts after the last ')', which makes the state
    // fields[0] and the parent fields[1].
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        if (entry.toLongLong() <= 0 || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // After the command: state, ppid, … utime is field 14 and stime 15 of the whole line.
        if (fields.size() > 12 && fields[1].toLongLong() == self)
            total += (fields[11].toDouble() + fields[12].toDouble()) / ticks;
    }
    return total;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QHttpPart formField(const QString& disposition, const QByteArray& body) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
    part.setBody(body);
    return part;
}

// The speech server as the benchmark uses it: the app's request without its 10 s limit (a
// machine shared with other work may need longer, and the replay clock does not care), each
// answer taking on the replay clock the CPU time it cost the server.
class CpuTimedTranscriber : public Transcriber {
public:
    CpuTimedTranscriber(std::shared_ptr<WhisperTranscriber> server, ReplayClock& clock, ReplayResult& result,
                        bool sendScriptContext)
        : m_server(std::move(server)), m_clock(clock), m_result(result),
          m_sendScriptContext(sendScriptContext) {}

    QCoro::Task<QList<TimedWord>> transcribeWords(QByteArray wav, QString scriptContext) override {
        // The rise of this sum is charged to the request. It covers all children, so it is the
        // cost of this request only while no other child is working.
        const double before = childrenCpuSeconds();
        auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        form->append(formField("form-data; name=\"response_format\"", "verbose_json"));
        form->append(formField("form-data; name=\"token_timestamps\"", "true"));
        form->append(formField("form-data; name=\"temperature\"", "0.0"));
        if (m_sendScriptContext)
            form->append(formField("form-data; name=\"script_context\"", scriptContext.toUtf8()));
        QHttpPart file = formField("form-data; name=\"file\"; filename=\"chunk.wav\"", wav);
        file.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        form->append(file);
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/inference").arg(m_server->server().port()));
        // The form must outlive the upload, so it becomes a child of the reply, and the unique_ptr
        // deletes both when the coroutine ends.
        std::unique_ptr<QNetworkReply> reply(m_client.post(QNetworkRequest(url), form));
        form->setParent(reply.get());
        co_await qCoro(reply.get()).waitForFinished();
        // The sum falls when a child has gone since the first reading, hence the floor at zero.
        const double spent = std::max(0.0, childrenCpuSeconds() - before);
        m_result.serverCpuSeconds += spent;
        m_result.decodeSeconds.append(spent);
        // At 100 ticks a second, a request that cost 25 ticks took 0.25 s and moves the clock 250
        // ms. This comes before the error check, so a failed request costs its time too.
        m_clock.advance(qint64(spent * 1000));
        if (reply->error() != QNetworkReply::NoError)
            throw std::runtime_error("whisper-server request failed: " + reply->errorString().toStdString());
        co_return parseInferenceWords(reply->readAll());
    }
    QCoro::Task<> stop() override { co_await m_server->stop(); }

private:
    std::shared_ptr<WhisperTranscriber> m_server;
    QNetworkAccessManager m_client;
    ReplayClock& m_clock;
    ReplayResult& m_result;
    bool m_sendScriptContext;
};

// Turns an exception of the task into a line in problems and an empty optional. waitFor runs an
// event loop until the coroutine is done, so the reference to problems stays valid throughout.
template <typename T> std::optional<T> awaitOrReport(QCoro::Task<T> task, QStringList& problems) {
    auto guarded = [](QCoro::Task<T> inner, QStringList& out) -> QCoro::Task<std::optional<T>> {
        try {
            T value = co_await std::move(inner);
            co_return std::optional<T>(std::move(value));
        } catch (...) {
            out.append(unhandled::describe(std::current_exception()));
            co_return std::nullopt;
        }
    };
    return QCoro::waitFor(guarded(std::move(task), problems));
}

} // namespace

ReplayResult replayThroughTracker(const QString& script, const QByteArray& pcm, const QString& model,
                                  bool sendScriptContext) {
    ReplayResult result;
    result.audioSeconds = pcm.size() / 32000.0;
    Engine engine(script);
    result.wordCount = engine.words().size();
    const std::optional<std::shared_ptr<WhisperTranscriber>> started =
        awaitOrReport(startSpeechServer(model), result.problems);
    if (!started)
        return result;

    // The tracker takes over the clock below, which leaves replay empty, so the reference is taken
    // first. It is good for as long as the tracker lives.
    auto replay = std::make_unique<ReplayClock>(pcm);
    ReplayClock& clock = *replay;
    auto server = std::make_shared<CpuTimedTranscriber>(*started, clock, result, sendScriptContext);
    WhisperTracker tracker(
        model, engine, [] {},
        // A tracker that gives up is stopped, which ends the replay.
        [&](std::exception_ptr error) {
            result.problems.append(unhandled::describe(error));
            startDetached(tracker.stop());
        },
        [&](const QString& tag, const QString& text) {
            // A feed line carries its words between the first two double quotes: "so it goes"
            // becomes the batch so, it, goes. Gate and seam lines are dropped, and a line with
            // another tag counts as a problem.
            if (tag == QStringLiteral("feed"))
                result.batches.append(text.section(u'"', 1, 1).split(u' '));
            else if (tag != QStringLiteral("gate") && tag != QStringLiteral("seam"))
                result.problems.append(tag + ": " + text);
        },
        [&](qint64 position, std::optional<VoiceCommand>) {
            result.positions.append({clock.nowMs() / 1000.0, position});
        },
        clock.stream(), server,
        [&](QString replacement) -> QCoro::Task<std::shared_ptr<Transcriber>> {
            QCoro::Task<std::shared_ptr<WhisperTranscriber>> starting = startSpeechServer(replacement);
            std::shared_ptr<WhisperTranscriber> inner = co_await std::move(starting);
            std::shared_ptr<Transcriber> timed =
                std::make_shared<CpuTimedTranscriber>(inner, clock, result, sendScriptContext);
            co_return timed;
        },
        stopReplacedServer, std::move(replay));

    const double cpuBefore = processCpuSeconds();
    tracker.start();
    // The limit is the audio plus 5 s on the replay clock, 15000 ms for 10 s of audio. The
    // callback sleeps until an event arrives, such as a reply of the server.
    clock.run(qint64((result.audioSeconds + 5) * 1000), [&] {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return tracker.playing();
    });
    result.trackerCpuSeconds = processCpuSeconds() - cpuBefore;
    QCoro::waitFor(tracker.stop());
    // Asks the tracker for its server, since a replacement may have taken the place of the one
    // started above.
    QCoro::waitFor(tracker.server()->stop());
    result.finalPosition = engine.position();
    const TrackerStats stats = tracker.stats();
    result.wordsFed = stats.wordsFed;
    result.seamHeldWords = stats.wordsHeldAtSeams;
    result.commandCount = engine.commandCount();
    return result;
}
