/*
 * Runs a swept, interpolated delay with feedback on each channel of an interleaved stereo block.
 * The setters store a value and raise a flag; process takes the flags at the start of a block, so
 * the plain members belong to the audio thread once the constructor has called configure. The
 * sweep variable position moves between lower and upper and is added to the write index, so the
 * delay in frames is about length minus position, and upper is the short-delay end.
 */
#include "dsp/effects/CEffectFlangers.h"

#include <algorithm>
#include <cmath>

#include "dsp/engine/ZBAudioSource.h"

namespace {

struct Preset {
    float dry;
    float wet;
    float fixedFeedback; // variants 4 and 5
    int32_t minimumDelayMs;
    float depthMs;
};

constexpr Preset kPresets[6] = {
    {0.60f, 0.50f, 0.0f, 2, 3.0f},   {0.60f, 0.50f, 0.0f, 1, 3.0f},  {0.0f, 1.00f, 0.0f, 2, 3.0f},
    {0.90f, 0.90f, 0.0f, 3, 0.5f},   {0.0f, 1.00f, 0.0f, 1, 18.0f},  {0.60f, 0.60f, 0.0f, 20, 20.0f},
};

// Feedback from the knob p (0..1) for variants 0..3.
float feedbackFromKnob(int32_t variant, float p)
{
    // For p in 0..1 the feedback stays below 1, so the recirculating sound dies away: p = 1 gives
    // 0.40, 0.90, 0.95 and 0.30 for variants 0 to 3.
    switch (variant) {
    case 0: return (20.0f * p + 20.0f) / 100.0f;
    case 1: return (60.0f * p + 30.0f) / 100.0f;
    case 2: return (30.0f * p + 65.0f) / 100.0f;
    default: return (20.0f * p + 10.0f) / 100.0f;
    }
}

bool takeFlag(std::atomic<bool>& flag)
{
    // The plain load spares the audio thread an atomic write on blocks without a request. The
    // acquire pairs with the setter's release store, so the value stored before the flag is
    // visible.
    return flag.load(std::memory_order_relaxed) && flag.exchange(false, std::memory_order_acquire);
}

} // namespace

CEffectFlangers::CEffectFlangers(void* ownerObject, ZBAudioSource* tempoSource)
    : CEffect(ownerObject, tempoSource), lineLeft(new float[kLineLength]()), lineRight(new float[kLineLength]())
{
    configure();
}

CEffectFlangers::~CEffectFlangers() = default;

void CEffectFlangers::reserved6() {}

void CEffectFlangers::start()
{
    // Requesting the current variant again makes the next block clear the lines, centre the sweep
    // and, for variants 0 to 2, pick up the source's present tempo.
    setParameter(0, variant.load(std::memory_order_relaxed));
    running.store(1, std::memory_order_release);
}

void CEffectFlangers::stop() { running.store(0, std::memory_order_release); }

void CEffectFlangers::reset() { requestReset(); }

int CEffectFlangers::getParameter(int index)
{
    switch (index) {
    case 1: return rate.load(std::memory_order_relaxed);
    case 2: return feedbackKnob.load(std::memory_order_relaxed);
    default: return 0;
    }
}

void CEffectFlangers::setParameter(int index, int value)
{
    switch (index) {
    case 0:
        variant.store(value, std::memory_order_relaxed);
        // A value outside 0..5 is stored but raises no request, so the applied preset keeps
        // playing.
        if (value >= 0 && value <= 5) {
            rateRequested.store(false, std::memory_order_relaxed); // the preset sets its own step
            presetRequested.store(true, std::memory_order_release);
        }
        break;
    case 1:
        rate.store(value, std::memory_order_relaxed);
        rateRequested.store(true, std::memory_order_release);
        break;
    case 2:
        feedbackKnob.store(value, std::memory_order_relaxed);
        feedbackRequested.store(true, std::memory_order_release);
        break;
    default: break;
    }
}

double CEffectFlangers::tempo() const { return source != nullptr ? source->getBpm() : 120.0; }

// The step that takes the sweep down and up once over beatMultiple7(rate) beats.
double CEffectFlangers::beatStep() const
{
    // 2646000 is 44100 * 60, the frames in a minute. For variant 0 the range is 133 frames, so at
    // 120 BPM (22050 frames per beat) a sweep of one beat steps 266 / 22050, about 0.012 per
    // frame. Tempos below 60 count as 60.
    const double framesPerBeat = 2646000.0 / std::max(60.0, tempo());
    const float beats = beatMultiple7(static_cast<float>(rate.load(std::memory_order_relaxed)) / 1000.0f);
    return 2.0 * double(upper - lower) / framesPerBeat / double(beats);
}

void CEffectFlangers::clearLines()
{
    std::fill(lineLeft.get(), lineLeft.get() + length, 0.0f);
    std::fill(lineRight.get(), lineRight.get() + length, 0.0f);
    writeIndex = 0;
    readIndex1 = 0;
    readIndex2 = 0;
}

void CEffectFlangers::configure()
{
    const int32_t v = variant.load(std::memory_order_relaxed);
    // Checked again here because the variant may have been overwritten with an unknown value after
    // the request was raised.
    if (v < 0 || v > 5)
        return;
    appliedVariant = v;
    const Preset& preset = kPresets[v];
    dry = preset.dry;
    wet = preset.wet;
    depth = preset.depthMs;
    minimumDelay = std::min(preset.minimumDelayMs, maximumDelay);
    const float p = static_cast<float>(feedbackKnob.load(std::memory_order_relaxed)) / 1000.0f;
    feedback = v <= 3 ? feedbackFromKnob(v, p) : preset.fixedFeedback;
    clearLines();
    // The extra 2 frames keep the read point behind the write point even at the shortest delay.
    // Variant 0 (2 ms, depth 3 ms) gives upper = 11025 - 90 = 10935, lower = 10802 and a starting
    // position of 10868.
    upper = length - (sampleRate * minimumDelay / 1000 + 2);
    lower = static_cast<int32_t>(std::floor(static_cast<float>(upper) - static_cast<float>(sampleRate) * depth / 1000.0f));
    if (lower < 0)
        lower = 0;
    position = (upper + lower) / 2;
    if (v <= 2)
        step = beatStep();
    else if (v == 4)
        step = (static_cast<float>(rate.load(std::memory_order_relaxed)) / 1000.0f * 120.0f + 30.0f) * 0.001;
    else
        step = (p * 120.0f + 30.0f) * 0.001;
}

void CEffectFlangers::applyRate()
{
    if (appliedVariant <= 2)
        step = beatStep();
    else
        step = (static_cast<float>(rate.load(std::memory_order_relaxed)) / 1000.0f * 120.0f + 30.0f) * 0.001;
}

void CEffectFlangers::applyFeedbackKnob()
{
    if (appliedVariant <= 3)
        feedback = feedbackFromKnob(appliedVariant, static_cast<float>(feedbackKnob.load(std::memory_order_relaxed)) / 1000.0f);
}

void CEffectFlangers::applyRequests()
{
    // The preset goes first, since the rate and feedback steps depend on appliedVariant and must
    // not be overwritten by configure.
    if (takeFlag(presetRequested))
        configure();
    if (takeResetRequest()) {
        clearLines();
        position = (upper + lower) / 2;
    }
    if (takeFlag(rateRequested))
        applyRate();
    if (takeFlag(feedbackRequested))
        applyFeedbackKnob();
}

void CEffectFlangers::process(float* block, int frames, float)
{
    // Requests are taken even while stopped, so changes made then are already in place when
    // playing starts.
    applyRequests();
    if (!isRunning())
        return;
    float* lines[2] = {lineLeft.get(), lineRight.get()};
    for (int i = 0; i < frames; ++i) {
        const double f = position - std::floor(position);
        for (int channel = 0; channel < 2; ++channel) {
            float* line = lines[channel];
            // readIndex1 holds the newer sample and readIndex2 the one before it. As the fraction
            // grows the weight moves to the newer one, so the delay shrinks smoothly.
            const float delayed = static_cast<float>(line[readIndex1] * f + line[readIndex2] * (1.0 - f));
            const float fed = delayed * feedback + block[2 * i + channel];
            line[writeIndex] = fed;
            // The dry share is taken after feedback is added, so it carries the recirculated sound
            // as well as the input.
            block[2 * i + channel] = fed * dry + delayed * wet;
        }
        if (++writeIndex >= length)
            writeIndex = 0;
        position += step;
        // Computed after both indices have moved, ready for the next frame, whose fraction comes
        // from this same position.
        readIndex1 = (writeIndex + static_cast<int32_t>(std::lrint(std::floor(position)))) % length;
        if (readIndex1 < 0)
            readIndex1 += length;
        // The second index stops at 0 instead of wrapping to the line's end: one frame per pass
        // interpolates towards the line's first sample, a small colouring of the sound.
        readIndex2 = std::max(readIndex1 - 1, 0);
        // The turn comes just after a limit is passed, so position can overshoot by up to one
        // step.
        if (position > upper || position < lower)
            step = -step;
    }
}
