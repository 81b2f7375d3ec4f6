#pragma once

#include <cstdint>
#include <string>

#include "common/ZBString.h"
#include "main_dj/shell/ControlAccess.h"

class ZBDrawNode;
class ZBSkin;

// Drives the skin's controls as a user, a learned shortcut or a controller would, and reads back
// what they show: the way into a running program for tests and tools. Every call enters the tree
// under the skin lock. A control is named by its action name and deck (-1 for a global control);
// calls on a control without a node do nothing and answer false, 0 or empty. GUI thread.
class ZBControlInvoker {
public:
    explicit ZBControlInvoker(ZBSkin& skin) : skin(skin) {}

    // (deck + 1) × 759 + the action's id; -1 for an unknown name or a deck outside -1..1.
    static int32_t controlId(const char* name, int32_t deck);
    ZBDrawNode* node(const char* name, int32_t deck) const;

    // Press and release as the synthetic MIDI event: kind 11, note on (0x90, value 127) or note
    // off (0x80), source flag 32. Answers whether the node took it.
    bool press(const char* name, int32_t deck);
    bool release(const char* name, int32_t deck);
    // A slider's value, set with notification as a user's change would.
    bool setValue(const char* name, int32_t deck, int32_t value);
    // A drop-down's item, selected with notification.
    bool selectItem(const char* name, int32_t deck, int32_t item);
    // Calls the control callback in a slot with (value, tag, deck, node).
    bool callSlot(const char* name, int32_t deck, ZBSlot slot, int32_t value);
    // A key as the node would receive it with the focus.
    bool sendKey(const char* name, int32_t deck, int32_t keyCode, int32_t modifiers);
    // A raw event (kinds of ZBNodeEventKind), for double clicks, drags and the like.
    bool sendEvent(const char* name, int32_t deck, int32_t kind, int32_t value, float x, float y, int32_t pointer);

    int32_t getValue(const char* name, int32_t deck);
    bool getRange(const char* name, int32_t deck, int32_t& minimum, int32_t& maximum);
    ZBString getText(const char* name, int32_t deck);
    bool getSwitchState(const char* name, int32_t deck);
    bool isSwitchMode(const char* name, int32_t deck);
    int32_t getTag(const char* name, int32_t deck);
    // The registered name of the callback in a slot ("" when empty).
    std::string slotCallback(const char* name, int32_t deck, ZBSlot slot);

private:
    bool midi(const char* name, int32_t deck, int32_t status, int32_t value);

    ZBSkin& skin;
};
