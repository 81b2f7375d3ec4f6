// The browser's visible rows, selection, expansion, top branches and the order of the user lists.

#include <array>

#include "common/ZBLogging.h"
#include "database/ZBBrowserPlugin.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBList.h"
#include "gui/ZBTableView.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

// Shared by every browser in the process, since it stands at file scope. While it is null,
// toggleExpand falls back to the browser's own listFolder.
ZBBrowserFolderLister folderLister = nullptr;

// The plugin type whose root is each top branch; 0 for the browser's own branches 0, 2 and 3.
constexpr std::array<int32_t, ZBNodeBrowser::kBranchCount> kBranchPluginTypes = {0, 1, 0, 0, 2, 3, 4, 8,
                                                                                 9, 10, 11, 12, 6, 7, 5};

}  // namespace

void ZBNodeBrowser::setFolderLister(ZBBrowserFolderLister lister)
{
    folderLister = lister;
}

// --- Rows ---------------------------------------------------------------------------------------------

void ZBNodeBrowser::appendRows(const ZBBrowserTreeNode* node, int32_t depth)
{
    // Rows past kMaxRows are dropped, not wrapped or grown. Every later sibling ends here too, so
    // rowLimitLogged keeps the message from repeating for each of them.
    if (visibleRowCount >= kMaxRows) {
        if (!rowLimitLogged)
            ZBLOG("browser: more than %d rows to show; the rows past them are left out", kMaxRows);
        rowLimitLogged = 1;
        return;
    }
    // Each row is written before its children, so a branch stands directly above its first child,
    // and a child's depth is one more than its parent's.
    ZBBrowserRow& row = rows[size_t(visibleRowCount++)];
    row.treeId = node->id;
    row.depth = depth;
    row.expanded = node->expanded ? 1 : 0;
    // The row keeps a copy of the item, which goes stale if the tree's item changes before the
    // next rebuild.
    row.item = node->item;
    if (!node->expanded)
        return;
    for (const ZBBrowserTreeChildCell* cell = node->children; cell; cell = cell->next)
        appendRows(cell->node, depth + 1);
}

// Flattens the expanded part of the tree into rows. The cursor is left at its row number, which
// may hold another node afterwards, so code that must keep a selection carries a node id or list
// slot across the rebuild.
void ZBNodeBrowser::rebuildRows()
{
    rowsDirty = 0;
    visibleRowCount = 0;
    if (const ZBBrowserTreeNode* root = tree->getRoot())
        appendRows(root, 0);
    if (tableView)
        tableView->reloadData(false);
}

// Finds shown nodes only: -1 also comes back for a node under a collapsed branch or past the row
// limit.
int32_t ZBNodeBrowser::rowOfNode(int32_t treeId) const
{
    if (treeId < 0)
        return -1;
    for (int32_t row = 0; row < visibleRowCount; ++row)
        if (rows[size_t(row)].treeId == treeId)
            return row;
    return -1;
}

// An id of -1 stands for the cursor row, and still gives -1 when the cursor lies outside the shown
// rows.
int32_t ZBNodeBrowser::rowFor(int32_t treeId) const
{
    if (treeId == -1)
        return cursorRow >= 0 && cursorRow < visibleRowCount ? cursorRow : -1;
    return rowOfNode(treeId);
}

// Pending selections are resolved in a chain, slot to row to node id, once the rows are current.
// With pendingSelectRow 5 and pendingSelectSlot 3, a list of slot 3 now at row 7 moves the
// selection to row 7; if no row has that slot, row 5 stays as the fallback.
void ZBNodeBrowser::update()
{
    ZBNodeSkinLock lock(skin);
    if (rowsDirty)
        rebuildRows();
    if (pendingSelectSlot != -1) {
        for (int32_t row = 0; row < visibleRowCount; ++row)
            if (rows[size_t(row)].item.listSlot == pendingSelectSlot) {
                pendingSelectRow = row;
                break;
            }
        pendingSelectSlot = -1;
    }
    if (pendingSelectRow != -1) {
        if (const ZBBrowserRow* row = getRow(pendingSelectRow))
            pendingSelectId = row->treeId;
        pendingSelectRow = -1;
    }
    if (pendingSelectId != -1) {
        // Cleared before the call, because selectNode runs callbacks: a selection they request
        // stays pending for the next update instead of being wiped here.
        const int32_t id = pendingSelectId;
        pendingSelectId = -1;
        selectNode(id);
    }
    // The request stays set until the cursor row exists, so it survives updates made while the
    // browser has too few rows.
    if (reselectPending && getRow(cursorRow)) {
        reselectPending = 0;
        selectNode(rows[size_t(cursorRow)].treeId);
        if (sideListView && automixSlot >= 0) {
            sideListView->setListMode(0);
            sideListView->setList(getListBySlot(automixSlot));
        }
    }
}

// --- Selection ----------------------------------------------------------------------------------------

bool ZBNodeBrowser::revealNode(int32_t treeId)
{
    const ZBBrowserTreeNode* node = tree->findNode(treeId);
    if (!node)
        return false;
    // Opens the ancestors but not the node itself. Success means the node is in the tree; its row
    // may still be missing because of the row limit, which is why selectNode looks it up again.
    for (const ZBBrowserTreeNode* up = node->parent; up; up = up->parent)
        if (!up->expanded) {
            const ZBBrowserItem item = up->item;
            tree->setNodeItem(up->id, item, true);
        }
    rebuildRows();
    return true;
}

void ZBNodeBrowser::selectNode(int32_t treeId)
{
    // Callers such as update already hold this lock, so it has to be re-entrant.
    ZBNodeSkinLock lock(skin);
    if (rowsDirty)
        rebuildRows();
    int32_t row = rowOfNode(treeId);
    if (row < 0) {
        // A node under a collapsed branch is shown first; one that is gone is not waited for.
        if (!revealNode(treeId)) {
            ZBLOG("browser: no node %d to select", treeId);
            return;
        }
        row = rowOfNode(treeId);
        if (row < 0)
            return;   // past the rows the browser shows
    }
    selectRow(row);
}

void ZBNodeBrowser::selectRow(int32_t row)
{
    // Only the rows losing and gaining the cursor outline are painted again.
    if (tableView) {
        // The old cursor row has to be invalidated before cursorRow is overwritten below, or its
        // outline would stay painted.
        tableView->invalidateRow(cursorRow);
        tableView->invalidateRow(row);
        tableView->scrollToRow(row);
    }
    cursorRow = row;

    const ZBBrowserItem& item = rows[size_t(row)].item;
    const int32_t slot = item.listSlot;
    // Without a main list view the callback is skipped as well, unlike in the explorer branch
    // below.
    if (ZBList* list = getListBySlot(slot); list && mainListView) {
        const int32_t kind = item.type;
        mainListView->setListMode(kind == RowCollection || kind == RowSearchResults || kind == 216 ? 0 : -1);
        mainListView->setList(list);
        if (listSelectedCallback)
            listSelectedCallback(slot, callbackParam, deck, this);
    }
    if (item.owner)
        item.owner->onNodeActivated(row, false, -1.0f, -1.0f);
    // Rows from RowDrive up to type 199 share the one explorer list, which is emptied and refilled
    // from the row's path at each selection.
    if (item.type >= RowDrive && item.type < 200) {
        const int32_t explorerSlot = getSpecialListSlot(Explorer);
        if (ZBList* explorer = getListBySlot(explorerSlot)) {
            explorer->clear();
            explorer->addFolder(item.path, false);
            if (mainListView) {
                mainListView->setListMode(0);
                mainListView->setList(explorer);
            }
            if (listSelectedCallback)
                listSelectedCallback(explorerSlot, callbackParam, deck, this);
        }
    }
}

// --- Expansion ------------------------------------------------------------------------------------------

void ZBNodeBrowser::toggleExpand(int32_t treeId)
{
    ZBNodeSkinLock lock(skin);
    const int32_t row = rowFor(treeId);
    if (row < 0 || !rows[size_t(row)].item.expandable)
        return;
    // Taken from the row because treeId may be -1, meaning the cursor row.
    const int32_t id = rows[size_t(row)].treeId;
    const ZBBrowserTreeNode* node = tree->findNode(id);
    if (!node)
        return;
    const bool expand = !rows[size_t(row)].expanded;
    // Collapsing this kind of folder drops its children and clears childrenLoaded, so the next
    // expansion lists the folder afresh.
    if (!expand && node->item.type == RowFolderFreedOnCollapse) {
        tree->removeChildren(id);
        ZBBrowserItem item = node->item;
        item.childrenLoaded = 0;
        tree->setNodeItem(id, item, node->expanded);
    }
    if (expand && !node->item.childrenLoaded) {
        if (!(folderLister ? folderLister(*this, id) : listFolder(id)))
            return;   // the folder cannot be listed: it stays closed
        // Listing may change the tree, so the node is looked up again rather than trusting the
        // earlier pointer.
        node = tree->findNode(id);
        if (!node)
            return;
    }
    // The tree's item, not the row's copy: a name changed without a redraw is kept.
    const ZBBrowserItem item = node->item;
    tree->setNodeItem(id, item, expand);
    // The direction is read from the row's flag, so it is updated at once: a second toggle before
    // the rebuild then goes the other way.
    rows[size_t(row)].expanded = expand ? 1 : 0;
    rowsDirty = 1;
}

int32_t ZBNodeBrowser::branchNode(int32_t branch) const
{
    switch (branch) {
    case 0: return userListsId;
    case 2: return favoritesId;
    case 3: return explorerId;
    default: break;
    }
    // Past the browser's own branches the table gives the plugin type: branch 4 maps to type 2,
    // branch 7 to type 8. A type with no plugin gives -1.
    if (branch < 0 || branch >= kBranchCount)
        return -1;
    ZBBrowserPlugin* plugin = getPluginByType(kBranchPluginTypes[size_t(branch)]);
    return plugin ? plugin->getRootNodeId() : -1;
}

bool ZBNodeBrowser::isBranchExpanded(int32_t branch)
{
    ZBNodeSkinLock lock(skin);
    const int32_t node = branchNode(branch);
    if (node < 0)
        return false;
    if (rowsDirty)
        rebuildRows();
    // A branch that has no row counts as collapsed, whatever its flag in the tree says.
    const ZBBrowserRow* row = getRow(rowOfNode(node));
    return row && row->expanded;
}

void ZBNodeBrowser::setBranchExpanded(int32_t branch, bool expanded)
{
    ZBNodeSkinLock lock(skin);
    const int32_t node = branchNode(branch);
    if (node < 0)
        return;
    if (rowsDirty)
        rebuildRows();
    if (const ZBBrowserRow* row = getRow(rowOfNode(node))) {
        // toggleExpand only flips, so it is called just when the state differs. It can also leave
        // the branch as it was, if the row is not expandable or its folder cannot be listed.
        if ((row->expanded != 0) != expanded)
            toggleExpand(node);
        return;
    }
    // Not shown: only the flag changes (no folder is listed for it).
    if (const ZBBrowserTreeNode* hidden = tree->findNode(node)) {
        const ZBBrowserItem item = hidden->item;
        tree->setNodeItem(node, item, expanded);
        rowsDirty = 1;
    }
}

// --- Order of the user lists --------------------------------------------------------------------------

void ZBNodeBrowser::refillUserLists()
{
    // The nodes are recreated in registry order, and each slot stores the id of its new node.
    // Slots stay the same throughout, so selections are carried over by slot, not by node id.
    tree->removeChildren(userListsId);
    ZBList::forEachRegisteredList([this](ZBList* list) {
        if (list->getType() != RowUserList)
            return;
        for (int32_t slot = 0; slot < kListSlots; ++slot) {
            ZBBrowserListSlot& entry = listSlots[size_t(slot)];
            if (entry.list != list)
                continue;
            ZBBrowserItem item = userListItem(list->getName());
            item.listSlot = slot;
            entry.treeId = tree->addNode(std::move(item), true, userListsId, -1);
            return;
        }
    });
}

void ZBNodeBrowser::rebuildUserLists(int32_t slot)
{
    ZBNodeSkinLock lock(skin);
    // Must be read before the refill; -1 asks to keep the list under the cursor selected.
    if (slot == -1)
        if (const ZBBrowserRow* row = getRow(cursorRow))
            slot = row->item.listSlot;
    refillUserLists();
    pendingSelectRow = cursorRow;
    pendingSelectSlot = slot;
    rowsDirty = 1;
}

bool ZBNodeBrowser::moveUserList(int32_t sourceSlot, int32_t targetSlot, bool after)
{
    ZBNodeSkinLock lock(skin);
    bool sourceShown = false, targetShown = false;
    for (int32_t row = 0; row < visibleRowCount; ++row) {
        sourceShown |= rows[size_t(row)].item.listSlot == sourceSlot;
        targetShown |= rows[size_t(row)].item.listSlot == targetSlot;
    }
    ZBList* source = getListBySlot(sourceSlot);
    ZBList* target = getListBySlot(targetSlot);
    // The registry move comes last in the condition, so a failed check leaves the order untouched.
    if (!sourceShown || !targetShown || !source || !target || !ZBList::moveInRegistry(source, target, after))
        return false;
    refillUserLists();
    pendingSelectRow = cursorRow;
    pendingSelectSlot = sourceSlot;
    rowsDirty = 1;
    return true;
}
