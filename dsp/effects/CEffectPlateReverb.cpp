/*
 * Splits an interleaved stereo block into two work buffers, runs the reverb engine on them and
 * interleaves the result back. Control calls only store values and raise flags; process applies a
 * reset first and then a preset, before it checks whether the effect is running. The constructor
 * does all the sizing and applies preset 0 directly, so the engine is set up before the first
 * block.
 */
#include "dsp/effects/CEffectPlateReverb.h"

#include "dsp/effects/ZB_nrev.h"

namespace {

// The rows of kPresets fill these fields by position, so a reordered field needs its column moved
// too.
struct PlatePreset {
    float roomSize, wet, dry, allpassFeedback, damp, damp2, damp3, width, preDelay;
};

constexpr PlatePreset kPresets[CEffectPlateReverb::kPresetCount] = {
    {2.05f, -10.0f, -2.0f, 0.65f, 0.3f, 0.7f, 0.43f, 0.9f, 10.0f},
    {3.05f, -15.0f, -2.0f, 0.6f, 0.85f, 0.85f, 0.1f, 1.0f, 15.0f},
    {1.0f, -10.0f, -2.0f, 0.7f, 0.4f, 0.2f, 0.25f, 0.9f, 1.0f},
    {1.0f, -10.0f, -2.0f, 0.6f, 0.9f, 0.9f, 0.1f, 1.0f, 0.0f},
    {2.98f, -15.0f, -2.0f, 0.6f, 0.21f, 0.6f, 0.05f, 1.0f, 20.0f},
    {1.07f, -10.0f, -2.0f, 0.56f, 0.9f, 0.9f, 0.2f, 1.0f, 5.0f},
};

// Matches the largest preDelay in kPresets; a preset with a longer one needs this raised, as the
// lines are reserved only in the constructor.
constexpr int kLongestPreDelayFrames = 882; // 20 ms at 44.1 kHz

} // namespace

CEffectPlateReverb::CEffectPlateReverb(void* ownerObject, ZBAudioSource* tempoSource)
    : CEffect(ownerObject, tempoSource), engine(std::make_unique<ZB_nrev>()), workL(new float[kMaxBlockFrames]()),
      workR(new float[kMaxBlockFrames]())
{
    engine->setOversampling(1, 101);
    engine->setSampleRate(44100.0f);
    engine->reserveInitialDelay(kLongestPreDelayFrames);
    engine->growWave(kMaxBlockFrames);
    applyPreset(0);
}

CEffectPlateReverb::~CEffectPlateReverb() = default;

void CEffectPlateReverb::start()
{
    // Requests a clear, so the tail left from before the last stop is not heard.
    reset();
    running.store(1, std::memory_order_release);
}

void CEffectPlateReverb::stop() { running.store(0, std::memory_order_release); }

void CEffectPlateReverb::reset() { requestReset(); }

int CEffectPlateReverb::getParameter(int index) { return index == 0 ? preset.load(std::memory_order_relaxed) : 0; }

void CEffectPlateReverb::setParameter(int index, int value)
{
    if (index != 0)
        return;
    preset.store(value, std::memory_order_relaxed);
    presetRequested.store(true, std::memory_order_release);
}

// The network keeps its state across presets; the pre-delay lines carry what they hold.
void CEffectPlateReverb::applyPreset(int index)
{
    // An unknown preset leaves the engine's settings as they were, though getParameter still
    // reports the stored number.
    if (index < 0 || index >= kPresetCount)
        return;
    const PlatePreset& p = kPresets[index];
    engine->setRoomSize(p.roomSize);
    engine->setWet(p.wet);
    engine->setDry(p.dry);
    engine->setAllpassFeedback(p.allpassFeedback);
    engine->setDamp(p.damp);
    engine->setDamp2(p.damp2);
    engine->setDamp3(p.damp3);
    engine->setWidth(p.width);
    engine->setPreDelay(p.preDelay);
}

void CEffectPlateReverb::process(float* block, int frames, float)
{
    if (takeResetRequest())
        engine->clear();
    // The flag is taken before the number is read, so a preset stored during this step raises the
    // flag again and is applied at the next block.
    if (presetRequested.load(std::memory_order_relaxed) && presetRequested.exchange(false, std::memory_order_acquire))
        applyPreset(preset.load(std::memory_order_relaxed));
    // The work buffers hold kMaxBlockFrames samples each; a longer block would run past them.
    if (!isRunning() || frames > kMaxBlockFrames || frames <= 0)
        return;
    float* left = workL.get();
    float* right = workR.get();
    for (int i = 0; i < frames; ++i) {
        left[i] = block[2 * i];
        right[i] = block[2 * i + 1];
    }
    // Works in place, so the engine has to accept the same memory as input and output.
    engine->process(left, right, left, right, frames);
    for (int i = 0; i < frames; ++i) {
        block[2 * i] = left[i];
        block[2 * i + 1] = right[i];
    }
}
