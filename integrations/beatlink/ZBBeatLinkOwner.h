#pragma once

// What the Beatport/Beatsource client asks of the browser plugin that made it. The client calls
// both on the dispatcher's "main" queue, never on the kit's threads.
class ZBBeatLinkOwner {
public:
    virtual ~ZBBeatLinkOwner() = default;
    // The service says playback must stop: stop every deck that plays one of the client's tracks.
    virtual void stopPlayback() = 0;
    // The Offline Locker changed: ask the client for the locker's tracks again.
    virtual void refreshOfflineLocker() = 0;
};
