#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A crash log for a crash the program cannot survive: a fatal signal (SIGSEGV, SIGABRT, SIGFPE,
// SIGBUS) or, on Windows, an unhandled structured exception. The handler uses only calls that are
// safe at that moment, so everything it writes is prepared beforehand. It leaves a marker naming
// the log, so the next start can finish the log (with the diagnostic log's tail, which the handler
// cannot read safely) and offer to send it.
namespace fatal_crash {

// What the handler writes around the moment of the crash: the lines before "time: " and the
// lines between it and "error: ", each ended by a line feed.
struct LogFrame {
    QByteArray head;
    QByteArray middle;
};

// Puts the handler in place for logs in logsFolder; a second call does nothing.
void install(const QString& logsFolder, LogFrame frame);

// The "context:" section the handler writes, kept ready because it cannot be built during a crash.
void setContext(const QByteArray& section);

// The crash log that a fatal crash of an earlier run left in logsFolder and that has not been
// offered yet, or none. Forgets it, so it is offered once.
std::optional<QString> takePending(const QString& logsFolder);

// Name of the marker file in the logs folder.
inline constexpr char pendingMarker[] = "ql-fatal-pending";

} // namespace fatal_crash
