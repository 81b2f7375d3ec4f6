#pragma once

// Start-up, GUI thread: connects the hardware controllers to the application (the controller
// message queue, the learned MIDI shortcuts for a controller without a script, the script
// functions with their services and action handlers).
void installHardwareControllerHooks();
// Only the controller message queue (tests of single controllers).
void installControllerQueueHooks();
