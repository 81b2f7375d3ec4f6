// The song shop's previews: a deck loading "karnet://track/<id>" plays the shop's preview of a
// song not bought, downloaded into "Temp" and handed over whole in memory.

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "database/ZBDatabase.h"
#include "integrations/runtime/ZBKaraokeFiles.h"
#include "integrations/karaokenet/ZBKaraokeNet.h"
#include "net/ZBCurlTransport.h"

namespace {

constexpr const char* kPrefix = "karnet://track/";
// What the percentage is measured against when the shop announces no length.
constexpr int64_t kAssumedPreviewBytes = 1048576;
constexpr const char* kLinkMissing = "download link missing";
constexpr const char* kCannotDownload = "cannot download preview track";
constexpr const char* kCanceled = "download canceled";

// The preview's extension when it is a media type the decks play; else a neutral one, so the
// address never names the file.
std::string previewExtension(const std::string& url)
{
    static const std::array<const char*, 8> allowed = {"mp4", "m4a", "mp3", "wav", "ogg", "aac", "flac", "webm"};
    const std::string path = urlWithoutQuery(url);
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                ? std::string()
                                : path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* candidate : allowed)
        if (extension == candidate)
            return extension;
    return "tmp";
}

}  // namespace

void ZBKaraokeNet::getTrack(ZBString link, int, DoneCallback done, ProgressCallback progress,
                            ZBDispatchQueueBase* queue)
{
    const ZBString prefix(kPrefix);
    ZBString songId = link;
    if (songId.left(prefix.length()) == prefix)
        songId = songId.right(songId.length() - prefix.length());
    const bool queued = postToPool(true, [this, songId, done, progress, queue] {
        downloadPreview(songId, done, progress, queue);
    });
    if (!queued)
        postTrackDone(queue, done, nullptr, kCanceled);
}

void ZBKaraokeNet::downloadPreview(ZBString songId, DoneCallback done, ProgressCallback progress,
                                   ZBDispatchQueueBase* queue)
{
    TZBDatabaseTrack track;
    const std::string id = songId.toStdString();
    if (!ZBDatabase::getInstance()->findTrack(-1, ZBString(kPrefix + id), &track)) {
        postTrackDone(queue, done, nullptr, kLinkMissing);
        ZBLOG("karnet: download link missing");
        return;
    }
    const std::string url = track.previewUrl.toStdString();
    const std::string shownUrl = urlWithoutQuery(url);
    // The song id only names a file once it is a plain name.
    std::string stem = id;
    std::replace_if(stem.begin(), stem.end(), [](char c) { return c == '/' || c == '\\' || c == '.' || c < 0x20; }, '_');

    auto cancel = std::make_shared<std::atomic<bool>>(false);
    watchCancelFlag(cancel);
    int lastPercent = 0;
    const auto report = [&](int64_t received, int64_t expected) {
        const int percent = int(std::lround(double(received) * 100.0 / double(expected)));
        if (percent != lastPercent && progress && !cancel->load()) {
            // Past an assumed length the share stays at 1.0.
            const float share = std::min(1.0f, float(percent) / 100.0f);
            ZBGlobalTaskDispatch::getInstance()->async([progress, share, cancel] { return progress(share, cancel); },
                                                      queue);
        }
        lastPercent = percent;
    };
    Transfer outcome = Transfer::failed;
    std::shared_ptr<std::istream> stream;
    {
        ZBPartialFile partial("karnet");
        if (url.empty())
            ZBLOG("karnet: error: cannot get url: '%s'", shownUrl.c_str());
        else if (!partial.create(tempFolder.toStdString(), stem, previewExtension(url)))
            ZBLOG("karnet: error: cannot write to file '%s%s_*'", tempFolder.toStdString().c_str(), stem.c_str());
        else
            outcome = streamToFile(url, &partial, cancel, kAssumedPreviewBytes, report);
        if (outcome == Transfer::complete) {
            ZBLOG("karnet: download-get-url file downloaded OK ('%s')", partial.getPath().c_str());
            int64_t size = 0;
            char* bytes = done ? readWholeFile(partial.getPath(), &size) : nullptr;
            stream = bytes ? memoryTrackStream(bytes, size) : nullptr;
        }
    }  // the file in "Temp" is gone before the deck hears of the outcome

    if (outcome == Transfer::canceled) {
        postTrackDone(queue, done, nullptr, kCanceled);
        ZBLOG("karnet: download canceled");
    } else if (outcome == Transfer::failed) {
        postTrackDone(queue, done, nullptr, kCannotDownload);
        ZBLOG("karnet: error: cannot download preview '%s'", shownUrl.c_str());
    } else {
        postTrackDone(queue, done, std::move(stream), "");
    }
}
