#pragma once

#include <QString>

// A step-by-step transcription of the readable-text algorithm with its repeated subtree walks
// (quadratic in the worst case), kept as the yardstick for the production version.
QString referenceReadabilityExtract(const QString& html);
