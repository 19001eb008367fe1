#include "file_saver.h"

#include "async.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent>

#include <stdexcept>

FileSaver::FileSaver(QString path, Snapshot snapshot, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_snapshot(std::move(snapshot)) {}

QCoro::Task<> FileSaver::save() {
    const quint64 request = ++m_requested;
    if (!m_writing)
        startDetached(writeWhilePending());
    for (;;) {
        const auto finished = co_await qCoro(this, &FileSaver::writeFinished);
        const auto& [covered, error] = finished;
        if (covered < request)
            continue;
        if (!error.isEmpty())
            throw std::runtime_error(error.toStdString());
        co_return;
    }
}

QCoro::Task<> FileSaver::writeWhilePending() {
    QPointer<FileSaver> self(this);
    m_writing = true;
    while (self && m_written < m_requested) {
        const quint64 covered = m_requested;
        Encoder encode = m_snapshot();
        const QString path = m_path;
        const QString error = co_await QtConcurrent::run([path, encode = std::move(encode)] {
            try {
                return writeFileAtomically(path, encode());
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
        });
        if (!self)
            co_return;
        m_written = covered;
        Q_EMIT writeFinished(covered, error);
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
