/*
 * Keeps what the platform's crash handler will need and, at the next start, hands over the log
 * that it left. install() stores the folder and the frame once, setContext() swaps in a new
 * context section, and the handler reads them through the accessors in namespace handler.
 * takePending() works from the marker file alone and needs no install() first.
 */
#include "fatal_crash_handler.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <atomic>

namespace fatal_crash {

namespace {

struct Prepared {
    QByteArray logsFolder;
    LogFrame frame;
    std::array<QByteArray, 2> contexts;
    std::atomic<int> current{0};
    bool installed = false;
};

Prepared& prepared() {
    static Prepared state;
    return state;
}

} // namespace

void install(const QString& logsFolder, LogFrame frame) {
    Prepared& state = prepared();
    if (state.installed)
        return;
    state.installed = true;
    // Folder and frame are stored before the handler goes in, because it may read them at any
    // moment after that.
    state.logsFolder = QFile::encodeName(logsFolder);
    state.frame = std::move(frame);
    handler::install();
}

void setContext(const QByteArray& section) {
    Prepared& state = prepared();
    // With current at 0, the new section goes into slot 1 and only then does current become 1, so
    // a crash in between still reads slot 0 whole. Calls must not overlap, or two would fill the
    // same slot.
    const int next = 1 - state.current.load();
    state.contexts[next] = section;
    state.current.store(next);
}

std::optional<QString> takePending(const QString& logsFolder) {
    QFile marker(logsFolder + '/' + QLatin1String(pendingMarker));
    if (!marker.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString log = QFile::decodeName(marker.readAll().trimmed());
    marker.close();
    // The marker goes even if its log no longer exists, so a stale one is looked at once.
    marker.remove();
    if (log.isEmpty() || !QFileInfo::exists(log))
        return std::nullopt;
    return log;
}

namespace handler {

const QByteArray& logsFolder() {
    return prepared().logsFolder;
}

const LogFrame& frame() {
    return prepared().frame;
}

const QByteArray& context() {
    const Prepared& state = prepared();
    return state.contexts[state.current.load()];
}

} // namespace handler

} // namespace fatal_crash
