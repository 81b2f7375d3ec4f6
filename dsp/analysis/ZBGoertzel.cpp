#include "dsp/analysis/ZBGoertzel.h"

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
