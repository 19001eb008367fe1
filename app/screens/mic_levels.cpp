/*
 * Turns decibel levels into meter geometry and light states with functions that keep no state.
 */
#include "mic_levels.h"

#include <algorithm>

namespace mic_levels {

double meterFraction(double levelDb) {
    return std::clamp((levelDb + 60) / 60, 0.0, 1.0);
}

bool meterIsHot(double fraction) {
    return fraction > 0.93;
}

double peakMarkerLeft(double peakDb, double barWidth) {
    // On a bar 200 wide, -30 dB gives 0.5 * 200 - 1 = 99, and 0 dB gives 199, held to 198 so the
    // marker stays inside.
    return std::clamp(meterFraction(peakDb) * barWidth - 1, 0.0, std::max(0.0, barWidth - 2));
}

// A peak of -20 lights all three, -4 loses the healthy light, -1 leaves the signal light alone,
// and -70 lights none.
Lights lightsFor(double peakDb) {
    const bool signal = peakDb > -55;
    return {signal, peakDb > -35 && peakDb <= -6, signal && !(peakDb > -2)};
}

} // namespace mic_levels
