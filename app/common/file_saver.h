#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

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
    // Why a file did not load whole: its content could not be understood, or it could not be
    // read at all.
    enum class LoadFault { damaged, unreadable };
    // Told where a copy kept by keepCopyBeforeNextWrite lies.
    using CopyKeptHandler = std::function<void(const QString& copyPath)>;

    FileSaver(QString path, Snapshot snapshot, QObject* parent = nullptr);
    // Saves still requested are written before the saver goes, so closing the program
    // right after a change loses nothing.
    ~FileSaver() override;

    const QString& path() const { return m_path; }

    // Completes once a write that started after this call has finished; throws
    // std::runtime_error with a readable sentence when that write failed.
    QCoro::Task<> save();

    // For a file that did not load whole: before the next write replaces it, the file is
    // copied beside itself under a name that says why and when
    // ("quillory_scripts.damaged-20261215-101416.json"), never over an earlier copy. A write
    // whose copy fails does not happen; the next one tries again.
    void keepCopyBeforeNextWrite(LoadFault fault);
    // Called on the event loop for every copy kept; copies kept before the handler was set
    // are reported as soon as it is.
    void setCopyKeptHandler(CopyKeptHandler handler);

private:
    QCoro::Task<> writeWhilePending();
    void reportCopy(const QString& copyPath);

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
    // What one write on the worker thread did.
    struct Written {
        QString error;
        QString copyPath;
    };
    QFuture<Written> m_inFlight;
    // Keeps the copy first when copyReason is not empty. Runs on a worker thread.
    static Written write(const QString& path, const QString& copyReason, const Encoder& encode);
    // Why the next write first copies the file; empty when it need not.
    QString m_copyReason;
    CopyKeptHandler m_copyKept;
    QStringList m_unreportedCopies;
};

// Writes bytes to path through a temporary file and an atomic rename; returns an error
// sentence, or an empty string on success. Safe to call from any thread.
QString writeFileAtomically(const QString& path, const QByteArray& bytes);

// A file as loading finds it.
struct StoredFile {
    bool exists = false;
    // False when the file exists but reading it failed (permissions, a lock, an I/O error).
    bool readable = false;
    QByteArray bytes;
};
// Reads a whole file. Safe to call from any thread.
StoredFile readStoredFile(const QString& path);

// Removes what a write that was killed half-way left behind: the temporary files of path
// (its name followed by ".ql-writing", and that followed by a point and six letters or digits)
// that nobody has touched for a minute. Every other file is left alone, whatever its name. Safe to call from
// any thread.
void removeStaleTemporaryFiles(const QString& path);
