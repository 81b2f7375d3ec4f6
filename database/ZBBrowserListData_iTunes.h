#pragma once

#include <cstdint>

#include "database/ZBBrowserCustomData.h"

// What an iTunes playlist row keeps with its browser list: which playlist it shows and whether
// its list was filled (it is filled once, at the first activation).
class ZBBrowserListData_iTunes : public ZBBrowserCustomData {
public:
    explicit ZBBrowserListData_iTunes(int32_t playlistNumber) : playlist(playlistNumber) {}

    int32_t playlist = -1;   // position in the reader's playlists
    bool loaded = false;
};
