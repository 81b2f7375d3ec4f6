#include "main_dj/SongRequestConnector.h"

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui/ZBMainWindow.h"
#include "integrations/KaraokeRequest/ZBKaraokeRequestBase.h"
#include "integrations/ZBServiceWindowParent.h"
#include "main_dj/ControllerScriptInterface.h"
#include "main_dj/PreferencesDialogActions.h"

namespace {

ZBKaraokeRequestBase* client = nullptr;
// The songbook's tracks as last handed to the client; kept until the client is gone, because its
// upload reads the list on the client's own queue.
ZBList* songbookList = nullptr;
constexpr int32_t kKaraokeMediaType = 2;

// "main" queue: what the service reports.
bool onSongRequestNotification(ZBKaraokeRequestBase::NotificationType type, ZBString text, int, float)
{
    switch (type) {
    case ZBKaraokeRequestBase::NotifyConnection:
        ZBLOG("song request: %s", text.toStdString().c_str());
        break;
    case ZBKaraokeRequestBase::NotifyUploadStart:
        ZBLOG("song request: songbook uploading");
        break;
    case ZBKaraokeRequestBase::NotifyUploadDone:
        ZBLOG("song request: songbook uploaded");
        break;
    case ZBKaraokeRequestBase::NotifyUploadFailed:
        ZBLOG("song request: songbook upload failed ('%s')", text.toStdString().c_str());
        break;
    default:
        break;
    }
    return true;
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

// GUI thread. The library's karaoke tracks in id order, in the one songbook list.
std::list<ZBList*> karaokeCatalogue()
{
    if (!songbookList)
        songbookList = ZBList::create(ZBString("songbook"), false, 0, 0);
    ZBDatabase* library = ZBDatabase::getInstance();
    const int last = library->getLastId();
    std::vector<ZBListItem> items;
    {
        ZBDatabase::SharedLock shared;
        for (int id = 0; id <= last; ++id) {
            const TZBDatabaseTrack* track = library->getTrackPtr(id);
            if (track && track->mediatype == kKaraokeMediaType)
                items.emplace_back(id);
        }
    }
    songbookList->setItems(items);
    return {songbookList};
}

void uploadSongbook()
{
    runAfterEvent([] {
        if (client)
            client->submitCatalogContent(karaokeCatalogue());
        else
            ZBLOG("song request: no service chosen");
    });
}

}  // namespace

int songRequestServiceType()
{
    const int32_t type = getPreferenceInt("SongRequestService", -1);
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
    setSongRequestHooks(connectSongRequestService, uploadSongbook);
    const int type = songRequestServiceType();
    if (type < 0 || client)
        return;
    client = ZBKaraokeRequestBase::create(type, onSongRequestNotification,
                                          &ZBGlobalTaskDispatch::getInstance()->mainQueue);
    if (!client)
        ZBLOG("song request: no client for service %d", type);
}

void stopSongRequestService()
{
    delete client;
    client = nullptr;
    if (songbookList) {
        ZBList::unregister(songbookList);
        delete songbookList;
        songbookList = nullptr;
    }
    setSongRequestHooks(nullptr, nullptr);
    setServiceWindowParentGetter(nullptr);
}

ZBKaraokeRequestBase* getSongRequestClient()
{
    return client;
}
