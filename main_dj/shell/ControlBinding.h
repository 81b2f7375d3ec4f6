#pragma once

#include <cstdint>

#include "common/ZBProgramVersion.h"
#include "common/ZBString.h"

class ZBDrawNode;
class ZBSkin;

// Binding attaches the deck control layer to the skin's controls: callbacks in the slots, tags,
// drop callbacks, and the state each control shows before the user first sees it. It runs inside
// engine start-up in three steps on the GUI thread, each under the skin lock: the first pass
// before the engine exists, the list step once the library is loaded, and the second pass once
// the engine runs. A control without its node is logged and skipped.

void bindControlsFirstPass(ZBSkin& skin);
void bindListControls(ZBSkin& skin);
void bindControlsSecondPass(ZBSkin& skin);

// The node of a control by action name and deck (-1 for a global control); null, with a log
// line, when the skin has none.
ZBDrawNode* findControl(ZBSkin& skin, const char* name, int32_t deck);

// Where the crossfader and its twins stand when the program starts (0..127: the middle).
inline constexpr int32_t kCrossfaderStartValue = 63;

// The program version the "version" text shows.
inline constexpr const char* kProgramVersion = kZBProgramVersion;

// The crossfader lock: 1 (on) at program start; set by the lock buttons, read by the crossfaders.
extern int32_t crossfadersLocked;
// The effect row chosen in each FX unit of each deck: 2 for unit 1 and 0 for unit 2 at start.
extern int32_t deckChosenEffect[2][2];
