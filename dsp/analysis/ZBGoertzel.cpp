/*
 * Evaluates Fourier bins with a two-state recurrence that needs one sine and cosine per bin, not
 * per sample. goertzelBin runs one bin and can also give phase; goertzelMagnitudes runs bins in
 * groups of eight over one pass of the samples.
 */
#include "dsp/analysis/ZBGoertzel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

double goertzelBin(const float* x, int n, double bin, double* phase, bool normalise)
{
    const double omega = 2.0 * std::numbers::pi * bin / n;
    const double s = std::sin(omega);
    const double c = std::cos(omega);
    const double coefficient = 2.0 * c;
    double q1 = 0.0, q2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double q0 = coefficient * q1 - q2 + x[i];
        q2 = q1;
        q1 = q0;
    }
    // Only the last two states matter: q1 - q2 e^(-i w) splits into these real and imaginary
    // parts.
    double re = q1 - q2 * c;
    double im = q2 * s;
    if (normalise) {
        const double half = n / 2.0;
        re /= half;
        im /= half;
    }
    if (phase != nullptr)
        *phase = std::atan2(im, re);
    return std::sqrt(re * re + im * im);
}

void goertzelMagnitudes(const float* x, int n, const double* bins, int count, double* magnitudes)
{
    constexpr int kLanes = 8;
    for (int first = 0; first < count; first += kLanes) {
        const int lanes = std::min(kLanes, count - first);
        double s[kLanes] = {}, c[kLanes] = {}, coefficient[kLanes] = {};
        for (int j = 0; j < lanes; ++j) {
            const double omega = 2.0 * std::numbers::pi * bins[first + j] / n;
            s[j] = std::sin(omega);
            c[j] = std::cos(omega);
            coefficient[j] = 2.0 * c[j];
        }
        double q1[kLanes] = {}, q2[kLanes] = {};
        for (int i = 0; i < n; ++i) {
            const double value = x[i];
            // The loop covers all eight lanes so that its length is constant. With count 11 the
            // second round uses three lanes; the other five run with coefficient 0 and are never
            // read out.
            for (int j = 0; j < kLanes; ++j) {
                const double q0 = coefficient[j] * q1[j] - q2[j] + value;
                q2[j] = q1[j];
                q1[j] = q0;
            }
        }
        for (int j = 0; j < lanes; ++j) {
            const double re = q1[j] - q2[j] * c[j];
            const double im = q2[j] * s[j];
            magnitudes[first + j] = std::sqrt(re * re + im * im);
        }
    }
}
