/*
 * Reads the CPU load from the printed output of Windows command-line tools, run as child
 * processes. percent() walks the chain of sources and keeps its place in m_source, so a later call
 * starts at the source that last worked. A program that fails to start, exits with an error, runs
 * too long or prints no readable number counts as none, which moves the chain on.
 */
#include "cpu_load_windows.h"

#include "common/child_process.h"
#include "common/windows_folder.h"

#include <QProcess>
#include <QStringList>

#include <chrono>

namespace {

using namespace std::chrono_literals;

const QString counterCommand =
    QStringLiteral("(Get-Counter '\\Processor(_Total)\\% Processor Time').CounterSamples[0].CookedValue");
const QString cimCommand = QStringLiteral("(Get-CimInstance Win32_PerfFormattedData_PerfOS_Processor -Filter "
                                          "\"Name='_Total'\").PercentProcessorTime");

// Runs a program to completion and returns its standard output; none when it cannot start,
// fails, or outlives the time limit (it is then killed).
QCoro::Task<std::optional<QString>> outputOf(QString program, QStringList arguments,
                                             std::chrono::milliseconds limit) {
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    try {
        co_await startChildProcess(process, program, arguments);
    } catch (const std::exception&) {
        // A program that cannot start is a source that does not work, which is what "none"
        // tells the chain: it moves on to the next source.
        co_return std::nullopt;
    }
    const bool finished = co_await waitForChildExit(process, limit);
    if (!finished) {
        // The destructor of process, run on return, waits for the killed program to end.
        process.kill();
        co_return std::nullopt;
    }
    // The exit code means something only after a normal exit, so the status is tested first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return std::nullopt;
    co_return QString::fromLocal8Bit(process.readAllStandardOutput());
}

std::optional<double> decimal(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

QCoro::Task<std::optional<double>> typeperfCpu(QString windowsFolder) {
    const QString program = windowsPath(windowsFolder, QStringLiteral("System32\\typeperf.exe"));
    const QStringList arguments{QStringLiteral("\\Processor(_Total)\\% Processor Time"),
                                QStringLiteral("-sc"), QStringLiteral("1")};
    const std::optional<QString> output = co_await outputOf(program, arguments, 5s);
    co_return output ? WindowsCpuLoad::parseTypeperf(*output) : std::nullopt;
}

QCoro::Task<std::optional<double>> powershellCpu(QString windowsFolder, QString command) {
    const QString program =
        windowsPath(windowsFolder, QStringLiteral("System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
    const QStringList arguments{QStringLiteral("-NoProfile"), QStringLiteral("-Command"), command};
    const std::optional<QString> output = co_await outputOf(program, arguments, 8s);
    co_return output ? decimal(*output) : std::nullopt;
}

} // namespace

// The parameter hides the function of the same name, hence the leading :: in the call.
WindowsCpuLoad::WindowsCpuLoad(QString windowsFolder)
    : m_windowsFolder(windowsFolder.isEmpty() ? ::windowsFolder().value_or(QString())
                                              : std::move(windowsFolder)) {
    // Without the Windows folder its tools cannot be found.
    if (m_windowsFolder.isEmpty())
        m_source = Source::none;
}

// A first call may go through all three sources, with time limits of 5 + 8 + 8 = 21 seconds
// together, so callers must not expect a quick answer.
QCoro::Task<std::optional<double>> WindowsCpuLoad::percent() {
    if (m_source == Source::untried || m_source == Source::typeperf) {
        const std::optional<double> value = co_await typeperfCpu(m_windowsFolder);
        if (value) {
            m_source = Source::typeperf;
            co_return value;
        }
    }
    if (m_source == Source::none)
        co_return std::nullopt;
    // Reached with untried or typeperf after typeperf gave nothing, or with counter from an
    // earlier call.
    if (m_source != Source::cim) {
        const std::optional<double> value = co_await powershellCpu(m_windowsFolder, counterCommand);
        if (value) {
            m_source = Source::counter;
            co_return value;
        }
        m_source = Source::cim;
    }
    const std::optional<double> value = co_await powershellCpu(m_windowsFolder, cimCommand);
    // A failure here is final: nothing leaves Source::none, so later calls return without starting
    // a program.
    m_source = value ? Source::cim : Source::none;
    co_return value;
}

std::optional<double> WindowsCpuLoad::parseTypeperf(const QString& output) {
    QStringList quoted;
    for (const QString& line : output.split('\n')) {
        const QString trimmed = line.trimmed();
        // Trimming also removes the carriage return left by splitting at the line feed.
        if (trimmed.startsWith('"'))
            quoted << trimmed;
    }
    // Searched from the end because the column header is quoted too and comes before the sample. A
    // line "time","12.5" splits into two parts, the second being 12.5 with a closing quote, which
    // is removed before the number is read.
    for (auto line = quoted.crbegin(); line != quoted.crend(); ++line) {
        const QStringList parts = line->split(QStringLiteral("\",\""));
        if (parts.size() == 2)
            return decimal(QString(parts[1]).remove('"'));
    }
    return std::nullopt;
}
