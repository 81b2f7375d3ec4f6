/*
 * Turns a linear value into decibels from the bits of its float, without calling a logarithm.
 */
#include "dsp/engine/ZBLevelMath.h"

#include <cstdint>
#include <cstring>

float fastLinearToDb(float x)
{
    // The negated test sends NaN here too.
    if (!(x > 0.0f))
        return -318.7f;
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const int biasedExponent = static_cast<int>((bits >> 23) & 0xff);
    // The mantissa scaled into [1, 2): the exponent bits replaced by those of 1.0.
    const uint32_t mantissaBits = (bits & 0x007fffffu) | 0x3f800000u;
    float m = 0;
    std::memcpy(&m, &mantissaBits, sizeof m);
    // The parabola gives 1 at m = 1 and 2 at m = 2, so octaves join without a step; x = 1 gives 0
    // dB.
    const float log2Estimate = (2.0f - m / 3.0f) * m - 2.0f / 3.0f + static_cast<float>(biasedExponent - 128);
    return log2Estimate / 3.3125f * 20.0f;
}
