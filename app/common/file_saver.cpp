#include "file_saver.h"

#include "async.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent>

#include <stdexcept>

FileSaver::FileSaver(QString path, Snapshot snapshot, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_snapshot(std::move(snapshot)) {}

// Suspends a save until its write has finished.
struct FileSaver::Completion {
    std::shared_ptr<Waiter> waiter;
    bool await_ready() const noexcept { return waiter->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->resume = handle; }
    void await_resume() const noexcept {}
};

FileSaver::~FileSaver() {
    if (m_waiters.empty())
        return;
    m_inFlight.waitForFinished();
    complete(std::exchange(m_waiters, {}), writeFileAtomically(m_path, m_snapshot()()));
}

void FileSaver::complete(std::vector<std::shared_ptr<Waiter>> waiters, const QString& error) {
    for (const auto& waiter : waiters) {
        waiter->done = true;
        waiter->error = error;
    }
    for (const auto& waiter : waiters) {
        if (waiter->resume)
            std::exchange(waiter->resume, nullptr).resume();
    }
}

QCoro::Task<> FileSaver::save() {
    auto waiter = std::make_shared<Waiter>(Waiter{++m_requested, false, {}, {}});
    m_waiters.push_back(waiter);
    if (!m_writing)
        startDetached(writeWhilePending());
    Completion completion{waiter};
    co_await completion;
    if (!waiter->error.isEmpty())
        throw std::runtime_error(waiter->error.toStdString());
}

QCoro::Task<> FileSaver::writeWhilePending() {
    QPointer<FileSaver> self(this);
    m_writing = true;
    while (self && !m_waiters.empty()) {
        const quint64 covered = m_requested;
        Encoder encode = m_snapshot();
        const QString path = m_path;
        m_inFlight = QtConcurrent::run([path, encode = std::move(encode)] {
            try {
                return writeFileAtomically(path, encode());
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
        });
        QFuture<QString> writing = m_inFlight;
        const QString error = co_await writing;
        if (!self)
            co_return;
        std::vector<std::shared_ptr<Waiter>> finished;
        std::erase_if(m_waiters, [&](const std::shared_ptr<Waiter>& waiter) {
            if (waiter->request > covered)
                return false;
            finished.push_back(waiter);
            return true;
        });
        complete(std::move(finished), error);
    }
    if (self)
        m_writing = false;
}

QString writeFileAtomically(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("Could not create the folder %1").arg(info.absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return QStringLiteral("Could not write %1: %2").arg(path, reason);
    }
    if (!file.commit())
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    return {};
}
