#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/effects/CEffect.h"

// Reduces the resolution of every sample by clearing low-order bits of its 24-bit value. The
// amount (parameter 0, 0..1000) chooses how many bits, from 14 up to a top the subclass sets;
// the sound grows coarser with the amount.
class CEffectBitReduction : public CEffect {
public:
    ~CEffectBitReduction() override;

    void reserved6() override;
    void start() override;
    void stop() override;
    void reset() override;
    bool hasDryWet() override;
    void process(float* block, int frames, float bpm) override;
    int getParameter(int index) override;
    void setParameter(int index, int value) override;

    int bitsCleared() const { return bits.load(std::memory_order_relaxed); } // any thread

protected:
    // bitSteps: how many bits above 14 the full amount clears.
    CEffectBitReduction(void* owner, ZBAudioSource* source, int bitSteps, int defaultAmount);

private:
    static constexpr int kFewestBits = 14;

    const int steps;
    const float scale = 8388608.0f; // 2^23: full scale as a 24-bit integer
    std::atomic<int32_t> bits{kFewestBits};
    std::atomic<int32_t> mask{0};
    std::atomic<int32_t> amount{0};
};
