#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>

#include "common/ZBString.h"

class ZBDispatchQueueBase;
class ZBIntegrationPluginData;

// A deck's play report for a service track: type 0 started, 1 stopped, 2 jump, 3 closed, 4 one
// more second played, 5 position; positions in seconds.
struct ZBServicePlaybackEvent {
    int32_t type = 0;
    float position = 0.0f;
    float secondPosition = 0.0f;
};

// How the decks reach the streaming services, which live above the engine. A deck names a link;
// the service that claims it delivers the track as a stream with its per-track data, which the
// deck keeps without looking inside and hands back with its play reports. The service registry
// installs its implementation when the first service client registers; before that no link is
// a service link.
class ZBServiceStreams {
public:
    // A delivered track: the stream (null with an error text on failure) and its data.
    using DoneCallback = std::function<bool(std::shared_ptr<std::istream> stream,
                                            std::shared_ptr<ZBIntegrationPluginData> data, ZBString error)>;
    // Download progress 0 to 1; the caller sets cancel to ask the service to stop.
    using ProgressCallback = std::function<bool(float progress, std::shared_ptr<std::atomic<bool>> cancel)>;

    virtual ~ZBServiceStreams() = default;

    // Any thread. Whether a registered service claims the link.
    virtual bool claimsLink(const ZBString& link) = 0;
    // Deck worker; never blocks. Asks the service that claims the link for its track; done and
    // progress are posted on queue. False when no service claims it (any more): nothing is asked.
    virtual bool fetchTrack(const ZBString& link, int deck, DoneCallback done, ProgressCallback progress,
                            ZBDispatchQueueBase* queue) = 0;
    // Any thread; never blocks for long. Hands a play report to the service that delivered data;
    // false when data is null or its service is gone.
    virtual bool deliverPlaybackEvent(const std::shared_ptr<ZBIntegrationPluginData>& data,
                                      ZBServicePlaybackEvent event) = 0;
    // Any thread. Whether the service that delivered data is still there.
    virtual bool hasOwner(const std::shared_ptr<ZBIntegrationPluginData>& data) = 0;
    // Any thread. Whether that service wants a position report on every update.
    virtual bool ownerWantsPositionEvents(const std::shared_ptr<ZBIntegrationPluginData>& data) = 0;
};

// Any thread. The installed service streams, or null while no service client has registered.
ZBServiceStreams* deckServiceStreams();
// Any thread. streams lives as long as the process.
void setDeckServiceStreams(ZBServiceStreams* streams);
