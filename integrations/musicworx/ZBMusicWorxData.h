#pragma once

#include "integrations/runtime/ZBIntegrationPlugin.h"
#include "integrations/musicworx/ZBMusicWorx.h"

// What a deck keeps with a delivered MusicWorx track: the song as it was looked up and the
// one-second play events counted so far. Only the client's thread touches playSeconds.
class ZBMusicWorxData : public ZBIntegrationPluginData {
public:
    ZBMusicWorx::SongInfo song;
    int playSeconds = 0;
};
