/*
 * Writes a crash log from within the handler of a fatal signal and then lets the signal end the
 * process. install() does ahead of time what cannot be done in a crash: it takes the UTC offset,
 * loads the unwinder and registers a separate stack. On a signal, onFatalSignal() calls
 * writeFatalLog(), which builds its paths in fixed buffers, writes and syncs the log, and last
 * leaves the marker that takePending() looks for at the next start.
 */
#include "fatal_crash_handler.h"

#ifndef Q_OS_WIN

#include <array>
#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Everything below runs inside a signal handler: no allocation, no locks, no stdio; only
// async-signal-safe system calls on memory prepared beforehand.
namespace fatal_crash::handler {

namespace {

constexpr std::array fatalSignals = {SIGSEGV, SIGABRT, SIGFPE, SIGBUS};
long gUtcOffsetSeconds = 0;
// Set by the first fatal signal and not cleared. SA_RESETHAND resets only the signal that arrived,
// so a SIGSEGV while a SIGABRT is being logged still enters the handler and must not start a
// second log.
volatile sig_atomic_t gHandling = 0;
// A stack overflow leaves no room for a handler on the thread's own stack. The three Text buffers
// of writeFatalLog(), about 4 KiB each, fit in these 64 KiB.
std::array<char, 64 * 1024> gAlternateStack;

// A fixed buffer that text is appended to.
struct Text {
    char data[4096];
    size_t size = 0;
    // Cuts off what does not fit: size stops at 4095, which keeps the last byte for the closing
    // NUL that open() and mkdir() need.
    void add(const char* text, size_t length) {
        for (size_t i = 0; i < length && size + 1 < sizeof data; ++i)
            data[size++] = text[i];
        data[size] = '\0';
    }
    void add(const char* text) { add(text, std::strlen(text)); }
    // Digits come out lowest first and are then added in reverse: 7 with width 3 is stored as 7,
    // 0, 0 and added as 007. value must not be negative.
    void digits(long value, int width) {
        char reversed[24];
        int count = 0;
        do {
            reversed[count++] = char('0' + value % 10);
            value /= 10;
        } while (value > 0 && count < 24);
        while (count < width)
            reversed[count++] = '0';
        while (count > 0)
            add(&reversed[--count], 1);
    }
};

struct Civil {
    long year;
    int month, day, hour, minute, second;
    long micros;
};

// Local time from the wall clock and the offset from UTC taken at install, without the time-zone
// database (which takes locks). Days to date after Howard Hinnant's civil_from_days.
Civil localNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long seconds = now.tv_sec + gUtcOffsetSeconds;
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division rounds toward zero, so a moment before 1970 needs a step back: -1 gives day 0 and
    // rest -1, corrected to day -1 and rest 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days now count from 0000-03-01, so a leap day falls at the end of its year. For 2025-03-04,
    // 20151 becomes 739619: era 5, day 9134 of it, year 25, day of year 3, month index 0, hence
    // day 4, month 3 and year 25 + 5 * 400 = 2025. January and February belong to the next
    // calendar year, hence the added 1.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const long year = long(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day, int(rest / 3600), int(rest / 60 % 60), int(rest % 60), now.tv_nsec / 1000};
}

// 2025-03-04T09:05:07.123 or 2025-03-04T09:05:07.123456, with the given separators.
void addStamp(Text& text, const Civil& time, char timeSeparator, char fractionSeparator) {
    text.digits(time.year, 4);
    text.add("-");
    text.digits(time.month, 2);
    text.add("-");
    text.digits(time.day, 2);
    text.add("T");
    text.digits(time.hour, 2);
    text.add(&timeSeparator, 1);
    text.digits(time.minute, 2);
    text.add(&timeSeparator, 1);
    text.digits(time.second, 2);
    text.add(&fractionSeparator, 1);
    text.digits(time.micros / 1000, 3);
    if (time.micros % 1000 != 0)
        text.digits(time.micros % 1000, 3);
}

const char* describe(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV (invalid memory access)";
    case SIGABRT:
        return "SIGABRT (the program aborted)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    default:
        return "fatal signal";
    }
}

void writeAll(int fd, const char* data, size_t size) {
    // write() may take only part of the data, so the loop goes on from there; an error ends it, so
    // a full disk cannot keep the handler busy forever.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return;
        data += written;
        size -= size_t(written);
    }
}

void writeAll(int fd, const char* text) {
    writeAll(fd, text, std::strlen(text));
}

// Creates the folder at path with any missing parents.
void makeFolders(Text& path) {
    // For /a/b the slash at index 2 is cut to make /a, then put back, and the last mkdir makes
    // /a/b. Starting at 1 skips the root. Results are ignored because mkdir also fails for a
    // folder that exists.
    for (size_t i = 1; i < path.size; ++i) {
        if (path.data[i] == '/') {
            path.data[i] = '\0';
            ::mkdir(path.data, 0755);
            path.data[i] = '/';
        }
    }
    ::mkdir(path.data, 0755);
}

void writeFatalLog(int signal) {
    const Civil time = localNow();
    const QByteArray& folder = logsFolder();
    Text path;
    path.add(folder.constData(), size_t(folder.size()));
    makeFolders(path);
    path.add("/ql-crash-");
    addStamp(path, time, '-', '_');
    path.add(".log");
    const int fd = ::open(path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    Text stamp;
    addStamp(stamp, time, ':', '.');
    writeAll(fd, frame().head.constData(), size_t(frame().head.size()));
    writeAll(fd, "time: ");
    writeAll(fd, stamp.data, stamp.size);
    writeAll(fd, "\n");
    writeAll(fd, frame().middle.constData(), size_t(frame().middle.size()));
    writeAll(fd, "error: ");
    writeAll(fd, describe(signal));
    writeAll(fd, "\nstack:\n");
    std::array<void*, 64> addresses;
    const int count = ::backtrace(addresses.data(), int(addresses.size()));
    ::backtrace_symbols_fd(addresses.data(), count, fd);
    writeAll(fd, "context:\n");
    const QByteArray& section = context();
    if (section.isEmpty())
        writeAll(fd, "  (none — error before app state loaded)\n");
    else
        writeAll(fd, section.constData(), size_t(section.size()));
    ::fsync(fd);
    ::close(fd);

    // Comes after the log has been synced and closed, so that a marker does not name a log still
    // being written.
    Text marker;
    marker.add(folder.constData(), size_t(folder.size()));
    marker.add("/");
    marker.add(pendingMarker);
    const int markerFd = ::open(marker.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (markerFd < 0)
        return;
    writeAll(markerFd, path.data, path.size);
    ::fsync(markerFd);
    ::close(markerFd);
}

void onFatalSignal(int signal, siginfo_t*, void*) {
    if (!gHandling) {
        gHandling = 1;
        writeFatalLog(signal);
    }
    // The handler was reset to the default on entry: raised again, the signal ends the program
    // as it would have without us.
    ::raise(signal);
}

} // namespace

void install() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    gUtcOffsetSeconds = local.tm_gmtoff;
    // backtrace() loads its unwinder on first use, which allocates: do that now, not in a crash.
    std::array<void*, 4> warmUp;
    ::backtrace(warmUp.data(), int(warmUp.size()));

    stack_t alternate{};
    alternate.ss_sp = gAlternateStack.data();
    alternate.ss_size = gAlternateStack.size();
    ::sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    // SA_RESETHAND lets the raise() in the handler reach the default action, SA_ONSTACK moves the
    // handler to the alternate stack, and SA_SIGINFO selects the three-argument form.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : fatalSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace fatal_crash::handler

#endif
