/*
 * Writes small skin files, loads them into a ZBSkin and checks the tree, the script text and the
 * layout calls that result. Tests usually go through loadWindow(), which wraps a body in skin and
 * window elements, then look nodes up with getControl() or findNamedNode(). Controls known by
 * number belong to the skin object and live on from one load to the next, while named nodes, whose
 * action starts with an underscore, are built anew each time. The last tests cover refused files,
 * locking and size limits.
 */
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SkinTestSupport.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBConstraintLayout.h"
#include "gui/ZBSkinLayout.h"

namespace {

// getControl() finds a control by such a number plus a deck; a control without a deck, like the
// crossfader, uses -1.
constexpr int32_t kPlayPause = 94;
constexpr int32_t kCrossfader = 390;
constexpr int32_t kGroupControl = 742;   // "tb_config", a group

class SkinLoading : public testing::Test {
protected:
    bool load(const std::string& xml, int32_t width = 800, int32_t height = 600)
    {
        return skin.loadSkin(ZBString(folder.writeSkin(xml)), ZBString(folder.image), width, height, 1);
    }
    bool loadWindow(const std::string& rootAttributes, const std::string& body, int32_t width = 800,
                    int32_t height = 600)
    {
        return load("<skin " + rootAttributes + "><window action=\"w\">" + body + "</window></skin>", width,
                    height);
    }
    RecordingNode* control(int32_t id, int32_t deck)
    {
        return dynamic_cast<RecordingNode*>(skin.getControl(id, deck));
    }
    // True only for a direct child of the root: a control inside a group fails this test even when
    // it is shown.
    bool placed(ZBDrawNode* node) { return node && node->parent == skin.getRoot() && node->visible; }

    RecordingMakers makers;
    SkinFolder folder;
    FakeSkinWindow window;
    ZBSkin skin{&window};
};

TEST_F(SkinLoading, ControlsArePlacedUnderTheRootWithTheirRectangles)
{
    // size="50" stands for both width and height, as the second case expects. Target and design
    // size are equal, so no value is scaled.
    ASSERT_TRUE(loadWindow("screenwidth=\"1024\" screenheight=\"768\"",
                           "<button action=\"deck_play_pause\" deck=\"0\" posx=\"10\" posy=\"20\" width=\"30\" height=\"40\"/>"
                           "<button action=\"deck_play_pause\" deck=\"1\" posx=\"110\" posy=\"120\" size=\"50\"/>"
                           "<slider action=\"crossfader\" posx=\"400\" posy=\"700\" width=\"200\" height=\"24\"/>",
                           1024, 768));
    struct Case {
        int32_t id, deck;
        float x, y, w, h;
    };
    for (const Case& c : {Case{kPlayPause, 0, 10, 20, 30, 40}, Case{kPlayPause, 1, 110, 120, 50, 50},
                          Case{kCrossfader, -1, 400, 700, 200, 24}}) {
        ZBDrawNode* node = skin.getControl(c.id, c.deck);
        ASSERT_TRUE(placed(node)) << c.id << "/" << c.deck;
        EXPECT_EQ(node->x, c.x);
        EXPECT_EQ(node->y, c.y);
        EXPECT_EQ(node->width, c.w);
        EXPECT_EQ(node->height, c.h);
    }
    EXPECT_EQ(skin.getRoot()->children.size(), 3u);
    EXPECT_EQ(skin.getRoot()->width, 1024);
    EXPECT_EQ(skin.getRoot()->height, 768);
    EXPECT_EQ(skin.getRoot()->visible, 1);
    EXPECT_FALSE(skin.isScaled());
}

TEST_F(SkinLoading, LengthsScaleByTheWidthFactor)
{
    // The factor is 1280 / 1920 = 2/3: 300 becomes 200 and 15 becomes 10, written back as text
    // with two decimals. The -1 width is no length and stays, as do zorder and deck_note, although
    // both are 300 too.
    ASSERT_TRUE(loadWindow("screenwidth=\"1920\" screenheight=\"1080\"",
                           "<button action=\"deck_play_pause\" deck=\"0\" posx=\"300\" posy=\"300\" width=\"-1\""
                           " upx=\"15\" zorder=\"300\" deck_note=\"300\"/>",
                           1280, 720));
    RecordingNode* node = control(kPlayPause, 0);
    ASSERT_NE(node, nullptr);
    struct Case {
        const char* attribute;
        const char* text;
    };
    for (const Case& c : {Case{"posx", "200.00"}, Case{"posy", "200.00"}, Case{"width", "-1"},
                          Case{"upx", "10.00"}, Case{"zorder", "300"}, Case{"deck_note", "300"}})
        EXPECT_EQ(node->attribute(c.attribute), c.text) << c.attribute;
    EXPECT_EQ(node->x, 200);
    EXPECT_TRUE(skin.isScaled());
    EXPECT_DOUBLE_EQ(skin.getScaleFactor(), 1280.0 / 1920.0);
    EXPECT_EQ(skin.screenWidth, 1280);
    EXPECT_EQ(skin.screenHeight, 720);
    EXPECT_EQ(skin.getRoot()->width, 1280);
}

TEST_F(SkinLoading, WindowAttributesAreNotScaled)
{
    // Scaled by 2/3 the window's 1500 would become 1000. It is taken as written, and it also wins
    // over the target width of 1280 that the root has otherwise.
    ASSERT_TRUE(load("<skin screenwidth=\"1920\" screenheight=\"1080\" useconstraints=\"yes\">"
                     "<window action=\"w\" width=\"1500\" hint=\"main\"/></skin>",
                     1280, 720));
    EXPECT_EQ(skin.getRoot()->width, 1500);
    EXPECT_EQ(skin.getRoot()->hintText, ZBString("main"));
}

TEST_F(SkinLoading, DesignSizeDefaults)
{
    struct Case {
        const char* attributes;
        int32_t width, height;
    };
    // Sizes as small as 5 or 9 are not used and 600 or 800 stands in, while 700 is taken. The last
    // case is still unscaled because the factor looks at the width alone, 800 / 800 = 1.
    for (const Case& c : {Case{"", 800, 600}, Case{"screenheight=\"5\"", 800, 600},
                          Case{"screenwidth=\"9\" screenheight=\"700\"", 800, 700}}) {
        ASSERT_TRUE(loadWindow(c.attributes, ""));
        EXPECT_EQ(skin.screenWidth, c.width) << c.attributes;
        EXPECT_EQ(skin.screenHeight, c.height) << c.attributes;
        EXPECT_FALSE(skin.isScaled());
        EXPECT_EQ(skin.decks, 2);
    }
}

TEST_F(SkinLoading, OperatingSystemMaskFiltersElementsWithTheirChildren)
{
    struct Case {
        const char* os;
        bool kept;
    };
    // An element is kept when its mask contains bit 1, or is 0 or absent: 6 is binary 110 and
    // lacks the bit, 3 is 011 and has it.
    for (const Case& c : {Case{"os=\"2\"", false}, Case{"os=\"6\"", false}, Case{"os=\"3\"", true},
                          Case{"os=\"1\"", true}, Case{"os=\"0\"", true}, Case{"", true}}) {
        ASSERT_TRUE(loadWindow("", std::string("<group action=\"tb_config\" ") + c.os +
                                       "><button action=\"deck_play_pause\" deck=\"0\"/></group>"));
        EXPECT_EQ(placed(skin.getControl(kGroupControl, -1)), c.kept) << c.os;
        ZBDrawNode* child = skin.getControl(kPlayPause, 0);
        // placed() cannot be used for the button, whose parent is the group. The control exists
        // even when its element is filtered out, so the pointer can be read in every case; it then
        // just has no visible place in a tree.
        EXPECT_EQ(child->parent != nullptr && child->visible, c.kept) << c.os;
    }
}

TEST_F(SkinLoading, AspectRatioKeepsElementsForTheTargetShape)
{
    struct Case {
        int32_t width, height;
        bool kept;
    };
    // The target's shape counts, not the design's, which is the same in all three cases: 1280 /
    // 720 and 1920 / 1080 give 1.778, near enough to 1.777, but 1280 / 1024 gives 1.25.
    for (const Case& c : {Case{1920, 1080, true}, Case{1280, 1024, false}, Case{1280, 720, true}}) {
        ASSERT_TRUE(loadWindow("screenwidth=\"1920\" screenheight=\"1080\"",
                               "<slider action=\"crossfader\" aspectratio=\"1.777\"/>", c.width, c.height));
        EXPECT_EQ(placed(skin.getControl(kCrossfader, -1)), c.kept) << c.width << "x" << c.height;
    }
}

TEST_F(SkinLoading, ElementsThatFindNoControlAreIgnored)
{
    // Each line fails for its own reason: there is no deck 2 among decks 0 and 1, the action is
    // unknown, the group has no action and takes its slider with it, and a constraint makes no
    // node.
    ASSERT_TRUE(loadWindow("",
                           "<button action=\"deck_play_pause\" deck=\"2\"/>"
                           "<button action=\"no_such_action\"/>"
                           "<group><slider action=\"crossfader\"/></group>"
                           "<constraint action1=\"crossfader\" action2=\"deck_play_pause\" deck2=\"0\"/>"));
    EXPECT_TRUE(skin.getRoot()->children.empty());
    EXPECT_EQ(skin.getControl(kCrossfader, -1)->parent, nullptr);
    EXPECT_TRUE(skin.getNamedNodes().empty());
}

TEST_F(SkinLoading, AControlPlacedTwiceTakesTheSecondPlace)
{
    ASSERT_TRUE(loadWindow("",
                           "<slider action=\"crossfader\" posx=\"1\" hint=\"first\"/>"
                           "<group action=\"tb_config\"><slider action=\"crossfader\" posx=\"2\"/></group>"));
    // Reading the same control again moves it and overwrites only what the second element states:
    // posx goes from 1 to 2, but the hint, absent there, stays "first".
    RecordingNode* node = control(kCrossfader, -1);
    EXPECT_EQ(node->parent, skin.getControl(kGroupControl, -1));
    EXPECT_EQ(node->x, 2);
    EXPECT_EQ(node->readCount, 2);
    EXPECT_EQ(node->hintText, ZBString("first"));
    EXPECT_EQ(skin.getRoot()->children, std::vector<ZBDrawNode*>{skin.getControl(kGroupControl, -1)});
}

TEST_F(SkinLoading, AControlCannotBePlacedInsideItself)
{
    // Both elements name the same control. Attaching it to itself would close a loop in the tree,
    // so the inner element is dropped and the group keeps its place under the root.
    ASSERT_TRUE(loadWindow("", "<group action=\"tb_config\"><group action=\"tb_config\"/></group>"));
    ZBDrawNode* group = skin.getControl(kGroupControl, -1);
    EXPECT_EQ(group->parent, skin.getRoot());
    EXPECT_TRUE(group->children.empty());
    EXPECT_TRUE(group->isVisibleInTree());
}

TEST_F(SkinLoading, ChildrenAreSortedByZorderKeepingDocumentOrderOnTies)
{
    ASSERT_TRUE(loadWindow("",
                           "<image action=\"_a\" zorder=\"2\"/><image action=\"_b\" zorder=\"1\"/>"
                           "<image action=\"_c\" zorder=\"2\"/><image action=\"_d\"/>"));
    std::vector<ZBString> order;
    for (ZBDrawNode* child : skin.getRoot()->children)
        order.push_back(child->name);
    // _d has no zorder and sorts before 1, as 0 would; _a and _c share 2 and keep their order,
    // which takes a stable sort.
    EXPECT_EQ(order, (std::vector<ZBString>{"_d", "_b", "_a", "_c"}));
}

TEST_F(SkinLoading, NamedNodesAreNumberedFoundAndRebuiltOnEachLoad)
{
    const std::string body = "<group action=\"_panel\" posx=\"5\"><button action=\"_vinyl\"/>"
                             "<dropzone action=\"_zone\"/><none action=\"_nothing\"/></group>";
    ASSERT_TRUE(loadWindow("", body));
    const auto& named = skin.getNamedNodes();
    ASSERT_EQ(named.size(), 2u);
    ZBDrawNode* panel = skin.findNamedNode("_panel", -2);
    ZBDrawNode* vinyl = skin.findNamedNode("_vinyl", -2);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(vinyl, nullptr);
    // Numbers are given out in document order as elements are read, not as nodes are made, so they
    // need not match positions in the list of named nodes.
    EXPECT_EQ(panel->controlId, 0);
    EXPECT_EQ(vinyl->controlId, 1);   // the drop zone took number 2 without a node
    EXPECT_EQ(vinyl->deck, -2);
    EXPECT_EQ(vinyl->skinDefined, 1);
    EXPECT_EQ(vinyl->parent, panel);
    EXPECT_STREQ(vinyl->scriptId, "d-2__1");
    EXPECT_EQ(skin.findNamedNode("_vinyl", -1), nullptr);
    EXPECT_EQ(skin.findNamedNode("crossfader", -1), skin.getControl(kCrossfader, -1));
    EXPECT_EQ(skin.findNamedNode("crossfader", 0), nullptr);
    // The second argument must agree with controlId: -1 takes any, 0 picks _panel by number alone,
    // and 5 matches nothing although the name exists.
    EXPECT_EQ(skin.findSkinNode(ZBString("_vinyl"), -1), vinyl);
    EXPECT_EQ(skin.findSkinNode(ZBString(), 0), panel);
    EXPECT_EQ(skin.findSkinNode(ZBString("_vinyl"), 5), nullptr);

    // A second load discards the old named nodes, so panel and vinyl must not be used from here
    // on, and numbering starts at 0 again.
    ASSERT_TRUE(loadWindow("", "<button action=\"_other\"/>"));
    ASSERT_EQ(skin.getNamedNodes().size(), 1u);
    EXPECT_EQ(skin.getNamedNodes()[0]->controlId, 0);
    EXPECT_EQ(skin.findNamedNode("_vinyl", -2), nullptr);
}

TEST_F(SkinLoading, ControlsOfTheOldSkinAreHiddenAndDetached)
{
    ASSERT_TRUE(loadWindow("", "<slider action=\"crossfader\" hint=\"fade\"/>"
                               "<image action=\"_logo\"><button action=\"deck_play_pause\" deck=\"0\"/></image>"));
    ASSERT_TRUE(loadWindow("", "<button action=\"deck_play_pause\" deck=\"1\"/>"));
    ZBDrawNode* fader = skin.getControl(kCrossfader, -1);
    EXPECT_EQ(fader->parent, nullptr);
    EXPECT_EQ(fader->visible, 0);
    // The control outlives the skin that placed it and keeps the hint it read then.
    EXPECT_EQ(fader->hintText, ZBString("fade"));
    EXPECT_EQ(skin.getControl(kPlayPause, 0)->parent, nullptr);   // its named parent is gone
    EXPECT_TRUE(placed(skin.getControl(kPlayPause, 1)));
}

TEST_F(SkinLoading, ScriptTextCollectsRootAndNamedNodeFunctions)
{
    ASSERT_TRUE(loadWindow("jscode=\"var a=1;\" oninit=\"\" ondeinit=\"stop();\" "
                           "onnotificationreceived=\"n();\" ontimertick=\"t();\"",
                           "<button action=\"_vinyl\" onmousedown=\"x=1;\"/>"
                           "<grid action=\"_pads\" oncellclick=\"hit();\"/>"
                           "<textarea action=\"_quiet\"/>"));
    // The root's functions come in the engine's fixed order, not in that of the attributes:
    // onnotificationreceived before ondeinit here. An empty oninit yields no function, and the
    // nodes follow in document order.
    const std::string expected =
        "var a=1;" +
        scriptFunction("notificationReceived(uniqueId,name,deck,param1,param2,param3)", "n();") +
        scriptFunction("skinDeinit(uniqueId)", "stop();") + scriptFunction("timerTick(uniqueId)", "t();") +
        scriptFunction("_vinyl_onmousedown(xx,yy,button,value)", "x=1;") +
        scriptFunction("_pads_oncellclick(xx,yy,button,value)", "hit();");
    EXPECT_EQ(skin.getScriptText(), expected);

    ZBDrawNode* vinyl = skin.findNamedNode("_vinyl", -2);
    ZBDrawNode* pads = skin.findNamedNode("_pads", -2);
    ZBDrawNode* quiet = skin.findNamedNode("_quiet", -2);
    // A node with at least one handler gets its own number as callbackParam and is bound to the
    // script; without one it stays at -1 and is not bound.
    EXPECT_EQ(vinyl->callbackParam, vinyl->controlId);
    EXPECT_EQ(quiet->callbackParam, -1);
    EXPECT_EQ(makers.boundScripts, (std::vector<std::pair<ZBDrawNode*, int32_t>>{
                                       {vinyl, ZBControlButton}, {pads, ZBControlGrid}}));
    EXPECT_FALSE(skin.callNodeScript(vinyl, "_onmousedown", -1, -1, -1));
}

TEST_F(SkinLoading, NamesThatCannotNameAFunctionGetNoHandlers)
{
    ASSERT_TRUE(loadWindow("", "<button action=\"_a(b)\" onmousedown=\"x=1;\"/>"
                               "<button action=\"_ok_2\" onmouseup=\"y=2;\"/>"));
    // Parentheses in the name would break the generated function header, so _a(b) is left out of
    // the script. The node itself is still made, just not bound.
    EXPECT_EQ(skin.getScriptText(), scriptFunction("_ok_2_onmouseup(xx,yy,button,value)", "y=2;"));
    ZBDrawNode* bad = skin.findNamedNode("_a(b)", -2);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->callbackParam, -1);
    ASSERT_EQ(makers.boundScripts.size(), 1u);
    EXPECT_EQ(makers.boundScripts[0].first, skin.findNamedNode("_ok_2", -2));
}

TEST_F(SkinLoading, OversizedActionsAndScriptsAreRefused)
{
    // Each sits just past or at its limit: 1025 against 1024, 65537 against 65536, and 65536
    // itself, which is still accepted.
    const std::string longAction(1025, 'x');
    const std::string bigScript(64 * 1024 + 1, 'a');
    const std::string fullScript(64 * 1024, 'b');
    std::string body = "<button action=\"_" + longAction + "\"/><button action=\"_big\" onmousedown=\"" +
                       bigScript + "\"/>";
    for (int i = 0; i < 17; ++i)   // 17 full attributes pass 1 MiB
        body += "<button action=\"_n" + std::to_string(i) + "\" onmousedown=\"" + fullScript + "\"/>";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(loadWindow("", body));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("action longer than 1024 bytes ignored"), std::string::npos);
    EXPECT_NE(log.find("'onmousedown' is longer than 65536 bytes"), std::string::npos);
    EXPECT_NE(log.find("skin script would grow beyond 1048576 bytes"), std::string::npos);
    EXPECT_EQ(skin.getNamedNodes().size(), 18u);   // the long action made no node
    EXPECT_LE(skin.getScriptText().size(), ZBSkin::kMaxScriptBytes);
    EXPECT_EQ(skin.getScriptText().find("_big_onmousedown"), std::string::npos);
    // Fifteen bodies, _n0 to _n14, take 15 * 65536 = 983040 bytes and leave 65536 of the 1048576.
    // The body of _n15 would fill that exactly, so the function text around the bodies pushes it
    // over, and it is refused whole instead of being cut.
    EXPECT_NE(skin.getScriptText().find("_n14_onmousedown"), std::string::npos);
    EXPECT_EQ(skin.getScriptText().find("_n15_onmousedown"), std::string::npos);
}

// Takes the place of the engine's layout: calls keeps the order of the calls, and constraints the
// arguments of each constraint except the two int32_t parameters left unnamed.
class RecordingLayout : public ZBSkinLayout {
public:
    void reset() override { calls.push_back("reset"); }
    void addConstraint(ZBDrawNode* first, int32_t, int32_t relation, ZBDrawNode* second, int32_t,
                       float multiplier, float constant, int32_t priority) override
    {
        calls.push_back("constraint");
        constraints.push_back({first, second, relation, multiplier, constant, priority});
    }
    void buildTree(ZBDrawNode*, bool) override { calls.push_back("build"); }
    void layout() override { calls.push_back("layout"); }

    struct Constraint {
        ZBDrawNode* first;
        ZBDrawNode* second;
        int32_t relation;
        float multiplier, constant;
        int32_t priority;
    };
    std::vector<std::string> calls;
    std::vector<Constraint> constraints;
};

TEST_F(SkinLoading, ConstraintsReachTheLayoutOnlyWhenTheSkinUsesThem)
{
    const std::string body = "<image action=\"_box\"/>"
                              "<constraint action1=\"_box\" deck1=\"-2\" action2=\"crossfader\" relation=\"ge\""
                              " multiplier=\"2\" constant=\"-3\" priority=\"5\"/>"
                              "<constraint action1=\"_missing\" deck1=\"-2\"/>";
    // The engine's own constraint layout takes the skin in.
    ASSERT_TRUE(loadWindow("useconstraints=\"yes\"", body));
    auto* own = dynamic_cast<ZBConstraintLayout*>(skin.getLayout());
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->isLaidOut(skin.findNamedNode("_box", -2)));

    RecordingLayout layout;
    // The skin keeps a plain pointer to this local, so it has to be taken back with
    // setLayout(nullptr) before the function ends.
    skin.setLayout(&layout);
    ASSERT_TRUE(loadWindow("", body));
    EXPECT_TRUE(layout.calls.empty());
    ASSERT_TRUE(loadWindow("useconstraints=\"yes\"", body));
    // The reset comes first and the layout runs last, once nodes and constraints are known. Only
    // one constraint arrives: nothing is called _missing, so the second is dropped.
    EXPECT_EQ(layout.calls, (std::vector<std::string>{"reset", "constraint", "build", "layout"}));
    ASSERT_EQ(layout.constraints.size(), 1u);
    EXPECT_EQ(layout.constraints[0].first, skin.findNamedNode("_box", -2));
    EXPECT_EQ(layout.constraints[0].second, skin.getControl(kCrossfader, -1));
    EXPECT_EQ(layout.constraints[0].relation, 1);
    EXPECT_EQ(layout.constraints[0].multiplier, 2.0f);
    EXPECT_EQ(layout.constraints[0].constant, -3.0f);
    EXPECT_EQ(layout.constraints[0].priority, 10000);
    skin.setLayout(nullptr);
    EXPECT_EQ(skin.getLayout(), own) << "null gives the own layout back";
}

TEST_F(SkinLoading, HintFontSizeFollowsTheScaleAndTheApplicationHears)
{
    int loaded = 0;
    skin.setLoadedHook([&] { ++loaded; });
    // 800 / 1600 halves the size: 20 * 0.5 = 10.
    ASSERT_TRUE(loadWindow("screenwidth=\"1600\" hintfontsize=\"20\"", "", 800, 600));
    EXPECT_FLOAT_EQ(skin.getHintFontSize(), 10.0f);
    EXPECT_FLOAT_EQ(dynamic_cast<RecordingHint*>(skin.getHint())->fontSize, 10.0f);
    // Here the scale is 1, so this 10 is not a scaled value: 0.5 is not accepted as a size.
    ASSERT_TRUE(loadWindow("hintfontsize=\"0.5\"", ""));
    EXPECT_FLOAT_EQ(skin.getHintFontSize(), 10.0f);
    EXPECT_EQ(loaded, 2);
}

TEST_F(SkinLoading, ARefusedSkinLeavesTheOldTreeAndScript)
{
    ASSERT_TRUE(loadWindow("oninit=\"go();\"", "<slider action=\"crossfader\"/><image action=\"_logo\"/>"));
    const std::string oldScript = skin.getScriptText();
    // With skin and window this makes 102 levels, past the limit of 64.
    std::string deep = "<skin><window>";
    for (int i = 0; i < 100; ++i)
        deep += "<group action=\"_g" + std::to_string(i) + "\">";
    for (int i = 0; i < 100; ++i)
        deep += "</group>";
    deep += "</window></skin>";

    struct Case {
        const char* what;
        std::string xml;   // empty: no file at all
        int32_t imageCount;
        const char* message;
    };
    const Case cases[] = {
        {"missing file", "", 1, "XML not parsed successfully"},
        {"unparsable", "<skin><window></skin>", 1, "XML not parsed successfully"},
        {"empty file", " ", 1, "XML not parsed successfully"},
        {"wrong root", "<skins/>", 1, "XML root node is NOT 'skin'"},
        {"truncated", "<skin screenwidth=\"1024\"><window action=\"w\"><button action=\"_a\" po", 1,
         "XML not parsed successfully"},
        {"too deep", deep, 1, "deeper than 64 levels"},
        {"no pictures", "<skin/>", 0, "error: loadMainTextures: 0 total images"},
        {"too many pictures", "<skin/>", 9, "error: loadMainTextures: 9 total images"},
    };
    for (const Case& c : cases) {
        const std::string path = c.xml.empty() ? folder.folder / "absent.xml" : folder.writeSkin(c.xml, "bad.xml");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(skin.loadSkin(ZBString(path), ZBString(folder.image), 800, 600, c.imageCount)) << c.what;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
        // Checked after each case: a refusal has to come before the old tree, its named nodes or
        // its script are touched.
        EXPECT_TRUE(placed(skin.getControl(kCrossfader, -1))) << c.what;
        EXPECT_NE(skin.findNamedNode("_logo", -2), nullptr) << c.what;
        EXPECT_EQ(skin.getScriptText(), oldScript) << c.what;
    }

    // A file past 16 MiB is refused unread (a sparse file: only its size matters).
    const std::string large = folder.writeSkin("<skin>", "large.xml");
    std::filesystem::resize_file(large, ZBSkin::kMaxSkinFileBytes + 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(skin.loadSkin(ZBString(large), ZBString(folder.image), 800, 600, 1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is larger than 16777216 bytes"), std::string::npos);

    testing::internal::CaptureStderr();
    // The skin file is fine this time and the picture is missing, which must refuse the load just
    // the same.
    EXPECT_FALSE(skin.loadSkin(ZBString(folder.writeSkin("<skin/>", "ok.xml")),
                               ZBString(folder.folder / "missing.png"), 800, 600, 1));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("file does not exist"), std::string::npos);
    EXPECT_NE(log.find("error: can not load png file"), std::string::npos);
    EXPECT_TRUE(placed(skin.getControl(kCrossfader, -1)));
}

TEST_F(SkinLoading, TheTreeChangesOnlyUnderTheSkinLockAndRefusalsNeverTakeIt)
{
    bool lockedDuringLoad = false;
    skin.setLoadedHook([&] {
        // A std::mutex may not be tried by the thread that already owns it, so another thread
        // probes. The loading thread waits in join(), which means it cannot let the lock go in
        // between.
        std::thread probe([&] {
            std::unique_lock<std::mutex> attempt(skin.getLock(), std::try_to_lock);
            lockedDuringLoad = !attempt.owns_lock();
        });
        probe.join();
    });
    ASSERT_TRUE(loadWindow("", "<slider action=\"crossfader\"/>"));
    EXPECT_TRUE(lockedDuringLoad);

    // While a frame holds the lock, a skin that is refused returns without waiting for it.
    const std::string broken = folder.writeSkin("<skin><window>", "broken.xml");
    std::unique_lock<std::mutex> frame(skin.getLock());
    // The lock is held by the test's thread, so the load has to run on another one. If it waited
    // for the lock, wait_for() would give up after 30 seconds and the status check would fail.
    auto refused = std::async(std::launch::async, [&] {
        return skin.loadSkin(ZBString(broken), ZBString(folder.image), 800, 600, 1);
    });
    const std::future_status status = refused.wait_for(std::chrono::seconds(30));
    frame.unlock();   // a load that waits for the lock can finish now instead of hanging the test
    EXPECT_EQ(status, std::future_status::ready);
    EXPECT_FALSE(refused.get());
}

TEST_F(SkinLoading, SixtyFourLevelsOfElementsAreTheLimit)
{
    auto nested = [](int groups) {
        std::string xml = "<skin><window action=\"w\">";
        for (int i = 0; i < groups; ++i)
            xml += "<group action=\"_g" + std::to_string(i) + "\">";
        for (int i = 0; i < groups; ++i)
            xml += "</group>";
        return xml + "</window></skin>";
    };
    ASSERT_TRUE(load(nested(62)));   // skin, window and 62 groups: 64 levels
    EXPECT_EQ(skin.getNamedNodes().size(), 62u);
    // The innermost group, index 61, hangs under index 60, so the levels were really nested and
    // not flattened.
    EXPECT_EQ(skin.getNamedNodes().back()->parent, skin.getNamedNodes()[60].get());
    // 63 groups make 65 levels. The load is refused as a whole, so the 62 nodes of the load before
    // remain.
    EXPECT_FALSE(load(nested(63)));
    EXPECT_EQ(skin.getNamedNodes().size(), 62u);
}

TEST_F(SkinLoading, HugeAttributesAndEntitiesStayInert)
{
    const std::string huge(2 * 1024 * 1024, 'h');
    const std::string xml = "<!DOCTYPE skin [<!ENTITY e \"expanded\">]>"
                            "<skin><window action=\"w\">"
                            "<slider action=\"crossfader\" hint=\"&e;\" note=\"" + huge + "\"/>"
                            "<button action=\"" + huge + "\"/>"
                            "</window></skin>";
    // 2 MiB in the note attribute does not keep the slider from being placed. The same length as
    // an action is past 1024 bytes, so that button makes no node and the slider is the root's only
    // child.
    ASSERT_TRUE(load(xml));
    RecordingNode* fader = control(kCrossfader, -1);
    ASSERT_TRUE(placed(fader));
    EXPECT_TRUE(fader->hintText.isEmpty());   // the entity was not expanded
    EXPECT_EQ(skin.getRoot()->children.size(), 1u);
}

}  // namespace
