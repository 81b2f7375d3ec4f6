/*
 * Owns the one song-request client between start and stop and ties it to the program through
 * hooks. Its notices arrive on the main queue, where a guest's request becomes a line of the
 * singers rotation; the host's decisions return through the approval hook, and the frame update
 * passes the changed rotation on through the queue feed. Button work is put off until the event
 * has returned, and each deferred task tests the client again because it may be gone by then.
 */
#include "main_dj/video/SongRequestConnector.h"

#include <list>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBList.h"
#include "database/songRequestApproval.h"
#include "gui/ZBMainWindow.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "integrations/songrequest/ZBKaraokeRequestBase.h"
#include "integrations/runtime/ZBServiceWindowParent.h"
#include "main_dj/lists/BrowserLifecycle.h"
#include "main_dj/controllers/ControllerScriptInterface.h"
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/preferences/PreferencesDialogActions.h"
#include "main_dj/video/SongRequestQueueFeed.h"

namespace {

// Owned here: made by startSongRequestService, deleted by stopSongRequestService, and null while
// no service is chosen or the type has no client.
ZBKaraokeRequestBase* client = nullptr;
SongRequestQueueFeed queueFeed;
SongRequestClientFactory clientFactory;

// The singers rotation of the main skin's browser, or null. Under the skin lock.
ZBList* karaokeRotationList()
{
    ZBNodeBrowser* browser = mainBrowser(mainWindowSkin());
    return browser ? browser->getSpecialList(ZBNodeBrowser::KaraokeRotation) : nullptr;
}

// "main" queue: what the service reports.
bool onSongRequestNotification(ZBKaraokeRequestBase::NotificationType type, ZBString text, int value, float amount)
{
    switch (type) {
    case ZBKaraokeRequestBase::NotifyConnection:
        ZBLOG("song request: %s", text.toStdString().c_str());
        break;
    // For this notice value is the track id, text the singer's name and amount the key adjustment.
    // The lock spans both the lookup and the insertion, so a skin change cannot take the list away
    // in between.
    case ZBKaraokeRequestBase::NotifyNewRequest: {
        MainSkinLock lock;
        if (ZBList* rotation = karaokeRotationList())
            addRequestedSong(*rotation, value, text, amount);
        else
            ZBLOG("song request: no singers rotation for the request of '%s'", text.toStdString().c_str());
        break;
    }
    case ZBKaraokeRequestBase::NotifyUploadStart:
        ZBLOG("song request: songbook uploading");
        break;
    case ZBKaraokeRequestBase::NotifyUploadFailed:
        ZBLOG("song request: songbook upload failed ('%s')", text.toStdString().c_str());
        break;
    case ZBKaraokeRequestBase::NotifyUploadDone:
        ZBLOG("song request: songbook uploaded");
        break;
    default:
        break;
    }
    return true;
}

// The host's decision on a song of the rotation; denied and removed songs both count as denied.
void onApprovalDecision(bool approved, int trackId, const ZBString&, const ZBString& singerName, float kadj)
{
    if (client)
        client->approveOrDenyTrack(songRequestEntry(trackId, singerName, kadj, false), -1, approved);
}

// The lists the options window's catalogue choices name: the library's collection for the
// karaoke catalogue. The two karaoke services' catalogue lists come with their browser plugins.
std::list<ZBList*> songbookLists()
{
    std::list<ZBList*> lists;
    MainSkinLock lock;
    ZBNodeBrowser* browser = mainBrowser(mainWindowSkin());
    if (getPreferenceInt("CatalogUseKaraokeCatalog", 1) != 0)
        lists.push_back(browser ? browser->getSpecialList(ZBNodeBrowser::Collection) : nullptr);
    return lists;
}

void uploadSongbook()
{
    // The upload asks its questions once the button's event has returned.
    runAfterEvent([] {
        if (client)
            client->submitCatalogContent(songbookLists());
        else
            ZBLOG("song request: no service chosen");
    });
}

void connectSongRequestService()
{
    // The sign-in window is modal: it opens once the button's event has returned.
    runAfterEvent([] {
        if (client)
            client->connect();
        else
            ZBLOG("song request: no service chosen");
    });
}

}  // namespace

int songRequestServiceType()
{
    const int32_t type = getPreferenceInt("SongRequestService", -1);
    // The older switch counts only while the newer setting is negative: a SongRequestService of 0
    // with EnableKaraoQ at 1 gives 0, but -1 with 1 gives 1.
    if (type < 0 && getPreferenceInt("EnableKaraoQ", 0) == 1)
        return 1;
    return type < 0 ? -1 : type;
}

void startSongRequestService()
{
    setServiceWindowParentGetter([]() -> wxWindow* {
        ZBMainWindow* window = getMainWindow();
        return window ? window->getToolkitWindow() : nullptr;
    });
    // The hooks go in before the service is looked up, so the buttons answer with a log line even
    // when none is chosen.
    setSongRequestHooks(connectSongRequestService, uploadSongbook);
    const int type = songRequestServiceType();
    // A repeated call stops here while a client runs, which would otherwise be overwritten and
    // leaked.
    if (type < 0 || client)
        return;
    ZBDispatchQueueBase* queue = &ZBGlobalTaskDispatch::getInstance()->mainQueue;
    client = clientFactory ? clientFactory(type, onSongRequestNotification, queue)
                           : ZBKaraokeRequestBase::create(type, onSongRequestNotification, queue);
    if (!client) {
        ZBLOG("song request: no client for service %d", type);
        return;
    }
    setSongRequestApprovalHook(onApprovalDecision);
}

void stopSongRequestService()
{
    // The approval hook is cleared and the feed detached before the deletion, so neither can reach
    // a client on its way out. Setting the pointer to null afterwards sends button tasks still
    // waiting into their log branch.
    setSongRequestApprovalHook(nullptr);
    queueFeed.detach();
    delete client;
    client = nullptr;
    setSongRequestHooks(nullptr, nullptr);
    setServiceWindowParentGetter(nullptr);
}

ZBKaraokeRequestBase* getSongRequestClient()
{
    return client;
}

void updateSongRequestQueue()
{
    // The list is looked up anew each frame because a skin change can replace it; a null result
    // makes the feed let go of the old one.
    if (client)
        queueFeed.update(karaokeRotationList(), *client);
}

void setSongRequestClientFactory(SongRequestClientFactory factory)
{
    clientFactory = std::move(factory);
}
