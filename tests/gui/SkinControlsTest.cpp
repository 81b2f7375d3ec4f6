/*
 * Builds ZBSkin engines with recording node makers and fake windows, and checks the controls they
 * create. The makers are set up before a skin, because its nodes are made while it is constructed.
 * Controls are looked up by index or by id and deck. A skin on an extra-screen window links its
 * nodes to those of the main skin, which must therefore exist first.
 */
#include <gtest/gtest.h>

#include "SkinTestSupport.h"
#include "common/ZBVocabulary.h"

namespace {

constexpr int32_t kPlayPause = 94;   // a deck control
constexpr int32_t kCrossfader = 390; // a global control
constexpr int32_t kBrowser = 747;

// The 2277 slots are three blocks of 759: global controls, deck 0 and deck 1. The index is id +
// 759 * (deck + 1), with deck -1 for global controls, so id 94 on deck 1 is at 94 + 1518 = 1612.
TEST(SkinControls, EveryControlWithANodeClassExistsUnderItsIndex)
{
    RecordingMakers makers;
    testing::internal::CaptureStderr();
    ZBSkin skin(nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("1170/2277 nodes were created"), std::string::npos);
    EXPECT_EQ(skin.getCreatedControlCount(), 1170);

    struct Case {
        int32_t index;
        int32_t id;
        int32_t deck;
    };
    for (const Case& c : {Case{853, kPlayPause, 0}, Case{1612, kPlayPause, 1}, Case{390, kCrossfader, -1}}) {
        ZBDrawNode* node = skin.getControlAt(c.index);
        ASSERT_NE(node, nullptr) << c.index;
        EXPECT_EQ(node, skin.getControl(c.id, c.deck));
        EXPECT_EQ(node->controlId, c.id);
        EXPECT_EQ(node->deck, c.deck);
        EXPECT_EQ(node->elementType, getActionControlType(c.id));
        EXPECT_EQ(node->parent, nullptr);
        EXPECT_EQ(node->visible, 0);
        EXPECT_EQ(node->callbackParam, -1);
    }
    // Unused slots, a global control's deck slots and out-of-range lookups find nothing.
    for (int32_t index : {0, 759, 1518, 390 + 759, 390 + 1518, -1, 2277})
        EXPECT_EQ(skin.getControlAt(index), nullptr) << index;
    // By that sum id 759 would run into deck 0's block, and deck 2 would give 94 + 2277, past the
    // end of the table. Neither may return a node.
    EXPECT_EQ(skin.getControl(759, -1), nullptr);
    EXPECT_EQ(skin.getControl(kPlayPause, 2), nullptr);

    ASSERT_NE(skin.getRoot(), nullptr);
    EXPECT_NE(skin.getRoot()->clickTimer, nullptr);
    EXPECT_EQ(skin.getRoot()->controlId, -1);
    EXPECT_EQ(skin.getRoot()->elementType, -1);
    EXPECT_NE(dynamic_cast<RecordingHint*>(skin.getHint()), nullptr);
}

// A missing maker costs a control its special class, not its existence: plain nodes fill the same
// slots, so lookups, the root and the hint still work, and the log names what was not registered.
TEST(SkinControls, UnregisteredTypesGetPlainNodesAndTheSameCount)
{
    ZBNodeMakers::clear();
    testing::internal::CaptureStderr();
    ZBSkin skin(nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(skin.getCreatedControlCount(), 1170);
    EXPECT_NE(log.find("no node class registered for element type 1"), std::string::npos);
    EXPECT_NE(log.find("no root node class registered"), std::string::npos);
    EXPECT_NE(log.find("global control NOT created - id"), std::string::npos);
    EXPECT_NE(skin.getRoot(), nullptr);
    EXPECT_NE(skin.getHint(), nullptr);
    EXPECT_EQ(typeid(*skin.getControl(kPlayPause, 0)), typeid(ZBDrawNode));
}

TEST(SkinControls, NodesOfTypesWithoutAClassAreNeverMade)
{
    RecordingMakers makers;
    ZBSkin skin(nullptr);
    for (int32_t type : {0, 6, 20, 26, -1, 27})
        EXPECT_EQ(skin.createNode(type, 1, -1, nullptr, false), nullptr) << type;
    auto group = skin.createNode(ZBControlGroup, 3, -2, skin.getRoot(), true);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->skinDefined, 1);
    EXPECT_EQ(group->elementType, ZBControlGroup);
    EXPECT_EQ(group->parent, skin.getRoot());
    // Takes the group off the root while both still exist.
    group->setParent(nullptr);
}

// The main control is changed before the extra skin is built, because the mirror takes over these
// values during construction. The count is 1169, one below the main skin's 1170, as the browser is
// left out.
TEST(SkinControls, ExtraScreenMirrorsTheMainControlsWithoutABrowser)
{
    RecordingMakers makers;
    FakeSkinWindow mainWindow;
    ZBSkin mainSkin(&mainWindow);
    ZBDrawNode* mainPlay = mainSkin.getControl(kPlayPause, 1);
    mainPlay->callbackParam = 7;
    mainPlay->enabled = 0;
    mainPlay->enableDoubleClick(true);

    FakeSkinWindow extraWindow(ZBSkinWindow::ExtraScreen, &mainSkin);
    testing::internal::CaptureStderr();
    auto extra = std::make_unique<ZBSkin>(&extraWindow);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("1169/2277 nodes were created"), std::string::npos);
    EXPECT_EQ(extra->getMasterSkin(), &mainSkin);
    EXPECT_EQ(extra->getControl(kBrowser, -1), nullptr);
    EXPECT_NE(mainSkin.getControl(kBrowser, -1), nullptr);

    ZBDrawNode* mirror = extra->getControl(kPlayPause, 1);
    EXPECT_EQ(mirror->master, mainPlay);
    EXPECT_EQ(mirror->callbackParam, 7);
    EXPECT_EQ(mirror->enabled, 0);
    EXPECT_EQ(mirror->doubleClickEnabled, 1);
    EXPECT_EQ(mainPlay->mirrors, std::vector<ZBDrawNode*>{mirror});

    // The link runs both ways, through master in the mirror and mirrors in the main node, so
    // unlinking has to clear both ends.
    extra->unlinkMirrors();
    EXPECT_EQ(mirror->master, nullptr);
    EXPECT_TRUE(mainPlay->mirrors.empty());
    // An engine that goes without being unlinked leaves no dangling mirror behind either.
    auto second = std::make_unique<ZBSkin>(&extraWindow);
    EXPECT_EQ(mainPlay->mirrors.size(), 1u);
    second.reset();
    EXPECT_TRUE(mainPlay->mirrors.empty());

    // A video-output window has no master engine.
    FakeSkinWindow videoWindow(ZBSkinWindow::VideoOutput, &mainSkin);
    ZBSkin videoSkin(&videoWindow);
    EXPECT_EQ(videoSkin.getMasterSkin(), nullptr);
}

// The strip that reacts reaches down to y 50 inclusive: of 0, 50, 51 and 400 the first two ask for
// full screen. A root without a window and a null root must be ignored.
TEST(SkinControls, RootDoubleClickNearTheTopTogglesFullScreen)
{
    RecordingMakers makers;
    FakeSkinWindow window;
    ZBSkin skin(&window);
    ASSERT_NE(makers.rootDoubleClick, nullptr);
    for (int32_t y : {0, 50, 51, 400})
        makers.rootDoubleClick(-1, 10, y, 0, -1, -1, skin.getRoot());
    EXPECT_EQ(window.fullScreenRequests, (std::vector<int32_t>{-1, -1}));

    ZBSkin windowless(nullptr);
    makers.rootDoubleClick(-1, 10, 0, 0, -1, -1, windowless.getRoot());
    makers.rootDoubleClick(-1, 10, 0, 0, -1, -1, nullptr);
    EXPECT_EQ(window.fullScreenRequests.size(), 2u);
}

// Learn mode starts switched off, and neither setting needs a window: this skin has none.
TEST(SkinControls, LearnModeAndLearnNodeAreKept)
{
    RecordingMakers makers;
    ZBSkin skin(nullptr);
    EXPECT_FALSE(skin.isLearnMode());
    skin.setLearnMode(true);
    skin.setLearnNode(skin.getControl(kPlayPause, 0));
    EXPECT_TRUE(skin.isLearnMode());
    EXPECT_EQ(skin.getLearnNode(), skin.getControl(kPlayPause, 0));
}

}  // namespace
