/*
 * Formats the numbers of a run as text for people and for the log, without keeping any state.
 * voiceStats() takes a snapshot of the live voice, and overlayLines() and statsLine() write it
 * out, the first as aligned lines and the second as one line of key=value pairs. Both begin with
 * the voice part from a private helper and add the reading time when it is given. An empty
 * snapshot leads to the "simulated mode" texts, which the prompter searches for and replaces when
 * the voice was lost. configLine() stands apart and describes the settings.
 */
#include "prompter/prompter_diagnostics.h"

#include "audio/voice_tracker.h"
#include "models/settings.h"
#include "prompter/prompter_run.h"

#include <QLocale>

namespace prompterDiagnostics {

namespace {

QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

// Pads to 13 characters so the values line up in a fixed-width font: "gate thresh" has 11 and gets
// two spaces. A longer label is not cut and would push its value out of the column. The text is
// read as Latin-1, so labels should stay plain ASCII.
QString label(const char* text) {
    return QString::fromLatin1(text).leftJustified(13);
}

// The lines about the voice, without the title.
QStringList voiceLines(const std::optional<VoiceStats>& voice, qint64 position, qsizetype wordCount,
                       double display);
QString voiceStatsLine(const std::optional<VoiceStats>& voice, qint64 position, double display);

} // namespace

std::optional<VoiceStats> voiceStats(const PrompterRun& run) {
    const std::optional<TrackerStats> stats = run.trackerStats();
    if (!stats)
        return std::nullopt;
    // The live tracker is followed without a check of its own: this relies on trackerStats()
    // having a value only while there is a live tracker.
    return VoiceStats{*stats, run.liveTracker()->modeLabel()};
}

QStringList overlayLines(const std::optional<VoiceStats>& voice, qint64 position, qsizetype wordCount,
                         double display, const std::optional<ReadingTime::Figures>& time) {
    QStringList lines{QStringLiteral("diagnostics (Ctrl-D hides)")};
    lines += voiceLines(voice, position, wordCount, display);
    // Progress is a fraction, shown here as a whole percentage: 0.256 becomes "26%".
    if (time)
        lines.append(label("time") + ReadingTime::line(*time) + QStringLiteral(" · ") +
                     fixed(100 * time->progress, 0) + u'%');
    return lines;
}

QString statsLine(const std::optional<VoiceStats>& voice, qint64 position, double display,
                  const std::optional<ReadingTime::Figures>& time) {
    QString line = voiceStatsLine(voice, position, display);
    if (time) {
        // The same progress is logged as a fraction with three decimals, 0.256 and not 26%. While
        // no reading rate is known, a dash takes the number's place, giving "reading=—wpm", so the
        // key is still there.
        line += QStringLiteral(" elapsed=") + ReadingTime::clockText(time->elapsedMs) +
                QStringLiteral(" remaining=") + ReadingTime::clockText(time->remainingMs) +
                QStringLiteral(" reading=") +
                (time->wordsPerMinute ? QString::number(*time->wordsPerMinute) : QStringLiteral("—")) +
                QStringLiteral("wpm progress=") + fixed(time->progress, 3);
    }
    return line;
}

namespace {

QStringList voiceLines(const std::optional<VoiceStats>& voice, qint64 position, qsizetype wordCount,
                       double display) {
    QStringList lines;
    if (!voice) {
        // Prompter::diagnosticsLines() looks for exactly this text, dash included, to put the
        // reason for a lost voice in its place; the two must change together.
        lines.append(QStringLiteral("simulated mode — no voice stats"));
        return lines;
    }
    // The level and the gate's threshold are rounded to whole numbers on neighbouring lines, so
    // they can be compared by eye; the mark appears only while the gate is blocked.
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
    // Position and display are shown side by side because they can differ: the first is the
    // engine's whole-number position, the second the scroller's, which can lie between words, as
    // in "120/900   display 118.4".
    lines.append(label("engine pos") + QString::number(position) + u'/' + QString::number(wordCount) +
                 QStringLiteral("   display ") + fixed(display, 1));
    lines.append(label("mode") + voice->modeLabel);
    return lines;
}

QString voiceStatsLine(const std::optional<VoiceStats>& voice, qint64 position, double display) {
    // Prompter::_logSnapshot() replaces "simulated mode," in this line when the voice was lost, so
    // the wording and its comma must stay the same there and here.
    if (!voice)
        return QStringLiteral("simulated mode, engine=") + QString::number(position);
    // Carries the peak level, which the overlay leaves out. The mode comes last because its label
    // may contain spaces; when statsLine() adds the time, the label ends where " elapsed=" begins.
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

} // namespace

QString configLine(const Settings& settings, std::optional<int> serverThreads) {
    const RecognitionLanguage language(settings.language);
    // The version and channel macros must be string literals, since they are joined with their
    // neighbours at compile time. The model is the one the language picks for the stored name,
    // while glide and guide are the stored values, not the ones brought into range that the
    // prompter works with. The shortest form writes a guide of 0.35 as "0.35", with just enough
    // digits to read back the same number.
    QString line = QStringLiteral("build=" QUILLORY_VERSION " channel=" QUILLORY_CHANNEL " model=") +
                   language.modelFor(settings.modelName) + QStringLiteral(" glide=") +
                   QString::number(settings.glideMs) + QStringLiteral("ms skin=") +
                   QString::number(settings.skinIndex) + QStringLiteral(" font=") + settings.fontFamily +
                   QStringLiteral(" guide=") +
                   QString::number(settings.guideFraction, 'g', QLocale::FloatingPointShortest);
    // Left out when no thread count is given, so a missing key means unknown and not zero.
    if (serverThreads)
        line += QStringLiteral(" threads=") + QString::number(*serverThreads);
    // Written only for other languages: a config line without this key means English.
    if (!language.english())
        line += QStringLiteral(" language=") + language.code();
    return line;
}

} // namespace prompterDiagnostics
