// Karaoke catalogues: the bytes as a karaoke service's reply body to readKaraokeReply (the reply
// convention of those services), and the songs of an accepted reply to the karaoke cloud client's
// ZBKaraokeCloudPro::parseCatalogTracks. A reply is accepted exactly when it is a JSON object
// without "error"; a refusal hands out no object and a reason of at most the asked length. A
// kept song adds one track, linked under its own number, with a positive duration or none; a
// refused one adds nothing.

#include <cjson/cJSON.h>

#include <cmath>
#include <string>
#include <vector>

#include "database/TZBDatabaseTrack.h"
#include "fuzz/support/FuzzSupport.h"
#include "integrations/kcp/ZBKaraokeCloudPro.h"
#include "integrations/runtime/ZBKaraokeReply.h"

namespace {

constexpr size_t kLongestError = 40;

ZBKaraokeCloudPro& client()
{
    // No service address: the client never fetches anything.
    static ZBKaraokeCloudPro made(ZBString(fuzzsupport::scratchPath("KaraokeCloudPro")), nullptr, nullptr,
                                  ZBServiceConfig());
    return made;
}

void parseSong(const cJSON* song)
{
    std::vector<TZBDatabaseTrack> tracks;
    if (!client().parseCatalogTracks(song, &tracks)) {
        FUZZ_CHECK(tracks.empty(), "a refused song added a track");
        return;
    }
    FUZZ_CHECK(tracks.size() == 1, "a kept song did not add one track");
    const double number = cJSON_GetObjectItemCaseSensitive(song, "ID")->valuedouble;
    FUZZ_CHECK(number >= 0 && number <= 999999999 && number == std::floor(number), "a song number that names no file");
    FUZZ_CHECK(tracks[0].tags[TAG_FILENAME] == ZBKaraokeCloudPro::songLink(int(number)), "a song under another link");
    FUZZ_CHECK(tracks[0].duration_ms == -1 || tracks[0].duration_ms > 0, "a duration that is not positive");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    client();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    cJSON* reply = reinterpret_cast<cJSON*>(&reply);   // must be replaced
    std::string error = "stale";
    const bool accepted = readKaraokeReply("fuzz", "http://127.0.0.1/", body, kLongestError, &reply, &error);

    cJSON* whole = cJSON_ParseWithLength(body.data(), body.size());
    const bool object = cJSON_IsObject(whole) && !cJSON_GetObjectItemCaseSensitive(whole, "error");
    cJSON_Delete(whole);
    FUZZ_CHECK(accepted == object, "a reply judged against the convention");
    if (!accepted) {
        FUZZ_CHECK(reply == nullptr, "a refused reply handed out an object");
        FUZZ_CHECK(!error.empty() && error.size() <= kLongestError, "a reason too long or none");
        return 0;
    }
    FUZZ_CHECK(reply && error.empty(), "an accepted reply without its object or with a reason");
    parseSong(reply);
    const cJSON* member = nullptr;
    cJSON_ArrayForEach(member, reply) {
        if (!cJSON_IsArray(member))
            continue;
        const cJSON* song = nullptr;
        cJSON_ArrayForEach(song, member) {
            parseSong(song);
        }
    }
    cJSON_Delete(reply);
    return 0;
}
