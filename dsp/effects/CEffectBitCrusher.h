#pragma once

#include "dsp/effects/CEffectBitReduction.h"

// Bit reduction driven by its amount: clears 14 to 22 low-order bits; it starts at the
// coarsest setting.
class CEffectBitCrusher : public CEffectBitReduction {
public:
    CEffectBitCrusher(void* owner, ZBAudioSource* source);
};
