#pragma once

// One bin of the discrete Fourier transform of x[0 .. n-1] by the Goertzel recurrence, in double
// precision. bin is in cycles per block and need not be whole. Returns the magnitude; `phase`
// (may be null) receives atan2(im, re) of q1 - q2 e^(-i w), which is the phase of
// sum x[i] e^(-i w i) plus w (n - 1). With `normalise` both parts are divided by n / 2, so a
// cosine of amplitude A at a whole bin gives A. n = 0 gives not-a-number results. Any thread.
double goertzelBin(const float* x, int n, double bin, double* phase, bool normalise);

// The magnitudes of several bins of the same block at once, each exactly as goertzelBin computes
// it without normalising (the recurrences run side by side, which is faster than one by one).
void goertzelMagnitudes(const float* x, int n, const double* bins, int count, double* magnitudes);
