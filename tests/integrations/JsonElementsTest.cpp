/*
 * Checks forEachJsonElement, which hands a visitor the direct children of one JSON document,
 * against tables of accepted and refused texts. The helper walk gathers the returned bool and the
 * visited elements into one value, so a case needs only a text and the expected result. An early
 * stop by the visitor is checked apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrations/runtime/ZBJsonElements.h"

namespace {

struct Walk {
    bool whole = false;
    std::vector<std::string> seen;  // "name=value" in an object, the value in an array
};

Walk walk(const std::string& text)
{
    Walk result;
    result.whole = forEachJsonElement(text, [&](std::string_view name, std::string_view value) {
        // An empty name is taken for an array element, so an object member with an empty key would
        // be recorded without the equals sign.
        result.seen.push_back(name.empty() ? std::string(value) : std::string(name) + "=" + std::string(value));
        return true;
    });
    return result;
}

TEST(JsonElements, EachValueOfTheTopLevelIsFoundWhole)
{
    // Values are expected as raw source text with their escapes kept, and a bracket inside a
    // string closes nothing. Spaces around a colon and a leading byte order mark are dropped.
    const struct {
        const char* text;
        std::vector<std::string> seen;
    } cases[] = {
        {"[]", {}},
        {" \n[ ]\t", {}},
        {"{}", {}},
        {"[1,-2.5e3,true,null]", {"1", "-2.5e3", "true", "null"}},
        {R"([{"a":[1,{"b":"]"}]},"x"])", {R"({"a":[1,{"b":"]"}]})", R"("x")"}},
        {R"(["quote \" ] } [ {", "back\\", "\\\"", "\u00e9"])",
         {R"("quote \" ] } [ {")", R"("back\\")", R"("\\\"")", R"("\u00e9")"}},
        {R"({"a":{"ID":1},"b\"c":[2], "d" : "e"})", {R"(a={"ID":1})", R"(b\"c=[2])", R"(d="e")"}},
        {"[[[[]]],{\"\":{}}]", {"[[[]]]", "{\"\":{}}"}},
        {"\xEF\xBB\xBF[1]", {"1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Walk result = walk(c.text);
        EXPECT_TRUE(result.whole);
        EXPECT_EQ(result.seen, c.seen);
    }
}

TEST(JsonElements, BrokenDocumentsAreRefused)
{
    const char* const cases[] = {
        "",
        "   ",
        "\"just text\"",
        "42",
        "[",
        "[1,2",
        "[1,2,]",
        "[,1]",
        "[1 2]",
        R"([{"ID":1])",
        R"([{"ID":1]}])",
        R"({"a":1)",
        R"({"a" 1})",
        R"({a:1})",
        R"(["never closed])",
        R"(["escaped end\"])",
        R"([{"Title":"open}])",
        "[1] trailing",
        "[1][2]",
        "{\"a\":1,}",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(walk(text).whole);
    }
}

TEST(JsonElements, AVisitorThatSaysStopEndsTheWalk)
{
    int visits = 0;
    // The visitor answers true, then false: element 3 is not visited, and the walk reports false
    // although the document is well formed.
    EXPECT_FALSE(forEachJsonElement("[1,2,3]", [&](std::string_view, std::string_view) { return ++visits < 2; }));
    EXPECT_EQ(visits, 2);
}

}  // namespace
