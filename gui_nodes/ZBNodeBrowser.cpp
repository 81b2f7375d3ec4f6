#include "gui_nodes/ZBNodeBrowser.h"

#include "common/ZBLanguage.h"
#include "common/ZBVocabulary.h"
#include "database/ZBList.h"
#include "gui_nodes/ZBNodePlaylist.h"

namespace {

ZBString languageText(const char* name)
{
    const int32_t id = getTextId(name);
    return id >= 0 ? getLanguageText(id) : ZBString(name);
}

}  // namespace

ZBNodeBrowser::ZBNodeBrowser(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
    addList(languageText("txt_database"), true, 200, 0, Collection);
    addList(languageText("txt_history"), true, 202, 0, History);
    addList(languageText("txt_automixplaylist"), true, 212, 0, Automix);
}

ZBNodeBrowser::~ZBNodeBrowser()
{
    // The views stop showing and observing the lists before the lists go.
    for (ZBNodePlaylist* view : {mainListView, sideListView})
        if (view) {
            view->setList(nullptr);
            view->setListOwner(nullptr);
        }
    for (Slot& slot : slots) {
        ZBList::unregister(slot.list);
        delete slot.list;
    }
}

int32_t ZBNodeBrowser::addList(const ZBString& name, bool persistent, int32_t listType, int32_t subtype,
                               int32_t kind)
{
    if (int32_t(slots.size()) >= kListSlots)
        return -1;
    slots.push_back({ZBList::create(name, persistent, listType, subtype), kind});
    return int32_t(slots.size()) - 1;
}

int32_t ZBNodeBrowser::getSpecialListSlot(int32_t kind) const
{
    if (kind == OtherList)
        return -1;
    for (size_t n = 0; n < slots.size(); ++n)
        if (slots[n].kind == kind)
            return int32_t(n);
    return -1;
}

ZBList* ZBNodeBrowser::getSpecialList(int32_t kind) const
{
    return getListBySlot(getSpecialListSlot(kind));
}

ZBList* ZBNodeBrowser::getListBySlot(int32_t slot) const
{
    return slot >= 0 && slot < int32_t(slots.size()) ? slots[size_t(slot)].list : nullptr;
}

int32_t ZBNodeBrowser::getListKind(int32_t slot) const
{
    return slot >= 0 && slot < int32_t(slots.size()) ? slots[size_t(slot)].kind : int32_t(OtherList);
}

ZBList* ZBNodeBrowser::getOrCreateList(const ZBString& name, int32_t listType, int32_t subtype)
{
    switch (listType) {
    case 210:
        return getListBySlot(addList(name, true, listType, subtype, OtherList));
    case 10: return getSpecialList(Explorer);
    case 200: return getSpecialList(Collection);
    case 202: return getSpecialList(History);
    case 212: return getSpecialList(Automix);
    case 215: return getSpecialList(SearchResults);
    case 217: return getSpecialList(KaraokeRotation);
    default: return nullptr;
    }
}

void ZBNodeBrowser::forgetListView(ZBNodePlaylist* view)
{
    if (mainListView == view)
        mainListView = nullptr;
    if (sideListView == view)
        sideListView = nullptr;
}

void ZBNodeBrowser::setPlaylists(ZBNodePlaylist* mainList, ZBNodePlaylist* sideList)
{
    for (ZBNodePlaylist* view : {mainListView, sideListView})
        if (view && view != mainList && view != sideList)
            view->setListOwner(nullptr);
    mainListView = mainList;
    sideListView = sideList;
    for (ZBNodePlaylist* view : {mainListView, sideListView})
        if (view)
            view->setListOwner(this);
    if (mainListView)
        mainListView->setList(getSpecialList(Collection));
    if (sideListView)
        sideListView->setList(getSpecialList(Automix));
}

bool ZBNodeBrowser::onEvent(int32_t kind, int32_t, float, float, int32_t, int32_t keyCode, int32_t modifiers,
                            int32_t, int32_t, int32_t, int16_t, int32_t)
{
    switch (kind) {
    case ZBNodeEventKey:
        return keyCallback ? keyCallback(keyCode, modifiers, this, keyCode) : false;
    case ZBNodeEventFocusGained:
    case ZBNodeEventFocusLost:
        if (focusCallback)
            focusCallback(kind == ZBNodeEventFocusGained ? 1 : 0, callbackParam, deck, this);
        return true;
    default:
        return false;
    }
}
