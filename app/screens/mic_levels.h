#pragma once

// How the microphone test judges input levels (dBFS: 0 is full scale, quieter is more negative).
namespace mic_levels {

// The quietest level there is: the meter and the peak before any reading.
constexpr double floorDb = -80;

// The meter's filled fraction: -60 dBFS and below is empty, 0 dBFS full.
double meterFraction(double levelDb);
// A meter filled above 0.93 is drawn red.
bool meterIsHot(double fraction);
// The left edge of the 2-pixel peak marker on a bar of the given width.
double peakMarkerLeft(double peakDb, double barWidth);

// The three lights, judged on the highest level of a test.
struct Lights {
    bool signalDetected = false;
    bool levelHealthy = false;
    bool notClipping = false;

    bool operator==(const Lights&) const = default;
};
Lights lightsFor(double peakDb);

} // namespace mic_levels
