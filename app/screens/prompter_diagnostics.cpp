/*
 * Turns the state of a run into text for the diagnostics overlay and log. voiceStats gathers the
 * tracker's numbers once, and overlayLines and statsLine format that same optional value, so the
 * two can show matching figures. An empty optional takes its own short path in both, and neither
 * reads a tracker itself. configLine stands apart and depends only on the settings, the build and
 * the thread count.
 */
#include "prompter_diagnostics.h"

#include "audio/voice_tracker.h"
#include "models/settings.h"
#include "session/prompter_run.h"

#include <QLocale>

namespace prompterDiagnostics {

namespace {

// Plain decimal notation whatever the size of the value, always with a point and no group
// separators: 1234.56 with one decimal gives 1234.6.
QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

// Pads with spaces so that the values line up in a fixed-pitch font: "gate thresh" has 11
// characters and gets 2 spaces. A label of 13 or more is not cut and would run straight into its
// value.
QString label(const char* text) {
    return QString::fromLatin1(text).leftJustified(13);
}

} // namespace

// The tracker is asked for its mode only after its stats have turned out to be there.
std::optional<VoiceStats> voiceStats(const PrompterRun& run) {
    const std::optional<TrackerStats> stats = run.trackerStats();
    if (!stats)
        return std::nullopt;
    return VoiceStats{*stats, run.tracker().modeLabel()};
}

// Gives two lines without voice and eight with it, so a caller can't count on a fixed height.
// Position, word count and display are left out in the short form.
QStringList overlayLines(const std::optional<VoiceStats>& voice, qint64 position, qsizetype wordCount,
                         double display) {
    QStringList lines{QStringLiteral("diagnostics (Ctrl-D hides)")};
    if (!voice) {
        lines.append(QStringLiteral("simulated mode — no voice stats"));
        return lines;
    }
    lines.append(label("mic rms") + fixed(voice->tracker.lastRms, 0) +
                 (voice->tracker.gateBlocked ? QStringLiteral("  (BLOCKED by gate)") : QString()));
    lines.append(label("gate thresh") + fixed(voice->tracker.gateThreshold, 0) +
                 QStringLiteral(" (adaptive)"));
    lines.append(label("words fed") + QString::number(voice->tracker.wordsFed) + QStringLiteral(" total, ") +
                 QString::number(voice->tracker.wordsPerMinute) + QStringLiteral("/min"));
    lines.append(label("cycle") + QString::number(voice->tracker.cycleMs) + QStringLiteral(" ms   window ") +
                 QString::number(voice->tracker.windowMs) + QStringLiteral(" ms"));
    lines.append(label("backlog") + fixed(voice->tracker.backlogSeconds(), 1) +
                 QStringLiteral(" s unconsumed audio"));
    lines.append(label("engine pos") + QString::number(position) + u'/' + QString::number(wordCount) +
                 QStringLiteral("   display ") + fixed(display, 1));
    lines.append(label("mode") + voice->modeLabel);
    return lines;
}

// The same figures as pairs on one line, plus the peak level and without the word count. Without
// voice only the engine position is given.
QString statsLine(const std::optional<VoiceStats>& voice, qint64 position, double display) {
    if (!voice)
        return QStringLiteral("simulated mode, engine=") + QString::number(position);
    return QStringLiteral("rms=") + fixed(voice->tracker.lastRms, 0) + QStringLiteral(" peak=") +
           fixed(voice->tracker.peakRms, 0) + QStringLiteral(" thresh=") +
           fixed(voice->tracker.gateThreshold, 0) + QStringLiteral(" gate=") +
           (voice->tracker.gateBlocked ? QStringLiteral("BLOCKED") : QStringLiteral("open")) +
           QStringLiteral(" wpm=") + QString::number(voice->tracker.wordsPerMinute) +
           QStringLiteral(" cycle=") + QString::number(voice->tracker.cycleMs) +
           QStringLiteral("ms window=") + QString::number(voice->tracker.windowMs) +
           QStringLiteral("ms backlog=") + fixed(voice->tracker.backlogSeconds(), 1) +
           QStringLiteral("s engine=") + QString::number(position) + QStringLiteral(" display=") +
           fixed(display, 1) + QStringLiteral(" mode=") + voice->modeLabel;
}

// The build and channel macros must expand to string literals, as they are joined with their
// neighbours at compile time.
QString configLine(const Settings& settings, std::optional<int> serverThreads) {
    QString line = QStringLiteral("build=" QUILLORY_VERSION " channel=" QUILLORY_CHANNEL " model=") +
                   settings.modelName + QStringLiteral(" glide=") + QString::number(settings.glideMs) +
                   QStringLiteral("ms skin=") + QString::number(settings.skinIndex) +
                   QStringLiteral(" font=") + settings.fontFamily + QStringLiteral(" guide=") +
                   QString::number(settings.guideFraction, 'g', QLocale::FloatingPointShortest);
    // Left out when there is no count, so that a missing number can't be read as 0 threads.
    if (serverThreads)
        line += QStringLiteral(" threads=") + QString::number(*serverThreads);
    return line;
}

} // namespace prompterDiagnostics
