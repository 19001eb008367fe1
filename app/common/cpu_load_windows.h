#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// CPU load on Windows from one of three sources, tried in a fixed order: typeperf, the
// PowerShell performance counter, then the CIM processor class. A source that failed is not
// asked again while a later one works; once all have failed, none is asked again. The programs
// are started by their full path below the Windows folder. Built on every platform so the chain
// can be tested with stand-in programs.
class WindowsCpuLoad {
public:
    enum class Source { untried, typeperf, counter, cim, none };

    // windowsFolder: where Windows is installed; empty, as the system reports it.
    explicit WindowsCpuLoad(QString windowsFolder = {});

    // The load in percent, or none when no source gives a number.
    QCoro::Task<std::optional<double>> percent();

    Source source() const { return m_source; }

    // The value of the last quoted sample line of typeperf's CSV output.
    static std::optional<double> parseTypeperf(const QString& output);

private:
    QString m_windowsFolder;
    Source m_source = Source::untried;
};
