#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class ForcedAligner;

// One recorded sentence of a reading and where it lies in the reading's audio, in seconds.
struct Segment {
    QString text;
    double start = 0;
    double end = 0;
};

// A fixture reading: the script is its segments' transcripts, the audio their concatenation.
struct Reading {
    QString name;
    QString wavPath;
    QList<Segment> segments;
    QByteArray pcm;

    double seconds() const { return pcm.size() / 32000.0; }
};

// The reading <folder>/<concat>.wav, with its segments from <concat>.segments.tsv, or one
// segment of <concat>.txt when there is no table.
Reading loadReading(const QString& name, const QString& folder, const QString& concat);

// The script of a reading: its segments' transcripts, one paragraph each.
QString scriptOf(const QList<Segment>& segments);

// The 16 kHz mono PCM between two times in seconds.
QByteArray slice(const QByteArray& pcm, double start, double end);

// Each script token's end in the reading's audio (none where the alignment has no answer).
QList<std::optional<double>> truthOf(ForcedAligner& aligner, const Reading& reading);
