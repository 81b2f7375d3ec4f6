#pragma once

#include <cstdint>

class ZBDrawNode;

// Where learned keyboard and MIDI shortcuts meet the running program: the learn switch, the MIDI
// messages no controller script takes, and the main window's key handler. They act on the main
// window's skin and the program's tables (learnedShortcuts) and do nothing without a main window.

// The global `learn` button (release and right release); value is its new switch state. On: the
// keyboard focus goes to the playlist, so that keys do not land in a text field, and learn mode
// starts. Off: learn mode ends, a note learned without its note-off becomes a toggle, and both
// shortcut files are saved, so what was learned survives a run that does not end in order.
// GUI thread.
void FLearn(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);

// One MIDI short message from the controller-message queue for a device that no script claims
// (status kind, channel 0..15, the two data bytes, the driver's time stamp). GUI thread, from the
// per-frame update.
void processMidiShortcutMessage(int32_t status, int32_t channel, int32_t number, int32_t value, int32_t time);

// The skin's key callback, for keys the focused node did not take: the interface font and search
// keys first (handleListWindowKey), then learns a key in learn mode, otherwise fires the control
// the key is bound to. Codes above 7999 and modifier values above 31
// are left alone. Answers whether the key was handled. GUI thread, under the skin lock.
bool adjustInterfaceFont(int32_t keyCode, int32_t modifiers, int32_t reserved);
