/*
 * Checks the table of controller values and the notifications that carry a value on to controllers
 * and skin scripts. The table outlives a single test, so each test starts with a TableReset.
 * Values go in by name and deck or by position, and entryOf reads them back from the same table.
 * The last test sends through controllersNotify instead, with two rig controllers and a recording
 * lambda at the receiving ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "controllers/ZBControllerValue.h"
#include "tests/support/HardwareControllerRig.h"

namespace {

// Clears the table on both sides of a test and takes the skin notifier away at the end. The
// notifier of the last test captures a local vector by reference, so it must not stay installed
// once that test has returned.
struct TableReset {
    TableReset() { resetControllerValueTable(); }
    ~TableReset()
    {
        resetControllerValueTable();
        setSkinScriptNotifier(nullptr);
    }
};

const ZBControllerValue& entryOf(const char* name, int32_t deck)
{
    const int32_t position = findControllerValue(name, deck);
    EXPECT_GE(position, 0) << name << " " << deck;
    // EXPECT_GE does not stop the test, so a failed lookup falls back to entry 0 and the index
    // stays inside the table while the failure is reported.
    return getControllerValueTable()[position < 0 ? 0 : position];
}

}  // namespace

TEST(ControllerValue, TableOrderDecksThenGlobals)
{
    TableReset reset;
    // Entries 0 to 287 are 72 names on four decks, and 288 to 312 are 25 globals: 288 + 25 = 313.
    // This is an ASSERT because the fixed indexes below would otherwise read past a shorter table.
    ASSERT_EQ(getControllerValueCount(), 313);
    const ZBControllerValue* table = getControllerValueTable();
    for (int32_t deck = 0; deck < 4; ++deck) {
        EXPECT_STREQ(table[deck].name, "beatPos");
        EXPECT_EQ(table[deck].deck, deck);
        // The four decks of a name lie side by side, so "play", the second name, has deck 2 at 4 +
        // 2 = 6.
        EXPECT_STREQ(table[4 + deck].name, "play");
    }
    EXPECT_STREQ(table[287].name, "stem4");
    EXPECT_EQ(table[287].deck, 3);
    EXPECT_STREQ(table[288].name, "sampler1");
    EXPECT_EQ(table[288].deck, -1);
    EXPECT_STREQ(table[312].name, "pitchRange");
    int32_t oneShots = 0;
    for (int32_t i = 0; i < 313; ++i)
        if (table[i].oneShot) {
            ++oneShots;
            EXPECT_TRUE(std::strcmp(table[i].name, "lbBrowsing") == 0 || std::strcmp(table[i].name, "justLoaded") == 0)
                << table[i].name;
        }
    EXPECT_EQ(oneShots, 5) << "justLoaded on four decks and lbBrowsing";
}

TEST(ControllerValue, LookupIsExactAndGlobalsNeedDeckMinusOne)
{
    TableReset reset;
    struct Case {
        const char* name;
        int32_t deck;
        bool found;
    } cases[] = {{"play", 1, true},     {"play", 5, false},      {"play", -1, false}, {"play", -2, false},
                 {"Play", 1, false},    {"pla", 1, false},       {"sampler3", -1, true}, {"sampler3", 0, false},
                 {"pitchRange", -1, true}, {"stem4", 3, true},   {"", -1, false},     {nullptr, 0, false}};
    // Name and deck must both fit: a prefix or another letter case finds nothing, a deck value
    // needs its real deck, and a global is found under -1 but not under deck 0.
    for (const Case& c : cases)
        EXPECT_EQ(findControllerValue(c.name, c.deck) >= 0, c.found) << (c.name ? c.name : "null") << " " << c.deck;

    // Of these four writes one names an existing entry. Counting the nonzero states over the whole
    // table shows that the other three did not land on some neighbouring entry.
    setControllerValue("play", 1, 1, 0.0, nullptr);
    setControllerValue("play", 5, 7, 0.0, nullptr);
    setControllerValue("play", -1, 7, 0.0, nullptr);
    setControllerValue("play", -2, 7, 0.0, nullptr);
    int32_t written = 0;
    for (int32_t i = 0; i < getControllerValueCount(); ++i)
        written += getControllerValueTable()[i].state != 0;
    EXPECT_EQ(written, 1);
    EXPECT_EQ(entryOf("play", 1).state, 1);
}

TEST(ControllerValue, TextOnlyWhenGivenAndCutBetweenCharacters)
{
    TableReset reset;
    setControllerValue("sampler3", -1, 0, 0.0, "Horn");
    // A null text leaves "Horn" in place while state and value are replaced.
    setControllerValue("sampler3", -1, 1, 1.0, nullptr);
    EXPECT_STREQ(entryOf("sampler3", -1).text, "Horn");
    EXPECT_EQ(entryOf("sampler3", -1).state, 1);
    EXPECT_EQ(entryOf("sampler3", -1).value, 1.0);

    // 300 two-byte characters: 600 bytes, which the entry cannot hold.
    std::string longText;
    for (int k = 0; k < 300; ++k)
        longText += "\xC3\xA9";
    setControllerValue("title", 0, 0, 0.0, longText.c_str());
    const std::string stored = entryOf("title", 0).text;
    // At most 511 bytes are kept. That number is odd, so a plain cut there would split a two-byte
    // character; an even length shows that whole characters were kept.
    EXPECT_LE(stored.size(), 511u);
    EXPECT_EQ(stored.size() % 2, 0u) << "the cut falls between characters";
    EXPECT_EQ(stored, longText.substr(0, stored.size()));

    setControllerValueAt(findControllerValue("artist", 1), 2, 0.5, "Someone");
    // Valid positions run from 0 to 312, so this write and the next fall just outside either end
    // and must change nothing.
    setControllerValueAt(313, 9, 0.0, "nowhere");
    setControllerValueAt(-1, 9, 0.0, "nowhere");
    EXPECT_STREQ(entryOf("artist", 1).text, "Someone");
    EXPECT_EQ(entryOf("artist", 1).state, 2);
}

TEST(ControllerValue, NotificationsReachControllersInSlotOrderThenSkinScripts)
{
    TableReset reset;
    HardwareControllerRig rig;
    rig.listUsbMidiDevices("Twin", "twin.js", 2, true);
    // Slot 3 and slot 7, to show the walk goes by slot and skips empty ones.
    rig.create(3, 0, -1);
    rig.create(7, 1, -1);
    std::vector<std::string> skinCalls;
    setSkinScriptNotifier([&](const char* name, int32_t deck, int32_t state, double value, const char* text) {
        skinCalls.push_back(std::string(name) + " " + std::to_string(deck) + " " + std::to_string(state) + " " +
                            std::to_string(int(value)) + " '" + text + "'");
    });

    struct Case {
        const char* name;
        int32_t deck;
        std::vector<std::string> controllerCalls;
        std::vector<std::string> skinCalls;
    } cases[] = {
        // The scripts load on the first notification; the second controller counts decks from 2.
        {"play", 1, {"notificationReceived(3, 'play', 1, 1, 1, 'x')", "notificationReceived(7, 'play', -1, 1, 1, 'x')"},
         {"play 1 1 1 'x'"}},
        {"onbeat", 0, {"notificationReceived(3, 'onbeat', 0, 1, 1, 'x')", "notificationReceived(7, 'onbeat', -2, 1, 1, 'x')"},
         {}},
        {"beatPos", 2, {"notificationReceived(3, 'beatPos', 2, 1, 1, 'x')", "notificationReceived(7, 'beatPos', 0, 1, 1, 'x')"},
         {}},
        // A global's -1 is shifted like a deck.
        {"onAir", -1, {"notificationReceived(3, 'onAir', -1, 1, 1, 'x')", "notificationReceived(7, 'onAir', -3, 1, 1, 'x')"},
         {"onAir -1 1 1 'x'"}},
    };
    for (const Case& c : cases) {
        // Calls left from the setup or the previous case are dropped first, so the comparison sees
        // one notification at a time.
        rig.takeCalls();
        skinCalls.clear();
        controllersNotify(c.name, c.deck, 1, 1.0, "x");
        EXPECT_EQ(rig.takeCalls(), c.controllerCalls) << c.name;
        // "onbeat" and "beatPos" go to the controllers but not to the skin scripts, which get the
        // deck unshifted. For slot 7 the base deck 2 is taken off: deck 2 becomes 0, and deck 1
        // becomes -1 instead of being held back.
        EXPECT_EQ(skinCalls, c.skinCalls) << c.name;
    }
}
