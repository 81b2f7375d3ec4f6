#pragma once

#include <cstdint>

// One band of the three-band split: a fixed fourth-order low-pass (band 0, about 340 Hz), an
// eighth-order band-pass (band 1, about 340 Hz to 8 kHz) or a fourth-order high-pass (band 2,
// about 8 kHz), as a cascade of direct-form-II sections in double precision.
class ZBBandFilter {
public:
    enum Band { kLow = 0, kMiddle = 1, kHigh = 2 };

    // Stores the band (0..2; others are treated as the high band) and zeroes the history.
    void init(int band);

    // Owner's processing thread. Reads interleaved stereo from source and writes the band's
    // output to destination (a separate buffer of the same layout). floatCount counts floats;
    // with an odd count the last left sample is filtered alone and nothing past it is touched.
    void process(const float* source, float* destination, int floatCount);

private:
    int32_t band = 0;
    double leftState[8] = {};  // per section: w[n-1], w[n-2]
    double rightState[8] = {};
};
