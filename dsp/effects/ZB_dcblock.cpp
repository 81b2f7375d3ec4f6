/*
 * Derives the feedback gain from the cutoff; a cutoff of 0 gives exactly 1.
 */
#include "dsp/effects/ZB_dcblock.h"

#include <cmath>

void ZB_dcblock::setCutoff(float fc, float fs)
{
    const double w = 2.0 * M_PI * fc / fs;
    const double root3 = std::sqrt(3.0);
    gain = static_cast<float>((root3 - 2.0 * std::sin(w)) / (std::sin(w) + root3 * std::cos(w)));
}
