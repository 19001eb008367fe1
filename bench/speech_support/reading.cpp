/*
 * Loads a recorded reading with its transcript segments and finds when each word ends in the
 * audio. truthOf() cuts out one segment at a time with slice(), aligns it alone and adds the
 * segment's start, so the times count from the start of the whole reading.
 */
#include "reading.h"

#include "engine/tokens.h"
#include "forced_aligner.h"
#include "pcm_audio.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

QString readText(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace

Reading loadReading(const QString& name, const QString& folder, const QString& concat) {
    const QString stem = folder + "/" + concat;
    Reading reading{name, stem + ".wav", {}, readWavPcm(stem + ".wav")};
    const QString tsv = stem + ".segments.tsv";
    if (!QFileInfo::exists(tsv)) {
        reading.segments.append({readText(stem + ".txt"), 0, reading.seconds()});
        return reading;
    }
    const QStringList lines = readText(tsv).split(u'\n');
    // Starts at 1 because the table's first line is not a segment; the others need a file name, a
    // start and an end, separated by tabs.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(u'\t');
        const QString base = folder + "/" + QFileInfo(fields[0]).completeBaseName() + ".txt";
        reading.segments.append({readText(base), fields[1].toDouble(), fields[2].toDouble()});
    }
    return reading;
}

QString scriptOf(const QList<Segment>& segments) {
    QStringList texts;
    for (const Segment& segment : segments)
        texts.append(segment.text);
    return texts.join(u'\n');
}

QByteArray slice(const QByteArray& pcm, double start, double end) {
    // Truncating to a whole sample before doubling keeps the byte offset even, so a 16-bit sample
    // is not split.
    const qsizetype from = qsizetype(start * 16000) * 2;
    return pcm.mid(from, qsizetype(end * 16000) * 2 - from);
}

QList<std::optional<double>> truthOf(ForcedAligner& aligner, const Reading& reading) {
    QList<std::optional<double>> ends;
    for (const Segment& segment : reading.segments) {
        const QList<std::optional<double>> local =
            aligner.align(slice(reading.pcm, segment.start, segment.end), tokenize(segment.text));
        // Missing ends are appended too, which keeps one entry per token.
        for (const std::optional<double>& end : local)
            ends.append(end ? std::optional<double>(*end + segment.start) : std::nullopt);
    }
    return ends;
}
