#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

// Writes one file whole, again and again, without ever blocking the event loop or leaving
// a torn file. At most one write runs at a time and at most one more waits; requests made
// while a write runs are folded into the next one, which takes the state of the moment it
// starts. Each write goes to a temporary file in the same folder that is then renamed
// over the target, on a worker thread.
class FileSaver : public QObject {
    Q_OBJECT
public:
    // Runs on a worker thread and produces the file's bytes.
    using Encoder = std::function<QByteArray()>;
    // Runs on the event loop when a write starts: captures the state to write.
    using Snapshot = std::function<Encoder()>;

    FileSaver(QString path, Snapshot snapshot, QObject* parent = nullptr);
    // Saves still requested are written before the saver goes, so closing the program
    // right after a change loses nothing.
    ~FileSaver() override;

    const QString& path() const { return m_path; }

    // Completes once a write that started after this call has finished; throws
    // std::runtime_error with a readable sentence when that write failed.
    QCoro::Task<> save();

private:
    QCoro::Task<> writeWhilePending();

    struct Waiter {
        quint64 request;
        bool done = false;
        QString error;
        std::coroutine_handle<> resume;
    };
    struct Completion;
    // Marks the waiters as done with the error and resumes those that are suspended.
    static void complete(std::vector<std::shared_ptr<Waiter>> waiters, const QString& error);

    QString m_path;
    Snapshot m_snapshot;
    quint64 m_requested = 0;
    std::vector<std::shared_ptr<Waiter>> m_waiters;
    bool m_writing = false;
    QFuture<QString> m_inFlight;
};

// Writes bytes to path through a temporary file and an atomic rename; returns an error
// sentence, or an empty string on success. Safe to call from any thread.
QString writeFileAtomically(const QString& path, const QByteArray& bytes);
