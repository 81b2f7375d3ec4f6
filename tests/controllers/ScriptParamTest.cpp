/*
 * Checks the script parameter records: what a dump of them writes to the log, who holds the items
 * of a nested array after a move, and where text is cut for a fixed buffer. The dump tests build
 * records by hand, run the dump inside a helper that captures stderr, and compare the resulting
 * lines in order. The ownership test balances allocations against frees, and the text test walks a
 * table of buffer sizes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/ZBLogging.h"
#include "controllers/ZBJavaScriptParam.h"
#include "tests/support/AllocationCounter.h"

namespace {

// The log lines written to stderr while f runs, without the logger's "-- znd: " prefix.
template <typename F>
std::vector<std::string> loggedLines(F f)
{
    ZBLogging::getInstance();   // its first use logs a line of its own
    testing::internal::CaptureStderr();
    f();
    std::istringstream text(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    // Lines without the prefix are dropped, so other output on stderr can't upset a comparison;
    // the prefix is 8 characters long, hence the cut at 8.
    for (std::string line; std::getline(text, line);)
        if (line.rfind("-- znd: ", 0) == 0)
            lines.push_back(line.substr(8));
    return lines;
}

} // namespace

TEST(ScriptParam, DumpWritesTheTitleAndOneIndentedLinePerRecord)
{
    ZBJavaScriptParam params[2];
    // The type is left as constructed, and the dump shows such a record as an int.
    params[0].intValue = 5;
    params[1].setArray(1);
    params[1].items[0].type = ZBJavaScriptParam::Text;
    params[1].items[0].text = ZBString("a");
    const std::vector<std::string> lines = loggedLines([&] { dumpScriptParams("test", 2, params); });
    const std::vector<std::string> expected = {"test (2 params)", "  param[0]=5 (int)", "  param[1]=1 items (array)",
                                               "    param[0]='a' (str)"};
    EXPECT_EQ(lines, expected);
}

TEST(ScriptParam, DumpShowsEveryTypeAndSkipsUnknownOnes)
{
    ZBJavaScriptParam params[4];
    params[0].type = ZBJavaScriptParam::Float;
    params[0].floatValue = 2.5f;
    params[1].type = ZBJavaScriptParam::Boolean;
    params[1].boolValue = true;
    // No known type has this number: the record gets no line, yet the title still counts 4 and the
    // next line keeps its index, param[3].
    params[2].type = 9;
    params[3].type = ZBJavaScriptParam::Text;
    params[3].text = ZBString("\xc3\xa9t\xc3\xa9");
    const std::vector<std::string> lines = loggedLines([&] { dumpScriptParams("kinds", 4, params); });
    const std::vector<std::string> expected = {"kinds (4 params)", "  param[0]=2.500000 (float)",
                                               "  param[1]=1 (bool)", "  param[3]='\xc3\xa9t\xc3\xa9' (str)"};
    EXPECT_EQ(lines, expected);
}

TEST(ScriptParam, DumpIndentsAtMost62LevelsOfNestedArrays)
{
    ZBJavaScriptParam root;
    ZBJavaScriptParam* level = &root;
    // 70 levels go deeper than the dump does, so its last line is still an array and not the int
    // at the bottom.
    for (int n = 0; n < 70; ++n) {
        level->setArray(1);
        level = &level->items[0];
    }
    const std::vector<std::string> lines = loggedLines([&] { dumpScriptParams("deep", 1, &root); });
    // The title, the top-level record and 62 levels of items below it; the indentation never
    // passes 127 spaces.
    ASSERT_EQ(lines.size(), 64u);
    // Two spaces for the top record and two more for each of 62 levels: 2 + 62 * 2 = 126.
    EXPECT_EQ(lines.back(), std::string(126, ' ') + "param[0]=1 items (array)");
}

TEST(ScriptParam, NestedArraysAreFreedWholeAndMovesHandTheItemsOver)
{
    // Made outside the inner block, so the records are destroyed before the counts are compared.
    AllocationCounter counter;
    {
        ZBJavaScriptParam param;
        param.setArray(3);
        param.items[0].intValue = 1;
        param.items[1].setArray(2);
        param.items[1].items[1].type = ZBJavaScriptParam::Text;
        param.items[1].items[1].text = ZBString("x");
        // Kept to show that a move passes on this very array instead of copying it.
        ZBJavaScriptParam* items = param.items;

        ZBJavaScriptParam moved(std::move(param));
        EXPECT_EQ(param.items, nullptr);
        EXPECT_EQ(param.itemCount, 0);
        EXPECT_EQ(moved.items, items);
        ZBJavaScriptParam assigned;
        assigned = std::move(moved);
        EXPECT_EQ(moved.items, nullptr);
        ASSERT_EQ(assigned.itemCount, 3);
        EXPECT_EQ(assigned.items[1].itemCount, 2);

        // Has to reach the array nested in items[1] as well, or the counts below would differ.
        freeScriptParamItems(&assigned);
        EXPECT_EQ(assigned.items, nullptr);
        EXPECT_EQ(assigned.itemCount, 0);
    }
    // All six records (and the texts they own) are gone.
    EXPECT_GT(counter.allocations(), 0);
    EXPECT_EQ(counter.allocations(), counter.frees());
}

TEST(ScriptParam, TextIsCutOnACharacterBoundary)
{
    // The size includes the terminator: 3 bytes hold "he" and the closing zero, and 1 byte holds
    // only the zero.
    struct Case { const char* text; int size; const char* expected; } cases[] = {
        {"hello", 16, "hello"},
        {"hello", 3, "he"},
        {"\xc3\xa9\xc3\xa9", 4, "\xc3\xa9"},            // 3 bytes left: the second é does not fit
        {"a\xe2\x82\xac", 3, "a"},                      // nor does a part of €
        {"\xf0\x9f\x8e\xb5x", 5, "\xf0\x9f\x8e\xb5"},   // a 4-byte character fits exactly
        {nullptr, 4, ""},
        {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        char buffer[32];
        // With the filler in place, a missing terminator shows up as extra z's in the comparison.
        std::memset(buffer, 'z', sizeof buffer);
        copyScriptText(buffer, c.size, c.text);
        EXPECT_STREQ(buffer, c.expected) << (c.text ? c.text : "(null)") << " in " << c.size;
    }
}
