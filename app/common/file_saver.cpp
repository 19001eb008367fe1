#include "file_saver.h"

#include "async.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtConcurrent>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

// A write that has not touched its temporary file for this long is not running any more.
constexpr int staleAfterSeconds = 60;
// Marks the files a write makes beside its target ("quillory_scripts.json.ql-writing", and the
// writer's own "….ql-writing.AbC123"): a name no user would choose, so that cleaning up after a
// killed write can never take a user's own copy ("quillory_scripts.json.backup") for one of ours.
constexpr auto temporaryMark = ".ql-writing";

QString temporaryPathOf(const QString& path) {
    return path + QLatin1String(temporaryMark);
}
// Copies kept within one second are numbered; this many is more than any run makes.
constexpr int maxCopiesPerSecond = 100;

// "<folder>/quillory_scripts.damaged-20261215-101416.json", numbered from the second copy on.
QString keptCopyName(const QFileInfo& file, const QString& reason, const QString& time, int number) {
    QString name = file.completeBaseName() + u'.' + reason + u'-' + time;
    if (number > 1)
        name += u'-' + QString::number(number);
    if (!file.suffix().isEmpty())
        name += u'.' + file.suffix();
    return file.absoluteDir().filePath(name);
}

struct KeptCopy {
    QString path;
    QString error;
};

// Copies path beside itself, never over an existing file. No path and no error when there
// is no file to keep any more.
KeptCopy keepCopy(const QString& path, const QString& reason) {
    const QFileInfo file(path);
    if (!file.exists())
        return {};
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString reasonText = QStringLiteral("no free name");
    for (int number = 1; number <= maxCopiesPerSecond; ++number) {
        const QString copyPath = keptCopyName(file, reason, time, number);
        if (QFileInfo::exists(copyPath))
            continue;
        QFile source(path);
        if (source.copy(copyPath))
            return {copyPath, {}};
        reasonText = source.errorString();
        // A name taken meanwhile gets the next number; any other failure ends the attempt.
        if (!QFileInfo::exists(copyPath))
            break;
    }
    return {{},
            QStringLiteral("Could not keep a copy of %1 before saving over it, so it was not saved: %2")
                .arg(QDir::toNativeSeparators(path), reasonText)};
}

} // namespace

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
    // A copy kept here is not reported: whoever listens is going away with the saver.
    complete(std::exchange(m_waiters, {}), write(m_path, m_copyReason, m_snapshot()).error);
}

FileSaver::Written FileSaver::write(const QString& path, const QString& copyReason, const Encoder& encode) {
    Written written;
    if (!copyReason.isEmpty()) {
        KeptCopy copy = keepCopy(path, copyReason);
        if (!copy.error.isEmpty()) {
            written.error = std::move(copy.error);
            return written;
        }
        written.copyPath = std::move(copy.path);
    }
    try {
        written.error = writeFileAtomically(path, encode());
    } catch (const std::exception& e) {
        written.error = QString::fromUtf8(e.what());
    }
    return written;
}

void FileSaver::keepCopyBeforeNextWrite(LoadFault fault) {
    m_copyReason = fault == LoadFault::damaged ? QStringLiteral("damaged") : QStringLiteral("unreadable");
}

void FileSaver::setCopyKeptHandler(CopyKeptHandler handler) {
    m_copyKept = std::move(handler);
    for (const QString& copyPath : std::exchange(m_unreportedCopies, {}))
        reportCopy(copyPath);
}

void FileSaver::reportCopy(const QString& copyPath) {
    if (m_copyKept)
        m_copyKept(copyPath);
    else
        m_unreportedCopies.append(copyPath);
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
        m_inFlight = QtConcurrent::run(&FileSaver::write, m_path, m_copyReason, m_snapshot());
        QFuture<Written> writing = m_inFlight;
        const Written written = co_await writing;
        if (!self)
            co_return;
        // The copy is settled once it is made, or once the file was replaced without one
        // because there was no file left to keep.
        if (written.error.isEmpty() || !written.copyPath.isEmpty())
            m_copyReason.clear();
        if (!written.copyPath.isEmpty())
            reportCopy(written.copyPath);
        std::vector<std::shared_ptr<Waiter>> finished;
        std::erase_if(m_waiters, [&](const std::shared_ptr<Waiter>& waiter) {
            if (waiter->request > covered)
                return false;
            finished.push_back(waiter);
            return true;
        });
        complete(std::move(finished), written.error);
    }
    if (self)
        m_writing = false;
}

QString writeFileAtomically(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("Could not create the folder %1").arg(info.absolutePath());
    // The bytes are committed whole under a name of our own, then renamed over the target in
    // one step: a reader sees the old file or the new one, never a mix.
    const QString temporaryPath = temporaryPathOf(path);
    QSaveFile file(temporaryPath);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return QStringLiteral("Could not write %1: %2").arg(path, reason);
    }
    if (!file.commit())
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    std::error_code error;
    std::filesystem::rename(QFile(temporaryPath).filesystemFileName(), QFile(path).filesystemFileName(),
                            error);
    if (error) {
        QFile::remove(temporaryPath);
        return QStringLiteral("Could not write %1: %2").arg(path, QString::fromStdString(error.message()));
    }
    return {};
}

StoredFile readStoredFile(const QString& path) {
    StoredFile stored;
    QFile file(path);
    stored.exists = file.exists();
    if (!stored.exists || !file.open(QIODevice::ReadOnly))
        return stored;
    stored.bytes = file.readAll();
    stored.readable = file.error() == QFileDevice::NoError;
    if (!stored.readable)
        stored.bytes.clear();
    return stored;
}

void removeStaleTemporaryFiles(const QString& path) {
    const QFileInfo file(path);
    const QRegularExpression temporaryName(
        u'^' + QRegularExpression::escape(file.fileName() + QLatin1String(temporaryMark)) +
        QStringLiteral(R"((\.[A-Za-z0-9]{6})?$)"));
    const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-staleAfterSeconds);
    const QFileInfoList candidates =
        file.absoluteDir().entryInfoList({file.fileName() + QLatin1String(temporaryMark) + u'*'},
                                         QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& candidate : candidates) {
        if (!temporaryName.match(candidate.fileName()).hasMatch() || candidate.lastModified() > staleBefore)
            continue;
        // One that cannot be removed now is only clutter; the next start tries again.
        QFile::remove(candidate.absoluteFilePath());
    }
}
