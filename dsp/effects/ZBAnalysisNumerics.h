#pragma once

// Small numeric routines of the BPM detectors, which search tempo candidates in an onset
// envelope sampled at `rate` values per second (441 in the detectors). No state; any thread.

// Period of one beat in envelope samples: rate * 60 / bpm (rate * 60 formed first, in float).
float bpmToPeriod(float bpm, float rate);

// Tempo of a period: rate * 60 / period.
float periodToBpm(float period, float rate);

// Sum of values[i] * values[i + lag] for i = 0 .. n - 2 (single-precision products, double sum);
// 0 for a negative lag or null values. values[i + lag] must exist for every i < n - 1.
double autocorrelationAtLag(const float* values, int n, int lag);

// The largest value below 50 in values[from .. to) and its first position; 0 at `from` when no
// value is positive and below 50. Values of 50 and more are beat marks, not levels.
void findPeakInRange(const float* values, int from, int to, float* outValue, int* outPosition);

// Runs a feedback comb filter of `delay` samples over input into output and returns the energy
// of the output. The feedback gain halves every 386 samples of delay; the end of the input stands
// in for the outputs before the start. Needs 1 <= delay <= count; otherwise returns 0 and writes
// nothing.
double combFilterEnergy(const float* input, float* output, int count, int delay);
