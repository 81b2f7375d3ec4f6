/*
 * Limits left and right through two separately kept compressors that get identical settings once,
 * in the constructor. start() and reset() only post a clear request, and process() carries it out
 * before feeding samples through in order, because each compressor carries state from one sample
 * to the next.
 */
#include "dsp/effects/CEffectDynamics.h"

#include <cmath>

namespace {

void configureAsLimiter(ZBDRCompressor& compressor)
{
    compressor.setSampleRate(44100.0f);
    compressor.setUseRMS(false);
    compressor.setAttackTime(0.001f);
    compressor.setReleaseTime(0.2f);
    compressor.setThreshold(-0.2f);
    compressor.setRatio(100.0f);
    compressor.setKneeWidth(0.0f);
    compressor.setMakeupGain(0.0f);
    // 44100 * 0.0012 = 52.92, which rounds to 53, the value of kLookaheadSamples.
    compressor.setLookaheadSamples(static_cast<int32_t>(std::lrintf(44100.0f * 0.0012f)));
}

} // namespace

CEffectDynamics::CEffectDynamics(void* ownerObject, ZBAudioSource* tempoSource) : CEffect(ownerObject, tempoSource)
{
    left.reset();
    right.reset();
    configureAsLimiter(left);
    configureAsLimiter(right);
}

CEffectDynamics::~CEffectDynamics() = default;

void CEffectDynamics::reserved6() {}

void CEffectDynamics::start()
{
    reset();
    running.store(1, std::memory_order_release);
}

void CEffectDynamics::stop() { running.store(0, std::memory_order_release); }

void CEffectDynamics::reset() { requestReset(); }

void CEffectDynamics::setParameter(int, int) {}

void CEffectDynamics::process(float* block, int frames, float)
{
    // Checked before the request is taken, so a reset made while stopped stays pending. start()
    // posts its request before setting running, so a block that sees the effect running also sees
    // the request and begins with cleared compressors.
    if (!isRunning())
        return;
    if (takeResetRequest()) {
        left.reset();
        right.reset();
    }
    for (int i = 0; i < frames; ++i) {
        block[2 * i] = left.processSample(block[2 * i]);
        block[2 * i + 1] = right.processSample(block[2 * i + 1]);
    }
}
