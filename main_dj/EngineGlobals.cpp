/*
 * Defines the engine's shared globals and puts its tables back to their starting values. The pad
 * tables begin zero-filled and hold -1 only after resetEngineTables(), so code relying on -1 needs
 * that call first. The pointers, engineInitialized and randomGenerator are not reset.
 */
#include "main_dj/EngineGlobals.h"

#include <algorithm>

ZBMainWindow* mainWindow = nullptr;
CSoundSource* deckPlayers[kDeckPlayerSlots] = {};
ZBMixer* mixer = nullptr;
ZBDrawNode* activeListNode = nullptr;
std::atomic<bool> engineInitialized{false};
std::mt19937 randomGenerator;

int32_t savedLoopPadState[2][8];
int32_t padSlotState[2][18];
ZBShortcutTarget keyboardShortcutTable[kShortcutKeyCodes][kShortcutModifierValues];
ZBMidiLearnCell midiLearnTable[2][kMidiLearnCells];
int32_t deckTrackLoadFlags[4] = {};
int32_t automixFadeState[4] = {};

void resetEngineTables()
{
    // Rows lie back to back, so one run of 2 * 8 = 16 cells covers both.
    std::fill(&savedLoopPadState[0][0], &savedLoopPadState[0][0] + 2 * 8, -1);
    std::fill(&padSlotState[0][0], &padSlotState[0][0] + 2 * 18, -1);
    std::fill(&keyboardShortcutTable[0][0], &keyboardShortcutTable[0][0] + kShortcutKeyCodes * kShortcutModifierValues,
              ZBShortcutTarget{});
    std::fill(&midiLearnTable[0][0], &midiLearnTable[0][0] + 2 * kMidiLearnCells, ZBMidiLearnCell{});
    std::fill(std::begin(deckTrackLoadFlags), std::end(deckTrackLoadFlags), 0);
    std::fill(std::begin(automixFadeState), std::end(automixFadeState), 0);
}
