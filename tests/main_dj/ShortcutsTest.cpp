/*
 * Checks how key and MIDI bindings are learned, fired, saved and loaded, on a headless window
 * without the program's start-up. Buttons are replaced by probes that record the events they get
 * instead of acting on them. A binding lives in two places that must agree, and the tests look at
 * both: on the control, in its key slots or MIDI mapping, and in process-wide tables indexed by
 * key code and modifiers or by note or controller number and channel. Learning runs as switch on,
 * click a control, send a key or message, switch off; after that the same input should reach the
 * probe. The file tests put bindings on controls, write them, open a new window with empty tables
 * and load them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/ZBVocabulary.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/controllers/ShortcutControls.h"
#include "main_dj/controllers/ShortcutFiles.h"
#include "main_dj/controllers/ZBShortcuts.h"
#include "tests/common/TempFolder.h"
#include "tests/support/ShortcutBindings.h"

namespace {

// Passed as the driver's time wherever a test does not look at it; the test that does passes 9876
// instead.
constexpr int32_t kTime = 4321;
// Two bits together, 17 in all. The modifier values are bits that can be combined, so kAlt |
// kShift is 6, and the files store the same numbers in the shift attribute.
constexpr int32_t kCtrl = 1 | 16;
constexpr int32_t kAlt = 2;
constexpr int32_t kShift = 4;
constexpr int32_t kMeta = 8;

// What a control received.
struct Received {
    // The members follow the order of onEvent's arguments without the two coordinates. The record
    // is filled by position, so moving a member here means changing the push_back there.
    int32_t kind;
    // Holds the event's general value argument, which for a MIDI event is the status byte such as
    // 0x90.
    int32_t status;
    int32_t pointer;
    // The slot index for a shortcut event; -1 for a MIDI event.
    int32_t keyCode;
    // For a MIDI event this carries the driver's time, not modifier keys.
    int32_t modifiers;
    int32_t channel;
    int32_t number;
    int32_t value;
    int32_t tag;
    int32_t deck;
};

// A button that records its events instead of acting on them, with two shortcut slots so that
// key learning has something to cycle over.
class ProbeControl : public ZBDrawNode {
public:
    explicit ProbeControl(const ZBNodeMakeArgs& args)
        : ZBDrawNode(args.skin, args.parent, args.scale, args.controlId, args.deck, -1)
    {
        // These counts decide what the control can learn. Tests later set shortcutCount or
        // midiMappingCount to 0 on a probe to get a control that takes no keys or no MIDI.
        mappable = 1;
        shortcutCount = 2;
        midiMappingCount = 1;
    }
    // Reports each event as handled without calling the base class, so no button action runs.
    bool onEvent(int32_t kind, int32_t value, float, float, int32_t pointer, int32_t keyCode, int32_t modifiers,
                 int32_t channel, int32_t number, int32_t midiValue, int16_t tag, int32_t eventDeck) override
    {
        // The argument called value goes into status, and midiValue goes into value.
        received.push_back({kind, value, pointer, keyCode, modifiers, channel, number, midiValue, tag, eventDeck});
        return true;
    }

    // The (status, value) of the MIDI events received.
    std::vector<std::pair<int32_t, int32_t>> midiEvents() const
    {
        std::vector<std::pair<int32_t, int32_t>> events;
        // Other kinds, such as shortcut events, are left out, so a test can compare the complete
        // MIDI sequence.
        for (const Received& event : received)
            if (event.kind == ZBNodeEventMidi)
                events.emplace_back(event.status, event.value);
        return events;
    }
    // The (code, modifiers) pairs in slot order. An empty slot reads as (-1, 0) and stays in the
    // list, so a position in the result is a slot number.
    std::vector<std::pair<int32_t, int32_t>> slots() const
    {
        std::vector<std::pair<int32_t, int32_t>> keys;
        for (int32_t slot = 0; slot < getShortcutCount(); ++slot) {
            int32_t code = -1;
            int32_t modifiers = 0;
            getShortcut(slot, code, modifiers);
            keys.emplace_back(code, modifiers);
        }
        return keys;
    }
    // The defaults describe a control without a MIDI mapping, so comparing with Mapping{} asks
    // whether it is unmapped.
    struct Mapping {
        int32_t channel = 0;
        bool isNote = false;
        int32_t number = -1;
        bool toggle = false;
        bool operator==(const Mapping&) const = default;
    };
    Mapping mapping() const
    {
        Mapping mapped;
        getMidiMapping(mapped.channel, mapped.isNote, mapped.number, mapped.toggle);
        return mapped;
    }
    // Clears the probe's side only. The tables keep their cells, so a test that starts over must
    // call tables.clear() as well.
    void forget()
    {
        received.clear();
        for (int32_t slot = 0; slot < getShortcutCount(); ++slot)
            setShortcut(slot, -1, 0);
        // The same values as a default Mapping, which is how an unmapped control reads.
        setMidiMapping(0, false, -1, false);
    }

    std::vector<Received> received;
};

// Lets a failed comparison print readable text: {0, true, 36, true} comes out as "(channel 0, note
// 36, toggle)".
std::ostream& operator<<(std::ostream& out, const ProbeControl::Mapping& mapping)
{
    return out << "(channel " << mapping.channel << (mapping.isNote ? ", note " : ", cc ") << mapping.number
               << (mapping.toggle ? ", toggle)" : ")");
}

// The status byte is kept free of the channel: 0x90 is a note-on, 0x80 a note-off and 0xB0 a
// controller change, whatever the channel member says.
struct Message {
    int32_t status;
    int32_t channel;
    int32_t number;
    int32_t value;
};

// The shortcut layer on a headless main window whose buttons are probes; no start-up runs.
class ShortcutsTest : public ::testing::Test {
protected:
    TempFolder temp;
    std::unique_ptr<ZBHeadlessMainWindow> window;
    // One object shared by the whole process, not a copy, so what a test leaves in it would reach
    // the next test unless it is cleared.
    ZBShortcuts& tables = learnedShortcuts();

    // The order matters. Registering the node classes sets the usual makers, then the button maker
    // is replaced, and only then is the window opened, so that its buttons are made as probes.
    void SetUp() override
    {
        registerNodeClasses();
        ZBNodeMakers::setMaker(ZBControlButton, [](const ZBNodeMakeArgs& args) -> std::unique_ptr<ZBDrawNode> {
            return std::make_unique<ProbeControl>(args);
        });
        openWindow();
    }
    void TearDown() override
    {
        closeWindow();
        // Puts the usual button maker back, so that later tests in this process do not get probes.
        registerNodeClasses();
        tables.clear();
    }
    // A new window has new nodes; the tables start empty as at start-up.
    void openWindow()
    {
        tables.clear();
        ZBMainWindowParams params;
        params.title = "shortcuts";
        window = std::make_unique<ZBHeadlessMainWindow>(params);
        // FLearn, the message handler and the load and save functions are not handed a window, so
        // the global pointer has to lead to this one.
        mainWindow = window.get();
    }
    void closeWindow()
    {
        // Cleared before the window is closed and destroyed, so the global does not point at a
        // dead object. The check below lets this run when no window is open.
        mainWindow = nullptr;
        if (window)
            window->close(true);
        window.reset();
    }
    ZBSkin& skin() { return *window->getSkin(); }
    // Gives null, and a recorded failure, when the control does not exist or is not a probe. The
    // failure does not end the test, so a caller that uses the pointer at length asserts it first.
    // Deck -1 names a control outside the decks.
    ProbeControl* probe(const char* name, int32_t deck)
    {
        auto* node = dynamic_cast<ProbeControl*>(skin().getControl(getActionId(name), deck));
        EXPECT_NE(node, nullptr) << name << " of deck " << deck;
        return node;
    }
    // The learn switch on, then a click on the target (none: no learn node).
    void learnOn(ZBDrawNode* target)
    {
        FLearn(1, -1, -1, nullptr);
        // Learn mode stays on here with no control picked, a state that several tests need.
        if (!target)
            return;
        // The node is driven directly and not through the invoker, so the skin's lock is taken
        // here, after FLearn has returned.
        ZBSkin::LockGuard guard(skin());
        // Goes through processEvent, not onEvent, so that learn mode can take the click for
        // itself: the probe picks up no event from it.
        target->processEvent(ZBNodeEventPointerDown, 0, 1.0f, 1.0f, 0, 0, 0, 0, 0, 0, kZBNodeEventTag, target->deck);
        target->processEvent(ZBNodeEventPointerUp, 0, 1.0f, 1.0f, 0, 0, 0, 0, 0, 0, kZBNodeEventTag, target->deck);
    }
    void learnOff() { FLearn(0, -1, -1, nullptr); }
    void send(const Message& message)
    {
        processMidiShortcutMessage(message.status, message.channel, message.number, message.value, kTime);
    }
    // A key that the focused node did not take.
    bool key(int32_t code, int32_t modifiers)
    {
        ZBSkin::LockGuard guard(skin());
        // In spite of its name, this is the call that learns a key in learn mode and fires its
        // binding otherwise. It returns true when the key was handled and false when it is left to
        // others.
        return adjustInterfaceFont(code, modifiers, 0);
    }
    static int32_t id(const char* name) { return getActionId(name); }
};

// --- MIDI -------------------------------------------------------------------------------------------

TEST_F(ShortcutsTest, WhatIsLearnedDecidesWhatFiresAfterwards)
{
    using Mapping = ProbeControl::Mapping;
    // The messages of whileLearning go out between learnOn and learnOff, those of afterwards once
    // learning is over; received is the full list of MIDI events expected then. A note binding
    // ends up momentary only if a release follows a press while learning, and a toggle otherwise.
    // A toggle answers one note-on with a press and a release of its own: velocity 70 on note 36
    // arrives as (0x90, 127) and then (0x80, 0).
    struct Case {
        const char* behaviour;
        std::vector<Message> whileLearning;
        std::vector<Message> afterwards;
        std::vector<std::pair<int32_t, int32_t>> received;
        Mapping mapping;
    } cases[] = {
        {"a control learned on CC 7 and then CC 8 answers CC 8 alone",
         {{0xB0, 0, 7, 64}, {0xB0, 0, 8, 10}}, {{0xB0, 0, 7, 100}, {0xB0, 0, 8, 99}}, {{0xB0, 99}},
         {0, false, 8, false}},
        {"a pad sending note-on and note-off is momentary",
         {{0x90, 1, 60, 127}, {0x80, 1, 60, 0}}, {{0x90, 1, 60, 100}, {0x80, 1, 60, 0}}, {{0x90, 100}, {0x80, 0}},
         {1, true, 60, false}},
        {"a pad sending note-on alone becomes a toggle when learning ends",
         {{0x90, 0, 36, 90}}, {{0x90, 0, 36, 70}}, {{0x90, 127}, {0x80, 0}}, {0, true, 36, true}},
        {"velocity 0 releases a momentary binding",
         {{0x90, 2, 40, 127}, {0x90, 2, 40, 0}}, {{0x90, 2, 40, 0}}, {{0x90, 0}}, {2, true, 40, false}},
        {"velocity 0 presses and releases a toggle binding",
         {{0x90, 2, 41, 0}}, {{0x90, 2, 41, 0}}, {{0x90, 127}, {0x80, 0}}, {2, true, 41, true}},
        {"a note-off without a press is learned as a toggle",
         {{0x80, 15, 50, 0}}, {{0x90, 15, 50, 127}}, {{0x90, 127}, {0x80, 0}}, {15, true, 50, true}},
        {"pitch bend neither learns nor fires",
         {{0xE0, 0, 0, 64}}, {{0xE0, 0, 0, 64}, {0x90, 0, 0, 127}, {0xB0, 0, 0, 64}}, {}, {}},
        {"a learned note does not answer a controller change of its number",
         {{0x90, 0, 20, 127}, {0x80, 0, 20, 0}}, {{0xB0, 0, 20, 5}, {0x90, 0, 21, 5}}, {}, {0, true, 20, false}},
        {"a learned controller change does not answer a note of its number",
         {{0xB0, 3, 20, 1}}, {{0x90, 3, 20, 127}, {0xB0, 4, 20, 1}}, {}, {3, false, 20, false}},
    };
    ProbeControl* pad = probe("deck_play_pause", 0);
    ASSERT_NE(pad, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Both sides are emptied, since a binding left by the case before could fire in this one.
        tables.clear();
        pad->forget();
        learnOn(pad);
        for (const Message& message : c.whileLearning)
            send(message);
        // Must come before the mapping is checked, because a note whose release was not seen
        // becomes a toggle only when learning ends.
        learnOff();
        EXPECT_TRUE(pad->received.empty()) << "learning fires nothing";
        EXPECT_EQ(pad->mapping(), c.mapping);
        for (const Message& message : c.afterwards)
            send(message);
        EXPECT_EQ(pad->midiEvents(), c.received);
    }
}

TEST_F(ShortcutsTest, AFiredBindingReachesItsControlAsTheProgramsOwnMidiEvent)
{
    ProbeControl* cue = probe("deck_cue", 1);
    ASSERT_NE(cue, nullptr);
    learnOn(cue);
    send({0xB0, 5, 21, 1});
    learnOff();
    cue->received.clear();
    // Called directly and not through send(), so that a time of its own can be followed into the
    // event.
    processMidiShortcutMessage(0xB0, 5, 21, 77, 9876);
    ASSERT_EQ(cue->received.size(), 1u);
    const Received& event = cue->received[0];
    EXPECT_EQ(event.kind, ZBNodeEventMidi);
    // The status arrives without the channel mixed in: 0xB0 here, with channel 5 in a field of its
    // own.
    EXPECT_EQ(event.status, 0xB0);
    EXPECT_EQ(event.pointer, 0);
    EXPECT_EQ(event.keyCode, -1);
    EXPECT_EQ(event.modifiers, 9876) << "the driver's time";
    EXPECT_EQ(event.channel, 5);
    EXPECT_EQ(event.number, 21);
    EXPECT_EQ(event.value, 77);
    EXPECT_EQ(event.tag, 32);
    EXPECT_EQ(event.deck, 1);
}

// Controller 7 on channel 0 has a single table cell, so it can serve one control at a time.
// Learning it for the second has to change the cell and also remove the mapping stored on the
// first.
TEST_F(ShortcutsTest, AMessageLearnedForAnotherControlLeavesTheFirst)
{
    ProbeControl* first = probe("deck_play_pause", 0);
    ProbeControl* second = probe("deck_cue", 0);
    ASSERT_TRUE(first && second);
    learnOn(first);
    send({0xB0, 0, 7, 1});
    // Picks another control while learn mode is still on; learning need not be ended in between.
    learnOn(second);
    send({0xB0, 0, 7, 2});
    learnOff();
    EXPECT_EQ(first->mapping(), ProbeControl::Mapping{}) << "the first control lost its mapping";
    EXPECT_EQ(second->mapping(), (ProbeControl::Mapping{0, false, 7, false}));
    send({0xB0, 0, 7, 50});
    EXPECT_TRUE(first->midiEvents().empty());
    EXPECT_EQ(second->midiEvents(), (std::vector<std::pair<int32_t, int32_t>>{{0xB0, 50}}));
}

TEST_F(ShortcutsTest, NothingIsLearnedWithoutALearnNodeThatTakesMidi)
{
    learnOn(nullptr);
    send({0xB0, 0, 7, 1});
    EXPECT_TRUE(tables.midiCell(ZBShortcuts::MidiHalf::ControlChange, 7, 0).isEmpty());
    ProbeControl* deaf = probe("deck_play_pause", 0);
    ASSERT_NE(deaf, nullptr);
    // With no room for a mapping the control can be picked, but a message must leave both it and
    // the tables as they were.
    deaf->midiMappingCount = 0;
    learnOn(deaf);
    send({0xB0, 0, 7, 1});
    send({0x90, 0, 7, 1});
    learnOff();
    EXPECT_TRUE(tables.midiCell(ZBShortcuts::MidiHalf::ControlChange, 7, 0).isEmpty());
    EXPECT_TRUE(tables.midiCell(ZBShortcuts::MidiHalf::Note, 7, 0).isEmpty());
    EXPECT_EQ(deaf->mapping(), ProbeControl::Mapping{});
}

TEST_F(ShortcutsTest, ACellOfACustomSkinNodeNeitherFiresNorUnmapsAControl)
{
    // A custom node of a skin is learned with deck -2: its running number is no action.
    const int32_t number = id("close");
    ProbeControl* close = probe("close", -1);
    ASSERT_NE(close, nullptr);
    // Gives "close" a mapping that it could lose, if the cell below were taken for its own.
    close->setMidiMapping(0, false, 7, false);
    // The cell carries the number of the "close" action, but deck -2 sets it apart from the
    // control, which has deck -1. Number and deck have to match together.
    tables.midiCell(ZBShortcuts::MidiHalf::ControlChange, 7, 0) = ZBMidiLearnCell{number, -2, 0, 0};
    tables.midiCell(ZBShortcuts::MidiHalf::Note, 7, 0) = ZBMidiLearnCell{number, -2, 1, 0};
    send({0xB0, 0, 7, 1});
    send({0x90, 0, 7, 1});
    EXPECT_TRUE(close->received.empty());
    ProbeControl* pad = probe("deck_play_pause", 0);
    ASSERT_NE(pad, nullptr);
    // The pad takes over the cell on controller 7. Its former holder is not a control, so nothing
    // may be unmapped, even though the number in it equals the "close" action.
    learnOn(pad);
    send({0xB0, 0, 7, 1});
    learnOff();
    EXPECT_EQ(close->mapping(), (ProbeControl::Mapping{0, false, 7, false})) << "no control held the cell";
    EXPECT_TRUE(tables.midiCell(ZBShortcuts::MidiHalf::ControlChange, 7, 0).names(id("deck_play_pause"), 0));
}

TEST_F(ShortcutsTest, ALearnStepClearsEveryOtherCellOfTheControlOnAnyChannel)
{
    ProbeControl* pad = probe("deck_play_pause", 1);
    ASSERT_NE(pad, nullptr);
    const int32_t action = id("deck_play_pause");
    // Of the four cells, the first two belong to this control on other channels and must go, one
    // of them in the last corner of the table, note 255 on channel 15. The third belongs to deck 0
    // and stays. The fourth shares number 64 and channel 2 with the message sent below, but sits
    // in the note half, and stays too.
    tables.midiCell(ZBShortcuts::MidiHalf::Note, 255, 15) = ZBMidiLearnCell{action, 1, 1, 0};
    tables.midiCell(ZBShortcuts::MidiHalf::ControlChange, 0, 9) = ZBMidiLearnCell{action, 1, 0, 0};
    tables.midiCell(ZBShortcuts::MidiHalf::ControlChange, 1, 9) = ZBMidiLearnCell{action, 0, 0, 0};
    tables.midiCell(ZBShortcuts::MidiHalf::Note, 64, 2) = ZBMidiLearnCell{action, 1, 0, 0};
    learnOn(pad);
    // Controller 64 on channel 2: the control's new cell, next to the note cell of the same number
    // and channel.
    send({0xB0, 2, 64, 1});
    learnOff();
    EXPECT_TRUE(tables.midiCell(ZBShortcuts::MidiHalf::Note, 255, 15).isEmpty());
    EXPECT_TRUE(tables.midiCell(ZBShortcuts::MidiHalf::ControlChange, 0, 9).isEmpty());
    EXPECT_TRUE(tables.midiCell(ZBShortcuts::MidiHalf::ControlChange, 1, 9).names(action, 0)) << "another deck's";
    EXPECT_TRUE(tables.midiCell(ZBShortcuts::MidiHalf::Note, 64, 2).names(action, 1)) << "the message's own note";
    EXPECT_TRUE(tables.midiCell(ZBShortcuts::MidiHalf::ControlChange, 64, 2).names(action, 1));
}

// --- Keys -------------------------------------------------------------------------------------------

TEST_F(ShortcutsTest, KeyLearningCyclesOverTheSlotsAndAReplacedKeyIsFreed)
{
    ProbeControl* pad = probe("deck_play_pause", 0);
    ASSERT_NE(pad, nullptr);
    learnOn(pad);
    // With two slots, 'A' goes into slot 0, 'B' into slot 1 and 'C' into slot 0 again. The slots
    // end as C and B, and the table entry of 'A' has to be emptied, or that key would still point
    // at the control.
    for (int32_t code : {'A', 'B', 'C'})
        EXPECT_TRUE(key(code, 0));
    learnOff();
    EXPECT_EQ(pad->slots(), (std::vector<std::pair<int32_t, int32_t>>{{'C', 0}, {'B', 0}}));
    EXPECT_TRUE(tables.keyEntry('A', 0).isEmpty()) << "the first key's slot was taken by the third";
    EXPECT_TRUE(tables.keyEntry('B', 0).names(id("deck_play_pause"), 0));
    EXPECT_TRUE(tables.keyEntry('C', 0).names(id("deck_play_pause"), 0));
}

TEST_F(ShortcutsTest, AKeyLearnedForAnotherControlLeavesTheFirst)
{
    ProbeControl* first = probe("deck_play_pause", 0);
    ProbeControl* second = probe("deck_cue", 1);
    ASSERT_TRUE(first && second);
    learnOn(first);
    key('K', kShift);
    learnOn(second);
    key('K', kShift);
    learnOff();
    // Looks through the slots without assuming which one the key was in.
    for (const auto& slot : first->slots())
        EXPECT_NE(slot, std::make_pair(int32_t('K'), kShift));
    const auto held = second->slots();
    EXPECT_NE(std::find(held.begin(), held.end(), std::make_pair(int32_t('K'), kShift)), held.end());
    EXPECT_TRUE(tables.keyEntry('K', kShift).names(id("deck_cue"), 1));
}

// The lowest code learned is 30, and the modifiers may be 0, 2 or 4. Ctrl (17), Meta (8) and Alt
// with Shift (6) are refused, while a code far above the character range, 7269, is accepted.
TEST_F(ShortcutsTest, OnlyKeysFromCode30WithoutModifiersOrWithAltOrShiftAloneAreLearned)
{
    struct Case {
        int32_t code;
        int32_t modifiers;
        bool learned;
    } cases[] = {
        {20, 0, false}, {29, 0, false},   {30, 0, true},         {'Q', 0, true},     {'Q', kAlt, true},
        {'Q', kShift, true}, {'Q', kCtrl, false}, {'Q', kAlt | kShift, false}, {'Q', kMeta, false},
        {7269, 0, true},  // F1
    };
    ProbeControl* pad = probe("deck_play_pause", 0);
    ASSERT_NE(pad, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", modifiers " << c.modifiers);
        tables.clear();
        pad->forget();
        learnOn(pad);
        // A refused key is still swallowed, so that it does nothing else while learning.
        EXPECT_TRUE(key(c.code, c.modifiers)) << "handled either way";
        learnOff();
        // Compared with the flag, so a refused key that was stored fails just as an accepted key
        // that was not.
        EXPECT_EQ(pad->slots()[0] == std::make_pair(c.code, c.modifiers), c.learned);
        EXPECT_EQ(tables.keyEntry(c.code, c.modifiers).names(id("deck_play_pause"), 0), c.learned);
    }
}

TEST_F(ShortcutsTest, AKeyThatCannotBeLearnedStillLosesItsOldBinding)
{
    ProbeControl* holder = probe("deck_cue", 0);
    ProbeControl* pad = probe("deck_play_pause", 0);
    ASSERT_TRUE(holder && pad);
    // Set by hand on the control and in the table, because learning itself would refuse Ctrl+Q.
    holder->setShortcut(1, 'Q', kCtrl);
    tables.keyEntry('Q', kCtrl) = ZBShortcutTarget{id("deck_cue"), 0};
    learnOn(pad);
    EXPECT_TRUE(key('Q', kCtrl));
    learnOff();
    // The old holder loses the key from its slot and from the table, although the control being
    // taught does not get it. Pressing a key in learn mode therefore removes its old binding in
    // either case.
    EXPECT_EQ(holder->slots()[1], std::make_pair(-1, 0));
    EXPECT_TRUE(tables.keyEntry('Q', kCtrl).isEmpty());
    EXPECT_EQ(pad->slots()[0].first, -1);
}

// The two results differ: without a picked control the key is swallowed, but a picked control
// without slots lets it pass on to others. In neither case is anything stored.
TEST_F(ShortcutsTest, InLearnModeAKeyWithoutALearnNodeIsHandledAndOneForANodeWithoutSlotsIsNot)
{
    learnOn(nullptr);
    EXPECT_TRUE(key('A', 0));
    EXPECT_TRUE(tables.keyEntry('A', 0).isEmpty());
    ProbeControl* slotless = probe("deck_play_pause", 0);
    ASSERT_NE(slotless, nullptr);
    slotless->shortcutCount = 0;
    learnOn(slotless);
    EXPECT_FALSE(key('A', 0));
    learnOff();
    EXPECT_TRUE(tables.keyEntry('A', 0).isEmpty());
}

TEST_F(ShortcutsTest, ALearnedKeyFiresTheSlotThatHoldsIt)
{
    ProbeControl* pad = probe("deck_play_pause", 0);
    ASSERT_NE(pad, nullptr);
    learnOn(pad);
    key('A', 0);
    // The second key learned goes into slot 1, which is the number the fired event must carry.
    key('B', kAlt);
    learnOff();
    pad->received.clear();
    EXPECT_TRUE(key('B', kAlt));
    ASSERT_EQ(pad->received.size(), 1u);
    EXPECT_EQ(pad->received[0].kind, ZBNodeEventShortcut);
    EXPECT_EQ(pad->received[0].keyCode, 1) << "the slot";
    EXPECT_FALSE(key('B', 0)) << "an unbound key is left to others";
    EXPECT_FALSE(key(8000, 0));
    // 'A' is bound with modifiers 0. The value 32 must not be cut down to 0, which would make the
    // key match.
    EXPECT_FALSE(key('A', 32));
    EXPECT_EQ(pad->received.size(), 1u);
}

// --- Files ------------------------------------------------------------------------------------------

const std::string kHeader =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<settings version=\"2\">\n";

// The comparison is byte for byte, including the byte order mark that begins the header. The codes
// 83, 67 and 32 are 'S', 'C' and the space, and shift 2 and 4 are Alt and Shift. A control outside
// the decks gets no deck attribute.
const std::string kGoldenKeyboard = kHeader +
                                    "<shortcut_kb action=\"shuffle\" keys=\"2\">\n"
                                    "\t<key code=\"83\" shift=\"2\" ch=\"0\" />\n"
                                    "</shortcut_kb>\n"
                                    "<shortcut_kb action=\"deck_cue\" deck=\"1\" keys=\"2\">\n"
                                    "\t<key code=\"67\" shift=\"4\" ch=\"0\" />\n"
                                    "</shortcut_kb>\n"
                                    "<shortcut_kb action=\"deck_play_pause\" deck=\"0\" keys=\"2\">\n"
                                    "\t<key code=\"32\" shift=\"0\" ch=\"0\" />\n"
                                    "\t<key code=\"7177\" shift=\"0\" ch=\"0\" />\n"
                                    "</shortcut_kb>\n"
                                    "</settings>\n";

// Channels count from 0. An iskey of 1 makes keyorcc a note number, and 0 makes it a controller
// number.
const std::string kGoldenMidi = kHeader +
                                "<shortcut_midi action=\"shuffle\" keys=\"1\">\n"
                                "\t<midi channel=\"3\" iskey=\"0\" keyorcc=\"20\" togglemode=\"0\" />\n"
                                "</shortcut_midi>\n"
                                "<shortcut_midi action=\"deck_play_pause\" deck=\"0\" keys=\"1\">\n"
                                "\t<midi channel=\"0\" iskey=\"1\" keyorcc=\"60\" togglemode=\"1\" />\n"
                                "</shortcut_midi>\n"
                                "<shortcut_midi action=\"deck_play_pause\" deck=\"1\" keys=\"1\">\n"
                                "\t<midi channel=\"9\" iskey=\"1\" keyorcc=\"36\" togglemode=\"0\" />\n"
                                "</shortcut_midi>\n"
                                "</settings>\n";

TEST_F(ShortcutsTest, FixedBindingsSaveToTheGoldenFilesAndLoadBackEqual)
{
    {
        ZBSkin::LockGuard guard(skin());
        // The bindings are put on the controls alone and the tables stay empty, so the saved text
        // has to come from the controls.
        probe("shuffle", -1)->setShortcut(0, 'S', kAlt);
        // Two slots, the second empty: one key line, keys="2".
        probe("deck_cue", 1)->setShortcut(0, 'C', kShift);
        probe("deck_play_pause", 0)->setShortcut(0, ' ', 0);
        probe("deck_play_pause", 0)->setShortcut(1, 7177, 0);
        probe("shuffle", -1)->setMidiMapping(3, false, 20, false);
        probe("deck_play_pause", 0)->setMidiMapping(0, true, 60, true);
        probe("deck_play_pause", 1)->setMidiMapping(9, true, 36, false);
    }
    const std::string keyboardPath = temp / "shortcuts_kb.xml";
    const std::string midiPath = temp / "shortcuts_midi.xml";
    ASSERT_TRUE(FSaveShortcuts_KB(ZBString(keyboardPath)));
    ASSERT_TRUE(FSaveShortcuts_MIDI(ZBString(midiPath)));
    EXPECT_EQ(TempFolder::read(keyboardPath), kGoldenKeyboard);
    EXPECT_EQ(TempFolder::read(midiPath), kGoldenMidi);

    // The new window has new controls and the tables are empty again, so whatever is found after
    // this came out of the files.
    closeWindow();
    openWindow();
    ASSERT_EQ(FLoadShortcuts_KB(ZBString(keyboardPath)), ZBShortcutFileRead::Loaded);
    ASSERT_EQ(FLoadShortcuts_MIDI(ZBString(midiPath)), ZBShortcutFileRead::Loaded);
    EXPECT_EQ(keyboardShortcutFileText(skin()), kGoldenKeyboard);
    EXPECT_EQ(midiShortcutFileText(skin()), kGoldenMidi);
    EXPECT_EQ(probe("deck_cue", 1)->slots(), (std::vector<std::pair<int32_t, int32_t>>{{'C', kShift}, {-1, 0}}));
    // Loading has to fill the tables as well as the controls. A binding present only on its
    // control would be saved again, but no key press would find it.
    EXPECT_TRUE(tables.keyEntry('S', kAlt).names(id("shuffle"), -1));
    EXPECT_TRUE(tables.keyEntry('C', kShift).names(id("deck_cue"), 1));
    EXPECT_TRUE(tables.keyEntry(' ', 0).names(id("deck_play_pause"), 0));
    EXPECT_TRUE(tables.keyEntry(7177, 0).names(id("deck_play_pause"), 0));
    const ZBMidiLearnCell& knob = tables.midiCell(ZBShortcuts::MidiHalf::ControlChange, 20, 3);
    const ZBMidiLearnCell& toggle = tables.midiCell(ZBShortcuts::MidiHalf::Note, 60, 0);
    const ZBMidiLearnCell& pad = tables.midiCell(ZBShortcuts::MidiHalf::Note, 36, 9);
    // A loaded binding has no press pending, and the toggle flag is exactly the one in the file.
    EXPECT_TRUE(knob.names(id("shuffle"), -1) && !knob.toggleMode && !knob.pressPending);
    EXPECT_TRUE(toggle.names(id("deck_play_pause"), 0) && toggle.toggleMode && !toggle.pressPending);
    EXPECT_TRUE(pad.names(id("deck_play_pause"), 1) && !pad.toggleMode && !pad.pressPending);
}

TEST_F(ShortcutsTest, ThreeHundredBindingsSurviveASaveAndALoad)
{
    // The helper returns how many bindings it made; fewer than 300 would make this a smaller test
    // than its name says.
    ASSERT_EQ(bindShortcutsOnControls(skin(), 300), 300);
    const std::string keyboard = keyboardShortcutFileText(skin());
    const std::string midi = midiShortcutFileText(skin());
    // The text is written by the test itself, so this covers the making of the text and the
    // reading, not the save functions.
    const std::string keyboardPath = temp.write("kb.xml", keyboard);
    const std::string midiPath = temp.write("midi.xml", midi);
    closeWindow();
    openWindow();
    ASSERT_EQ(FLoadShortcuts_KB(ZBString(keyboardPath)), ZBShortcutFileRead::Loaded);
    ASSERT_EQ(FLoadShortcuts_MIDI(ZBString(midiPath)), ZBShortcutFileRead::Loaded);
    EXPECT_EQ(keyboardShortcutFileText(skin()), keyboard);
    EXPECT_EQ(midiShortcutFileText(skin()), midi);
}

// The first file mixes two usable entries with ones that name a missing deck, leave out the action
// or a needed attribute, go out of range, or use another element name. In the entry for deck 0's
// cue the "note" element is passed over, so the "key" after it fills slot 0.
TEST_F(ShortcutsTest, ReadingTakesOnlyBindingsOfExistingControlsWithinRange)
{
    const std::string keyboardPath = temp.write("kb.xml", R"(<?xml version="1.0"?>
<settings version="1">
  <shortcut_kb action="deck_play_pause" deck="2"><key code="65" shift="0"/></shortcut_kb>
  <shortcut_kb action="deck_play_pause" deck="-2"><key code="66" shift="0"/></shortcut_kb>
  <shortcut_kb action="shuffle"><key code="67" shift="0"/></shortcut_kb>
  <shortcut_kb action="deck_play_pause"><key code="68" shift="0"/></shortcut_kb>
  <shortcut_kb action="Shuffle" deck="-1"><key code="69" shift="0"/></shortcut_kb>
  <shortcut_kb deck="0"><key code="75" shift="0"/></shortcut_kb>
  <shortcut_kb action="deck_cue" deck="1"><key code="9000" shift="0"/><key code="70" shift="32"/></shortcut_kb>
  <shortcut_kb action="deck_cue" deck="1"><key code="-3" shift="0"/><key code="71"/><key code="72" shift="1"/></shortcut_kb>
  <shortcut_kb action="deck_cue" deck="0" keys="9"><note code="73" shift="0"/><key code="74" shift="2" ch="5"/></shortcut_kb>
  <other action="deck_play_pause" deck="1"><key code="76" shift="0"/></other>
</settings>
)");
    // Unusable entries are skipped one by one; they do not make the file count as damaged.
    ASSERT_EQ(FLoadShortcuts_KB(ZBString(keyboardPath)), ZBShortcutFileRead::Loaded);
    // Only the global shuffle (no deck attribute) and deck 0's cue (its first "key" element).
    for (int32_t code = 0; code < 256; ++code) {
        // Goes through every modifier value for the first 256 codes, so an entry that landed in
        // the wrong place is found too.
        for (int32_t modifiers = 0; modifiers < ZBShortcuts::kModifierValues; ++modifiers) {
            const ZBShortcutTarget& entry = tables.keyEntry(code, modifiers);
            if (code == 67 && modifiers == 0)
                EXPECT_TRUE(entry.names(id("shuffle"), -1));
            else if (code == 74 && modifiers == 2)
                EXPECT_TRUE(entry.names(id("deck_cue"), 0));
            else
                EXPECT_TRUE(entry.isEmpty()) << code << "+" << modifiers;
        }
    }
    // A code past the end of the table must be dropped and not wrapped round into it, where it
    // would bind some other key.
    EXPECT_TRUE(tables.keyEntry(9000 % ZBShortcuts::kKeyCodes, 0).isEmpty());
    EXPECT_EQ(probe("deck_cue", 0)->slots()[0], std::make_pair(74, 2));
    EXPECT_EQ(probe("deck_cue", 1)->slots(), (std::vector<std::pair<int32_t, int32_t>>{{-1, 0}, {-1, 0}}));
    EXPECT_EQ(probe("deck_play_pause", 0)->slots()[0].first, -1);
    EXPECT_EQ(probe("deck_play_pause", 1)->slots()[0].first, -1);

    const std::string midiPath = temp.write("midi.xml", R"(<?xml version="1.0"?>
<settings>
  <shortcut_midi action="deck_cue" deck="1">
    <midi channel="16" iskey="1" keyorcc="13"/><midi channel="-1" iskey="1" keyorcc="14"/>
    <midi channel="2" iskey="1" keyorcc="256"/><midi iskey="1" keyorcc="15"/><midi channel="2" iskey="1"/>
  </shortcut_midi>
  <shortcut_midi action="shuffle" deck="3"><midi channel="0" iskey="1" keyorcc="16"/></shortcut_midi>
  <shortcut_midi action="no_such_action"><midi channel="0" iskey="1" keyorcc="17"/></shortcut_midi>
  <shortcut_midi action="deck_cue" deck="0"><midi channel="15" iskey="1" keyorcc="255" togglemode="yes"/></shortcut_midi>
</settings>
)");
    // Channels 16 and -1, number 256 and entries lacking a channel or a number are dropped. Number
    // 255 on channel 15, the highest of both, is kept.
    ASSERT_EQ(FLoadShortcuts_MIDI(ZBString(midiPath)), ZBShortcutFileRead::Loaded);
    int32_t filled = 0;
    // Counts the filled cells in the whole table, so that one expected cell also proves the
    // absence of stray ones.
    for (auto half : {ZBShortcuts::MidiHalf::Note, ZBShortcuts::MidiHalf::ControlChange})
        for (int32_t number = 0; number < ZBShortcuts::kMidiNumbers; ++number)
            for (int32_t channel = 0; channel < ZBShortcuts::kMidiChannels; ++channel)
                filled += !tables.midiCell(half, number, channel).isEmpty();
    EXPECT_EQ(filled, 1);
    const ZBMidiLearnCell& edge = tables.midiCell(ZBShortcuts::MidiHalf::Note, 255, 15);
    EXPECT_TRUE(edge.names(id("deck_cue"), 0) && edge.toggleMode);
    EXPECT_EQ(probe("deck_cue", 1)->mapping(), ProbeControl::Mapping{});
}

TEST_F(ShortcutsTest, BooleanWordsDecideTheHalfAndTheToggle)
{
    // The words ok, yes, y, true and 1 count as true in upper or lower case. Anything else is
    // false, including 2, "on", an empty value and a missing attribute; so iskey="2" gives a
    // controller binding, not a note.
    struct Case {
        const char* attributes;
        bool note;
        bool toggle;
    } cases[] = {
        {R"(iskey="OK" togglemode="ok")", true, true}, {R"(iskey="yes" togglemode="YES")", true, true},
        {R"(iskey="y" togglemode="Y")", true, true},    {R"(iskey="True" togglemode="TRUE")", true, true},
        {R"(iskey="1" togglemode="1")", true, true},    {R"(iskey="no" togglemode="no")", false, false},
        {R"(iskey="0" togglemode="0")", false, false},  {R"(iskey="2" togglemode="on")", false, false},
        {R"(iskey="" togglemode="")", false, false},    {"", false, false},
    };
    const int32_t action = id("deck_play_pause");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // Each case uses number 30 on channel 4, so a cell left from the case before would make
        // the check of the other half fail.
        tables.clear();
        const std::string path = temp.write("midi.xml", std::string("<settings><shortcut_midi action=\"deck_play_pause\" "
                                                                    "deck=\"0\"><midi channel=\"4\" keyorcc=\"30\" ") +
                                                            c.attributes + "/></shortcut_midi></settings>");
        ASSERT_EQ(FLoadShortcuts_MIDI(ZBString(path)), ZBShortcutFileRead::Loaded);
        const auto half = c.note ? ZBShortcuts::MidiHalf::Note : ZBShortcuts::MidiHalf::ControlChange;
        const auto other = c.note ? ZBShortcuts::MidiHalf::ControlChange : ZBShortcuts::MidiHalf::Note;
        EXPECT_TRUE(tables.midiCell(half, 30, 4).names(action, 0));
        EXPECT_EQ(tables.midiCell(half, 30, 4).toggleMode != 0, c.toggle);
        EXPECT_TRUE(tables.midiCell(other, 30, 4).isEmpty());
        EXPECT_EQ(probe("deck_play_pause", 0)->mapping(), (ProbeControl::Mapping{4, c.note, 30, c.toggle}));
    }
}

// A missing file is a normal state and gives no message, while an unreadable or foreign one is
// reported as damaged. Both loaders get the same path, so the foreign file holds a key and a MIDI
// binding that would be valid under the right root.
TEST_F(ShortcutsTest, AFileThatIsNoShortcutFileIsReportedAndLoadsNothing)
{
    struct Case {
        const char* name;
        const char* content;   // null: no file
        ZBShortcutFileRead read;
    } cases[] = {
        {"missing", nullptr, ZBShortcutFileRead::Missing},
        {"not well-formed", "<settings><shortcut_kb action=\"shuffle\">", ZBShortcutFileRead::Damaged},
        {"a foreign root", "<preferences><shortcut_kb action=\"shuffle\"><key code=\"65\" shift=\"0\"/></shortcut_kb>"
                           "<shortcut_midi action=\"shuffle\"><midi channel=\"0\" iskey=\"1\" keyorcc=\"1\"/>"
                           "</shortcut_midi></preferences>",
         ZBShortcutFileRead::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.content ? temp.write(std::string(c.name) + ".xml", c.content) : temp / "none.xml";
        testing::internal::CaptureStderr();
        const ZBShortcutFileRead keyboard = FLoadShortcuts_KB(ZBString(path));
        const ZBShortcutFileRead midi = FLoadShortcuts_MIDI(ZBString(path));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(keyboard, c.read);
        EXPECT_EQ(midi, c.read);
        const bool damaged = c.read == ZBShortcutFileRead::Damaged;
        // Compared with the flag and not just expected, so that a message about a missing file
        // fails the test as well.
        EXPECT_EQ(log.find("error: FLoadShortcuts_KB: XML not ok") != std::string::npos, damaged) << log;
        EXPECT_EQ(log.find("error: FLoadShortcuts_MIDI: XML not ok") != std::string::npos, damaged) << log;
        // Code 65, which is 'A', and note 1 on channel 0 are the bindings inside the foreign file;
        // finding either here would mean that it was read after all.
        EXPECT_TRUE(tables.keyEntry('A', 0).isEmpty());
        EXPECT_TRUE(tables.midiCell(ZBShortcuts::MidiHalf::Note, 1, 0).isEmpty());
        EXPECT_EQ(probe("shuffle", -1)->slots()[0].first, -1);
    }
}

TEST_F(ShortcutsTest, AFileThatCannotBeWrittenIsReportedWithTheReason)
{
    probe("shuffle", -1)->setShortcut(0, 'S', 0);
    // The parent folder does not exist and saving does not create it, so the file cannot be opened
    // for writing.
    const std::string path = temp / "no-such-folder/shortcuts_kb.xml";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(FSaveShortcuts_KB(ZBString(path)));
    const std::string log = testing::internal::GetCapturedStderr();
    // The match ends at the colon. The reason after it comes from the system, so its wording is
    // left open.
    EXPECT_NE(log.find("error: the keyboard shortcuts could not be saved to '" + path + "': "), std::string::npos)
        << log;
}

}  // namespace
