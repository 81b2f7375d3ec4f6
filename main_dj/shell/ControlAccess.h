#pragma once

#include <cstdint>

#include "common/ZBString.h"
#include "main_dj/shell/ControlCallbacks.h"

class ZBDrawNode;

// One way into every node class's callback slots and state for the binding and the control
// invoker: node classes keep their slots as fields of their own, and these functions find the
// field of a slot by the node's class. Under the skin lock.

enum class ZBSlot : int32_t {
    Press,
    Release,
    RightPress,
    RightRelease,
    DoubleClick,
    // A slider or knob in button mode.
    ButtonDown,
    ButtonUp,
    ButtonRightDown,
    ButtonRightUp,
    ButtonDoubleClick,
    // The deck waveform's position callbacks.
    PointerDown,
    PointerMoved,
    DisplayMoved,
    // Lists and the browser.
    RowActivated,
    RowTapped,
    FocusChanged,
    KeyPressed,
    MenuCommand,
    ReorderColumns,
    // The browser selected a list; the value is its slot.
    ListSelected,
    // A splitter image.
    Dragged,
    // What a drop on the node does.
    Drop,
};
const char* slotName(ZBSlot slot);

// False when the node has no such slot or the callback does not fit it (nothing changes).
bool setSlot(ZBDrawNode* node, ZBSlot slot, const ZBAnyCallback& callback);
// The callback in the slot; monostate when the node has no such slot.
ZBAnyCallback getSlot(ZBDrawNode* node, ZBSlot slot);
// Calls a control callback slot with (value, tag, deck, node); false when it holds none.
bool callSlot(ZBDrawNode* node, ZBSlot slot, int32_t value);

// Buttons. Each answers false (and changes nothing) for a node of another class.
bool setSwitchMode(ZBDrawNode* node, bool on);
bool isSwitchMode(ZBDrawNode* node);
bool setSwitchState(ZBDrawNode* node, bool on, bool notify);
bool getSwitchState(ZBDrawNode* node);
bool setShortcutDeferred(ZBDrawNode* node, bool on);
bool setCaption(ZBDrawNode* node, const ZBString& text);

// Sliders and knobs.
bool setRange(ZBDrawNode* node, int32_t minimum, int32_t maximum);
bool getRange(ZBDrawNode* node, int32_t& minimum, int32_t& maximum);
// With notify the value callback (the press slot) runs; with userChange also the user-change
// callback (the release slot), as a user's move of the control does.
bool setValue(ZBDrawNode* node, int32_t value, bool notify, bool userChange = false);
int32_t getValue(ZBDrawNode* node);
bool setDoubleClickReset(ZBDrawNode* node, bool on, int32_t value);
bool setButtonMode(ZBDrawNode* node, bool on);

// Texts (also an edit field's text and a drop-down's caption).
bool setText(ZBDrawNode* node, const ZBString& text);
ZBString getText(ZBDrawNode* node);
bool setScrolling(ZBDrawNode* node, bool on);
