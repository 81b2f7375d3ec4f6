#pragma once

#include <atomic>
#include <cstdint>
#include <random>

class CSoundSource;
class ZBDrawNode;
class ZBMainWindow;
class ZBMixer;

// The engine's globals: made only by engine start-up, deleted only by its shutdown, null outside
// that span, and tested for null by every reader. GUI thread unless noted.

extern ZBMainWindow* mainWindow;
inline constexpr int32_t kDeckPlayerSlots = 4;   // decks 0 and 1 are used
extern CSoundSource* deckPlayers[kDeckPlayerSlots];
extern ZBMixer* mixer;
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
