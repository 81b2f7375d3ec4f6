#pragma once

#include <cstdint>

#include "database/ZBBrowserItem.h"

struct ZBBrowserTreeNode;

// One link of a node's list of children: a separately allocated cell holding the child and the
// next cell. Owned by the parent node.
struct ZBBrowserTreeChildCell {
    ZBBrowserTreeNode* node = nullptr;
    ZBBrowserTreeChildCell* next = nullptr;
};

// One row of the browser tree. The tree owns its nodes; a node owns its item and its child
// cells. Callers keep node ids between calls, never node pointers: a pointer is good only until
// the tree next changes.
struct ZBBrowserTreeNode {
    int32_t id = -1;                             // unique in the tree, never reused
    bool expanded = false;                       // the children are shown as rows
    ZBBrowserItem item;                          // empty texts and no custom data until filled
    ZBBrowserTreeNode* parent = nullptr;         // null for the root
    ZBBrowserTreeChildCell* children = nullptr;  // first child cell, in display order

    ZBBrowserTreeNode() = default;
    ZBBrowserTreeNode(const ZBBrowserTreeNode&) = delete;
    ZBBrowserTreeNode& operator=(const ZBBrowserTreeNode&) = delete;
};
