#pragma once

#include <cstdint>

#include "common/ZBString.h"

// The program's key codes: a key that types a character is coded by that character; the
// navigation and editing keys run from 7169 and the function keys F1 to F19 from 7269. Shortcuts
// pair a key code with modifier bits. Constant data; any thread.

enum ZBKeyCode : int32_t {
    ZBKeyLeft = 7169,
    ZBKeyRight = 7170,
    ZBKeyUp = 7171,
    ZBKeyDown = 7172,
    ZBKeyPageUp = 7173,
    ZBKeyPageDown = 7174,
    ZBKeyHome = 7175,
    ZBKeyEnd = 7176,
    ZBKeyEnter = 7177,
    ZBKeyEscape = 7178,
    ZBKeyTab = 7179,
    ZBKeyBackspace = 7180,
    ZBKeyDelete = 7181,
    ZBKeyInsert = 7182,
    ZBKeyF1 = 7269,   // F1 to F19 follow in order, up to 7287
};

enum ZBKeyModifier : int32_t {
    ZBModifierCtrl = 1,
    ZBModifierAlt = 2,
    ZBModifierShift = 4,
    ZBModifierCmd = 8,
};

// The program's code of a wxWidgets key code of a special key; 0 for any other key.
int32_t mapKeyCode(int32_t wxKeyCode);
// "Left", "F5" and so on; any other code gives the one character of its lowest byte.
ZBString keyName(int32_t keyCode);
// The modifier prefixes ("Cmd+", "Ctrl+", "Alt+", "Shift+", in this order) and the key's name.
ZBString shortcutToText(int32_t keyCode, int32_t modifiers);
