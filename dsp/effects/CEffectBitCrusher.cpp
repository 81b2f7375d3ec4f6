/*
 * Gives the base 8 steps and amount 1000, so it starts with 8 + 14 = 22 bits cleared.
 */
#include "dsp/effects/CEffectBitCrusher.h"

CEffectBitCrusher::CEffectBitCrusher(void* ownerObject, ZBAudioSource* tempoSource) : CEffectBitReduction(ownerObject, tempoSource, 8, 1000) {}
