#pragma once

#include <cstdint>

#include "integrations/runtime/ZBIntegrationPlugin.h"
#include "integrations/soundcloud/ZBSoundCloud.h"

// What a deck keeps with a delivered SoundCloud track: the play answer's addresses (the beacons
// among them) and the count of played seconds towards the next checkpoint beacon. Only the
// client's thread changes checkpointCount.
class ZBSoundCloudData : public ZBIntegrationPluginData {
public:
    ZBSoundCloud::PlayInfo info;
    int32_t checkpointCount = 0;  // 0..29
};
