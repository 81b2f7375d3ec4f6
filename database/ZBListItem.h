#pragma once

#include <cstdint>
#include <vector>

#include "common/ZBString.h"

// A further song of a karaoke singer line, after the line's own song.
struct ZBSingerSong {
    int32_t id = -1;
    float kadj = 0;
};

// One entry of a track list: a track id plus what belongs to the entry rather than the track
// (selection, when it was added, and the karaoke singer line fields). A plain value type.
struct ZBListItem {
    int32_t id = -1;                    // track id; -1: no track (an emptied singer line)
    bool ins = false;                   // selected
    int32_t sortMark = 0;               // only while a sort runs: bit 0 cursor, bit 1 playing entry
    int64_t added = -1;                 // seconds since 1970-01-01 UTC; -1 unknown
    ZBString singerName;
    bool needsApproval = false;
    bool currentSinger = false;         // never saved
    float kadj = 0;                     // key adjustment; 0 none
    std::vector<ZBSingerSong> moreSongs;
    bool coll = false;                  // singer line shown collapsed

    ZBListItem() = default;
    explicit ZBListItem(int32_t trackId) : id(trackId) {}
};
