#pragma once

#include <cstdint>

#include "database/ZBBrowserItem.h"
#include "database/ZBBrowserTreeNode.h"

// The tree behind the library browser's rows: the library root, the browser's own branches and
// one branch per browser plugin. The browser creates one tree and owns it for its whole life;
// plugins add, remove and rename their rows by node id (through the tree or the browser host).
//
// Invariants: at most one root; every other node has exactly one parent and is listed exactly
// once among that parent's children; ids are unique and never reused, also after their node
// was removed (nextId only grows).
//
// No lock: the browser and the plugins' result callbacks (run on the dispatcher's "main" queue)
// use it from the GUI thread, under the skin lock.
class ZBBrowserTree {
public:
    // owner is opaque to the tree (the browser node).
    explicit ZBBrowserTree(void* owner = nullptr);
    ~ZBBrowserTree();
    ZBBrowserTree(const ZBBrowserTree&) = delete;
    ZBBrowserTree& operator=(const ZBBrowserTree&) = delete;

    // Inserts a node for the item below parentId and returns its new id, or -1 when nothing was
    // inserted. An empty tree takes the node as its root whatever parentId says; on a non-empty
    // tree a negative or unknown parentId fails. position -1 (any negative) appends after the
    // last child, 0 puts the node first, n > 0 puts it after the n-th child (last when there are
    // n children or fewer). The item is consumed in every outcome: a failed call leaves the tree
    // unchanged and has released the item's share of its custom data when it returns.
    int32_t addNode(ZBBrowserItem item, bool expanded, int32_t parentId, int32_t position);
    // Removes the node with its whole subtree; false when no node has the id. Removing the root
    // empties the tree (nextId keeps its value).
    bool removeNode(int32_t id);
    // Removes every child of the node with their subtrees and keeps the node, its item and its
    // expanded flag; false when no node has the id.
    bool removeChildren(int32_t id);
    // The node with the id, or null: the root, then a pre-order depth-first search.
    ZBBrowserTreeNode* findNode(int32_t id) const;
    // The node with the id in the subtree that begins at start (start included), or null; null
    // for a null start. Uses no state of any tree.
    static ZBBrowserTreeNode* findNodeIn(ZBBrowserTreeNode* start, int32_t id);
    // Frees the node, its descendants, their items and child cells without unlinking the node
    // from a parent (callers unlink first); null does nothing. Uses no state of any tree.
    static void freeSubtree(ZBBrowserTreeNode* node);
    // Replaces the node's item and expanded flag, keeping its id, place and children (the
    // browser's expand, collapse and rename); false when no node has the id.
    bool setNodeItem(int32_t id, const ZBBrowserItem& item, bool expanded);

    ZBBrowserTreeNode* getRoot() const { return root; }
    int32_t getNextId() const { return nextId; }
    void* getOwner() const { return owner; }

private:
    int32_t nextId = 0;
    ZBBrowserTreeNode* root = nullptr;
    void* owner = nullptr;
};
