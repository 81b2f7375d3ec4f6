#pragma once

#include <atomic>
#include <cstdint>
#include <random>

class CLiveInputSource;
class CSoundSource;
class ZBAudioEngine;
class ZBDrawNode;
class ZBMainWindow;
class ZBMixer;
class ZBMixerChannel;
class ZBPreviewPlayer;
class ZBSamplerPlayer;
class ZBSimpleMixZone;
class ZBThread;

// The engine's globals: made only by engine start-up, deleted only by its shutdown, null outside
// that span, and tested for null by every reader. GUI thread unless noted.

extern ZBMainWindow* mainWindow;
inline constexpr int32_t kDeckPlayerSlots = 4;   // decks 0 and 1 are used
extern CSoundSource* deckPlayers[kDeckPlayerSlots];
extern ZBMixer* mixer;
// Inputs 0..3 follow the deck players of the same slot; input 4 is the microphone.
inline constexpr int32_t kLiveInputSlots = 5;
extern CLiveInputSource* liveInputs[kLiveInputSlots];
extern ZBMixerChannel* deckChannels[2];
extern ZBMixerChannel* micChannel;
extern ZBMixerChannel* masterChannel;
extern ZBPreviewPlayer* previewPlayer;
extern ZBSimpleMixZone* mixZone;
extern ZBAudioEngine* audioEngine;
inline constexpr int32_t kSamplerSlots = 8;
extern ZBSamplerPlayer* samplerPlayers[kSamplerSlots];
// The video recorder and the stream sender come with their own subsystems: null until then.
extern void* videoRecorder;
extern void* audioBroadcast;
extern ZBThread* scratchThread;
extern ZBThread* analyzeThread;
// The mixer source numbers of the preview player and the mix zone.
extern int32_t previewMixerSlot;
extern int32_t mixZoneMixerSlot;
// The list control that list commands act on.
extern ZBDrawNode* activeListNode;
// Set at the very end of start-up; the per-frame update waits for it. Any thread.
extern std::atomic<bool> engineInitialized;

// Random picks (automix, videos), seeded with the time at start-up.
extern std::mt19937 randomGenerator;

// The tables start-up resets to their empty state.
// Pad-hold counters: -1 idle.
extern int32_t savedLoopPadState[2][8];
extern int32_t padSlotState[2][18];
// Learned keyboard shortcuts: (key code, modifier value) → control; -1 where none.
struct ZBShortcutTarget {
    int32_t action = -1;
    int32_t deck = -1;
};
inline constexpr int32_t kShortcutKeyCodes = 8192;
inline constexpr int32_t kShortcutModifierValues = 32;
extern ZBShortcutTarget keyboardShortcutTable[kShortcutKeyCodes][kShortcutModifierValues];
// Learned MIDI mappings, two halves of 4,096 cells.
struct ZBMidiLearnCell {
    int32_t action = -1;
    int32_t deck = -1;
    uint8_t toggleMode = 0;
    uint8_t pressPending = 0;
};
inline constexpr int32_t kMidiLearnCells = 4096;
extern ZBMidiLearnCell midiLearnTable[2][kMidiLearnCells];
// Per-deck track-load flags and the automix fade state.
extern int32_t deckTrackLoadFlags[4];
extern int32_t automixFadeState[4];

// Puts every table above back to its empty state.
void resetEngineTables();

// Stops the worker threads and the devices and deletes every engine object above in the reverse
// order of their making, leaving the globals null. The one place that frees them. GUI thread.
void releaseEngineObjects();
