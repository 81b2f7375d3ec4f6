#pragma once

#include <cstdint>

#include "main_dj/shell/ControlCallbacks.h"

// The control callbacks of the deck effects: the ten effects' own buttons and knobs, the two FX
// units of each deck that stand for a chosen effect, the X-Y pad that drives two effects at once,
// the limiter switch and the legacy effect-selection buttons that only show a message. They run
// on the thread that delivers control events, under the skin lock; the mixer channel takes the
// values at its next block.

#define ZB_DECK_EFFECT_CONTROL_CALLBACKS(X) \
    X(FDeckFxOn) X(FDeckFxAmount) X(FDeckFxParam1) X(FDeckFxParam2) X(FDeckFxChooseFx) X(FDeckFxNext) \
    X(FDeckFxPrev) X(FDeckFxToggle) X(FDeckFxDryWet) X(FDeckFxParam1Knob) X(FDeckFxParam2Knob) \
    X(FDeckPadFxMove) X(FDeckAudioFxPrevX) X(FDeckAudioFxNextX) X(FDeckAudioFxPrevY) X(FDeckAudioFxNextY) \
    X(FLimiter) X(FFxAdd) X(FFxMasterAdd) X(FFxMicAdd) X(FFxSel) X(FFxMasterSel) X(FFxMicSel) X(FFxSamplesSel)
#define ZB_DECK_EFFECT_MOVE_CALLBACKS(X) X(FDeckPadFx)

ZB_DECK_EFFECT_CONTROL_CALLBACKS(ZB_DECLARE_CONTROL_CALLBACK)
ZB_DECK_EFFECT_MOVE_CALLBACKS(ZB_DECLARE_MOVE_CALLBACK)

// The row whose names the labels of each FX unit show, per deck and unit; -1 until the first
// update writes them.
extern int32_t deckLabelledEffect[2][2];
// The rows the pad's X and Y axes drive, per deck.
extern int32_t padEffectX[2];
extern int32_t padEffectY[2];
// Puts the units' and the pad's rows back to their start (start-up and tests).
void resetDeckEffectState();

// Makes FX unit 0 or 1 of deck 0 or 1 show its chosen effect: toggle, knobs and value texts
// always, labels and parameter drop-downs only when the chosen row changed.
void updateDeckEffect(int32_t unit, int32_t deck);
// Drives the pad's two effects: with switchEffects both go on or off first; then the X effect's
// amount is x and the Y effect's y (0..1), Y last so it wins when both axes hold one row.
void setPadFxPoint(int32_t deck, float x, float y, bool switchEffects, bool on);
// Shows the "Limiter" setting on the limiter switch (without its callback) and in the engine.
void applyLimiterPreference(int32_t on);
// Resets both decks' cutoff-filter knobs to neutral and ranges them from "CutoffFilter".
void applyCutoffFilterRange();
// A unit knob's 0..1000 as a controller's 0..127 step: value × 127 / 1000, a half to the even
// neighbour.
int32_t unitKnobToControllerStep(int32_t value);
