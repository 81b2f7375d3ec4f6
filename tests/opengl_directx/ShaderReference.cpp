/*
 * Computes on the CPU the colour each built-in effect and transition should give at one texture
 * coordinate. Both entry points sample the picture first and then switch on the index, so the
 * picture pointer must be set for every index. The helpers above them do plain arithmetic on four
 * channels and keep no state, so equal inputs give equal colours. Effects mostly blend the source
 * towards a result by the mix value, while transitions give one side's layer, usually putting its
 * weight in alpha.
 */
#include "tests/opengl_directx/ShaderReference.h"

#include <algorithm>
#include <cmath>

namespace rendertest {

namespace {

Colour scaled(const Colour& c, double k) { return {c[0] * k, c[1] * k, c[2] * k, c[3] * k}; }
Colour added(const Colour& a, const Colour& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
// Replaces alpha without scaling the colour channels, so the transitions return colour that is not
// multiplied by its new weight.
Colour withAlpha(const Colour& c, double alpha) { return {c[0], c[1], c[2], alpha}; }
double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
double fract(double x) { return x - std::floor(x); }

// Displaces the sample along the ray from coordinate (0, 0). With mix at 0 the distance and
// direction multiply back to (u, v) and the light is 1, so the picture comes out unchanged.
Colour water(const ShaderInputs& in, double u, double v, double lightClamp)
{
    const double aspect = 1.7;
    double dx = u, dy = v / aspect;
    double dist = std::hypot(dx, dy);
    // At the origin there is no direction to normalise; dx and dy stay 0, which avoids dividing by
    // zero.
    if (dist > 0) {
        dx /= dist;
        dy /= dist;
    }
    dy *= aspect;
    const double phase = 35 * dist + in.totalTime * 8;
    const double waveX = std::sin(phase), waveY = std::cos(phase);
    double falloff = clamp01(1.2 - dist);
    falloff *= falloff;
    dist += in.mix * 0.09 * waveX * falloff;
    Colour c = in.picture->sample(dist * dx, dist * dy);
    const double light = 1 - in.mix * 0.09 * 0.2 * (1 - std::clamp(waveY * falloff, 0.0, lightClamp));
    for (int k = 0; k < 3; ++k)
        c[k] *= light;
    return c;
}

// The tinted part has alpha 1, so a transparent source gains alpha: at mix 0.5 an alpha of 0
// becomes 0.5.
Colour tone(const ShaderInputs& in, const Colour& s, double r, double g, double b)
{
    const double mean = (s[0] + s[1] + s[2]) / 3;
    return added(scaled({r * mean, g * mean, b * mean, 1}, in.mix), scaled(s, 1 - in.mix));
}

Colour sepia(const ShaderInputs& in, const Colour& s)
{
    const double dark[3] = {0.2, 0.05, 0.0};
    // The two texts light the scene differently.
    const std::array<double, 3> tint =
        in.dialect ? std::array<double, 3>{1.0, 0.7, 0.5} : std::array<double, 3>{1.0, 0.9, 0.5};
    double scene[3], sepiaTone[3];
    for (int k = 0; k < 3; ++k)
        scene[k] = tint[k] * s[k];
    const double gray = 0.3 * scene[0] + 0.59 * scene[1] + 0.11 * scene[2];
    for (int k = 0; k < 3; ++k)
        sepiaTone[k] = dark[k] + (tint[k] - dark[k]) * gray;
    // This branch fades from the untouched source. The other one starts from the tinted,
    // half-greyed scene with alpha 1, so even at mix 0 white becomes about (0.943, 0.893, 0.693).
    if (in.dialect)
        return added(scaled({sepiaTone[0], sepiaTone[1], sepiaTone[2], 1}, in.mix), scaled(s, 1 - in.mix));
    Colour out{0, 0, 0, 1};
    for (int k = 0; k < 3; ++k) {
        const double muted = scene[k] + (gray - scene[k]) * 0.5;
        out[k] = muted + (sepiaTone[k] - muted) * in.mix;
    }
    return out;
}

} // namespace

Colour effectReference(int index, double u, double v, const ShaderInputs& in)
{
    const Colour s = in.picture->sample(u, v);
    switch (index) {
    case 0:
        return in.dialect ? Colour{s[0] * in.vertexColour[0], s[1] * in.vertexColour[1], s[2] * in.vertexColour[2],
                                   s[3] * in.vertexColour[3]}
                          : s;
    case 1:
        return water(in, u, v, in.dialect ? 1.0 : 1.1);
    case 2: {
        Colour sum{};
        for (int i = 0; i < 15; ++i) {
            // The scale about the centre runs from 1 to 1 + 0.2 * mix, so at mix 1 the last sample
            // for u = 1 lies at 1.1, outside the picture.
            const double k = 1 + in.mix * 0.2 * i / 14;
            sum = added(sum, in.picture->sample((u - 0.5) * k + 0.5, (v - 0.5) * k + 0.5));
        }
        return scaled(sum, 1.0 / 15);
    }
    case 3:
        return {s[3] - s[0], s[3] - s[1], s[3] - s[2], s[3]};
    case 4: {
        Colour toon{0, 0, 0, s[3]};
        // Divides alpha out before rounding down to thirds, then multiplies it back: 0.4 at alpha
        // 0.8 is 0.5, drops to 1/3 and returns as about 0.267. Zero alpha skips the division.
        for (int k = 0; k < 3; ++k)
            toon[k] = s[3] > 0 ? std::floor(s[k] / s[3] * 3) / 3 * s[3] : 0;
        return added(scaled(toon, in.mix), scaled(s, 1 - in.mix));
    }
    case 5:
        return in.picture->sample(fract(u * 3), fract(v * 3));
    case 6:
        return tone(in, s, 1, 0, 0);
    case 7:
        return tone(in, s, 0, 1, 0);
    case 8:
        return tone(in, s, 0, 0, 1);
    case 9:
        return tone(in, s, 1, 1, 1);
    case 10:
        return sepia(in, s);
    }
    return {};
}

Colour transitionReference(int index, bool a, double u, double v, const ShaderInputs& in)
{
    const double mix = in.mix;
    const Picture& p = *in.picture;
    const Colour s = p.sample(u, v);
    const Colour clear{0, 0, 0, 0};
    switch (index) {
    case 0:
        // The two sides' weights add up to 1; at mix 0.5 they are 0.75 and 0.25.
        return withAlpha(s, a ? 1 - mix * mix : mix * mix);
    case 1:
        return withAlpha(s, (mix < 0.5) == a ? 1 : 0);
    case 2: {
        // Both sides move together: at mix 0.25, side a starts at u = 0.25, exactly where side b
        // reaches its right edge.
        const double at = a ? u - mix : u + (1 - mix);
        return (a ? at < 0 : at > 1) ? clear : p.sample(at, v);
    }
    case 3: {
        const double at = a ? v - mix : v + (1 - mix);
        return (a ? at < 0 : at > 1) ? clear : p.sample(u, at);
    }
    case 4: {
        // Reduces to minus a third of the sine, so columns shift by at most a third of the height.
        // The half-turn phase sends the sides opposite ways.
        const double offset = 1 - (1 + std::sin(u * 20 + (a ? 3.1416 : 0)) / 3);
        const double at = v - offset * (a ? mix : 1 - mix);
        const Colour c = (at < 0 || at > 1) ? Colour{0, 0, 0, 0} : p.sample(u, at);
        return withAlpha(c, a ? 1 - mix : mix);
    }
    case 5: {
        const double distance = std::hypot(u - 0.5, v - 0.5);
        const double r = a ? clamp01((1 - mix) - distance / 0.8) : clamp01(mix - (0.95 - distance / 0.76));
        // Alpha saturates once r reaches 0.04, which leaves only a narrow soft rim.
        return withAlpha(s, clamp01(std::sqrt(r) * 5));
    }
    case 6:
    case 7: {
        const double t = index == 6 ? u : v;
        // The soft band narrows near the borders so the wipe can start and finish inside the
        // picture; the 0.0001 floor prevents a division by zero at t = 0 or 1.
        const double w = std::max(std::min({0.05, t, 1 - t}), 0.0001);
        return withAlpha(s, a ? clamp01((t - (mix - w / 2)) / w) : clamp01(((mix + w / 2) - t) / w));
    }
    case 8: {
        double cells;
        if (a) {
            const double m = std::min(1.0, mix * 2);
            // Cells coarsen as mix nears 0.5: mix 0.25 gives 60 and mix 0.5 gives 10. Below 0.025
            // the grid is too fine to notice.
            cells = mix < 0.025 ? 10000 : 10 + 200 * (1 - m) * (1 - m);
        } else {
            const double m = std::max(0.0, (mix - 0.5) * 2);
            cells = mix > 0.975 ? 10000 : 10 + 200 * m * m;
        }
        const Colour c = p.sample(std::floor(u * cells + 0.5) / cells, std::floor(v * cells + 0.5) / cells);
        return withAlpha(c, a ? 1 - mix * mix : mix * mix);
    }
    case 9:
        return (a ? fract(v * 5) < mix : fract(v * 5) > mix) ? clear : s;
    case 10: {
        // Side a already carries the whole blend of blurred picture and mask, so side b adds
        // nothing. Only side a reads the mask, which must then be set even at mix 0.
        if (!a)
            return clear;
        Colour sum{};
        for (int i = 0; i < 24; ++i) {
            const double k = mix * 0.02 * i;
            sum = added(sum, p.sample(u - (u - 0.5) * k, v - (v - 0.5) * k));
        }
        return added(scaled(sum, (1 - mix) / 24), scaled(in.mask->sample(u, v), mix));
    }
    }
    return {};
}

} // namespace rendertest
