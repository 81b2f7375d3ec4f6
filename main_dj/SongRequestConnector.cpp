/*
 * Owns the single song-request client and ties it to the sign-in button. Starting installs the
 * hooks and then creates a client if the settings choose a service; stopping deletes the client
 * and removes the hooks. The button's action reads the client pointer when it runs, not when it is
 * queued, so it copes with there being none.
 */
#include "main_dj/SongRequestConnector.h"

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "gui/ZBMainWindow.h"
#include "integrations/KaraokeRequest/ZBKaraokeRequestBase.h"
#include "integrations/ZBServiceWindowParent.h"
#include "main_dj/ControllerScriptInterface.h"
#include "main_dj/PreferencesDialogActions.h"

namespace {

ZBKaraokeRequestBase* client = nullptr;

// "main" queue: what the service reports.
bool onSongRequestNotification(ZBKaraokeRequestBase::NotificationType type, ZBString text, int, float)
{
    if (type == ZBKaraokeRequestBase::NotifyConnection)
        ZBLOG("song request: %s", text.toStdString().c_str());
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

}  // namespace

int songRequestServiceType()
{
    const int32_t type = getPreferenceInt("SongRequestService", -1);
    // The older setting counts only while the newer one is negative: a stored 0 stays 0 even if
    // EnableKaraoQ is 1.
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
    // Set before the service is checked, so the button still answers, with a log line, when no
    // service is chosen.
    setSongRequestHooks(connectSongRequestService, nullptr);
    const int type = songRequestServiceType();
    // A repeated start keeps the client it already has instead of leaking it.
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
    // Cleared so that a connect still queued finds no client, and a later start can create one.
    client = nullptr;
    setSongRequestHooks(nullptr, nullptr);
    setServiceWindowParentGetter(nullptr);
}

ZBKaraokeRequestBase* getSongRequestClient()
{
    return client;
}
