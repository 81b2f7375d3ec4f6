// The TIDAL client's track fetch: the playback information names the stream, the frame downloads
// it whole on "tidalDLH" and hands it to the deck with a ZBTidalData.

#include <cjson/cJSON.h>

#include <cstdlib>

#include "common/ZBLogging.h"
#include "database/ZBDatabase.h"
#include "integrations/runtime/ZBServiceIds.h"
#include "integrations/tidal/ZBTidal.h"
#include "net/ZBCurlRequest.h"
#include "net/ZBCurlTransport.h"
#include "net/textCoders.h"

namespace {

// 10 MiB (10 * 1024 * 1024), handed to the deck as the assumed length because resolveTrack() has
// no real size to give.
constexpr int64_t kAssumedTrackBytes = 10'485'760;
constexpr const char* kLowerQuality = "HIGH";

// The first entry of "urls" of a BTS manifest (Base64 of a JSON object); empty when there is none.
std::string streamAddressOf(const std::string& manifest)
{
    size_t length = 0;
    // The decoded bytes are a malloc-style buffer released with free(). cJSON copies what it needs
    // while parsing, so the buffer can go right after that; the explicit length means no
    // terminating zero is required.
    uint8_t* decoded = base64DecodeLenient(manifest.data(), manifest.size(), &length);
    if (!decoded)
        return {};
    cJSON* tree = cJSON_ParseWithLength(reinterpret_cast<const char*>(decoded), length);
    std::free(decoded);
    // If the text is not valid JSON the tree is null, and both lookups pass that on, so the result
    // is an empty address. The string is copied before the tree that owns it is deleted.
    const cJSON* first = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(tree, "urls"), 0);
    std::string address = cJSON_IsString(first) && first->valuestring ? first->valuestring : "";
    cJSON_Delete(tree);
    return address;
}

}  // namespace

void ZBTidal::onPlaybackEvent(PlaybackEvent, std::shared_ptr<ZBIntegrationPluginData> data)
{
    data.reset();
}

// Finds the stream address for a track link in at most two requests: attempt 0 asks for the
// highest sound quality, and when that yields no address the method calls itself once with attempt
// 1 and the lower one. An account that is not premium is refused before anything is sent.
bool ZBTidal::requestPlaybackInfo(const ZBString& link, MediaDetails* media, ZBString* error, int attempt)
{
    if (state.load() == 0) {
        *error = ZBString("not connected");
        return false;
    }
    if (!premiumAccess) {
        *error = ZBString(subscriptionMessage());
        return false;
    }
    media->trackLink = link.toStdString();
    const ZBString prefix(kTrackPrefix);
    // Accepts both a full link and a bare track number; only the part after the prefix goes on to
    // the check.
    const ZBString id = link.left(prefix.length()) == prefix ? link.right(link.length() - prefix.length()) : link;
    // The id goes into the path of a signed-in request: anything but a track number is refused.
    if (!isDecimalId(id.toStdString())) {
        *error = ZBString("not a TIDAL track link (the track id must be a number)");
        return false;
    }

    TZBDatabaseTrack known;
    // The prefix is put back so that a bare number finds the same library record that parseTrack()
    // stored. A track the library does not know is requested as audio.
    const bool video = ZBDatabase::getInstance()->findTrack(-1, prefix + id, &known) && known.mediatype > 0;
    std::string quality = highestSoundQuality;
    if (attempt > 0) {
        logLine("forceLowerQuality");
        quality = kLowerQuality;
    }
    std::string url;
    if (!apiAddress((video ? "/videos/" : "/tracks/") + id.toStdString() + "/playbackinfopostpaywall", &url, error))
        return false;
    Map query{{"assetpresentation", "FULL"}, {"playbackmode", "STREAM"}};
    if (video)
        query["videoquality"] = "HIGH";
    else
        query["audioquality"] = quality;

    cJSON* tree = nullptr;
    // A failed request does not return here: the address stays empty, and the code below the block
    // decides between the second attempt and giving up.
    const bool answered = sendRequest(url, query, &tree, ZBCurlRequest::Get, error, false, false, nullptr, 0);
    if (answered) {
        const cJSON* typeItem = cJSON_GetObjectItemCaseSensitive(tree, "manifestMimeType");
        // A missing type becomes "none" and so ends as a bad manifest. Both refusals below return
        // at once, without trying the lower quality.
        const std::string type = cJSON_IsString(typeItem) && typeItem->valuestring ? typeItem->valuestring : "none";
        if (type == "application/vnd.tidal.emu") {
            cJSON_Delete(tree);
            *error = ZBString("external manifest not supported");
            return false;
        }
        if (type != "application/vnd.tidal.bts") {
            cJSON_Delete(tree);
            *error = ZBString("cannot get track url (bad manifest)");
            return false;
        }
        const cJSON* manifest = cJSON_GetObjectItemCaseSensitive(tree, "manifest");
        if (cJSON_IsString(manifest) && manifest->valuestring)
            media->streamAddress = streamAddressOf(manifest->valuestring);
        cJSON_Delete(tree);
    }
    if (!media->streamAddress.empty())
        return true;
    if (attempt == 0)
        return requestPlaybackInfo(link, media, error, 1);
    // A manifest without a stream leaves the request's empty text, which a deck takes for a
    // cancel: say what went wrong.
    if (answered && error->isEmpty())
        *error = ZBString("cannot stream track");
    return false;
}

// Takes the link from media and fills in the address, the assumed length and the data object that
// travels with the track. On failure those three stay untouched and the error text comes from
// requestPlaybackInfo().
bool ZBTidal::resolveTrack(const ZBString&, int, TrackMedia* media, ZBString* error)
{
    MediaDetails details;
    if (!requestPlaybackInfo(media->link, &details, error, 0)) {
        ZBLOG("tidal: error: cannot get track '%s' media details ('%s')", media->link.toStdString().c_str(),
              error->toStdString().c_str());
        return false;
    }
    media->url = details.streamAddress;
    media->assumedLength = kAssumedTrackBytes;
    auto data = std::make_shared<ZBTidalData>();
    data->trackLink = details.trackLink;
    data->streamAddress = details.streamAddress;
    media->data = std::move(data);
    ZBLOG("tidal: streaming '%s'", urlWithoutQuery(details.streamAddress).c_str());
    return true;
}
