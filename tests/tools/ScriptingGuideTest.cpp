// The controller scripting guide stays true to the program: its action and value lists are what
// the tables hold, its example scripts are the files the examples test runs, and the tool that
// refreshes them does what the failure message tells a developer to run.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "controllers/ZBControllerAction.h"
#include "controllers/ZBControllerValue.h"
#include "tests/common/TempFolder.h"
#include "tests/support/RunQuietly.h"
#include "tools/scriptguide/ScriptGuide.h"

namespace {

const std::string kGuide = NORVIK_SOURCE_DIR "/docs/controller-scripting.md";
const std::string kExamples = NORVIK_SOURCE_DIR "/docs/examples";
// Built from kGuide, so it has to stay below it: globals of one source file are initialised in the
// order they are written.
const std::string kRefreshCommand = std::string(NORVIK_SCRIPTGUIDE) + " " + kGuide;

TEST(ScriptingGuide, TheGuideHoldsTheTablesNamesAndTheExampleFilesAsTheyAre)
{
    const std::string guide = TempFolder::read(kGuide);
    for (const char* block : {"actions", "values", "example:pad-controller.js", "example:hid-device.js"})
        EXPECT_NE(guide.find(std::string("<!-- ") + block + ":begin -->"), std::string::npos)
            << "the guide has no block " << block;
    // The refresh works on strings here, so the test compares the result without writing to the
    // guide in the source tree.
    std::string refreshed, error;
    ASSERT_TRUE(refreshScriptingGuide(guide, kExamples, refreshed, error)) << error;
    // Comparing inside EXPECT_TRUE keeps two whole guides out of the failure message, which leaves
    // the command to run easy to see.
    EXPECT_TRUE(refreshed == guide) << "docs/controller-scripting.md is out of date; refresh it with\n  "
                                    << kRefreshCommand;
}

TEST(ScriptingGuide, TheListsNameEveryActionAndEveryValue)
{
    const std::string actions = scriptActionList();
    int32_t count = 0;
    const ZBControllerAction* rows = getControllerActions(&count);
    ASSERT_EQ(count, kControllerActionCount);
    for (int32_t k = 0; k < count; ++k)
        EXPECT_NE(actions.find("| `" + rows[k].name + "` |"), std::string::npos) << rows[k].name;
    // The loop above finds missing names only. Counting the lines that open with a pipe and a
    // backtick also catches a row that is listed twice or that no table holds.
    size_t tableRows = 0;
    for (size_t at = actions.find("\n| `"); at != std::string::npos; at = actions.find("\n| `", at + 1))
        ++tableRows;
    EXPECT_EQ(tableRows, size_t(kControllerActionCount));

    const std::string values = scriptValueList();
    const ZBControllerValue* table = getControllerValueTable();
    // Values are looked up by name alone, in backticks; their number in the list is not checked.
    for (int32_t k = 0; k < getControllerValueCount(); ++k)
        EXPECT_NE(values.find(std::string("`") + table[k].name + "`"), std::string::npos) << table[k].name;
}

TEST(ScriptingGuide, RefreshingRemakesOnlyTheMarkedBlocksAndRefusesWhatItCannotMake)
{
    TempFolder examples;
    examples.write("a.js", "a();");
    struct Case {
        const char* guide;
        bool made;
        const char* expected;   // the refreshed guide, or a part of the error
    };
    // The first case shows the whole replacement: "old" goes, the file's text comes back inside a
    // js fence with blank lines around it, and the markers and the text outside them stay. The
    // last case names a path outside the examples folder and has to fail just like the absent
    // b.js.
    const Case cases[] = {
        {"intro\n<!-- example:a.js:begin -->\nold\n<!-- example:a.js:end -->\noutro\n", true,
         "intro\n<!-- example:a.js:begin -->\n\n```js\na();\n```\n\n<!-- example:a.js:end -->\noutro\n"},
        {"no blocks at all", true, "no blocks at all"},
        {"<!-- example:a.js:begin -->\nold\n", false, "no end marker"},
        {"<!-- tables:begin -->\n<!-- tables:end -->\n", false, "unknown block 'tables'"},
        {"<!-- example:b.js:begin -->\n<!-- example:b.js:end -->\n", false, "cannot read the example 'b.js'"},
        {"<!-- example:../a.js:begin -->\n<!-- example:../a.js:end -->\n", false, "cannot read the example '../a.js'"},
    };
    for (const Case& c : cases) {
        std::string refreshed, error;
        const bool made = refreshScriptingGuide(c.guide, examples.path(), refreshed, error);
        EXPECT_EQ(made, c.made) << c.guide;
        // For a refused guide only a part of the error is compared, and the refreshed text is not
        // looked at.
        if (c.made)
            EXPECT_EQ(refreshed, c.expected);
        else
            EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST(ScriptingGuide, TheRefreshCommandBringsAStaleGuideUpToDate)
{
    TempFolder docs;
    // The tool is given nothing but the guide's path below, so the examples are laid out beside
    // the guide as they are in docs.
    std::filesystem::copy(kExamples, docs / "examples");
    const std::string guide = TempFolder::read(kGuide);
    const std::string begin = "<!-- values:begin -->\n";
    const size_t values = guide.find(begin);
    ASSERT_NE(values, std::string::npos);
    std::string stale = guide;
    // The extra line goes right behind the begin marker, inside the block, because a refresh keeps
    // text outside the blocks and would leave it there.
    stale.insert(values + begin.size(), "`aNameNoTableHolds`\n");
    const std::string path = docs.write("controller-scripting.md", stale);

    // The order carries the proof: the check fails on the stale guide, the refresh rewrites it in
    // place, and the same check then passes.
    EXPECT_FALSE(runQuietly({NORVIK_SCRIPTGUIDE, "--check", path}));
    ASSERT_TRUE(runQuietly({NORVIK_SCRIPTGUIDE, path}));
    std::string refreshed, error;
    // The expected text comes from the guide without the extra line, so equality shows that the
    // line is gone. Refreshing it first keeps this test independent of whether the guide in the
    // source tree is up to date.
    ASSERT_TRUE(refreshScriptingGuide(guide, kExamples, refreshed, error)) << error;
    EXPECT_TRUE(TempFolder::read(path) == refreshed) << "the tool's refresh differs from the test's";
    EXPECT_TRUE(runQuietly({NORVIK_SCRIPTGUIDE, "--check", path}));
}

}  // namespace
