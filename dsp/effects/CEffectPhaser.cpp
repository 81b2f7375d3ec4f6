/*
 * Delays the right channel of an interleaved stereo block through a ring buffer and leaves the
 * left as it is. setParameter only records the knob and raises a flag; process takes it and lets
 * applyDelay place the read index. From then on both indices advance together, so their distance
 * is the delay.
 */
#include "dsp/effects/CEffectPhaser.h"

#include <algorithm>

CEffectPhaser::CEffectPhaser(void* ownerObject, ZBAudioSource* tempoSource)
    : CEffect(ownerObject, tempoSource), line(new float[kLineLength]())
{
    readIndex = length - delay * sampleRate / 1000 - 1;
}

CEffectPhaser::~CEffectPhaser() = default;

void CEffectPhaser::reserved6() {}
void CEffectPhaser::start() { running.store(1, std::memory_order_release); }
void CEffectPhaser::stop() { running.store(0, std::memory_order_release); }
void CEffectPhaser::reset() {}

int CEffectPhaser::getParameter(int index) { return index == 0 ? delayKnob.load(std::memory_order_relaxed) : 0; }

void CEffectPhaser::setParameter(int index, int value)
{
    if (index != 0)
        return;
    delayKnob.store(value, std::memory_order_relaxed);
    delayRequested.store(true, std::memory_order_release);
}

// The line is not cleared: the read position restarts and the channel plays undelayed until it
// comes round to the start of the line.
void CEffectPhaser::applyDelay()
{
    const float knob = static_cast<float>(delayKnob.load(std::memory_order_relaxed));
    // The fraction is dropped: knob 167 gives 25.03 and so 25 ms.
    delay = std::min(static_cast<int32_t>(knob / 1000.0f * 90.0f + 10.0f), maximumDelay);
    channel = 1;
    writeIndex = -1;
    filling = 1;
    // For 25 ms this is 22050 - 1102 - 1 = 20947. Both indices advance before use, so the read
    // index wraps to 0 as the write index reaches 1102, the delay in frames.
    readIndex = length - delay * sampleRate / 1000 - 1;
}

void CEffectPhaser::process(float* block, int frames, float)
{
    if (delayRequested.load(std::memory_order_relaxed) && delayRequested.exchange(false, std::memory_order_acquire))
        applyDelay();
    if (!isRunning() || channel < 0 || delay <= 0)
        return;
    float* samples = line.get();
    for (int i = 0; i < frames; ++i) {
        float& sample = block[2 * i + channel];
        if (++writeIndex >= length)
            writeIndex = 0;
        // Stored before the output below overwrites it, because sample refers into the block.
        samples[writeIndex] = sample;
        if (++readIndex >= length)
            readIndex = 0;
        if (filling == 0)
            sample = samples[readIndex];
        else if (readIndex == 0)
            filling = 0;
    }
}
