/*
 * Covers the HID layer at two levels: reading and writing single fields in raw bytes, and pages of
 * named fields that a script defines. Input reports are matched to a page and turned into
 * actionReceived calls for fields that changed, while output pages collect values that the next
 * tick writes to the device. HidRig brings a controller to the point where its script is loaded,
 * and its decode feeds reports straight to the decoder. Field values are remembered from report to
 * report, so the order of the reports in a case matters.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/CapturedLog.h"
#include "tests/support/HardwareControllerRig.h"

namespace {

// A HID controller with a loaded script, ready for page definitions.
struct HidRig : HardwareControllerRig {
    ZBHardwareController* controller = nullptr;

    explicit HidRig(int32_t baseDeck = 0)
    {
        listHidDevice("Test HID", "hid.js");
        controller = create(0, -1, 0);
        // Set before the pages are defined, as the tests with a base deck expect their fields to
        // be shifted by it.
        controller->baseDeck = baseDeck;
        controller->tick(0);
        // Drops the calls made while the script was loading, so that tests see those from their
        // own reports.
        takeCalls();
    }

    std::vector<std::string> decode(const std::vector<std::vector<uint8_t>>& reports)
    {
        for (const auto& report : reports) {
            // decodeHidReport gets no length, so it needs a buffer of full size. The zeros make
            // bytes after a short report read as 0; a report must not be longer than
            // kZBHidInputBytes.
            uint8_t buffer[kZBHidInputBytes] = {};
            std::copy(report.begin(), report.end(), buffer);
            controller->decodeHidReport(buffer);
        }
        return takeCalls();
    }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(HidFields, ReadAndWriteEveryType)
{
    struct Case {
        const char* type;
        int32_t offset;
        std::vector<uint8_t> bytes;
        int32_t value;
    };
    // Offsets count in units of the field's type: "word" at 1 is bytes 2 and 3, "dword" at 1 is
    // bytes 4 to 7, and "bit" at 15 is the lowest bit of byte 1, as bits count from the top. A set
    // bit reads as its mask, 128 or 1, not as a plain 1. Words are little-endian, so 0x34, 0x12 is
    // 0x1234.
    const Case cases[] = {
        {"bit", 0, {0x80}, 128},
        {"bit", 8, {0x00, 0x80}, 128},
        {"bit", 15, {0x00, 0x01}, 1},
        {"byte", 1, {0x00, 0x80}, -128},
        {"ubyte", 1, {0x00, 0x80}, 128},
        {"word", 1, {0, 0, 0x00, 0x80}, -32768},
        {"uword", 1, {0, 0, 0x34, 0x12}, 0x1234},
        {"dword", 1, {0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " at " + std::to_string(c.offset));
        const int32_t type = hidFieldTypeFromName(c.type);
        int32_t value = 0;
        ASSERT_TRUE(readHidField(c.bytes.data(), c.bytes.size(), type, c.offset, 1, value));
        EXPECT_EQ(value, c.value);
        std::vector<uint8_t> written(c.bytes.size(), 0);
        ASSERT_TRUE(writeHidField(written.data(), written.size(), type, c.offset, 1, c.value));
        // Writing the value into zeroed bytes must give back the same bytes, which also shows that
        // the bytes beside the field stay untouched.
        EXPECT_EQ(written, c.bytes);
        EXPECT_FALSE(readHidField(c.bytes.data(), c.bytes.size(), type, c.offset, 2, value));
        // One byte less cuts into the field, and the read is refused instead of running past the
        // end.
        EXPECT_FALSE(readHidField(c.bytes.data(), c.bytes.size() - 1, type, c.offset, 1, value));
    }
}

TEST(HidFields, TypeAndSpecialNames)
{
    // An unknown name gives 0, the same as "bit", and letter case counts, so "Byte" is taken as a
    // bit.
    const std::pair<const char*, int32_t> types[] = {{"byte", 1}, {"ubyte", 2}, {"word", 3},  {"uword", 4},
                                                    {"dword", 5}, {"bit", 0},   {"Byte", 0}, {"", 0}};
    for (const auto& [name, type] : types)
        EXPECT_EQ(hidFieldTypeFromName(name), type) << name;
    // Several spellings share a number, and anything else, null included, means no special
    // handling.
    const std::pair<const char*, int32_t> specials[] = {{"encoder", 1}, {"enc", 1},  {"jog-wheel", 2}, {"jogwheel", 2},
                                                       {"jw", 2},      {"JW", 0},   {"", 0}};
    for (const auto& [name, special] : specials)
        EXPECT_EQ(hidSpecialFromName(name), special) << name;
    EXPECT_EQ(hidSpecialFromName(nullptr), 0);
}

// Each case: the fields of one input page "p", the reports that arrive, the calls they make.
TEST(HidPages, DecodingTable)
{
    struct Field {
        const char* name;
        const char* type;
        int32_t offset;
        const char* special;
    };
    struct Case {
        const char* what;
        std::vector<Field> fields;
        std::vector<std::vector<uint8_t>> reports;
        Calls expected;
    };
    // Plain fields report their first value and then changes, so {0}, {255}, {255} makes two
    // calls. A signed byte maps -128 to 0, 0 to 0.5 and 127 to 1. Bit 3 has the mask 0x10 and
    // stays silent until it is first set. Encoders and jog wheels take the first report as their
    // starting point and then give steps: 10 to 14 is 4, and 255 to 0 is 1 because the byte wraps.
    // Fields are reported by name, not in the order of definition.
    const Case cases[] = {
        {"ubyte plain scales by its max", {{"f", "ubyte", 0, nullptr}}, {{0}, {255}, {255}},
         {"actionReceived(0, 'f', 0, 0)", "actionReceived(0, 'f', 0, 1)"}},
        {"byte plain centres on 0.5", {{"f", "byte", 0, nullptr}}, {{0}, {0x80}, {0x7F}},
         {"actionReceived(0, 'f', 0, 0.5)", "actionReceived(0, 'f', 0, 0)", "actionReceived(0, 'f', 0, 1)"}},
        {"bit silent while clear, then 1", {{"b", "bit", 3, nullptr}}, {{0}, {0}, {0x10}, {0x10}, {0}},
         {"actionReceived(0, 'b', 0, 1)", "actionReceived(0, 'b', 0, 0)"}},
        {"encoder wraps up", {{"e", "ubyte", 0, "encoder"}}, {{255}, {0}}, {"actionReceived(0, 'e', 0, 1)"}},
        {"encoder wraps down", {{"e", "ubyte", 0, "enc"}}, {{0}, {255}}, {"actionReceived(0, 'e', 0, -1)"}},
        {"encoder steps", {{"e", "ubyte", 0, "jw"}}, {{10}, {14}}, {"actionReceived(0, 'e', 0, 4)"}},
        {"uword plain", {{"w", "uword", 1, nullptr}}, {{0, 0, 0xFF, 0xFF}}, {"actionReceived(0, 'w', 0, 1)"}},
        {"fields in name order", {{"z", "ubyte", 1, nullptr}, {"a", "ubyte", 0, nullptr}}, {{255, 0}},
         {"actionReceived(0, 'a', 0, 1)", "actionReceived(0, 'z', 0, 0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HidRig rig;
        ASSERT_TRUE(rig.controller->defineHidPage("p", true));
        for (const Field& f : c.fields)
            ASSERT_TRUE(rig.controller->defineHidPageAction("p", f.name, 0, f.type, f.offset, -1, -1, -1, f.special));
        EXPECT_EQ(rig.decode(c.reports), c.expected);
    }
}

TEST(HidPages, FirstMatchingPageDecodesAlone)
{
    HidRig rig;
    for (const char* page : {"a", "b"}) {
        ASSERT_TRUE(rig.controller->defineHidPage(page, true));
        ASSERT_TRUE(rig.controller->defineHidPageAction(page, std::string("from-") + page, -1, "ubyte", 0, -1, -1, -1,
                                                        nullptr));
    }
    // Neither page has a detect field, so both would accept this report, yet one call comes out:
    // decoding stops with the first page that fits.
    EXPECT_EQ(rig.decode({{255}}), Calls{"actionReceived(0, 'from-a', -1, 1)"});
}

TEST(HidPages, DetectFieldsChooseThePage)
{
    HidRig rig;
    ASSERT_TRUE(rig.controller->defineHidPage("a-one", true));
    ASSERT_TRUE(rig.controller->defineHidPageDetect("a-one", "ubyte", 0, 1, 1));
    ASSERT_TRUE(rig.controller->defineHidPageAction("a-one", "x", -1, "ubyte", 1, -1, -1, -1, nullptr));
    ASSERT_TRUE(rig.controller->defineHidPage("b-bit", true));
    // The detect value of a bit is compared with its mask, so bit 8 needs 128 here and not 1.
    ASSERT_TRUE(rig.controller->defineHidPageDetect("b-bit", "bit", 8, 1, 128));
    ASSERT_TRUE(rig.controller->defineHidPageAction("b-bit", "y", -1, "ubyte", 2, -1, -1, -1, nullptr));
    ASSERT_TRUE(rig.controller->defineHidPage("c-never", true));
    ASSERT_TRUE(rig.controller->defineHidPageDetect("c-never", "ubyte", 0, 2, 0));
    ASSERT_TRUE(rig.controller->defineHidPageAction("c-never", "z", -1, "ubyte", 1, -1, -1, -1, nullptr));
    // Report 1 has byte 0 equal to 1 and picks "a-one"; report 2 has the top bit of byte 1 set and
    // picks "b-bit". The third fits no page. The fourth has the 0 that "c-never" asks for, but its
    // page was defined with 2 where the others have 1, and such a detect field does not match.
    EXPECT_EQ(rig.decode({{1, 255, 255}, {2, 0x80, 255}, {2, 0x7F, 0}, {0, 0, 0}}),
              (Calls{"actionReceived(0, 'x', -1, 1)", "actionReceived(0, 'y', -1, 1)"}));
}

TEST(HidPages, GlobalFieldKeepsItsDeckAndDeckFieldsShift)
{
    HidRig rig(2);
    ASSERT_TRUE(rig.controller->defineHidPage("p", true));
    ASSERT_TRUE(rig.controller->defineHidPageAction("p", "g", -1, "ubyte", 0, -1, -1, -1, nullptr));
    ASSERT_TRUE(rig.controller->defineHidPageAction("p", "d", 1, "ubyte", 1, -1, -1, -1, nullptr));
    // The script's deck 1 is moved up by the base to 3 and moved back to 1 on its way to the
    // script. The global -1 is not moved up but is still moved back, so it arrives as -1 - 2 = -3.
    EXPECT_EQ(rig.decode({{255, 255}}), (Calls{"actionReceived(0, 'g', -3, 1)", "actionReceived(0, 'd', 1, 1)"}));
}

// A script's own range of width 0 makes 0 / 0 and 1 / 0: the values still reach it (converting
// them to an integer beside the number was undefined).
TEST(HidPages, ARangeOfWidthZeroStillReports)
{
    HidRig rig;
    ASSERT_TRUE(rig.controller->defineHidPage("p", true));
    ASSERT_TRUE(rig.controller->defineHidPageAction("p", "f", 0, "ubyte", 0, -1, 0.0f, 0.0f, nullptr));
    const Calls calls = rig.decode({{0}, {1}});
    ASSERT_EQ(calls.size(), 2u);
    // 0 / 0 is not a number, and its printed form varies between platforms, so the comparison
    // stops before the value.
    EXPECT_EQ(calls[0].rfind("actionReceived(0, 'f', 0, ", 0), 0u) << calls[0];
    EXPECT_EQ(calls[1], "actionReceived(0, 'f', 0, inf)");
}

TEST(HidPages, RefusedDefinitionsSayWhy)
{
    HidRig rig;
    struct Case {
        std::function<bool(ZBHardwareController&)> define;
        const char* log;
    };
    ASSERT_TRUE(rig.controller->defineHidPage("in", true));
    ASSERT_TRUE(rig.controller->defineHidPage("out", false));
    ASSERT_TRUE(rig.controller->defineHidPageAction("in", "a", 0, "ubyte", 0, -1, -1, -1, nullptr));
    // The same action name is accepted on another deck; a duplicate is the same name on the same
    // deck.
    EXPECT_TRUE(rig.controller->defineHidPageAction("in", "a", 1, "ubyte", 0, -1, -1, -1, nullptr));
    // The limits are checked from both sides. Input fields may use offset 256 but not 257, and
    // output fields 254 but not 255, as shown by the refusals here and the two accepted
    // definitions at the end. A dword at 64 starts at byte 64 * 4 = 256, past the end of an output
    // page.
    const Case cases[] = {
        {[](ZBHardwareController& c) { return c.defineHidPage("in", false); }, "already exists (defined as an 'IN' page)"},
        {[](ZBHardwareController& c) { return c.defineHidPage("out", true); }, "already exists (defined as an 'OUT' page)"},
        {[](ZBHardwareController& c) { return c.defineHidPageDetect("none", "ubyte", 0, 1, 0); },
         "error: HID page name='none' does NOT exist (looked in both in/out pages)"},
        {[](ZBHardwareController& c) { return c.defineHidPageAction("in", "a", 0, "ubyte", 0, -1, -1, -1, nullptr); },
         "error: HID action name='a' already exists"},
        {[](ZBHardwareController& c) { return c.defineHidPageAction("in", "far", 0, "ubyte", 257, -1, -1, -1, nullptr); },
         "lies outside the report"},
        {[](ZBHardwareController& c) { return c.defineHidPageAction("out", "far", 0, "ubyte", 255, -1, -1, -1, nullptr); },
         "lies outside the report"},
        {[](ZBHardwareController& c) { return c.defineHidPageAction("in", "neg", 0, "bit", -1, -1, -1, -1, nullptr); },
         "lies outside the report"},
        {[](ZBHardwareController& c) { return c.defineHidPageDetect("out", "dword", 64, 1, 0); },
         "lies outside the report"},
    };
    for (const Case& c : cases) {
        // Starts as true, so the check passes only if the definition really returned false.
        bool accepted = true;
        const std::string log = capturedLog([&] { accepted = c.define(*rig.controller); });
        EXPECT_FALSE(accepted) << c.log;
        EXPECT_TRUE(logContains(log, c.log)) << log;
    }
    EXPECT_TRUE(rig.controller->defineHidPageAction("in", "last", 0, "ubyte", 256, -1, -1, -1, nullptr));
    EXPECT_TRUE(rig.controller->defineHidPageAction("out", "last", 0, "ubyte", 254, -1, -1, -1, nullptr));
}

TEST(HidPages, OutputPagesAreSentOnTheNextTick)
{
    HidRig rig;
    ZBHardwareController& controller = *rig.controller;
    for (const char* page : {"lights-a", "lights-b"}) {
        ASSERT_TRUE(controller.defineHidPage(page, false));
        // Both pages carry "play" for deck 0, so a single callHidPageAction has to update the two
        // of them.
        ASSERT_TRUE(controller.defineHidPageAction(page, "play", 0, "ubyte", 2, -1, -1, -1, nullptr));
    }
    // On an output page the detect field is written, not compared: 5 goes into the page's first
    // byte so that the device can tell which page it received.
    ASSERT_TRUE(controller.defineHidPageDetect("lights-b", "ubyte", 0, 1, 5));
    ASSERT_TRUE(controller.defineHidPageAction("lights-a", "cue", 0, "bit", 15, -1, -1, -1, nullptr));
    controller.callHidPageAction("play", 0, 127.9f);
    controller.callHidPageAction("cue", 0, 1.0f);
    // Setting values changes the stored pages; nothing is sent to the device before the tick.
    EXPECT_TRUE(rig.hid.writes(0x0ABC, 0x0DEF).empty());
    controller.tick(1);
    const auto writes = rig.hid.writes(0x0ABC, 0x0DEF);
    ASSERT_EQ(writes.size(), 2u);
    // Fields start at byte 1 of the report. "cue" is bit 15, the lowest bit of the second field
    // byte, so report byte 2 is 0x01; "play" at offset 2 is byte 3, where 127.9 is cut to 127. The
    // other page has its detect value 5 in byte 1 and no "cue".
    EXPECT_EQ(std::vector<uint8_t>(writes[0].begin(), writes[0].begin() + 4), (std::vector<uint8_t>{0, 0, 0x01, 127}));
    EXPECT_EQ(std::vector<uint8_t>(writes[1].begin(), writes[1].begin() + 4), (std::vector<uint8_t>{0, 5, 0, 127}));
    controller.tick(2);
    // The second tick finds no changed page and writes nothing, so the count stays at two.
    EXPECT_EQ(rig.hid.writes(0x0ABC, 0x0DEF).size(), 2u);

    const std::string log = capturedLog([&] { controller.callHidPageAction("nothing", 1, 2.5f); });
    EXPECT_TRUE(logContains(log, "error: action NOT found - callHidPageAction actionName=nothing, deck=1, value=2.500000"))
        << log;
}
