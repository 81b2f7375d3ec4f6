/*
 * Quantises samples with a bit mask that setParameter prepares and process() applies. The control
 * side does the rounding and clamping once per change, so the audio side needs one atomic read per
 * block. No signal history is kept, which is why reset() is empty.
 */
#include "dsp/effects/CEffectBitReduction.h"

#include <algorithm>
#include <cmath>

CEffectBitReduction::CEffectBitReduction(void* ownerObject, ZBAudioSource* tempoSource, int bitSteps, int defaultAmount)
    : CEffect(ownerObject, tempoSource), steps(bitSteps)
{
    // Derives bits and mask from the starting amount. Without this call the mask would stay 0 and
    // a running effect would output silence.
    setParameter(0, defaultAmount);
}

CEffectBitReduction::~CEffectBitReduction() = default;

void CEffectBitReduction::reserved6() {}
void CEffectBitReduction::start() { running.store(1, std::memory_order_release); }
void CEffectBitReduction::stop() { running.store(0, std::memory_order_release); }
void CEffectBitReduction::reset() {}
bool CEffectBitReduction::hasDryWet() { return false; }

int CEffectBitReduction::getParameter(int index) { return index == 0 ? amount.load(std::memory_order_relaxed) : 0; }

void CEffectBitReduction::setParameter(int index, int value)
{
    if (index != 0)
        return;
    amount.store(value, std::memory_order_relaxed);
    const long wanted = std::lrintf(static_cast<float>(value) / 1000.0f * static_cast<float>(steps)) + kFewestBits;
    // The amount is stored unchecked, so the bit count is clamped here. With 9 steps, amount 500
    // gives 4.5, rounded to the even 4, so 18 bits; amount 2000 would give 32, an undefined shift
    // width, and is held at 23.
    const int32_t cleared = static_cast<int32_t>(std::clamp<long>(wanted, kFewestBits, kFewestBits + steps));
    bits.store(cleared, std::memory_order_relaxed);
    mask.store(static_cast<int32_t>(~uint32_t(0) << cleared), std::memory_order_relaxed);
}

void CEffectBitReduction::process(float* block, int frames, float)
{
    if (!isRunning())
        return;
    const int32_t keep = mask.load(std::memory_order_relaxed);
    const float inverse = 1.0f / scale; // a power of two: the division is exact
    // Masking a negative two's complement value rounds it down, not towards zero. With 18 bits
    // cleared the grid is 1/32: 0.1 becomes 0.09375 and -0.1 becomes -0.125.
    for (int i = 0; i < 2 * frames; ++i)
        block[i] = static_cast<float>(static_cast<int32_t>(std::lrintf(block[i] * scale)) & keep) * inverse;
}
