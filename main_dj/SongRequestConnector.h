#pragma once

class ZBKaraokeRequestBase;

// The karaoke show's song-request service: the one client the settings choose, made when the
// engine has started and released before the dispatcher stops at shutdown, so its clean-up runs
// and its stored sign-in stays for the next start. GUI thread.

// The service the settings choose: "SongRequestService" (-1 none, 0 BMQ, 1 KaraoQ); while it is
// -1, an older "EnableKaraoQ" of 1 chooses KaraoQ.
int songRequestServiceType();

// End of engine start-up: makes the chosen service's client (none for -1 or a service without a
// client), with the "main" queue for its notifications, and hands the options window's sign-in
// button to it.
void startSongRequestService();
// Shutdown, while the dispatcher still runs: deletes the client.
void stopSongRequestService();

// The running client, or null.
ZBKaraokeRequestBase* getSongRequestClient();
