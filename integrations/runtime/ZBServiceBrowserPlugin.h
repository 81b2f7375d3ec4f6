#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "common/ZBLogging.h"
#include "common/ZBString.h"
#include "database/ZBBrowserCustomData.h"
#include "database/ZBBrowserHost.h"
#include "database/ZBBrowserPlugin.h"
#include "database/ZBListItem.h"

class ZBDispatchQueueBase;
class ZBList;
class ZBOAuth2;

// Service plugins log without a source position; every line begins with the service's word.
#define ZBPLUGINLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

// The data of a service row that loads once, when it is first selected: a content list (held by
// its list slot) or a category row (held by the row). Each plugin derives its own record with
// what its service needs to fetch the contents.
class ZBServiceListData : public ZBBrowserCustomData {
public:
    ZBString name;        // the base caption
    int32_t nodeId = -1;  // the row showing it; category rows keep -1
    bool loaded = false;  // its contents were requested already
};

// A browser list slot as a pending request remembers it: a result for a slot that was freed (and
// perhaps taken by another list) since finds no list.
struct ZBBrowserListRef {
    int32_t slot = -1;
    uint32_t generation = 0;
};

// The window in which the user signs in to a service, or reads one of its pages. The default is
// the toolkit's OAuth2 login dialog; tests install a recording one.
class ZBServiceLoginWindow {
public:
    virtual ~ZBServiceLoginWindow() = default;
    virtual void centre() = 0;
    virtual void openAuthorizeURL(const ZBString& scope) = 0;
    virtual void changeURL(const ZBString& url) = 0;
    // Runs the window modally; never called under the skin lock.
    virtual void showModal() = 0;
};

// What a plugin's login window is made of.
struct ZBLoginWindowSpec {
    std::shared_ptr<ZBOAuth2> owner;   // the service client, which redeems the caught redirect
    std::string scheme;                // "znd"
    std::string redirectUri;           // only this address is handed to the owner
    std::vector<std::string> allowedPageHosts;
    ZBString title;
    std::string serviceName;           // "TIDAL": named when the service's page cannot be shown
    int32_t x = 10, y = 10, width = 900, height = 700;
    ZBDispatchQueueBase* callbackQueue = nullptr;
};
using ZBLoginWindowMaker = std::function<std::unique_ptr<ZBServiceLoginWindow>(const ZBLoginWindowSpec&)>;

// What the service plugins have in common: fixed facts (identity), the five kinds of row, the
// captions, the five shapes of a list result, lazy loading on selection, search lists, track
// links, the context-menu commands and the login window.
//
// Threads: every call runs on the GUI thread. The browser calls the slots under the skin lock;
// service results and notifications come from the "main" queue and enter the browser through
// guarded(), which drops them once the plugin is deinitialised or gone and holds the skin lock
// while they run. Boxes and windows they raise (afterRelease) open after the lock is released.
class ZBServiceBrowserPlugin : public ZBBrowserPlugin {
public:
    struct Identity {
        const char* description;   // "TIDAL plugin"
        int32_t typeId;
        const char* trackPrefix;   // "tidal://track/"
        bool supportsSearch;
        bool resolvesTrackUrls;
        const char* folderName;    // the service folder below the application data folder
        const char* logoFileName;  // in the program's "images" folder
    };

    ZBServiceBrowserPlugin(ZBBrowserHost* browser, const Identity& identity);
    ~ZBServiceBrowserPlugin() override;

    ZBString getDescription() override { return ZBString(identity.description); }
    int32_t getTypeId() override { return identity.typeId; }
    bool supportsSearch() override { return identity.supportsSearch; }
    bool resolvesTrackUrls() override { return identity.resolvesTrackUrls; }
    const char* getLogoFileName() override { return identity.logoFileName; }
    bool ownsTrackUrl(const ZBString& url) override;
    // Right click: the plugin's context menu. Selection: loads the row's list, or the category
    // row's lists, once (see loadListContents and loadCategory).
    void onNodeActivated(int32_t row, bool rightClick, float x, float y) override;
    // A pick from the plugin's menu runs once the menu's event has returned.
    void onMenuCommand(int32_t value) override;

    // Where results and notifications are delivered: the dispatcher's "main" queue unless a test
    // sets its own. Before init.
    void setCallbackQueue(ZBDispatchQueueBase* queue) { callbackQueue = queue; }
    ZBDispatchQueueBase* getCallbackQueue() const;

    // Process-wide: how every plugin makes its login window; an empty maker restores the
    // toolkit's dialog. GUI thread (tests).
    static void setLoginWindowMaker(ZBLoginWindowMaker maker);

protected:
    // --- Captions: language texts and a service's names, joined without a separator ---------
    static ZBString text(const char* textId);
    static ZBString caption(const ZBString& base, const char* postfixId) { return base + text(postfixId); }
    // The translated text with its "%d" replaced by count (the text is never used as a format).
    static ZBString countText(const char* textId, size_t count);
    // base followed by txt_postfix_playlists_total formatted with count.
    static ZBString totalCaption(const ZBString& base, size_t count)
    {
        return base + countText("txt_postfix_playlists_total", count);
    }

    // --- The five kinds of row ---------------------------------------------------------------
    // The root row (icon 11, expanded icon 10) under parentId; sets rootNodeId.
    void addRootRow(int32_t parentId, const ZBString& name, bool expanded = true);
    // A fixed list under the root row (search list: kind 8, icon 5); the slot goes to *slot.
    // Locked when lock is set and a slot was obtained. Answers the row's node id.
    int32_t addFixedList(const ZBString& name, int32_t icon, int32_t listKind, bool lock, int32_t* slot);
    // A fixed folder under the root row, collapsed unless expanded is set.
    int32_t addFixedFolder(const ZBString& name, int32_t icon, bool expanded = false);
    // A category row under parentId, collapsed, carrying data (which keeps node id -1).
    int32_t addCategoryRow(int32_t parentId, std::shared_ptr<ZBServiceListData> data, int32_t icon,
                           int32_t expandedIcon);
    // A content list (kind 11, icon 6) under parentId named after data, which the slot keeps;
    // data->nodeId receives the row. Answers the slot, or -1.
    int32_t addContentList(int32_t parentId, const std::shared_ptr<ZBServiceListData>& data);

    // --- Result shapes -------------------------------------------------------------------------
    struct NewList {
        std::shared_ptr<ZBServiceListData> data;
        const std::list<ZBListItem>* tracks = nullptr;   // entries the record brought along
    };
    // Counted lists of lists: a content list per record, locked (its entries first), a log line
    // (missingListFormat, with the slot) when its list cannot be made; then the parent's total.
    void addCountedLists(int32_t parentId, const ZBString& parentBase, const std::vector<NewList>& lists,
                         const char* missingListFormat);
    // Uncounted lists of lists: the same without entries, missing-list line or caption.
    void addUncountedLists(int32_t parentId, const std::vector<NewList>& lists, bool lock);
    // Category rows under parentId.
    void addCategoryRows(int32_t parentId, const std::vector<std::shared_ptr<ZBServiceListData>>& rows,
                         int32_t icon, int32_t expandedIcon);
    // A lazily loaded list: the entries replace the list's and the row gets its total. False
    // when the list is gone (its slot freed since) or tracks is null: the caller logs and marks
    // the row failed (failedCaption).
    bool fillLazyList(const ZBServiceListData& data, const ZBBrowserListRef& list,
                      const std::list<ZBListItem>* tracks);
    // A fixed list by slot: its entries replaced (cleared first when clear is set); nothing
    // when the slot has no list.
    void fillFixedList(int32_t slot, const std::list<ZBListItem>& tracks, bool clear = true);
    // The row's error caption.
    void failedCaption(int32_t nodeId, const ZBString& base);

    // --- Browser access ------------------------------------------------------------------------
    void rename(int32_t nodeId, const ZBString& name);
    void treeChanged();
    // The rows below a folder go, with the lists they showed.
    void removeRows(int32_t nodeId);
    ZBBrowserListRef refOf(int32_t slot);
    ZBList* listOf(const ZBBrowserListRef& ref);
    // Unlocks the list, clears it when asked, appends the entries, locks it again.
    static void replaceEntries(ZBList* list, const std::list<ZBListItem>* tracks, bool clear);
    // The same for a list the user may edit, which is never locked.
    static void appendEntries(ZBList* list, const std::list<ZBListItem>* tracks, bool clear);
    // "host" or "host:port" of an address; empty when it has none.
    static std::string pageHost(const std::string& address);
    // The service's help page below the ServiceHelpSite setting; empty (with a log line naming
    // word) when no help site is configured.
    static ZBString helpPage(const char* path, const char* word);
    // The service folder below the application data folder, made when missing.
    ZBString makeServiceFolder() const;

    // --- Callbacks from the service -------------------------------------------------------------
    // Wraps body for the service: dropped after deinit or destruction, run under the skin lock,
    // always answering false.
    template <class... Args>
    std::function<bool(Args...)> guarded(std::type_identity_t<std::function<void(Args...)>> body)
    {
        std::weak_ptr<int> token = alive;
        return [this, token, body = std::move(body)](Args... args) {
            if (!token.expired())
                enterBrowser([&] { body(args...); });
            return false;
        };
    }
    // As guarded, for a request a refresh issues: dropped too once a later refresh began.
    template <class... Args>
    std::function<bool(Args...)> guardedRefresh(std::type_identity_t<std::function<void(Args...)>> body)
    {
        const uint32_t issuedAt = refreshCount;
        return guarded<Args...>([this, issuedAt, body = std::move(body)](Args... args) {
            if (issuedAt == refreshCount)
                body(args...);
        });
    }
    // A refresh begins: what the requests of the last one answer is dropped from now on.
    void beginRefresh() { ++refreshCount; }
    // Runs work under the browser's lock; what it put aside with afterRelease runs after.
    void enterBrowser(const std::function<void()>& work);
    // A box or window wanted by a callback: after the lock is released (inside a callback) or
    // once the current event has returned.
    void afterRelease(std::function<void()> action);
    // A service call's result callback (int, double, ok, message) that runs body as guarded does.
    std::function<bool(int, double, bool, ZBString)> resultCallback(std::function<void(bool, ZBString)> body)
    {
        return guarded<int, double, bool, ZBString>(
            [body = std::move(body)](int, double, bool ok, ZBString message) { body(ok, message); });
    }
    // A message in a box once the lock is released (a failed call's text, an outcome), then
    // reopen when given: the window the user tries again in.
    void tellUser(const ZBString& message, std::function<void()> reopen = {});
    // Asks txt_pl_confirm_logout; signOut runs on OK.
    void confirmSignOut(const std::function<void()>& signOut);
    // Deinit: results still queued for the plugin are dropped from now on.
    void dropPendingResults() { alive = std::make_shared<int>(0); }

    // --- Lazy loading ----------------------------------------------------------------------------
    virtual bool hasService() const = 0;
    // Whether the data is this plugin's list data.
    virtual bool isOwnListData(const ZBServiceListData& data) const = 0;
    // The row's contents are requested (data is marked loaded and captioned as updating).
    virtual void loadListContents(const std::shared_ptr<ZBServiceListData>& data, ZBBrowserListRef list) = 0;
    virtual void loadCategory(const std::shared_ptr<ZBServiceListData>& data, int32_t nodeId) = 0;

    // --- Menu and login window -------------------------------------------------------------------
    void addMenuCommand(int32_t value, std::function<void()> action);
    void makeLoginWindow(const ZBLoginWindowSpec& spec);
    ZBServiceLoginWindow* getLoginWindow() const { return loginWindow.get(); }
    // Centres the window, lets load fill it and runs it modally (nothing without a window).
    void showLoginWindow(const std::function<void(ZBServiceLoginWindow&)>& load);
    void destroyLoginWindow() { loginWindow.reset(); }
    // The sign-in command of a service with two states: signed out (0), openWindow makes the
    // login window (false: it cannot) and it opens the authorize page; signed in (1), the user
    // is asked and signOut runs on OK; any other state is logged with the service's word.
    void signInOrOut(int32_t state, const char* word, const std::function<bool()>& openWindow,
                     const std::function<void()>& signOut);
    // The help page below ServiceHelpSite in the login window openWindow makes.
    void showHelpPage(const char* path, const char* word, const std::function<void()>& openWindow);

    const Identity identity;

private:
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    int32_t lockDepth = 0;
    uint32_t refreshCount = 0;
    std::vector<std::function<void()>> releasedActions;
    ZBDispatchQueueBase* callbackQueue = nullptr;
    std::map<int32_t, std::function<void()>> menuCommands;
    std::unique_ptr<ZBServiceLoginWindow> loginWindow;
};
