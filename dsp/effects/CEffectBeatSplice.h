#pragma once

#include "dsp/effects/CEffectBitReduction.h"

// Bit reduction driven by its amount: clears 14 to 23 low-order bits; it starts at the finest
// setting. With all 23 cleared every sample in [0, 1) becomes 0 and every one in [-1, 0) -1.
class CEffectBeatSplice : public CEffectBitReduction {
public:
    CEffectBeatSplice(void* owner, ZBAudioSource* source);
};
