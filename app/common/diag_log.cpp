/*
 * Writes a diagnostic session to a file through a chain of asynchronous steps. Starting a session
 * opens the file on a worker thread, queues two header lines, starts the sample timer and
 * registers the log as the target of logEvent and logFailure. Events and samples are formatted at
 * once, so their stamps show when they were requested, and then appended to the chain. The steps
 * share the file through a Sink, which keeps it open as long as a queued step needs it. Closing
 * refuses further events first, then queues the final line and waits for the chain.
 */
#include "diag_log.h"

#include "common/async.h"
#include "common/data_folder.h"
#include "common/unhandled.h"
#include "cpu_load.h"
#include "process_memory.h"

#include <QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QtConcurrent>

#include <cmath>
#include <ctime>
#include <stdexcept>

namespace {

const QString privacyNote =
    QStringLiteral("note: [feed] lines contain recognized speech text (the script being read); "
                   "this file stays on the device unless you email it");

std::tm localTime(std::time_t seconds) {
    std::tm local{};
#ifdef Q_OS_WIN
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return local;
}

QByteArray formatLine(const QString& tag, const QString& text) {
    return (diagTimestamp(std::chrono::system_clock::now()) + " [" + tag + "] " + text + "\n").toUtf8();
}

// The opened file, or none and the reason. Runs on a worker thread, so it reports by value:
// an exception would reach the caller without its message.
struct Opened {
    std::FILE* file = nullptr;
    QString error;
};

Opened openForWriting(const QString& folder, const QString& path) {
    // Succeeds as well when the folder already exists, so a second session can reuse it.
    if (!QDir().mkpath(folder))
        return {nullptr, "cannot create the folder " + folder};
#ifdef Q_OS_WIN
    std::FILE* file = _wfopen(reinterpret_cast<const wchar_t*>(path.utf16()), L"wb");
#else
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
#endif
    if (!file)
        return {nullptr, "cannot create the diagnostic log " + path};
    return {file, {}};
}

// The session started last, while it is open.
QPointer<DiagLog>& openSession() {
    // The pointer turns null when the log is destroyed, so a session dropped without close needs
    // no deregistration.
    static QPointer<DiagLog> session;
    return session;
}

} // namespace

DiagLog::Sink::~Sink() {
    close();
}

void DiagLog::Sink::close() {
    // Both the closing write and the destructor may get here; clearing the pointer keeps the file
    // from being closed twice.
    if (file)
        std::fclose(file);
    file = nullptr;
}

QString diagTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(time.time_since_epoch());
    // Rounding down rather than towards zero keeps the remainder between 0 and 999999 even before
    // the epoch: -0.25 s becomes second -1 plus 750000 microseconds.
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const int micros = int((sinceEpoch - wholeSeconds).count());
    const std::tm local = localTime(std::time_t(wholeSeconds.count()));
    QString stamp =
        QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, micros / 1000);
    // The last three digits are padded as well: 5007 microseconds give ".005" and then "007".
    if (micros % 1000 != 0)
        stamp += QString::asprintf("%03d", micros % 1000);
    return stamp;
}

QString diagFileName(std::chrono::system_clock::time_point time) {
    // Windows does not allow colons in file names, and replacing the point leaves ".log" as the
    // only extension.
    return "ql-diag-" + diagTimestamp(time).replace(':', '-').replace('.', '_') + ".log";
}

void logFailure(const QString& tag, const QString& text) {
    qWarning("quillory: [%s] %s", qPrintable(tag), qPrintable(text));
    logEvent(tag, text);
}

void logEvent(const QString& tag, const QString& text) {
    if (DiagLog* session = openSession())
        session->event(tag, text);
}

QCoro::Task<std::unique_ptr<DiagLog>> DiagLog::startDefault() {
    co_return co_await start(logsFolder());
}

QCoro::Task<std::unique_ptr<DiagLog>> DiagLog::start(QString folder) {
    co_return co_await start(std::move(folder), Options{});
}

QCoro::Task<std::unique_ptr<DiagLog>> DiagLog::start(QString folder, Options options) {
    const QString path = folder + "/" + diagFileName(std::chrono::system_clock::now());
    const Opened opened = co_await QtConcurrent::run(openForWriting, folder, path);
    if (!opened.file)
        throw std::runtime_error(opened.error.toStdString());
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<DiagLog> log(new DiagLog(path, std::make_shared<Sink>(opened.file), std::move(options)));
    log->event("session", "diagnostics started (" + path + ")");
    log->event("session", privacyNote);
    log->m_sampleTimer.start();
    // An earlier session that is still open keeps its file and its own samples, but logEvent no
    // longer reaches it.
    openSession() = log.get();
    co_return log;
}

DiagLog::DiagLog(QString path, std::shared_ptr<Sink> sink, Options options)
    : m_path(std::move(path)), m_sink(std::move(sink)),
      m_cpuSampler(options.cpuSampler ? std::move(options.cpuSampler) : CpuSampler(systemCpuPercent)),
      m_writeChain(QtFuture::makeReadyFuture()) {
    m_sampleTimer.setInterval(options.sampleInterval);
    connect(&m_sampleTimer, &QTimer::timeout, this, [this] { startDetached(sampleSys()); });
}

// Queued writes hold the file, so a log dropped without close still writes what was queued.
DiagLog::~DiagLog() = default;

void DiagLog::event(const QString& tag, const QString& text) {
    if (!m_closed)
        append(formatLine(tag, text), false);
}

QCoro::Task<> DiagLog::close(QString reason) {
    if (m_closed)
        co_return;
    // Set before the wait below, so events that arrive while the last writes run are dropped and
    // nothing follows the closing line. That line goes straight to append because event would now
    // refuse it.
    m_closed = true;
    // A session started later may have taken the place; it must stay registered.
    if (openSession() == this)
        openSession().clear();
    m_sampleTimer.stop();
    append(formatLine("session", "diagnostics closed: " + reason), true);
    QFuture<void> written = m_writeChain;
    co_await written;
}

// Each write starts only after the previous one finished; a failed write fails every later
// step of the chain, so nothing after it reaches the file.
void DiagLog::append(const QByteArray& line, bool last) {
    // The step captures the sink and not the log, so it can run after the log is gone. If a write
    // fails, the closing step is skipped too, and the file is closed when the last holder releases
    // the sink.
    m_writeChain = m_writeChain.then(QtFuture::Launch::Async, [sink = m_sink, line, last] {
        if (std::fwrite(line.constData(), 1, size_t(line.size()), sink->file) != size_t(line.size()) ||
            std::fflush(sink->file) != 0)
            throw std::runtime_error("writing the diagnostic log failed");
        if (last)
            sink->close();
    });
}

QCoro::Task<> DiagLog::sampleSys() {
    // A tick that comes while the previous sample still waits for its CPU reading is dropped, not
    // queued.
    if (m_sampling || m_closed)
        co_return;
    m_sampling = true;
    // The log can be destroyed during the wait below, so members may be touched afterwards only if
    // this pointer is still set.
    QPointer<DiagLog> self(this);
    try {
        const std::optional<double> cpu = co_await m_cpuSampler();
        const std::optional<qint64> memory = residentMemoryBytes();
        // Without a memory figure no line is written, whereas a missing CPU figure only shows as
        // "?". A load of 12.6 with 157286400 bytes gives "cpu=13% rss=150mb".
        if (self && memory) {
            const QString cpuText = cpu ? QString::number(std::lround(*cpu)) + "%" : QStringLiteral("?");
            event("sys",
                  "cpu=" + cpuText + " rss=" + QString::number(std::llround(*memory / 1048576.0)) + "mb");
        }
    } catch (...) {
        // Skipping the sample loses one reading; the next tick takes a fresh one.
        logFailure("sys", "system sample skipped: " + unhandled::describe(std::current_exception()));
    }
    // Reached after a failed sample too, since the exception was caught; otherwise one failure
    // would end sampling for good.
    if (self)
        m_sampling = false;
}
