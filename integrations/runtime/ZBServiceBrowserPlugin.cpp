/*
 * Common behaviour behind the browser rows of a service plugin. Rows and lists are built in the
 * host's tree, and their contents are requested once, on first selection, through the virtual
 * loaders. Late results are matched to their list by slot and generation, so listOf rejects those
 * whose slot has changed hands. Callbacks enter through enterBrowser, which runs them under the
 * browser's lock and holds back the boxes they ask for until the outermost call has left it.
 * addRootRow has to come before the fixed lists and folders, which hang below rootNodeId.
 */
#include "integrations/runtime/ZBServiceBrowserPlugin.h"

#include <mutex>
#include <utility>

#include <wx/dialog.h>

#include "common/ZBAppFolders.h"
#include "common/ZBFileSystem.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBList.h"
#include "integrations/runtime/ZBOAuth2LoginDialog.h"
#include "integrations/runtime/ZBServiceWindowParent.h"
#include "net/ZBUrlParts.h"

namespace {

// The toolkit's login dialog behind the plugins' login window.
class OAuth2LoginWindow : public ZBServiceLoginWindow {
public:
    explicit OAuth2LoginWindow(const ZBLoginWindowSpec& spec)
        : dialog(new ZBOAuth2LoginDialog(spec.owner, spec.scheme, getServiceWindowParent(),
                                         wxString::FromUTF8(spec.title.toStdString()), wxPoint(spec.x, spec.y),
                                         wxSize(spec.width, spec.height), spec.callbackQueue, false))
    {
        // The redirect address and the permitted hosts are set here, before openAuthorizeURL or
        // changeURL can load a page into the dialog.
        dialog->setRedirectUri(spec.redirectUri);
        dialog->setAllowedPageHosts(spec.allowedPageHosts);
        dialog->setServiceName(spec.serviceName);
    }
    // The toolkit's deferred destroy: the dialog may still be handling an event.
    ~OAuth2LoginWindow() override { dialog->Destroy(); }

    void centre() override { dialog->CentreOnScreen(wxBOTH); }
    void openAuthorizeURL(const ZBString& scope) override { dialog->openAuthorizeURL(scope); }
    void changeURL(const ZBString& url) override { dialog->changeURL(url); }
    void showModal() override { runModal(*dialog); }

private:
    // A raw pointer because the toolkit frees the window: the destructor asks for that with
    // Destroy instead of deleting it.
    ZBOAuth2LoginDialog* dialog;
};

// Guards the maker below, which setLoginWindowMaker writes and makeLoginWindow copies.
std::mutex makerLock;
ZBLoginWindowMaker& loginWindowMaker()
{
    static ZBLoginWindowMaker maker;
    return maker;
}

constexpr int32_t kRootIcon = 11;
constexpr int32_t kRootExpandedIcon = 10;
constexpr int32_t kContentListIcon = 6;

// A plugin row of the given look, owned by plugin.
ZBBrowserItem pluginRow(ZBBrowserPlugin* plugin, const ZBString& name, bool expandable, int32_t icon,
                        int32_t expandedIcon)
{
    ZBBrowserItem row;
    row.name = name;
    row.type = -1;
    row.childrenLoaded = 1;
    row.expandable = expandable;
    row.icon = icon;
    row.expandedIcon = expandedIcon;
    row.owner = plugin;
    return row;
}

}  // namespace

ZBServiceBrowserPlugin::ZBServiceBrowserPlugin(ZBBrowserHost* browser, const Identity& identity)
    : ZBBrowserPlugin(browser), identity(identity)
{
}

// Destroying the alive member expires the tokens held by guarded callbacks and picked menu
// commands, so those still waiting do nothing when they run.
ZBServiceBrowserPlugin::~ZBServiceBrowserPlugin() = default;

bool ZBServiceBrowserPlugin::ownsTrackUrl(const ZBString& url)
{
    // The prefix is found anywhere in the address, not only at its start, and upper and lower case
    // differ.
    return url.toStdString().find(identity.trackPrefix) != std::string::npos;
}

ZBDispatchQueueBase* ZBServiceBrowserPlugin::getCallbackQueue() const
{
    return callbackQueue ? callbackQueue : &ZBGlobalTaskDispatch::getInstance()->mainQueue;
}

void ZBServiceBrowserPlugin::setLoginWindowMaker(ZBLoginWindowMaker maker)
{
    std::lock_guard guard(makerLock);
    // Only windows made from now on are affected; one that is already open keeps running as it
    // was.
    loginWindowMaker() = std::move(maker);
}

// --- Captions -----------------------------------------------------------------------------------

ZBString ZBServiceBrowserPlugin::text(const char* textId)
{
    return languageTextOrName(textId);
}

ZBString ZBServiceBrowserPlugin::countText(const char* textId, size_t count)
{
    // The translated text carries the count as "%d". It comes from a language file, so it is
    // never handed to printf: "%d" takes the number, "%%" a percent sign, nothing else is read.
    const std::string format = text(textId).toStdString();
    std::string out;
    bool counted = false;
    for (size_t i = 0; i < format.size(); ++i) {
        // With count 7, "%d of %d, 50%%" becomes "7 of %d, 50%": only the first "%d" is replaced,
        // and a later one is copied as it stands. The length checks let a lone "%" at the very end
        // fall through to the plain copy.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd' && !counted) {
            out += std::to_string(count);
            counted = true;
            ++i;
        } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += format[i];
        }
    }
    return ZBString(out);
}

// --- Rows ---------------------------------------------------------------------------------------

void ZBServiceBrowserPlugin::addRootRow(int32_t parentId, const ZBString& name, bool expanded)
{
    // The node id is kept because addFixedList and addFixedFolder use it as their parent.
    rootNodeId = browser->getTree().addNode(pluginRow(this, name, true, kRootIcon, kRootExpandedIcon), expanded,
                                            parentId, -1);
}

int32_t ZBServiceBrowserPlugin::addFixedList(const ZBString& name, int32_t icon, int32_t listKind, bool lock,
                                             int32_t* slot)
{
    ZBBrowserItem row = pluginRow(this, name, false, icon, -1);
    // Stays -1, and is answered as such, unless addList stores the new row's id in it.
    int32_t nodeId = -1;
    *slot = browser->addList(name, false, rootNodeId, &row, true, &nodeId, -1, -1, listKind, nullptr);
    // The lock is applied through a lookup of the slot, so a slot without a list is passed over.
    if (lock)
        if (ZBList* list = browser->getListBySlot(*slot))
            list->setLocked(true);
    return nodeId;
}

int32_t ZBServiceBrowserPlugin::addFixedFolder(const ZBString& name, int32_t icon, bool expanded)
{
    return browser->getTree().addNode(pluginRow(this, name, true, icon, -1), expanded, rootNodeId, -1);
}

int32_t ZBServiceBrowserPlugin::addCategoryRow(int32_t parentId, std::shared_ptr<ZBServiceListData> data,
                                               int32_t icon, int32_t expandedIcon)
{
    // The name has to be read before data is moved into the row on the next step; after the move
    // the pointer is empty.
    ZBBrowserItem row = pluginRow(this, data->name, true, icon, expandedIcon);
    row.customData = std::move(data);
    // The new node id is only returned, not stored in the data. onNodeActivated later hands
    // loadCategory the id of the row that was selected.
    return browser->getTree().addNode(std::move(row), false, parentId, -1);
}

int32_t ZBServiceBrowserPlugin::addContentList(int32_t parentId, const std::shared_ptr<ZBServiceListData>& data)
{
    ZBBrowserItem row = pluginRow(this, data->name, false, kContentListIcon, -1);
    // addList gets the address of data->nodeId to report the row. Later captions (updating, total)
    // are set through that id.
    return browser->addList(data->name, false, parentId, &row, true, &data->nodeId, -1, -1,
                            ZBBrowserHost::kListKindPlugin, data);
}

// --- Result shapes ------------------------------------------------------------------------------

void ZBServiceBrowserPlugin::addCountedLists(int32_t parentId, const ZBString& parentBase,
                                             const std::vector<NewList>& lists, const char* missingListFormat)
{
    for (const NewList& entry : lists) {
        // The list is new, so its entries are added without clearing. A record with null tracks
        // still ends up with a locked, empty list.
        const int32_t slot = addContentList(parentId, entry.data);
        if (ZBList* list = browser->getListBySlot(slot))
            replaceEntries(list, entry.tracks, false);
        else
            ZBPLUGINLOG(missingListFormat, slot);
    }
    // The total is the number of records, whether or not each one got a list. It is built from
    // parentBase, so it replaces an "updating" postfix instead of being added behind it.
    rename(parentId, totalCaption(parentBase, lists.size()));
}

void ZBServiceBrowserPlugin::addUncountedLists(int32_t parentId, const std::vector<NewList>& lists, bool lock)
{
    for (const NewList& entry : lists) {
        const int32_t slot = addContentList(parentId, entry.data);
        // Every list that exists is locked, also the one in slot 0.
        if (ZBList* list = browser->getListBySlot(slot); list && lock)
            list->setLocked(true);
    }
}

void ZBServiceBrowserPlugin::addCategoryRows(int32_t parentId,
                                             const std::vector<std::shared_ptr<ZBServiceListData>>& rows,
                                             int32_t icon, int32_t expandedIcon)
{
    for (const auto& data : rows)
        addCategoryRow(parentId, data, icon, expandedIcon);
}

bool ZBServiceBrowserPlugin::fillLazyList(const ZBServiceListData& data, const ZBBrowserListRef& ref,
                                          const std::list<ZBListItem>* tracks)
{
    // The reference is resolved only now, when the result is in, so entries meant for a freed slot
    // cannot land in the list that took it over. Null tracks count as failure, whereas an empty
    // list succeeds and shows a total of 0. On failure the caption is left untouched for the
    // caller to change.
    ZBList* list = listOf(ref);
    if (!list || !tracks)
        return false;
    replaceEntries(list, tracks, true);
    rename(data.nodeId, totalCaption(data.name, tracks->size()));
    treeChanged();
    return true;
}

void ZBServiceBrowserPlugin::fillFixedList(int32_t slot, const std::list<ZBListItem>& tracks, bool clear)
{
    // Goes by slot alone, with no generation check, so it suits lists that keep their slot, not
    // lazily loaded ones.
    if (ZBList* list = browser->getListBySlot(slot))
        replaceEntries(list, &tracks, clear);
}

void ZBServiceBrowserPlugin::failedCaption(int32_t nodeId, const ZBString& base)
{
    rename(nodeId, caption(base, "txt_postfix_playlists_error"));
    treeChanged();
}

// --- Browser access -----------------------------------------------------------------------------

void ZBServiceBrowserPlugin::rename(int32_t nodeId, const ZBString& name)
{
    browser->setItemName(nodeId, name, true);
}

void ZBServiceBrowserPlugin::treeChanged()
{
    browser->setTreeChanged(true);
}

void ZBServiceBrowserPlugin::removeRows(int32_t nodeId)
{
    browser->removeChildRows(nodeId);
}

ZBBrowserListRef ZBServiceBrowserPlugin::refOf(int32_t slot)
{
    // Taken when a request is issued; listOf compares this generation with the slot's current one
    // when the result arrives.
    return ZBBrowserListRef{slot, browser->getSlotGeneration(slot)};
}

ZBList* ZBServiceBrowserPlugin::listOf(const ZBBrowserListRef& ref)
{
    // Example: a request remembers slot 5 with generation 3. If the slot's generation is 4 by the
    // time the result comes, null is answered. A negative slot is turned away before the browser
    // is asked about it.
    if (ref.slot < 0 || browser->getSlotGeneration(ref.slot) != ref.generation)
        return nullptr;
    return browser->getListBySlot(ref.slot);
}

void ZBServiceBrowserPlugin::replaceEntries(ZBList* list, const std::list<ZBListItem>* tracks, bool clear)
{
    list->setLocked(false);
    appendEntries(list, tracks, clear);
    // The list ends up locked whatever its state was before, which is why user-editable lists go
    // through appendEntries directly.
    list->setLocked(true);
}

void ZBServiceBrowserPlugin::appendEntries(ZBList* list, const std::list<ZBListItem>* tracks, bool clear)
{
    // With clear set and null tracks the list is simply emptied.
    if (clear)
        list->clear();
    if (tracks)
        for (const ZBListItem& track : *tracks)
            list->insertItem(track, -1, false, true);
}

std::string ZBServiceBrowserPlugin::pageHost(const std::string& address)
{
    ZBUrlParts parts;
    if (!parseUrl(address, &parts, false) || parts.host.empty())
        return std::string();
    // Host "shop" with port "8443" gives "shop:8443"; without a port in the address just "shop",
    // with no default filled in.
    return parts.port.empty() ? parts.host : parts.host + ":" + parts.port;
}

ZBString ZBServiceBrowserPlugin::helpPage(const char* path, const char* word)
{
    const ZBString site = getPreferenceString("ServiceHelpSite", ZBString());
    if (site.isEmpty()) {
        ZBPLUGINLOG("%s: no help site configured (ServiceHelpSite): no help page opened", word);
        return ZBString();
    }
    // The two parts are joined as they are, so the slash between them must come from the setting
    // or from path.
    return site + ZBString(path);
}

ZBString ZBServiceBrowserPlugin::makeServiceFolder() const
{
    ZBString folder = getAppDataFolder();
    // Either kind of slash counts as a separator, so none is doubled. The returned path itself
    // ends without one.
    if (!folder.endsWith(ZBString("/")) && !folder.endsWith(ZBString("\\")))
        folder += ZBString("/");
    folder += ZBString(identity.folderName);
    if (!isDirectory(folder))
        createDirectory(folder);
    return folder;
}

// --- Callbacks ----------------------------------------------------------------------------------

void ZBServiceBrowserPlugin::enterBrowser(const std::function<void()>& work)
{
    // Counts nested entries. When a callback enters again, the inner call drops the depth from 2
    // to 1 and returns, leaving the postponed actions to the outer call, which brings it to 0.
    ++lockDepth;
    if (browser)
        browser->runLocked(work);
    else
        work();
    if (--lockDepth > 0)
        return;
    // The lock is released: the boxes and windows the callback asked for open now.
    std::vector<std::function<void()>> actions;
    // Swapped into a local vector first: an action may open a modal window, during which another
    // callback can enter and postpone actions of its own. That would otherwise change the vector
    // being looped over.
    actions.swap(releasedActions);
    for (auto& action : actions)
        action();
}

void ZBServiceBrowserPlugin::afterRelease(std::function<void()> action)
{
    // Inside a callback the action waits for enterBrowser to finish; outside one there is no such
    // point to wait for, so it goes to runAfterEvent.
    if (lockDepth > 0)
        releasedActions.push_back(std::move(action));
    else
        runAfterEvent(std::move(action));
}

// --- Selection and menu -------------------------------------------------------------------------

void ZBServiceBrowserPlugin::onNodeActivated(int32_t row, bool rightClick, float x, float y)
{
    if (!browser)
        return;
    // Handled before the service check, so the menu is available without a service too, for
    // instance to sign in.
    if (rightClick) {
        browser->showPluginMenu(getTypeId(), x, y);
        return;
    }
    ZBBrowserItem item;
    int32_t nodeId = -1;
    if (!hasService() || !browser->getVisibleRow(row, &item, &nodeId))
        return;
    // The row's list: fetched the first time it is selected.
    if (item.listSlot >= 0 && item.listSlot < ZBBrowserHost::kListSlots) {
        // The cast gives null for a slot without data or with data of another kind, and
        // isOwnListData then rules out records that belong to a different plugin.
        auto data = std::dynamic_pointer_cast<ZBServiceListData>(browser->getSlotCustomData(item.listSlot));
        if (data && !data->loaded && isOwnListData(*data)) {
            // Set before the request goes out, so selecting the row again while the result is
            // pending does not fetch it twice. Nothing here resets it after a failure.
            data->loaded = true;
            rename(data->nodeId, caption(data->name, "txt_postfix_playlists_updating"));
            treeChanged();
            loadListContents(data, refOf(item.listSlot));
        }
    }
    // A category row: its lists, fetched the first time it is selected.
    auto rowData = std::dynamic_pointer_cast<ZBServiceListData>(item.customData);
    if (rowData && !rowData->loaded && isOwnListData(*rowData)) {
        rowData->loaded = true;
        // Uses the id of the selected row, because a category's data keeps nodeId at -1.
        rename(nodeId, caption(rowData->name, "txt_postfix_playlists_updating"));
        treeChanged();
        loadCategory(rowData, nodeId);
    }
}

void ZBServiceBrowserPlugin::addMenuCommand(int32_t value, std::function<void()> action)
{
    // Adding a value a second time replaces its earlier command.
    menuCommands[value] = std::move(action);
}

void ZBServiceBrowserPlugin::onMenuCommand(int32_t value)
{
    auto found = menuCommands.find(value);
    if (found == menuCommands.end())
        return;
    // The pick arrives inside the menu's event, under the skin lock: the command (which may
    // open a window) runs once the event has returned, if the plugin is still there.
    std::weak_ptr<int> token = alive;
    // The action is copied into the closure, so it does not depend on the map entry still being
    // there. The token also expires when dropPendingResults replaces alive, so a pick made just
    // before deinit is dropped.
    runAfterEvent([token, action = found->second] {
        if (!token.expired())
            action();
    });
}

void ZBServiceBrowserPlugin::makeLoginWindow(const ZBLoginWindowSpec& spec)
{
    ZBLoginWindowMaker maker;
    {
        std::lock_guard guard(makerLock);
        // Copied under the lock but called after it is released, so a maker may itself call
        // setLoginWindowMaker without deadlocking.
        maker = loginWindowMaker();
    }
    // The new window is made before the assignment destroys the previous one. If a maker answers
    // null, no window is held and showLoginWindow does nothing.
    loginWindow = maker ? maker(spec) : std::make_unique<OAuth2LoginWindow>(spec);
}

void ZBServiceBrowserPlugin::signInOrOut(int32_t state, const char* word, const std::function<bool()>& openWindow,
                                         const std::function<void()>& signOut)
{
    switch (state) {
    case 0:
        // openWindow is expected to call makeLoginWindow; when it answers false, nothing is shown.
        if (openWindow())
            showLoginWindow([](ZBServiceLoginWindow& window) { window.openAuthorizeURL(ZBString("*")); });
        return;
    case 1:
        confirmSignOut(signOut);
        return;
    default:
        ZBPLUGINLOG("%s: error: unknown status", word);
        return;
    }
}

void ZBServiceBrowserPlugin::confirmSignOut(const std::function<void()>& signOut)
{
    // The question is asked at once, not postponed as in tellUser, so this belongs in a menu
    // command, which runs after its event, and not in a guarded callback.
    if (showMessageDialog(text("txt_pl_confirm_logout"), ZBString()))
        signOut();
}

void ZBServiceBrowserPlugin::tellUser(const ZBString& message, std::function<void()> reopen)
{
    // Box and reopen form one action, so the window comes back only after showMessageBox has
    // returned.
    afterRelease([message, reopen = std::move(reopen)] {
        showMessageBox(message, ZBString());
        if (reopen)
            reopen();
    });
}

void ZBServiceBrowserPlugin::showHelpPage(const char* path, const char* word, const std::function<void()>& openWindow)
{
    const ZBString page = helpPage(path, word);
    // Checked before openWindow, so no login window is made, and none replaced, when there is no
    // page to show.
    if (page.isEmpty())
        return;
    openWindow();
    // Capturing page by reference works because showLoginWindow calls load before it returns and
    // does not keep it.
    showLoginWindow([&](ZBServiceLoginWindow& window) { window.changeURL(page); });
}

void ZBServiceBrowserPlugin::showLoginWindow(const std::function<void(ZBServiceLoginWindow&)>& load)
{
    if (!loginWindow)
        return;
    loginWindow->centre();
    // The page must be requested before showModal, which does not return until the window's modal
    // run is over.
    load(*loginWindow);
    loginWindow->showModal();
}
