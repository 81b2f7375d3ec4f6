/*
 * Gives the base 9 steps and amount 0, so the first mask clears 14 bits.
 */
#include "dsp/effects/CEffectBeatSplice.h"

CEffectBeatSplice::CEffectBeatSplice(void* ownerObject, ZBAudioSource* tempoSource) : CEffectBitReduction(ownerObject, tempoSource, 9, 0) {}
