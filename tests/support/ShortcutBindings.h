#pragma once

#include <cstdint>

class ZBSkin;

// Gives the first count controls of a skin that take both keys and MIDI (in the shortcut files'
// order: each action once, a global one in the global block, any other for deck 0 then deck 1)
// one key each and one MIDI message each, all different: the n-th gets key code 256 + n without
// modifiers, and note or controller change (alternating) n % 128 on channel n / 128, the notes
// in toggle mode every third time. Changes only the nodes, not the program's tables. Answers
// how many controls were bound (fewer when the skin has fewer such controls). Takes the skin
// lock; GUI thread.
int32_t bindShortcutsOnControls(ZBSkin& skin, int32_t count);
