/*
 * Tests draw nodes without a skin or a renderer: reading attributes, the parent and child tree,
 * press and drag input, mirrors and script ids. Nodes are built with null owners and their fields
 * are set or read directly. Parents and masters hold plain pointers to nodes that the tests own,
 * so several tests destroy nodes in different orders and check that the other side forgets them.
 * Drawing is observed through a node subclass that logs the origin it receives and then runs the
 * normal draw.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/ZBAttributeMap.h"
#include "gui/ZBDrawNode.h"

namespace {

ZBAttributeMap attributesOf(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    ZBAttributeMap map;
    for (const auto& [key, value] : pairs)
        map.setString(key, value);
    return map;
}

// The caller owns the node, while the constructor also enters it in the parent's children. That
// list does not own it, so either side may be destroyed first.
std::unique_ptr<ZBDrawNode> makeNode(ZBDrawNode* parent = nullptr, int32_t id = 1, int32_t deck = -1)
{
    return std::make_unique<ZBDrawNode>(nullptr, parent, 1.0f, id, deck, -1);
}

// Records the origin every draw call was given, in call order.
struct DrawLog {
    std::vector<std::pair<std::string, std::pair<float, float>>> calls;
};

// Logs before calling the base draw, which is what draws the children. A parent therefore stands
// ahead of its children in the log, and appears there even when it is hidden. The log is held by
// reference and must outlive the node.
class DrawRecordingNode : public ZBDrawNode {
public:
    DrawRecordingNode(ZBDrawNode* parent, std::string label, DrawLog& log)
        : ZBDrawNode(nullptr, parent, 1.0f, 0, -1, -1), label(std::move(label)), log(log)
    {
        // The base draw skips the children of a hidden node, so recording nodes start visible.
        visible = 1;
    }
    void draw(float timeStep, ZBRenderContext* context, float originX, float originY) override
    {
        log.calls.push_back({label, {originX, originY}});
        ZBDrawNode::draw(timeStep, context, originX, originY);
    }
    std::string label;
    DrawLog& log;
};

TEST(DrawNodeAttributes, ImageOffsetsFallBackInOrder)
{
    ZBDrawNode node(nullptr, nullptr, 1.0f, 5, 0, -1);
    // Only upx is given, not upy, so the two axes take different routes: upX is 300 from its own
    // key, while upY falls back to posy, 20. The over, down and selected offsets then follow the
    // up values. The mask offsets have no fallback and stay at -1.
    const ZBAttributeMap map = attributesOf({{"posx", "10"}, {"posy", "20"}, {"upx", "300"}});
    node.readAttributes(&map);
    struct Expected {
        const char* name;
        float value;
        float expected;
    };
    const Expected rows[] = {
        {"upX", node.upX, 300},         {"upY (posy)", node.upY, 20},
        {"overX", node.overX, 300},     {"overY", node.overY, 20},
        {"downX", node.downX, 300},     {"downY", node.downY, 20},
        {"selX", node.selX, 300},       {"selY", node.selY, 20},
        {"overSelX", node.overSelX, 300}, {"overSelY", node.overSelY, 20},
        {"downSelX", node.downSelX, 300}, {"downSelY", node.downSelY, 20},
        {"maskX", node.maskX, -1},      {"maskY", node.maskY, -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.value, row.expected) << row.name;
}

TEST(DrawNodeAttributes, SizeSetsBothEdgesOnlyWhenPositive)
{
    struct Case {
        const char* size;
        float width;
        float height;
    };
    // A size of 40 overrides both width and height. Zero and negative sizes are ignored, which
    // leaves the 30 x 20 read from the separate keys.
    for (const Case& c : {Case{"40", 40, 40}, Case{"0", 30, 20}, Case{"-5", 30, 20}}) {
        ZBDrawNode node(nullptr, nullptr, 1.0f, 1, -1, -1);
        const ZBAttributeMap map = attributesOf({{"width", "30"}, {"height", "20"}, {"size", c.size}});
        node.readAttributes(&map);
        EXPECT_EQ(node.width, c.width) << "size " << c.size;
        EXPECT_EQ(node.height, c.height) << "size " << c.size;
        // The intrinsic width must match the final width, after size has been applied.
        EXPECT_EQ(node.intrinsicWidth, c.width);
    }
}

TEST(DrawNodeAttributes, MissingPlacementReadsAsMinusOneAndFlagsApply)
{
    ZBDrawNode node(nullptr, nullptr, 1.0f, 1, -1, -1);
    // Leaves a press and a drag in progress, to show that reading attributes ends both: the
    // pressed flag and drag flag go to 0 and the press position to -1.
    node.pressed = {1, 1, 0};
    node.pressX[0] = 4;
    node.dragStarted = 1;
    // The flags are written as "yes" and "TRUE", so the test covers two spellings and upper case.
    // No position or size is given, and those fields must then read -1.
    const ZBAttributeMap map = attributesOf({{"hidden", "yes"}, {"disabled", "TRUE"}, {"zorder", "7"}});
    node.readAttributes(&map);
    EXPECT_EQ(node.x, -1);
    EXPECT_EQ(node.width, -1);
    EXPECT_EQ(node.zorder, 7);
    EXPECT_EQ(node.visible, 0);
    EXPECT_EQ(node.enabled, 0);
    EXPECT_EQ(node.pressed[0], 0);
    EXPECT_EQ(node.pressX[0], -1);
    EXPECT_EQ(node.dragStarted, 0);

    node.readAttributes(nullptr);   // nothing to read: nothing changes
    EXPECT_EQ(node.zorder, 7);
}

TEST(DrawNodeAttributes, HintOfAnEarlierSkinIsKept)
{
    ZBDrawNode node(nullptr, nullptr, 1.0f, 1, -1, -1);
    const ZBAttributeMap first = attributesOf({{"hint", "Play"}});
    node.readAttributes(&first);
    // A second read without a hint key must not clear the text set by the first, unlike a missing
    // position, which reads as -1.
    const ZBAttributeMap withoutHint = attributesOf({{"posx", "1"}});
    node.readAttributes(&withoutHint);
    EXPECT_EQ(node.hintText, ZBString("Play"));
    const ZBAttributeMap emptyHint = attributesOf({{"hint", ""}});
    node.readAttributes(&emptyHint);
    EXPECT_EQ(node.hintText, ZBString("Play"));
}

TEST(DrawNodeTree, SortKeepsAttachmentOrderForEqualZorder)
{
    DrawLog log;
    DrawRecordingNode parent(nullptr, "parent", log);
    DrawRecordingNode a(&parent, "a", log);
    DrawRecordingNode b(&parent, "b", log);
    DrawRecordingNode c(&parent, "c", log);
    DrawRecordingNode d(&parent, "d", log);
    // Three nodes share zorder 1 and must keep the order in which they were attached. A sort that
    // is not stable could swap a, b and d and so change which one is painted on top.
    a.zorder = 1;
    b.zorder = 1;
    c.zorder = 0;   // attached later with a lower zorder: draws first
    d.zorder = 1;
    // The zorders were changed after the nodes were attached, so the children have to be sorted
    // before the draw shows the new order.
    parent.sortChildren();
    parent.draw(0.0f, nullptr, 0, 0);
    std::vector<std::string> order;
    for (const auto& call : log.calls)
        order.push_back(call.first);
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "c", "a", "b", "d"}));
}

TEST(DrawNodeTree, DrawAddsTheOriginOnlyForRelativeChildren)
{
    DrawLog log;
    DrawRecordingNode parent(nullptr, "parent", log);
    DrawRecordingNode relative(&parent, "relative", log);
    DrawRecordingNode absolute(&parent, "absolute", log);
    // Origin (100, 200) plus the relative child's (5, 6) gives (105, 206). The other child is not
    // relative, so it is drawn at its own (50, 60) whatever the parent's origin is.
    relative.isRelative = 1;
    relative.x = 5;
    relative.y = 6;
    absolute.x = 50;
    absolute.y = 60;
    parent.draw(0.0f, nullptr, 100, 200);
    ASSERT_EQ(log.calls.size(), 3u);
    EXPECT_EQ(log.calls[1].second, (std::pair<float, float>{105, 206}));
    EXPECT_EQ(log.calls[2].second, (std::pair<float, float>{50, 60}));

    log.calls.clear();
    parent.visible = 0;   // a hidden node draws no children
    parent.draw(0.0f, nullptr, 0, 0);
    // The one remaining call is the parent's own, logged before the base draw found it hidden.
    EXPECT_EQ(log.calls.size(), 1u);
}

TEST(DrawNodeTree, SetVisibleReachesOneLevel)
{
    auto parent = makeNode();
    auto child = makeNode(parent.get());
    auto grandchild = makeNode(child.get());
    parent->setVisible(true, true);
    // setVisible passes the flag to direct children and no further, so a second call on the child
    // is needed to make the grandchild visible.
    child->setVisible(true, true);
    parent->setVisible(false, true);
    EXPECT_EQ(parent->visible, 0);
    EXPECT_EQ(child->visible, 0);
    // The grandchild's own flag is untouched; it counts as hidden because an ancestor is. The flag
    // alone does not tell whether a node can be seen.
    EXPECT_EQ(grandchild->visible, 1);
    EXPECT_FALSE(grandchild->isVisibleInTree());
    EXPECT_TRUE(grandchild->isHiddenInTree());
    parent->setVisible(true, false);
    EXPECT_FALSE(grandchild->isVisibleInTree());   // its parent is still hidden
    child->setVisible(true, false);
    EXPECT_TRUE(grandchild->isVisibleInTree());
}

TEST(DrawNodeTree, RelativePositionsChainUntilAnAbsoluteAncestor)
{
    auto top = makeNode();
    auto middle = makeNode(top.get());
    auto leaf = makeNode(middle.get());
    top->x = 100;
    top->y = 200;
    middle->x = 10;
    middle->y = 20;
    leaf->x = 1;
    leaf->y = 2;
    struct Case {
        uint8_t middleRelative;
        uint8_t leafRelative;
        float x;
        float y;
    };
    // Each relative node adds its parent's position, and the first absolute node ends the sum.
    // With only the leaf relative, x is 1 + 10 = 11; with the middle relative too it is 1 + 10 +
    // 100 = 111. When the leaf is absolute the middle's flag has no effect.
    for (const Case& c : {Case{0, 0, 1, 2}, Case{0, 1, 11, 22}, Case{1, 1, 111, 222}, Case{1, 0, 1, 2}}) {
        middle->isRelative = c.middleRelative;
        leaf->isRelative = c.leafRelative;
        float ax = 0, ay = 0;
        leaf->getAbsolutePosition(ax, ay);
        EXPECT_EQ(ax, c.x) << int(c.middleRelative) << int(c.leafRelative);
        EXPECT_EQ(ay, c.y);
        EXPECT_EQ(leaf->getAbsoluteX(), c.x);
        EXPECT_EQ(leaf->getAbsoluteY(), c.y);
    }
}

TEST(DrawNodeTree, SetParentMovesAndDestructionLeavesChildrenAlive)
{
    auto first = makeNode();
    auto second = makeNode();
    auto child = makeNode(first.get());
    // The constructor already added the child once. Moving it must remove both entries, or the old
    // parent would keep a pointer to a node it no longer holds.
    first->children.push_back(child.get());   // a stray second entry goes too
    child->setParent(second.get());
    EXPECT_TRUE(first->children.empty());
    ASSERT_EQ(second->children.size(), 1u);
    EXPECT_EQ(child->parent, second.get());

    // Destroying a parent clears the pointer in its children but does not delete them; the test
    // still owns the child and uses it afterwards.
    second.reset();
    EXPECT_EQ(child->parent, nullptr);
    // Taking the parent from a node that has none must be harmless.
    child->setParent(nullptr);
    EXPECT_EQ(child->parent, nullptr);
}

TEST(DrawNodeTree, ANodeThatGoesFirstLeavesItsParentAndMaster)
{
    auto parent = makeNode();
    auto masterNode = makeNode();
    auto keep = makeNode(parent.get());
    auto child = makeNode(parent.get());
    ZBDrawNode::addMirror(masterNode.get(), child.get());
    // The dying node has to take itself out of its parent's children and its master's mirrors, as
    // both hold plain pointers that would otherwise dangle. Its sibling stays in the list.
    child.reset();
    EXPECT_EQ(parent->children, std::vector<ZBDrawNode*>{keep.get()});
    EXPECT_TRUE(masterNode->mirrors.empty());
}

TEST(DrawNodeTree, RemoveAllChildrenClearsParentsOnlyWhenAsked)
{
    auto parent = makeNode();
    auto child = makeNode(parent.get());
    parent->removeAllChildren(false);
    EXPECT_TRUE(parent->children.empty());
    // With false the list is emptied but the child still points at its old parent. The child is
    // pushed back by hand below, so that the second call has an entry whose parent it can clear.
    EXPECT_EQ(child->parent, parent.get());
    parent->children.push_back(child.get());
    parent->removeAllChildren(true);
    EXPECT_EQ(child->parent, nullptr);
}

TEST(DrawNodeInput, MovedSincePressNeedsMoreThanTwoUnits)
{
    auto node = makeNode();
    EXPECT_FALSE(node->hasMovedSincePress(100, 100));   // not pressed
    node->pressed[0] = 1;
    node->pressX[0] = 10;
    node->pressY[0] = 10;
    struct Case {
        float x, y;
        bool moved;
    };
    // The limit is exclusive and works in both directions: from a press at (10, 10), a distance of
    // 2 is not a move, but 2.5 is.
    for (const Case& c : {Case{12, 10, false}, Case{10, 8, false}, Case{12.5f, 10, true}, Case{10, 7.5f, true}})
        EXPECT_EQ(node->hasMovedSincePress(c.x, c.y), c.moved) << c.x << "," << c.y;
    // Once a drag has begun the answer is false even 40 units away, so a drag that is already
    // running is not detected a second time.
    node->dragStarted = 1;
    EXPECT_FALSE(node->hasMovedSincePress(50, 50));
}

TEST(DrawNodeInput, DoubleClickDetectorComesAndGoes)
{
    auto node = makeNode();
    node->enableDoubleClick(true);
    // The click timer exists only while double clicks are enabled: enabling creates it with a
    // usable frequency, and disabling removes it.
    ASSERT_NE(node->clickTimer, nullptr);
    EXPECT_GT(node->clickTimer->frequency, 0);
    EXPECT_EQ(node->doubleClickEnabled, 1);
    node->enableDoubleClick(false);
    EXPECT_EQ(node->clickTimer, nullptr);
    EXPECT_EQ(node->doubleClickEnabled, 0);
}

bool acceptEverything(ZBDrawNode*, ZBDropPayload, float, float, bool) { return true; }

TEST(DrawNodeInput, DropsGoToTheHandlerWhenOneIsSet)
{
    auto node = makeNode();
    // Without a callback a drop is refused. With one set, onDrop returns whatever the callback
    // answers.
    EXPECT_FALSE(node->onDrop(nullptr, 1, 1, true));
    node->setDropCallback(&acceptEverything);
    EXPECT_TRUE(node->onDrop(nullptr, 1, 1, false));
    EXPECT_FALSE(node->startDrag(nullptr));   // no skin to drag in
}

TEST(DrawNodeMirrors, MirrorCopiesAndForgetsItsMaster)
{
    auto masterNode = makeNode();
    masterNode->callbackParam = 42;
    masterNode->enabled = 0;
    masterNode->enableDoubleClick(true);
    auto mirror = makeNode();
    ZBDrawNode::addMirror(masterNode.get(), mirror.get());
    // A null mirror must be ignored; the list checked below holds just the one real mirror.
    ZBDrawNode::addMirror(masterNode.get(), nullptr);
    EXPECT_EQ(mirror->master, masterNode.get());
    EXPECT_EQ(masterNode->mirrors, std::vector<ZBDrawNode*>{mirror.get()});
    // The parameter, the enabled state and the double click setting were put on the master before
    // linking, and addMirror copies them to the mirror.
    EXPECT_EQ(mirror->callbackParam, 42);
    EXPECT_EQ(mirror->enabled, 0);
    EXPECT_EQ(mirror->doubleClickEnabled, 1);
    // Destroying the master clears the mirror's pointer to it. The mirror itself lives on.
    masterNode.reset();
    EXPECT_EQ(mirror->master, nullptr);
}

TEST(DrawNodeMisc, ScriptIdFollowsDeckAndIdAndMinimumSizeKeepsNonPositive)
{
    ZBDrawNode control(nullptr, nullptr, 1.0f, 94, 1, -1);
    EXPECT_STREQ(control.scriptId, "d1__94");
    control.deck = -2;
    control.controlId = 3;
    // Deck and id were changed directly, and setName brings scriptId up to date with them. The
    // name itself does not appear in the result, "d-2__3".
    control.setName(ZBString("_vinyl"));
    EXPECT_STREQ(control.scriptId, "d-2__3");

    control.width = 30;
    control.height = 40;
    // A minimum of 0 leaves the width at 30, while 55 raises the height from 40. The two sides are
    // handled separately.
    control.setMinimumSize(0, 55);
    EXPECT_EQ(control.width, 30);
    EXPECT_EQ(control.height, 55);
}

}  // namespace
