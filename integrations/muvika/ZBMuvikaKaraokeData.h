#pragma once

#include <cstdint>

#include "integrations/runtime/ZBIntegrationPlugin.h"

// What a deck keeps with a loaded Party Tyme Karaoke track: the catalogue's track number and the
// one-second play events counted for this load. Only the client's thread changes playSeconds.
class ZBMuvikaKaraokeData : public ZBIntegrationPluginData {
public:
    ZBMuvikaKaraokeData(ZBIntegrationPlugin* client, int32_t trackId) : trackId(trackId) { owner.store(client); }
    // A deck may keep the record after the client is gone: it must not reach the client then.
    ~ZBMuvikaKaraokeData() override { owner.store(nullptr); }

    int32_t trackId = 0;
    int32_t playSeconds = 0;
};
