#pragma once

// One second-order IIR section in direct form I with float coefficients that are not normalised:
// every output is divided by a0. A new stage has zero history and owns nothing.
struct ZBBiquadStage {
    float x1 = 0, x2 = 0; // previous input and the one before
    float y1 = 0, y2 = 0; // previous output and the one before
    float a0 = 1, a1 = 0, a2 = 0;
    float b0 = 1, b1 = 0, b2 = 0;

    // Filters in place the `count` samples at start + step * i (step 2 selects one channel of an
    // interleaved stereo block). The owner's processing thread; allocates nothing.
    void process(float* samples, int count, int start, int step);

    // Zeroes the history; the coefficients stay.
    void clear();

    // The recurrence for one sample, shared by every filter built from stages. With the vector
    // path the sum is multiplied by 1/a0 (`inverseA0`) instead of divided by a0.
    inline float next(float x) { return push(x, (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0); }
    inline float nextVectorPath(float x, float inverseA0)
    {
        // The newest output's product comes last so that the recursion waits on one multiply
        // and one subtraction only; the input comes just before it, because the stereo filter
        // feeds one stage's output into the next stage's input.
        const float older = b1 * x1 + b2 * x2 - a2 * y2 + b0 * x;
        return push(x, (older - a1 * y1) * inverseA0);
    }

private:
    inline float push(float x, float y)
    {
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Biquad filter types of designBiquad.
enum ZBBiquadType {
    kBiquadLowPass = 1,
    kBiquadHighPass = 2,
    kBiquadBandPassSkirt = 3, // constant skirt gain: peak gain equals Q
    kBiquadBandPass = 4,      // 0 dB peak
    kBiquadNotch = 5,
    kBiquadAllPass = 6,
    kBiquadPeaking = 7,
    kBiquadLowShelf = 8,
    kBiquadHighShelf = 9,
};

// Audio-EQ-cookbook design at 44100 Hz in single precision. Leaves the history alone; an unknown
// type leaves the coefficients as they were.
void designBiquad(ZBBiquadStage* stage, float freqHz, float gainDb, float q, int type);
