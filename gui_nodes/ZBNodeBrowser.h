#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBString.h"
#include "database/ZBBrowserHost.h"
#include "database/ZBBrowserItem.h"
#include "common/ZBSafeFile.h"
#include "database/ZBBrowserPluginMakers.h"
#include "database/ZBBrowserPluginShutdown.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBTableViewDelegate.h"
#include "gui_nodes/ZBBrowserRowPen.h"
#include "gui_nodes/ZBControlCallback.h"

class ZBBrowserTree;
struct ZBBrowserTreeNode;
class ZBList;
class ZBMenu;
class ZBNodeBrowser;
class ZBNodePlaylist;
class ZBTableView;

// One of the browser's list slots: the list it owns (null: the slot is free), the list's kind
// (ZBNodeBrowser::ListKind), the tree node of the list's row (-1 none) and the custom data a
// plugin keeps with the list.
struct ZBBrowserListSlot {
    ZBList* list = nullptr;
    int32_t kind = 11;
    int32_t treeId = -1;
    std::shared_ptr<ZBBrowserCustomData> customData;
    uint32_t generation = 0;   // how often the slot was freed; kept when it is freed
};

// A favourite folder: its caption, its path and the row kind its row gets (111 a folder without
// subfolders, 121 one with subfolders or a drive; a kind read from the file is kept as it is).
struct ZBBrowserFavorite {
    ZBString name;
    ZBString path;
    int32_t type = -1;
};

// One visible row: the node it shows, its depth below the root, its expanded flag and a copy of
// the node's item as of the last rebuild.
struct ZBBrowserRow {
    int32_t treeId = -1;
    int32_t depth = 0;
    uint8_t expanded = 0;
    ZBBrowserItem item;
};

// Lists the subfolders of a folder row (drive or folder, found by its node id) into the tree and
// marks the row's item loaded; false when the folder cannot be listed. The browser lists folders
// itself (ZBNodeBrowser::listFolder) unless one is installed (tests). GUI thread, under the skin
// lock.
using ZBBrowserFolderLister = bool (*)(ZBNodeBrowser& browser, int32_t treeId);

// The library browser node (skin element "browser", the control "browser"). It shows the source
// tree as indented rows in a scrolling table: the collection, the special lists, the user's
// playlists, the favourite folders, the folders of the computer and the roots its plugins add.
// Selecting a row hands the list behind it to the main list view; the side list view shows the
// automix list.
//
// The browser owns every track list of the program, each in one of its 4096 slots, and hosts the
// browser plugins (ZBBrowserHost), which add rows and lists through it.
//
// Threads: input, the application's calls and the plugins' callbacks run on the GUI thread, draw
// (which rebuilds the rows when they changed) on the render thread; all of them under the skin
// lock (the public operations take it themselves, passing through when it is held already), so a
// rebuild never meets a reader. Dialogs (names, the delete question) are asked before the lock is
// taken. The code is split: ZBNodeBrowser.cpp (construction, slots, lists),
// ZBNodeBrowserTree.cpp (rows, selection, expansion, branches, user-list order) and
// ZBNodeBrowserInput.cpp (attributes, drawing, events, list drags and drops).
class ZBNodeBrowser : public ZBDrawNode, public ZBTableViewDelegate, public ZBBrowserHost {
public:
    // Kinds of the list slots.
    enum ListKind : int32_t { Collection = 0, Explorer = 1, History = 2, Automix = 3, SearchResults = 6,
                              PluginSearch = 8, KaraokeRotation = 9, OtherList = 11 };
    // Row kinds (the item's type); a list's row has the list type given to ZBList::create.
    enum RowKind : int32_t { RowRoot = 0, RowExplorer = 10, RowFavorites = 11, RowDrive = 100,
                             RowFolderFreedOnCollapse = 101, RowFolder = 110, RowFavoriteFolder = 111,
                             RowFolderWithSubfolders = 120, RowFavoriteWithSubfolders = 121,
                             RowCollection = 200, RowHistory = 202, RowSpecialLists = 205, RowUserLists = 206,
                             RowUserList = 210, RowAutomix = 212, RowSearchResults = 215,
                             RowKaraokeRotation = 217, RowPlugin = -1 };
    static constexpr int32_t kMaxRows = 10000;
    static constexpr int32_t kMaxFavorites = 128;
    // The most tracks a library search shows.
    static constexpr int32_t kMaxSearchResults = 10000;
    static constexpr int32_t kBranchCount = 15;

    ZBNodeBrowser(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);
    ~ZBNodeBrowser() override;

    // --- ZBDrawNode ---------------------------------------------------------------------------------
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    void releaseTexture() override;
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    bool acceptsFocus() override { return true; }
    // A user list dragged inside this browser moves it before or after the row under the pointer.
    bool dropCallback(ZBDropPayload payload, float px, float py, bool query) override;
    void setMinimumSize(float minWidth, float minHeight) override;

    // --- ZBTableViewDelegate -------------------------------------------------------------------------
    int32_t rowCount(ZBTableView* view) override;
    bool hasUniformRowHeight(ZBTableView* view) override;
    int32_t rowHeight(int32_t row, ZBTableView* view) override;
    void drawRow(ZBRenderContext* renderContext, ZBTableViewCell* cell, ZBTableView* view) override;
    void rowClicked(int32_t row, float x, float yInRow, int32_t button, ZBTableView* view) override;
    void rowSwiped(int32_t row, ZBTableView* view) override;

    // --- ZBBrowserHost (the plugins) -----------------------------------------------------------------
    ZBBrowserTree& getTree() override { return *tree; }
    // Takes the first free slot and makes the list there; see ZBBrowserHost. A kind-9 list is a
    // singer list.
    int32_t addList(ZBString name, bool persistent, int32_t parentId, ZBBrowserItem* row, bool expanded,
                    int32_t* nodeIdOut, int32_t listType, int32_t listSubtype, int32_t listKind,
                    std::shared_ptr<ZBBrowserCustomData> customData) override;
    // Null for a negative, out-of-range or free slot.
    ZBList* getListBySlot(int32_t slot) override;
    std::shared_ptr<ZBBrowserCustomData> getSlotCustomData(int32_t slot) override;
    uint32_t getSlotGeneration(int32_t slot) override;
    bool removeChildRows(int32_t nodeId) override;
    void runLocked(const std::function<void()>& work) override;
    void setItemName(int32_t nodeId, const ZBString& name, bool redraw) override;
    void setTreeChanged(bool changed) override { rowsDirty = changed ? 1 : 0; }
    bool isTreeChanged() override { return rowsDirty != 0; }
    int32_t getVisibleRowCount() override { return visibleRowCount; }
    bool getVisibleRow(int32_t row, ZBBrowserItem* item, int32_t* nodeId) override;
    void showPluginMenu(int32_t typeId, float x, float y) override;

    // --- Lists ---------------------------------------------------------------------------------------
    // The slot's kind; OtherList for a negative or out-of-range slot.
    int32_t getListKind(int32_t slot) const;
    // The slot of a special kind's list, or -1 (kinds 4, 5, 7 and 10 have no list here).
    int32_t getSpecialListSlot(int32_t kind) const;
    ZBList* getSpecialList(int32_t kind);
    // Type 210 makes a new user list of that name; the types of the special lists answer the
    // existing one; others null.
    ZBList* getOrCreateList(const ZBString& name, int32_t listType, int32_t subtype);
    // A new user list under "User Lists", selected at the next update. An empty name asks for one
    // (the default name gets a counter: "New list1", "New list2"); a cancelled question gives -1.
    int32_t createUserList(ZBString name, int32_t* treeIdOut);
    // Deletes the user list of the row (treeId, or the cursor row for -1) after the question when
    // ask is set; other rows are left alone. The main list view is given the collection first.
    void deleteList(int32_t treeId, bool ask);
    // Renames the user list of the row (treeId or -1); an empty name asks for one.
    void renameList(int32_t treeId, ZBString name);
    // The list slot of a node's item; -1 with a log line for a missing node.
    int32_t slotOfNode(int32_t treeId);
    int32_t getListCount() const { return listCount; }
    // Only logs for a user list: list pictures are not shown in this program.
    void changeListImageFilename(int32_t treeId, const ZBString& fileName);

    // --- Rows, selection and branches ---------------------------------------------------------------
    // Shows the node's list. A node under a collapsed branch has its ancestors expanded first; a
    // node that is not in the tree is logged and ignored.
    void selectNode(int32_t treeId);
    // Moves the cursor by delta rows and selects the row there: 100 the last row, -100 the first.
    void moveCursor(int32_t delta);
    // Opens or closes the row of treeId (-1: the cursor row) when it can be expanded.
    void toggleExpand(int32_t treeId);
    void toggleSelectedExpand() { toggleExpand(-1); }
    // Top branches 0..14: "User Lists", the plugin of type 1, "Favorites", "Explorer", then the
    // plugins of types 2, 3, 4, 8, 9, 10, 11, 12, 6, 7, 5.
    void setBranchExpanded(int32_t branch, bool expanded);
    bool isBranchExpanded(int32_t branch);
    // Rebuilds the rows under "User Lists" in the order of the list registry, keeping the cursor
    // on the list of slot (-1: the cursor row's list).
    void rebuildUserLists(int32_t slot);
    // Moves the list of sourceSlot just before (or after) the list of targetSlot in the registry
    // and in the rows; false when either is not a row's list or the registry refuses.
    bool moveUserList(int32_t sourceSlot, int32_t targetSlot, bool after);
    // Stores the list views: the main one shows the collection, the side one the automix list.
    void setPlaylists(ZBNodePlaylist* mainList, ZBNodePlaylist* sideList);
    ZBNodePlaylist* getMainList() const { return mainListView; }
    ZBNodePlaylist* getSideList() const { return sideListView; }
    // A list view is going: the browser no longer hands it lists.
    void forgetListView(ZBNodePlaylist* view);
    // Rebuilds the rows when they changed and makes pending selections (from draw).
    void update();
    // The browser's own context menus of the cursor row, at skin position (x, y).
    void showContextMenu(float x, float y);

    // Lookups kept with the class for the plugins and the shell.
    ZBBrowserPlugin* getSelectedPlugin() const;
    int32_t getSelectedListKind() const;
    ZBList* getListByNode(int32_t treeId);
    ZBBrowserPlugin* getPluginByType(int32_t typeId) const;
    void selectCollection();

    // Null puts the browser's own folder listing back.
    static void setFolderLister(ZBBrowserFolderLister lister);

    // --- Favourites (ZBNodeBrowserFavorites.cpp) --------------------------------------------------------
    // Takes the first free of the 128 positions (nothing when all are taken) and adds the row under
    // "Favorites". The fourth argument is not read. Refreshes the rows unless noRefresh.
    void addFavorite(const ZBString& name, const ZBString& path, int32_t type, int32_t unused, bool noRefresh);
    // Adds a favourite for each "fav" element of the file, in file order; false when the file is
    // missing or not a favourites file (a damaged one is kept aside and never overwritten by a save
    // that changes nothing; its backup ".bak" is read instead).
    bool loadFavorites(const ZBString& path);
    // Writes the favourites through the safe write; an unchanged file is not written again. On a
    // failure the old file stays, the favourites stay in memory, and false is answered.
    bool saveFavorites(const ZBString& path);
    // The file text the favourites give now.
    std::string favoritesText() const;
    const ZBBrowserFavorite* getFavorite(int32_t position) const;

    // --- Folders (ZBNodeBrowserFolders.cpp) ------------------------------------------------------------
    // Fills "Explorer" again: the desktop and documents folders, then one row per drive.
    void buildExplorerTree();
    // Lists the subfolders of a folder row into the tree, once; false when it cannot be listed.
    bool listFolder(int32_t treeId);
    // The mount table the drive rows come from ("/proc/self/mounts"; tests give their own).
    static void setMountTable(const std::string& path);

    // --- Search and plugins (ZBNodeBrowserSearch.cpp) -----------------------------------------------------
    // pluginSearch: hands the text to the plugin whose search list is the cursor row. Otherwise
    // searches the library into "Search results" (word or simple search) and shows them,
    // remembering the row selected before the first search.
    void search(const ZBString& text, bool wordSearch, bool pluginSearch);
    // Back to the row selected before the search, or to the collection.
    void leaveSearch(bool toCollection);
    int32_t getPreSearchNode() const { return preSearchNode; }
    void startPlugins();
    void initServicePlugins();
    // Shutdown: waits (bounded) for every plugin's start-up, then deinit; later stop and waits
    // for its end. The caller holds no skin lock: the waits let the toolkit handle events.
    void waitPluginsInit();
    void deinitPlugins();
    // How the shutdown waits poll (the clock and the event pump); tests give their own.
    void setPluginWait(const ZBBrowserPluginWait& wait) { pluginWait = wait; }
    // Takes the root row of the plugin of that type out of the tree, with its rows.
    void removeSpecialListItem(int32_t typeId);
    // The plugin owning the first link prepares the tracks; true when none owns it.
    bool prepareTracks(const std::list<ZBString>& links, bool keep);

    // --- Menus (ZBNodeBrowserMenus.cpp) -----------------------------------------------------------------
    // A pick from any of the browser's menus; the cursor row is the subject.
    void menuItemCallback(int32_t index, int64_t value);
    void createBPMSupremeMenu();
    void createBeatLinkMenu();
    void createBeatLinkAltMenu();
    void createKCPMenu();
    void createKaraokeNetMenu();
    void createMusicWorxMenu();
    void createMuvikaMenu();
    void createSoundCloudMenu();
    void createTidalMenu();
    // The menu popped up last (null before the first); tests read its items.
    const ZBMenu* getLastMenu() const { return lastMenu; }

    // --- State for the shell and tests -----------------------------------------------------------------
    const ZBBrowserRow* getRow(int32_t row) const;
    int32_t getCursorRow() const { return cursorRow; }
    // The row showing the node, or -1.
    int32_t rowOfNode(int32_t treeId) const;
    const ZBBrowserListSlot& getSlot(int32_t slot) const { return listSlots[size_t(slot)]; }
    ZBTableView* getTableView() const { return tableView.get(); }
    int32_t getRowHeightPx() const { return rowHeightPx; }
    bool isFocused() const { return focused != 0; }
    const ZBString& getHomeFolder() const { return homeFolder; }
    int32_t getRootId() const { return rootId; }
    int32_t getCollectionId() const { return collectionId; }
    int32_t getExplorerId() const { return explorerId; }
    int32_t getFavoritesId() const { return favoritesId; }
    int32_t getSpecialListsId() const { return specialListsId; }
    int32_t getUserListsId() const { return userListsId; }
    int32_t getHistoryId() const { return historyId; }
    int32_t getSearchResultsId() const { return searchResultsId; }
    ZBBrowserPlugin* getPlugin(int32_t position) const { return plugins[size_t(position)].get(); }
    // Paints one row with the pen: background, cursor outline, caption and icon.
    void paintRow(ZBBrowserRowPen& pen, int32_t row, int32_t rowWidth, int32_t rowHeight);

    ZBControlCallback focusCallback = nullptr;
    ZBControlCallback listSelectedCallback = nullptr;
    ZBNodeKeyCallback keyCallback = nullptr;
    ZBNodeMenuCallback menuCallback = nullptr;
    ZBNodeSearchCallback searchCallback = nullptr;

private:
    void createRootTree();
    int32_t addNode(const ZBString& caption, int32_t kind, bool hasChildren, int32_t icon, int32_t parentId);
    ZBBrowserItem userListItem(const ZBString& name) const;
    void freeSlot(int32_t slot);
    // The row of treeId, or the cursor row for -1; -1 when there is none.
    int32_t rowFor(int32_t treeId) const;
    void rebuildRows();
    void appendRows(const ZBBrowserTreeNode* node, int32_t depth);
    // Children of "User Lists" again from the registry; under the registry's shared lock.
    void refillUserLists();
    // Selects a row of the current rows: cursor, list handed over, plugin and folder actions.
    void selectRow(int32_t row);
    // Expands every collapsed ancestor of the node in the tree; false for a missing node.
    bool revealNode(int32_t treeId);
    // The node of a top branch, or -1.
    int32_t branchNode(int32_t branch) const;
    void makeTableViewIfMissing();
    void drawIcon(ZBBrowserRowPen& pen, const ZBBrowserRow& row, float iconLeft, float iconTop);
    bool startListDrag(float px, float py);
    void onPointerMove(float px, float py);
    void onRightRelease(float px, float py);
    bool onKey(int32_t keyCode, int32_t modifiers);
    // Favourites, folders and menus.
    ZBBrowserItem folderItem(const ZBString& caption, const ZBString& path, int32_t kind, bool hasChildren) const;
    void removeFavoriteRow();
    ZBMenu* menuForRowKind(int32_t kind);
    ZBMenu* serviceMenu(int32_t typeId);
    std::unique_ptr<ZBMenu> newMenu();

    ZBNodePlaylist* mainListView = nullptr;   // not owned
    ZBNodePlaylist* sideListView = nullptr;
    int32_t rowHeightPx = 28;
    ZBString fontName;
    float fontSize = 14.0f;
    ZBRowColour fontColour{0, 0, 0, 1};
    ZBRowColour cursorColour{0, 0, 0, 1};
    ZBRowColour cursorColourActive{0, 0, 0, 1};
    ZBRowColour lineColour1{0, 0, 0, 1};
    ZBRowColour lineColour2{0x19 / 255.0f, 0x19 / 255.0f, 0x19 / 255.0f, 1};
    float iconX = -1, iconY = -1, iconSize = 16, iconSpace = 0;
    int32_t pendingSelectId = -1;
    int32_t pendingSelectRow = -1;
    int32_t pendingSelectSlot = -1;
    uint8_t focused = 0;
    uint8_t reselectPending = 0;
    uint8_t rowsDirty = 0;
    uint8_t rowLimitLogged = 0;
    std::unique_ptr<ZBTableView> tableView;
    ZBString homeFolder;
    int32_t cursorRow = -1;
    std::vector<ZBBrowserRow> rows;   // kMaxRows, made once
    int32_t visibleRowCount = 0;
    std::unique_ptr<ZBBrowserTree> tree;
    int32_t rootId = -1, collectionId = -1, explorerId = -1, favoritesId = -1, specialListsId = -1,
            userListsId = -1, historyId = -1, searchResultsId = -1;
    int32_t listCount = 0;
    std::vector<ZBBrowserListSlot> listSlots;   // kListSlots, made once
    int32_t automixSlot = -1;
    int32_t rotationSlot = -1;
    int32_t preSearchNode = -1;
    ZBBrowserPlugins plugins;
    ZBBrowserPluginWait pluginWait;
    std::array<std::unique_ptr<ZBBrowserFavorite>, kMaxFavorites> favorites;
    // loadFavorites' reading of one file: adds its favourites when it parses, nothing otherwise.
    ZBSavedFileState::Outcome readFavoritesFile(const std::string& file);
    ZBSavedFileState favoritesFile;
    // The browser's own menus and the service plugins' menus, built on first use.
    std::unique_ptr<ZBMenu> newListMenu, listMenu, folderMenu, favoriteMenu, userListMenu;
    std::unique_ptr<ZBMenu> bpmSupremeMenu, beatLinkMenu, beatLinkAltMenu, kcpMenu, karaokeNetMenu, musicWorxMenu,
        muvikaMenu, soundCloudMenu, tidalMenu;
    const ZBMenu* lastMenu = nullptr;
    int32_t menuPluginType = -1;   // the plugin whose menu is up; -1 for the browser's own
    std::vector<uint8_t> iconScratch;   // an icon of a skin picture without alpha, made four-channel
};
