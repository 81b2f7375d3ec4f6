/*
 * Pins down how textual layout attributes become typed values: booleans, rounded integers, floats,
 * colours, bounded strings and keyword numbers. Tests store text in a map under a name and read it
 * back through a typed getter with a default. The recurring distinction is between a missing name,
 * which gives the default, and a present but malformed value, which gives a fixed result of its
 * own. The last test calls the keyword parsers directly, without a map.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "common/ZBAttributeMap.h"
#include "common/ZBLayoutKeywords.h"

namespace {

// Switches the whole process to a decimal-comma locale for one test, as the toolkit may do.
class DecimalCommaLocale {
public:
    DecimalCommaLocale()
    {
        // The name is copied into a string because the next setlocale call may overwrite the
        // buffer it returned.
        previous = std::setlocale(LC_ALL, nullptr);
        // setlocale returns null and changes nothing when the locale is not installed, which
        // isActive() then reports.
        active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, previous.c_str()); }
    bool isActive() const { return active; }

private:
    std::string previous;
    bool active = false;
};

} // namespace

TEST(AttributeMap, BoolAcceptsOnlyYesAndTrueInAnyCase)
{
    ZBAttributeMap map;
    const struct {
        const char* value;
        bool expected;
    } cases[] = {
        {"yes", true}, {"Yes", true}, {"TRUE", true}, {"true", true}, {"tRuE", true},
        {"1", false},  {"Y", false},  {"on", false},  {"", false},    {"yes ", false}, {"truex", false},
    };
    for (const auto& c : cases) {
        map.setString("hidden", c.value);
        // The default is the opposite of the expected result, so a getter that fell back to it
        // would fail. "on" and "yes " with its trailing space are therefore real false values.
        EXPECT_EQ(map.getBool("hidden", !c.expected), c.expected) << c.value;
    }
    EXPECT_TRUE(map.getBool("missing", true));
    EXPECT_FALSE(map.getBool(nullptr, false));
}

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2, while 2.51 is past
// the half and gives 3. Text after the number is ignored, as in "12px". Values beyond the int
// range stop at its limits, and text without a number gives 0.
TEST(AttributeMap, IntRoundsTheLeadingNumberToEven)
{
    ZBAttributeMap map;
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {"2.5", 2},   {"3.5", 4},   {"-1", -1},   {"abc", 0},  {"-2.5", -2}, {"2.51", 3},
        {"12px", 12}, {" 7", 7},    {"1e3", 1000}, {"", 0},    {"+4.5", 4},  {"1e300", 2147483647},
        {"-1e300", -2147483647 - 1}, {"nan", 0},
    };
    for (const auto& c : cases) {
        map.setString("width", c.value);
        // The default 99 appears in no expected result, so even "abc" and the empty text must
        // yield 0 rather than fall back.
        EXPECT_EQ(map.getInt("width", 99), c.expected) << c.value;
    }
    EXPECT_EQ(map.getInt("height", 99), 99);
}

TEST(AttributeMap, NumbersIgnoreADecimalCommaLocale)
{
    DecimalCommaLocale locale;
    // Without the locale the checks below would pass while proving nothing about decimal commas,
    // so the test is skipped.
    if (!locale.isActive())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    ZBAttributeMap map;
    map.setString("posx", "12.75");
    map.setString("posy", "3.5");
    map.setInt("size", -42);
    EXPECT_FLOAT_EQ(map.getFloat("posx", 0.0f), 12.75f);
    // Reading must keep the fraction for this to work: 3.5 rounds to 4, whereas stopping at the
    // point would give 3.
    EXPECT_EQ(map.getInt("posy", 0), 4);
    EXPECT_EQ(map.getInt("size", 0), -42);
    map.setString("posx", "12,75");
    // The comma ends the number even though the active locale uses it as its decimal sign, so
    // "12,75" reads as 12.
    EXPECT_FLOAT_EQ(map.getFloat("posx", 0.0f), 12.0f);
}

TEST(AttributeMap, ColourFromHashHex)
{
    ZBAttributeMap map;
    // Differs from every expected colour below, so a malformed value that wrongly produced the
    // default would be noticed.
    const float fallback[4] = {0.25f, 0.5f, 0.75f, 0.5f};
    // Eight hex digits are red, green, blue and alpha; six leave alpha at 1. In "#FF000080" the
    // last pair is 0x80, or 128, giving an alpha of 128/255, about 0.5.
    const struct {
        const char* value;
        float rgba[4];
    } cases[] = {
        {"#FF000080", {1.0f, 0.0f, 0.0f, 128.0f / 255.0f}},
        {"#ff8000", {1.0f, 128.0f / 255.0f, 0.0f, 1.0f}},
        {"#00FF00FF", {0.0f, 1.0f, 0.0f, 1.0f}},
        {"#FFFFFF1", {1.0f, 1.0f, 1.0f, 1.0f}},   // a lone alpha digit does not make an alpha
        {"red", {0.0f, 0.0f, 0.0f, 1.0f}},        // not the default: opaque black
        {"#F00", {0.0f, 0.0f, 0.0f, 1.0f}},
        {"", {0.0f, 0.0f, 0.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        map.setString("backcolor", c.value);
        // Starts outside the valid range to show that all four channels are written.
        float rgba[4] = {-1, -1, -1, -1};
        map.getColour("backcolor", rgba, fallback);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(rgba[i], c.rgba[i], 1e-6) << c.value << " channel " << i;
    }
    float rgba[4];
    // With neither a value nor a default, the result is opaque black.
    map.getColour("fontcolor", rgba, nullptr);
    EXPECT_EQ(rgba[0], 0.0f);
    EXPECT_EQ(rgba[3], 1.0f);
    map.getColour("fontcolor", rgba, fallback);
    EXPECT_EQ(std::memcmp(rgba, fallback, sizeof rgba), 0);
}

TEST(AttributeMap, StringCopiesAreBoundedByTheDestination)
{
    ZBAttributeMap map;
    map.setString("action", "deck_play_pause");
    char buffer[8];
    // Filling the buffer with a visible character means a missing terminator cannot go unnoticed.
    std::memset(buffer, 'x', sizeof buffer);
    map.getString("action", buffer, sizeof buffer, "none");
    // Eight bytes hold seven characters and the terminator, so "deck_play_pause" ends after
    // "deck_pl".
    EXPECT_STREQ(buffer, "deck_pl");

    // A two-byte character that would be cut in half is left out whole.
    map.setString("text", "abcdef\xC3\xA9");
    // The text is six letters plus two bytes, and only seven bytes fit. A plain cut would leave
    // the first half of the last character behind.
    map.getString("text", buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(buffer, "abcdef");

    map.getString("missing", buffer, sizeof buffer, "def");
    EXPECT_STREQ(buffer, "def");
    map.getString(nullptr, buffer, sizeof buffer, "other");
    // A missing name writes the default, but a null name writes nothing, so "def" from the call
    // before remains.
    EXPECT_STREQ(buffer, "def");   // untouched
    map.getString("action", nullptr, 10, "x");   // must not crash

    std::string longValue(5000, 'a');
    map.setString("long", longValue.c_str());
    char actionName[128];
    map.getString("long", actionName, sizeof actionName, "");
    EXPECT_EQ(std::strlen(actionName), 127u);
}

TEST(AttributeMap, SetReplacesAndClearForgets)
{
    ZBAttributeMap map;
    map.setString("width", "10");
    map.setString("width", "20");
    EXPECT_EQ(map.getInt("width", 0), 20);
    // A null value is ignored; it neither removes the entry nor empties it.
    map.setString("width", nullptr);
    EXPECT_EQ(map.getInt("width", 0), 20);
    map.setString(nullptr, "5");
    map.setString("Width", "30");   // names are case-sensitive
    EXPECT_EQ(map.getInt("width", 0), 20);
    EXPECT_EQ(map.getInt("Width", 0), 30);

    map.setString("hidden", "true");
    map.setString("halign", "right");
    map.clear();
    // After clear() each getter is back to its default, whichever type the value was read as.
    EXPECT_EQ(map.getInt("width", 7), 7);
    EXPECT_FALSE(map.getBool("hidden", false));
    EXPECT_EQ(map.getAlignment("halign", 5), 5);
    EXPECT_FLOAT_EQ(map.getFloat("width", 1.5f), 1.5f);
}

TEST(AttributeMap, KeywordGetters)
{
    ZBAttributeMap map;
    map.setString("align", "TopRight");
    map.setString("style", "BoldItalic");
    map.setString("attr", "lastbaseline");
    map.setString("rel", "GT");
    map.setString("axis", "vertical");
    map.setString("dist", "fillequally");
    map.setString("salign", "CENTER");
    map.setString("bad", "sideways");
    // The default -5 is no keyword's number, so getting it back can only mean that the name was
    // missing.
    EXPECT_EQ(map.getAlignment("align", -5), 2);
    EXPECT_EQ(map.getFontStyle("style", -5), 2);
    EXPECT_EQ(map.getLayoutAttribute("attr", -5), 10);
    EXPECT_EQ(map.getLayoutRelation("rel", -5), 1);
    EXPECT_EQ(map.getStackAxis("axis", -5), 2);
    EXPECT_EQ(map.getStackDistribution("dist", -5), 1);
    EXPECT_EQ(map.getStackAlignment("salign", -5), 4);
    // A present but unknown keyword gives the parser's answer, a missing one the default.
    EXPECT_EQ(map.getAlignment("bad", -5), -1);
    EXPECT_EQ(map.getFontStyle("bad", -5), -1);
    EXPECT_EQ(map.getLayoutRelation("bad", -5), 2);
    EXPECT_EQ(map.getStackAxis("bad", -5), 0);
    // Contrast with the line above: the unknown keyword gave 0, the missing name gives -5.
    EXPECT_EQ(map.getStackAxis("missing", -5), -5);
    EXPECT_EQ(map.getLayoutRelation("missing", -5), -5);
}

TEST(LayoutKeywords, ParsersFollowTheirKeywordLists)
{
    const char* attributes[] = {"None", "Width", "Height", "CenterX", "CenterY", "Leading",
                                "Trailing", "Top", "Bottom", "FirstBaseline", "LastBaseline"};
    // A keyword's number is its position in the list, so the order of these names is part of the
    // contract; "Trailing", for example, must be 6.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(parseLayoutAttribute(attributes[i]), i) << attributes[i];
    EXPECT_EQ(parseLayoutAttribute("centerx"), 3);
    // An unknown word gives 0, the same number as "None", so callers cannot tell the two apart.
    EXPECT_EQ(parseLayoutAttribute("Centre"), 0);
    EXPECT_EQ(parseLayoutAttribute(nullptr), 0);

    const struct {
        const char* text;
        int expected;
    } relations[] = {{"le", 0}, {"LT", 0}, {"ge", 1}, {"Gt", 1}, {"eq", 2}, {"", 2}, {"lte", 2}};
    // Less-than forms give 0 and greater-than forms 1; everything else means equal, 2. "lte" shows
    // that the whole word must match, not just its start.
    for (const auto& r : relations)
        EXPECT_EQ(parseLayoutRelation(r.text), r.expected) << r.text;
    EXPECT_EQ(parseLayoutRelation(nullptr), 2);

    EXPECT_EQ(parseStackAxis("HORIZONTAL"), 1);
    // 0 is kept for an unrecognised axis, since the real ones start at 1.
    EXPECT_EQ(parseStackAxis("diagonal"), 0);
    const char* distributions[] = {"Fill", "FillEqually", "FillProportionally", "EqualSpacing",
                                   "EqualCentering"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(parseStackDistribution(distributions[i]), i) << distributions[i];
    const char* alignments[] = {"Fill", "Leading", "Top", "FirstBaseline", "Center", "Trailing",
                                "Bottom", "LastBaseline"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(parseStackAlignment(alignments[i]), i) << alignments[i];
    // Unknown alignments and null distributions share 0 with "Fill", which makes filling the
    // effective fallback.
    EXPECT_EQ(parseStackAlignment("middle"), 0);
    EXPECT_EQ(parseStackDistribution(nullptr), 0);
}
