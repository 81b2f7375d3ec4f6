/*
 * Turns control callbacks, menu commands, dropped files and window keys into operations on the
 * track lists, the browser and the search field. Commands that go through currentList act on the
 * list of activeListNode, which listFocusCallback records, and fall back to the playlist's list.
 * FClearList, FListNew and FListDelete put their work off through afterEvent and look up their
 * list or browser again when it runs. The search functions share pluginSearchActive:
 * browserSearchCallback switches it, and it decides whether typing or Enter starts a search.
 */
#include "main_dj/lists/ListControls.h"

#include <atomic>
#include <functional>
#include <iterator>

#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "database/ZBList.h"
#include "gui/ZBKeyCodes.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodeEditText.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlBindingTable.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/video/KaraokeRotation.h"
#include "main_dj/lists/KeyAnalysisQueue.h"
#include "main_dj/lists/ListDialogs.h"

namespace {

ZBDrawNode* globalControl(ZBSkin& skin, const char* name)
{
    return skin.getControl(getActionId(name), -1);
}

// Inclusive on every side, on the node's absolute place; the far edges truncated to whole pixels.
bool containsPoint(const ZBDrawNode* node, int32_t px, int32_t py)
{
    // A null node contains no point, so onFilesDropped can pass the result of a failed lookup
    // straight in.
    if (!node)
        return false;
    const float left = node->getAbsoluteX();
    const float top = node->getAbsoluteY();
    // With left 10.5 and width 100, px 11 is the first column inside and 110 the last: 10.5 <= 10
    // fails, and the far edge 110.5 is cut to 110.
    return left <= float(px) && px <= int32_t(left + node->width) && top <= float(py) &&
           py <= int32_t(top + node->height);
}

// The deck of the deck drop target (title, waveform, platter...) under the point, or -1.
int32_t deckUnder(ZBSkin& skin, int32_t px, int32_t py)
{
    // Climbs from the hit node through its parents, so a point on a child of a drop target counts
    // as the target. A matching control whose deck is neither 0 nor 1 is passed over and the climb
    // goes on.
    for (ZBDrawNode* node = skin.hitTest(skin.getRoot(), float(px), float(py)); node; node = node->parent)
        for (const char* name : deckDropTargets)
            if (node->controlId == getActionId(name) && (node->deck == 0 || node->deck == 1))
                return node->deck;
    return -1;
}

} // namespace

void listFocusCallback(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("listFocusCallback", value, tag, deck, node);
    // Other values leave activeListNode alone, so the last list recorded stays the target of the
    // commands.
    if (value == 1 && node)
        activeListNode = node;
}

// Compares the focus node itself with the skin's controls: 1 is the browser, 2 the sidelist, and 0
// anything else, which includes the playlist, no focus and no main window.
int32_t getFocusedList()
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return 0;
    ZBDrawNode* focus = skin->getFocusNode();
    if (!focus)
        return 0;
    if (focus == globalControl(*skin, "browser"))
        return 1;
    if (focus == globalControl(*skin, "sidelist"))
        return 2;
    return 0;
}

ZBList* listOfListNode(ZBDrawNode* node)
{
    auto* listNode = dynamic_cast<ZBNodePlaylist*>(node);
    if (!listNode)
        return nullptr;
    // The pending list counts only while the node has no current one, so a command given in
    // between can still reach a list. The result may be null and has to be tested.
    return listNode->getList() ? listNode->getList() : listNode->getPendingList();
}

void onFilesDropped(int32_t x, int32_t y, const std::vector<ZBString>& names)
{
    ZBLOG("dropped on app (from external app)");
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return;
    // Held from the hit test until the names are handed over, so the target is found and used
    // under one lock.
    ZBSkin::LockGuard guard(*skin);
    // The ratios bring the drop point into the coordinates the hit tests use. With ratioWidth 1.5,
    // an x of 101 becomes 151.5 and is cut to 151.
    const int32_t px = int32_t(float(x) * skin->ratioWidth);
    const int32_t py = int32_t(float(y) * skin->ratioHeight);
    // On a deck, as its hint says, the first file loads there (a new file joins the library too).
    if (const int32_t deck = deckUnder(*skin, px, py); deck >= 0) {
        ZBLOG("dropped on deck %d (x=%d, y=%d)", int(deck), int(px), int(py));
        if (!names.empty())
            loadTrackIntoDeck(names.front(), ZBString(), nullptr, deck, 0.0f);
        // A drop on a deck ends here even without names, so it is not added to a list as well.
        return;
    }
    ZBDrawNode* playlist = globalControl(*skin, "playlist");
    ZBDrawNode* sidelist = globalControl(*skin, "sidelist");
    // The playlist is the default, so a drop outside both lists still goes to it.
    ZBDrawNode* target = playlist;
    if (containsPoint(playlist, px, py)) {
        ZBLOG("dragging files over PLAYLIST (x=%.1f, y=%.1f)", double(px), double(py));
    } else if (containsPoint(sidelist, px, py)) {
        ZBLOG("dragging files over SIDELIST (x=%.1f, y=%.1f)", double(px), double(py));
        target = sidelist;
    } else {
        ZBLOG("dragging files over (x=%.1f, y=%.1f)", double(px), double(py));
    }
    if (ZBList* list = listOfListNode(target))
        list->addDroppedNames(names);
}

// --- List commands, search field, menus and keys ------------------------------------------------

namespace {

// The cast gives null both for a missing control and for one of another type, so callers need a
// single test. The same holds for browserNode and searchField.
ZBNodePlaylist* playlistNode()
{
    return dynamic_cast<ZBNodePlaylist*>(mainSkinControl("playlist"));
}

ZBNodeBrowser* browserNode()
{
    return dynamic_cast<ZBNodeBrowser*>(mainSkinControl("browser"));
}

ZBNodeEditText* searchField()
{
    return dynamic_cast<ZBNodeEditText*>(mainSkinControl("et_search"));
}

// The list the commands act on: the active list node's, else the playlist's.
ZBList* currentList()
{
    // Without a main window there is no current list, even if activeListNode is still set.
    if (!mainWindowSkin())
        return nullptr;
    // The playlist also steps in when activeListNode is set but is no playlist node or has no list
    // yet.
    if (ZBList* list = listOfListNode(activeListNode))
        return list;
    return listOfListNode(playlistNode());
}

// Questions and dialogs open once the event that asked for them has returned.
void afterEvent(std::function<void()> action)
{
    // Without a dialog handler the action is dropped, not run at once.
    if (ZBDialogHandler* dialogs = getDialogHandler())
        dialogs->callAfter(std::move(action));
}

// Runs work on the nodes of the main skin under its lock; nothing without a main window.
void withMainSkin(const std::function<void(ZBSkin&)>& work)
{
    if (ZBSkin* skin = mainWindowSkin()) {
        // The lock is held until work returns, so work should both look up its nodes and use them,
        // and keep no pointer for later.
        ZBSkin::LockGuard guard(*skin);
        work(*skin);
    }
}

// Leaves the focus where it is when the skin has no control of that name.
void focusControl(const char* name)
{
    if (ZBSkin* skin = mainWindowSkin())
        if (ZBDrawNode* node = globalControl(*skin, name))
            skin->setFocusNode(node);
}

// The search field's text, marked as a singer search while `search_singers` is on.
ZBString searchText()
{
    ZBNodeEditText* field = searchField();
    ZBString text = field ? field->getText() : ZBString();
    // The marker is added even to an empty text: "love" becomes "s:love" and an empty field gives
    // "s:". A test for an empty search therefore has to accept both "" and "s:".
    if (getSwitchState(mainSkinControl("search_singers")))
        text = ZBString("s:") + text;
    return text;
}

// Plugin lists search through their plugin when Enter is pressed instead of at every keystroke.
bool pluginSearchActive = false;

// The caller passes its own __func__ as name, because __func__ used in here would report this
// helper to the observer.
void withCurrentList(const char* name, int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node,
                     const std::function<void(ZBList&)>& work)
{
    // Comes before the lookup, so the observer hears of the command even when there is no list to
    // work on.
    notifyControlCallbackObserver(name, value, tag, deck, node);
    if (ZBList* list = currentList())
        work(*list);
}

constexpr int32_t kFilterButtonCount = 3;
// The index doubles as the tag tested in FListFilter and as the media type of the filter, so the
// order of the names must stay in step with both.
constexpr const char* kFilterButtons[kFilterButtonCount] = {"list_filter_audio", "list_filter_video",
                                                           "list_filter_karaoke"};

void showOnlyFilterButton(int32_t mediaType)
{
    // Sets every button, which makes them exclude one another. A mediaType of 1 leaves only
    // list_filter_video on; -1 matches no index and turns them all off.
    for (int32_t type = 0; type < kFilterButtonCount; ++type)
        setSwitchState(mainSkinControl(kFilterButtons[type]), type == mediaType, false);
}

// The sidelist's drop-down entries name these browser lists, in order.
constexpr int32_t kKaraokeCatalogue = 10;
// FSidelistDropdownOnChange indexes this table with the drop-down's value, so 0 gives Automix and
// 2 gives kKaraokeCatalogue. setListFilter walks the same table to exempt these lists from
// filtering, so a new entry changes both.
constexpr int32_t kSidelistListKinds[] = {ZBNodeBrowser::Automix, ZBNodeBrowser::KaraokeRotation, kKaraokeCatalogue};

} // namespace

void FClearList(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    ZBList* list = currentList();
    if (!list || list->getCount() < 1)
        return;
    ZBLOG("TODO: IMPLEMENT ME");
    afterEvent([] {
        if (!showMessageDialog(languageText("txt_confirm_clear_list"), languageText("txt_confirm_clear")))
            return;
        ZBLogging::getInstance()->log(__FILE__, __LINE__, "FClearList", "TODO: IMPLEMENT ME");
        // The question was asked before the skin lock is taken, so the lock is not held while the
        // user decides. The list is looked up again because the current one may have changed
        // meanwhile.
        withMainSkin([](ZBSkin&) {
            if (ZBList* list = currentList())
                list->clear();
        });
    });
}

void FDragTop(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    withCurrentList(__func__, value, tag, deck, node, [](ZBList& list) { list.moveItemToTop(-1); });
}

void FDragBottom(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    withCurrentList(__func__, value, tag, deck, node, [](ZBList& list) { list.moveItemToBottom(-1); });
}

void FDragUp(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    withCurrentList(__func__, value, tag, deck, node, [](ZBList& list) { list.moveItemUp(-1); });
}

void FDragDown(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    withCurrentList(__func__, value, tag, deck, node, [](ZBList& list) { list.moveItemDown(-1); });
}

void setSidelistHid(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    // The control's tag is the value handed to setHid, so controls with different tags can share
    // this command.
    withCurrentList(__func__, value, tag, deck, node, [tag](ZBList& list) { list.setHid(tag, -1); });
}

void FShuffle(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    withCurrentList(__func__, value, tag, deck, node, [](ZBList& list) { list.shuffle(); });
}

void setListFilter(const int32_t* genres, int32_t mediaType, int32_t yearFrom, int32_t yearTo, int32_t bpmFrom,
                   int32_t bpmTo, const ZBString& artist, const ZBString& title, bool newOnly)
{
    // The lists that feed automix and karaoke always show everything they hold.
    if (ZBNodeBrowser* browser = browserNode())
        for (const int32_t kind : kSidelistListKinds)
            if (ZBList* list = browser->getSpecialList(kind))
                list->setFilterEnabled(false);
    ZBList::setFilterAll(genres, mediaType, yearFrom, yearTo, bpmFrom, bpmTo, artist, title, newOnly, -1, -1, false);
}

void FListFilter(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (!mainWindowSkin())
        return;
    // The button has toggled already: on filters by its media type, off (or "all") clears.
    if (tag >= 0 && tag < kFilterButtonCount && getSwitchState(node)) {
        // Only the media type carries a value, and it is the button's tag: tag 2 filters by type 2
        // and then leaves list_filter_karaoke lit.
        setListFilter(nullptr, tag, -1, -1, -1, -1, ZBString(), ZBString(), false);
        showOnlyFilterButton(tag);
        return;
    }
    ZBList::clearAllFilters(false);
    // A clear can come from a control that is none of the three filter buttons, so the lit one has
    // to be switched off here.
    showOnlyFilterButton(-1);
}

void FListNew(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (!browserNode())
        return;
    // The browser asks for the name.
    afterEvent([] {
        withMainSkin([](ZBSkin&) {
            // Looked up again, since the test above was made during the click and this runs later.
            if (ZBNodeBrowser* browser = browserNode())
                browser->createUserList(ZBString(), nullptr);
        });
    });
}

void FListDelete(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // Spares queuing work that has no browser to act on; the queued call makes its own lookup.
    if (!browserNode())
        return;
    afterEvent([] {
        withMainSkin([](ZBSkin&) {
            if (ZBNodeBrowser* browser = browserNode())
                browser->deleteList(-1, true);
        });
    });
}

void FListSort(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    auto* listNode = dynamic_cast<ZBNodePlaylist*>(activeListNode);
    ZBDrawNode* sortButton = mainSkinControl("list_sort");
    // There is no fall-back to the playlist as in currentList: the menu is opened by a node, so
    // without an active list node nothing happens.
    if (!listNode || !sortButton)
        return;
    // The menu opens at the list_sort button, whichever control sent the command.
    listNode->showSortMenu(sortButton->getAbsoluteX(), sortButton->getAbsoluteY());
}

void FShowHints(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // Only the preference is written here; no control is changed directly.
    if (ZBPreferences* preferences = getPreferences())
        preferences->setInt("ShowHints", value, false, ZBPreferences::SkinControl);
}

void FSidelistList(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // Selects the drop-down's entry and does not set the list itself. The tag follows the order of
    // kSidelistListKinds, so 1 is the karaoke rotation.
    if (auto* dropDown = dynamic_cast<ZBNodeDropDown*>(mainSkinControl("dropdown_sidelist")))
        dropDown->setSelection(tag, true);
}

void FSidelistDropdownOnChange(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    ZBLOG("FSidelistDropdownOnChange param=%d, tag=%d, deck=%d", int(value), int(tag), int(deck));
    ZBNodeBrowser* browser = browserNode();
    auto* sidelist = dynamic_cast<ZBNodePlaylist*>(mainSkinControl("sidelist"));
    // The value is used as an index below, so it is checked against the table's size first; a
    // negative selection is ignored.
    if (!browser || !sidelist || value < 0 || value >= int32_t(std::size(kSidelistListKinds)))
        return;
    ZBList* list = browser->getSpecialList(kSidelistListKinds[value]);
    // A kind the browser has no list for shows automix instead. If that is missing too, the
    // sidelist keeps the list it has.
    if (!list)
        list = browser->getSpecialList(ZBNodeBrowser::Automix);
    if (list)
        sidelist->setList(list);
}

void clearSearchField(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    ZBNodeEditText* field = searchField();
    if (!field)
        return;
    // Only the search made while typing is left; in plugin mode the browser is not told.
    if (!pluginSearchActive)
        if (ZBNodeBrowser* browser = browserNode())
            browser->leaveSearch(false);
    // The order matters: the focus moves away before the field is emptied.
    focusControl("playlist");
    // An empty field without the focus shows the "search" hint itself.
    field->setText(ZBString());
}

void FSearch(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    ZBNodeEditText* field = searchField();
    if (!field)
        return;
    switch (value) {
    case ZBNodeEditText::UserEdit:
        // Searches at every edit, except in plugin mode, where FSearchRelease starts the search on
        // Enter.
        if (!pluginSearchActive)
            if (ZBNodeBrowser* browser = browserNode())
                browser->search(searchText(), true, false);
        break;
    case ZBNodeEditText::EditingBegan: {
        // A field still holding the hint as its text (marked or not) starts empty.
        const ZBString& hint = field->getPlaceholder();
        if (field->getText() == hint || field->getText() == ZBString("s:") + hint)
            field->setText(ZBString());
        break;
    }
    case ZBNodeEditText::EditingEnded: {
        const ZBString text = searchText();
        // A lone singer marker counts as empty. Any other text is kept, so its search stays in
        // place when editing ends.
        if (text.isEmpty() || text == ZBString("s:"))
            clearSearchField(0, 0, -1, nullptr);
        break;
    }
    default:
        break;
    }
}

void FSearchRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    ZBNodePlaylist* playlist = playlistNode();
    // Without a playlist no key is handled here, not even Escape.
    if (!playlist)
        return;
    switch (value) {
    case ZBKeyUp:
    case ZBKeyDown:
        // Up is one row back and Down one row forward. The focus then moves to the playlist, so
        // the keys that follow go there and not to the search field.
        playlist->moveCursor(value == ZBKeyUp ? -1 : 1);
        focusControl("playlist");
        break;
    case ZBKeyEnter:
        // In plugin mode Enter starts the search and the focus stays in the field. Otherwise
        // typing has already searched, so Enter falls through and acts like Tab.
        if (pluginSearchActive) {
            if (ZBNodeBrowser* browser = browserNode())
                browser->search(searchText(), true, true);
            break;
        }
        [[fallthrough]];
    case ZBKeyTab:
        // Moves the cursor only while there is no cursor row, so an existing position is kept.
        if (playlist->getCursorRow() < 0)
            playlist->moveCursor(-1);
        focusControl("playlist");
        break;
    case ZBKeyEscape:
        clearSearchField(0, 0, -1, nullptr);
        break;
    default:
        break;
    }
}

void browserSearchCallback(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    auto* browser = dynamic_cast<ZBNodeBrowser*>(node);
    if (!browser)
        return;
    const int32_t kind = browser->getListKind(value);
    bool pluginList = false;
    // Kinds that are merely logged as unknown leave pluginList false, so they end plugin mode just
    // as an ordinary list does.
    if (kind == ZBNodeBrowser::PluginSearch) {
        ZBLOG("specialListPluginSearch");
        pluginList = true;
    } else if (kind < 0 || kind == 7 || kind > ZBNodeBrowser::PluginSearch) {
        ZBLOG("unknown");
    }
    // Going from one list to another with the same search mode leaves the field untouched.
    if (pluginList == pluginSearchActive)
        return;
    if (ZBNodeEditText* field = searchField())
        field->setEditing(pluginList);
    // Set after setEditing, so anything called back from there still sees the previous mode. The
    // mode changes even when the skin has no search field.
    pluginSearchActive = pluginList;
}

void playlistRowCallback(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // The row is not passed on: this is the same call that Enter in the playlist and menu command
    // 120 make.
    addToSidelist();
}

void sidelistRowCallback(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    // Works on currentList and not on node, so activeListNode must already be the sidelist's node
    // for its row to move.
    withCurrentList(__func__, value, tag, deck, node, [](ZBList& list) { list.moveItemToTop(-1); });
}

// Returns true for the keys it handles and false for the rest. Together with sidelistKeyCallback,
// Tab leads from playlist to sidelist to browser, and Left from sidelist to playlist to browser.
bool playlistKeyCallback(int32_t keyCode, int32_t, ZBDrawNode*, int32_t)
{
    switch (keyCode) {
    case ZBKeyLeft: focusControl("browser"); return true;
    case ZBKeyRight:
    case ZBKeyTab: focusControl("sidelist"); return true;
    case ZBKeyEnter: addToSidelist(); return true;
    default: return false;
    }
}

bool sidelistKeyCallback(int32_t keyCode, int32_t, ZBDrawNode*, int32_t)
{
    switch (keyCode) {
    case ZBKeyLeft: focusControl("playlist"); return true;
    case ZBKeyTab: focusControl("browser"); return true;
    case ZBKeyEnter:
        if (ZBList* list = currentList())
            list->moveItemToTop(-1);
        // Enter counts as handled even when there was no list to change.
        return true;
    default: return false;
    }
}

// The nodes hand over the chosen item's position in its menu and its command number; the
// commands are told apart by their numbers, since the positions shift with each menu's items.
void OnMenuCommand_Browser(ZBDrawNode* node, int32_t, int64_t command)
{
    if (!node)
        return;
    switch (command) {
    // Menu commands reuse the control callbacks, with deck -1 and a null node in place of a
    // sending control.
    case 130: FListExport(0, 0, -1, nullptr); break;
    case 131: FListExportCsv(0, 0, -1, nullptr); break;
    default: ZBLOG("menu command not understood (OnMenuCommand_Browser)"); break;
    }
}

void OnMenuCommand_Playlist_or_Sidelist(ZBDrawNode* node, int32_t, int64_t command)
{
    auto* listNode = dynamic_cast<ZBNodePlaylist*>(node);
    if (!listNode)
        return;
    // This is the list of the node whose menu was used. Commands such as FClearList and the key
    // analysis ones find their list through activeListNode instead, so the two should agree when
    // the menu is used.
    ZBList* list = listOfListNode(listNode);
    // The narrowed copy is read only in cases the switch has already matched, the largest being
    // 510, so no digits are lost.
    const int32_t item = int32_t(command);
    switch (command) {
    case 100: FSsPreview(-1, 10, -1, node); break;
    case 110:
        if (list)
            list->setPlayingIndex(list->getCursor());
        break;
    case 120: addToSidelist(); break;
    case 121:
        // Skips the copy when the menu belongs to the sidelist or both nodes show the same list,
        // which would otherwise be copied into itself.
        if (ZBList* sidelist = listOfListNode(mainSkinControl("sidelist")); list && sidelist && sidelist != list)
            list->copyItemsTo(sidelist, false);
        break;
    case 125: afterEvent(showDateFilterDialog); break;
    case 130: {
        ZBListItem row;
        // The order of the tests matters: the list and cursor are checked before the row is read,
        // and row is used only after getItemAt has succeeded.
        if (list && list->getCursor() >= 0 && list->getItemAt(list->getCursor(), &row))
            addTrackToKaraokeSingersRotationList(row.id, row.singerName, row.kadj, false, list->getCursor(), -1,
                                                 false, "addEditSingerMenu");
        break;
    }
    // The deck is the command's distance from 200, so 200 loads deck 0 and 203 loads deck 3.
    case 200:
    case 201:
    case 202:
    case 203: FDeckLoad(0, 0, item - 200, nullptr); break;
    case 300: queueTracksForKeyAnalysis(0, 0, -1, node); break;
    case 301: queueAllTracksForKeyAnalysis(0, 0, -1, node); break;
    case 400: FListTagEdit(0, 0, -1, nullptr); break;
    case 500:
    case 510: {
        // Both ask first: the question opens after the menu's event, when the node may be gone.
        afterEvent([listNode, item] {
            withMainSkin([listNode, item](ZBSkin& skin) {
                // The captured pointer is compared before it is followed. If the skin no longer
                // has that node as its playlist or sidelist, the command is dropped.
                if (listNode != globalControl(skin, "playlist") && listNode != globalControl(skin, "sidelist"))
                    return;
                if (item == 500)
                    listNode->removeWithQuestion();
                else
                    listNode->removeDeadFiles();
            });
        });
        break;
    }
    case 520: FAddDialog(0, -1, -1, nullptr); break;
    case 525: FListExport(0, 0, -1, nullptr); break;
    case 526: FListExportCsv(0, 0, -1, nullptr); break;
    case 530: FClearList(0, 0, -1, nullptr); break;
    default: ZBLOG("menu command not understood (OnMenuCommand_Playlist_or_Sidelist)"); break;
    }
}

bool handleListWindowKey(int32_t keyCode, int32_t modifiers)
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return false;
    const bool plain = modifiers == 0;
    int32_t fontStep = 0;
    bool resetFont = false;
    // Shift is allowed with '+' because many keyboard layouts need it to type that character; '='
    // counts only without modifiers.
    if ((keyCode == '+' && (plain || modifiers == ZBModifierShift)) || (keyCode == '=' && plain))
        fontStep = 1;
    else if (keyCode == '-' && plain)
        fontStep = -1;
    else if (keyCode == '0' && plain)
        resetFont = true;
    if (fontStep != 0 || resetFont) {
        int32_t fontAdjust = 0;
        ZBPreferences* preferences = getPreferences();
        // The playlist's own adjustment is the starting point; the stored preference is read only
        // when there is no playlist, and a failed read counts as 0.
        if (ZBNodePlaylist* playlist = playlistNode())
            fontAdjust = playlist->getFontAdjust();
        else if (preferences && !preferences->getInt("UserInterfaceFontAdjust", &fontAdjust))
            fontAdjust = 0;
        // From an adjustment of 2, '+' gives 3, '-' gives 1 and '0' gives 0.
        fontAdjust = resetFont ? 0 : fontAdjust + fontStep;
        if (preferences)
            preferences->setInt("UserInterfaceFontAdjust", fontAdjust, false, ZBPreferences::Program);
        return true;
    }
    // A bit test, so Ctrl together with Shift also counts, unlike the exact comparisons for the
    // font keys.
    const bool ctrl = (modifiers & ZBModifierCtrl) != 0;
    // Ctrl+F can arrive as the letter or as its ASCII control character, 6. A space needs no Ctrl
    // and works with any modifiers.
    if ((ctrl && (keyCode == 6 || keyCode == 'F' || keyCode == 'f')) || keyCode == ' ') {
        focusControl("et_search");
        return true;
    }
    if (keyCode == ZBKeyEscape) {
        clearSearchField(0, 0, -1, nullptr);
        return true;
    }
    return false;
}

// Makes the file-local currentList available to other files, with the same fall-back to the
// playlist and the same null results.
ZBList* currentCommandList()
{
    return currentList();
}
