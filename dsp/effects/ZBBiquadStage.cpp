/*
 * Runs second-order recursive filter sections in place over strided float samples and computes
 * their coefficients from a frequency, a gain and a Q. designBiquad stores the six coefficients
 * without dividing them by a0; process scales every output by it instead, so a0 must not be 0. The
 * history stays in the stage between calls, so a stream can be cut into blocks of any length, and
 * clear is for starting an unrelated one.
 */
#include "dsp/effects/ZBBiquadStage.h"

#include <cmath>
#include <numbers>

#include "dsp/effects/ZBVectorOps.h"

void ZBBiquadStage::process(float* samples, int count, int start, int step)
{
    // A local copy keeps the history in registers: the compiler must otherwise assume that
    // writing a sample may change the fields.
    ZBBiquadStage s = *this;
    float* p = samples + start;
    if (vectorPathIsEnabled()) {
        // One reciprocal serves the whole block in place of a division per sample; the last bits
        // may differ from the other path.
        const float inverseA0 = 1.0f / s.a0;
        for (int i = 0; i < count; ++i, p += step)
            *p = s.nextVectorPath(*p, inverseA0);
    } else {
        for (int i = 0; i < count; ++i, p += step)
            *p = s.next(*p);
    }
    *this = s;
}

void ZBBiquadStage::clear()
{
    x1 = x2 = 0.0f;
    y1 = y2 = 0.0f;
}

void designBiquad(ZBBiquadStage* stage, float freqHz, float gainDb, float q, int type)
{
    if (type < kBiquadLowPass || type > kBiquadHighShelf)
        return;
    // For peaking and shelves A is the square root of the amplitude gain, since their formulas
    // reach A * A at the peak or shelf: 12 dB gives A of about 1.995 and a gain of about 3.98.
    const float A = type <= kBiquadAllPass ? std::sqrt(std::pow(10.0f, gainDb / 20.0f))
                                           : std::pow(10.0f, gainDb / 40.0f);
    // Radians per sample: 11025 Hz gives about pi / 2, where c is almost 0.
    const float w0 = static_cast<float>(freqHz * 2.0 * std::numbers::pi) / 44100.0f;
    const float s = std::sin(w0);
    const float c = std::cos(w0);
    const float alpha = s / (2.0f * q);
    const float sA = std::sqrt(A);

    float b0, b1, b2, a0, a1, a2;
    switch (type) {
    case kBiquadLowPass:
        b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case kBiquadHighPass:
        b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case kBiquadBandPassSkirt:
        // s / 2 is q * alpha, hence the peak gain of q.
        b0 = s / 2, b1 = 0, b2 = -s / 2;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case kBiquadBandPass:
        b0 = alpha, b1 = 0, b2 = -alpha;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case kBiquadNotch:
        b0 = 1, b1 = -2 * c, b2 = 1;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case kBiquadAllPass:
        // The numerator is the denominator in reverse order, so only the phase changes.
        b0 = 1 - alpha, b1 = -2 * c, b2 = 1 + alpha;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case kBiquadPeaking:
        b0 = 1 + alpha * A, b1 = -2 * c, b2 = 1 - alpha * A;
        a0 = 1 + alpha / A, a1 = -2 * c, a2 = 1 - alpha / A;
        break;
    case kBiquadLowShelf:
        b0 = A * ((A + 1) - (A - 1) * c + 2 * sA * alpha);
        b1 = 2 * A * ((A - 1) - (A + 1) * c);
        b2 = A * ((A + 1) - (A - 1) * c - 2 * sA * alpha);
        a0 = (A + 1) + (A - 1) * c + 2 * sA * alpha;
        a1 = -2 * ((A - 1) + (A + 1) * c);
        a2 = (A + 1) + (A - 1) * c - 2 * sA * alpha;
        break;
    default: // kBiquadHighShelf
        b0 = A * ((A + 1) + (A - 1) * c + 2 * sA * alpha);
        b1 = -2 * A * ((A - 1) + (A + 1) * c);
        b2 = A * ((A + 1) + (A - 1) * c - 2 * sA * alpha);
        a0 = (A + 1) - (A - 1) * c + 2 * sA * alpha;
        a1 = 2 * ((A - 1) - (A + 1) * c);
        a2 = (A + 1) - (A - 1) * c - 2 * sA * alpha;
        break;
    }
    stage->b0 = b0;
    stage->b1 = b1;
    stage->b2 = b2;
    stage->a0 = a0;
    stage->a1 = a1;
    stage->a2 = a2;
}
