/*
 * Designs the low-pass coefficients and leaves the filter history alone.
 */
#include "dsp/effects/ZB_biquad.h"

#include <cmath>

void ZB_biquad::setLowpass(float fc, float bandwidthOctaves, float fs)
{
    const double w = 2.0 * M_PI * fc / fs;
    const float s = std::sin(static_cast<float>(w));
    const float c = std::cos(static_cast<float>(w));
    const float t = static_cast<float>(std::sinh(0.34657359027997264 * bandwidthOctaves * w / s) * s);
    const float n = 1.0f / (1.0f + t);
    b1 = (1.0f - c) * n;
    // The three sum to 2(1 - c)n, as does 1 + a1 + a2, so the gain at DC is 1.
    b0 = b2 = b1 / 2.0f;
    a1 = -2.0f * c * n;
    a2 = (1.0f - t) * n;
}
