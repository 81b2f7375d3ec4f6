/*
 * Keeps the browser's tree of rows and the lists behind them, and shows those lists in a main and
 * a side view. Lists live in a fixed array of slots: a row names its list by slot number, and the
 * slot names its row by tree id. The lookups read a separate array of visible rows, so changes to
 * the tree raise rowsDirty. Changes are made under the skin lock, while questions to the user are
 * asked before it is taken.
 */
#include "gui_nodes/ZBNodeBrowser.h"

#include <atomic>
#include <cstdlib>

#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBBrowserPlugin.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBList.h"
#include "gui/ZBMenu.h"
#include "gui/ZBTableView.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

// The user's home folder with a separator at the end; "/" when it is unknown.
ZBString userHomeFolder()
{
    const char* home = std::getenv("HOME");
    ZBString folder(home && home[0] ? home : "/");
    // The test avoids a doubled separator: /home/user becomes /home/user/, while / stays as it is.
    if (!folder.endsWith(ZBString("/")))
        folder += ZBString("/");
    return folder;
}

// Counts the default names given to new user lists, for the whole process.
std::atomic<int32_t> defaultNameCounter{0};

}  // namespace

ZBNodeBrowser::ZBNodeBrowser(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1), fontName("Arial"), homeFolder(userHomeFolder()),
      rows(size_t(kMaxRows)), tree(std::make_unique<ZBBrowserTree>(this)), listSlots(size_t(kListSlots))
{
    // Needs the tree and the slots, which the initialiser list has built by now at their full
    // size.
    createRootTree();
}

ZBNodeBrowser::~ZBNodeBrowser()
{
    // The views stop showing and observing the lists before the lists go.
    for (ZBNodePlaylist* view : {mainListView, sideListView})
        if (view) {
            view->setList(nullptr);
            view->setListOwner(nullptr);
        }
    tableView.reset();   // recycles its cells through this node while it is still whole
    for (int32_t slot = 0; slot < kListSlots; ++slot)
        freeSlot(slot);
    // Plugins go before the tree their rows live in.
    for (auto& plugin : plugins)
        plugin.reset();
}

int32_t ZBNodeBrowser::addNode(const ZBString& caption, int32_t kind, bool hasChildren, int32_t icon,
                               int32_t parentId)
{
    // Used for rows that get no list slot from addList. The returned tree id serves as the
    // parentId of the rows below, and the row starts expanded.
    ZBBrowserItem item;
    item.name = caption;
    item.type = kind;
    item.childrenLoaded = 1;
    item.expandable = hasChildren;
    item.icon = icon;
    return tree->addNode(std::move(item), true, parentId, -1);
}

void ZBNodeBrowser::createRootTree()
{
    // The calls run in the order in which the rows are added below the root. A parent's id must be
    // known before its children are added, so the history and the search results come after
    // specialListsId.
    rootId = addNode(languageTextOrName("txt_globalbrowser"), RowRoot, false, 0, -1);

    ZBBrowserItem collection;
    collection.type = RowCollection;
    collection.childrenLoaded = 1;
    collection.icon = 1;
    addList(languageTextOrName("txt_database"), true, rootId, &collection, true, &collectionId, 200, -1, Collection,
            nullptr);

    specialListsId = addNode(ZBString("Special Lists"), RowSpecialLists, false, 2, rootId);
    userListsId = addNode(ZBString("User Lists"), RowUserLists, true, 6, rootId);

    // Each plugin adds its root in position order (position 10 is the iTunes library's).
    plugins = makeBrowserPlugins(*this);
    for (auto& plugin : plugins)
        if (plugin)
            plugin->createRootNode(rootId);

    favoritesId = addNode(ZBString("Favorites"), RowFavorites, true, 8, rootId);

    ZBBrowserItem explorer;
    explorer.type = RowExplorer;
    explorer.childrenLoaded = 1;
    explorer.expandable = true;
    explorer.icon = 9;
    explorer.expandedIcon = 10;
    addList(ZBString("Explorer"), false, rootId, &explorer, true, &explorerId, 10, -1, Explorer, nullptr);

    // These two lists have no row in the tree, so their slot numbers are kept directly. The other
    // special lists are found through their tree ids in getSpecialListSlot.
    automixSlot = addList(languageTextOrName("txt_automixplaylist"), true, -1, nullptr, false, nullptr, 212, -1,
                          Automix, nullptr);
    rotationSlot = addList(languageTextOrName("txt_karaokerotation"), true, -1, nullptr, false, nullptr, 217, -1,
                           KaraokeRotation, nullptr);

    ZBBrowserItem history;
    history.type = RowHistory;
    history.childrenLoaded = 1;
    history.icon = 4;
    addList(languageTextOrName("txt_history"), true, specialListsId, &history, true, &historyId, 202, -1, History,
            nullptr);

    ZBBrowserItem results;
    results.type = RowSearchResults;
    results.childrenLoaded = 1;
    results.icon = 5;
    addList(ZBString("Search results"), false, specialListsId, &results, true, &searchResultsId, 215, -1,
            SearchResults, nullptr);
    buildExplorerTree();
}

// --- Slots ------------------------------------------------------------------------------------------

int32_t ZBNodeBrowser::addList(ZBString name, bool persistent, int32_t parentId, ZBBrowserItem* row, bool expanded,
                               int32_t* nodeIdOut, int32_t listType, int32_t listSubtype, int32_t listKind,
                               std::shared_ptr<ZBBrowserCustomData> customData)
{
    // Takes the first free slot, creates the list and, when a parent and a row are given, adds the
    // row that shows it. The result is the slot number, or -1 when the slots are full or no list
    // was made. createUserList calls this with the lock already held, so the lock has to allow
    // nesting on one thread.
    ZBNodeSkinLock lock(skin);
    if (nodeIdOut)
        *nodeIdOut = -1;
    int32_t slot = 0;
    while (slot < kListSlots && listSlots[size_t(slot)].list)
        ++slot;
    if (slot == kListSlots) {
        ZBLOG("no empty space found");
        return -1;
    }
    ZBList* list = ZBList::create(name, persistent, listType, listSubtype);
    if (!list) {
        ZBLOG("constructor memory failed");
        return -1;
    }
    ZBBrowserListSlot& entry = listSlots[size_t(slot)];
    entry.list = list;
    entry.treeId = -1;
    if (parentId >= 0 && row) {
        // The slot number goes into the item before the tree gets it; entry.treeId then points
        // back from the slot to the row.
        row->listSlot = slot;
        // A row without a name takes the list's name, which lets createRootTree leave it out.
        if (row->name.isEmpty())
            row->name = name;
        entry.treeId = tree->addNode(*row, expanded, parentId, -1);
        if (nodeIdOut)
            *nodeIdOut = entry.treeId;
        rowsDirty = 1;
    }
    entry.kind = listKind;
    entry.customData = std::move(customData);
    if (listKind == KaraokeRotation)
        list->setSingerList(true);
    ++listCount;
    return slot;
}

void ZBNodeBrowser::freeSlot(int32_t slot)
{
    // Deletes the list and empties the slot for addList to use again; an empty slot is left alone.
    // The caller must first take the list out of any view that shows it.
    ZBBrowserListSlot& entry = listSlots[size_t(slot)];
    if (!entry.list)
        return;
    ZBList::unregister(entry.list);
    delete entry.list;
    // The generation outlives the reset. Whoever noted slot 5 with generation 3 finds 4 there now
    // and can tell that the slot no longer holds the same list.
    const uint32_t generation = entry.generation + 1;
    entry = ZBBrowserListSlot();
    entry.generation = generation;
    --listCount;
}

ZBList* ZBNodeBrowser::getListBySlot(int32_t slot)
{
    // A slot outside the range gives null, so the -1 of slotOfNode or getSpecialListSlot can be
    // passed in directly. The list stays owned by its slot.
    return slot >= 0 && slot < kListSlots ? listSlots[size_t(slot)].list : nullptr;
}

std::shared_ptr<ZBBrowserCustomData> ZBNodeBrowser::getSlotCustomData(int32_t slot)
{
    return slot >= 0 && slot < kListSlots ? listSlots[size_t(slot)].customData : nullptr;
}

uint32_t ZBNodeBrowser::getSlotGeneration(int32_t slot)
{
    return slot >= 0 && slot < kListSlots ? listSlots[size_t(slot)].generation : 0;
}

bool ZBNodeBrowser::removeChildRows(int32_t nodeId)
{
    ZBNodeSkinLock lock(skin);
    ZBBrowserTreeNode* node = tree->findNode(nodeId);
    if (!node)
        return false;
    // The plugin lists shown by the rows below the node, collected before the rows go.
    std::vector<int32_t> doomed;
    // An explicit stack replaces recursion, so a deep tree does not load the call stack. It starts
    // with the children, so the node itself and its list stay.
    std::vector<const ZBBrowserTreeNode*> pending;
    for (const ZBBrowserTreeChildCell* cell = node->children; cell; cell = cell->next)
        pending.push_back(cell->node);
    while (!pending.empty()) {
        const ZBBrowserTreeNode* row = pending.back();
        pending.pop_back();
        const int32_t slot = row->item.listSlot;
        // The slot must point back to this very row, so a row whose slot now serves another one
        // frees nothing. The kind test keeps special lists such as the history alive.
        if (slot >= 0 && slot < kListSlots && listSlots[size_t(slot)].list && listSlots[size_t(slot)].treeId == row->id &&
            (listSlots[size_t(slot)].kind == PluginSearch || listSlots[size_t(slot)].kind == OtherList))
            doomed.push_back(slot);
        for (const ZBBrowserTreeChildCell* cell = row->children; cell; cell = cell->next)
            pending.push_back(cell->node);
    }
    tree->removeChildren(nodeId);
    for (int32_t slot : doomed) {
        ZBList* list = listSlots[size_t(slot)].list;
        // A view showing a list that goes shows the collection instead.
        for (ZBNodePlaylist* view : {mainListView, sideListView})
            if (view && view->getList() == list)
                view->setList(getSpecialList(Collection));
        freeSlot(slot);
    }
    rowsDirty = 1;
    return true;
}

void ZBNodeBrowser::runLocked(const std::function<void()>& work)
{
    ZBNodeSkinLock lock(skin);
    work();
}

int32_t ZBNodeBrowser::getListKind(int32_t slot) const
{
    // A slot outside the range also counts as OtherList, so that answer does not prove that a list
    // exists. deleteList therefore checks the slot first.
    return slot >= 0 && slot < kListSlots ? listSlots[size_t(slot)].kind : int32_t(OtherList);
}

int32_t ZBNodeBrowser::getSpecialListSlot(int32_t kind) const
{
    // Gives -1 when the row was never added or is no longer in the tree.
    auto slotOf = [this](int32_t treeId) {
        const ZBBrowserTreeNode* node = treeId >= 0 ? tree->findNode(treeId) : nullptr;
        return node ? node->item.listSlot : -1;
    };
    switch (kind) {
    case Collection: return slotOf(collectionId);
    case Explorer: return slotOf(explorerId);
    case History: return slotOf(historyId);
    case SearchResults: return slotOf(searchResultsId);
    case Automix: return automixSlot;
    case KaraokeRotation: return rotationSlot;
    default: return -1;   // kinds 4, 5, 7 and 10 have no list in this program
    }
}

ZBList* ZBNodeBrowser::getSpecialList(int32_t kind)
{
    return getListBySlot(getSpecialListSlot(kind));
}

int32_t ZBNodeBrowser::slotOfNode(int32_t treeId)
{
    // A bad id and an unknown node are logged and give -1; otherwise the row's own listSlot is
    // returned.
    if (!tree || treeId < 0) {
        ZBLOG("ERROR: getnode nodeId=%d", treeId);
        return -1;
    }
    const ZBBrowserTreeNode* node = tree->findNode(treeId);
    if (!node) {
        ZBLOG("ERROR: getnode stop (-1)");
        return -1;
    }
    return node->item.listSlot;
}

ZBList* ZBNodeBrowser::getListByNode(int32_t treeId)
{
    return getListBySlot(slotOfNode(treeId));
}

ZBBrowserItem ZBNodeBrowser::userListItem(const ZBString& name) const
{
    ZBBrowserItem item;
    item.name = name;
    item.type = RowUserList;
    item.childrenLoaded = 1;
    item.icon = 6;
    return item;
}

ZBList* ZBNodeBrowser::getOrCreateList(const ZBString& name, int32_t listType, int32_t subtype)
{
    // Only RowUserList creates a list, and it does so at each call without looking for one of the
    // same name. The other handled types return the list that createRootTree made.
    switch (listType) {
    case RowUserList: {
        ZBBrowserItem item = userListItem(name);
        return getListBySlot(addList(name, true, userListsId, &item, false, nullptr, RowUserList, subtype, OtherList,
                                     nullptr));
    }
    case RowExplorer: return getSpecialList(Explorer);
    case RowCollection: return getSpecialList(Collection);
    case RowHistory: return getSpecialList(History);
    case RowAutomix: return getSpecialList(Automix);
    case RowSearchResults: return getSpecialList(SearchResults);
    case RowKaraokeRotation: return getSpecialList(KaraokeRotation);
    default: return nullptr;   // 213, 214, 216 and 218 are never made here either
    }
}

// --- User lists ---------------------------------------------------------------------------------------

int32_t ZBNodeBrowser::createUserList(ZBString name, int32_t* treeIdOut)
{
    // An empty name means that the user is asked for one. If it is still empty after that, nothing
    // is created and both results are -1.
    if (treeIdOut)
        *treeIdOut = -1;
    if (name.isEmpty()) {
        const ZBString defaultName = languageTextOrName("txt_newplaylist_default_name");
        name = getTextFromUser(languageTextOrName("txt_list_name"), languageTextOrName("txt_enter_new_playlist_name"),
                               defaultName);
        // Only the default name, left unchanged, gets a number: the first such list in the process
        // ends in 1, the next in 2. A name typed by the user is taken as it is.
        if (!name.isEmpty() && name == defaultName)
            name = defaultName + ZBString(std::to_string(++defaultNameCounter));
    }
    if (name.isEmpty())
        return -1;
    // Taken only after the question, so drawing is not held up while the user types.
    ZBNodeSkinLock lock(skin);
    int32_t treeId = -1;
    ZBBrowserItem item = userListItem(name);
    const int32_t slot = addList(name, true, userListsId, &item, false, &treeId, RowUserList, -1, OtherList, nullptr);
    if (slot < 0)
        return -1;
    if (treeIdOut)
        *treeIdOut = treeId;
    const int32_t userListsRow = rowOfNode(userListsId);
    // toggleExpand would close a row that is open, so it is called only for a closed one.
    if (userListsRow >= 0 && !rows[size_t(userListsRow)].expanded)
        toggleExpand(userListsId);
    // The new list's row number depends on the visible rows, which are now out of date. The tree
    // id is kept instead for a later selection.
    cursorRow = -1;
    pendingSelectId = treeId;
    rowsDirty = 1;
    return slot;
}

void ZBNodeBrowser::deleteList(int32_t treeId, bool ask)
{
    // The tree id is remembered instead of the row number, because the visible rows can change
    // while the question is open.
    int32_t target = -1;
    {
        ZBNodeSkinLock lock(skin);
        const int32_t row = rowFor(treeId);
        if (row < 0 || rows[size_t(row)].item.type != RowUserList)
            return;
        target = rows[size_t(row)].treeId;
    }
    // The question is asked without the skin lock: the drawing goes on meanwhile.
    if (ask && !showMessageDialog(languageTextOrName("txt_confirm_delete_list"), ZBString()))
        return;
    ZBNodeSkinLock lock(skin);
    // Everything is looked up again under the second lock, as the list may have gone in the
    // meantime. The kind test keeps special lists from being deleted.
    const int32_t slot = slotOfNode(target);
    if (slot < 0 || !listSlots[size_t(slot)].list || getListKind(slot) != OtherList)
        return;
    // The list views let go of the list before it goes: a view shows the collection instead.
    ZBList* doomed = listSlots[size_t(slot)].list;
    if (mainListView && getSpecialListSlot(Collection) >= 0)
        mainListView->setList(getSpecialList(Collection));
    // This catches the side view, and also the main view when there is no collection to show. They
    // are left without a list, so that neither holds a pointer to the one deleted next.
    for (ZBNodePlaylist* view : {mainListView, sideListView})
        if (view && view->getList() == doomed)
            view->setList(nullptr);
    freeSlot(slot);
    tree->removeNode(target);
    cursorRow = 1;
    rowsDirty = 1;
}

void ZBNodeBrowser::renameList(int32_t treeId, ZBString name)
{
    ZBString caption;
    int32_t target = -1;
    {
        ZBNodeSkinLock lock(skin);
        const int32_t row = rowFor(treeId);
        if (row < 0 || rows[size_t(row)].item.type != RowUserList)
            return;
        target = rows[size_t(row)].treeId;
        caption = rows[size_t(row)].item.name;
    }
    if (name.isEmpty())
        name = getTextFromUser(languageTextOrName("txt_edit_list_name"),
                               languageTextOrName("txt_enter_new_playlist_name"), caption);
    if (name.isEmpty())
        return;
    ZBNodeSkinLock lock(skin);
    // Found again by its id, since the row may have gone while the user was typing.
    const ZBBrowserTreeNode* node = tree->findNode(target);
    if (!node)
        return;
    ZBBrowserItem item = node->item;
    item.name = name;
    // The name is held twice, in the list and in its row, so both are changed.
    if (ZBList* list = getListBySlot(item.listSlot))
        list->setName(name);
    // Passing the node's own expanded state back leaves the row open or closed as it was.
    tree->setNodeItem(target, item, node->expanded);
    rowsDirty = 1;
}

void ZBNodeBrowser::setItemName(int32_t nodeId, const ZBString& name, bool redraw)
{
    // Changes the row's caption only; a list behind it keeps its name, unlike in renameList. With
    // redraw false, a caller can change several rows and have the visible ones rebuilt once at the
    // end.
    ZBNodeSkinLock lock(skin);
    const ZBBrowserTreeNode* node = tree->findNode(nodeId);
    if (!node)
        return;
    ZBBrowserItem item = node->item;
    item.name = name;
    tree->setNodeItem(nodeId, item, node->expanded);
    if (redraw)
        rowsDirty = 1;
}

void ZBNodeBrowser::changeListImageFilename(int32_t treeId, const ZBString& fileName)
{
    const int32_t row = rowFor(treeId);
    if (row >= 0 && rows[size_t(row)].item.type == RowUserList && !fileName.isEmpty())
        ZBLOG("TODO: IMPLEMENT ME");
}

// --- Lookups --------------------------------------------------------------------------------------------

bool ZBNodeBrowser::getVisibleRow(int32_t row, ZBBrowserItem* item, int32_t* nodeId)
{
    // The limit is visibleRowCount, as rows has a fixed size and entries past the count are not
    // current. On false neither output is written, and either pointer may be null.
    if (row < 0 || row >= visibleRowCount)
        return false;
    if (item)
        *item = rows[size_t(row)].item;
    if (nodeId)
        *nodeId = rows[size_t(row)].treeId;
    return true;
}

const ZBBrowserRow* ZBNodeBrowser::getRow(int32_t row) const
{
    // The pointer leads into the rows array, so what it shows changes when the visible rows are
    // rebuilt.
    return row >= 0 && row < visibleRowCount ? &rows[size_t(row)] : nullptr;
}

ZBBrowserPlugin* ZBNodeBrowser::getSelectedPlugin() const
{
    // A cursor row of -1, meaning no selection, passes through getRow and gives null.
    const ZBBrowserRow* row = getRow(cursorRow);
    return row ? row->item.owner : nullptr;
}

int32_t ZBNodeBrowser::getSelectedListKind() const
{
    const ZBBrowserRow* row = getRow(cursorRow);
    return row ? getListKind(row->item.listSlot) : int32_t(OtherList);
}

ZBBrowserPlugin* ZBNodeBrowser::getPluginByType(int32_t typeId) const
{
    for (const auto& plugin : plugins)
        if (plugin && plugin->getTypeId() == typeId)
            return plugin.get();
    return nullptr;
}

void ZBNodeBrowser::selectCollection()
{
    if (collectionId >= 0)
        selectNode(collectionId);
}

// --- List views -------------------------------------------------------------------------------------------

void ZBNodeBrowser::forgetListView(ZBNodePlaylist* view)
{
    // The view is only compared and not called. Both places are tested, because one view may fill
    // both.
    if (mainListView == view)
        mainListView = nullptr;
    if (sideListView == view)
        sideListView = nullptr;
}

void ZBNodeBrowser::setPlaylists(ZBNodePlaylist* mainList, ZBNodePlaylist* sideList)
{
    ZBNodeSkinLock lock(skin);
    // Only views that drop out lose their owner; one that stays or changes places keeps it.
    for (ZBNodePlaylist* view : {mainListView, sideListView})
        if (view && view != mainList && view != sideList)
            view->setListOwner(nullptr);
    mainListView = mainList;
    sideListView = sideList;
    for (ZBNodePlaylist* view : {mainListView, sideListView})
        if (view)
            view->setListOwner(this);
    // The views show something from the start; the next update selects the cursor row again
    // (the collection when nothing is selected yet).
    if (mainListView)
        mainListView->setList(getSpecialList(Collection));
    if (sideListView)
        sideListView->setList(getSpecialList(Automix));
    // A selection that is already waiting, such as a list just created, is not replaced by the
    // collection.
    if (cursorRow < 0 && pendingSelectId < 0)
        pendingSelectId = collectionId;
    reselectPending = 1;
}


