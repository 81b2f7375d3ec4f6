#pragma once

#include <cstdint>

// A real-input FFT of a power-of-two size. Spectra are unscaled forward DFTs,
// re[k] + i*im[k] = sum_j x[j] * e^(-2*pi*i*j*k/n), for k = 0 .. n/2 (n/2 + 1 values each).
// An object serves one thread at a time; forward and inverse allocate nothing.
class ZBAudioFFTBase {
public:
    virtual ~ZBAudioFFTBase() = default;

    // Prepares the tables for `size` points (a power of two). Calling it again with the same
    // size costs nothing.
    virtual void setup(uint64_t size) = 0;

    // input: size samples. re, im: size / 2 + 1 values each; im[0] and im[size / 2] are 0.
    virtual void forward(const float* input, float* re, float* im) = 0;

    // re, im: size / 2 + 1 values (im[0] and im[size / 2] are not read). output: size samples,
    // scaled so that inverse(forward(x)) == x.
    virtual void inverse(float* output, const float* re, const float* im) = 0;
};
