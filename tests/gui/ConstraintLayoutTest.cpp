/*
 * Lays out small XML skins at a chosen window size and compares the outcome with numbers worked
 * out by hand. The fixture turns attribute strings and a body into a skin, writes it to a folder
 * and loads it; tests then read either the fields the layout wrote to a node or the values the
 * solver holds. Several tests go on to relayout at other widths and read the captured stderr,
 * because refused constraints are reported there and the load still succeeds. The later tests use
 * a layout without any skin, a generated large skin, an external dump program run as a child
 * process, and the headless main window.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "SkinTestSupport.h"
#include "common/ZBLayoutKeywords.h"
#include "gui/ZBConstraintLayout.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "tests/common/TempFolder.h"
#include "tests/support/ConstraintSkin.h"

// POSIX leaves this declaration to the program. runProgram() hands it to posix_spawn so that the
// child gets the same environment as the test.
extern char** environ;

namespace {

// What an expectation reads: a solved attribute (its code, 1..10) or a node field.
enum Reading : int32_t {
    // Field codes are negative so that they cannot meet the attribute codes, which are positive.
    // read() relies on this: whatever is not one of these six goes to the layout unchanged.
    FieldX = -1,
    FieldY = -2,
    FieldWidth = -3,
    FieldHeight = -4,
    FieldIntrinsicWidth = -5,
    FieldStackAxis = -6,
    Leading = ZBLayoutAttributeLeading,
    Trailing = ZBLayoutAttributeTrailing,
    Top = ZBLayoutAttributeTop,
    Bottom = ZBLayoutAttributeBottom,
    Width = ZBLayoutAttributeWidth,
    Height = ZBLayoutAttributeHeight,
    CenterX = ZBLayoutAttributeCenterX,
    CenterY = ZBLayoutAttributeCenterY,
};

// One expected number. A field reading checks what was written to the node, an attribute reading
// what the solver holds, so a case can test either side of that hand-over.
struct Expect {
    const char* node;   // "" for the root
    Reading reading;
    double value;
};

// Googletest makes a new fixture for each test, but a test may call load() repeatedly, and each
// call loads into the same ZBSkin. Node pointers should therefore be looked up again after a load.
class ConstraintLayoutSkin : public testing::Test {
protected:
    // <skin useconstraints screenwidth screenheight><window windowAttributes>body</window></skin>
    bool load(int width, int height, const std::string& windowAttributes, const std::string& body)
    {
        // The strings are pasted in without escaping, so windowAttributes and body must already be
        // valid XML. The size given here is also passed to loadSkin(), so the skin opens at the
        // size it names.
        const std::string xml = "<skin useconstraints=\"yes\" screenwidth=\"" + std::to_string(width) +
                                "\" screenheight=\"" + std::to_string(height) + "\"><window action=\"w\" " +
                                windowAttributes + ">" + body + "</window></skin>";
        return skin.loadSkin(ZBString(folder.writeSkin(xml)), ZBString(folder.image), width, height, 1);
    }
    // Call it only after load() has returned true for a constraint skin, because the result of the
    // cast is dereferenced at once.
    ZBConstraintLayout& layout() { return *dynamic_cast<ZBConstraintLayout*>(skin.getLayout()); }
    // An empty name stands for the root, which the tables write as "". Other names are searched
    // with deck -2, the same deck number the constraint elements in these skins use. The name
    // itself must not be null.
    ZBDrawNode* node(const char* name)
    {
        return *name ? skin.findNamedNode(name, -2) : skin.getRoot();
    }
    // The field cases read the node directly. The rest asks the layout for the solved value, which
    // has not gone through the node's own number type.
    double read(ZBDrawNode* target, Reading reading)
    {
        switch (reading) {
        case FieldX:
            return target->x;
        case FieldY:
            return target->y;
        case FieldWidth:
            return target->width;
        case FieldHeight:
            return target->height;
        case FieldIntrinsicWidth:
            return target->intrinsicWidth;
        case FieldStackAxis:
            return target->stackAxis;
        default:
            return layout().getValue(target, reading);
        }
    }

    // Order matters here: skin is given the address of window, so window has to be declared first.
    // Members are destroyed in reverse order, which means the skin goes while its window and
    // folder still exist.
    RecordingMakers makers;
    SkinFolder folder;
    FakeSkinWindow window;
    ZBSkin skin{&window};
};

// The widths add up to 200, so a spacing of 10 makes two gaps and a row of 220. At exactly that
// width the children start at 0, 110 and 170.
const char* const kThreeInARow = "<image action=\"_a\" width=\"100\" height=\"40\"/>"
                                 "<image action=\"_b\" width=\"50\" height=\"40\"/>"
                                 "<image action=\"_c\" width=\"50\" height=\"40\"/>";

// Runs each row of the table as its own load and reads back only the values that row is about.
// Most rows are horizontal stacks in which one attribute differs from the plain case, so a failure
// points at that attribute.
TEST_F(ConstraintLayoutSkin, EdgeCasesComeOutAsSolved)
{
    // Rows with a hidden child show that it takes neither room nor a gap: 100 + 10 + 50 gives an
    // intrinsic width of 160 although a third image of 40 is present. With the hidden child first,
    // _a starts at 0 and _h stays at its posx of 7.
    struct Case {
        const char* name;
        int width, height;
        const char* windowAttributes;
        std::string body;
        // An unknown node name ends the test, so a typing error in a row cannot pass unnoticed.
        std::vector<Expect> expected;
    };
    // Equal spacing at 400: the children need 50 + 60 + 70 = 180, the other 220 makes two gaps of
    // 110, so _b starts at 160 and _c at 330. At 100 there is no room, the gaps become 0 and the
    // root grows to 180. Filling in proportion at 310: 300 remain after the gap and split 1 to 2
    // into 100 and 200. Equal centring at 300: the outer centres are 10 and 270, so the middle one
    // is 140. The multiplier row gives 2 * 50 - 20 = 80.
    const Case cases[] = {
        {"a lone root", 800, 600, "", "",
         {{"", FieldX, 0}, {"", FieldY, 0}, {"", FieldWidth, 800}, {"", FieldHeight, 600}, {"", Trailing, 800},
          {"", Bottom, 600}, {"", CenterX, 400}, {"", CenterY, 300}}},
        {"a fill stack at its intrinsic width", 220, 40, "stack_axis=\"horizontal\" stack_spacing=\"10\"",
         kThreeInARow,
         {{"", FieldIntrinsicWidth, 220}, {"_a", FieldX, 0}, {"_b", FieldX, 110}, {"_c", FieldX, 170},
          {"_c", Trailing, 220}, {"_b", FieldWidth, 50}}},
        {"one child covers its stack", 300, 80, "stack_axis=\"horizontal\"",
         "<image action=\"_a\" width=\"50\" height=\"20\"/>",
         {{"_a", FieldX, 0}, {"_a", FieldY, 0}, {"_a", FieldWidth, 300}, {"_a", FieldHeight, 80}}},
        {"equal spacing shares the room", 400, 60,
         "stack_axis=\"horizontal\" stack_distribution=\"EqualSpacing\" stack_alignment=\"center\"",
         "<image action=\"_a\" width=\"50\" height=\"20\"/><image action=\"_b\" width=\"60\" height=\"20\"/>"
         "<image action=\"_c\" width=\"70\" height=\"20\"/>",
         {{"_a", Leading, 0}, {"_b", Leading, 160}, {"_c", Leading, 330}, {"_c", Trailing, 400},
          {"_b", CenterY, 30}}},
        {"equal spacing without room has no negative gap", 100, 60,
         "stack_axis=\"horizontal\" stack_distribution=\"EqualSpacing\"",
         "<image action=\"_a\" width=\"50\" height=\"20\"/><image action=\"_b\" width=\"60\" height=\"20\"/>"
         "<image action=\"_c\" width=\"70\" height=\"20\"/>",
         {{"", Width, 180}, {"_b", Leading, 50}, {"_c", Leading, 110}}},
        {"attr1 None adds nothing", 300, 40, "stack_axis=\"horizontal\" stack_distribution=\"EqualSpacing\"",
         "<image action=\"_a\" width=\"50\" height=\"40\"/><image action=\"_b\" width=\"50\" height=\"40\"/>"
         "<constraint action1=\"_a\" deck1=\"-2\" attr1=\"None\" relation=\"eq\" constant=\"5\"/>",
         {{"_a", Width, 50}}},
        {"lt means le", 300, 40, "stack_axis=\"horizontal\" stack_distribution=\"EqualSpacing\"",
         "<image action=\"_a\" width=\"50\" height=\"40\"/><image action=\"_b\" width=\"50\" height=\"40\"/>"
         "<constraint action1=\"_a\" deck1=\"-2\" attr1=\"width\" relation=\"lt\" constant=\"30\"/>",
         {{"_a", Width, 30}}},
        {"an unknown relation means equal", 300, 40, "stack_axis=\"horizontal\" stack_distribution=\"EqualSpacing\"",
         "<image action=\"_a\" width=\"50\" height=\"40\"/><image action=\"_b\" width=\"50\" height=\"40\"/>"
         "<constraint action1=\"_a\" deck1=\"-2\" attr1=\"Width\" relation=\"about\" constant=\"70\"/>",
         {{"_a", Width, 70}}},
        {"a second node and multiplier", 300, 40, "stack_axis=\"horizontal\" stack_distribution=\"EqualSpacing\"",
         "<image action=\"_a\" width=\"50\" height=\"40\"/><image action=\"_b\" width=\"50\" height=\"40\"/>"
         "<constraint action1=\"_b\" deck1=\"-2\" attr1=\"Width\" relation=\"eq\" action2=\"_a\" deck2=\"-2\""
         " attr2=\"width\" multiplier=\"2\" constant=\"-20\"/>",
         {{"_a", Width, 50}, {"_b", Width, 80}}},
        {"the axis keyword ignores case", 220, 40, "stack_axis=\"HORIZONTAL\" stack_spacing=\"10\"", kThreeInARow,
         {{"", FieldStackAxis, 1}, {"_c", FieldX, 170}}},
        {"Fill is no axis", 220, 40, "stack_axis=\"Fill\"", kThreeInARow, {{"", FieldStackAxis, 0}}},
        {"hugging 10000 holds the intrinsic width", 400, 40, "stack_axis=\"horizontal\"",
         "<image action=\"_a\" width=\"100\" height=\"40\" pCHh=\"10000\"/>"
         "<image action=\"_b\" width=\"100\" height=\"40\"/>",
         {{"_a", FieldWidth, 100}, {"_b", FieldX, 100}, {"_b", FieldWidth, 300}}},
        {"a hidden first child leaves the lead to the first visible one", 300, 40,
         "stack_axis=\"horizontal\" stack_spacing=\"10\"",
         "<image action=\"_h\" posx=\"7\" width=\"40\" height=\"40\" hidden=\"yes\"/>"
         "<image action=\"_a\" width=\"100\" height=\"40\"/><image action=\"_b\" width=\"50\" height=\"40\""
         " pCHh=\"1\"/>",
         {{"_a", FieldX, 0}, {"_b", FieldX, 110}, {"_b", FieldWidth, 190}, {"_h", FieldX, 7}}},
        {"a hidden last child leaves the trail to the last visible one", 160, 40,
         "stack_axis=\"horizontal\" stack_spacing=\"10\"",
         "<image action=\"_a\" width=\"100\" height=\"40\"/><image action=\"_b\" width=\"50\" height=\"40\"/>"
         "<image action=\"_h\" width=\"40\" height=\"40\" hidden=\"yes\"/>",
         {{"", FieldIntrinsicWidth, 160}, {"_b", FieldX, 110}, {"_b", Trailing, 160}, {"", FieldWidth, 160}}},
        {"fill equally follows the first visible child", 210, 40,
         "stack_axis=\"horizontal\" stack_distribution=\"FillEqually\" stack_spacing=\"10\"",
         "<image action=\"_h\" width=\"40\" height=\"40\" hidden=\"yes\"/>"
         "<image action=\"_a\" width=\"100\" height=\"40\"/><image action=\"_b\" width=\"50\" height=\"40\"/>",
         {{"_a", FieldWidth, 100}, {"_b", FieldWidth, 100}, {"_b", FieldX, 110}}},
        {"fill proportionally by intrinsic width", 310, 40,
         "stack_axis=\"horizontal\" stack_distribution=\"FillProportionally\" stack_spacing=\"10\"",
         "<image action=\"_a\" width=\"100\" height=\"40\"/><image action=\"_b\" width=\"200\" height=\"40\"/>",
         {{"_a", FieldWidth, 100}, {"_b", FieldWidth, 200}}},
        {"fill proportionally after a first child of width 0", 210, 40,
         "stack_axis=\"horizontal\" stack_distribution=\"FillProportionally\" stack_spacing=\"10\"",
         "<image action=\"_a\" width=\"0\" height=\"40\"/><image action=\"_b\" width=\"50\" height=\"40\"/>",
         {{"_a", FieldWidth, 100}, {"_b", FieldWidth, 100}}},
        {"equal centring", 300, 40, "stack_axis=\"horizontal\" stack_distribution=\"EqualCentering\"",
         "<image action=\"_a\" width=\"20\" height=\"40\"/><image action=\"_b\" width=\"40\" height=\"40\"/>"
         "<image action=\"_c\" width=\"60\" height=\"40\"/>",
         {{"_a", CenterX, 10}, {"_b", CenterX, 140}, {"_c", CenterX, 270}}},
        {"a vertical stack aligned to its trailing edge", 100, 130,
         "stack_axis=\"vertical\" stack_alignment=\"trailing\" stack_spacing=\"10\"",
         "<image action=\"_a\" width=\"30\" height=\"60\"/><image action=\"_b\" width=\"50\" height=\"60\"/>",
         {{"_a", FieldX, 70}, {"_b", FieldX, 50}, {"_b", FieldY, 70}, {"_b", Bottom, 130}}},
    };
    // The ASSERT checks in this loop leave the whole test, so a load that fails also stops the
    // rows after it. The EXPECT checks let the remaining values be reported.
    for (const Case& c : cases) {
        // Adds the row's name to each failure message below, which would otherwise show only the
        // shared source line.
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(c.width, c.height, c.windowAttributes, c.body));
        for (const Expect& e : c.expected) {
            ZBDrawNode* target = node(e.node);
            // Has to come before read(), which dereferences the node for the field codes.
            ASSERT_NE(target, nullptr) << e.node;
            EXPECT_NEAR(read(target, e.reading), e.value, 1e-4) << "node '" << e.node << "' reading " << e.reading;
        }
    }
}

// Gives the layout five constraints of which some cannot hold together. The earlier one of a
// contradicting pair stays and the later one is reported and dropped, so the order in which the
// skin lists them decides the result.
TEST_F(ConstraintLayoutSkin, ContradictionsAreLoggedAndTheRestIsLaidOut)
{
    // Writes a Width constraint against a plain constant, with no second node, multiplier or
    // priority.
    auto constraint = [](const char* node, const char* relation, const char* constant) {
        return std::string("<constraint action1=\"") + node + "\" deck1=\"-2\" attr1=\"Width\" relation=\"" +
               relation + "\" constant=\"" + constant + "\"/>";
    };
    // Capturing starts before the load because the messages are written while the skin is being
    // loaded.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load(300, 40, "stack_axis=\"horizontal\" stack_spacing=\"10\"",
                     std::string(kThreeInARow) + constraint("_c", "eq", "60") + constraint("_c", "eq", "70") +
                         constraint("_b", "ge", "500") + constraint("_b", "le", "100") +
                         constraint("_a", "le", "0")));
    // Ends the capture. The lookups below need the loaded skin, since the messages contain each
    // node's scriptId beside its name.
    const std::string log = testing::internal::GetCapturedStderr();
    // For _a it is not the skin's Width <= 0 that is dropped. That constraint was accepted, and
    // one of the node's own equations then contradicts it, hence the different wording of the
    // third message.
    auto named = [&](const char* name) { return std::string("'") + name + "' (" + node(name)->scriptId + ")"; };
    for (const std::string& expected :
         {"constraint layout: constraint Width = 70 of " + named("_c") + " left out: required constraint contradicts",
          "constraint layout: constraint Width <= 100 of " + named("_b") + " left out: required constraint contradicts",
          "constraint layout: node equation of " + named("_a") + " left out: required constraint contradicts"})
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
    // Counting the phrase shows that exactly three things were dropped. The searches above would
    // also succeed if a fourth one had gone.
    size_t count = 0;
    for (size_t at = log.find("left out"); at != std::string::npos; at = log.find("left out", at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << log;
    // The rest is laid out: the stack grows to hold what the skin asks.
    EXPECT_NEAR(node("_c")->width, 60, 1e-4);
    // Width >= 500 came first and stands, so the later limit of 100 is the one left out.
    EXPECT_NEAR(node("_b")->width, 500, 1e-4);
    // _a is held at width 0, so _b starts right after the gap of 10. _c then starts at 10 + 500 +
    // 10 = 520, and the root ends at 520 + 60 = 580, well past the 300 it was loaded with.
    EXPECT_NEAR(node("_b")->x, 10, 1e-4);
    EXPECT_NEAR(node("_c")->x, 520, 1e-4);
    EXPECT_NEAR(skin.getRoot()->width, 580, 1e-4);
}

// Whether a node takes part is settled when the layout is built. Showing a node later does not add
// it: it keeps the place the skin gave it, and a message says so.
TEST_F(ConstraintLayoutSkin, ANodeShownAfterTheBuildKeepsItsPlace)
{
    ASSERT_TRUE(load(300, 40, "stack_axis=\"horizontal\" stack_spacing=\"10\"",
                     "<image action=\"_a\" width=\"100\" height=\"40\"/>"
                     "<image action=\"_h\" posx=\"7\" posy=\"9\" width=\"40\" height=\"40\" hidden=\"yes\"/>"
                     "<image action=\"_b\" width=\"50\" height=\"40\"/>"));
    ZBDrawNode* hidden = node("_h");
    // Hidden during the load, so the layout has no part for it.
    EXPECT_FALSE(layout().isLaidOut(hidden));
    hidden->setVisible(true, false);
    testing::internal::CaptureStderr();
    // Two relayouts are needed, because only a second one can show that the message is not
    // repeated.
    skin.relayout(400, 40);
    skin.relayout(500, 40);
    const std::string log = testing::internal::GetCapturedStderr();
    // The first hit must exist before the next search, which starts one character after it and has
    // to find nothing.
    const size_t first = log.find("was hidden when the layout was built");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("was hidden when the layout was built", first + 1), std::string::npos) << "logged once";
    // Compared exactly, since these are the skin's posx, posy and width, which no calculation
    // should have touched.
    EXPECT_EQ(hidden->x, 7);
    EXPECT_EQ(hidden->y, 9);
    EXPECT_EQ(hidden->width, 40);
    // The last relayout was at 500, so the right edge of _b has to land there in spite of the
    // shown node between the two.
    EXPECT_NEAR(node("_b")->x + node("_b")->width, 500, 1e-4) << "the others follow the window";
}

// Solved values are wider than the fields they are written to. A number that cannot be held must
// be reported and leave the old position in place, while the other nodes are still updated.
TEST_F(ConstraintLayoutSkin, AValueBeyondFloatIsNeverWritten)
{
    ASSERT_TRUE(load(300, 40, "stack_axis=\"horizontal\" stack_distribution=\"EqualSpacing\"",
                     "<image action=\"_a\" width=\"50\" height=\"40\"/>"
                     "<image action=\"_b\" width=\"50\" height=\"40\"/>"));
    ZBDrawNode* a = node("_a");
    ZBDrawNode* b = node("_b");
    // Taken before the constraints are added, so it is the position from the ordinary load.
    const float keptX = b->x;
    testing::internal::CaptureStderr();
    // Refused because of the infinite constant, which leaves the leading edge of _a free for the
    // next constraint.
    layout().addConstraint(a, ZBLayoutAttributeLeading, ZBLayoutRelationEqual, nullptr, 0, 1.0f,
                           std::numeric_limits<float>::infinity(), 10000);
    // A float reaches about 3.4e38, so 3e38 can still be written to _a. _b is then asked to start
    // at no less than twice that, 6e38, which a double holds and a float does not.
    layout().addConstraint(a, ZBLayoutAttributeLeading, ZBLayoutRelationEqual, nullptr, 0, 1.0f, 3e38f, 10000);
    // Twice a float's largest value: solved, but no float can hold it.
    layout().addConstraint(b, ZBLayoutAttributeLeading, ZBLayoutRelationGreaterOrEqual, a, ZBLayoutAttributeLeading,
                           2.0f, 0.0f, 10000);
    // The message about _b belongs to the relayout and not to adding the constraint. The second
    // pass shows that it comes only once.
    skin.relayout(320, 40);
    skin.relayout(340, 40);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("left out: a number is not finite"), std::string::npos) << log;
    const std::string line = "'_b' (" + std::string(b->scriptId) + ") came out at a place that is not a finite number";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once";
    EXPECT_EQ(b->x, keptX) << "the node keeps its place";
    EXPECT_TRUE(std::isfinite(b->width));
    // Neighbouring floats at this size are far more than 1e-4 apart, so the comparison goes by
    // float steps instead of a fixed tolerance.
    EXPECT_FLOAT_EQ(a->x, 3e38f);
}

// load() has already built the tree, so the call here meets edit variables that exist. The refusal
// is logged, and the layout must still follow the window afterwards.
TEST_F(ConstraintLayoutSkin, BuildingTwiceLogsTheSecondEditVariablesAndGoesOn)
{
    ASSERT_TRUE(load(220, 40, "stack_axis=\"horizontal\" stack_spacing=\"10\"", kThreeInARow));
    testing::internal::CaptureStderr();
    {
        // The inner braces end the guard's life before relayout() is called; the lock is held for
        // the rebuild alone.
        ZBSkin::LockGuard guard(skin);
        layout().buildTree(skin.getRoot(), true);
    }
    skin.relayout(320, 40);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("edit variable added twice"), std::string::npos) << log;
    // The right edge of the last child has to reach the new width of 320, which shows that the
    // first edit variables still work.
    EXPECT_NEAR(node("_c")->x + node("_c")->width, 320, 1e-4);
}

// Fixes the text of the node dump, first as a returned string and then as printed by layout(). The
// exact spacing is part of the check, so a change of format has to be made here too.
TEST_F(ConstraintLayoutSkin, TheNodeDumpListsEveryLaidOutNode)
{
    ASSERT_TRUE(load(220, 40, "stack_axis=\"horizontal\" stack_spacing=\"10\"", kThreeInARow));
    const std::string dump = layout().formatNodeDump(skin.getRoot());
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the dump begins with the heading.
    EXPECT_EQ(dump.rfind("uniqueName H(leading..trailing); V(top..bottom); S(width x height); "
                         "IS(iwidth x iheight) | C(centerX, Y); B(baselineFirst, Last); "
                         "pContentHugging, pCompressionResistance; \n",
                         0),
              0u);
    // The root is the line with one leading space. Its centre is half of 220 by 40, and both
    // baselines equal the vertical centre here. The priorities 10 and 1000 are those of a node for
    // which the skin sets none.
    EXPECT_NE(dump.find("\n d-1__-1 H(0.0..220.0); V(0.0..40.0); S(220.0 x 40.0); IS(220.0 x 40.0) | "
                        "C(110.0, 20.0); B(20.0, 20.0); pCH_H/V=10/10, pCR_H/V=1000/1000; \n"),
              std::string::npos)
        << dump;
    // Children are indented by five spaces. _c starts at 100 + 10 + 50 + 10 = 170 and is 50 wide,
    // so its centre is 195.
    const std::string c = std::string("\n     ") + node("_c")->scriptId +
                          " H(170.0..220.0); V(0.0..40.0); S(50.0 x 40.0); IS(50.0 x 40.0) | C(195.0, 20.0); "
                          "B(20.0, 20.0); pCH_H/V=10/10, pCR_H/V=1000/1000; \n";
    EXPECT_NE(dump.find(c), std::string::npos) << dump;
    EXPECT_EQ(dump.substr(dump.size() - 2), "\n\n") << "an empty line ends it";

    // Asked for while laying out: the solver's dump, then the node dump, each after 22 hyphens.
    const std::string hyphens(22, '-');
    testing::internal::CaptureStdout();
    // The last argument adds the solver's dump in front. With false, as in the call below, the
    // output is the hyphens and the node dump and nothing else. The size has not changed, so the
    // string taken earlier must still match.
    layout().layout(skin.getRoot(), true, true);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind(hyphens + "\nObjective\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("\n" + hyphens + "\n" + dump), std::string::npos) << printed;
    testing::internal::CaptureStdout();
    layout().layout(skin.getRoot(), true, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), hyphens + "\n" + dump);
}

// --- Variables without a skin ---------------------------------------------------------------------

TEST(ConstraintLayoutVariables, NamesContextsAndSharing)
{
    // No skin and no parent nodes are involved: the layout makes variables on request, keyed by
    // the node's identifier. The nodes live on the stack and outlast the checks that use them.
    ZBConstraintLayout layout;
    ZBDrawNode first(nullptr, nullptr, 1.0f, 5, 0, -1);
    ZBDrawNode twin(nullptr, nullptr, 1.0f, 5, 0, -1);   // same identifier "d0__5"
    ZBDrawNode anonymousA(nullptr, nullptr, 1.0f, 6, 0, -1);
    ZBDrawNode anonymousB(nullptr, nullptr, 1.0f, 7, 0, -1);
    // Clearing the first character makes the identifier empty. Such nodes must be told apart by
    // other means, or all of them would end up on one set of variables.
    anonymousA.scriptId[0] = '\0';
    anonymousB.scriptId[0] = '\0';

    const auto width = layout.getVariable(&first, ZBLayoutAttributeWidth);
    EXPECT_EQ(layout.getSolver().getName(width), "d0__5__Width");
    EXPECT_EQ(layout.getVariable(&twin, ZBLayoutAttributeWidth), width) << "one identifier, one set of variables";
    // The context still names the node that asked first, even though the twin has since asked for
    // the same variable.
    EXPECT_EQ(layout.getContext(width)->node, &first);
    EXPECT_EQ(layout.getContext(width)->attribute, ZBLayoutAttributeWidth);
    const auto intrinsic = layout.getIntrinsicVariable(&first, 1);
    EXPECT_EQ(layout.getSolver().getName(intrinsic), "d0__5__IntrinsicHeight");
    // An intrinsic size is not one of the attributes 1 to 10, so its context carries 0.
    EXPECT_EQ(layout.getContext(intrinsic)->attribute, 0);
    EXPECT_EQ(layout.getVariable(&first, ZBLayoutAttributeNone), ZBConstraintSolver::kNoVariable);
    // One past the last attribute code. It gets the same answer as None, and neither request makes
    // a variable.
    EXPECT_EQ(layout.getVariable(&first, 11), ZBConstraintSolver::kNoVariable);

    EXPECT_NE(layout.getVariable(&anonymousA, ZBLayoutAttributeTop), layout.getVariable(&anonymousB, ZBLayoutAttributeTop))
        << "nodes without an identifier do not share";
    // The four are the width and the intrinsic height of the first node and one top edge for each
    // of the two nodes without an identifier. The twin added none.
    EXPECT_EQ(layout.getVariableCount(), 4u);

    const size_t constraints = layout.getSolver().getConstraintCount();
    // A constraint without a first attribute, or without a first node as in the next call, is
    // ignored. The solver's count must not move.
    layout.addConstraint(&first, ZBLayoutAttributeNone, ZBLayoutRelationEqual, nullptr, 0, 1.0f, 5.0f, 10000);
    layout.addConstraint(nullptr, ZBLayoutAttributeWidth, ZBLayoutRelationEqual, nullptr, 0, 1.0f, 5.0f, 10000);
    EXPECT_EQ(layout.getSolver().getConstraintCount(), constraints);

    layout.reset();
    EXPECT_EQ(layout.getVariableCount(), 0u);
    // The old handle leads nowhere after a reset, so handles must be requested again.
    EXPECT_EQ(layout.getContext(width), nullptr);
    EXPECT_EQ(layout.getSolver().getVariableCount(), 0);
}

// Below 10000 the strength is the square of the priority: 10 gives 100 and 9999 gives 99980001.
// From 10000 upwards it is the required strength, with 25000 treated like 10000. The squares are
// whole numbers a double holds exactly, so no tolerance is needed.
TEST(ConstraintLayoutVariables, PrioritiesBecomeStrengths)
{
    struct Case {
        int32_t priority;
        double strength;
    };
    for (const Case& c : {Case{10, 100.0}, Case{1000, 1000000.0}, Case{9999, 99980001.0},
                          Case{10000, ZBConstraintSolver::kRequired}, Case{25000, ZBConstraintSolver::kRequired}})
        EXPECT_EQ(ZBConstraintSolver::strengthForPriority(c.priority), c.strength) << c.priority;
}

// --- The generated 300-node skin ----------------------------------------------------------------

TEST_F(ConstraintLayoutSkin, TheGeneratedSkinFitsEveryWindowWidth)
{
    using namespace constraint_skin;
    // Loads one large skin and takes it through several widths, checking the position of each cell
    // against its left neighbour.
    ConstraintSkinFiles files;
    ASSERT_TRUE(writeConstraintSkin(files));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(skin.loadSkin(ZBString(files.xml), ZBString(files.picture), files.width, files.height, 1));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("constraint layout:"), std::string::npos) << "the generated skin has no conflict:\n" << log;
    // Each row counts as a named node beside its cells, hence kColumns + 1.
    EXPECT_EQ(skin.getNamedNodes().size(), size_t(kRows * (kColumns + 1)));
    EXPECT_GE(layout().getSolver().getConstraintCount(), 4000u);
    // Two edit variables for each row, cell and the root, and four more. A node that lost or
    // doubled its pair would change the total.
    EXPECT_EQ(layout().getSolver().getEditVariables().size(), size_t(2 * (kRows * (kColumns + 1) + 1) + 4));

    // The widths go up, come down and return to the first one, so a result that depends on earlier
    // sizes would show.
    for (int width : {1280, 1920, 1600, 1280}) {
        SCOPED_TRACE(width);
        skin.relayout(width, 720);
        ASSERT_EQ(skin.getRoot()->width, width);
        for (int row = 0; row < kRows; ++row) {
            ZBDrawNode* rowNode = node(rowName(row).c_str());
            EXPECT_EQ(rowNode->width, width);
            // Holds the right edge of the previous cell. It is used from the second column on and
            // ends as the right edge of the row.
            float edge = 0;
            for (int column = 0; column < kColumns; ++column) {
                ZBDrawNode* cell = node(cellName(row, column).c_str());
                // The distributions repeat every five rows. In the first three the gap must equal
                // the spacing; in the other two it may vary, so there the test asks only that
                // cells do not overlap.
                if (column == 0)
                    EXPECT_NEAR(cell->x, 0, 1e-3);
                else if (row % 5 < 3)   // the fill distributions keep the spacing
                    EXPECT_NEAR(cell->x, edge + kColumnSpacing, 1e-3) << cellName(row, column);
                else
                    EXPECT_GE(cell->x, edge - 1e-3) << cellName(row, column);
                edge = cell->x + cell->width;
            }
            // Near 1920 neighbouring floats are already about 0.0001 apart, which is why this test
            // allows 1e-3.
            EXPECT_NEAR(edge, width, 1e-3) << "the last child ends the row";
        }
        // In the plain fill rows the loose child takes the room the others leave.
        const float spare = width - 138.0f;
        // Adds up the intrinsic widths of row 0 except that of the loose column. The loose cell
        // must be as wide as what is left: at 1280 that is 1142 less this sum.
        float others = 0;
        for (int column = 0; column < kColumns; ++column)
            if (column != looseColumn(0))
                others += node(cellName(0, column).c_str())->intrinsicWidth;
        EXPECT_NEAR(node(cellName(0, looseColumn(0)).c_str())->width, spare - others, 1e-3);
    }
}

// --- The skin dump -----------------------------------------------------------------------------

// Runs a program with an argument vector; its standard output lands in *output. The exit status,
// -1 when it did not end normally.
int runProgram(std::vector<std::string> arguments, std::string* output)
{
    // Holds the output file, so it has to live until the child has ended and the file has been
    // read.
    TempFolder folder;
    const std::string outputFile = folder / "stdout.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child before the program starts. Descriptor 1 goes to the file and
    // descriptor 2 is discarded, so the test's own streams stay as they are.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The pointers lead into the strings of arguments, which must not be changed until the spawn
    // is done. Taking the vector by value gives the writable characters that the call's type asks
    // for.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // posix_spawn finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    pid_t child = 0;
    // Returns 0 on success and an error number otherwise. It does not search PATH, so the first
    // argument must be a path to the program.
    const bool spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: after a failed spawn child is still 0, and waitpid() with 0 would wait
    // for any child of the process group.
    if (!spawned || waitpid(child, &status, 0) != child)
        return -1;
    if (output)
        *output = TempFolder::read(outputFile);
    // A child ended by a signal has no exit status and is reported as -1, which no normal exit can
    // give.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the dump program with and without the option on the same skin. The option may only add text
// at the end, so the plain output has to be a prefix of the longer one.
TEST(ConstraintSkinDump, TheLayoutOptionPrintsTheNodeDump)
{
    ConstraintSkinFiles files;
    ASSERT_TRUE(writeConstraintSkin(files));
    std::string plain, withLayout;
    ASSERT_EQ(runProgram({NORVIK_SKINDUMP, files.xml}, &plain), 0);
    EXPECT_EQ(plain.find("uniqueName H("), std::string::npos);
    ASSERT_EQ(runProgram({NORVIK_SKINDUMP, files.xml, "--layout"}, &withLayout), 0);
    EXPECT_EQ(withLayout.rfind(plain, 0), 0u) << "the usual listing comes first";
    const size_t heading = withLayout.find("\nuniqueName H(leading..trailing); V(top..bottom); ");
    ASSERT_NE(heading, std::string::npos) << withLayout;
    // Searching from the heading keeps a similar text in the usual listing from counting.
    EXPECT_NE(withLayout.find("\n d-1__-1 H(0.0..1280.0); V(0.0..720.0); S(1280.0 x 720.0); IS(", heading),
              std::string::npos)
        << withLayout.substr(heading, 400);
    size_t lines = 0;
    // The heading itself contains " H(" 11 characters in. Starting 20 characters in skips it, so
    // that only node lines are counted.
    for (size_t at = withLayout.find(" H(", heading + 20); at != std::string::npos; at = withLayout.find(" H(", at + 1))
        ++lines;
    // One line for the root, and one for each row and each cell.
    EXPECT_EQ(lines, size_t(1 + constraint_skin::kRows * (constraint_skin::kColumns + 1)));
    // An option the program does not know must not end with status 0. The output is of no
    // interest, so none is asked for.
    EXPECT_NE(runProgram({NORVIK_SKINDUMP, files.xml, "--bogus"}, nullptr), 0);
}

// The example constraint skin kept with the tests, as a user sees it.
const std::string kExampleFolder = NORVIK_SOURCE_DIR "/tests/tools/data/constraints/";

TEST(ConstraintSkinDump, TheExampleSkinLaysOutWithoutConflicts)
{
    std::string dump;
    ASSERT_EQ(runProgram({NORVIK_SKINDUMP, kExampleFolder + "ConstraintDemo.xml", "--layout"}, &dump), 0);
    EXPECT_NE(dump.find("\n d-1__-1 H(0.0..1024.0); V(0.0..576.0); S(1024.0 x 576.0); "), std::string::npos) << dump;
    // The decks hug their width loosely: the 48 pixels the content leaves over go to them.
    EXPECT_NE(dump.find("\n853 deck_play_pause 0 ZBNodeButton 0 444 424 60\n"), std::string::npos) << dump;
    // The second deck's button runs from 600 to 1024, the right edge of the window, and is as wide
    // as the one that starts at 0.
    EXPECT_NE(dump.find("\n1612 deck_play_pause 1 ZBNodeButton 600 444 424 60\n"), std::string::npos) << dump;
}

// Loads the same example through the main window class, at a scale that enlarges the window. This
// shows that the layout is also in use there and takes the scaled size.
TEST(ConstraintLayoutEngines, TheHeadlessMainWindowLaysConstraintSkinsOut)
{
    ZBMainWindowParams params;
    ZBHeadlessMainWindow window(params);
    testing::internal::CaptureStderr();
    // The last argument is the scale: 1024 * 1.5 = 1536 and 576 * 1.5 = 864 are the root sizes
    // expected below.
    ASSERT_TRUE(window.loadSkin(ZBString(kExampleFolder + "ConstraintDemo.xml"),
                                ZBString(kExampleFolder + "ConstraintDemo_1024x576.png"), 1024, 576, 1, 1.5f));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("constraint layout:"), std::string::npos) << log;
    EXPECT_EQ(log.find("no constraint layout"), std::string::npos) << log;
    ZBSkin* skin = window.getSkin();
    EXPECT_EQ(skin->getRoot()->width, 1536);
    EXPECT_EQ(skin->getRoot()->height, 864);
    ZBDrawNode* deckA = skin->findNamedNode("_deckA", -2);
    ZBDrawNode* deckB = skin->findNamedNode("_deckB", -2);
    ASSERT_TRUE(deckA && deckB);
    EXPECT_NEAR(deckB->x + deckB->width, 1536, 1e-3);
    EXPECT_NEAR(deckA->width, deckB->width, 1e-3) << "the skin's own constraint";
    ZBDrawNode* mixer = skin->findNamedNode("_mixer", -2);
    ASSERT_TRUE(mixer);
    EXPECT_NEAR(mixer->width, 160, 1e-3) << "the mixer keeps its size; the decks take the room";
    // The mixer stays at 160 and the two gaps at 8, so each deck gets (1536 - 160 - 16) / 2 = 680.
    EXPECT_NEAR(deckA->width, (1536 - 160 - 2 * 8) / 2.0, 1e-3);
}

} // namespace
