/*
 * Provides stateless helpers that convert between tempo and beat period and score candidate
 * periods in an envelope, by autocorrelation, peak search or comb filter energy.
 */
#include "dsp/effects/ZBAnalysisNumerics.h"

#include <cmath>

float bpmToPeriod(float bpm, float rate)
{
    // At a rate of 441, 120 BPM gives 26460 / 120 = 220.5 samples.
    const float perMinute = rate * 60.0f;
    return perMinute / bpm;
}

float periodToBpm(float period, float rate)
{
    const float perMinute = rate * 60.0f;
    return perMinute / period;
}

double autocorrelationAtLag(const float* values, int n, int lag)
{
    if (values == nullptr || lag < 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n - 1; ++i) {
        const float product = values[i] * values[i + lag];
        sum += product;
    }
    return sum;
}

void findPeakInRange(const float* values, int from, int to, float* outValue, int* outPosition)
{
    float best = 0.0f;
    int position = from;
    for (int i = from; i < to; ++i) {
        // The strict comparison keeps the first of equal peaks.
        if (values[i] > best && values[i] < 50.0f) {
            best = values[i];
            position = i;
        }
    }
    *outValue = best;
    *outPosition = position;
}

double combFilterEnergy(const float* input, float* output, int count, int delay)
{
    if (delay < 1 || delay > count)
        return 0.0;
    // A delay of 386 gives g = 0.5, and 193 gives 0.25. The input share h = 1 - g keeps a constant
    // input at its own level whatever the delay, so energies of different delays can be compared.
    const float g = static_cast<float>(std::pow(0.5, 386.0 / delay));
    const float h = 1.0f - g;
    double energy = 0.0;
    for (int i = 0; i < count; ++i) {
        const float previous = i >= delay ? output[i - delay] : input[count - delay + i];
        output[i] = h * input[i] + g * previous;
        const float square = output[i] * output[i];
        energy += square;
    }
    return energy;
}
