/*
 * Plays known sentences into a virtual microphone while a live PrompterRun follows them, and
 * measures how far the engine's position strays from the reader. One coroutine, run, walks through
 * the steps of a Plan; whenever it waits, timers and signal handlers sample the position, the
 * voice's log lines and the CPU load. They share its local variables: what the reader has said,
 * whether it is silent, and the list of incidents. The figures are completed after the timers
 * stop, and broken limits become failures that Figures::report prints.
 */
#include "voice_soak.h"

#include "audio/mic_source.h"
#include "audio/qt_audio_recorder.h"
#include "audio/whisper_tracker.h"
#include "common/async.h"
#include "common/child_process.h"
#include "common/cpu_load.h"
#include "common/diag_log.h"
#include "common/process_memory.h"
#include "engine/align.h"
#include "engine/tokens.h"
#include "models/settings.h"
#include "prompter/prompter_diagnostics.h"
#include "prompter/prompter_run.h"

#include <QCoroSignal>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>

namespace voiceSoak {

namespace {

using namespace std::chrono_literals;

// The run records from the first and paplay plays into the second. micModules finds the modules to
// unload by these names, so they must match the ones the virtual microphone is loaded with.
const QString virtualMic = QStringLiteral("quillory_mic");
const QString speaker = QStringLiteral("quillory_speaker");
// Moves of the engine in the first seconds of a silence finish the backlog of what was said.
constexpr double silenceGraceSeconds = 8;

struct Sentence {
    QString text;
    // Counted with tokenize, so that sums of it can be set against the engine's position.
    qsizetype tokens = 0;
    // A recording of it; none: espeak-ng says it.
    QString wav;
};

// The recordings of read speech the tests use, in a loop until the script holds leastWords:
// the script is their texts repeated, about 200 words a round, more than the words on screen
// that the engine looks through when it has lost the reader.
QList<Sentence> recordedSentences(int leastWords, bool longRecording) {
    static const QStringList clips = {QStringLiteral("jfk/jfk"),
                                      QStringLiteral("ljspeech_LJ001_printing_en/LJ001-0002"),
                                      QStringLiteral("ljspeech_LJ001_printing_en/LJ001-0003"),
                                      QStringLiteral("ljspeech_LJ001_printing_en/LJ001-0011"),
                                      QStringLiteral("espeak_aside/aside"),
                                      QStringLiteral("librivox_shakespeare_sonnets_en/sonnet001")};
    QList<Sentence> round;
    for (const QString& clip : clips) {
        // The sonnet goes in only when a long recording is asked for. A clip whose text cannot be
        // read is left out of the round as well.
        if (!longRecording && clip.contains(QLatin1String("sonnet")))
            continue;
        const QString base = QStringLiteral(QUILLORY_TEST_DATA "/speech/") + clip;
        QFile file(base + ".txt");
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll()).simplified();
        round.append({text, tokenize(text).size(), base + ".wav"});
    }
    QList<Sentence> sentences;
    qsizetype words = 0;
    // Whole rounds are added, so the result can exceed leastWords: with 200 words a round and 500
    // wanted, three rounds give 600. Without the check for an empty round the loop would never end
    // when no text could be read.
    while (!round.isEmpty() && words < leastWords) {
        for (const Sentence& sentence : std::as_const(round)) {
            sentences.append(sentence);
            words += sentence.tokens;
        }
    }
    return sentences;
}

// Plain English sentences of the article fixtures: letters, commas and apostrophes only, 6 to
// 30 words.
QList<Sentence> scriptSentences(int leastWords) {
    QStringList files;
    QDirIterator pages(QStringLiteral(QUILLORY_TEST_DATA "/readability-pages"),
                       {QStringLiteral("expected.html")}, QDir::Files, QDirIterator::Subdirectories);
    while (pages.hasNext())
        files.append(pages.next());
    // The iterator promises no order; sorting gives the same script on each run over the same
    // fixtures.
    files.sort();
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // A candidate runs from a capital letter to the first full stop, exclamation or question mark,
    // even one inside a number. "It cost 3.50 in all." is cut to "It cost 3.", which the plain
    // pattern then rejects for its digit.
    static const QRegularExpression sentence(QStringLiteral("[A-Z][^.!?]*[.!?]"));
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z ,']+[.!?]$"));
    // Placeholder Latin of some pages: no reader says it.
    static const QRegularExpression filler(
        QStringLiteral("\\b(lorem|ipsum|dolor|amet|adipisicing|consectetur|tempor|incididunt|aliqua|nostrud|"
                       "ullamco|laboris|consequat|reprehenderit|cupidatat|proident|laborum|veniam|elit)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QList<Sentence> sentences;
    qsizetype words = 0;
    for (const QString& path : std::as_const(files)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QString text = QString::fromUtf8(file.readAll());
        // A tag becomes a space and not nothing, or the last word of one paragraph would join the
        // first of the next. The extra spaces go in simplified().
        text.replace(tag, QStringLiteral(" "));
        // Only these three entities are translated. Another one, such as &quot;, leaves an
        // ampersand and a semicolon in the sentence, and the plain pattern drops it.
        text.replace(QStringLiteral("&amp;"), QStringLiteral("and"));
        text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
        text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
        text = text.simplified();
        for (auto match = sentence.globalMatch(text); match.hasNext();) {
            const QString candidate = match.next().captured().simplified();
            if (!plain.match(candidate).hasMatch())
                continue;
            if (candidate.contains(filler))
                continue;
            const qsizetype count = tokenize(candidate).size();
            if (count < 6 || count > 30)
                continue;
            sentences.append({candidate, count, QString()});
            words += count;
            // Stops in the middle of a page once there are enough words. When the fixtures run out
            // first, the list is shorter than asked for and the reader has less to say.
            if (words >= leastWords)
                return sentences;
        }
    }
    return sentences;
}

double secondsSince(const QElapsedTimer& clock) {
    return double(clock.elapsed()) / 1000.0;
}

// The speech servers this process started (their parent is this process).
QList<qint64> serverPids() {
    QList<qint64> pids;
    const qint64 self = getpid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(stat.readAll());
        // The name stands between the first '(' and the last ')'. From "1234 (whisper-server) S
        // 900 …" come the name whisper-server, the state S as fields[0] and the parent 900 as
        // fields[1]. The name has 14 characters, within the 15 that Linux keeps in this file.
        const qsizetype close = line.lastIndexOf(u')');
        const QString name = line.mid(line.indexOf(u'(') + 1, close - line.indexOf(u'(') - 1);
        const QStringList fields = line.mid(close + 2).split(u' ');
        if (name == QLatin1String("whisper-server") && fields.size() > 1 && fields[1].toLongLong() == self)
            pids.append(pid);
    }
    return pids;
}

// CPU seconds (user and system) of a process, from /proc.
std::optional<double> cpuSecondsOf(qint64 pid) {
    QFile stat("/proc/" + QString::number(pid) + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString line = QString::fromUtf8(stat.readAll());
    const QStringList fields = line.mid(line.lastIndexOf(u')') + 2).split(u' ');
    if (fields.size() < 13)
        return std::nullopt;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Counts all threads of this process but not its children, so the speech servers have to be
// measured through cpuSecondsOf.
double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Gives the tool's standard output, or an empty string when it is still running after 60 s and is
// killed. The exit code is not looked at. paplay runs as long as its recording, so a recording
// must be shorter than that limit to be heard whole.
QCoro::Task<QString> runTool(QString program, QStringList arguments) {
    QProcess process;
    auto starting = startChildProcess(process, program, arguments);
    co_await starting;
    auto waiting = waitForChildExit(process, 60s);
    const bool exited = co_await waiting;
    if (!exited) {
        process.kill();
        process.waitForFinished(2000);
        co_return QString();
    }
    co_return QString::fromUtf8(process.readAllStandardOutput());
}

// The modules of the virtual microphone: its remap source and the sink whose monitor it remaps.
QCoro::Task<QStringList> micModules() {
    auto listing = runTool(QStringLiteral("pactl"),
                           {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    const QString modules = co_await listing;
    QStringList ids;
    for (const QString& line : modules.split(u'\n', Qt::SkipEmptyParts)) {
        // The short listing has tab-separated columns with the module's number first, which is
        // what unload-module takes. The numbers keep the order of the listing, and the removeMic
        // step relies on it when it goes through them backwards.
        if (line.contains("source_name=" + virtualMic) || line.contains("sink_name=" + speaker))
            ids.append(line.section(u'\t', 0, 0));
    }
    co_return ids;
}

// Expects the plain 44-byte header, with the bytes per second as a little-endian number at offset
// 28. A file of 320044 bytes at 32000 bytes a second lasts 10 s. An unreadable or shorter file
// gives 0.
double wavSeconds(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(44);
    if (header.size() < 44)
        return 0;
    const quint32 byteRate = qFromLittleEndian<quint32>(header.constData() + 28);
    return byteRate > 0 ? double(std::max<qint64>(0, file.size() - 44)) / byteRate : 0;
}

// The machine's CPU load, sampled every 10 s.
struct SystemSampler {
    double sum = 0;
    int count = 0;
    // Set by the timer's handler before it starts a measurement and cleared by sampleSystemOnce,
    // so two never overlap. run also waits for it to clear before it reads the sum.
    bool busy = false;
};

// Runs detached, so it holds the sampler by shared_ptr and not by reference to a local of run. A
// measurement without a value is left out of the mean.
QCoro::Task<> sampleSystemOnce(std::shared_ptr<SystemSampler> sampler) {
    auto measuring = systemCpuPercent();
    const std::optional<double> load = co_await measuring;
    if (load) {
        sampler->sum += *load;
        ++sampler->count;
    }
    sampler->busy = false;
}

QString stepName(Step::Kind kind) {
    switch (kind) {
    case Step::Kind::speak:
        return QStringLiteral("speak");
    case Step::Kind::silence:
        return QStringLiteral("silence");
    case Step::Kind::killServer:
        return QStringLiteral("kill -9 speech server");
    case Step::Kind::removeMic:
        return QStringLiteral("remove microphone");
    case Step::Kind::returnMic:
        return QStringLiteral("return microphone");
    }
    return {};
}

QString fixed(double value, int decimals = 1) {
    return QString::number(value, 'f', decimals);
}

QString optionalSeconds(const std::optional<double>& value) {
    return value ? fixed(*value) + QStringLiteral(" s") : QStringLiteral("never");
}

} // namespace

// The steps add up to 3050 s, close to 51 minutes. Steps that only act have 0 seconds. Each fault
// is followed by speech, because following can be seen to resume only when there is something to
// follow, and the 20 s without a microphone let the reader go on unheard.
Plan Plan::hour() {
    using K = Step::Kind;
    return {{{K::speak, 360},
             {K::silence, 30},
             {K::speak, 480},
             {K::killServer, 0},
             {K::speak, 420},
             {K::silence, 120},
             {K::speak, 480},
             {K::removeMic, 0},
             {K::speak, 20},
             {K::returnMic, 0},
             {K::speak, 420},
             {K::silence, 300},
             {K::speak, 420}}};
}

// The same faults in 175 s, with one silence. Of its 30 s the last 22 are judged, after the 8 s of
// grace.
Plan Plan::brief() {
    using K = Step::Kind;
    return {{{K::speak, 40},
             {K::killServer, 0},
             {K::speak, 45},
             {K::removeMic, 0},
             {K::speak, 10},
             {K::returnMic, 0},
             {K::speak, 35},
             {K::silence, 30},
             {K::speak, 15}}};
}

// The planned time only. A real run takes longer, as it adds the start of the voice, the sentences
// that overrun their step and the tail.
int Plan::totalSeconds() const {
    int total = 0;
    for (const Step& step : steps)
        total += step.seconds;
    return total;
}

QString Figures::report() const {
    QStringList lines;
    const double hours = wallSeconds / 3600.0;
    lines << QStringLiteral("voice soak: %1 min, %2 words spoken, engine at %3 of %4")
                 .arg(fixed(wallSeconds / 60.0))
                 .arg(wordsSpoken)
                 .arg(finalPosition)
                 .arg(scriptWords);
    lines << QStringLiteral("  text moved while nobody spoke: %1 tokens (silences, after %2 s grace)")
                 .arg(movedInSilence)
                 .arg(silenceGraceSeconds);
    lines << QStringLiteral("  text moved while the voice was lost: %1 tokens").arg(movedWhileLost);
    lines
        << QStringLiteral("  most ahead of the reader: %1 tokens (a line: %2)").arg(maxLead).arg(lineTokens);
    for (const Recovery& recovery : recoveries) {
        lines << QStringLiteral("  %1: lost after %2, recovered %3 after the %4, following again %5 later, "
                                "%6 attempts")
                     .arg(recovery.cause, optionalSeconds(recovery.detectSeconds),
                          optionalSeconds(recovery.recoverSeconds),
                          recovery.cause.contains(QStringLiteral("microphone")) ? QStringLiteral("return")
                                                                                : QStringLiteral("kill"),
                          optionalSeconds(recovery.followSeconds))
                     .arg(recovery.attempts);
    }
    // The first reading is taken about a minute into the run, so growth is spread over the hours
    // less one minute: 10 MiB in a run of 50 minutes is 10 / 0.817, or 12.2 MiB an hour. The floor
    // of 1e-3 keeps the divisor above zero in a very short run.
    lines << QStringLiteral("  memory: %1 MiB after the first minute, %2 MiB at the end (%3 MiB an hour)")
                 .arg(fixed(memoryStartMiB), fixed(memoryEndMiB),
                      fixed(hours > 0 ? (memoryEndMiB - memoryStartMiB) / std::max(hours - 1.0 / 60, 1e-3)
                                      : 0));
    lines << QStringLiteral(
                 "  CPU (share of one core): prompter %1 %, speech servers %2 %; whole machine %3 %")
                 .arg(fixed(cpuProcessPercent), fixed(cpuServerPercent), fixed(cpuSystemPercent));
    lines << QStringLiteral("  diagnostic log: %1 KiB (%2 KiB an hour) at %3")
                 .arg(fixed(double(logBytes) / 1024.0))
                 .arg(fixed(hours > 0 ? double(logBytes) / 1024.0 / hours : 0))
                 .arg(logPath);
    lines << QStringLiteral("  statuses: ") + statuses.join(QStringLiteral(" | "));
    for (const QString& failure : failures)
        lines << QStringLiteral("  FAILED: ") + failure;
    return lines.join(u'\n');
}

QCoro::Task<Figures> run(Options options) {
    Figures figures;
    QElapsedTimer clock;
    clock.start();
    const QList<Sentence> sentences = options.recordings
                                          ? recordedSentences(options.scriptWords, options.longRecording)
                                          : scriptSentences(options.scriptWords);
    QStringList texts;
    for (const Sentence& sentence : sentences)
        texts.append(sentence.text);
    const QString script = texts.join(u' ');
    QDir().mkpath(options.workDir + "/speech");

    // Set before PrompterRun is made, so that it and the processes it starts see the value.
    qputenv("QL_WHISPER_DIR", options.speechDir.toUtf8());
    Settings settings;
    settings.micDeviceId = virtualMic;
    RecordMicSource mic(std::make_unique<QtAudioRecorder>());
    // Held by pointer so that it can be destroyed before the log is closed at the end. The
    // references run and engine are valid only until then.
    auto prompterRun =
        std::make_unique<PrompterRun>(script, script.split(u' ', Qt::SkipEmptyParts), settings, mic);
    PrompterRun& run = *prompterRun;
    const Engine& engine = run.engine();
    figures.scriptWords = engine.words().size();

    auto opening = DiagLog::start(options.workDir + "/logs");
    std::unique_ptr<DiagLog> log = co_await opening;
    figures.logPath = log->path();

    // What the run logs and reports, with the times.
    struct Event {
        double at = 0;
        std::optional<double> lostAt;
        std::optional<double> recoveredAt;
        std::optional<double> returnedAt;
        int attempts = 0;
    };
    // Both lists grow together, one entry each for an incident, so the last entries describe the
    // same one. A new kind of incident has to append to both.
    QList<Event> events;
    QList<Recovery> recoveries;
    std::optional<double> awaitingFollowSince;
    std::optional<qsizetype> awaitingFollowIndex;
    QObject context;
    QObject::connect(&run, &PrompterRun::logged, &context, [&](const QString& tag, const QString& text) {
        log->event(tag, text);
        if (tag != QLatin1String("voice"))
            return;
        const double now = secondsSince(clock);
        if (options.progressSeconds > 0)
            fprintf(stderr, "[%7.1f s] voice: %s\n", now, qPrintable(text));
        // A loss belongs to the last planned fault if that has not been marked lost yet: a kill at
        // 870 s and this line at 872.5 s give a detection time of 2.5 s. If there is no incident,
        // or the last one already has its loss, it is entered as unplanned.
        if (text.startsWith(QLatin1String("lost"))) {
            if (events.isEmpty() || events.last().lostAt) {
                events.append({now, now, {}, {}, 0});
                recoveries.append({QStringLiteral("unplanned loss (") + text + u')', 0.0, {}, {}, 0});
            } else {
                events.last().lostAt = now;
                recoveries.last().detectSeconds = now - events.last().at;
            }
        } else if (text.startsWith(QLatin1String("attempt")) && !text.contains(QLatin1String("failed"))) {
            if (!events.isEmpty())
                ++recoveries.last().attempts;
        } else if (text.startsWith(QLatin1String("recovered")) && !events.isEmpty()) {
            Event& event = events.last();
            event.recoveredAt = now;
            // Counted from the microphone's return where there was one, otherwise from the start
            // of the incident. With the return at 1915 s and recovery at 1921 s the figure is 6 s,
            // however long the microphone was away.
            recoveries.last().recoverSeconds = now - event.returnedAt.value_or(event.at);
            awaitingFollowSince = now;
            awaitingFollowIndex = recoveries.size() - 1;
        }
    });

    // The reader: every token said so far, and the one being said.
    qint64 readerUpper = 0;
    // The silence judged below also needs silenceFrom, which only a silence step sets. So moves
    // before the first speech are not counted, though the reader is silent.
    bool silent = true;
    std::optional<double> silenceFrom;
    std::optional<double> silenceUntil;
    qint64 lastPosition = engine.position();
    QString lastStatus;
    const auto statusOf = [&run]() -> QString {
        // The first case that holds wins: a start hides a loss, and a loss hides the mode and its
        // note.
        if (run.startingVoice())
            return QStringLiteral("starting voice…");
        if (run.voiceLoss())
            return *run.voiceLoss();
        if (run.liveTracker())
            return run.tracker().modeLabel() +
                   (run.voiceNote() ? QStringLiteral(" — ") + *run.voiceNote() : QString());
        return run.tracker().modeLabel();
    };
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &context, [&] {
        const double now = secondsSince(clock);
        const qint64 position = engine.position();
        // readerUpper already includes the whole sentence being said, so the lead counts only
        // tokens beyond its end: engine at 130 and reader at 120 give 10.
        figures.maxLead = std::max(figures.maxLead, position - readerUpper);
        if (position != lastPosition) {
            // Jumps back count as much as jumps ahead. In a silence of 30 s that begins at 360 s,
            // the moves seen from 368 s to 390 s are added.
            const qint64 moved = std::abs(position - lastPosition);
            if (silent && silenceFrom && now >= *silenceFrom + silenceGraceSeconds && now <= *silenceUntil)
                figures.movedInSilence += moved;
            if (run.voiceLoss())
                figures.movedWhileLost += moved;
            // The first move forward after a recovery, with the voice still there, ends the wait.
            // The index was stored at the recovery, so the time reaches that incident even if
            // another has been added since.
            if (position > lastPosition && awaitingFollowSince && awaitingFollowIndex && !run.voiceLoss()) {
                recoveries[*awaitingFollowIndex].followSeconds = now - *awaitingFollowSince;
                awaitingFollowSince.reset();
            }
            lastPosition = position;
        }
        const QString status = statusOf();
        if (status != lastStatus) {
            figures.statuses.append(QStringLiteral("%1 s %2").arg(fixed(now, 0), status));
            lastStatus = status;
        }
    });
    sampler.start(200);
    // What the prompter screen does: the words on screen are the engine's recovery window, and
    // the "stats" line is logged every 500 ms while diagnostics are on.
    QObject::connect(&run, &PrompterRun::positionReported, &context, [&] {
        // At position 10 the window is 0 to 100, at position 200 it is 170 to 290.
        run.setRecoveryWindow(std::max<qint64>(0, engine.position() - 30), engine.position() + 90);
    });
    QTimer statsTimer;
    QObject::connect(&statsTimer, &QTimer::timeout, &context, [&] {
        log->event(QStringLiteral("stats"),
                   prompterDiagnostics::statsLine(prompterDiagnostics::voiceStats(run), engine.position(),
                                                  double(engine.position()), run.readingFigures(statusOf())));
    });
    statsTimer.start(500);

    // CPU: this process, the speech servers it starts (each sampled while it lives), the machine.
    const double cpuStart = ownCpuSeconds();
    std::map<qint64, double> serverCpu;
    QTimer cpuTimer;
    QObject::connect(&cpuTimer, &QTimer::timeout, &context, [&] {
        for (const qint64 pid : serverPids()) {
            // The reading is a running total, so it replaces the one before. A killed server keeps
            // its last entry under its own pid, and the sum covers both: 40 s of the old one and
            // 60 s of its successor make 100 s.
            if (const std::optional<double> seconds = cpuSecondsOf(pid))
                serverCpu[pid] = *seconds;
        }
    });
    cpuTimer.start(1000);
    const auto system = std::make_shared<SystemSampler>();
    QTimer systemTimer;
    const auto sampleSystem = [system] {
        if (system->busy)
            return;
        system->busy = true;
        startDetached(sampleSystemOnce(system));
    };
    QObject::connect(&systemTimer, &QTimer::timeout, &context, sampleSystem);
    systemTimer.start(10000);
    sampleSystem();

    run.start();
    // At most 600 waits of 100 ms, so one minute. Each wait gives control back to the event loop,
    // which the start needs to get on.
    for (int i = 0; i < 600 && run.startingVoice(); ++i) {
        auto pause = waitFor(100ms);
        co_await pause;
    }
    if (!run.liveTracker()) {
        figures.failures << "the voice did not start: " +
                                run.fallbackReason().value_or(QStringLiteral("timeout"));
        systemTimer.stop();
        // The detached measurement is allowed to finish on this early way out too, so none is left
        // running after run returns.
        while (system->busy) {
            auto pause = waitFor(100ms);
            co_await pause;
        }
        co_return figures;
    }

    bool micPresent = true;
    qsizetype nextSentence = 0;
    double nextProgress = options.progressSeconds;
    std::optional<double> memoryStart;
    const auto progress = [&] {
        const double now = secondsSince(clock);
        // Called between sentences and pauses, so the reading comes at the first call after 60 s,
        // which may be some seconds later. By then the start of the voice is over.
        if (!memoryStart && now >= 60)
            memoryStart = double(residentMemoryBytes().value_or(0));
        if (options.progressSeconds <= 0 || now < nextProgress)
            return;
        // Moves on by the interval and not to the present time, so that a long sentence does not
        // shift the later lines.
        nextProgress += options.progressSeconds;
        fprintf(stderr,
                "[%7.1f s] reader %lld, engine %lld, lead max %lld, moved in silence %lld, status %s\n", now,
                static_cast<long long>(readerUpper), static_cast<long long>(engine.position()),
                static_cast<long long>(figures.maxLead), static_cast<long long>(figures.movedInSilence),
                qPrintable(statusOf()));
    };

    for (const Step& step : std::as_const(options.plan.steps)) {
        const double stepStart = secondsSince(clock);
        if (options.progressSeconds > 0)
            fprintf(stderr, "[%7.1f s] %s %d s\n", stepStart, qPrintable(stepName(step.kind)), step.seconds);
        switch (step.kind) {
        case Step::Kind::speak:
            silent = false;
            silenceFrom.reset();
            // The time is looked at only between sentences, so the last one is finished: begun at
            // 358 s of a 360 s step and 10 s long, it ends at 368 s. nextSentence carries over to
            // the next speak step, and once the script is used up the step ends early.
            while (secondsSince(clock) - stepStart < step.seconds && nextSentence < sentences.size()) {
                const Sentence& sentence = sentences[nextSentence];
                const QString wav = !sentence.wav.isEmpty() ? sentence.wav
                                                            : options.workDir + "/speech/" +
                                                                  QString::number(nextSentence) + ".wav";
                // The name holds only the sentence's number, so a file already in the work
                // directory is played as it is. Reusing a directory needs the same script and
                // speed.
                if (!QFileInfo::exists(wav)) {
                    auto speaking = runTool(QStringLiteral("espeak-ng"),
                                            {QStringLiteral("-v"), QStringLiteral("en-us"),
                                             QStringLiteral("-s"), QString::number(options.wordsPerMinute),
                                             QStringLiteral("-w"), wav, sentence.text});
                    co_await speaking;
                }
                // Raised before the playback, because the engine moves while the sentence is still
                // being said. If it were raised afterwards, each word followed in time would count
                // as a lead.
                readerUpper += sentence.tokens;
                if (micPresent) {
                    auto playing = runTool(QStringLiteral("paplay"), {"--device=" + speaker, wav});
                    co_await playing;
                } else {
                    // The reader goes on; nothing hears them.
                    auto saying = waitFor(std::chrono::milliseconds(qint64(wavSeconds(wav) * 1000)));
                    co_await saying;
                }
                auto breath = waitFor(std::chrono::milliseconds(options.breathMs));
                co_await breath;
                figures.wordsSpoken += int(sentence.tokens);
                ++nextSentence;
                progress();
            }
            break;
        case Step::Kind::silence: {
            silent = true;
            silenceFrom = stepStart;
            // Set together with silenceFrom, with no wait between them, as the sampler reads both
            // once the first has a value.
            silenceUntil = stepStart + step.seconds;
            while (secondsSince(clock) < *silenceUntil) {
                auto pause = waitFor(500ms);
                co_await pause;
                progress();
            }
            break;
        }
        case Step::Kind::killServer: {
            const QList<qint64> pids = serverPids();
            if (pids.isEmpty()) {
                figures.failures << QStringLiteral("no speech server to kill");
                break;
            }
            events.append({stepStart, {}, {}, {}, 0});
            recoveries.append({QStringLiteral("kill -9 of the speech server"), {}, {}, {}, 0});
            // SIGKILL cannot be caught, so the server gets no chance to say goodbye and the run
            // has to notice the loss by itself.
            for (const qint64 pid : pids)
                ::kill(pid_t(pid), SIGKILL);
            break;
        }
        case Step::Kind::removeMic: {
            auto listing = micModules();
            const QStringList modules = co_await listing;
            // Entered before the modules are unloaded: the loss may be logged during those waits,
            // and without an open incident it would be taken for an unplanned one.
            events.append({stepStart, {}, {}, {}, 0});
            recoveries.append({QStringLiteral("microphone removed and returned"), {}, {}, {}, 0});
            // The source first, then the sink whose monitor it remapped: no input is left to move to.
            for (auto it = modules.crbegin(); it != modules.crend(); ++it) {
                auto unloading = runTool(QStringLiteral("pactl"), {QStringLiteral("unload-module"), *it});
                co_await unloading;
            }
            micPresent = false;
            break;
        }
        case Step::Kind::returnMic: {
            auto starting = runTool(options.virtualMicScript, {QStringLiteral("start")});
            co_await starting;
            micPresent = true;
            // Taken when the script has finished, and given to the last incident, so this step
            // belongs after its removeMic with no other fault between them.
            if (!events.isEmpty())
                events.last().returnedAt = secondsSince(clock);
            break;
        }
        }
    }
    // The last windows are transcribed.
    silent = true;
    // When the last step was speech, silenceFrom is empty, so words that arrive in these 5 s do
    // not count as movement in silence.
    auto tail = waitFor(5s);
    co_await tail;

    systemTimer.stop();
    // The last sample of the machine's load ends before its state is read.
    while (system->busy) {
        auto pause = waitFor(100ms);
        co_await pause;
    }
    // The handlers write to figures and serverCpu, so they are stopped before the totals are made.
    sampler.stop();
    statsTimer.stop();
    cpuTimer.stop();
    figures.wallSeconds = secondsSince(clock);
    figures.finalPosition = engine.position();
    figures.recoveries = recoveries;
    figures.memoryStartMiB = memoryStart.value_or(0) / 1048576.0;
    figures.memoryEndMiB = double(residentMemoryBytes().value_or(0)) / 1048576.0;
    // Share of one core over the whole run: 300 s of CPU in 3000 s are 10 %, and work on several
    // cores can pass 100 %.
    figures.cpuProcessPercent = 100.0 * (ownCpuSeconds() - cpuStart) / figures.wallSeconds;
    double serverSeconds = 0;
    for (const auto& [pid, seconds] : serverCpu)
        serverSeconds += seconds;
    figures.cpuServerPercent = 100.0 * serverSeconds / figures.wallSeconds;
    figures.cpuSystemPercent = system->count > 0 ? system->sum / system->count : 0;

    // The run goes first because its logged signal still writes to the log while it is connected.
    // What is needed from run and engine has been read above.
    prompterRun.reset();
    auto closing = log->close(QStringLiteral("soak ended"));
    co_await closing;
    // Read after the close, so that the last lines are in the size.
    figures.logBytes = QFileInfo(figures.logPath).size();

    // Movement in silence or during a loss has no tolerance, while a lead may reach lineTokens. An
    // incident gives at most one failure: following is judged only if the voice came back.
    if (figures.movedInSilence != 0)
        figures.failures
            << QStringLiteral("the text moved %1 tokens while nobody spoke").arg(figures.movedInSilence);
    if (figures.movedWhileLost != 0)
        figures.failures << QStringLiteral("the text moved %1 tokens while the voice was lost")
                                .arg(figures.movedWhileLost);
    if (figures.maxLead > figures.lineTokens)
        figures.failures << QStringLiteral("the text ran %1 tokens ahead of the reader").arg(figures.maxLead);
    for (const Recovery& recovery : std::as_const(recoveries)) {
        if (!recovery.recoverSeconds)
            figures.failures << recovery.cause + QStringLiteral(": the voice never came back");
        else if (!recovery.followSeconds)
            figures.failures << recovery.cause + QStringLiteral(": following never resumed");
    }
    co_return figures;
}

} // namespace voiceSoak
