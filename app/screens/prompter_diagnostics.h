#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class PrompterRun;
struct Settings;

// The numbers of a live voice tracker that the diagnostics show.
struct VoiceStats {
    double lastRms = 0;
    double peakRms = 0;
    double gateThreshold = 0;
    bool gateBlocked = false;
    qint64 wordsFed = 0;
    qint64 wordsPerMinute = 0;
    qint64 cycleMs = 0;
    qint64 windowMs = 0;
    // Seconds of audio received but not yet turned into words.
    double backlog = 0;
    QString modeLabel;
};

// The texts of the prompter's diagnostics: the overlay's lines, the "stats" line logged
// every 500 ms and the "config" line that opens every diagnostic log. No voice stats means
// the simulated reader is running.
namespace prompterDiagnostics {

// The numbers of the run's live voice; none while the simulated reader reads or voice starts.
std::optional<VoiceStats> voiceStats(const PrompterRun& run);

QStringList overlayLines(const std::optional<VoiceStats>& voice, qint64 position, qsizetype wordCount,
                         double display);
QString statsLine(const std::optional<VoiceStats>& voice, qint64 position, double display);
QString configLine(const Settings& settings, std::optional<int> serverThreads);

} // namespace prompterDiagnostics
