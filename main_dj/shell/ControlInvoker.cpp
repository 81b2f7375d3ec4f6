/*
 * Operates and reads the skin's controls by name and deck. A name and deck become a numeric id,
 * the id is looked up in the skin, and the node found is sent an event or queried. The public
 * operations hold the skin's lock from the lookup until they are done with the node. The lookup
 * itself takes no lock, so code that calls it directly must already hold one for as long as it
 * uses the pointer.
 */
#include "main_dj/shell/ControlInvoker.h"

#include "common/ZBVocabulary.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeDropDown.h"

namespace {

// What marks an event as made by the program rather than a device.
constexpr int32_t kSyntheticSource = 32;

}  // namespace

int32_t ZBControlInvoker::controlId(const char* name, int32_t deck)
{
    // Ids come in blocks of kControlStride: deck -1 uses the first block, deck 0 the second and
    // deck 1 the third. Action 7 on deck 1 is therefore 2 * kControlStride + 7. An unknown name or
    // a deck outside -1 to 1 gives -1, which node() turns into null.
    const int32_t action = getActionId(name);
    if (action == kZBActionNone || deck < -1 || deck > 1)
        return -1;
    return (deck + 1) * ZBSkin::kControlStride + action;
}

ZBDrawNode* ZBControlInvoker::node(const char* name, int32_t deck) const
{
    const int32_t id = controlId(name, deck);
    return id < 0 ? nullptr : skin.getControlAt(id);
}

bool ZBControlInvoker::midi(const char* name, int32_t deck, int32_t status, int32_t value)
{
    ZBSkin::LockGuard guard(skin);
    ZBDrawNode* target = node(name, deck);
    // The status byte travels in the argument where sendEvent puts its value, and the MIDI value
    // goes in a later one. The synthetic mark takes the place that sendKey uses for modifiers.
    return target && target->processEvent(ZBNodeEventMidi, status, 0.0f, 0.0f, -1, 0, kSyntheticSource, 0, 0, value,
                                          kZBNodeEventTag, deck);
}

// 0x90 is a note-on for the first MIDI channel, sent at full velocity; release sends the matching
// note-off, 0x80. A press does not release itself, so the caller must send both for a full click.
bool ZBControlInvoker::press(const char* name, int32_t deck) { return midi(name, deck, 0x90, 127); }
bool ZBControlInvoker::release(const char* name, int32_t deck) { return midi(name, deck, 0x80, 0); }

bool ZBControlInvoker::setValue(const char* name, int32_t deck, int32_t value)
{
    ZBSkin::LockGuard guard(skin);
    ZBDrawNode* target = node(name, deck);
    // The leading :: is needed because the member of the same name hides the free function.
    return target && ::setValue(target, value, true, true);
}

bool ZBControlInvoker::selectItem(const char* name, int32_t deck, int32_t item)
{
    ZBSkin::LockGuard guard(skin);
    // The cast gives null both for a missing control and for one that is not a drop-down, so one
    // test covers both.
    auto* dropDown = dynamic_cast<ZBNodeDropDown*>(node(name, deck));
    if (!dropDown || item < 0 || item >= dropDown->getItemCount())
        return false;
    // True means that the index was valid, not that the selection changed: with four items, 0 to 3
    // are accepted.
    dropDown->setSelection(item, true);
    return true;
}

bool ZBControlInvoker::callSlot(const char* name, int32_t deck, ZBSlot slot, int32_t value)
{
    ZBSkin::LockGuard guard(skin);
    ZBDrawNode* target = node(name, deck);
    return target && ::callSlot(target, slot, value);
}

bool ZBControlInvoker::sendKey(const char* name, int32_t deck, int32_t keyCode, int32_t modifiers)
{
    ZBSkin::LockGuard guard(skin);
    ZBDrawNode* target = node(name, deck);
    return target && target->processEvent(ZBNodeEventKey, 0, 0.0f, 0.0f, -1, keyCode, modifiers, 0, 0, 0,
                                          kZBNodeEventTag, deck);
}

bool ZBControlInvoker::sendEvent(const char* name, int32_t deck, int32_t kind, int32_t value, float x, float y,
                                 int32_t pointer)
{
    ZBSkin::LockGuard guard(skin);
    ZBDrawNode* target = node(name, deck);
    return target && target->processEvent(kind, value, x, y, pointer, 0, 0, 0, 0, 0, kZBNodeEventTag, deck);
}

int32_t ZBControlInvoker::getValue(const char* name, int32_t deck)
{
    ZBSkin::LockGuard guard(skin);
    ZBDrawNode* target = node(name, deck);
    // A drop-down answers with its selected index; other controls go through the general getValue.
    // A missing control gives 0, which a caller cannot tell from a real value of 0.
    if (auto* dropDown = dynamic_cast<ZBNodeDropDown*>(target))
        return dropDown->getSelection();
    return target ? ::getValue(target) : 0;
}

bool ZBControlInvoker::getRange(const char* name, int32_t deck, int32_t& minimum, int32_t& maximum)
{
    ZBSkin::LockGuard guard(skin);
    ZBDrawNode* target = node(name, deck);
    // When the control is missing, minimum and maximum keep what the caller had in them, so check
    // the result before using them.
    return target && ::getRange(target, minimum, maximum);
}

ZBString ZBControlInvoker::getText(const char* name, int32_t deck)
{
    ZBSkin::LockGuard guard(skin);
    ZBDrawNode* target = node(name, deck);
    return target ? ::getText(target) : ZBString();
}

bool ZBControlInvoker::getSwitchState(const char* name, int32_t deck)
{
    ZBSkin::LockGuard guard(skin);
    ZBDrawNode* target = node(name, deck);
    return target && ::getSwitchState(target);
}

bool ZBControlInvoker::isSwitchMode(const char* name, int32_t deck)
{
    ZBSkin::LockGuard guard(skin);
    ZBDrawNode* target = node(name, deck);
    return target && ::isSwitchMode(target);
}

int32_t ZBControlInvoker::getTag(const char* name, int32_t deck)
{
    ZBSkin::LockGuard guard(skin);
    ZBDrawNode* target = node(name, deck);
    return target ? target->callbackParam : -1;
}

std::string ZBControlInvoker::slotCallback(const char* name, int32_t deck, ZBSlot slot)
{
    ZBSkin::LockGuard guard(skin);
    // The pointer in the slot is turned back into its registered name, so the result can be
    // compared directly with the names in the binding tables.
    return controlCallbackName(getSlot(node(name, deck), slot));
}
