#include "dsp/effects/CEffectAmplitudes.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kRadiansPerFrameAt1Hz = 2.0 * std::numbers::pi / 44100.0;

} // namespace

CEffectAmplitudes::CEffectAmplitudes(void* ownerObject, ZBAudioSource* tempoSource) : CEffect(ownerObject, tempoSource) {}

CEffectAmplitudes::~CEffectAmplitudes() = default;

void CEffectAmplitudes::reserved6() {}

void CEffectAmplitudes::start()
{
    reset();
    running.store(1, std::memory_order_release);
}

void CEffectAmplitudes::stop() { running.store(0, std::memory_order_release); }

void CEffectAmplitudes::reset() { requestReset(); }

int CEffectAmplitudes::getParameter(int index) { return index == 1 ? rate.load(std::memory_order_relaxed) : 0; }

void CEffectAmplitudes::setParameter(int index, int value)
{
    if (index == 0 && (value == 0 || value == 1))
        variant.store(value, std::memory_order_relaxed);
    else if (index == 1)
        rate.store(value, std::memory_order_relaxed);
}

// Moves the phase reached since the counter restarted into the offset (kept within one turn,
// so the float offset loses no precision over a long set) and restarts the counter.
void CEffectAmplitudes::foldPhase(double cyclesPerBeat)
{
    const double reached = double(counter) * kRadiansPerFrameAt1Hz * double(lastBpm) / 60.0 * cyclesPerBeat;
    phaseOffset = static_cast<float>(std::remainder(double(phaseOffset) + reached, 2.0 * std::numbers::pi));
    counter = 0;
}

void CEffectAmplitudes::process(float* block, int frames, float bpm)
{
    if (takeResetRequest()) {
        counter = -1;
        phaseOffset = 0;
    }
    if (!isRunning())
        return;
    const bool autoPan = variant.load(std::memory_order_relaxed) == 1;
    const double multiple = beatMultiple5(static_cast<float>(rate.load(std::memory_order_relaxed)) / 1000.0f);
    const double cyclesPerBeat = autoPan ? 1.0 / multiple : multiple;
    if (bpm == 0.0f)
        bpm = 120.0f;
    if (bpm != lastBpm) {
        foldPhase(cyclesPerBeat);
        lastBpm = bpm;
    }
    if (counter >= kFoldCounterAt)
        foldPhase(cyclesPerBeat);

    // cos(counter * w + offset) advanced by rotating a unit vector one step per frame: exact at
    // the start of the block, and off by far less than a float's precision at its end.
    const double w = kRadiansPerFrameAt1Hz * double(bpm) / 60.0 * cyclesPerBeat;
    const double startPhase = double(counter) * w + double(phaseOffset);
    double c = std::cos(startPhase), s = std::sin(startPhase);
    const double stepC = std::cos(w), stepS = std::sin(w);
    for (int i = 0; i < frames; ++i) {
        const float g = static_cast<float>(c * 0.5 + 0.5);
        block[2 * i] *= g;
        block[2 * i + 1] *= autoPan ? 1.0f - g : g;
        const double nextC = c * stepC - s * stepS;
        s = s * stepC + c * stepS;
        c = nextC;
    }
    counter += frames;
}
