/*
 * Turns errors that nobody handled into crash logs and offers them to the user. An error the
 * program survives goes from the handler set in install() to unhandledError(), which drops repeats
 * by signature, writes the log on a worker thread and then asks through the prompt hook. A fatal
 * crash takes a longer way: fatal_crash writes a bare log during the crash, and the next start
 * claims it, appends the diagnostic tail and asks once a window can show the prompt. Both ways end
 * in _promptOnce() and share one ReporterState, so two prompts are not open together.
 */
#include "crash_report.h"

#include "common/async.h"
#include "common/data_folder.h"
#include "common/diag_log.h"
#include "common/file_saver.h"
#include "common/unhandled.h"
#include "fatal_crash.h"
#include "stack_trace.h"
#include "support_log.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>
#include <QTimer>
#include <QtConcurrent>

#include <chrono>
#include <cstdio>
#include <typeinfo>

#ifdef __GNUG__
#include <cxxabi.h>
#endif

namespace {

using namespace std::chrono_literals;

constexpr int tailLines = 150;

// The crash prompt's first sentence: an error the program survived, or a crash of the last run.
const QString keptRunning = QStringLiteral("Quillory caught an unexpected error and kept running.");
const QString closedLastTime = QStringLiteral("Quillory closed unexpectedly last time.");

// How often the context that a fatal crash would record is brought up to date.
constexpr auto contextRefresh = 1s;

// promptedSignatures grows for the whole run and is emptied only by resetForTesting(); installed
// survives that reset, so the hooks are not placed twice.
struct ReporterState {
    bool installed = false;
    bool promptShowing = false;
    QSet<QString> promptedSignatures;
};

ReporterState& reporter() {
    static ReporterState state;
    return state;
}

QString nowStamp() {
    return diagTimestamp(std::chrono::system_clock::now());
}

QString osLine() {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("windows");
#else
    const QString name = QSysInfo::kernelType().toLower();
#endif
    return QStringLiteral("os: ") + name + ' ' + QSysInfo::prettyProductName();
}

// Shared by the logs written here and the fatal handler's frame, so both begin alike. The macros
// are joined to the text at compile time and must therefore be string literals.
QByteArray headLines() {
    return QByteArrayLiteral("Quillory crash report\nbuild: " QUILLORY_VERSION " (" QUILLORY_CHANNEL ")\n");
}

// A pair ("page", "editor") becomes the line "  page: editor". The fatal handler gets its prepared
// section from here too, so both kinds of log lay out the context alike.
QByteArray contextSection(const CrashReporter::Context& context) {
    if (context.isEmpty())
        return QStringLiteral("  (none — error before app state loaded)\n").toUtf8();
    QByteArray section;
    for (const auto& [key, value] : context)
        section += ("  " + key + ": " + value + '\n').toUtf8();
    return section;
}

QString demangled(const char* name) {
#ifdef __GNUG__
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // __cxa_demangle allocates the text with malloc, so it is copied into a QString and freed
    // here. A name it cannot read leaves status nonzero and is returned as it came.
    if (status == 0 && readable) {
        QString text = QString::fromUtf8(readable);
        std::free(readable);
        return text;
    }
#endif
    return QString::fromUtf8(name);
}

// An exception_ptr does not tell its type, so the error is thrown again and caught here; it must
// not be null. For a std::exception, typeid gives the most derived type. For anything else, such
// as a thrown int, the type comes from the C++ runtime where __GNUG__ is defined, and is "unknown"
// elsewhere.
QString typeName(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return demangled(typeid(e).name());
    } catch (...) {
#ifdef __GNUG__
        if (const std::type_info* type = abi::__cxa_current_exception_type())
            return demangled(type->name());
#endif
        return QStringLiteral("unknown");
    }
}

// The order matches what the fatal handler writes: head, time, source and os, error, stack,
// context. The diagnostic part comes last, which is why completeFatalCrashLog() can add it by
// appending.
QByteArray crashLogText(const QString& error, const QString& stack, const CrashReporter::Context& context,
                        const QByteArray& diagPart, const QString& source) {
    QByteArray text = headLines();
    text += ("time: " + nowStamp() + '\n').toUtf8();
    text += ("source: " + source + '\n').toUtf8();
    text += (osLine() + '\n').toUtf8();
    text += ("error: " + error + '\n').toUtf8();
    text += ("stack:\n" + stack.trimmed() + '\n').toUtf8();
    text += "context:\n" + contextSection(context);
    text += diagPart;
    return text;
}

QString writeCrashLogNow(const QString& folder, const QString& error, const QString& stack,
                         const CrashReporter::Context& context, const std::optional<QString>& diagLog,
                         const QString& source) {
    QString name = nowStamp();
    // replace() changes name in place: 09:05:07.123 becomes 09-05-07_123, since Windows allows no
    // colon in a file name.
    const QString path = folder + QStringLiteral("/ql-crash-") + name.replace(':', '-').replace('.', '_') +
                         QStringLiteral(".log");
    const QByteArray text = crashLogText(error, stack, context, diagLogTail(diagLog), source);
    const QString failure = writeFileAtomically(path, text);
    // writeFileAtomically reports a failure as text and success as an empty string; the throw
    // carries that text to the coroutine awaiting the worker.
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    return path;
}

// Completes the log a fatal crash left with the diagnostic log's tail, which could not be read
// during the crash.
void completeFatalCrashLog(const QString& crashLog, const std::optional<QString>& diagLog) {
    QFile file(crashLog);
    if (!file.open(QIODevice::Append) || file.write(diagLogTail(diagLog)) < 0)
        throw std::runtime_error("cannot complete the crash log " + crashLog.toStdString());
}

QString errorLineOf(const QString& crashLog) {
    QFile file(crashLog);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Takes the first line that starts with "error: " and drops those 7 characters, so "error:
    // SIGBUS (bus error)" gives "SIGBUS (bus error)". A log without such a line gives an empty
    // string, and the prompt is still offered.
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1String("error: ")))
            return line.mid(7);
    }
    return {};
}

} // namespace

#ifndef NDEBUG
namespace {
QCoro::Task<> debugFailure() {
    throw std::runtime_error("Debug error raised on request (QL_DEBUG_RAISE)");
    co_return;
}
} // namespace

void raiseDebugErrorsOnRequest() {
    const int count = qEnvironmentVariableIntValue("QL_DEBUG_RAISE");
    for (int i = 0; i < count; ++i)
        startDetached(debugFailure());
}
#endif

QByteArray diagLogTail(const std::optional<QString>& path) {
    if (!path || !QFileInfo::exists(*path))
        return QByteArrayLiteral("---- no diagnostic log recorded this session ----\n");
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the diagnostic log " + path->toStdString());
    // A final line feed leaves an empty last entry after the split, which is not a line and is
    // dropped. split() yields at least one entry even for an empty file, so last() is valid.
    QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    // With 200 lines, used is 150 and the loop below starts at index 50; with 20 lines, used is 20
    // and it starts at 0.
    const qsizetype used = std::min<qsizetype>(tailLines, lines.size());
    QByteArray part = "---- tail of " + QFileInfo(*path).fileName().toUtf8() + " (last " +
                      QByteArray::number(used) + " of " + QByteArray::number(lines.size()) + " lines) ----\n";
    for (qsizetype i = lines.size() - used; i < lines.size(); ++i)
        part += lines[i] + '\n';
    return part;
}

void CrashPromptHook::install(QObject* owner, std::function<bool()> canPrompt, Prompt prompt) {
    m_owner = owner;
    m_canPrompt = std::move(canPrompt);
    m_prompt = std::move(prompt);
}

QCoro::Task<> CrashPromptHook::prompt(QString error, QString crashLog, QString opening) const {
    if (!canPrompt())
        co_return;
    // A copy: the window may go, and take its registration with it, while the question is open.
    const Prompt asking = m_prompt;
    auto prompting = asking(std::move(error), std::move(crashLog), std::move(opening));
    co_await std::move(prompting);
}

const QString CrashReporter::toolkitSource = QStringLiteral("qt");

void CrashReporter::install() {
    ReporterState& state = reporter();
    if (state.installed)
        return;
    state.installed = true;

    unhandled::setHandler([](std::exception_ptr error, const QString& origin) {
        // Qt's own report of such an error goes to the console, as it did before.
        if (origin == toolkitSource)
            std::fprintf(stderr, "quillory: error in Qt's event dispatch: %s\n",
                         qPrintable(unhandled::describe(error)));
        // The place of the throw says more than the place of the report, so the current stack
        // serves only when none was recorded for the error.
        QString stack = stack_trace::thrownAt(error);
        if (stack.isEmpty())
            stack = stack_trace::current();
        startDetached(unhandledError(error, stack, origin));
    });

    QString folder;
    try {
        // Without a logs folder the method ends here: the handler for survivable errors stays in
        // place, but no fatal handler, context timer or offer follows.
        folder = logsFolder();
    } catch (const std::exception& e) {
        qWarning("quillory: no crash logs for fatal crashes: %s", e.what());
        return;
    }
#ifdef Q_OS_WIN
    const QString fatalSource = QStringLiteral("seh");
#else
    const QString fatalSource = QStringLiteral("signal");
#endif
    // Claimed before this run's handler is in place. A claim still under way in a worker thread
    // when this run crashed would take, and delete, the marker that its own crash had just
    // written, and the next start would offer nothing.
    const std::optional<QString> lastRunsCrashLog = fatal_crash::takePending(folder);
    fatal_crash::install(folder, {headLines(), ("source: " + fatalSource + '\n' + osLine() + '\n').toUtf8()});
    // Fills the context at once; otherwise a crash before the first timer tick would log none. The
    // timer needs an application object, and without one this first context stays.
    _refreshFatalContext();
    if (QCoreApplication* application = QCoreApplication::instance()) {
        auto* refresh = new QTimer(application);
        QObject::connect(refresh, &QTimer::timeout, &CrashReporter::_refreshFatalContext);
        refresh->start(contextRefresh);
    }
    if (lastRunsCrashLog)
        startDetached(_offerFatalCrashLog(folder, *lastRunsCrashLog));
}

CrashPromptHook& CrashReporter::promptHook() {
    static CrashPromptHook hook;
    return hook;
}

bool CrashReporter::promptShowing() {
    return reporter().promptShowing;
}

void CrashReporter::resetForTesting() {
    reporter().promptedSignatures.clear();
    reporter().promptShowing = false;
}

// Groups repeats of one error: the same type and the same first own-source line give the same
// signature. Without such a line the first stack line stands in, or "no-stack" for an empty stack,
// so errors of one type that have no stack count as one.
QString CrashReporter::signatureFor(const std::exception_ptr& error, const QString& stack) {
    const QStringList lines = stack.trimmed().split('\n');
    QString place;
    for (const QString& line : lines) {
        if (stack_trace::namesOwnSource(line)) {
            place = line;
            break;
        }
    }
    if (place.isNull())
        place = lines.first().isEmpty() ? QStringLiteral("no-stack") : lines.first().trimmed();
    return typeName(error) + ':' + place;
}

QCoro::Task<> CrashReporter::unhandledError(std::exception_ptr error, QString stack, QString source) {
    ReporterState& state = reporter();
    // Recorded before the first wait, so the same error reported twice at once is handled once.
    const QString signature = signatureFor(error, stack);
    if (state.promptedSignatures.contains(signature))
        co_return;
    // The signature stays even when writing the log fails below, so a repeat in this run is not
    // tried again.
    state.promptedSignatures.insert(signature);

    const QString errorText = unhandled::describe(error);
    QString crashLog;
    try {
        const QString folder = logsFolder();
        std::optional<QString> diagLog;
        try {
            auto finding = latestDiagLog(folder);
            diagLog = co_await std::move(finding);
        } catch (...) {
            // Not finding the diagnostic log only leaves its tail out of the crash log.
            diagLog.reset();
        }
        auto writing = writeCrashLog(folder, errorText, stack, _safeContext(), diagLog, source);
        crashLog = co_await std::move(writing);
    } catch (...) {
        // The reporter must never fail in turn: this error goes without a log and a prompt.
        qWarning("quillory: the crash log could not be written for: %s", qPrintable(errorText));
        co_return;
    }
    auto prompting = _promptOnce(errorText, crashLog, keptRunning);
    co_await std::move(prompting);
}

QCoro::Task<QString> CrashReporter::writeCrashLog(QString folder, QString error, QString stack,
                                                  Context context, std::optional<QString> diagLog,
                                                  QString source) {
    QFuture<QString> writing =
        QtConcurrent::run(writeCrashLogNow, folder, error, stack, context, diagLog, source);
    const QString path = co_await writing;
    co_return path;
}

// Also runs on each timer tick, so a context provider that throws becomes an entry in the log
// instead of a new error.
CrashReporter::Context CrashReporter::_safeContext() {
    try {
        return unhandled::context();
    } catch (...) {
        return {{QStringLiteral("context"), QStringLiteral("(provider threw)")}};
    }
}

void CrashReporter::_refreshFatalContext() {
    fatal_crash::setContext(contextSection(_safeContext()));
}

QCoro::Task<> CrashReporter::_promptOnce(QString error, QString crashLog, QString opening) {
    ReporterState& state = reporter();
    // An error that arrives while a prompt is pending keeps its crash log, but the user is not
    // asked about it.
    if (state.promptShowing)
        co_return;
    state.promptShowing = true;
    try {
        // Shown once the frame being built has been drawn.
        auto drawn = waitFor(0ms);
        co_await std::move(drawn);
        auto prompting = promptHook().prompt(error, crashLog, opening);
        co_await std::move(prompting);
    } catch (...) {
        qWarning("quillory: the crash prompt failed for: %s", qPrintable(error));
    }
    // Reached after success and failure alike, as the catch above lets nothing past; left set, the
    // flag would silence later prompts.
    state.promptShowing = false;
}

QCoro::Task<> CrashReporter::_offerFatalCrashLog(QString folder, QString crashLog) {
    QString error;
    try {
        auto finding = latestDiagLog(folder);
        const std::optional<QString> diagLog = co_await std::move(finding);
        QFuture<QString> completing = QtConcurrent::run([crashLog, diagLog] {
            completeFatalCrashLog(crashLog, diagLog);
            return errorLineOf(crashLog);
        });
        error = co_await completing;
    } catch (...) {
        // The reporter must never fail in turn: a crash log it cannot complete is not offered.
        qWarning("quillory: the last run's crash log could not be offered: %s",
                 qPrintable(unhandled::describe(std::current_exception())));
        co_return;
    }
    // At startup the window may not be up yet, so this offer waits for notifyShown().
    // unhandledError() does not wait: its prompt is skipped when no window can show it.
    if (!promptHook().canPrompt()) {
        auto shown = qCoro(&promptHook(), &CrashPromptHook::shown);
        co_await std::move(shown);
    }
    auto prompting = _promptOnce(error, crashLog, closedLastTime);
    co_await std::move(prompting);
}
