#pragma once

#include "common/ZBString.h"

// The deck player's event callback, installed on each deck at start-up and run on the "main"
// queue. value is 0 when a track opened, -1 when it closed, otherwise the seconds played so far;
// at 20 seconds the play is counted in the library. Always returns true.
bool deckEventCallback(int deck, float value, float seconds, ZBString fileName);
