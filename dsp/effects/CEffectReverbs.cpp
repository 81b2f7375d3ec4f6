/*
 * Feeds a stereo pair of delay lines and mixes their smoothed taps back into the block. Any
 * parameter change raises one shared flag, on which process has applyVariant derive the taps,
 * gains and feedback afresh from the stored knobs. Both lines share one write index and one set of
 * tap indices, so within a frame these may advance only after both channels have read them.
 */
#include "dsp/effects/CEffectReverbs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/engine/ZBAudioSource.h"

namespace {

float clampUnit(float v) { return std::clamp(v, -1.0f, 1.0f); }

} // namespace

CEffectReverbs::CEffectReverbs(void* ownerObject, ZBAudioSource* tempoSource)
    : CEffect(ownerObject, tempoSource), lineL(new float[kLineLength]()), lineR(new float[kLineLength]())
{
    setParameter(0, 0);
    applyVariant();
    // The variant has just been applied directly, so the request raised by setParameter is dropped
    // rather than repeated at the first block.
    applyRequested.store(false, std::memory_order_relaxed);
}

CEffectReverbs::~CEffectReverbs() = default;

void CEffectReverbs::start()
{
    if (variant.load(std::memory_order_relaxed) == 1)
        setParameter(0, 1); // picks up the source's current tempo
    running.store(1, std::memory_order_release);
}

void CEffectReverbs::stop() { running.store(0, std::memory_order_release); }

void CEffectReverbs::reset() { requestReset(); }

int CEffectReverbs::getParameter(int index)
{
    switch (index) {
    case 1: return timeKnob.load(std::memory_order_relaxed);
    case 2: return feedbackKnob.load(std::memory_order_relaxed);
    default: return 0;
    }
}

void CEffectReverbs::setParameter(int index, int value)
{
    switch (index) {
    case 0: variant.store(value, std::memory_order_relaxed); break;
    case 1: timeKnob.store(value, std::memory_order_relaxed); break;
    case 2: feedbackKnob.store(value, std::memory_order_relaxed); break;
    // An unknown index leaves without raising the request, which would clear the lines for
    // nothing.
    default: return;
    }
    applyRequested.store(true, std::memory_order_release);
}

// Write index and smoothing restart; the tap read indices stay where they are.
void CEffectReverbs::clearLines()
{
    std::memset(lineL.get(), 0, sizeof(float) * kLineLength);
    std::memset(lineR.get(), 0, sizeof(float) * kLineLength);
    writeIndex = 0;
    smoothingL = smoothingR = 0.0f;
}

void CEffectReverbs::setTap(int index, int32_t milliseconds, float gain)
{
    const int64_t scaled = static_cast<int64_t>(sampleRate) * std::min(milliseconds, maximumDelay);
    const int32_t delayFrames = scaled < 1000 ? 1 : static_cast<int32_t>(scaled / 1000);
    // Counts back from a write index of 0. 500 ms is 22050 frames and gives 66150; the full 2000
    // ms gives 0, where each sample is read just before it is overwritten.
    taps[index].readIndex = length - delayFrames;
    taps[index].gain = gain;
}

void CEffectReverbs::applyVariant()
{
    const int32_t which = variant.load(std::memory_order_relaxed);
    // An unknown variant keeps the taps and lines of the last one.
    if (which != 0 && which != 1)
        return;
    const float t = static_cast<float>(timeKnob.load(std::memory_order_relaxed)) / 1000.0f;
    const float f = static_cast<float>(feedbackKnob.load(std::memory_order_relaxed)) / 1000.0f;
    if (which == 0) {
        // With the time knob at 500 the taps fall at 90, 120 and 148 ms.
        setTap(0, static_cast<int32_t>(t * 120.0f + 30.0f), 0.6f);
        setTap(1, static_cast<int32_t>(t * 160.0f + 40.0f), 0.4f);
        setTap(2, static_cast<int32_t>(t * 196.0f + 50.0f), 0.2f);
        tapCount = 3;
        inputGain = 0.85f;
        wet = 0.35f;
        cross = 0.2f;
        // Whole percents from 0.15 to 0.75 for knob values 0..1000. The tap gains add up to 1.2,
        // so the loop gain is at most 0.9 and the tail decays.
        feedback = std::trunc(f * 60.0f + 15.0f) / 100.0f;
    } else {
        const float bpm = source != nullptr ? static_cast<float>(source->getBpm()) : 120.0f;
        // The floor of 60 keeps the longest echo, two beats, at 2000 ms, which just fits the line.
        const float beatsPerMinute = std::max(60.0f, bpm);
        setTap(0, static_cast<int32_t>(std::lrintf(beatMultiple3(t) * 60000.0f / beatsPerMinute)), 0.7f);
        tapCount = 1;
        inputGain = 0.75f;
        wet = 0.8f;
        cross = 0.2f;
        feedback = std::trunc(f * 60.0f + 30.0f) / 100.0f;
    }
    // Must go with the new taps, because setTap placed them relative to a write index of 0.
    clearLines();
}

void CEffectReverbs::process(float* block, int frames, float)
{
    if (takeResetRequest())
        clearLines();
    if (applyRequested.load(std::memory_order_relaxed) && applyRequested.exchange(false, std::memory_order_acquire))
        applyVariant();
    if (!isRunning() || tapCount == 0)
        return;
    float* left = lineL.get();
    float* right = lineR.get();
    for (int i = 0; i < frames; ++i) {
        // Both inputs are read before the block is written, since each line also receives a share
        // of the other channel.
        const float a = inputGain * block[2 * i];
        const float b = inputGain * block[2 * i + 1];

        float sum = 0.0f;
        for (int k = 0; k < tapCount; ++k)
            sum += left[taps[k].readIndex] * taps[k].gain;
        // Averaging with the previous result is a simple low-pass: a lone tap value of 1 comes out
        // as 0.5, 0.25, 0.125. As the result is fed back, each repeat grows duller.
        const float dL = (sum + smoothingL) * 0.5f;
        smoothingL = dL;
        left[writeIndex] = clampUnit(b * cross + a + dL * feedback);
        block[2 * i] = clampUnit(dL * wet + a);

        sum = 0.0f;
        for (int k = 0; k < tapCount; ++k) {
            sum += right[taps[k].readIndex] * taps[k].gain;
            // The taps advance here, after the left loop has used the same positions.
            if (++taps[k].readIndex >= length)
                taps[k].readIndex = 0;
        }
        const float dR = (sum + smoothingR) * 0.5f;
        smoothingR = dR;
        right[writeIndex] = clampUnit(a * cross + b + dR * feedback);
        block[2 * i + 1] = clampUnit(dR * wet + b);

        if (++writeIndex >= length)
            writeIndex = 0;
    }
}
