#pragma once

#include <cstdint>
#include <memory>

#include "integrations/beatlink/ZBBeatLink.h"
#include "integrations/runtime/ZBIntegrationPlugin.h"
#include "platform/ZBBeatportKit.h"

// What a deck keeps with a Beatport or Beatsource track: the kit's open reader. Letting go of it
// closes the reader in the client that opened it, while that kit client still lives.
class ZBBeatLinkData : public ZBIntegrationPluginData {
public:
    ZBBeatLinkData(std::shared_ptr<ZBBeatLinkKitLifetime> kit, beatport::Client* kitClient, beatport::Reader* reader,
                   int64_t trackId, bool isGuest);
    ~ZBBeatLinkData() override;

    ZBBeatLinkData(const ZBBeatLinkData&) = delete;
    ZBBeatLinkData& operator=(const ZBBeatLinkData&) = delete;

    beatport::Client* const kitClient;  // the signed-in client, also for a guest fetch
    beatport::Reader* const reader;
    const int64_t trackId;
    const bool isGuest;

private:
    const std::shared_ptr<ZBBeatLinkKitLifetime> kit;
};
