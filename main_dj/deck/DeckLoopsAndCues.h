#pragma once

#include <array>
#include <cstdint>

#include "main_dj/shell/ControlCallbacks.h"

// The control callbacks of a deck's loops and cue points: the loop-length buttons, loop in, out
// and reloop, halving, doubling and moving the loop, slip mode, the eight saved-loop pads, the
// sixteen hot-cue pads with cue in and cue out, and the cue-loop, cue-pitch, loop-roll and slicer
// pad rows. The loops and cue points live in the deck player; these pick its operation, length
// or slot, and the pad lights follow (main_dj/deck/DeckDisplays.h).
//
// GUI thread (pointer, keys and queued controller messages alike). A deck other than 0 and 1, a
// cue point outside 0..17, a saved loop outside 0..7 or a pad outside 0..7 comes from outside
// (a script, a learned shortcut): it is ignored, and the first one of each kind is logged.

ZB_DECLARE_CONTROL_CALLBACK(FDeckLoopLength)
ZB_DECLARE_CONTROL_CALLBACK(FDeckLoopLengthRightPress)
ZB_DECLARE_CONTROL_CALLBACK(FDeckLoopLengthRightRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckLoopInEnd)
ZB_DECLARE_CONTROL_CALLBACK(FDeckLoopOut)
ZB_DECLARE_CONTROL_CALLBACK(FDeckLoopReloop)
ZB_DECLARE_CONTROL_CALLBACK(FDeckLoopOutOrReloop)
ZB_DECLARE_CONTROL_CALLBACK(FDeckLoopLess)
ZB_DECLARE_CONTROL_CALLBACK(FDeckLoopMore)
ZB_DECLARE_CONTROL_CALLBACK(FDeckLoopNext)
ZB_DECLARE_CONTROL_CALLBACK(FDeckLoopPrev)
ZB_DECLARE_CONTROL_CALLBACK(FDeckLoopMode)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSavedLoop)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSavedLoopRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSavedLoopRightPress)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSavedLoopSet)
ZB_DECLARE_CONTROL_CALLBACK(FDeckCuePos)
ZB_DECLARE_CONTROL_CALLBACK(FDeckResetPadSlot)
ZB_DECLARE_CONTROL_CALLBACK(FDeckClearCuePos)
ZB_DECLARE_CONTROL_CALLBACK(FDeckCueInOut)
ZB_DECLARE_CONTROL_CALLBACK(FDeckCuePosClear)
ZB_DECLARE_CONTROL_CALLBACK(FDeckCueLoop)
ZB_DECLARE_CONTROL_CALLBACK(FDeckExitLoopOnRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckCuePitch)
ZB_DECLARE_CONTROL_CALLBACK(FDeckLoopRoll)
ZB_DECLARE_CONTROL_CALLBACK(FDeckLoopRollRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSlicer)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSlicerRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSlicerLoop)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSlicerLoopRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSlicerEnable)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSlicerLoopEnable)

// Every callback of this file by name, for the registry.
#define ZB_DECK_LOOP_CONTROL_CALLBACKS(X) \
    X(FDeckLoopLength) X(FDeckLoopLengthRightPress) X(FDeckLoopLengthRightRelease) X(FDeckLoopInEnd) \
    X(FDeckLoopOut) X(FDeckLoopReloop) X(FDeckLoopOutOrReloop) X(FDeckLoopLess) X(FDeckLoopMore) \
    X(FDeckLoopNext) X(FDeckLoopPrev) X(FDeckLoopMode) X(FDeckSavedLoop) X(FDeckSavedLoopRelease) \
    X(FDeckSavedLoopRightPress) X(FDeckSavedLoopSet) X(FDeckCuePos) X(FDeckResetPadSlot) X(FDeckClearCuePos) \
    X(FDeckCueInOut) X(FDeckCuePosClear) X(FDeckCueLoop) X(FDeckExitLoopOnRelease) X(FDeckCuePitch) \
    X(FDeckLoopRoll) X(FDeckLoopRollRelease) X(FDeckSlicer) X(FDeckSlicerRelease) X(FDeckSlicerLoop) \
    X(FDeckSlicerLoopRelease) X(FDeckSlicerEnable) X(FDeckSlicerLoopEnable)

// The ten loop-length buttons and their lengths in 1/64 beat (their tags).
struct ZBLoopLengthButton {
    const char* name;
    int32_t length;
};
inline constexpr std::array<ZBLoopLengthButton, 10> kLoopLengthButtons = {{
    {"deck_loop_sixteenth", 4}, {"deck_loop_eighth", 8}, {"deck_loop_quarter", 16}, {"deck_loop_half", 32},
    {"deck_loop_1", 64}, {"deck_loop_2", 128}, {"deck_loop_4", 256}, {"deck_loop_8", 512},
    {"deck_loop_16", 1024}, {"deck_loop_32", 2048},
}};

// The key step a cue-pitch pad plays at, in semitones: 0, +1, +2, +3, -1, -2, -3, -4 for pads
// 0..7, 0 for any other tag.
int32_t cuePitchSemitones(int32_t pad);

// Slip mode for loops on both decks, shown on their loop-mode switches (without running them).
void applySlipModeForLoops(bool on);

// One pass of the hold counters of a deck's pads (the per-frame update, once every ten frames):
// a counter held through three passes goes back to -1 and clears what its pad holds, the pad's
// own cue point or saved loop, whatever pad was pressed since.
void stepCuePadHolds(int32_t deck);
void stepSavedLoopPadHolds(int32_t deck);
