#pragma once

#include <cstdint>
#include <vector>

class ZBDrawNode;
class ZBSkin;

// Learned keyboard shortcuts and MIDI mappings: which control a key or a MIDI short message
// reaches. Without any controller script the user teaches them in learn mode (the skin's learn
// switch, then a click on a control, then a key or a MIDI button, pad, knob or fader).
//
// The tables name a control by its action index and deck (-1 global), never by node, so a
// binding reaches whatever node the current skin holds for that control. A node keeps its own
// copy of what it answers to (shortcut slots, one MIDI mapping), which is what the shortcut
// files store and what its hint shows.
//
// Threads: GUI thread only, under the skin lock (key routing, the per-frame update's queue
// drain, control callbacks, start-up and shutdown). MIDI driver threads never come here: they
// only queue messages. Nothing here allocates after construction.

// A keyboard table entry; action 0 or less is empty.
struct ZBShortcutTarget {
    int32_t action = -1;
    int32_t deck = -1;
    bool isEmpty() const { return action <= 0; }
    bool names(int32_t otherAction, int32_t otherDeck) const { return action == otherAction && deck == otherDeck; }
};

// A MIDI learn cell; action 0 or less is empty. A toggle cell answers every message with a whole
// press and release; press pending marks a note-on learned without its note-off yet.
struct ZBMidiLearnCell {
    int32_t action = -1;
    int32_t deck = -1;
    uint8_t toggleMode = 0;
    uint8_t pressPending = 0;
    bool isEmpty() const { return action <= 0; }
    bool names(int32_t otherAction, int32_t otherDeck) const { return action == otherAction && deck == otherDeck; }
};

class ZBShortcuts {
public:
    static constexpr int32_t kKeyCodes = 8192;
    static constexpr int32_t kModifierValues = 32;
    static constexpr int32_t kMidiNumbers = 256;
    static constexpr int32_t kMidiChannels = 16;
    static constexpr int32_t kMidiCells = kMidiNumbers * kMidiChannels;

    // MIDI status kinds (the status byte without its channel bits).
    static constexpr int32_t kNoteOff = 0x80;
    static constexpr int32_t kNoteOn = 0x90;
    static constexpr int32_t kControlChange = 0xB0;

    enum class MidiHalf : int32_t { Note = 0, ControlChange = 1 };

    // Every entry and cell empty, no last learned note, key learning from slot 0.
    ZBShortcuts();
    void clear();

    static bool isKeyInRange(int32_t code, int32_t modifiers);
    static bool isMidiInRange(int32_t number, int32_t channel);
    // Both check their range first (isKeyInRange, isMidiInRange).
    ZBShortcutTarget& keyEntry(int32_t code, int32_t modifiers);
    ZBMidiLearnCell& midiCell(MidiHalf half, int32_t number, int32_t channel);
    const ZBShortcutTarget& keyEntry(int32_t code, int32_t modifiers) const;
    const ZBMidiLearnCell& midiCell(MidiHalf half, int32_t number, int32_t channel) const;

    // One MIDI short message (status kind 0x80, 0x90, 0xB0 ...; channel 0..15; the two data
    // bytes; the driver's time stamp). Outside learn mode a learned control receives it as a
    // MIDI event; in learn mode the skin's learn node learns it. Other statuses do nothing.
    void processMidiMessage(ZBSkin& skin, int32_t status, int32_t channel, int32_t number, int32_t value,
                            int32_t time);
    // Learn mode was switched off: a note learned from a pad whose note-off never came becomes
    // a toggle binding, and the last learned note is forgotten.
    void finishLearning(ZBSkin& skin);
    // A key (code 0..8191, modifier bits 0..31) that no node took: in learn mode it is learned
    // by the learn node, otherwise it fires the control it is bound to. Answers whether the key
    // was handled.
    bool processKey(ZBSkin& skin, int32_t code, int32_t modifiers);

    int32_t lastLearnedNoteNumber() const { return lastNoteNumber; }
    int32_t lastLearnedNoteChannel() const { return lastNoteChannel; }
    // The learn node's slot that the next learned key goes to (modulo its slot count).
    int32_t nextKeyLearnSlot() const { return shortcutLearnSlot; }

private:
    void fireMidi(ZBSkin& skin, int32_t status, int32_t channel, int32_t number, int32_t value, int32_t time);
    void learnMidi(ZBSkin& skin, ZBDrawNode& learnNode, int32_t status, int32_t channel, int32_t number,
                   int32_t value);
    // The node of the control a cell names loses its MIDI mapping.
    static void unmapHolder(ZBSkin& skin, const ZBMidiLearnCell& cell);
    // Clears every cell of both halves naming the control, except the cells of index keep.
    void forgetOtherCells(int32_t action, int32_t deck, int32_t keep);
    bool learnKey(ZBSkin& skin, int32_t code, int32_t modifiers);
    static void fireKey(ZBSkin& skin, const ZBShortcutTarget& target, int32_t code, int32_t modifiers);

    std::vector<ZBShortcutTarget> keyboard;   // code × kModifierValues + modifiers
    std::vector<ZBMidiLearnCell> midi;        // half × kMidiCells + number × kMidiChannels + channel
    int32_t lastNoteNumber = -1;
    int32_t lastNoteChannel = -1;
    int32_t shortcutLearnSlot = 0;
};

// The program's tables, process-wide; start-up empties them before the shortcut files load.
ZBShortcuts& learnedShortcuts();
