#pragma once

#include "audio/whisper_tracker.h"
#include "prompter/reading_time.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class PrompterRun;
struct Settings;

// What the diagnostics show of a live voice: the tracker's numbers and the mode it shows.
struct VoiceStats {
    TrackerStats tracker;
    QString modeLabel;
};

// The texts of the prompter's diagnostics: the overlay's lines, the "stats" line logged
// every 500 ms and the "config" line that opens every diagnostic log. No voice stats means
// the simulated reader is running.
namespace prompterDiagnostics {

// The numbers of the run's live voice; none while the simulated reader reads or voice starts.
std::optional<VoiceStats> voiceStats(const PrompterRun& run);

// With the time's figures, the overlay ends with a "time" line and the stats line with the
// elapsed and remaining time, the reading rate and the progress.
QStringList overlayLines(const std::optional<VoiceStats>& voice, qint64 position, qsizetype wordCount,
                         double display, const std::optional<ReadingTime::Figures>& time = std::nullopt);
QString statsLine(const std::optional<VoiceStats>& voice, qint64 position, double display,
                  const std::optional<ReadingTime::Figures>& time = std::nullopt);
QString configLine(const Settings& settings, std::optional<int> serverThreads);

} // namespace prompterDiagnostics
