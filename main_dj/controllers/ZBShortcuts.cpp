/*
 * Routes keys and MIDI short messages to skin controls, and in learn mode rewrites the same tables
 * from that input. processMidiMessage and processKey check ranges, take the skin lock, then branch
 * on learn mode into a learn path or a fire path. Each binding is held twice, in a flat table here
 * and in the node itself, so the learn paths first detach the former holder and then write both
 * sides. Learning a note can span two messages: the cell's pending mark and the last note fields
 * carry it from one to the next, and finishLearning settles a press still waiting for its release.
 */
#include "main_dj/controllers/ZBShortcuts.h"

#include <algorithm>

#include "gui/ZBDrawNode.h"
#include "gui/ZBSkin.h"

namespace {

// Keys below this code (control characters) are never learned.
constexpr int32_t kLowestLearnableKey = 30;
// Modifier sets a learned key may carry: none, Alt alone, Shift alone.
constexpr int32_t kModifierAlt = 2;
constexpr int32_t kModifierShift = 4;

// The modifiers are compared as whole values, so combinations fail: Alt with Shift is 2 + 4 = 6
// and is refused, though 6 is a valid table index.
bool isLearnableKey(int32_t code, int32_t modifiers)
{
    return code >= kLowestLearnableKey && (modifiers == 0 || modifiers == kModifierAlt || modifiers == kModifierShift);
}

// Channels of one number lie next to each other: number 60 on channel 3 gives 60 * 16 + 3 = 963.
int32_t cellIndex(int32_t number, int32_t channel)
{
    return number * ZBShortcuts::kMidiChannels + channel;
}

// A learned binding reaches its control as a MIDI event from the program itself: pointer 0 at
// (0, 0), the message's time, channel and number beside it.
void sendMidiEvent(ZBDrawNode& node, int32_t status, int32_t value, int32_t channel, int32_t number,
                   int32_t time, int32_t deck)
{
    node.processEvent(ZBNodeEventMidi, status, 0.0f, 0.0f, 0, -1, time, channel, number, value, kZBNodeEventTag,
                      deck);
}

}  // namespace

ZBShortcuts::ZBShortcuts()
    : keyboard(size_t(kKeyCodes) * kModifierValues), midi(size_t(2) * kMidiCells)
{
}

// Refills in place, so the tables keep the size that the index arithmetic relies on. Only the
// tables change; mappings and shortcut slots held by nodes stay as they are.
void ZBShortcuts::clear()
{
    std::fill(keyboard.begin(), keyboard.end(), ZBShortcutTarget{});
    std::fill(midi.begin(), midi.end(), ZBMidiLearnCell{});
    lastNoteNumber = -1;
    lastNoteChannel = -1;
    shortcutLearnSlot = 0;
}

bool ZBShortcuts::isKeyInRange(int32_t code, int32_t modifiers)
{
    return code >= 0 && code < kKeyCodes && modifiers >= 0 && modifiers < kModifierValues;
}

bool ZBShortcuts::isMidiInRange(int32_t number, int32_t channel)
{
    return number >= 0 && number < kMidiNumbers && channel >= 0 && channel < kMidiChannels;
}

// No check here: an index out of range would read past the vector. Code 65 with modifiers 2 lands
// at 65 * 32 + 2 = 2082.
ZBShortcutTarget& ZBShortcuts::keyEntry(int32_t code, int32_t modifiers)
{
    return keyboard[size_t(code) * kModifierValues + size_t(modifiers)];
}

const ZBShortcutTarget& ZBShortcuts::keyEntry(int32_t code, int32_t modifiers) const
{
    return keyboard[size_t(code) * kModifierValues + size_t(modifiers)];
}

// The control change half starts after the 4096 note cells, so index 963 there is element 4096 +
// 963 = 5059.
ZBMidiLearnCell& ZBShortcuts::midiCell(MidiHalf half, int32_t number, int32_t channel)
{
    return midi[size_t(half) * kMidiCells + size_t(cellIndex(number, channel))];
}

const ZBMidiLearnCell& ZBShortcuts::midiCell(MidiHalf half, int32_t number, int32_t channel) const
{
    return midi[size_t(half) * kMidiCells + size_t(cellIndex(number, channel))];
}

// --- MIDI -------------------------------------------------------------------------------------------

void ZBShortcuts::processMidiMessage(ZBSkin& skin, int32_t status, int32_t channel, int32_t number, int32_t value,
                                     int32_t time)
{
    // Note-off, note-on and control change are the only kinds that pass, which lets the code below
    // treat whatever is not a control change as a note.
    if (status != kNoteOff && status != kNoteOn && status != kControlChange)
        return;
    if (!isMidiInRange(number, channel))
        return;
    ZBSkin::LockGuard guard(skin);
    if (!skin.isLearnMode()) {
        fireMidi(skin, status, channel, number, value, time);
        return;
    }
    ZBDrawNode* learnNode = skin.getLearnNode();
    // A node that takes no MIDI mapping learns nothing, and the message is dropped rather than
    // fired.
    if (learnNode && learnNode->getMidiMappingCount() >= 1)
        learnMidi(skin, *learnNode, status, channel, number, value);
}

void ZBShortcuts::fireMidi(ZBSkin& skin, int32_t status, int32_t channel, int32_t number, int32_t value,
                           int32_t time)
{
    const bool isNote = status != kControlChange;
    // A copy: the control's callbacks may learn or load bindings while it runs.
    const ZBMidiLearnCell cell = midiCell(isNote ? MidiHalf::Note : MidiHalf::ControlChange, number, channel);
    if (cell.isEmpty())
        return;
    // A custom node of the skin (deck -2) is no control: getControl finds nothing for it.
    ZBDrawNode* node = skin.getControl(cell.action, cell.deck);
    if (!node)
        return;
    // A toggle cell ignores the incoming status and value: a lone note-off with value 0 still
    // gives the control a note-on of 127 and then a note-off, so it is never left held down.
    if (isNote && cell.toggleMode) {
        sendMidiEvent(*node, kNoteOn, 127, channel, number, time, cell.deck);
        sendMidiEvent(*node, kNoteOff, 0, channel, number, time, cell.deck);
    } else {
        sendMidiEvent(*node, status, value, channel, number, time, cell.deck);
    }
}

void ZBShortcuts::learnMidi(ZBSkin& skin, ZBDrawNode& learnNode, int32_t status, int32_t channel, int32_t number,
                            int32_t value)
{
    const int32_t action = learnNode.controlId;
    const int32_t deck = learnNode.deck;
    if (status == kControlChange) {
        ZBMidiLearnCell& cell = midiCell(MidiHalf::ControlChange, number, channel);
        // Must come before the cell is overwritten, while it still names its former control. If
        // that is the learn node itself, its mapping is cleared here and set again below.
        unmapHolder(skin, cell);
        cell = ZBMidiLearnCell{action, deck, 0, 0};
        learnNode.setMidiMapping(channel, false, number, false);
    } else {
        ZBMidiLearnCell& cell = midiCell(MidiHalf::Note, number, channel);
        unmapHolder(skin, cell);
        // A note-on with value 0 counts as a release, as is usual in MIDI. For a fresh cell,
        // note-on 100 then note-off ends with toggle 0, while a note-off alone ends with toggle 1.
        if (status == kNoteOn && value > 0) {
            cell.pressPending = 1;
            lastNoteNumber = number;
            lastNoteChannel = channel;
        } else if (cell.pressPending) {
            // The pad sent note-on and then note-off: it presses and releases by itself.
            cell.pressPending = 0;
            cell.toggleMode = 0;
        } else {
            // A release without a press: the pad sends one message a touch.
            cell.toggleMode = 1;
            lastNoteNumber = number;
            lastNoteChannel = channel;
        }
        cell.action = action;
        cell.deck = deck;
        learnNode.setMidiMapping(channel, true, number, cell.toggleMode != 0);
    }
    // A control answers only to the message learned last.
    forgetOtherCells(action, deck, cellIndex(number, channel));
}

void ZBShortcuts::unmapHolder(ZBSkin& skin, const ZBMidiLearnCell& cell)
{
    if (cell.isEmpty())
        return;
    if (ZBDrawNode* holder = skin.getControl(cell.action, cell.deck))
        holder->setMidiMapping(0, false, -1, false);
}

void ZBShortcuts::forgetOtherCells(int32_t action, int32_t deck, int32_t keep)
{
    for (int32_t half = 0; half < 2; ++half) {
        ZBMidiLearnCell* cells = midi.data() + size_t(half) * kMidiCells;
        for (int32_t index = 0; index < kMidiCells; ++index)
            if (index != keep && cells[index].names(action, deck))
                cells[index] = ZBMidiLearnCell{};
    }
}

void ZBShortcuts::finishLearning(ZBSkin& skin)
{
    // Doubles as the test for "no note learned": the -1 defaults fail the range check.
    if (isMidiInRange(lastNoteNumber, lastNoteChannel)) {
        ZBMidiLearnCell& cell = midiCell(MidiHalf::Note, lastNoteNumber, lastNoteChannel);
        if (cell.pressPending) {
            cell.toggleMode = 1;
            cell.pressPending = 0;
            // The node keeps the toggle too, or the next start would load the pad as a button
            // that never releases.
            ZBSkin::LockGuard guard(skin);
            if (ZBDrawNode* node = skin.getControl(cell.action, cell.deck)) {
                int32_t mappedChannel = 0;
                int32_t mappedNumber = -1;
                bool isNote = false;
                bool toggle = false;
                node->getMidiMapping(mappedChannel, isNote, mappedNumber, toggle);
                // The node is rewritten only if it still maps this very note; a mapping it has
                // taken since is left alone.
                if (isNote && mappedNumber == lastNoteNumber && mappedChannel == lastNoteChannel)
                    node->setMidiMapping(mappedChannel, true, mappedNumber, true);
            }
        }
    }
    lastNoteNumber = -1;
    lastNoteChannel = -1;
}

// --- Keys -------------------------------------------------------------------------------------------

bool ZBShortcuts::processKey(ZBSkin& skin, int32_t code, int32_t modifiers)
{
    if (!isKeyInRange(code, modifiers))
        return false;
    ZBSkin::LockGuard guard(skin);
    if (skin.isLearnMode())
        return learnKey(skin, code, modifiers);
    // A copy: the control's callbacks may change the table.
    const ZBShortcutTarget target = keyEntry(code, modifiers);
    if (target.isEmpty())
        return false;
    // The key counts as handled once the table has an entry, even if the skin has no such control
    // or none of its slots matches.
    fireKey(skin, target, code, modifiers);
    return true;
}

bool ZBShortcuts::learnKey(ZBSkin& skin, int32_t code, int32_t modifiers)
{
    ZBDrawNode* learnNode = skin.getLearnNode();
    // With no control chosen yet the key is swallowed, so it can't fire its binding in learn mode.
    // A control without slots answers false instead, leaving the key unhandled.
    if (!learnNode)
        return true;
    const int32_t slots = learnNode->getShortcutCount();
    if (slots <= 0)
        return false;
    ZBShortcutTarget& entry = keyEntry(code, modifiers);
    if (!entry.isEmpty()) {
        // The key leaves the control that held it, even when it is not learned again below.
        if (ZBDrawNode* holder = skin.getControl(entry.action, entry.deck)) {
            // Runs through every slot without stopping, so a key stored in several of them leaves
            // all.
            for (int32_t slot = 0; slot < holder->getShortcutCount(); ++slot) {
                int32_t slotCode = -1;
                int32_t slotModifiers = 0;
                holder->getShortcut(slot, slotCode, slotModifiers);
                if (slotCode == code && slotModifiers == modifiers)
                    holder->setShortcut(slot, -1, 0);
            }
        }
        entry = ZBShortcutTarget{};
    }
    if (!isLearnableKey(code, modifiers))
        return true;
    const int32_t action = learnNode->controlId;
    const int32_t deck = learnNode->deck;
    entry = ZBShortcutTarget{action, deck};
    // The counter is shared by all controls, so it may exceed this one's slots: 2 with a single
    // slot becomes 0. With three slots, successive keys go to 0, 1, 2 and then 0 again, replacing
    // the oldest.
    const int32_t slot = shortcutLearnSlot % slots;
    int32_t oldCode = -1;
    int32_t oldModifiers = 0;
    learnNode->getShortcut(slot, oldCode, oldModifiers);
    // The key the slot held stops reaching this control; an entry that another control took
    // meanwhile, or the key just learned, stays.
    if (isKeyInRange(oldCode, oldModifiers) && !(oldCode == code && oldModifiers == modifiers)) {
        ZBShortcutTarget& old = keyEntry(oldCode, oldModifiers);
        // If slot 0 held key 65 and now learns 66, the entry of 65 is emptied only while it still
        // names this control.
        if (old.names(action, deck))
            old = ZBShortcutTarget{};
    }
    learnNode->setShortcut(slot, code, modifiers);
    shortcutLearnSlot = (slot + 1) % slots;
    return true;
}

void ZBShortcuts::fireKey(ZBSkin& skin, const ZBShortcutTarget& target, int32_t code, int32_t modifiers)
{
    ZBDrawNode* node = skin.getControl(target.action, target.deck);
    if (!node)
        return;
    // The table names only the control; the node's own slots decide which shortcut runs. The first
    // match ends the search, so one key press triggers at most one slot.
    for (int32_t slot = 0; slot < node->getShortcutCount(); ++slot) {
        int32_t slotCode = -1;
        int32_t slotModifiers = 0;
        node->getShortcut(slot, slotCode, slotModifiers);
        if (slotCode == code && slotModifiers == modifiers) {
            node->triggerShortcut(slot);
            return;
        }
    }
}

ZBShortcuts& learnedShortcuts()
{
    // Built on the first call and shared by every later caller.
    static ZBShortcuts tables;
    return tables;
}
