#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "common/ZBString.h"
#include "database/ZBBrowserCustomData.h"
#include "database/ZBBrowserItem.h"

class ZBBrowserTree;
class ZBList;

// What a browser plugin may ask of the library browser that hosts it. The skin's browser node
// implements it (gui_nodes/); tests implement it with a recording host. Every call comes from
// the GUI thread under the skin lock: from the browser's own calls into a plugin or from a
// service's result callback run on the dispatcher's "main" queue.
class ZBBrowserHost {
public:
    // Browser list kinds a plugin passes to addList.
    static constexpr int32_t kListKindPluginSearch = 8;   // the browser hands searches to the plugin
    static constexpr int32_t kListKindSingers = 9;        // a karaoke singer list
    static constexpr int32_t kListKindPlugin = 11;        // every other plugin list
    static constexpr int32_t kListSlots = 4096;

    virtual ~ZBBrowserHost() = default;

    // The browser's tree of rows. Plugins add and remove their rows on it directly (addNode,
    // removeChildren) and keep node ids, never node pointers.
    virtual ZBBrowserTree& getTree() = 0;

    // Takes the first free of the browser's list slots and makes a track list there (name,
    // persistent flag, type, subtype); nodeIdOut, when given, is set to -1 first. When parentId
    // is 0 or more and row is given, writes the slot into row->listSlot, adds a copy of the row
    // under the parent (appended, expanded as given) and stores the new node id with the slot
    // and through nodeIdOut. The slot keeps kind and customData. Returns the slot, or -1 after
    // logging "no empty space found" (every slot taken) or "constructor memory failed" (the list
    // could not be made). Plugins pass persistent false, type -1, subtype -1 and kind 8 for a
    // search list or 11 for any other list.
    virtual int32_t addList(ZBString name, bool persistent, int32_t parentId, ZBBrowserItem* row, bool expanded,
                            int32_t* nodeIdOut, int32_t listType, int32_t listSubtype, int32_t listKind,
                            std::shared_ptr<ZBBrowserCustomData> customData) = 0;
    // The list held in the slot; null for a negative slot or a slot without a list.
    virtual ZBList* getListBySlot(int32_t slot) = 0;
    // The custom data stored with the slot; null when the slot has none or is out of range.
    virtual std::shared_ptr<ZBBrowserCustomData> getSlotCustomData(int32_t slot) = 0;
    // How often the slot has been freed: a request that remembers slot and generation finds out
    // whether the list it was made for is still the one in the slot. 0 out of range.
    virtual uint32_t getSlotGeneration(int32_t slot) = 0;
    // Removes every child row of the node (false for an unknown id) and frees the plugin list
    // slots (kinds 8 and 11) those rows showed: the lists go with their rows, so refreshing a
    // service never runs the browser out of slots. A list view showing such a list shows the
    // collection instead.
    virtual bool removeChildRows(int32_t nodeId) = 0;
    // Runs work under the browser's skin lock (re-entrant on this thread). A service's result
    // callback, run from the "main" queue, enters the browser through it; work must not open a
    // window or a box (those run after the lock is released).
    virtual void runLocked(const std::function<void()>& work) = 0;
    // Replaces the name of the row with that node id, keeping the rest of its item and its
    // expanded flag; nothing changes for an unknown id. refresh sets the tree-changed flag.
    virtual void setItemName(int32_t nodeId, const ZBString& name, bool refresh) = 0;

    // Plugins set the flag after changing rows; the browser's next update rebuilds its visible
    // rows from the tree (the root, then the rows of expanded nodes depth-first) and clears it.
    virtual void setTreeChanged(bool changed) = 0;
    virtual bool isTreeChanged() = 0;

    // The visible rows as of the last rebuild: the row index is what onNodeActivated receives.
    virtual int32_t getVisibleRowCount() = 0;
    // A copy of the row's item (with its listSlot and customData) and its node id; false for a
    // row out of range.
    virtual bool getVisibleRow(int32_t row, ZBBrowserItem* item, int32_t* nodeId) = 0;

    // Pops up the context menu of the plugin type at x, y (skin coordinates). A pick with a
    // value from 500 to 591 goes to the onMenuCommand of the plugin of that type.
    virtual void showPluginMenu(int32_t typeId, float x, float y) = 0;
};
