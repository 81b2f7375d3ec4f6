/*
 * Checks the tree behind the browser's rows: how ids are given out, where new children go, what a
 * removal takes along and when the data attached to a row is released. Nodes hang below their
 * parent in a linked chain of child cells, and the tests look at them through findNode or by
 * joining the names of the children. Ids count up from 0 in each new tree, so many expected ids
 * follow from the order of the addNode calls. A counter of living data objects shows whether
 * shares are kept or dropped.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/ZBBrowserTree.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/support/BrowserTreeRows.h"

namespace {

// Raises a counter when it is built and lowers it when it is destroyed. The counter belongs to the
// test and must outlive each object. A copy of the object would lower it without having raised it,
// so the tests handle it only through shared pointers.
struct CountedData : ZBBrowserCustomData {
    explicit CountedData(int* alive) : alive(alive) { ++*alive; }
    ~CountedData() override { --*alive; }
    int* alive;
};

// The share is moved into the item, so a caller that moves its pointer in keeps none of its own.
// The release tests rely on this.
ZBBrowserItem row(const char* name, std::shared_ptr<ZBBrowserCustomData> data = nullptr)
{
    ZBBrowserItem item;
    item.name = ZBString(name);
    item.customData = std::move(data);
    return item;
}

// Joins the names in chain order, which makes a position visible as a letter in a string. An
// unknown id gives the same empty result as a node without children.
std::string childNames(const ZBBrowserTree& tree, int32_t id)
{
    std::string names;
    const ZBBrowserTreeNode* node = tree.findNode(id);
    for (const ZBBrowserTreeChildCell* cell = node ? node->children : nullptr; cell; cell = cell->next)
        names += cell->node->item.name.toStdString();
    return names;
}

TEST(BrowserTree, FirstNodeBecomesTheRootWhateverTheParent)
{
    for (int32_t parent : {-1, 0, 42}) {
        // A new tree for each parent, because only the first node may name a parent that does not
        // exist.
        ZBBrowserTree tree;
        EXPECT_EQ(tree.addNode(row("library"), true, parent, -1), 0) << parent;
        ASSERT_NE(tree.getRoot(), nullptr);
        EXPECT_EQ(tree.getRoot()->parent, nullptr);
        EXPECT_TRUE(tree.getRoot()->expanded);
        EXPECT_EQ(tree.getRoot()->item.name.toStdString(), "library");
    }
}

TEST(BrowserTree, RefusedParentsChangeNothingAndReleaseTheItemsShare)
{
    int alive = 0;
    ZBBrowserTree tree;
    ASSERT_EQ(tree.addNode(row("library"), true, -1, -1), 0);
    // Once there is a root, -1 is refused like any other unknown id. The value 1 is the id the
    // next node would get, so it must not count as known yet.
    for (int32_t parent : {-1, -7, 1, 99}) {
        auto data = std::make_shared<CountedData>(&alive);
        // Watches the data without holding a share. The only share moves into the temporary row,
        // which is gone when the call's statement ends, so an expired pointer proves that the tree
        // kept nothing.
        std::weak_ptr<CountedData> watch = data;
        EXPECT_EQ(tree.addNode(row("orphan", std::move(data)), false, parent, -1), -1) << parent;
        EXPECT_TRUE(watch.expired()) << parent;
        // A refused node uses up no id: the root took 0 and the next one is still 1.
        EXPECT_EQ(tree.getNextId(), 1);
        EXPECT_EQ(tree.getRoot()->children, nullptr);
    }
    EXPECT_EQ(alive, 0);
}

TEST(BrowserTree, PositionsPlaceTheNewChild)
{
    // The position is the index the new child gets: with 1, D goes between A and B. The value 3
    // equals the number of children and appends, and so do larger and negative values.
    const struct {
        int32_t position;
        const char* order;
    } cases[] = {{0, "DABC"}, {1, "ADBC"}, {2, "ABDC"}, {3, "ABCD"}, {7, "ABCD"}, {-1, "ABCD"}, {-5, "ABCD"}};
    for (const auto& c : cases) {
        ZBBrowserTree tree;
        tree.addNode(row("root"), true, -1, -1);
        for (const char* name : {"A", "B", "C"})
            tree.addNode(row(name), false, 0, -1);
        // The root is 0 and A, B and C are 1 to 3, so D gets 4 wherever it is placed.
        const int32_t id = tree.addNode(row("D"), false, 0, c.position);
        EXPECT_EQ(id, 4) << c.position;
        EXPECT_EQ(childNames(tree, 0), c.order) << c.position;
        EXPECT_EQ(tree.findNode(id)->parent, tree.getRoot());
    }
    // A parent without children takes the node whatever the position.
    ZBBrowserTree tree;
    tree.addNode(row("root"), true, -1, -1);
    EXPECT_EQ(tree.addNode(row("A"), false, 0, 5), 1);
    EXPECT_EQ(childNames(tree, 0), "A");
}

TEST(BrowserTree, IdsAreNeverReused)
{
    ZBBrowserTree tree;
    tree.addNode(row("root"), true, -1, -1);
    const int32_t a = tree.addNode(row("A"), false, 0, -1);
    ASSERT_TRUE(tree.removeNode(a));
    EXPECT_FALSE(tree.removeNode(a));
    // A had id 1. Its removal does not free the number, so B gets 2 and an old id cannot lead to a
    // new row.
    EXPECT_EQ(tree.addNode(row("B"), false, 0, -1), 2);

    // Removing the root empties the tree; the next node is the new root with the next id.
    ASSERT_TRUE(tree.removeNode(0));
    EXPECT_EQ(tree.getRoot(), nullptr);
    EXPECT_EQ(tree.findNode(2), nullptr);
    // Parent 17 does not exist, but the tree is empty, so the node is accepted as its root. The
    // child below must then name 3 as its parent, because the root is no longer node 0.
    EXPECT_EQ(tree.addNode(row("again"), true, 17, -1), 3);
    EXPECT_EQ(tree.getRoot()->id, 3);
    EXPECT_EQ(tree.addNode(row("child"), false, 3, -1), 4);
}

TEST(BrowserTree, RemoveChildrenKeepsTheNode)
{
    ZBBrowserTree tree;
    tree.addNode(row("root"), true, -1, -1);
    const int32_t folder = tree.addNode(row("folder"), true, 0, -1);
    const int32_t leaf = tree.addNode(row("leaf"), false, folder, -1);
    const int32_t inner = tree.addNode(row("inner"), false, folder, -1);
    // One level further down, so that the removal below has to reach beyond the direct children.
    // The ids run from root 0 to deeper 4, which makes the next new node 5.
    const int32_t deeper = tree.addNode(row("deeper"), false, inner, -1);

    EXPECT_TRUE(tree.removeChildren(leaf));   // a leaf: nothing to do, but known
    EXPECT_FALSE(tree.removeChildren(1234));
    EXPECT_TRUE(tree.removeChildren(folder));
    ASSERT_NE(tree.findNode(folder), nullptr);
    EXPECT_TRUE(tree.findNode(folder)->expanded);
    EXPECT_EQ(tree.findNode(folder)->item.name.toStdString(), "folder");
    for (int32_t gone : {leaf, inner, deeper})
        EXPECT_EQ(tree.findNode(gone), nullptr) << gone;
    EXPECT_EQ(tree.addNode(row("new"), false, folder, -1), deeper + 1);
}

TEST(BrowserTree, DeepFolderGoesWithEverythingBelowIt)
{
    ZBBrowserTree tree;
    tree.addNode(row("root"), true, -1, -1);
    const int32_t keep = tree.addNode(row("keep"), false, 0, -1);
    const int32_t folder = tree.addNode(row("folder"), true, 0, -1);
    // A long chain of folders, with a side row at every level.
    std::vector<int32_t> below;
    int32_t parent = folder;
    // Each round adds two rows and moves one level down, which gives 6000 rows in a chain 3000
    // deep. Position 0 puts the next folder before its side row. Finding and removing must both
    // cope with this depth.
    for (int level = 0; level < 3000; ++level) {
        below.push_back(tree.addNode(row("side"), false, parent, -1));
        parent = tree.addNode(row("level"), true, parent, 0);
        below.push_back(parent);
    }
    EXPECT_EQ(tree.findNode(parent)->item.name.toStdString(), "level");
    ASSERT_TRUE(tree.removeNode(folder));
    EXPECT_EQ(tree.findNode(folder), nullptr);
    // Ids were collected and not node pointers, since the pointers would dangle after the removal.
    for (int32_t id : below)
        ASSERT_EQ(tree.findNode(id), nullptr) << id;
    EXPECT_NE(tree.findNode(keep), nullptr);
    EXPECT_EQ(childNames(tree, 0), "keep");
}

TEST(BrowserTree, SearchesAndFreeingWithoutATree)
{
    EXPECT_EQ(ZBBrowserTree::findNodeIn(nullptr, 0), nullptr);
    ZBBrowserTree::freeSubtree(nullptr);

    ZBBrowserTree tree;
    EXPECT_EQ(tree.findNode(0), nullptr);
    tree.addNode(row("root"), true, -1, -1);
    const int32_t a = tree.addNode(row("A"), true, 0, -1);
    const int32_t a1 = tree.addNode(row("A1"), false, a, -1);
    const int32_t b = tree.addNode(row("B"), true, 0, -1);
    // The search covers the starting node itself and what lies below it. B is a sibling of A, so
    // it is not found from there although it is in the same tree.
    EXPECT_EQ(ZBBrowserTree::findNodeIn(tree.findNode(a), a1)->id, a1);
    EXPECT_EQ(ZBBrowserTree::findNodeIn(tree.findNode(a), a)->id, a);
    EXPECT_EQ(ZBBrowserTree::findNodeIn(tree.findNode(a), b), nullptr);

    // A caller that unlinks a subtree itself frees it with freeSubtree.
    ZBBrowserTreeNode* root = tree.getRoot();
    // The cell and the node are separate objects. The next cell must be read before this one is
    // deleted, and freeSubtree gets only the node. If the root still pointed to the cell, the tree
    // would walk into freed memory.
    ZBBrowserTreeChildCell* first = root->children;
    ZBBrowserTreeNode* unlinked = first->node;
    root->children = first->next;
    delete first;
    ZBBrowserTree::freeSubtree(unlinked);
    EXPECT_EQ(tree.findNode(a1), nullptr);
    EXPECT_EQ(childNames(tree, 0), "B");
}

TEST(BrowserTree, SetNodeItemReplacesItemAndFlagOnly)
{
    ZBBrowserTree tree;
    tree.addNode(row("root"), true, -1, -1);
    const int32_t folder = tree.addNode(row("folder"), false, 0, -1);
    tree.addNode(row("child"), false, folder, -1);
    ZBBrowserItem renamed = row("renamed");
    renamed.expandable = true;
    // The folder was added collapsed, so the expanded flag checked below comes from this call. The
    // child and the place under the root must survive the change of the item.
    EXPECT_TRUE(tree.setNodeItem(folder, renamed, true));
    EXPECT_FALSE(tree.setNodeItem(99, renamed, true));
    const ZBBrowserTreeNode* node = tree.findNode(folder);
    EXPECT_EQ(node->item.name.toStdString(), "renamed");
    EXPECT_TRUE(node->item.expandable);
    EXPECT_TRUE(node->expanded);
    EXPECT_EQ(childNames(tree, folder), "child");
    EXPECT_EQ(childNames(tree, 0), "renamed");
}

TEST(BrowserTree, CopiesOfAnItemShareItsData)
{
    int alive = 0;
    ZBBrowserItem item = row("A", std::make_shared<CountedData>(&alive));
    item.icon = 6;
    ZBBrowserItem copy = item;
    EXPECT_EQ(copy.customData.get(), item.customData.get());
    // The item and its copy hold one share each; the temporary pointer was moved into the item and
    // does not count.
    EXPECT_EQ(item.customData.use_count(), 2);
    EXPECT_EQ(copy.icon, 6);
    EXPECT_EQ(copy.expandedIcon, -1);
    EXPECT_EQ(copy.listSlot, -1);
    // Assigning a fresh item drops one share. The data lives until the second item is overwritten
    // as well.
    item = ZBBrowserItem();
    EXPECT_EQ(alive, 1);
    copy = ZBBrowserItem();
    EXPECT_EQ(alive, 0);
}

TEST(BrowserTree, SlotKeepsItsDataAfterItsRowWent)
{
    int alive = 0;
    RecordingBrowserHost host;
    host.tree.addNode(row("library"), true, -1, -1);
    auto data = std::make_shared<CountedData>(&alive);
    ZBBrowserItem listRow = row("playlist", data);
    int32_t nodeId = -5;
    const int32_t slot = host.addList(ZBString("playlist"), false, 0, &listRow, true, &nodeId, -1, -1,
                                      ZBBrowserHost::kListKindPlugin, data);
    // Drops the two shares held by this test, its own pointer and the one in listRow. What remains
    // belongs to the host: one share in the tree node and one in the slot.
    data.reset();
    listRow = ZBBrowserItem();
    ASSERT_EQ(slot, 0);
    ASSERT_EQ(nodeId, 1);
    EXPECT_EQ(host.tree.findNode(nodeId)->item.listSlot, slot);

    // Takes the node's share away, so the count stays at 1 only because of the slot. Resetting the
    // slot's pointer then releases the last one.
    ASSERT_TRUE(host.tree.removeNode(nodeId));
    EXPECT_EQ(alive, 1);
    EXPECT_NE(host.getSlotCustomData(slot), nullptr);
    host.slots[size_t(slot)].customData.reset();
    EXPECT_EQ(alive, 0);
}

TEST(BrowserTree, DestroyingTheTreeReleasesEveryShare)
{
    int alive = 0;
    {
        ZBBrowserTree tree;
        tree.addNode(row("root", std::make_shared<CountedData>(&alive)), true, -1, -1);
        // The parents go round through 0, 1 and 2. Node 1 is added in the first round and node 2
        // in the second, so each exists before it is used. With the root this makes 11 objects at
        // several depths.
        for (int n = 0; n < 10; ++n)
            tree.addNode(row("row", std::make_shared<CountedData>(&alive)), false, n % 3, -1);
        EXPECT_EQ(alive, 11);
    }
    EXPECT_EQ(alive, 0);
}

}  // namespace

namespace {

TEST(BrowserTree, LibrarySizedTreeFindsEveryRowUnderItsFolder)
{
    ZBBrowserTree tree;
    const BrowserTreeRows made = addBrowserTreeRows(tree, 50, 100);
    ASSERT_EQ(made.rows.size(), 5000u);
    for (size_t n = 0; n < made.rows.size(); ++n) {
        const ZBBrowserTreeNode* row = tree.findNode(made.rows[n]);
        ASSERT_NE(row, nullptr);
        // The rows are listed folder by folder, 100 for each, so the index divided by 100 gives
        // the folder: row 2500 is the first one in folder 25.
        ASSERT_EQ(row->parent->id, made.folders[n / 100]);
    }
    ASSERT_TRUE(tree.removeChildren(made.folders[25]));
    for (size_t n = 2500; n < 2600; ++n)
        ASSERT_EQ(tree.findNode(made.rows[n]), nullptr);
    // Row 2600 is the first row of folder 26, so the removal must end exactly at the border
    // between the two folders.
    EXPECT_NE(tree.findNode(made.rows[2600]), nullptr);
}

}  // namespace
