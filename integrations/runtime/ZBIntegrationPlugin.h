#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <istream>
#include <memory>
#include <string>

#include "common/ZBString.h"
#include "dsp/engine/ZBServiceStreams.h"

class ZBDispatchQueueBase;
class ZBIntegrationPlugin;

// The per-track data a service client hands over with a delivered track. Clients derive their
// own data from it; the deck keeps it while the track is loaded, possibly longer than the client
// lives. A client that goes clears owner of every record it handed out (under the registry's
// exclusive lock), so the decks reach a live client or none: they never read owner to call
// through it but pass the record back through their service streams to deliverPlaybackEvent.
class ZBIntegrationPluginData {
public:
    virtual ~ZBIntegrationPluginData() { owner.store(nullptr); }
    std::atomic<ZBIntegrationPlugin*> owner{nullptr};  // the client that delivered the track
};

// The base of every streaming-service client. A client registers under its name when it is made
// and leaves the registry when it goes; the decks reach the client of a track link through the
// service streams (ZBServiceStreams) that the first registration installs. The registry does
// not own the clients.
class ZBIntegrationPlugin {
public:
    // The decks' play reports, delivered tracks and download progress, as the decks speak them.
    using PlaybackEvent = ZBServicePlaybackEvent;
    using DoneCallback = ZBServiceStreams::DoneCallback;
    using ProgressCallback = ZBServiceStreams::ProgressCallback;

    explicit ZBIntegrationPlugin(std::string name);
    virtual ~ZBIntegrationPlugin();

    // listed false: a client that runs on the service-client runtime but delivers no tracks (the
    // song-request clients) never joins the registry, so no look-up or deck reaches it.
    ZBIntegrationPlugin(std::string name, bool listed);

    ZBIntegrationPlugin(const ZBIntegrationPlugin&) = delete;
    ZBIntegrationPlugin& operator=(const ZBIntegrationPlugin&) = delete;

    virtual std::string getName() const;
    virtual bool isConnected() = 0;
    // The track-link prefix this client owns, such as "tidal://track/".
    virtual ZBString getTrackURLPrefix() = 0;
    // Fetches a track asynchronously; done and progress are posted on queue. Called on deck
    // threads: an implementation only posts work and never blocks.
    virtual void getTrack(ZBString link, int deck, DoneCallback done, ProgressCallback progress,
                          ZBDispatchQueueBase* queue) = 0;
    // A deck's play report for a track this client delivered; must not block. The default
    // only lets go of the data.
    virtual void onPlaybackEvent(PlaybackEvent event, std::shared_ptr<ZBIntegrationPluginData> data);
    // True asks the decks for a position report (type 5) on every update.
    virtual bool wantsPlaybackPositionEvents();

    // Any thread; never blocks for long. Hands a deck's play report to the owner of data while
    // holding the registry's shared lock, so the owner cannot go meanwhile. A position report
    // (type 5) reaches only an owner that wants them. False when data is null or has no owner.
    static bool deliverPlaybackEvent(const std::shared_ptr<ZBIntegrationPluginData>& data, PlaybackEvent event);
    // Any thread. Whether data has an owner that wants position reports.
    static bool ownerWantsPositionEvents(const std::shared_ptr<ZBIntegrationPluginData>& data);

    // Any thread. The client registered under exactly that name, or null. The handle keeps the
    // client from being destroyed while it is held: a client that goes waits until every handle
    // is let go, so hold one only for a call that returns soon, never across a wait for the
    // thread that destroys the client.
    static std::shared_ptr<ZBIntegrationPlugin> findByName(const std::string& name);
    // Any thread. The first registered client whose prefix begins the link (an empty prefix
    // claims every link), or null; held as findByName's.
    static std::shared_ptr<ZBIntegrationPlugin> findByTrackURL(const ZBString& link);

protected:
    // For a client that stops before its destruction ends: takes its entry out of the registry
    // (when the entry still names this client) and runs clear, both under the registry's
    // exclusive lock, so no look-up or play report reaches the client from then on, then waits
    // until every handle a look-up gave out is let go. The destructor still removes the name as
    // usual.
    void leaveRegistry(const std::function<void()>& clear);

private:
    // Takes the entry out (when it names this client, or whichever client it names) and waits
    // for this client's handles.
    void leave(const std::function<void()>& clear, bool whoeverHoldsTheName);

    std::string name;
    bool listed = true;
    // Ready once the registry and every look-up have let go of this client's handle.
    std::shared_future<void> handlesReleased;
};
