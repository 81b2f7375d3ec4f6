#pragma once

#include <array>
#include <memory>
#include <vector>

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

class ZBList;
class ZBNodePlaylist;

// The library browser node ("browser"). It owns the program's track lists: the collection, the
// history and the automix list exist from construction, user lists are added on demand. It
// hands the main list view the list it selects and the side list view the automix list. This
// form keeps the lists, the list views and the callbacks; the tree, plugins, favourites and
// drawing come with the node's full form. Under the skin lock.
class ZBNodeBrowser : public ZBDrawNode {
public:
    // Kinds of the special lists.
    enum ListKind : int32_t { Collection = 0, Explorer = 1, History = 2, Automix = 3, SearchResults = 6,
                              KaraokeRotation = 9, OtherList = 11 };
    static constexpr int32_t kListSlots = 4096;

    ZBNodeBrowser(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);
    ~ZBNodeBrowser() override;

    // The list of a special kind, or null.
    ZBList* getSpecialList(int32_t kind) const;
    int32_t getSpecialListSlot(int32_t kind) const;
    // The kind of a slot's list; OtherList for a negative or free slot.
    int32_t getListKind(int32_t slot) const;
    ZBList* getListBySlot(int32_t slot) const;
    // Type 210 makes a new user list of that name; the types of the special lists (200 the
    // collection, 202 the history, 212 the automix list) answer the existing one; others null.
    ZBList* getOrCreateList(const ZBString& name, int32_t listType, int32_t subtype);
    // Stores the two list views and shows the collection in the main one and the automix list
    // in the side one.
    void setPlaylists(ZBNodePlaylist* mainList, ZBNodePlaylist* sideList);
    ZBNodePlaylist* getMainList() const { return mainListView; }
    ZBNodePlaylist* getSideList() const { return sideListView; }
    // A list view is going: the browser no longer hands it lists.
    void forgetListView(ZBNodePlaylist* view);

    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    bool acceptsFocus() override { return true; }

    ZBNodeKeyCallback keyCallback = nullptr;
    ZBNodeMenuCallback menuCallback = nullptr;
    ZBNodeSearchCallback searchCallback = nullptr;
    ZBControlCallback focusCallback = nullptr;
    ZBControlCallback listSelectedCallback = nullptr;

private:
    struct Slot {
        ZBList* list = nullptr;   // owned
        int32_t kind = OtherList;
    };
    int32_t addList(const ZBString& name, bool persistent, int32_t listType, int32_t subtype, int32_t kind);

    std::vector<Slot> slots;
    ZBNodePlaylist* mainListView = nullptr;
    ZBNodePlaylist* sideListView = nullptr;
};
