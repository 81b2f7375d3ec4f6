#pragma once

// Start-up, GUI thread: connects the hardware controllers to the application (the learned MIDI
// shortcuts for a controller without a script).
void installHardwareControllerHooks();
