#include "stack_trace.h"

#include <QStringList>

#include <array>
#include <typeinfo>

#ifdef Q_OS_WIN
#include <backward.hpp>
#else
#define BACKWARD_HAS_DW 1
#include <backward.hpp>

#include <cxxabi.h>
#include <dlfcn.h>
#include <unwind.h>
#endif

namespace {

constexpr int maxFrames = 64;

// Frames of these files belong to the reporting of an error, not to the error.
const std::array reportingFiles = {"/backward.hpp", "/app/support/stack_trace.cpp",
                                   "/app/support/crash_report.cpp", "/app/common/unhandled.cpp"};

QString location(const std::string& function, const std::string& file, unsigned line) {
    const QString name = function.empty() ? QStringLiteral("??") : QString::fromStdString(function);
    return name + QStringLiteral(" at ") + QString::fromStdString(file) + ':' + QString::number(line);
}

// The lines of one resolved frame, innermost first: the line of the address itself, then the
// call sites of the functions the compiler inlined there.
QStringList frameLines(const backward::ResolvedTrace& frame) {
    if (frame.source.filename.empty()) {
        const std::string& function =
            frame.object_function.empty() ? std::string("??") : frame.object_function;
        return {QString::fromStdString(function) + QStringLiteral(" in ") +
                QString::fromStdString(frame.object_filename)};
    }
    const auto& inliners = frame.inliners;
    const std::string& outer = frame.object_function.empty() ? frame.source.function : frame.object_function;
    QStringList lines;
    lines.append(location(inliners.empty() ? outer : inliners.back().function, frame.source.filename,
                          frame.source.line));
    for (size_t i = inliners.size(); i > 0; --i) {
        const auto& call = inliners[i - 1];
        lines.append(location(i > 1 ? inliners[i - 2].function : outer, call.filename, call.line));
    }
    return lines;
}

bool isReportingFrame(const QString& line) {
    for (const char* file : reportingFiles)
        if (line.contains(QLatin1String(file)))
            return true;
    return false;
}

// Resolves return addresses to text; each address is moved back into its call instruction.
QString describe(void* const* addresses, int count, bool skipReporting) {
    backward::TraceResolver resolver;
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        void* inCall = static_cast<char*>(addresses[i]) - 1;
        for (const QString& line :
             frameLines(resolver.resolve(backward::ResolvedTrace(backward::Trace(inCall, i)))))
            if (!skipReporting || !isReportingFrame(line))
                lines.append(line);
    }
    return lines.join('\n');
}

} // namespace

namespace stack_trace {

QString current() {
    backward::StackTrace trace;
    trace.load_here(maxFrames);
    std::array<void*, maxFrames> addresses{};
    int count = 0;
    for (size_t i = 0; i < trace.size() && count < maxFrames; ++i)
        if (trace[i].addr)
            addresses[count++] = trace[i].addr;
    return describe(addresses.data(), count, true);
}

bool namesOwnSource(const QString& line) {
    static const QStringList ownFolders{QStringLiteral(" at " QUILLORY_SOURCE_ROOT "/app/"),
                                        QStringLiteral(" at " QUILLORY_SOURCE_ROOT "/host/"),
                                        QStringLiteral(" at " QUILLORY_SOURCE_FROM_BUILD "/app/"),
                                        QStringLiteral(" at " QUILLORY_SOURCE_FROM_BUILD "/host/")};
    for (const QString& folder : ownFolders)
        if (line.contains(folder))
            return true;
    return false;
}

} // namespace stack_trace

#ifdef Q_OS_WIN

namespace stack_trace {

// Windows builds report the stack where the error was caught.
QString thrownAt(const std::exception_ptr&) {
    return {};
}

} // namespace stack_trace

#else

// Every throw passes through __cxa_throw, so wrapping it is where the stack of the throw can be
// seen. The addresses of the last few throws of each thread are kept, keyed by the thrown
// object, and turned into text only when such an error is reported.
namespace {

struct ThrowSite {
    const void* object = nullptr;
    std::array<void*, maxFrames> addresses{};
    int count = 0;
};

constexpr int rememberedThrows = 8;
thread_local std::array<ThrowSite, rememberedThrows> tThrowSites;
thread_local unsigned tNextThrowSite = 0;

struct Unwinding {
    ThrowSite* site;
    int skip;
};

_Unwind_Reason_Code addFrame(_Unwind_Context* context, void* data) {
    auto* unwinding = static_cast<Unwinding*>(data);
    if (unwinding->skip > 0) {
        --unwinding->skip;
        return _URC_NO_REASON;
    }
    ThrowSite& site = *unwinding->site;
    if (site.count == maxFrames)
        return _URC_END_OF_STACK;
    if (const _Unwind_Ptr address = _Unwind_GetIP(context))
        site.addresses[site.count++] = reinterpret_cast<void*>(address);
    return _URC_NO_REASON;
}

// Allocates nothing: it runs inside every throw, std::bad_alloc included.
__attribute__((noinline)) void rememberThrow(const void* object) {
    ThrowSite& site = tThrowSites[tNextThrowSite++ % rememberedThrows];
    site.object = object;
    site.count = 0;
    Unwinding unwinding{&site, 2}; // this function and __cxa_throw
    _Unwind_Backtrace(addFrame, &unwinding);
}

const ThrowSite* throwSiteOf(const void* object) {
    for (int back = 1; back <= rememberedThrows; ++back) {
        const ThrowSite& site = tThrowSites[(tNextThrowSite - back) % rememberedThrows];
        if (site.object == object && site.count > 0)
            return &site;
    }
    return nullptr;
}

} // namespace

namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    using Throw = void (*)(void*, std::type_info*, void (*)(void*));
    static const auto next = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    rememberThrow(object);
    next(object, type, destroy);
    __builtin_unreachable();
}
} // namespace __cxxabiv1

namespace stack_trace {

QString thrownAt(const std::exception_ptr& error) {
    if (!error)
        return {};
    const void* object = nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        object = dynamic_cast<const void*>(&e);
    } catch (...) {
        // Only errors derived from std::exception can be matched with their throw.
        return {};
    }
    const ThrowSite* site = throwSiteOf(object);
    return site ? describe(site->addresses.data(), site->count, false) : QString();
}

} // namespace stack_trace

#endif
