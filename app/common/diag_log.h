#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

// One open diagnostic session: the file "ql-diag-<stamp>.log" in the logs folder, one
// time-stamped tagged line per event. Lines reach the file in the order they were requested,
// each flushed before the next is written, without blocking the caller. A system sample
// (CPU load and resident memory) is added every 10 seconds; samples never overlap.
class DiagLog : public QObject {
    Q_OBJECT
public:
    using CpuSampler = std::function<QCoro::Task<std::optional<double>>()>;
    struct Options {
        std::chrono::milliseconds sampleInterval = std::chrono::seconds(10);
        CpuSampler cpuSampler = nullptr; // the system's CPU load when not given
    };

    // A session in the "logs" sub-folder of the documents folder.
    static QCoro::Task<std::unique_ptr<DiagLog>> startDefault();
    // A session in folder, which is created with its parents. Throws std::runtime_error when
    // the folder or the file cannot be created.
    static QCoro::Task<std::unique_ptr<DiagLog>> start(QString folder);
    static QCoro::Task<std::unique_ptr<DiagLog>> start(QString folder, Options options);
    ~DiagLog() override;

    const QString& path() const { return m_path; }

    // Queues one line; ignored once close has begun.
    void event(const QString& tag, const QString& text);

    // Writes the closing line after every queued line, then closes the file. A second call
    // completes at once.
    QCoro::Task<> close(QString reason);

private:
    // The open file, shared with the queued writes; closed by the closing write or, when the
    // log is dropped without close, by whoever lets go of it last.
    struct Sink {
        explicit Sink(std::FILE* opened) : file(opened) {}
        ~Sink();
        void close();
        std::FILE* file;
    };
    DiagLog(QString path, std::shared_ptr<Sink> sink, Options options);
    void append(const QByteArray& line, bool last);
    QCoro::Task<> sampleSys();

    QString m_path;
    std::shared_ptr<Sink> m_sink;
    CpuSampler m_cpuSampler;
    bool m_closed = false;
    bool m_sampling = false;
    QFuture<void> m_writeChain;
    QTimer m_sampleTimer;
};

// Local wall-clock time as 2025-03-07T14:05:09.123456, or 2025-03-07T14:05:09.120 when the
// microseconds are zero.
QString diagTimestamp(std::chrono::system_clock::time_point time);

// The file name of a session started at time: "ql-diag-2025-03-07T14-05-09_123456.log".
QString diagFileName(std::chrono::system_clock::time_point time);

// Leaves a trace of a failure that would otherwise pass unseen or reach the user only as a
// sentence: a warning on standard error and, while a diagnostic session is open, a line with the
// tag in the session started last.
void logFailure(const QString& tag, const QString& text);

// A line with the tag in the diagnostic session started last, while one is open; for events that
// matter only when someone is looking (the phone remote's connections and refusals).
void logEvent(const QString& tag, const QString& text);
