#pragma once

#include <string>

#include "common/ZBString.h"
#include "database/ZBDatabase.h"

// A library file of count tracks, made in code in well under a second: the records go through
// the library itself and are saved to path, then the library is emptied again so that start-up
// reads them from the file.
inline void writeGeneratedLibrary(const std::string& path, int count)
{
    ZBDatabase& library = *ZBDatabase::getInstance();
    library.removeAllTracks();
    for (int n = 0; n < count; ++n) {
        TZBDatabaseTrack rec;
        const std::string number = std::to_string(n);
        rec.tags[TAG_FILENAME] = ZBString("/music/artist " + std::to_string(n % 500) + "/track " + number + ".mp3");
        rec.tags[TAG_ARTIST] = ZBString("Artist " + std::to_string(n % 500));
        rec.tags[TAG_TITLE] = ZBString("Title " + number);
        rec.tags[TAG_GENRE] = ZBString(n % 2 ? "House" : "Techno");
        rec.duration_ms = 180000 + n % 120000;
        rec.bgs.push_back({118.0 + n % 12, 1024.0});
        rec.pitch_key = 1 + n % 24;
        rec.playCount = n % 7;
        rec.dtAdded = 1700000000 + n;
        library.addTrack(&rec);
    }
    library.save(ZBString(path), false);
    library.removeAllTracks();
}
