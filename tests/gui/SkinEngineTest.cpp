/*
 * Drives a ZBSkin through pointer, key, frame, drag and lock operations and checks what reaches
 * its nodes. A test places nodes with add() and feeds input with pointer(); the nodes append what
 * they receive to the fixture's one event list, which sequence() and kindsOf() turn into
 * comparable values. That list keeps growing during a test, so steps that need a fresh view clear
 * it first. Later tests act from inside node hooks, where skin loads and queued work have to wait
 * until the event is over.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ZBSystemUtils.h"
#include "gui/ZBLineBatch.h"
#include "tests/gui/ImageTestSupport.h"
#include "tests/gui/SkinEngineTestSupport.h"

using Kinds = std::vector<int32_t>;
using Sequence = std::vector<std::string>;

namespace {
// These numbers appear again as digits in the expected sequences: "button:3" means that button
// received kEnter, "field:14" that field received kFocusLost.
constexpr int32_t kDown = 0, kUp = 1, kEnter = 3, kLeave = 4, kMove = 5, kKey = 10, kFocusGained = 13,
                  kFocusLost = 14, kDragEnter = 15, kDragLeave = 16;
constexpr int32_t kWindowLeave = 20, kCaptureLost = 21;
}  // namespace

class SkinEngineTest : public SkinEngineFixture {};

TEST_F(SkinEngineTest, HitTestTakesTheTopmostVisibleEnabledNode)
{
    EventNode* low = add("low", 100, 100, 100, 100, 1);
    EventNode* high = add("high", 150, 150, 100, 100, 2);
    EventNode* later = add("later", 150, 150, 20, 20, 2);   // same zorder, attached after high
    // low covers 100 to 200 and high 150 to 250 on both axes, so 160,160 lies in all three nodes:
    // zorder 2 beats low, and of the two with equal zorder the one attached last wins.
    EXPECT_EQ(skin->hitTest(root, 120, 120), low);
    EXPECT_EQ(skin->hitTest(root, 160, 160), later);
    EXPECT_EQ(skin->hitTest(root, 180, 180), high);
    EXPECT_EQ(skin->hitTest(root, 249.9f, 249.9f), high);
    EXPECT_EQ(skin->hitTest(root, 250, 200), root) << "the right edge is outside: the root answers";
    EXPECT_EQ(skin->hitTest(root, 2000, 200), nullptr);

    high->visible = 0;
    later->enabled = 0;
    EXPECT_EQ(skin->hitTest(root, 160, 160), low);

    // A group answers for itself where no child is hit; its children are placed relative to it.
    EventNode* group = add("group", 500, 500, 200, 200);
    EventNode* inside = add("inside", 10, 10, 20, 20, 0, group);
    // Relative placement puts inside at 510 to 530, the group's 500 plus its own 10, so 515,515
    // hits it while 600,600 hits only the group.
    inside->isRelative = 1;
    EXPECT_EQ(skin->hitTest(root, 515, 515), inside);
    EXPECT_EQ(skin->hitTest(root, 600, 600), group);
    group->visible = 0;
    EXPECT_EQ(skin->hitTest(root, 515, 515), root) << "a hidden parent hides its children";
}

TEST_F(SkinEngineTest, MaskPixelsBelowTheThresholdPassThePressThrough)
{
    TempFolder folder;
    initTestImageHandlers();
    // Column 0 grey 127, column 1 grey 128.
    const auto picture = [](int x, int) {
        const uint8_t grey = x == 0 ? 127 : 128;
        return std::array<uint8_t, 4>{grey, grey, grey, 255};
    };
    const std::string path = folder.write("skin.png", encodeImage(makeImage(2, 1, picture, false), wxBITMAP_TYPE_PNG));
    ASSERT_TRUE(skin->loadMainTextures(ZBString(path), 1));

    EventNode* under = add("under", 0, 0, 10, 10, 0);
    // At 2 by 1 with its mask at 0,0, the node lines up with the picture pixel for pixel: x 0.2
    // reads column 0 and x 1.2 reads column 1.
    EventNode* masked = add("masked", 0, 0, 2, 1, 1);
    masked->maskX = 0;
    masked->maskY = 0;
    pointer(kDown, 0.2f, 0.2f);
    pointer(kUp, 0.2f, 0.2f);
    EXPECT_EQ(kindsOf(masked), Kinds{}) << "grey 127 misses";
    EXPECT_EQ(kindsOf(under), (Kinds{kEnter, kDown, kUp}));
    pointer(kDown, 1.2f, 0.2f);
    EXPECT_EQ(kindsOf(masked), (Kinds{kEnter, kDown})) << "grey 128 hits";
}

TEST_F(SkinEngineTest, APressHeldOffTheButtonStaysWithItUntilTheCaptureEnds)
{
    EventNode* button = add("button", 100, 100, 50, 50);
    EventNode* other = add("other", 300, 300, 50, 50);
    pointer(kDown, 110, 110, 0, true);
    EXPECT_EQ(skin->getCapturedNode(), button);
    // 320,330 lies inside other, which still gets nothing while button holds the capture. Only
    // after the release is other entered, and button is left last.
    pointer(kMove, 320, 330, 0, true);
    pointer(kUp, 320, 330, 0, false);
    EXPECT_EQ(sequence(), (Sequence{"button:3", "button:0", "button:5", "button:1", "other:3", "button:4"}));
    // Entry 2 is button:5, the move. 320,330 less button's origin 100,100 gives 220,230, outside
    // its 50 by 50 rectangle: the coordinates are not clamped.
    const NodeEvent& moved = events[2];
    EXPECT_EQ(moved.x, 220.0f) << "moves come in the button's own coordinates";
    EXPECT_EQ(moved.y, 230.0f);
    EXPECT_EQ(button->pressed[0], 0);
    EXPECT_EQ(skin->getCapturedNode(), nullptr);
    EXPECT_EQ(skin->getHoverList(), (std::vector<ZBDrawNode*>{other}));
}

TEST_F(SkinEngineTest, HoverEnterComesBeforeTheLeaveOfTheNodeLeft)
{
    EventNode* a = add("a", 0, 0, 100, 100);
    EventNode* b = add("b", 100, 0, 100, 100);
    pointer(kMove, 50, 50);
    pointer(kMove, 150, 50);
    // The new node gets both its enter and its move before the old one hears that it was left, so
    // a handler of b:3 runs before a has had its leave.
    EXPECT_EQ(sequence(), (Sequence{"a:3", "a:5", "b:3", "b:5", "a:4"}));
    EXPECT_EQ(events.back().x, 150.0f) << "leave at the pointer, in a's coordinates";
    EXPECT_EQ(a->hovered, 0);
    EXPECT_EQ(b->hovered, 1);

    events.clear();
    pointer(kWindowLeave, 2000, 50);
    EXPECT_EQ(sequence(), (Sequence{"b:4"}));
    EXPECT_TRUE(skin->getHoverList().empty());
}

TEST_F(SkinEngineTest, LostCaptureReleasesAndLeavesAtTheNodesCorner)
{
    EventNode* button = add("button", 100, 100, 50, 50);
    pointer(kDown, 110, 120, 0, true);
    events.clear();
    pointer(kCaptureLost, 500, 500);
    ASSERT_EQ(sequence(), (Sequence{"button:1", "button:4"}));
    EXPECT_EQ(events[0].pointer, 0);
    // The 500,500 passed in is not used: release and leave both report x 0 in the node's own
    // coordinates, and the release names button 0, the one held.
    EXPECT_EQ(events[0].x, 0.0f);
    EXPECT_EQ(events[0].y, 0.0f);
    EXPECT_EQ(events[1].x, 0.0f);
    EXPECT_EQ(skin->getCapturedNode(), nullptr);
    EXPECT_EQ(button->pressed[0], 0);
}

TEST_F(SkinEngineTest, AHeldRightButtonIsReleasedBeforeTheLeave)
{
    EventNode* node = add("node", 0, 0, 100, 100);
    add("next", 100, 0, 100, 100);
    pointer(kDown, 50, 50, 1);
    EXPECT_EQ(node->pressed[1], 1);
    events.clear();
    // The move itself carries no button, -1. The release is made from pressed[1], which is why
    // events[2] names button 1.
    pointer(kMove, 150, 50, -1);
    EXPECT_EQ(sequence(), (Sequence{"next:3", "next:5", "node:1", "node:4"}));
    EXPECT_EQ(events[2].pointer, 1);
    EXPECT_EQ(node->pressed[1], 0);
}

TEST_F(SkinEngineTest, FocusFollowsPressesOnNodesThatTakeItAndKeysGoThere)
{
    EventNode* field = add("field", 0, 0, 100, 100);
    EventNode* button = add("button", 200, 0, 100, 100);
    field->focusable = true;
    std::vector<int32_t> unhandled;
    skin->setKeyCallback([&](int32_t key, int32_t, int32_t) {
        unhandled.push_back(key);
        return true;
    });
    EXPECT_TRUE(skin->processKeyEvent('a', 0));
    EXPECT_EQ(unhandled, (std::vector<int32_t>{'a'})) << "no focused node: the callback decides";

    pointer(kDown, 50, 50);
    EXPECT_EQ(skin->getFocusNode(), field);
    pointer(kDown, 250, 50);
    EXPECT_EQ(skin->getFocusNode(), field) << "a node that takes no focus leaves it where it is";

    // handles is what onEvent() returns. With true the key stops at field; with false field still
    // sees it first and the callback gets it next, so field logs 'b' and 'c' but the callback only
    // 'a' and 'c'.
    field->handles = true;
    EXPECT_TRUE(skin->processKeyEvent('b', 0));
    field->handles = false;
    EXPECT_TRUE(skin->processKeyEvent('c', 0));
    EXPECT_EQ(unhandled, (std::vector<int32_t>{'a', 'c'}));
    std::vector<int32_t> keys;
    for (const NodeEvent& event : events)
        if (event.node == field && event.kind == kKey)
            keys.push_back(event.keyCode);
    EXPECT_EQ(keys, (std::vector<int32_t>{'b', 'c'}));

    events.clear();
    // Unlike a press, an explicit setFocusNode() with a node that takes no focus clears it: field
    // loses the focus and nobody has it.
    skin->setFocusNode(button);
    EXPECT_EQ(sequence(), (Sequence{"field:14"}));
    EXPECT_EQ(skin->getFocusNode(), nullptr);
    skin->setFocusNode(field);
    EXPECT_EQ(kindsOf(field).back(), kFocusGained);
    (void)kFocusLost;
}

TEST_F(SkinEngineTest, TheHintStaysInsideTheRoot)
{
    auto* hintNode = skin->getHint();
    auto* view = dynamic_cast<RecordingHint*>(hintNode);
    ASSERT_NE(view, nullptr);
    hintNode->width = 200;
    hintNode->height = 30;
    EventNode* right = add("right", 1800, 0, 120, 1080);
    right->hintText = ZBString("Play");
    right->shortcutText = ZBString("Space");
    EventNode* corner = add("corner", 0, 0, 100, 100);
    corner->hintText = ZBString("Corner");

    pointer(kMove, 1900, 500);
    EXPECT_EQ(view->shown, ZBString("Play\n\nSpace"));
    // Across, the hint is held 4 inside the right edge: 1920 - 200 - 4 = 1716. Down, it fits, so
    // it sits 8 below the pointer: 500 + 8 = 508.
    EXPECT_EQ(hintNode->x, 1716.0f);
    EXPECT_EQ(hintNode->y, 508.0f);
    EXPECT_EQ(hintNode->visible, 1);

    pointer(kMove, 1, 1080 - 1);   // not over a node with a hint... the root only
    EXPECT_EQ(hintNode->visible, 0) << "leaving the node hides its hint";
    // A root of height 20 cannot hold a hint of height 30. Fitting the lower edge would give 20 -
    // 30 - 4 = -14, so the upper limit of 4 has to win.
    root->height = 20;
    pointer(kMove, 1, 1);
    EXPECT_EQ(view->shown, ZBString("Corner"));
    EXPECT_EQ(hintNode->x, 4.0f);
    EXPECT_EQ(hintNode->y, 4.0f);

    // With hints off, nothing is shown unless learn mode is on.
    skin->setShowHints(false);
    // This enters right, whose own text starts with "Play"; the recorded text staying at "Corner"
    // shows that no hint was asked for.
    pointer(kMove, 1900, 10);
    EXPECT_EQ(view->shown, ZBString("Corner"));
    skin->setLearnMode(true);
    pointer(kMove, 10, 10);
    EXPECT_EQ(hintNode->visible, 1);
}

TEST_F(SkinEngineTest, LearnModeSelectsWithoutCallingTheControl)
{
    EventNode* button = add("button", 0, 0, 100, 100);
    button->setMappable(true);
    skin->setLearnMode(true);
    // The press picks the mappable node; the node hears neither the press nor the enter that comes
    // before it in normal routing.
    pointer(kDown, 10, 10);
    EXPECT_EQ(skin->getLearnNode(), button);
    EXPECT_EQ(kindsOf(button), Kinds{}) << "the gesture is taken by learn mode";
}

TEST_F(SkinEngineTest, FramesDrawNothingBeforeTheFirstTextureThenTreeOutlinesAndHint)
{
    auto context = makeRecordingContext();
    EventNode* mappable = add("mappable", 10, 20, 30, 40);
    mappable->setMappable(true);
    EventNode* plain = add("plain", 100, 100, 10, 10);
    (void)plain;
    skin->renderFrame(0.02f, context.get());
    EXPECT_TRUE(context->calls.empty());

    TempFolder folder;
    initTestImageHandlers();
    const std::string path = folder.write("skin.png", encodeImage(makeImage(2, 2, solid(1, 1, 1), false),
                                                                  wxBITMAP_TYPE_PNG));
    ASSERT_TRUE(skin->loadMainTextures(ZBString(path), 1));
    skin->renderFrame(0.02f, context.get());
    std::vector<std::string> order;
    for (const RecordedCall& call : context->calls)
        order.push_back(call.what);
    // Loading only reads the picture; the texture is created by the next frame, ahead of the
    // drawing. The root is no EventNode and records nothing, so the two drawNode entries are
    // mappable and plain. The hint comes last, on top of both.
    EXPECT_EQ(order, (std::vector<std::string>{"createTexture", "drawNode", "drawNode", "drawHint"}));

    // Every visible node outlined in blue; in learn mode only the mappable ones, and the learn
    // node once more in red.
    skin->highlightAllControls = 1;
    context->calls.clear();
    skin->renderFrame(0.02f, context.get());
    const auto lines = context->callsNamed("drawLine");
    ASSERT_EQ(lines.size(), 12u) << "root and two nodes";
    // Each outline is four lines, so index 4 is the first line of the second node, mappable: from
    // x 10 to 10 + 30 = 40. Values 4 and 6 are the red and blue parts, 8 the line width.
    EXPECT_EQ(lines[4]->value(0), 10.0f);
    EXPECT_EQ(lines[4]->value(2), 40.0f);
    EXPECT_EQ(lines[4]->value(6), 1.0f) << "blue";

    skin->setLearnMode(true);
    skin->setLearnNode(mappable);
    skin->setImageScale(2.0f);
    context->calls.clear();
    skin->renderFrame(0.02f, context.get());
    const auto learnLines = context->callsNamed("drawLine");
    ASSERT_EQ(learnLines.size(), 8u) << "the mappable node in blue, then in red; the root is only walked";
    EXPECT_EQ(learnLines[0]->value(0), 20.0f) << "scaled by the image scale";
    EXPECT_EQ(learnLines[0]->value(8), 2.0f) << "width is the image scale";
    EXPECT_EQ(learnLines[0]->value(6), 1.0f) << "blue";
    EXPECT_EQ(learnLines[4]->value(4), 1.0f);
    EXPECT_EQ(learnLines[4]->value(6), 0.33f) << "red";
    EXPECT_EQ(getWaveformDrawScale(), 2.0f);
}

TEST_F(SkinEngineTest, ALeavePassStartedFromALeaveEventLogsAndDoesNothing)
{
    EventNode* a = add("a", 0, 0, 100, 100);
    // Starts a second leave pass while the first is still delivering a's leave. The guard has to
    // turn it away, or a could be told to leave again from within its own leave.
    a->hook = [this](int32_t kind) {
        if (kind == kLeave)
            skin->sendMouseLeaveEventsToAllOverControls(false, false, 0, 0, 0, -1, 0, 0);
    };
    pointer(kMove, 10, 10);
    testing::internal::CaptureStderr();
    pointer(kWindowLeave, 10, 10);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("error: sendMouseLeaveEventsToAllOverControls > protectReentrant is already TRUE, exiting!"),
              std::string::npos);
    EXPECT_EQ(kindsOf(a), (Kinds{kEnter, kMove, kLeave}));
}

TEST_F(SkinEngineTest, ASkinLoadAskedForByACallbackRunsAfterTheEvent)
{
    SkinFolder folder;
    const std::string skinFile = folder.writeWindow("screenwidth=\"1920\" screenheight=\"1080\"", "");
    EventNode* button = add("button", 0, 0, 100, 100);
    button->focusable = true;
    bool loadedDuringEvent = true;
    button->hook = [&](int32_t kind) {
        if (kind != kDown)
            return;
        // Inside an event loadSkin() already returns true but puts off replacing the tree, since
        // the node whose hook is running still belongs to it.
        EXPECT_TRUE(skin->loadSkin(ZBString(skinFile), ZBString(folder.image), 1920, 1080, 1));
        loadedDuringEvent = skin->getSkinPath() == ZBString(skinFile);
    };
    pointer(kDown, 10, 10);
    EXPECT_FALSE(loadedDuringEvent);
    EXPECT_EQ(skin->getSkinPath(), ZBString(skinFile)) << "the load ran once the event was done";
    // button is focusable, so without the load this press would have made it the focus node.
    EXPECT_EQ(skin->getFocusNode(), nullptr) << "no focus change in the event that reloaded";
    EXPECT_EQ(button->parent, nullptr) << "the new skin does not hold the old node";
}

TEST_F(SkinEngineTest, AFailingSkinLoadFromACallbackSaysSoAndTheGoodOneInstallsAfterTheEvent)
{
    SkinFolder folder;
    const std::string skinFile = folder.writeWindow("screenwidth=\"1280\" screenheight=\"720\"", "");
    EventNode* button = add("button", 0, 0, 100, 100);
    // missing, broken and good start opposite to the expected results, so a hook that never runs
    // cannot pass.
    bool missing = true, broken = true, good = false, installedInside = false;
    std::vector<std::string> order;
    button->hook = [&](int32_t kind) {
        if (kind != kDown)
            return;
        // Both bad calls come before the good one: a refused load must leave nothing queued that
        // would run later beside it.
        missing = skin->loadSkin(ZBString(skinFile + ".missing"), ZBString(folder.image), 1280, 720, 1);
        broken = skin->loadSkin(ZBString(skinFile), ZBString(folder.image + ".missing"), 1280, 720, 1);
        good = skin->loadSkin(ZBString(skinFile), ZBString(folder.image), 1280, 720, 1, [&] {
            order.push_back("installed " + skin->getSkinPath().toStdString());
        });
        installedInside = !order.empty();
        skin->runAfterRouting([&] { order.push_back("queued after"); });
    };
    pointer(kDown, 10, 10);
    EXPECT_FALSE(missing) << "a skin file that cannot be read is refused at once";
    EXPECT_FALSE(broken) << "so is a picture that cannot be read";
    EXPECT_TRUE(good);
    EXPECT_FALSE(installedInside);
    EXPECT_EQ(order, (Sequence{"installed " + skinFile, "queued after"})) << "in the order they were asked for";
    EXPECT_EQ(skin->screenWidth, 1280);
}

TEST_F(SkinEngineTest, EventsRunInsideACallbackScopeWhereADialogIsRefused)
{
    EventNode* button = add("button", 0, 0, 100, 100);
    bool inScope = false, answered = true;
    button->hook = [&](int32_t kind) {
        if (kind != kDown)
            return;
        inScope = ZBNodeCallbackScope::isActive();
        testing::internal::CaptureStderr();
        answered = showMessageDialog(ZBString("Replace the track?"), ZBString());
        testing::internal::GetCapturedStderr();
    };
    pointer(kDown, 10, 10);
    EXPECT_TRUE(inScope);
    EXPECT_FALSE(answered) << "a question under the skin lock is answered as cancelled";
    EXPECT_FALSE(ZBNodeCallbackScope::isActive());
}

TEST_F(SkinEngineTest, WorkQueuedUnderAHeldLockWaitsForTheLastLockToGo)
{
    ZBSkin other(nullptr);
    std::vector<std::string> ran;
    skin->runAfterRouting([&] { ran.push_back("free"); });
    EXPECT_EQ(ran, Sequence{"free"}) << "no lock held: at once";
    {
        ZBSkin::LockGuard guard(*skin);   // as a frame's update holds it, with no event routed
        skin->runAfterRouting([&] {
            // Would add " locked" if the queue were run before the guard had let go; the expected
            // list has plain "first".
            ran.push_back(std::string("first") + (ZBSkin::anyLockHeldByThisThread() ? " locked" : ""));
            // Work queued by queued work runs after the rest of the queue.
            ZBSkin::LockGuard again(*skin);
            // again holds the lock, so this work is queued although the queue is being emptied. It
            // goes behind "second", which was waiting already.
            skin->runAfterRouting([&] { ran.push_back("third"); });
        });
        {
            ZBSkin::LockGuard inner(other);
            ZBSkin::runWhenUnlocked([&] { ran.push_back("second"); });
        }
        EXPECT_EQ(ran, Sequence{"free"}) << "another skin's lock let go; this one is still held";
    }
    EXPECT_EQ(ran, (Sequence{"free", "first", "second", "third"}));

    // A skin that goes before its queued work ran takes the work with it.
    bool ranForGoneSkin = false;
    {
        // other's lock keeps the work waiting after doomed's own lock is gone, so doomed can be
        // destroyed while its work is still queued. Such work must not run, as it could refer to
        // the dead skin.
        ZBSkin::LockGuard guard(other);
        auto doomed = std::make_unique<ZBSkin>(nullptr);
        {
            ZBSkin::LockGuard inner(*doomed);
            doomed->runAfterRouting([&] { ranForGoneSkin = true; });
        }
        doomed.reset();
    }
    EXPECT_FALSE(ranForGoneSkin);
}

TEST_F(SkinEngineTest, AnExtraScreensEventsTakeTheMainWindowsLockFirst)
{
    FakeSkinWindow extraWindow(ZBSkinWindow::ExtraScreen, skin.get());
    auto extra = std::make_unique<ZBSkin>(&extraWindow);
    ASSERT_EQ(extra->getMasterSkin(), skin.get());
    ZBDrawNode* extraRoot = extra->getRoot();
    extraRoot->visible = extraRoot->enabled = 1;
    extraRoot->width = extraRoot->height = 500;
    auto node = std::make_unique<EventNode>(extra.get(), "extra", &events);
    node->width = node->height = 100;
    node->setParent(extraRoot);
    bool mainLocked = false;
    node->hook = [&](int32_t kind) {
        if (kind == kDown)
            mainLocked = skin->isLockedByThisThread() && extra->isLockedByThisThread();
    };
    extra->processPointerEvent(kDown, 10, 10, 0, false, 0.0f, 0);
    EXPECT_TRUE(mainLocked) << "a mirror's event acts on the main window's nodes";

    extra->unlinkMirrors();   // the extra screen closes
    EXPECT_EQ(extra->getMasterSkin(), nullptr);
    // Set back to true so that only a second run of the hook can make it false.
    mainLocked = true;
    extra->processPointerEvent(kDown, 10, 10, 0, false, 0.0f, 0);
    EXPECT_FALSE(mainLocked) << "unlinked, it takes its own lock alone";
    // The skin goes before its node, the order the fixture's destructor keeps too.
    extra.reset();
    node.reset();
}

TEST_F(SkinEngineTest, DragsSetCursorsAndDropOnTheReleaseTarget)
{
    EventNode* source = add("source", 0, 0, 100, 100);
    EventNode* target = add("target", 200, 0, 100, 100);
    target->acceptsDrop = true;
    EventNode* refuser = add("refuser", 400, 0, 100, 100);
    pointer(kDown, 10, 10, 0, true);
    ASSERT_TRUE(source->startDrag(nullptr));
    EXPECT_FALSE(skin->startDrag(nullptr)) << "one drag at a time";
    pointer(kMove, 250, 10, 0, true);
    pointer(kMove, 450, 10, 0, true);
    // While a drag runs, nodes under the pointer get drag kinds instead of kEnter and kMove, which
    // is why these lists hold nothing else.
    EXPECT_EQ(kindsOf(target), (Kinds{kDragEnter, kDragLeave}));
    EXPECT_EQ(kindsOf(refuser), (Kinds{kDragEnter}));
    pointer(kMove, 260, 20, 0, true);
    pointer(kUp, 260, 20, 0, false);
    // onDrop() can also be called with query true, which is no drop yet. The last entry has to be
    // the real one, at 260 - 200 = 60 in target's coordinates.
    ASSERT_FALSE(target->drops.empty());
    EXPECT_FALSE(target->drops.back().query);
    EXPECT_EQ(target->drops.back().x, 60.0f);
    EXPECT_FALSE(skin->isDragging());
    // Step by step: 1 when the drag starts, 2 over target, which accepts, 1 over refuser, 2 back
    // on target and 0 when the drag ends.
    EXPECT_EQ(window.cursorKinds, (std::vector<int32_t>{1, 2, 1, 2, 0}));
    EXPECT_EQ(ZBSkin::stockCursorOf(3), int32_t(wxCURSOR_CHAR));
}

TEST_F(SkinEngineTest, RelayoutSizesAndGraphicsLoss)
{
    skin->screenWidth = 1920;
    skin->screenHeight = 1080;
    testing::internal::CaptureStderr();
    // The ratios are design size over window size: 1920 / 960 = 2 and 1080 / 540 = 2.
    skin->relayout(960, 540);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("new w=960, h=540, currentRatioWidth/Height=2.000000/2.000000"),
              std::string::npos);
    EXPECT_EQ(skin->ratioWidth, 2.0f);
    // A width of 0 cannot be divided by, so the call is dropped and the old ratio stays.
    skin->relayout(0, 540);
    EXPECT_EQ(skin->ratioWidth, 2.0f) << "a collapsed window changes nothing";

    // Fractions round up: 100.2 becomes 101 while 50.0 stays 50.
    root->width = 100.2f;
    root->height = 50.0f;
    int32_t width = 0, height = 0;
    skin->getRootSize(width, height);
    EXPECT_EQ(width, 101);
    EXPECT_EQ(height, 50);

    TempFolder folder;
    initTestImageHandlers();
    ASSERT_TRUE(skin->loadMainTextures(
        ZBString(folder.write("skin.png", encodeImage(makeImage(2, 2, solid(1, 1, 1), false), wxBITMAP_TYPE_PNG))), 1));
    auto context = makeRecordingContext();
    skin->renderFrame(0, context.get());
    ASSERT_NE(skin->getMainTexture(1), nullptr);
    // Releasing drops the textures but keeps what is needed to make them again: after
    // restoreGraphics() the next frame creates texture 1 without another loadMainTextures().
    skin->releaseGraphics();
    EXPECT_EQ(skin->getMainTexture(1), nullptr);
    skin->restoreGraphics();
    skin->renderFrame(0, context.get());
    EXPECT_NE(skin->getMainTexture(1), nullptr);
}
