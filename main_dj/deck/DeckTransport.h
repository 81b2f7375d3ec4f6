#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "main_dj/shell/ControlCallbacks.h"

class CSoundSource;

// The control callbacks that move a deck: play and cue, skipping and searching, pitch and key,
// bends, brake and reverse, the jog wheel and the waveform, the live input, eject and the
// channel buttons of the deck block. They run on the GUI thread (pointer, keys and queued MIDI
// alike) and act on decks 0 and 1; a missing deck player, mixer, channel or window makes them do
// nothing. Questions and hints are posted to open after the event that raised them.

ZB_DECLARE_CONTROL_CALLBACK(FDeckPlayPause)
ZB_DECLARE_CONTROL_CALLBACK(FDeckPlayLive)
ZB_DECLARE_CONTROL_CALLBACK(FDeckCue)
ZB_DECLARE_CONTROL_CALLBACK(FDeckCueRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckCuePlay)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSetCue)
ZB_DECLARE_CONTROL_CALLBACK(FDeckBackToTop)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSeek)
ZB_DECLARE_CONTROL_CALLBACK(FDeckProgress)
ZB_DECLARE_CONTROL_CALLBACK(FDeckTimeMode)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSkipBar)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSkipBarPrev)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSkipBeat)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSkipBeatPrev)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSkip)
ZB_DECLARE_CONTROL_CALLBACK(FDeckFwd)
ZB_DECLARE_CONTROL_CALLBACK(FDeckFwdRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckRev)
ZB_DECLARE_CONTROL_CALLBACK(FDeckRevRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSearchLeft)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSearchLeftRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSearchRight)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSearchRightRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckPitch)
ZB_DECLARE_CONTROL_CALLBACK(FDeckPitchRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckResetPitch)
ZB_DECLARE_CONTROL_CALLBACK(FDeckBendDown)
ZB_DECLARE_CONTROL_CALLBACK(FDeckBendDownRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckBendUp)
ZB_DECLARE_CONTROL_CALLBACK(FDeckBendUpRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckPitchKey)
ZB_DECLARE_CONTROL_CALLBACK(FDeckPitchKeyRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckKeyUpDown)
ZB_DECLARE_CONTROL_CALLBACK(FDeckKeyLock)
ZB_DECLARE_CONTROL_CALLBACK(FDeckReverse)
ZB_DECLARE_CONTROL_CALLBACK(FDeckBrake)
ZB_DECLARE_CONTROL_CALLBACK(FDeckScratch)
ZB_DECLARE_CONTROL_CALLBACK(FDeckWheel)
ZB_DECLARE_CONTROL_CALLBACK(FDeckWheelRelease)
ZB_DECLARE_CONTROL_CALLBACK(FSoundDisplayRelease)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSdZoomLess)
ZB_DECLARE_CONTROL_CALLBACK(FDeckSdZoomMore)
ZB_DECLARE_CONTROL_CALLBACK(FDeckAnalogIn)
ZB_DECLARE_CONTROL_CALLBACK(setDeckTimecodeIn)
ZB_DECLARE_CONTROL_CALLBACK(FDeckTimecodeRelative)
ZB_DECLARE_CONTROL_CALLBACK(FDeckEject)
ZB_DECLARE_CONTROL_CALLBACK(FDeckCfAssignLeft)
ZB_DECLARE_CONTROL_CALLBACK(FDeckCfAssignThru)
ZB_DECLARE_CONTROL_CALLBACK(FDeckCfAssignRight)
ZB_DECLARE_CONTROL_CALLBACK(FDeckMonitor)
ZB_DECLARE_CONTROL_CALLBACK(FDeckCutoffFilter)
ZB_DECLARE_CONTROL_CALLBACK(FDeckStemMute)
ZB_DECLARE_CONTROL_CALLBACK(FDeckStemVolume)
ZB_DECLARE_CONTROL_CALLBACK(FDeckStemVolumeRelease)
ZB_DECLARE_MOVE_CALLBACK(FDeckWheelRightPress)
ZB_DECLARE_MOVE_CALLBACK(FDeckWheelMouseDown)
ZB_DECLARE_MOVE_CALLBACK(FDeckWheelMouseMove)
ZB_DECLARE_MOVE_CALLBACK(FDeckWheelMove)

// Every callback of this file by name, for the registry.
#define ZB_DECK_TRANSPORT_CONTROL_CALLBACKS(X) \
    X(FDeckPlayPause) X(FDeckPlayLive) X(FDeckCue) X(FDeckCueRelease) X(FDeckCuePlay) X(FDeckSetCue) \
    X(FDeckBackToTop) X(FDeckSeek) X(FDeckProgress) X(FDeckTimeMode) X(FDeckSkipBar) X(FDeckSkipBarPrev) \
    X(FDeckSkipBeat) X(FDeckSkipBeatPrev) X(FDeckSkip) X(FDeckFwd) X(FDeckFwdRelease) X(FDeckRev) \
    X(FDeckRevRelease) X(FDeckSearchLeft) X(FDeckSearchLeftRelease) X(FDeckSearchRight) \
    X(FDeckSearchRightRelease) X(FDeckPitch) X(FDeckPitchRelease) X(FDeckResetPitch) X(FDeckBendDown) \
    X(FDeckBendDownRelease) X(FDeckBendUp) X(FDeckBendUpRelease) X(FDeckPitchKey) X(FDeckPitchKeyRelease) \
    X(FDeckKeyUpDown) X(FDeckKeyLock) X(FDeckReverse) X(FDeckBrake) X(FDeckScratch) X(FDeckWheel) \
    X(FDeckWheelRelease) X(FSoundDisplayRelease) X(FDeckSdZoomLess) X(FDeckSdZoomMore) X(FDeckAnalogIn) \
    X(setDeckTimecodeIn) X(FDeckTimecodeRelative) X(FDeckEject) X(FDeckCfAssignLeft) X(FDeckCfAssignThru) \
    X(FDeckCfAssignRight) X(FDeckMonitor) X(FDeckCutoffFilter) X(FDeckStemMute) X(FDeckStemVolume) \
    X(FDeckStemVolumeRelease)
#define ZB_DECK_TRANSPORT_MOVE_CALLBACKS(X) \
    X(FDeckWheelRightPress) X(FDeckWheelMouseDown) X(FDeckWheelMouseMove) X(FDeckWheelMove)

// What the deck block keeps per deck (0 and 1). The per-frame update reads and moves it.
struct ZBDeckMotion {
    int32_t fastForward = -1;   // -1 idle, else frames held: the jumps grow with it
    int32_t rewind = -1;
    int32_t slowPitchReset = 0; // 1 while the pitch slider ramps back to 0
};
extern ZBDeckMotion deckMotion[2];
// The time display: 0 elapsed, 1 remaining; set from the "RemainingTime" setting.
extern int32_t timeDisplayMode;
// Puts the per-deck state and the one-time hint back to their start (start-up and tests).
void resetDeckTransportState();

// The pitch text for a deck's pitch in hundredths of a percent: "-" when the deck runs slower,
// two decimals, and the percent sign unless the skin drops it.
std::string formatPitchText(int32_t pitch, bool withPercent);

// Resets a deck's pitch: starts the slow ramp when "UseSlowPitchReset" asks for it and none runs,
// else snaps the slider to 0. Either way a running bend ends where it is.
void resetDeckPitch(int32_t deck);
// Sets the deck's pitch slider range from "PitchRange".
void applyPitchRange(int32_t deck);
// The slider range a "PitchRange" value gives (1600 for an absent or unknown one).
int32_t pitchRangeFor(int32_t setting, bool present);
// Key lock to the deck player, its live input and the key-lock switch; deck -1 for both.
void applyKeyLock(int32_t deck, int32_t on);

// The per-frame update's step of a held rewind or fast forward of a deck: the deck jumps by the
// held counter's seconds and the counter grows. Every frame.
void stepFastSearch(int32_t deck);
// Where one search step of a held rewind (forward false) or fast forward moves the deck, in
// samples at 44100 Hz: counter seconds (1 at 0 and 1, at most 120), kept inside 0..length.
double searchStepTarget(double position, double length, int32_t counter, bool forward);
// The counter after a step: grows by a tenth (at least 1), so the jumps grow while held.
int32_t nextSearchCounter(int32_t counter);
// The per-frame update's pass of the slow pitch reset, once every ten frames: each ramping deck's
// pitch slider moves 10 units toward 0 (deck 0 first); a deck within 10 snaps to 0, but only in a
// pass in which no slider moved before it.
void stepSlowPitchReset();

// A beat-jump pad's moves: count steps of beats (1) or bars (4), direction -1 or 1; false for an
// unknown tag.
struct ZBBeatJump {
    int32_t direction;
    int32_t beatsPerStep;
    int32_t steps;
};
bool beatJumpForTag(int32_t tag, ZBBeatJump& jump);
// The deck's skip operation the pad calls; replaceable by tests.
using ZBSkipAction = std::function<void(int32_t deck, int32_t direction, int32_t beatsPerStep)>;
void setSkipActionForTests(ZBSkipAction action);
