/*
 * Decides when an effect runs and how its output reaches the caller's block. processMix and
 * processByAmount start the effect at the first block that should be heard, hand process() pieces
 * of bounded length, and stop and then reset it once the amount drops to nothing. The remaining
 * virtual methods are neutral defaults for subclasses to override, and the beat tables turn a knob
 * position into a tempo multiple.
 */
#include "dsp/effects/CEffect.h"

#include <algorithm>
#include <cstring>

float beatMultiple3(float x)
{
    if (x > 0.666f)
        return 2.0f;
    if (x > 0.333f)
        return 1.0f;
    return 0.5f;
}

// Tests run from the top down and the first one passed wins. The bounds are strict: parameter 400
// gives x = 0.4, fails the 0.4 test and returns 2, while 401 returns 4.
float beatMultiple5(float x)
{
    if (x > 0.8f)
        return 16.0f;
    if (x > 0.6f)
        return 8.0f;
    if (x > 0.4f)
        return 4.0f;
    if (x > 0.2f)
        return 2.0f;
    return 1.0f;
}

float beatMultiple7(float x)
{
    if (x > 0.857f)
        return 16.0f;
    if (x > 0.714f)
        return 8.0f;
    if (x > 0.571f)
        return 4.0f;
    if (x > 0.428f)
        return 2.0f;
    if (x > 0.285f)
        return 1.0f;
    if (x > 0.142f)
        return 0.5f;
    return 0.25f;
}

bool initializeEffects() { return true; }
bool uninitializeEffects() { return true; }

CEffect::CEffect(void* ownerObject, ZBAudioSource* tempoSource)
    : owner(ownerObject), scratch(new float[2 * kMaxBlockFrames]()), source(tempoSource)
{
}

CEffect::~CEffect() = default;

void CEffect::reserved1() {}
int CEffect::reserved2() { return 0; }
int CEffect::reserved3() { return 0; }
int CEffect::reserved4(int32_t& first, int32_t& second)
{
    first = 0;
    second = 0;
    return 0;
}
void CEffect::reserved5() {}
void CEffect::reserved6() {}

void CEffect::start() { running.store(1, std::memory_order_release); }
void CEffect::stop() { running.store(0, std::memory_order_release); }
void CEffect::reset() {}

void CEffect::setMix(float value) { mix.store(value, std::memory_order_relaxed); }
float CEffect::getMix() { return mix.load(std::memory_order_relaxed); }
bool CEffect::hasDryWet() { return true; }

void CEffect::processMix(float* block, int frames, float bpm)
{
    // One reading for the whole block, so a mix changed meanwhile cannot blend one half of the
    // block with the old dry share and the other with the new.
    const float wetShare = mix.load(std::memory_order_relaxed);
    // Negating the comparison sends NaN here too, since NaN fails every ordered comparison. The
    // isRunning() check makes the stop and reset happen once per silence, not at each silent
    // block.
    if (!(wetShare > 0.0f)) {
        if (isRunning()) {
            stop();
            reset();
        }
        return;
    }
    if (!isRunning())
        start();
    const float dryShare = 1.0f - wetShare;
    for (int done = 0; done < frames; done += kMaxBlockFrames) {
        const int count = std::min(kMaxBlockFrames, frames - done);
        float* piece = block + 2 * done;
        // Close to fully wet, the effect works directly on the block and the last 2.5 percent of
        // dry signal is dropped. This saves the copy and keeps a mix above 1 from producing a
        // negative dry share.
        if (wetShare > 0.975f) {
            process(piece, count, bpm);
            continue;
        }
        float* wet = scratch.get();
        // process() overwrites its input, so it gets a copy and the piece keeps the dry signal for
        // the blend. The copy fits because scratch holds kMaxBlockFrames stereo frames.
        std::memcpy(wet, piece, sizeof(float) * 2 * static_cast<size_t>(count));
        process(wet, count, bpm);
        for (int i = 0; i < 2 * count; ++i)
            piece[i] = wet[i] * wetShare + piece[i] * dryShare;
    }
}

void CEffect::processByAmount(float* block, int frames, float bpm)
{
    // The base getParameter returns 0, so an effect driven this way must override it or it is
    // never started here.
    if (getParameter(0) > 0) {
        if (!isRunning())
            start();
        for (int done = 0; done < frames; done += kMaxBlockFrames)
            process(block + 2 * done, std::min(kMaxBlockFrames, frames - done), bpm);
    } else if (isRunning()) {
        stop();
        reset();
    }
}

int CEffect::reserved7() { return 0; }
int CEffect::getParameterText(int, char*, char*, char*) { return 0; }
int CEffect::getParameter(int) { return 0; }
void CEffect::setParameter(int, int) {}
void CEffect::reserved8() {}
void CEffect::reserved9() {}
void CEffect::reserved10() {}
