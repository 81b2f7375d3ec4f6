// The browser's context menus: its own by row kind, the service plugins' menus, and what their
// items do.

#include <functional>
#include <initializer_list>
#include <utility>

#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBBrowserPlugin.h"
#include "database/ZBList.h"
#include "gui/ZBMenu.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

// Menu commands.
constexpr int64_t kNewList = 100;
constexpr int64_t kSortLists = 105;
constexpr int64_t kDeleteList = 110;
constexpr int64_t kRenameList = 120;
constexpr int64_t kAddFavorite = 200;
constexpr int64_t kRemoveFavorite = 210;
constexpr int64_t kAddToLibrary = 300;
constexpr int64_t kNotBuilt = 310;
constexpr int64_t kListFromFolder = 400;
// Values from here to kLastServiceCommand go to a plugin and never reach the switch in
// menuItemCallback, so the browser's own commands must stay outside this range.
constexpr int64_t kFirstServiceCommand = 500;
constexpr int64_t kLastServiceCommand = 591;

// An item: a language text id (or a fixed text) and its value; a null text is a separator.
struct MenuEntry {
    const char* text;
    int64_t value;
    // True shows text as it stands instead of looking it up as a language id.
    bool fixedText = false;
};

// Covers drives and plain folders but not favourites, so a favourite cannot be added as a
// favourite again.
bool isFolderRow(int32_t kind)
{
    return kind == ZBNodeBrowser::RowDrive || kind == ZBNodeBrowser::RowFolderFreedOnCollapse ||
           kind == ZBNodeBrowser::RowFolder || kind == ZBNodeBrowser::RowFolderWithSubfolders;
}

// A range test, wider than isFolderRow, that takes kinds from RowDrive up to 199. A row in it may
// still have an empty path, so callers test that too.
bool hasFolderPath(int32_t kind)
{
    return kind >= ZBNodeBrowser::RowDrive && kind < 200;
}

// A question asked from a menu pick opens once the pick's event has returned: its dialog must
// not run under the skin lock.
void askAfterEvent(std::function<void()> question)
{
    // Outside an event callback there is nothing to wait for, and the question runs at once.
    if (ZBNodeCallbackScope::isActive())
        runAfterEvent(std::move(question));
    else
        question();
}

}  // namespace

std::unique_ptr<ZBMenu> ZBNodeBrowser::newMenu()
{
    auto menu = std::make_unique<ZBMenu>(skin);
    // The menu keeps a bare pointer to this node, passed back as the first argument, so a menu
    // must not outlive its browser.
    menu->setCallback([](void* node, int32_t index, int64_t value) {
        static_cast<ZBNodeBrowser*>(node)->menuItemCallback(index, value);
    }, this);
    return menu;
}

namespace {

void fill(ZBMenu& menu, std::initializer_list<MenuEntry> entries)
{
    // Items are appended in the order given; a separator gets empty text and the value 0.
    for (const MenuEntry& entry : entries) {
        if (!entry.text)
            menu.append(ZBString(), 0, false);
        else
            menu.append(entry.fixedText ? ZBString(entry.text) : languageTextOrName(entry.text), entry.value, false);
    }
}

constexpr MenuEntry kSeparator{nullptr, 0};

}  // namespace

ZBMenu* ZBNodeBrowser::menuForRowKind(int32_t kind)
{
    // The entries count only on the first call for a field, later calls return the same menu.
    // Kinds that share a field must therefore pass the same entries, as both users of newListMenu
    // do.
    auto build = [this](std::unique_ptr<ZBMenu>& menu, std::initializer_list<MenuEntry> entries) {
        if (!menu) {
            menu = newMenu();
            fill(*menu, entries);
        }
        // The pointer is borrowed: the node's field keeps ownership.
        return menu.get();
    };
    switch (kind) {
    case RowRoot:
    case RowExplorer:
    case RowFavorites:
    case RowSpecialLists:
    case RowUserLists:
        return build(newListMenu, {{"txt_menu_newplaylist", kNewList}});
    case RowCollection:
    case RowHistory:
        return build(listMenu, {{"txt_menu_newplaylist", kNewList}});
    case RowDrive:
    case RowFolderFreedOnCollapse:
    case RowFolder:
    case RowFolderWithSubfolders:
        return build(folderMenu, {{"txt_menu_addtofavorites", kAddFavorite}, kSeparator,
                                  {"txt_menu_addtodatabase", kAddToLibrary},
                                  {"txt_menu_newplaylistfromfolder", kListFromFolder}, kSeparator,
                                  {"txt_menu_newplaylist", kNewList}});
    case RowFavoriteFolder:
    case RowFavoriteWithSubfolders:
        return build(favoriteMenu, {{"txt_menu_removefromfavorites", kRemoveFavorite}, kSeparator,
                                    {"txt_menu_addtodatabase", kAddToLibrary},
                                    {"txt_menu_newplaylistfromfolder", kListFromFolder}, kSeparator,
                                    {"txt_menu_newplaylist", kNewList}});
    case RowUserList:
        // The two export values, 130 and 131, have no case in menuItemCallback; they fall to its
        // default and go to menuCallback.
        return build(userListMenu, {{"txt_menu_deleteplaylist", kDeleteList},
                                    {"txt_menu_renameplaylist", kRenameList},
                                    {"txt_menu_exportplaylistasm3u", 130},
                                    {"txt_menu_exportplaylistascsv", 131}, kSeparator,
                                    {"txt_menu_newplaylist", kNewList}, kSeparator,
                                    {"txt_menu_sortplaylistsbyname", kSortLists}});
    default:
        // The automix list and the lists up to 218 that are never made here.
        if (kind >= RowAutomix && kind <= 218)
            return build(newListMenu, {{"txt_menu_newplaylist", kNewList}});
        // No menu for this kind, and showContextMenu then opens nothing.
        return nullptr;
    }
}

void ZBNodeBrowser::showContextMenu(float x, float y)
{
    ZBNodeSkinLock lock(skin);
    // The menu follows the cursor, not the coordinates, so the cursor has to be on the wanted row
    // beforehand, as onRightRelease arranges.
    const ZBBrowserRow* row = getRow(cursorRow);
    ZBMenu* menu = row ? menuForRowKind(row->item.type) : nullptr;
    if (!menu)
        return;
    // Marks the menu as the browser's own, so a service value picked while it is up reaches no
    // plugin.
    menuPluginType = -1;
    lastMenu = menu;
    menu->popup(x, y);
}

// --- Service menus ----------------------------------------------------------------------------------------

// The builders are members so that a service plugin can ask for its menu by name; each builds
// its menu once.
#define ZB_SERVICE_MENU(function, field, ...)                                    \
    void ZBNodeBrowser::function()                                               \
    {                                                                            \
        if (field)                                                               \
            return;                                                              \
        field = newMenu();                                                       \
        fill(*field, {__VA_ARGS__});                                             \
    }

// One text has a different value in each service: login is 542 here and 552 in the next menu. The
// values lie between 500 and 591, which is what sends them to the plugin.
ZB_SERVICE_MENU(createBPMSupremeMenu, bpmSupremeMenu, {"txt_pl_menu_login_out", 542}, kSeparator,
                {"txt_muvika_account_details", 543})
ZB_SERVICE_MENU(createBeatLinkMenu, beatLinkMenu, {"txt_pl_menu_login_out", 552}, kSeparator,
                {"txt_pl_menu_force_sync", 553}, {"txt_toggle_online_offline_mode", 554})
ZB_SERVICE_MENU(createBeatLinkAltMenu, beatLinkAltMenu, {"txt_pl_menu_login_out", 562}, kSeparator,
                {"txt_pl_menu_force_sync", 563}, {"txt_toggle_online_offline_mode", 564})
ZB_SERVICE_MENU(createKCPMenu, kcpMenu, {"txt_pl_menu_login_out", 570}, kSeparator,
                {"txt_muvika_account_details", 571})
ZB_SERVICE_MENU(createKaraokeNetMenu, karaokeNetMenu, {"txt_pl_menu_login_out", 528}, kSeparator,
                {"Order tracks (shopping cart)", 529, true})
ZB_SERVICE_MENU(createMusicWorxMenu, musicWorxMenu, {"txt_pl_menu_force_sync", 591})
ZB_SERVICE_MENU(createMuvikaMenu, muvikaMenu, {"txt_pl_menu_login_out", 520}, kSeparator,
                {"txt_muvika_account_details", 525})
ZB_SERVICE_MENU(createSoundCloudMenu, soundCloudMenu, {"txt_pl_menu_login_out", 535}, kSeparator,
                {"txt_pl_menu_force_sync", 536})
ZB_SERVICE_MENU(createTidalMenu, tidalMenu, {"txt_pl_menu_login_out", 580}, kSeparator,
                {"txt_pl_menu_force_sync", 581})

#undef ZB_SERVICE_MENU

ZBMenu* ZBNodeBrowser::serviceMenu(int32_t typeId)
{
    // Ties a plugin type to its builder and to the field that builder fills. Pointers to members
    // let one static table serve all browsers.
    struct Entry {
        int32_t type;
        void (ZBNodeBrowser::*build)();
        std::unique_ptr<ZBMenu> ZBNodeBrowser::*menu;
    };
    // A new service needs a row here besides its builder; without one serviceMenu returns null and
    // no menu opens.
    static const Entry kMenus[] = {
        {ZBBrowserPlugin::kTypeMuvika, &ZBNodeBrowser::createMuvikaMenu, &ZBNodeBrowser::muvikaMenu},
        {ZBBrowserPlugin::kTypeKaraokeNet, &ZBNodeBrowser::createKaraokeNetMenu, &ZBNodeBrowser::karaokeNetMenu},
        {ZBBrowserPlugin::kTypeSoundCloud, &ZBNodeBrowser::createSoundCloudMenu, &ZBNodeBrowser::soundCloudMenu},
        {ZBBrowserPlugin::kTypeBPMSupreme, &ZBNodeBrowser::createBPMSupremeMenu, &ZBNodeBrowser::bpmSupremeMenu},
        {ZBBrowserPlugin::kTypeBeatport, &ZBNodeBrowser::createBeatLinkMenu, &ZBNodeBrowser::beatLinkMenu},
        {ZBBrowserPlugin::kTypeBeatsource, &ZBNodeBrowser::createBeatLinkAltMenu, &ZBNodeBrowser::beatLinkAltMenu},
        {ZBBrowserPlugin::kTypeKCP, &ZBNodeBrowser::createKCPMenu, &ZBNodeBrowser::kcpMenu},
        {ZBBrowserPlugin::kTypeTidal, &ZBNodeBrowser::createTidalMenu, &ZBNodeBrowser::tidalMenu},
        {ZBBrowserPlugin::kTypeMusicWorx, &ZBNodeBrowser::createMusicWorxMenu, &ZBNodeBrowser::musicWorxMenu},
    };
    for (const Entry& entry : kMenus)
        if (entry.type == typeId) {
            (this->*entry.build)();
            // Read after the build call, since the field is empty until the first build. Later
            // builds return early and leave the menu as it is.
            return (this->*entry.menu).get();
        }
    return nullptr;
}

void ZBNodeBrowser::showPluginMenu(int32_t typeId, float x, float y)
{
    ZBNodeSkinLock lock(skin);
    ZBMenu* menu = serviceMenu(typeId);
    if (!menu)
        return;
    // Remembered before the popup, because menuItemCallback uses it to find the plugin that gets
    // the pick. An unknown type returns earlier and leaves the former value.
    menuPluginType = typeId;
    lastMenu = menu;
    menu->popup(x, y);
}

// --- Commands ---------------------------------------------------------------------------------------------

void ZBNodeBrowser::menuItemCallback(int32_t index, int64_t value)
{
    ZBNodeSkinLock lock(skin);
    const ZBBrowserRow* row = getRow(cursorRow);
    // Everything needed from the row is copied now: the commands below can change the rows, and
    // postponed questions run after this function has returned. Without a row the kind is -1 and
    // the path empty, which the row commands reject.
    const int32_t treeId = row ? row->treeId : -1;
    const int32_t kind = row ? row->item.type : -1;
    const ZBString caption = row ? row->item.name : ZBString();
    const ZBString path = row ? row->item.path : ZBString();

    // Value 553, for example, goes to the plugin whose type showPluginMenu stored. The function
    // returns even when no plugin is found, so menuCallback does not see these values.
    if (value >= kFirstServiceCommand && value <= kLastServiceCommand) {
        // Only the plugin whose menu was up acts on its items.
        if (menuPluginType >= 0)
            if (ZBBrowserPlugin* plugin = getPluginByType(menuPluginType))
                plugin->onMenuCommand(int32_t(value));
        return;
    }
    switch (value) {
    case kNewList:
        // An empty name makes createUserList ask for one, hence the delay until the event is over.
        askAfterEvent([this] { createUserList(ZBString(), nullptr); });
        return;
    case kSortLists:
        // Sorts the static list registry first; the rows are then rebuilt from the new order.
        ZBList::sortRegistryByName();
        rebuildUserLists(-1);
        return;
    case kDeleteList:
        // The id is captured instead of the row number, because rows may shift before the question
        // opens. The kind is checked at once, while it still matches the picked row.
        if (kind == RowUserList)
            askAfterEvent([this, treeId] { deleteList(treeId, true); });
        return;
    case kRenameList:
        if (kind == RowUserList)
            askAfterEvent([this, treeId] { renameList(treeId, ZBString()); });
        return;
    case kAddFavorite:
        // A plain folder becomes a plain favourite; drives and the other folder kinds become
        // favourites with sub-folders.
        if (isFolderRow(kind))
            addFavorite(caption, path, kind == RowFolder ? RowFavoriteFolder : RowFavoriteWithSubfolders, 0, false);
        return;
    case kRemoveFavorite:
        removeFavoriteRow();
        return;
    case kAddToLibrary:
        // Needs a collection, a kind that can have a path, and a path that is not empty.
        // Favourites pass this test too, unlike the one for adding favourites.
        if (ZBList* collection = getSpecialList(Collection); collection && hasFolderPath(kind) && !path.isEmpty()) {
            collection->addFolder(path, true);
            showMessageBox(languageTextOrName("txt_folderaddtodb"), ZBString());
        }
        return;
    case kNotBuilt:
        ZBLOG("TODO: IMPLEMENT ME");
        return;
    case kListFromFolder:
        if (hasFolderPath(kind) && !path.isEmpty()) {
            // A list named after the folder: no question, unless the folder has no name.
            auto makeList = [this, caption, path] {
                // The slot may not lead to a list, so it is looked up and tested before the folder
                // is added; without a list neither the import nor the message happens.
                const int32_t slot = createUserList(caption, nullptr);
                if (ZBList* list = getListBySlot(slot)) {
                    list->addFolder(path, true);
                    showMessageBox(languageTextOrName("txt_anewplaylistwascreatedfromfolder"), ZBString());
                }
            };
            // Captions and paths are captured by value, so makeList works the same whether it runs
            // now or after the event.
            if (caption.isEmpty())
                askAfterEvent(makeList);
            else
                makeList();
        }
        return;
    default:
        // Commands the browser does not know, the export items among them, go to the owner's
        // callback, or are dropped when none is set.
        if (menuCallback)
            menuCallback(this, index, value);
        return;
    }
}
