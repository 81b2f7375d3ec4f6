/*
 * Computes window shapes point by point. generateWindow rejects bad arguments and settles the
 * one-point case, then windowValue evaluates the chosen formula for each index. No state is kept
 * between calls.
 */
#include "dsp/effects/ZBWindowFunctions.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// Sum of cosine terms: c0 - c1 cos(x) + c2 cos(2x) - c3 cos(3x) + c4 cos(4x).
double cosineSum(double x, double c0, double c1, double c2, double c3, double c4)
{
    return c0 - c1 * std::cos(x) + c2 * std::cos(2.0 * x) - c3 * std::cos(3.0 * x) +
           c4 * std::cos(4.0 * x);
}

double sinc(double x)
{
    // The limit at zero, where the quotient would be 0/0. An odd-length Lanczos window meets it at
    // its centre: n = 5, i = 2.
    if (x == 0.0)
        return 1.0;
    return std::sin(kPi * x) / (kPi * x);
}

// Needs n of at least 2, since M is a divisor. Index 0 and index n - 1 are the two ends of the
// shape.
double windowValue(int type, int i, int n)
{
    const double N = n;
    const double M = n - 1;
    const double h = M / 2.0;
    const double x = 2.0 * kPi * i / M; // the phase of the cosine-sum windows
    switch (type) {
    case kWindowRectangular:
        return 1.0;
    case kWindowTriangular:
        // Dividing by N keeps the ends above zero, unlike Bartlett: for n = 4 the first point is
        // 0.25 here and 0 there.
        return 1.0 - std::fabs(2.0 * (i - h) / N);
    case kWindowBartlett:
        return 1.0 - std::fabs(2.0 * (i - h) / M);
    case kWindowBartlettHann:
        return 0.62 - 0.48 * std::fabs(i / M - 0.5) - 0.38 * std::cos(x);
    case kWindowHamming:
        return 0.54 - 0.46 * std::cos(x);
    case kWindowHann:
        return 0.5 * (1.0 - std::cos(x));
    case kWindowBlackman:
        return cosineSum(x, 0.42, 0.5, 0.08, 0.0, 0.0);
    case kWindowExactBlackman:
        return cosineSum(x, 0.42659, 0.49656, 0.076849, 0.0, 0.0);
    case kWindowBlackmanHarris:
        return cosineSum(x, 0.35875, 0.48829, 0.14128, 0.01168, 0.0);
    case kWindowBlackmanNuttall:
        return cosineSum(x, 0.3635819, 0.4891775, 0.1365995, 0.0106411, 0.0);
    case kWindowNuttall:
        return cosineSum(x, 0.355768, 0.487396, 0.144232, 0.012604, 0.0);
    case kWindowSine:
        return std::sin(kPi * i / M);
    case kWindowFlatTop:
        // These terms are not normalised to 1: at the centre they add up to 4.636.
        return cosineSum(x, 1.0, 1.93, 1.29, 0.388, 0.028);
    case kWindowGaussian: {
        const double u = (i - h) / (0.4 * h);
        return std::exp(-0.5 * u * u);
    }
    case kWindowLanczos:
        return sinc(2.0 * i / M - 1.0);
    case kWindowTukey: {
        // The tapers cover the first and last quarter. For n = 9, edge is 2 and the values run 0,
        // 0.5, 1 (five times), 0.5, 0.
        const double edge = M / 4.0;
        if (i <= edge)
            return 0.5 * (1.0 + std::cos(kPi * (i / edge - 1.0)));
        if (i >= 3.0 * edge)
            return 0.5 * (1.0 + std::cos(kPi * (i / edge - 3.0)));
        return 1.0;
    }
    case kWindowWelch: {
        const double u = (i - h) / h;
        return 1.0 - u * u;
    }
    default:
        return 0.0;
    }
}

} // namespace

void generateWindow(float* values, int n, int type)
{
    // The range test relies on the type numbers being contiguous, so a shape added after Welch
    // must move the upper bound.
    if (values == nullptr || n <= 0 || type < kWindowRectangular || type > kWindowWelch)
        return;
    // Most shapes divide by n - 1; a single point would give 0/0.
    if (n == 1) {
        values[0] = 1.0f;
        return;
    }
    for (int i = 0; i < n; ++i)
        values[i] = static_cast<float>(windowValue(type, i, n));
}
