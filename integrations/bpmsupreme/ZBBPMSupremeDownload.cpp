// A track of the pool for the decks: the link names a song and one of its versions; the API gives
// the version's file URLs, and the frame fetches the chosen file into memory on "bpmsupremeDLH".

#include <cjson/cJSON.h>

#include <cstdlib>
#include <memory>

#include "common/ZBLogging.h"
#include "integrations/bpmsupreme/ZBBPMSupreme.h"
#include "integrations/bpmsupreme/ZBBPMSupremeJson.h"
#include "integrations/runtime/ZBServiceIds.h"
#include "net/ZBCurlRequest.h"

namespace {

constexpr int64_t kAssumedTrackBytes = 10485760;

}  // namespace

bool ZBBPMSupreme::requestMediaURL(const ZBString& link, MediaInfo& info, ZBString* error)
{
    if (state.load() == 0) {
        if (error)
            *error = ZBString("not connected");
        return false;
    }
    info.link = link;
    std::string rest = link.toStdString();
    const std::string prefix = kTrackPrefix;
    if (rest.compare(0, prefix.size(), prefix) == 0)
        rest.erase(0, prefix.size());
    const size_t split = rest.find('_');
    // "<song>_<media>", both numbers: the media number goes into the path of a signed-in request.
    if (split == std::string::npos || !isDecimalId(std::string_view(rest).substr(0, split)) ||
        !isDecimalId(std::string_view(rest).substr(split + 1))) {
        if (error)
            *error = ZBString("track format not valid");
        return false;
    }
    info.songId = std::atoi(rest.substr(0, split).c_str());
    info.mediaId = std::atoi(rest.substr(split + 1).c_str());

    std::string url;
    if (!apiUrl("/v1/media/" + std::to_string(info.mediaId) + "/play?requestedProtection=query", &url, error))
        return false;
    cJSON* reply = nullptr;
    if (!sendRequest(url, "", nullptr, &reply, ZBCurlRequest::Get, error))
        return false;
    const cJSON* data = bpmjson::at(reply, {"data"});
    if (cJSON_IsObject(data)) {
        const cJSON* direct = bpmjson::at(data, {"url"});
        if (cJSON_IsString(direct) && direct->valuestring) {
            info.lqUrl = info.hqUrl = ZBString(direct->valuestring);
        } else {
            // Later ones win: a video's files over its audio's.
            const auto take = [data](std::initializer_list<const char*> path, ZBString& into) {
                const cJSON* item = bpmjson::at(data, path);
                if (cJSON_IsString(item) && item->valuestring)
                    into = ZBString(item->valuestring);
            };
            take({"audioInfo", "lq", "mp3"}, info.lqUrl);
            take({"audioInfo", "hq", "mp3"}, info.hqUrl);
            take({"videoInfo", "lq", "mp4"}, info.lqUrl);
            take({"videoInfo", "hq", "mp4"}, info.hqUrl);
        }
    }
    cJSON_Delete(reply);
    return !info.lqUrl.isEmpty() || !info.hqUrl.isEmpty();
}

bool ZBBPMSupreme::resolveTrack(const ZBString& trackId, int, TrackMedia* media, ZBString* error)
{
    const ZBString link = ZBString(kTrackPrefix) + trackId;
    MediaInfo info;
    if (!requestMediaURL(link, info, error)) {
        ZBLOG("bpmsupreme: error: cannot get track '%s' media details ('%s')", link.toStdString().c_str(),
              error ? error->toStdString().c_str() : "");
        return false;
    }
    // A member with high quality gets that file, and the standard one when the song has none.
    ZBString url = info.lqUrl;
    if (account.id >= 0 && account.hq_allowed && !info.hqUrl.isEmpty())
        url = info.hqUrl;
    media->url = url.toStdString();
    media->headers["User-Agent"] = (appName + ZBString("/") + platform + ZBString("/") + appVersion).toStdString();
    media->headers["Accept"] = "*/*";
    media->assumedLength = kAssumedTrackBytes;
    auto data = std::make_shared<ZBBPMSupremeData>();
    data->media = info;
    media->data = data;
    return true;
}

ZBString ZBBPMSupreme::downloadStatusError(int status)
{
    ZBLOG("bpmsupreme: track download: status: %d", status);
    ZBString text;
    text.format(ZBString("server: media not found (%d)"), status);
    return text;
}
