/*
 * Covers what a draw node does with an event before and after its own handler sees it: double
 * clicks, kept press positions, learn mode and the handler's answer. A listening node records what
 * gets through, and the fixture replaces the skin's clock with its own time, so gaps between
 * presses are exact and need no waiting. The shortcut tests at the end work on nodes without a
 * skin and check the key slots, the MIDI mapping and the hint text built from both.
 */
#include <array>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "gui/ZBDrawNode.h"
#include "gui/ZBKeyCodes.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBSkin.h"

namespace {

// Clock ticks in one millisecond, so that the tests can state their times in ms.
constexpr int64_t kTicksPerMs = ZBSkin::clockFrequency / 1000;

struct Delivered {
    int32_t kind;
    int32_t pointer;
    int32_t keyCode;
    int32_t midiValue;
};

// Records every event its class handler receives and answers with a fixed result.
class ListeningNode : public ZBDrawNode {
public:
    explicit ListeningNode(ZBSkin* skin) : ZBDrawNode(skin, nullptr, 1.0f, 1, -1, -1) {}
    bool onEvent(int32_t kind, int32_t, float, float, int32_t pointer, int32_t keyCode, int32_t, int32_t,
                 int32_t, int32_t midiValue, int16_t tag, int32_t) override
    {
        // The tag given to processEvent must reach the handler unchanged.
        EXPECT_EQ(tag, kZBNodeEventTag);
        received.push_back({kind, pointer, keyCode, midiValue});
        return answer;
    }
    std::vector<Delivered> received;
    bool answer = false;
};

class NodeEvents : public testing::Test {
protected:
    NodeEvents()
    {
        ZBNodeMakers::clear();
        skin = std::make_unique<ZBSkin>(nullptr);
        // The skin reads the time through this function, so changing now moves its clock at once.
        skin->setClock([this] { return now; });
        // Built on the skin and declared after it, so it is destroyed first.
        node = std::make_unique<ListeningNode>(skin.get());
    }
    bool press(int32_t pointer = 0, float x = 5, float y = 6)
    {
        return node->processEvent(ZBNodeEventPointerDown, 0, x, y, pointer, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
    }
    bool release(int32_t pointer = 0)
    {
        return node->processEvent(ZBNodeEventPointerUp, 0, 5, 6, pointer, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
    }
    // The kinds the handler saw for presses made at the given times (ms).
    std::vector<int32_t> kindsOfPressesAt(std::initializer_list<int64_t> times, int32_t pointer = 0)
    {
        // Drops what earlier calls recorded, so the result covers only these presses. The node
        // itself keeps its memory of the last press.
        node->received.clear();
        for (int64_t ms : times) {
            now = ms * kTicksPerMs;
            press(pointer);
        }
        std::vector<int32_t> kinds;
        for (const Delivered& d : node->received)
            kinds.push_back(d.kind);
        return kinds;
    }

    int64_t now = 1000 * kTicksPerMs;
    std::unique_ptr<ZBSkin> skin;
    std::unique_ptr<ListeningNode> node;
};

TEST_F(NodeEvents, SecondPressBecomesADoubleClickWithinItsWindow)
{
    struct Case {
        int64_t gapMs;
        int32_t secondKind;
    };
    // Kind 2 is the double click. The window opens above 100 ms and closes at 500 ms inclusive, so
    // 100 and 501 both stay plain presses.
    for (const Case& c : {Case{100, 0}, Case{101, 2}, Case{500, 2}, Case{501, 0}}) {
        node->enableDoubleClick(false);
        node->enableDoubleClick(true);
        EXPECT_EQ(kindsOfPressesAt({10000, 10000 + c.gapMs}), (std::vector<int32_t>{0, c.secondKind}))
            << c.gapMs << " ms";
    }
}

TEST_F(NodeEvents, EachPressIsMeasuredAgainstThePreviousOne)
{
    node->enableDoubleClick(true);
    // Both gaps are 200 ms. A third quick press is a double click again, not the start of a new
    // pair.
    EXPECT_EQ(kindsOfPressesAt({2000, 2200, 2400}), (std::vector<int32_t>{0, 2, 2}));
    // 3000 comes 600 ms after the last press above and is plain. 3050 follows after 50 ms, too
    // soon to pair, and 3250 falls inside the window.
    EXPECT_EQ(kindsOfPressesAt({3000, 3050, 3250}), (std::vector<int32_t>{0, 0, 2}));
}

TEST_F(NodeEvents, OnlyLeftPressesWithDetectionOnBecomeDoubleClicks)
{
    node->enableDoubleClick(true);
    // The gaps would fit the window, so the plain kinds are due to pointer 1 alone.
    EXPECT_EQ(kindsOfPressesAt({2000, 2200, 2400}, 1), (std::vector<int32_t>{0, 0, 0}));
    node->enableDoubleClick(false);
    EXPECT_EQ(kindsOfPressesAt({4000, 4200, 4400}), (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(NodeEvents, PressPositionIsKeptUntilTheRelease)
{
    for (int32_t pointer : {0, 1, 2}) {
        // Set before each press to show that only the release of pointer 0 clears it; for 1 and 2
        // it stays 1.
        node->dragStarted = 1;
        press(pointer, 11, 12);
        EXPECT_EQ(node->pressX[size_t(pointer)], 11);
        EXPECT_EQ(node->pressY[size_t(pointer)], 12);
        release(pointer);
        // -1 stands for no press being held.
        EXPECT_EQ(node->pressX[size_t(pointer)], -1);
        EXPECT_EQ(node->pressY[size_t(pointer)], -1);
        EXPECT_EQ(node->dragStarted, pointer == 0 ? 0 : 1) << pointer;
    }
    // Pointers without press state reach the handler and touch nothing.
    for (int32_t pointer : {-1, 3, 1000}) {
        // The press arrays have three places, so -1, 3 and 1000 must not be used as an index into
        // them.
        press(pointer, 1, 1);
        release(pointer);
    }
    EXPECT_EQ(node->pressX, (std::array<float, 3>{-1, -1, -1}));
    // The handler still gets the event, with the pointer number unchanged.
    EXPECT_EQ(node->received.back().pointer, 1000);
}

TEST_F(NodeEvents, TheHandlersAnswerIsTheResult)
{
    EXPECT_FALSE(press());
    node->answer = true;
    EXPECT_TRUE(press());
    // A plain node has no handler of its own that would take the key, so the event comes back
    // unhandled.
    ZBDrawNode plain(skin.get(), nullptr, 1.0f, 2, -1, -1);
    EXPECT_FALSE(plain.processEvent(ZBNodeEventKey, 0, 0, 0, -1, 65, 0, -1, -1, -1, kZBNodeEventTag, -1));
}

TEST_F(NodeEvents, LearnModeTakesGesturesOfMappableNodesOnly)
{
    skin->setLearnMode(true);
    node->setMappable(true);
    struct Case {
        int32_t kind;
        bool reachesHandler;
    };
    // Kinds 0 to 7 are the gestures learn mode takes from a mappable node. Kinds 10 to 13 still
    // reach the handler, so the node goes on receiving them while learning.
    const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {4, false}, {5, false},
                          {6, false}, {7, false}, {10, true}, {11, true},  {12, true}, {13, true}};
    for (const Case& c : cases) {
        node->received.clear();
        const bool handled =
            node->processEvent(c.kind, 0, 1, 1, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
        EXPECT_EQ(node->received.size(), c.reachesHandler ? 1u : 0u) << "kind " << c.kind;
        if (!c.reachesHandler) {
            // A gesture that was taken counts as handled, although the handler never saw it.
            EXPECT_TRUE(handled) << "kind " << c.kind;
        }
    }
    // The press among the kinds above picked this node.
    EXPECT_EQ(skin->getLearnNode(), node.get());

    // A move does not pick a node; only a press does.
    skin->setLearnNode(nullptr);
    node->processEvent(ZBNodeEventPointerMove, 0, 1, 1, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
    EXPECT_EQ(skin->getLearnNode(), nullptr);

    // A node that is not mappable behaves as always.
    ListeningNode other(skin.get());
    other.processEvent(ZBNodeEventPointerDown, 0, 1, 1, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
    EXPECT_EQ(other.received.size(), 1u);
    EXPECT_EQ(skin->getLearnNode(), nullptr);

    // Learned shortcuts bypass the learn gesture.
    node->received.clear();
    node->shortcutCount = 1;
    // The skin is still in learn mode and the node still mappable, yet the shortcut is delivered.
    node->triggerShortcut(0);
    ASSERT_EQ(node->received.size(), 1u);
    EXPECT_EQ(node->received[0].kind, ZBNodeEventShortcut);
    EXPECT_EQ(node->received[0].keyCode, 0);
    EXPECT_EQ(node->received[0].pointer, -1);
    EXPECT_EQ(node->received[0].midiValue, -1);
}

TEST(NodeShortcuts, HintLineShowsKeysThenMidi)
{
    struct Case {
        const char* what;
        int32_t slots;
        std::vector<std::pair<int32_t, int32_t>> keys;
        int32_t midiNumber;
        bool midiIsKey;
        const char* text;
    };
    // Each key is followed by a space, which is why the line with F1 alone ends in one. A MIDI
    // note is shown as K and a control change as C with its number, and the channel does not
    // appear. With neither keys nor MIDI the line is empty, without its heading.
    const Case cases[] = {
        {"note and two keys", 2, {{'A', 0}, {'B', ZBModifierCtrl}}, 60, true, "Shortcuts: A Ctrl+B MIDI: K60"},
        {"control change alone", 2, {}, 7, false, "Shortcuts: MIDI: C7"},
        {"keys alone", 2, {{ZBKeyF1, 0}}, -1, false, "Shortcuts: F1 "},
        {"nothing", 2, {}, -1, false, ""},
        {"cleared keys", 1, {{0, 0}}, -1, false, ""},
    };
    for (const Case& c : cases) {
        ZBDrawNode node(nullptr, nullptr, 1.0f, 1, -1, -1);
        node.shortcutCount = c.slots;
        node.midiMappingCount = 1;
        // A number of -1 means no mapping, so the cases with -1 must show no MIDI part.
        node.setMidiMapping(3, c.midiIsKey, c.midiNumber, false);
        for (size_t slot = 0; slot < c.keys.size(); ++slot)
            node.setShortcut(int32_t(slot), c.keys[slot].first, c.keys[slot].second);
        EXPECT_EQ(node.shortcutText, ZBString(c.text)) << c.what;
    }
}

TEST(NodeShortcuts, SlotsBeyondTheCountAreIgnored)
{
    ZBDrawNode node(nullptr, nullptr, 1.0f, 1, -1, -1);
    node.shortcutCount = 2;
    node.setShortcut(1, 'K', ZBModifierAlt);
    // Values that no slot holds, so the checks show that the call really wrote both outputs.
    int32_t key = -5, modifiers = -5;
    node.getShortcut(1, key, modifiers);
    EXPECT_EQ(key, 'K');
    EXPECT_EQ(modifiers, ZBModifierAlt);
    // A slot outside the count gives 0 for key and modifiers instead of leaving the values from
    // the slot read before.
    for (int32_t slot : {3, 2, -1, 100}) {
        node.getShortcut(slot, key, modifiers);
        EXPECT_EQ(key, 0) << slot;
        EXPECT_EQ(modifiers, 0) << slot;
    }

    // With a count of 1 only slot 0 is valid, so slot 1, used above, is now refused as well.
    node.shortcutCount = 1;
    node.setShortcut(0, 'A', 0);
    const ZBString before = node.shortcutText;
    node.setShortcut(5, 'Z', ZBModifierShift);
    node.setShortcut(1, 'Z', ZBModifierShift);
    EXPECT_EQ(node.shortcutText, before);
    // The array has a place 5, but the ignored call left it at -1, the value of a slot that was
    // never set.
    EXPECT_EQ(node.shortcutKeys[5], -1);

    node.shortcutCount = 50;   // a count beyond the slots never reaches past them
    // Slot 8 is below the count of 50 but past the stored slots, so the storage is a second limit
    // beside the count.
    node.setShortcut(8, 'Q', 0);
    node.getShortcut(8, key, modifiers);
    EXPECT_EQ(key, 0);
    // The count itself is returned as it was set and not cut down to the stored slots.
    EXPECT_EQ(node.getShortcutCount(), 50);
}

TEST(NodeShortcuts, MidiMappingIsKeptAsGiven)
{
    ZBDrawNode node(nullptr, nullptr, 1.0f, 1, -1, -1);
    node.midiMappingCount = 1;
    node.setMidiMapping(9, true, 36, true);
    // Each output starts with a value other than the expected one, so one that is not written
    // fails its check.
    int32_t channel = 0, number = 0;
    bool isKey = false, toggle = false;
    node.getMidiMapping(channel, isKey, number, toggle);
    EXPECT_EQ(channel, 9);
    EXPECT_TRUE(isKey);
    EXPECT_EQ(number, 36);
    EXPECT_TRUE(toggle);
    EXPECT_EQ(node.getMidiMappingCount(), 1);
}

}  // namespace
