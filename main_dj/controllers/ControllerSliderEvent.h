#pragma once

#include <cstdint>

// Moves the slider or knob of an action on a deck (-1 global) as a controller's change message
// of value 0..127 would: the control maps it onto its range and runs its callbacks. Nothing when
// the skin has no such control. GUI thread.
void sendControllerSliderEvent(int32_t action, int32_t deck, int32_t value);
