#include "database/ZBBrowserTree.h"

#include <new>
#include <utility>
#include <vector>

namespace {

// Unlinks the cell of child from its parent's list and frees the cell.
void unlinkFromParent(ZBBrowserTreeNode* child)
{
    ZBBrowserTreeNode* parent = child->parent;
    if (!parent)
        return;
    for (ZBBrowserTreeChildCell** link = &parent->children; *link; link = &(*link)->next)
        if ((*link)->node == child) {
            ZBBrowserTreeChildCell* cell = *link;
            *link = cell->next;
            delete cell;
            break;
        }
    child->parent = nullptr;
}

}  // namespace

ZBBrowserTree::ZBBrowserTree(void* treeOwner) : owner(treeOwner) {}

ZBBrowserTree::~ZBBrowserTree()
{
    freeSubtree(root);
}

int32_t ZBBrowserTree::addNode(ZBBrowserItem item, bool expanded, int32_t parentId, int32_t position)
{
    // Taken over here, so the caller's share of the custom data is gone when the call returns,
    // whatever the outcome.
    ZBBrowserItem consumed = std::move(item);

    ZBBrowserTreeNode* parent = nullptr;
    if (root) {
        if (parentId < 0)
            return -1;
        parent = findNode(parentId);
        if (!parent)
            return -1;
    }
    auto* node = new (std::nothrow) ZBBrowserTreeNode;
    if (!node)
        return -1;
    ZBBrowserTreeChildCell* cell = nullptr;
    if (parent) {
        cell = new (std::nothrow) ZBBrowserTreeChildCell;
        if (!cell) {
            delete node;
            return -1;
        }
        cell->node = node;
        node->parent = parent;
        if (!parent->children || position == 0) {
            cell->next = parent->children;
            parent->children = cell;
        } else {
            // After the n-th child (counting from 1), or after the last one.
            ZBBrowserTreeChildCell* after = parent->children;
            for (int32_t n = 1; after->next && (position < 0 || n < position); ++n)
                after = after->next;
            cell->next = after->next;
            after->next = cell;
        }
    } else {
        root = node;
    }
    node->id = nextId++;
    node->item = std::move(consumed);
    node->expanded = expanded;
    return node->id;
}

bool ZBBrowserTree::removeNode(int32_t id)
{
    ZBBrowserTreeNode* node = findNode(id);
    if (!node)
        return false;
    if (node == root)
        root = nullptr;
    unlinkFromParent(node);
    freeSubtree(node);
    return true;
}

bool ZBBrowserTree::removeChildren(int32_t id)
{
    ZBBrowserTreeNode* node = findNode(id);
    if (!node)
        return false;
    while (ZBBrowserTreeChildCell* cell = node->children) {
        node->children = cell->next;
        ZBBrowserTreeNode* child = cell->node;
        delete cell;
        child->parent = nullptr;
        freeSubtree(child);
    }
    return true;
}

ZBBrowserTreeNode* ZBBrowserTree::findNode(int32_t id) const
{
    return findNodeIn(root, id);
}

ZBBrowserTreeNode* ZBBrowserTree::findNodeIn(ZBBrowserTreeNode* start, int32_t id)
{
    if (!start)
        return nullptr;
    // Iterative pre-order walk: a deep folder chain must not exhaust the stack. The stack holds
    // the cells still to visit; a node's children are visited before its later siblings.
    if (start->id == id)
        return start;
    std::vector<ZBBrowserTreeChildCell*> pending;
    ZBBrowserTreeChildCell* cell = start->children;
    while (cell || !pending.empty()) {
        if (!cell) {
            cell = pending.back();
            pending.pop_back();
        }
        ZBBrowserTreeNode* node = cell->node;
        if (node->id == id)
            return node;
        if (node->children) {
            if (cell->next)
                pending.push_back(cell->next);
            cell = node->children;
        } else {
            cell = cell->next;
        }
    }
    return nullptr;
}

void ZBBrowserTree::freeSubtree(ZBBrowserTreeNode* node)
{
    // Iterative, for the same reason as the search: detach each node's cells onto a work list,
    // then free the node with its item.
    std::vector<ZBBrowserTreeNode*> pending;
    if (node)
        pending.push_back(node);
    while (!pending.empty()) {
        ZBBrowserTreeNode* current = pending.back();
        pending.pop_back();
        while (ZBBrowserTreeChildCell* cell = current->children) {
            current->children = cell->next;
            pending.push_back(cell->node);
            delete cell;
        }
        delete current;
    }
}

bool ZBBrowserTree::setNodeItem(int32_t id, const ZBBrowserItem& item, bool expanded)
{
    ZBBrowserTreeNode* node = findNode(id);
    if (!node)
        return false;
    node->item = item;
    node->expanded = expanded;
    return true;
}
