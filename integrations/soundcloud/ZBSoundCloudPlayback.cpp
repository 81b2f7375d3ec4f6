// Track fetches for the decks and the play reports (beacons) of delivered tracks.

#include <cjson/cJSON.h>

#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "integrations/runtime/ZBServiceIds.h"
#include "integrations/soundcloud/ZBSoundCloud.h"
#include "integrations/soundcloud/ZBSoundCloudData.h"
#include "net/ZBCurlRequest.h"

namespace {

constexpr int kCheckpointSeconds = 30;

ZBString stringItem(const cJSON* parent, const char* name)
{
    // A missing member, a null and a value of another type give an empty text, so an optional
    // address needs no check by the caller.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(parent, name);
    return cJSON_IsString(item) && item->valuestring ? ZBString(item->valuestring) : ZBString();
}

}  // namespace

// Fills info from the service's play answer for one track. The link may come with the track prefix
// or as the bare id: the prefix followed by 42, and 42 alone, both ask for track 42.
bool ZBSoundCloud::requestPlayInfo(const ZBString& link, PlayInfo* info, ZBString* error)
{
    if (!isConnected()) {
        if (error)
            *error = ZBString("not connected");
        return false;
    }
    info->trackLink = link;
    const ZBString prefix(kTrackPrefix);
    const ZBString id = link.left(prefix.length()) == prefix ? link.right(link.length() - prefix.length()) : link;
    // The id goes into the path of a signed-in request: anything but a track number is refused.
    if (!isDecimalId(id.toStdString())) {
        if (error)
            *error = ZBString("not a SoundCloud track link (the track id must be a number)");
        return false;
    }
    std::string url;
    if (!apiAddress("/tracks/soundcloud:tracks:" + id.toStdString() + "/play", &url, error))
        return false;
    cJSON* json = nullptr;
    if (!sendRequest(url, {{"client_id", clientId.toStdString()}, {"anonymous_id", anonymousId.toStdString()}}, &json,
                     ZBCurlRequest::Get, error, false))
        return false;
    bool ok = false;
    if (const cJSON* media = cJSON_GetObjectItemCaseSensitive(json, "media"); cJSON_IsObject(media)) {
        info->streamUrl = stringItem(media, "http");
        info->streamUrlHq = stringItem(media, "http_hq");
        info->hlsUrl = stringItem(media, "media_hls");
        info->rtmpUrl = stringItem(media, "media_rtmp");
        info->previewUrl = stringItem(media, "media_preview_mp3_128_url");
        // The plain http address alone decides success, as it is the one resolveTrack hands to the
        // deck. The other addresses, and the beacons below, may be missing without failing the
        // request.
        ok = !info->streamUrl.isEmpty();
    }
    if (const cJSON* beacons = cJSON_GetObjectItemCaseSensitive(json, "beacons"); cJSON_IsObject(beacons)) {
        info->playBeacon = stringItem(beacons, "play");
        info->pauseBeacon = stringItem(beacons, "pause");
        info->stopBeacon = stringItem(beacons, "stop");
        info->checkpointBeacon = stringItem(beacons, "checkpoint");
    }
    cJSON_Delete(json);
    // An answer without a stream would otherwise end the fetch with an empty text, which the
    // deck takes for a cancel.
    if (!ok && error)
        *error = ZBString("cannot stream track");
    return ok;
}

// Turns a track id into what the deck needs to stream it. The error pointer must not be null here,
// because the log line on failure reads its text. On failure media is left untouched.
bool ZBSoundCloud::resolveTrack(const ZBString& trackId, int, TrackMedia* media, ZBString* error)
{
    const ZBString link = ZBString(kTrackPrefix) + trackId;
    auto data = std::make_shared<ZBSoundCloudData>();
    if (!requestPlayInfo(link, &data->info, error)) {
        ZBLOG("soundcloud: error: cannot get track '%s' media details ('%s')", link.toStdString().c_str(),
              error->toStdString().c_str());
        return false;
    }
    // The stream needs no Authorization: the play answer's address is signed by the service.
    media->url = data->info.streamUrl.toStdString();
    media->assumedLength = kAssumedTrackBytes;
    // Moved last, since the stream address above is still read from it. The same object comes back
    // through onPlaybackEvent, where beaconTask finds its beacon addresses and its count.
    media->data = std::move(data);
    return true;
}

void ZBSoundCloud::onPlaybackEvent(PlaybackEvent event, std::shared_ptr<ZBIntegrationPluginData> data)
{
    // The task holds its own share of the data, so the track's addresses stay alive even if the
    // deck lets go of them before the beacon is sent.
    post([this, event, data = std::move(data)] { beaconTask(event, data); });
}

void ZBSoundCloud::beaconTask(PlaybackEvent event, const std::shared_ptr<ZBIntegrationPluginData>& data)
{
    // The cast gives null for missing data as well as for data of another plugin, and the event is
    // then dropped.
    auto* track = dynamic_cast<ZBSoundCloudData*>(data.get());
    if (!track)
        return;
    switch (event.type) {
    case 0:
        sendBeacon(track->info.playBeacon);
        break;
    case 1:
        sendBeacon(track->info.pauseBeacon);
        break;
    case 3:
        sendBeacon(track->info.stopBeacon);
        break;
    case 4:
        // Events 1 to 29 only count. The 30th sets the count back to 0 and sends the beacon, so
        // between events it stays in 0..29. Pause and stop leave it alone, and counting goes on
        // from there.
        if (++track->checkpointCount == kCheckpointSeconds) {
            track->checkpointCount = 0;
            sendBeacon(track->info.checkpointBeacon);
        }
        break;
    default:
        break;
    }
}

bool ZBSoundCloud::sendBeacon(const ZBString& url)
{
    if (!http)
        return false;
    const ZBCurlRequest::Map query = {{"ts", std::to_string(getUnixTimeMs())}};
    const ZBCurlRequest::Map headers;
    const int result = http->perform(url.toStdString(), &headers, ZBCurlRequest::Get, &query, nullptr, "", false,
                                     unsigned(getConfig().connectTimeoutSeconds), false, false, false);
    // Success takes both a completed transfer and the status 200. beaconTask does not look at the
    // result, so a beacon that failed is not sent again.
    return result == 0 && http->getResponseCode() == 200;
}
