/*
 * Lets callers work with skin controls without knowing their concrete node class. fieldOf turns a
 * node and an abstract slot into a typed pointer to the callback field behind it, and setSlot,
 * getSlot and callSlot all go through that mapping. The other functions that take a node cast it
 * to a class that has the feature and forward the call; a null node or one of another class yields
 * false, zero or an empty text. No lock is taken here, so a caller that needs the skin lock takes
 * it first, as updateLatencyText does.
 */
#include "main_dj/shell/ControlAccess.h"

#include <type_traits>

#include "gui_nodes/ZBNodeBackImage.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeButton.h"
#include "gui_nodes/ZBNodeSliderKnob.h"
#include "gui_nodes/ZBNodeText.h"
#include "gui_nodes/ZBNodeVideo.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodeEditText.h"
#include "gui_nodes/ZBNodeGrid.h"
#include "gui_nodes/ZBNodeIndicator.h"
#include "gui_nodes/ZBNodeJogWheel.h"
#include "gui_nodes/ZBNodePlayLive.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "gui_nodes/ZBNodeSoundDisplay.h"
#include "gui_nodes/ZBNodeXYPad.h"
#include "gui_nodes/ZBNodeCFCurve.h"
#include "gui_nodes/ZBNodeWaveform.h"

namespace {

// A pointer to the field of a slot, of the field's own type.
using SlotField = std::variant<std::monostate, ZBControlCallback*, ZBNodeMoveCallback*, ZBNodeKeyCallback*,
                               ZBNodeMenuCallback*, ZBNodeSearchCallback*, ZBNodeRowCallback*, ZBNodeDropHandler*>;

// The first cast that succeeds decides: a slot which that class lacks gives an empty result, and
// no later class is tried. A class derived from another one in this chain would therefore have to
// be tested before its base. The returned pointer leads into the node and is valid no longer than
// the node itself.
SlotField fieldOf(ZBDrawNode* node, ZBSlot slot)
{
    if (!node)
        return {};
    // The drop handler is a member of the base node, so it is answered before the casts and works
    // for every class of node.
    if (slot == ZBSlot::Drop)
        return &node->dropHandler;
    if (auto* button = dynamic_cast<ZBNodeButton*>(node)) {
        // The slot's number is the index into the button's callbacks, so Press to DoubleClick must
        // keep the same order and start as that array.
        if (slot >= ZBSlot::Press && slot <= ZBSlot::DoubleClick)
            return &button->callbacks[size_t(slot)];
        return {};
    }
    if (auto* slider = dynamic_cast<ZBNodeSliderKnob*>(node)) {
        // Slot names and slider callbacks do not correspond by name: Press selects the value
        // callback, Release the user-change callback and RightPress the release callback. The
        // slots that begin with Button select the slider's separate button callbacks.
        switch (slot) {
        case ZBSlot::Press: return &slider->callbacks[ZBNodeSliderKnob::kValue];
        case ZBSlot::Release: return &slider->callbacks[ZBNodeSliderKnob::kUserChange];
        case ZBSlot::RightPress: return &slider->callbacks[ZBNodeSliderKnob::kRelease];
        case ZBSlot::ButtonDown: return &slider->callbacks[ZBNodeSliderKnob::kButtonPress];
        case ZBSlot::ButtonUp: return &slider->callbacks[ZBNodeSliderKnob::kButtonRelease];
        case ZBSlot::ButtonRightDown: return &slider->callbacks[ZBNodeSliderKnob::kButtonRightPress];
        case ZBSlot::ButtonRightUp: return &slider->callbacks[ZBNodeSliderKnob::kButtonRightRelease];
        case ZBSlot::ButtonDoubleClick: return &slider->callbacks[ZBNodeSliderKnob::kButtonDoubleClick];
        default: return {};
        }
    }
    if (auto* label = dynamic_cast<ZBNodeText*>(node)) {
        switch (slot) {
        case ZBSlot::Press: return &label->pressCallback;
        case ZBSlot::Release: return &label->releaseCallback;
        case ZBSlot::RightPress: return &label->rightPressCallback;
        case ZBSlot::RightRelease: return &label->rightReleaseCallback;
        default: return {};
        }
    }
    if (auto* video = dynamic_cast<ZBNodeVideo*>(node)) {
        switch (slot) {
        case ZBSlot::Press: return &video->pressCallback;
        case ZBSlot::Release: return &video->releaseCallback;
        case ZBSlot::RightPress: return &video->rightPressCallback;
        case ZBSlot::RightRelease: return &video->rightReleaseCallback;
        default: return {};
        }
    }
    if (auto* image = dynamic_cast<ZBNodeBackImage*>(node)) {
        // The fields of one node may have different callback types, which is why the result is a
        // variant of pointers. setSlot relies on that type to refuse a callback that does not fit.
        switch (slot) {
        case ZBSlot::Press: return &image->pressCallback;
        case ZBSlot::Release: return &image->releaseCallback;
        case ZBSlot::RightPress: return &image->rightPressCallback;
        case ZBSlot::RightRelease: return &image->rightReleaseCallback;
        case ZBSlot::PointerMoved: return &image->moveCallback;
        case ZBSlot::Dragged: return &image->splitterCallback;
        default: return {};
        }
    }
    if (auto* list = dynamic_cast<ZBNodePlaylist*>(node)) {
        // Lists have no Press or Release here: a click on a row is RowTapped and a double click is
        // RowActivated.
        switch (slot) {
        case ZBSlot::RowActivated: return &list->doubleClickCallback;
        case ZBSlot::RowTapped: return &list->rowClickCallback;
        case ZBSlot::FocusChanged: return &list->focusCallback;
        case ZBSlot::KeyPressed: return &list->keyCallback;
        case ZBSlot::MenuCommand: return &list->menuCallback;
        case ZBSlot::ReorderColumns: return &list->columnOrderCallback;
        default: return {};
        }
    }
    if (auto* browser = dynamic_cast<ZBNodeBrowser*>(node)) {
        switch (slot) {
        case ZBSlot::KeyPressed: return &browser->keyCallback;
        case ZBSlot::MenuCommand: return &browser->menuCallback;
        case ZBSlot::ListSelected: return &browser->listSelectedCallback;
        case ZBSlot::FocusChanged: return &browser->focusCallback;
        default: return {};
        }
    }
    if (auto* dropDown = dynamic_cast<ZBNodeDropDown*>(node)) {
        // Press selects the callback for the moment before a change, and Release the one for the
        // change itself.
        switch (slot) {
        case ZBSlot::Press: return &dropDown->beforeChangeCallback;
        case ZBSlot::Release: return &dropDown->changeCallback;
        default: return {};
        }
    }
    if (auto* field = dynamic_cast<ZBNodeEditText*>(node)) {
        // On an edit field Press selects the change callback, not a mouse press.
        switch (slot) {
        case ZBSlot::Press: return &field->changeCallback;
        case ZBSlot::Release: return &field->releaseCallback;
        case ZBSlot::KeyPressed: return &field->keyCallback;
        default: return {};
        }
    }
    if (auto* display = dynamic_cast<ZBNodeSoundDisplay*>(node)) {
        switch (slot) {
        case ZBSlot::Press: return &display->onPress;
        case ZBSlot::Release: return &display->onRelease;
        case ZBSlot::RightPress: return &display->onRightPress;
        case ZBSlot::RightRelease: return &display->onRightRelease;
        case ZBSlot::PointerDown: return &display->onPointerPress;
        case ZBSlot::PointerMoved: return &display->onPointerMove;
        case ZBSlot::DisplayMoved: return &display->onDisplayMove;
        default: return {};
        }
    }
    if (auto* wheel = dynamic_cast<ZBNodeJogWheel*>(node)) {
        // RightPress selects the move callback here, and likewise on the XY pad below; neither
        // class has a slot for the right button.
        switch (slot) {
        case ZBSlot::Press: return &wheel->onPress;
        case ZBSlot::Release: return &wheel->onRelease;
        case ZBSlot::RightPress: return &wheel->onMove;
        default: return {};
        }
    }
    if (auto* pad = dynamic_cast<ZBNodeXYPad*>(node)) {
        switch (slot) {
        case ZBSlot::Press: return &pad->onPress;
        case ZBSlot::Release: return &pad->onRelease;
        case ZBSlot::RightPress: return &pad->onMove;
        default: return {};
        }
    }
    if (auto* live = dynamic_cast<ZBNodePlayLive*>(node)) {
        switch (slot) {
        case ZBSlot::Press: return &live->onPress;
        case ZBSlot::Release: return &live->onRelease;
        case ZBSlot::RightPress: return &live->onRightPress;
        case ZBSlot::RightRelease: return &live->onRightRelease;
        case ZBSlot::DoubleClick: return &live->onDoubleClick;
        default: return {};
        }
    }
    if (auto* indicator = dynamic_cast<ZBNodeIndicator*>(node)) {
        switch (slot) {
        case ZBSlot::Press: return &indicator->onPress;
        case ZBSlot::Release: return &indicator->onRelease;
        default: return {};
        }
    }
    if (auto* grid = dynamic_cast<ZBNodeGrid*>(node)) {
        switch (slot) {
        case ZBSlot::Press: return &grid->onPress;
        case ZBSlot::Release: return &grid->onRelease;
        default: return {};
        }
    }
    // Both results are wrapped in SlotField because the two branches of the conditional need a
    // common type.
    if (auto* curve = dynamic_cast<ZBNodeCFCurve*>(node))
        return slot == ZBSlot::Press ? SlotField(&curve->onPress) : SlotField();
    if (auto* overview = dynamic_cast<ZBNodeWaveform*>(node)) {
        switch (slot) {
        case ZBSlot::Press: return &overview->onPress;
        case ZBSlot::Release: return &overview->onRelease;
        case ZBSlot::RightPress: return &overview->onRightPress;
        case ZBSlot::RightRelease: return &overview->onRightRelease;
        case ZBSlot::PointerMoved: return &overview->onPointerMove;
        default: return {};
        }
    }
    // A node of a class not listed above has no slots but Drop: setSlot returns false for it and
    // getSlot gives an empty variant.
    return {};
}

}  // namespace

const char* slotName(ZBSlot slot)
{
    // Indexed by the slot's number without a range check, so the 22 names must follow the order of
    // ZBSlot, and a new slot needs its name at the same position.
    static const char* const names[] = {
        "press", "release", "right press", "right release", "double click", "buttonDown", "buttonUp",
        "buttonRightDown", "buttonRightUp", "buttonDoubleClick", "pointerDown", "pointerMoved", "displayMoved",
        "rowActivated", "rowTapped", "focusChanged", "keyPressed", "menuCommand", "reorderColumns",
        "listSelected", "dragged", "drop"};
    return names[size_t(slot)];
}

// Stores a callback of the field's own type, and clears the field when given an empty variant. A
// callback of another type leaves the field as it was. False therefore covers a null node, a slot
// the node lacks and a type that does not fit.
bool setSlot(ZBDrawNode* node, ZBSlot slot, const ZBAnyCallback& callback)
{
    bool stored = false;
    std::visit([&](auto field) {
        using Field = decltype(field);
        // The visitor is compiled for each alternative, and monostate has nothing to dereference,
        // so that case has to be removed at compile time.
        if constexpr (!std::is_same_v<Field, std::monostate>) {
            using Callback = std::remove_pointer_t<Field>;
            if (const Callback* given = std::get_if<Callback>(&callback)) {
                *field = *given;
                stored = true;
            } else if (std::holds_alternative<std::monostate>(callback)) {
                *field = nullptr;
                stored = true;
            }
        }
    }, fieldOf(node, slot));
    return stored;
}

// Gives a copy of the callback. A slot that exists but is unset still yields its callback type
// with an empty value, so testing the variant's type is not enough; callSlot tests the value too.
ZBAnyCallback getSlot(ZBDrawNode* node, ZBSlot slot)
{
    ZBAnyCallback found;
    std::visit([&found](auto field) {
        if constexpr (!std::is_same_v<decltype(field), std::monostate>)
            found = *field;
    }, fieldOf(node, slot));
    return found;
}

bool callSlot(ZBDrawNode* node, ZBSlot slot, int32_t value)
{
    // Working on a copy keeps the callback intact even if it replaces or clears its own slot while
    // it runs.
    const ZBAnyCallback callback = getSlot(node, slot);
    // The node needs no null test before it is used, because a null node has no slot and so gives
    // no callback.
    if (const ZBControlCallback* control = std::get_if<ZBControlCallback>(&callback); control && *control) {
        (*control)(value, node->callbackParam, node->deck, node);
        return true;
    }
    // A move callback gets the value as its first argument and zeros for the next three. Other
    // kinds, such as key, menu or row callbacks, are not called and give false.
    if (const ZBNodeMoveCallback* move = std::get_if<ZBNodeMoveCallback>(&callback); move && *move) {
        (*move)(value, 0, 0, 0, node->callbackParam, node->deck, node);
        return true;
    }
    return false;
}

// The result tells whether the node is a button, not whether the mode changed. A null node gives
// false too, since dynamic_cast of null is null. The other setters below that handle a single
// class follow the same pattern.
bool setSwitchMode(ZBDrawNode* node, bool on)
{
    auto* button = dynamic_cast<ZBNodeButton*>(node);
    if (button)
        button->setSwitchMode(on);
    return button != nullptr;
}

// False stands both for a button that is not in switch mode and for a node that is no button.
bool isSwitchMode(ZBDrawNode* node)
{
    auto* button = dynamic_cast<ZBNodeButton*>(node);
    return button && button->isSwitchMode();
}

bool setSwitchState(ZBDrawNode* node, bool on, bool notify)
{
    auto* button = dynamic_cast<ZBNodeButton*>(node);
    if (button)
        button->setSwitchState(on, notify);
    return button != nullptr;
}

// As with isSwitchMode, false does not prove that the node is a button.
bool getSwitchState(ZBDrawNode* node)
{
    auto* button = dynamic_cast<ZBNodeButton*>(node);
    return button && button->getSwitchState();
}

bool setShortcutDeferred(ZBDrawNode* node, bool on)
{
    auto* button = dynamic_cast<ZBNodeButton*>(node);
    if (button)
        button->setShortcutDeferred(on);
    return button != nullptr;
}

// Buttons and drop-downs have captions; labels and edit fields are refused here and take their
// text through setText. getText reads all four.
bool setCaption(ZBDrawNode* node, const ZBString& text)
{
    if (auto* button = dynamic_cast<ZBNodeButton*>(node)) {
        button->setCaption(text);
        return true;
    }
    if (auto* dropDown = dynamic_cast<ZBNodeDropDown*>(node)) {
        dropDown->setCaption(text);
        return true;
    }
    return false;
}

// The current value is read before the range changes and handed in with it: with a new range of 0
// to 10, a value of 7 stays and 12 becomes 10.
bool setRange(ZBDrawNode* node, int32_t minimum, int32_t maximum)
{
    auto* slider = dynamic_cast<ZBNodeSliderKnob*>(node);
    if (!slider)
        return false;
    // The value stays where it is, clamped into the new range, and tells no one.
    slider->setRange(minimum, maximum, slider->getValue(), false, false);
    return true;
}

// The two outputs are written only on success, so a caller must test the result or set them
// beforehand.
bool getRange(ZBDrawNode* node, int32_t& minimum, int32_t& maximum)
{
    auto* slider = dynamic_cast<ZBNodeSliderKnob*>(node);
    if (!slider)
        return false;
    minimum = slider->getMinimum();
    maximum = slider->getMaximum();
    return true;
}

// The slider takes userChange before notify, the reverse of this function's order. Both are bool,
// so swapping them would still compile.
bool setValue(ZBDrawNode* node, int32_t value, bool notify, bool userChange)
{
    auto* slider = dynamic_cast<ZBNodeSliderKnob*>(node);
    if (slider)
        slider->setValue(value, userChange, notify);
    return slider != nullptr;
}

// A result of 0 may be the slider's value or mean that the node is no slider; getRange tells the
// two apart.
int32_t getValue(ZBDrawNode* node)
{
    auto* slider = dynamic_cast<ZBNodeSliderKnob*>(node);
    return slider ? slider->getValue() : 0;
}

bool setDoubleClickReset(ZBDrawNode* node, bool on, int32_t value)
{
    auto* slider = dynamic_cast<ZBNodeSliderKnob*>(node);
    if (slider)
        slider->setDoubleClickReset(on, value);
    return slider != nullptr;
}

// Button mode belongs to the slider class, so a ZBNodeButton gives false here.
bool setButtonMode(ZBDrawNode* node, bool on)
{
    auto* slider = dynamic_cast<ZBNodeSliderKnob*>(node);
    if (slider)
        slider->setButtonMode(on);
    return slider != nullptr;
}

// Accepts labels and edit fields; a button or drop-down returns false and needs setCaption.
bool setText(ZBDrawNode* node, const ZBString& text)
{
    if (auto* label = dynamic_cast<ZBNodeText*>(node)) {
        label->setText(text);
        return true;
    }
    if (auto* field = dynamic_cast<ZBNodeEditText*>(node)) {
        field->setText(text);
        return true;
    }
    return false;
}

// An empty result can mean an empty text as well as a node of a class without text.
ZBString getText(ZBDrawNode* node)
{
    if (auto* label = dynamic_cast<ZBNodeText*>(node))
        return label->text;
    if (auto* button = dynamic_cast<ZBNodeButton*>(node))
        return button->getCaption();
    if (auto* field = dynamic_cast<ZBNodeEditText*>(node))
        return field->getText();
    if (auto* dropDown = dynamic_cast<ZBNodeDropDown*>(node))
        return dropDown->getCaption();
    return ZBString();
}

// Applies to labels; an edit field is refused although setText accepts it.
bool setScrolling(ZBDrawNode* node, bool on)
{
    auto* label = dynamic_cast<ZBNodeText*>(node);
    if (label)
        label->setScrolling(on);
    return label != nullptr;
}
