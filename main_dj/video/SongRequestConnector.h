#pragma once

#include <functional>

#include "integrations/songrequest/ZBKaraokeRequestBase.h"

// The karaoke show's song-request service: the one client the settings choose, made when the
// engine has started and released before the dispatcher stops at shutdown, so its clean-up runs
// and its stored sign-in stays for the next start. GUI thread.

// The service the settings choose: "SongRequestService" (-1 none, 0 BMQ, 1 KaraoQ); while it is
// -1, an older "EnableKaraoQ" of 1 chooses KaraoQ.
int songRequestServiceType();

// End of engine start-up: makes the chosen service's client (none for -1 or a service without a
// client), with the "main" queue for its notifications, and hands it the options window's
// sign-in and songbook buttons and the host's approvals and denials of the rotation's songs.
// A guest's request becomes a song of the singers rotation awaiting approval.
void startSongRequestService();
// Shutdown, while the dispatcher still runs: deletes the client.
void stopSongRequestService();

// The running client, or null.
ZBKaraokeRequestBase* getSongRequestClient();

// Once a frame, under the skin lock: after the singers rotation changed, the client gets it whole.
void updateSongRequestQueue();

// Tests: makes the client in place of ZBKaraokeRequestBase::create; empty restores it.
using SongRequestClientFactory = std::function<ZBKaraokeRequestBase*(
    int type, ZBKaraokeRequestBase::NotificationCallback notify, ZBDispatchQueueBase* queue)>;
void setSongRequestClientFactory(SongRequestClientFactory factory);
