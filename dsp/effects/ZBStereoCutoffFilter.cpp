#include "dsp/effects/ZBStereoCutoffFilter.h"

#include <cmath>
#include <numbers>

#include "dsp/effects/ZBVectorOps.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#include <emmintrin.h>
#endif

ZBStereoCutoffFilter::ZBStereoCutoffFilter() : dirty(1), type(1), cutoffHz(19000.0f), q(0.5f) {}

void ZBStereoCutoffFilter::setParams(float newCutoffHz, int newType, float newQ)
{
    cutoffHz.store(newCutoffHz, std::memory_order_relaxed);
    type.store(newType, std::memory_order_relaxed);
    q.store(newQ, std::memory_order_relaxed);
    dirty.store(1, std::memory_order_release);
}

void ZBStereoCutoffFilter::process(float* samples, int byteCountPerChannel)
{
    const int frames = byteCountPerChannel >> 2;
    if (cutoffHz.load(std::memory_order_relaxed) == kBypass) {
        // Leaving bypass later starts from silence, not from stale history.
        if (takeDirty()) {
            for (ZBBiquadStage& stage : stages)
                stage.clear();
        }
        return;
    }
    if (takeDirty()) {
        const int biquadType = type.load(std::memory_order_relaxed) != 0 ? kBiquadLowPass : kBiquadHighPass;
        for (ZBBiquadStage& stage : stages)
            designBiquad(&stage, cutoffHz.load(std::memory_order_relaxed), 0.0f,
                         q.load(std::memory_order_relaxed), biquadType);
    }
    if (frames <= 0)
        return;

    if (vectorPathIsEnabled())
        runStagesVectorPath(samples, frames);
    else
        runStagesPlain(samples, frames);
}

// Both runners give exactly what four separate ZBBiquadStage::process passes give: every stage
// sees the same samples and performs the same operations in the same order. They only let the
// four recursions overlap instead of waiting on each other.
void ZBStereoCutoffFilter::runStagesPlain(float* samples, int frames)
{
    ZBBiquadStage left0 = stages[0], left1 = stages[1], right0 = stages[2], right1 = stages[3];
    for (int i = 0; i < frames; ++i) {
        float* frame = samples + 2 * i;
        frame[0] = left1.next(left0.next(frame[0]));
        frame[1] = right1.next(right0.next(frame[1]));
    }
    stages[0] = left0;
    stages[1] = left1;
    stages[2] = right0;
    stages[3] = right1;
}

void ZBStereoCutoffFilter::runStagesVectorPath(float* samples, int frames)
{
    ZBBiquadStage s[4] = {stages[0], stages[2], stages[1], stages[3]}; // L0, R0, L1, R1
    float inverse[4];
    for (int k = 0; k < 4; ++k)
        inverse[k] = 1.0f / s[k].a0;
#if defined(__x86_64__)
    if (frames >= 3) {
        // Lanes: left and right first stage at frame t, left and right second stage at frame
        // t - 2, fed with the first stage's outputs of two steps before (their y2). The two
        // frames of lag keep that hand-over off the recursion's critical path.
        for (int t = 0; t < 2; ++t) {
            s[0].nextVectorPath(samples[2 * t], inverse[0]);
            s[1].nextVectorPath(samples[2 * t + 1], inverse[1]);
        }
        auto lanes = [&s](float ZBBiquadStage::*field) {
            return _mm_setr_ps(s[0].*field, s[1].*field, s[2].*field, s[3].*field);
        };
        const __m128 b0 = lanes(&ZBBiquadStage::b0), b1 = lanes(&ZBBiquadStage::b1);
        const __m128 b2 = lanes(&ZBBiquadStage::b2), a1 = lanes(&ZBBiquadStage::a1);
        const __m128 a2 = lanes(&ZBBiquadStage::a2);
        const __m128 inv = _mm_loadu_ps(inverse);
        __m128 x1 = lanes(&ZBBiquadStage::x1), x2 = lanes(&ZBBiquadStage::x2);
        __m128 y1 = lanes(&ZBBiquadStage::y1), y2 = lanes(&ZBBiquadStage::y2);
        for (int t = 2; t < frames; ++t) {
            const __m128 frame = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(samples + 2 * t)));
            const __m128 x = _mm_shuffle_ps(frame, y2, _MM_SHUFFLE(1, 0, 1, 0));
            const __m128 older = _mm_add_ps(
                _mm_sub_ps(_mm_add_ps(_mm_mul_ps(b1, x1), _mm_mul_ps(b2, x2)), _mm_mul_ps(a2, y2)),
                _mm_mul_ps(b0, x));
            const __m128 y = _mm_mul_ps(_mm_sub_ps(older, _mm_mul_ps(a1, y1)), inv);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            _mm_storeh_pi(reinterpret_cast<__m64*>(samples + 2 * (t - 2)), y);
        }
        float v[4];
        auto unpack = [&s, &v](__m128 r, float ZBBiquadStage::*field) {
            _mm_storeu_ps(v, r);
            for (int k = 0; k < 4; ++k)
                s[k].*field = v[k];
        };
        unpack(x1, &ZBBiquadStage::x1);
        unpack(x2, &ZBBiquadStage::x2);
        unpack(y1, &ZBBiquadStage::y1);
        unpack(y2, &ZBBiquadStage::y2);
        // The second stage still owes the last two frames.
        const float lastLeft[2] = {s[0].y2, s[0].y1}, lastRight[2] = {s[1].y2, s[1].y1};
        for (int t = 0; t < 2; ++t) {
            samples[2 * (frames - 2 + t)] = s[2].nextVectorPath(lastLeft[t], inverse[2]);
            samples[2 * (frames - 2 + t) + 1] = s[3].nextVectorPath(lastRight[t], inverse[3]);
        }
    } else
#endif
    {
        for (int i = 0; i < frames; ++i) {
            float* frame = samples + 2 * i;
            frame[0] = s[2].nextVectorPath(s[0].nextVectorPath(frame[0], inverse[0]), inverse[2]);
            frame[1] = s[3].nextVectorPath(s[1].nextVectorPath(frame[1], inverse[1]), inverse[3]);
        }
    }
    stages[0] = s[0];
    stages[1] = s[2];
    stages[2] = s[1];
    stages[3] = s[3];
}

void ZBStereoCutoffFilter::processChebyshev(float* samples, int count)
{
    if (takeDirty())
        designChebyshev(this, cutoffHz.load(std::memory_order_relaxed) / 44100.0f,
                        type.load(std::memory_order_relaxed), q.load(std::memory_order_relaxed));
    if (count <= 1)
        return;
    bool constant = true;
    for (int i = 1; i < count && constant; ++i)
        constant = samples[i] == samples[0];
    if (constant)
        return;

    // The three sections run sample by sample; each sees its predecessor's outputs in order,
    // exactly as if the block passed through them one after the other.
    ChebyshevSection s0 = chebyshevStages[0], s1 = chebyshevStages[1], s2 = chebyshevStages[2];
    auto step = [](ChebyshevSection& s, float x) {
        const float y = s.a0 * x + s.a1 * s.x1 + s.a2 * s.x2 + s.b1 * s.y1 + s.b2 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    };
    for (int i = 0; i < count; ++i)
        samples[i] = step(s2, step(s1, step(s0, samples[i]))) * kChebyshevOutputGain;
    chebyshevStages[0] = s0;
    chebyshevStages[1] = s1;
    chebyshevStages[2] = s2;
}

void ZBStereoCutoffFilter::reset()
{
    for (ZBBiquadStage& stage : stages)
        stage.clear();
    for (ChebyshevSection& s : chebyshevStages)
        s.x1 = s.x2 = s.y1 = s.y2 = 0.0f;
}

void designChebyshev(ZBStereoCutoffFilter* filter, float cutoffFraction, int lowPass, float ripplePercent)
{
    constexpr double kPi = std::numbers::pi;
    constexpr double kPoles = 6.0;
    for (int p = 1; p <= 3; ++p) {
        // Pole of the analogue prototype on the unit circle, then warped onto an ellipse for
        // the ripple.
        const double angle = kPi / 12.0 + (p - 1) * kPi / 6.0;
        double rp = -std::cos(angle);
        double ip = std::sin(angle);
        if (ripplePercent != 0.0f) {
            const double ratio = 100.0 / (100.0 - ripplePercent);
            const double es = std::sqrt(ratio * ratio - 1.0);
            const double vx = std::log(1.0 / es + std::sqrt(1.0 / (es * es) + 1.0)) / kPoles;
            double kx = std::log(1.0 / es + std::sqrt(1.0 / (es * es) - 1.0)) / kPoles;
            kx = (std::exp(kx) + std::exp(-kx)) / 2.0;
            rp = rp * ((std::exp(vx) - std::exp(-vx)) / 2.0) / kx;
            ip = ip * ((std::exp(vx) + std::exp(-vx)) / 2.0) / kx;
        }

        // Bilinear transform of the prototype section at a cut-off of 1 rad/sample.
        const double t = 2.0 * std::tan(0.5);
        const double m = rp * rp + ip * ip;
        double d = 4.0 - 4.0 * rp * t + m * t * t;
        const double x0 = t * t / d;
        const double x1 = 2.0 * t * t / d;
        const double x2 = x0;
        const double y1 = (8.0 - 2.0 * m * t * t) / d;
        const double y2 = (-4.0 - 4.0 * rp * t - m * t * t) / d;

        // Moved to the wanted cut-off (and mirrored for the high-pass).
        const double w = 2.0 * kPi * cutoffFraction;
        const double k = lowPass != 0 ? std::sin(0.5 - w / 2.0) / std::sin(0.5 + w / 2.0)
                                      : -std::cos(w / 2.0 + 0.5) / std::cos(w / 2.0 - 0.5);
        d = 1.0 + y1 * k - y2 * k * k;
        const double a0 = (x0 - x1 * k + x2 * k * k) / d;
        double a1 = (-2.0 * x0 * k + x1 + x1 * k * k - 2.0 * x2 * k) / d;
        const double a2 = (x0 * k * k - x1 * k + x2) / d;
        double b1 = (2.0 * k + y1 + y1 * k * k - 2.0 * y2 * k) / d;
        const double b2 = (-k * k - y1 * k + y2) / d;
        if (lowPass == 0) {
            a1 = -a1;
            b1 = -b1;
        }
        ZBStereoCutoffFilter::ChebyshevSection& s = filter->chebyshevStages[p - 1];
        s.a0 = static_cast<float>(a0);
        s.a1 = static_cast<float>(a1);
        s.a2 = static_cast<float>(a2);
        s.b1 = static_cast<float>(b1);
        s.b2 = static_cast<float>(b2);
    }
}
