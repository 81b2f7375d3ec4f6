// The browser tree under sequences of adds, removals, searches and item replacements read from
// the input, three bytes an operation. A plain model of the tree (parent and ordered children
// per id) predicts every result; after each operation the real tree must match the model node
// for node (order of children, parent links, expanded flags, items), ids must never come back,
// and every share of custom data must be released once the tree is gone.

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "database/ZBBrowserTree.h"
#include "fuzz/support/FuzzSupport.h"

namespace {

// Every CountedData raises this in its constructor and lowers it in its destructor, so it equals
// the number of shares still held somewhere. It isn't reset between inputs, so each run has to
// bring it back to 0 itself.
int liveData = 0;

struct CountedData : ZBBrowserCustomData {
    CountedData() { ++liveData; }
    ~CountedData() override { --liveData; }
};

// Links are ids, not pointers, so a node can be copied into the map freely. A parent of -1 marks
// the root.
struct ModelNode {
    int32_t parent = -1;
    std::vector<int32_t> children;
    bool expanded = false;
    int32_t icon = 0;   // stands for the item: each add and replacement gets its own value
};

// While a root exists, each node is reachable from it, and each child id in a list has a node
// whose parent points back. root is -1 exactly when nodes is empty. nextId only grows, even after
// the root has been removed.
class Model {
public:
    std::map<int32_t, ModelNode> nodes;
    int32_t root = -1;
    int32_t nextId = 0;

    bool has(int32_t id) const { return nodes.count(id) != 0; }

    int32_t add(int32_t parent, int32_t position, bool expanded, int32_t icon)
    {
        // A refused add returns before nextId moves, so it uses up no id. In an empty tree the
        // parent isn't looked at and the new node becomes the root.
        if (root >= 0 && (parent < 0 || !has(parent)))
            return -1;
        const int32_t id = nextId++;
        ModelNode node;
        node.expanded = expanded;
        node.icon = icon;
        if (root < 0) {
            root = id;
        } else {
            node.parent = parent;
            std::vector<int32_t>& siblings = nodes[parent].children;
            // A negative position appends and one past the end is clamped: with two children,
            // position 4 inserts at index 2.
            const size_t at = position < 0 ? siblings.size() : std::min(size_t(position), siblings.size());
            siblings.insert(siblings.begin() + std::ptrdiff_t(at), id);
        }
        nodes[id] = node;
        return id;
    }
    // The node itself goes last because the loop is still walking its child list; erasing other
    // map entries leaves that list valid. The parent's list isn't touched here, so remove()
    // unlinks the id first.
    void eraseSubtree(int32_t id)
    {
        for (int32_t child : nodes[id].children)
            eraseSubtree(child);
        nodes.erase(id);
    }
    bool remove(int32_t id)
    {
        if (!has(id))
            return false;
        const int32_t parent = nodes[id].parent;
        if (parent >= 0) {
            auto& siblings = nodes[parent].children;
            siblings.erase(std::find(siblings.begin(), siblings.end(), id));
        } else {
            root = -1;
        }
        eraseSubtree(id);
        return true;
    }
    bool removeChildren(int32_t id)
    {
        if (!has(id))
            return false;
        // A copy is needed because remove() erases each child from the very list being walked. A
        // known node without children still gives true.
        const std::vector<int32_t> children = nodes[id].children;
        for (int32_t child : children)
            remove(child);
        return true;
    }
    // Climbs from id towards the root, so a node lies in its own subtree. A non-negative id must
    // be in the model, since at() throws for an unknown one.
    bool inSubtree(int32_t start, int32_t id) const
    {
        for (int32_t at = id; at >= 0; at = nodes.at(at).parent)
            if (at == start)
                return true;
        return false;
    }
};

// Walks the real tree and compares it with the model; returns the number of nodes seen.
size_t checkNode(const ZBBrowserTreeNode* node, const ZBBrowserTreeNode* parent, const Model& model)
{
    FUZZ_CHECK(model.has(node->id), "the tree holds a node the model does not");
    const ModelNode& expected = model.nodes.at(node->id);
    FUZZ_CHECK(node->parent == parent, "a parent link is wrong");
    FUZZ_CHECK(node->expanded == expected.expanded, "an expanded flag is wrong");
    FUZZ_CHECK(node->item.icon == expected.icon, "an item is wrong");
    FUZZ_CHECK(node->item.customData != nullptr, "an item lost its custom data");
    size_t count = 1;
    size_t index = 0;
    for (const ZBBrowserTreeChildCell* cell = node->children; cell; cell = cell->next, ++index) {
        // Checked before the index is used, since the real list may be longer than the model's.
        FUZZ_CHECK(index < expected.children.size(), "a node has more children than it should");
        FUZZ_CHECK(cell->node->id == expected.children[index], "children are out of order");
        count += checkNode(cell->node, node, model);
    }
    FUZZ_CHECK(index == expected.children.size(), "a node has fewer children than it should");
    return count;
}

void checkTree(const ZBBrowserTree& tree, const Model& model)
{
    FUZZ_CHECK(tree.getNextId() == model.nextId, "the next id is wrong");
    if (model.root < 0) {
        FUZZ_CHECK(tree.getRoot() == nullptr, "an empty model but a root");
        return;
    }
    FUZZ_CHECK(tree.getRoot() && tree.getRoot()->id == model.root, "the root is wrong");
    FUZZ_CHECK(checkNode(tree.getRoot(), nullptr, model) == model.nodes.size(), "node counts differ");
}

// An id to work on: mostly one that was handed out (alive or removed), sometimes anything.
int32_t pickId(uint8_t byte, const Model& model)
{
    // Bytes 0 to 15 give -8 to 7, which includes negative ids. Larger bytes wrap into the ids
    // handed out so far: with nextId 10, byte 57 gives 7. Before the first add, each byte gives
    // itself minus 8.
    if (byte < 16 || model.nextId == 0)
        return int32_t(byte) - 8;
    return int32_t(byte) % model.nextId;
}

// Each call makes a fresh CountedData. The temporary item dies at the end of the calling
// statement, so afterwards only shares kept by the tree still count.
ZBBrowserItem itemWith(int32_t icon)
{
    ZBBrowserItem item;
    item.name = ZBString("row");
    item.icon = icon;
    item.customData = std::make_shared<CountedData>();
    return item;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // At most 2000 operations: the whole tree is compared after each one, so the cost grows with
    // the square of their number.
    size = std::min<size_t>(size, 3 * 2000);
    {
        // The inner block destroys the tree before the last check of liveData.
        ZBBrowserTree tree;
        Model model;
        int32_t icon = 0;
        for (size_t at = 0; at + 3 <= size; at += 3) {
            const uint8_t op = data[at] % 6;
            const int32_t id = pickId(data[at + 1], model);
            const int8_t extra = int8_t(data[at + 2]);
            switch (op) {
            case 0: {
                // extra is signed, so the remainder runs from -5 to 5. 5 becomes -1, and negative
                // remainders ask for an append as well; 0 to 4 are real positions.
                const int32_t position = extra % 6 == 5 ? -1 : extra % 6;
                // The top bit is part of the byte that picked the operation: 0x84 is 132, a
                // multiple of 6, so it adds an expanded node, while 0 adds a collapsed one.
                const bool expanded = (data[at] & 0x80) != 0;
                ++icon;
                const int32_t expected = model.add(id, position, expanded, icon);
                FUZZ_CHECK(tree.addNode(itemWith(icon), expanded, id, position) == expected, "addNode result");
                break;
            }
            case 1:
                FUZZ_CHECK(tree.removeNode(id) == model.remove(id), "removeNode result");
                break;
            case 2:
                FUZZ_CHECK(tree.removeChildren(id) == model.removeChildren(id), "removeChildren result");
                break;
            case 3: {
                const ZBBrowserTreeNode* found = tree.findNode(id);
                FUZZ_CHECK((found != nullptr) == model.has(id), "findNode result");
                FUZZ_CHECK(!found || found->id == id, "findNode gave another node");
                break;
            }
            case 4: {
                const bool expanded = (extra & 1) != 0;
                ++icon;
                // Asked first because nodes[id] would create an entry for an unknown id.
                const bool known = model.has(id);
                if (known) {
                    model.nodes[id].expanded = expanded;
                    model.nodes[id].icon = icon;
                }
                FUZZ_CHECK(tree.setNodeItem(id, itemWith(icon), expanded) == known, "setNodeItem result");
                break;
            }
            default: {
                // An unknown start makes findNode give null, and findNodeIn must then find
                // nothing. The has() tests come before inSubtree(), which needs an id the model
                // knows.
                const int32_t start = pickId(uint8_t(extra), model);
                const ZBBrowserTreeNode* found = ZBBrowserTree::findNodeIn(tree.findNode(start), id);
                const bool expected = model.has(start) && model.has(id) && model.inSubtree(start, id);
                FUZZ_CHECK((found != nullptr) == expected, "findNodeIn result");
                break;
            }
            }
            checkTree(tree, model);
            // One share per node: this catches a replaced item, a removed row or a refused add
            // whose data is still held.
            FUZZ_CHECK(liveData == int(model.nodes.size()), "a share of custom data outlived its row");
        }
    }
    FUZZ_CHECK(liveData == 0, "custom data outlived the tree");
    return 0;
}
