#pragma once

#include "engine/tokens.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// A reading of a script as a speech recognizer might hand it to the tracker, for replays of the
// engine without audio: the script's words in order, in batches of three to seven as the
// tracker feeds them, some misheard as a similar word, some missed, some written without their
// accents, and extra words between them.
struct MisreadingRates {
    double substituted = 0.08;
    double dropped = 0.08;
    // Of the words that have accents.
    double accentsStripped = 0.3;
    double extra = 0.1;
};

struct HeardBatch {
    QStringList words;
    // Where the reader is after the batch: the index of the next script token.
    qint64 truth = 0;
};

// Always the same batches for the same script, rates and seed.
QList<HeardBatch> misread(QStringView script, const MisreadingRates& rates, quint32 seed);

// How an engine over the script followed the batches.
struct ReplayScore {
    // Share of batches after which the engine's position was within 3 tokens of the truth.
    double nearShare = 0;
    qint64 finalPosition = 0;
    qint64 tokens = 0;
};

ReplayScore replay(QStringView script, Alphabet alphabet, const QList<HeardBatch>& batches);
