/*
 * Writes a crash log when an exception goes unhandled in any thread, in the same layout as the
 * logs of crash_report. install() registers onUnhandledException(), which creates the folders,
 * writes the log from the prepared frame and context, and then leaves the marker that
 * takePending() reads at the next start. Paths and lines are formatted in fixed buffers on the
 * stack.
 */
#include "fatal_crash_handler.h"

#ifdef Q_OS_WIN

#include <windows.h>

#include <cstdio>
#include <cstring>

// Runs in the unhandled-exception filter of a crashing process: no allocation, only Win32
// calls on memory prepared beforehand.
namespace fatal_crash::handler {

namespace {

volatile LONG gHandling = 0;

void writeAll(HANDLE file, const char* data, size_t size) {
    DWORD written = 0;
    while (size > 0 && WriteFile(file, data, DWORD(size), &written, nullptr) && written > 0) {
        data += written;
        size -= written;
    }
}

void writeAll(HANDLE file, const char* text) {
    writeAll(file, text, std::strlen(text));
}

// CREATE_ALWAYS empties a file that exists, so a marker left by an earlier crash is replaced.
HANDLE create(const char* path) {
    return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception) {
    // The exchange returns the old value, so only the first crashing thread sees 0 and writes;
    // others pass straight on.
    if (InterlockedExchange(&gHandling, 1) != 0)
        return EXCEPTION_CONTINUE_SEARCH;
    SYSTEMTIME time;
    GetLocalTime(&time);
    const QByteArray& folder = logsFolder();
    char path[4096];
    std::snprintf(path, sizeof path, "%s", folder.constData());
    // Cuts path at each separator in turn to create the parents: C:/a/b gives C:, then C:/a and,
    // after the loop, C:/a/b. Results are ignored because the call also fails for a folder that
    // exists.
    for (char* at = path + 1; *at; ++at) {
        if (*at == '/' || *at == '\\') {
            const char separator = *at;
            *at = '\0';
            CreateDirectoryA(path, nullptr);
            *at = separator;
        }
    }
    CreateDirectoryA(path, nullptr);
    std::snprintf(path, sizeof path, "%s/ql-crash-%04d-%02d-%02dT%02d-%02d-%02d_%03d.log", folder.constData(),
                  time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond,
                  time.wMilliseconds);
    const HANDLE file = create(path);
    if (file == INVALID_HANDLE_VALUE)
        return EXCEPTION_CONTINUE_SEARCH;
    char line[256];
    writeAll(file, frame().head.constData(), size_t(frame().head.size()));
    std::snprintf(line, sizeof line, "time: %04d-%02d-%02dT%02d:%02d:%02d.%03d\n", time.wYear, time.wMonth,
                  time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
    writeAll(file, line);
    writeAll(file, frame().middle.constData(), size_t(frame().middle.size()));
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    std::snprintf(line, sizeof line, "error: unhandled exception 0x%08lX at %p\nstack:\n",
                  static_cast<unsigned long>(record.ExceptionCode), record.ExceptionAddress);
    writeAll(file, line);
    void* addresses[62];
    const USHORT count = CaptureStackBackTrace(0, 62, addresses, nullptr);
    for (USHORT i = 0; i < count; ++i) {
        HMODULE module = nullptr;
        char name[MAX_PATH] = "?";
        // The lookup takes no reference on the module, so nothing has to be released. An address
        // in no module leaves name at "?" and module null, and the line then shows the full
        // address as the offset.
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCSTR>(addresses[i]), &module))
            GetModuleFileNameA(module, name, MAX_PATH);
        std::snprintf(line, sizeof line, "%s+0x%llx\n", name,
                      static_cast<unsigned long long>(static_cast<char*>(addresses[i]) -
                                                      reinterpret_cast<char*>(module)));
        writeAll(file, line);
    }
    writeAll(file, "context:\n");
    const QByteArray& section = context();
    if (section.isEmpty())
        writeAll(file, "  (none — error before app state loaded)\n");
    else
        writeAll(file, section.constData(), size_t(section.size()));
    // The log is flushed and closed before the marker is created, so the marker does not point to
    // a log still being written.
    FlushFileBuffers(file);
    CloseHandle(file);

    char markerPath[4096];
    std::snprintf(markerPath, sizeof markerPath, "%s/%s", folder.constData(), pendingMarker);
    const HANDLE marker = create(markerPath);
    if (marker != INVALID_HANDLE_VALUE) {
        writeAll(marker, path);
        FlushFileBuffers(marker);
        CloseHandle(marker);
    }
    // Passes the exception on to the system's own handling, so the filter records the crash
    // without swallowing it.
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void install() {
    SetUnhandledExceptionFilter(onUnhandledException);
}

} // namespace fatal_crash::handler

#endif
