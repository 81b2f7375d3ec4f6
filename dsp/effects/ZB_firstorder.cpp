/*
 * Designs a low-pass with unity gain at DC; fc must stay below fs / 2.
 */
#include "dsp/effects/ZB_firstorder.h"

#include <cmath>

void ZB_firstorder::setLowpass(float fc, float fs)
{
    const float k = std::tan(static_cast<float>(M_PI) * fc / fs);
    b1 = b2 = k / (k + 1.0f);
    a2 = (1.0f - k) / (1.0f + k);
}
