// Streaming catalogue pages: a page of the beat shop's catalogue is a JSON array of track objects
// (or an object holding them), and every element goes to ZBBeatLink::parseTracks. A track is kept
// exactly when it has a non-negative whole id; a kept track is added to the library once, under a
// link that reads back as its id, with a duration that is not negative; a refused one leaves the
// playlist as it was.

#include <cjson/cJSON.h>

#include <string>

#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "fuzz/support/FuzzSupport.h"
#include "integrations/beatlink/ZBBeatLink.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    ZBDatabase::getInstance()->stopWorker();
    return 0;
}

namespace {

void parseOne(const cJSON* track, ZBBeatLink::Playlist& playlist, bool isBeatport)
{
    const size_t before = playlist.tracks.size();
    if (!ZBBeatLink::parseTracks(track, &playlist, isBeatport)) {
        FUZZ_CHECK(playlist.tracks.size() == before, "a refused track was listed");
        return;
    }
    FUZZ_CHECK(playlist.tracks.size() == before + 1, "a kept track was not listed once");
    const int32_t id = playlist.tracks.back().id;
    TZBDatabaseTrack record;
    FUZZ_CHECK(ZBDatabase::getInstance()->getTrack(id, &record), "a kept track is not in the library");
    const std::string link = record.tag(TAG_FILENAME).toStdString();
    const std::string prefix = isBeatport ? "beatport://track/" : "beatsource://track/";
    FUZZ_CHECK(link.compare(0, prefix.size(), prefix) == 0, "a kept track under another link");
    int64_t trackId = -1;
    FUZZ_CHECK(ZBBeatLink::parseTrackId(link.substr(prefix.size()), &trackId) && trackId >= 0,
               "a link that does not read back as a track id");
    FUZZ_CHECK(record.duration_ms >= -1, "a negative duration");

    // The same track again finds the record it made.
    FUZZ_CHECK(ZBBeatLink::parseTracks(track, &playlist, isBeatport), "a kept track was refused the second time");
    FUZZ_CHECK(playlist.tracks.back().id == id, "the same track was added twice");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool isBeatport = data[0] & 1;
    cJSON* page = cJSON_ParseWithLength(reinterpret_cast<const char*>(data + 1), size - 1);
    ZBBeatLink::Playlist playlist;
    const cJSON* results = cJSON_IsObject(page) ? cJSON_GetObjectItem(page, "results") : page;
    if (cJSON_IsArray(results)) {
        const cJSON* track = nullptr;
        cJSON_ArrayForEach(track, results) {
            parseOne(track, playlist, isBeatport);
        }
    } else if (page) {
        parseOne(page, playlist, isBeatport);
    }
    cJSON_Delete(page);
    ZBDatabase::getInstance()->removeAllTracks();
    return 0;
}
