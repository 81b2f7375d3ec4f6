// Songs of the Karaoke Cloud Pro client for the decks: served from "Downloads" when they are
// there, otherwise downloaded into "Temp" with progress and cancel and moved into "Downloads".

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <memory>
#include <random>
#include <stdexcept>

#include "common/ZBFileSystem.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBMemoryIStream.h"
#include "database/ZBDatabase.h"
#include "integrations/kcp/ZBKaraokeCloudPro.h"
#include "integrations/runtime/ZBKaraokeFiles.h"
#include "net/ZBCurlTransport.h"

namespace {

// Every song link starts with this text: songLink puts it in front of the number and loadTrack
// takes it off again, so both have to use the same constant.
constexpr const char* kPrefix = "kcp://track/";
// What the percentage is measured against when the service announces no length.
constexpr int64_t kAssumedSongBytes = 1048576;

// These texts go to done as its error; a successful load passes an empty text together with the
// stream.
constexpr const char* kNotConnected = "you are not connected";
constexpr const char* kNotASong = "not a song of the service";
constexpr const char* kCannotGetUrl = "cannot get track URL";
constexpr const char* kCannotDownload = "cannot download track";
constexpr const char* kCannotStore = "cannot store track";
constexpr const char* kErrorLoading = "error loading file";
constexpr const char* kDownloadCanceled = "download canceled";
constexpr const char* kInsecureTrackUrl = "the service sent an insecure track address";

const ZBKaraokeCloudPro::Endpoint kGetTrackFile = {"/Library.svc/json/GetTrackFile", "cannot get track URL",
                                                   kCannotGetUrl, nullptr};

}  // namespace

// Reads a plain decimal number digit by digit: "42" gives 4, then 4 * 10 + 2 = 42. Signs, blanks
// and empty text are refused. Leading zeros are accepted, so "007" and "7" name the same song. On
// failure *number is left as it was, and loadTrack counts on that to keep its -1.
bool ZBKaraokeCloudPro::parseSongNumber(const ZBString& text, int* number)
{
    const std::string digits = text.toStdString();
    // Nine digits give at most 999999999, which fits an int, so the multiplication below cannot
    // overflow.
    if (digits.empty() || digits.size() > 9)
        return false;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    *number = value;
    return true;
}

ZBString ZBKaraokeCloudPro::songLink(int number)
{
    return ZBString(kPrefix + std::to_string(number));
}

// The name is the bare number without an extension. The folder text is joined as it stands, so it
// has to end with its own slash. An int needs at most 11 characters plus the terminator, which
// fits the 16 bytes.
std::string ZBKaraokeCloudPro::downloadedPath(int song) const
{
    char name[16];
    std::snprintf(name, sizeof name, "%d", song);
    return downloadsFolder.toStdString() + name;
}

// The disk is asked on each call rather than the library's status, so a file removed by hand
// counts as not downloaded. A directory of that name does not count either.
bool ZBKaraokeCloudPro::isTrackDownloaded(int number) const
{
    struct stat info = {};
    return number >= 0 && !downloadsFolder.isEmpty() && ::stat(downloadedPath(number).c_str(), &info) == 0 &&
           S_ISREG(info.st_mode);
}

bool ZBKaraokeCloudPro::isTrackDownloaded(const ZBString& number) const
{
    int song = 0;
    return parseSongNumber(number, &song) && isTrackDownloaded(song);
}

// The library's status changes only after the file is really gone; when the removal fails, the
// song stays marked as it was.
void ZBKaraokeCloudPro::deleteDownloadedTrack(const ZBString& number)
{
    int song = 0;
    if (!parseSongNumber(number, &song) || !isTrackDownloaded(song))
        return;
    if (removeFile(downloadedPath(song).c_str()))
        ZBDatabase::getInstance()->setOStatus(songLink(song), kSongNotDownloaded, true);
}

void ZBKaraokeCloudPro::getTrack(ZBString link, int, DoneCallback done, ProgressCallback progress,
                                 ZBDispatchQueueBase* queue)
{
    loadTrack(std::move(link), true, std::move(done), std::move(progress), queue);
}

// Refuses every song with the same error, because songs of this service reach a deck as whole
// files through loadTrack. The error pointer is written without a test, so the caller must pass
// one.
bool ZBKaraokeCloudPro::resolveTrack(const ZBString&, int, TrackMedia*, ZBString* error)
{
    *error = ZBString(kCannotDownload);
    return false;
}

void ZBKaraokeCloudPro::loadTrack(ZBString linkOrNumber, bool forDeck, DoneCallback done, ProgressCallback progress,
                                  ZBDispatchQueueBase* queue)
{
    const ZBString prefix(kPrefix);
    ZBString number = linkOrNumber;
    if (number.left(prefix.length()) == prefix)
        number = number.right(number.length() - prefix.length());
    int song = -1;
    const bool valid = parseSongNumber(number, &song);
    const bool posted = post([this, valid, song, number, forDeck, done, progress, queue] {
        if (!valid) {
            // Only digits may become a file name: "../x" or "12/../../y" never reach the disk.
            ZBLOG("kcp: error: not a song number: '%s'", number.toStdString().c_str());
            postTrackDone(queue, done, nullptr, kNotASong);
            return;
        }
        loadSong(song, forDeck, false, done, progress, queue);
    });
    // A refused post means the task will not run, so the caller gets its answer here instead of
    // waiting for one.
    if (!posted)
        postTrackDone(queue, done, nullptr, kDownloadCanceled);
}

// Decides between disk and network. A readable file in the downloads folder is answered at once;
// otherwise the track address is fetched here and the transfer is handed to the pool. An empty
// done means that only the file is wanted. refetched is true on the second pass after an
// unreadable file was deleted.
void ZBKaraokeCloudPro::loadSong(int song, bool forDeck, bool refetched, const DoneCallback& done,
                                 const ProgressCallback& progress, ZBDispatchQueueBase* queue)
{
    if (state.load() == kDisconnected) {
        ZBLOG("kcp: error: session not opened");
        postTrackDone(queue, done, nullptr, kNotConnected);
        return;
    }
    if (isTrackDownloaded(song)) {
        if (!done)
            return;  // a background download of a song already on disk
        int64_t size = 0;
        if (char* bytes = readWholeFile(downloadedPath(song), &size)) {
            std::shared_ptr<std::istream> stream = memoryTrackStream(bytes, size);
            postTrackDone(queue, done, stream, stream ? "" : kErrorLoading);
            return;
        }
        // This limits the repair to one round: if the file is still there and still unreadable
        // after the deletion, the load ends with an error instead of recursing again.
        if (refetched) {
            postTrackDone(queue, done, nullptr, kErrorLoading);
            return;
        }
        ZBLOG("kcp: warn: bad file: delete and re-download (auto)");
        removeFile(downloadedPath(song).c_str());
        loadSong(song, forDeck, true, done, progress, queue);
        return;
    }
    std::string url;
    std::string error;
    if (!getTrackFile(song, &url, &error)) {
        postTrackDone(queue, done, nullptr, error.c_str());
        return;
    }
    // Only the transfer goes to the pool. It gets its own copies of the address and callbacks,
    // because the references passed to this method end with the calling task.
    const bool queued = postToPool(forDeck, [this, url, song, done, progress, queue] {
        downloadTrack(url, song, done, progress, queue);
    });
    if (!queued)
        postTrackDone(queue, done, nullptr, kDownloadCanceled);
}

// Asks the service for the address of one song. On success *url holds the address; on failure
// *error holds a text for the user, either from the service's own "Message" or one of the
// constants above.
bool ZBKaraokeCloudPro::getTrackFile(int song, std::string* url, std::string* error)
{
    url->clear();
    cJSON* request = cJSON_CreateObject();
    cJSON_AddStringToObject(request, "DeveloperKey", getConfig().get("DeveloperKey").c_str());
    cJSON_AddStringToObject(request, "Session", session.c_str());
    cJSON_AddNumberToObject(request, "Song", song);
    cJSON_AddNumberToObject(request, "Protocol", 1);
    cJSON_AddNumberToObject(request, "Use", 1);
    cJSON_AddNumberToObject(request, "FileType", 2);
    cJSON* reply = nullptr;
    const bool sent = callEndpoint(kGetTrackFile, request, &reply, error);
    cJSON_Delete(request);
    // The request has been freed by now, and callEndpoint's own error text is passed on unchanged.
    if (!sent)
        return false;
    const cJSON* data = cJSON_GetObjectItemCaseSensitive(reply, "Data");
    bool ok = data != nullptr;
    if (ok) {
        // The string belongs to the reply tree, so it is copied into *url before cJSON_Delete
        // frees it; the same holds for "Message" below. A missing or non-string item gives null,
        // hence the fallbacks.
        const char* address = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(data, "URL"));
        *url = address ? address : "";
        // The query part is left out of the log here and in downloadTrack's failure line.
        ZBLOG("kcp: track URL: '%s'", urlWithoutQuery(*url).c_str());
        // The address opens a song of the subscription: never fetched in the clear.
        if (!url->empty() && !isHttpsAddress(*url)) {
            ZBLOG("kcp: error: the track URL is not an https address");
            url->clear();
            *error = kInsecureTrackUrl;
            ok = false;
        }
    } else {
        ZBLOG("kcp: error: cannot get track URL");
        const char* message = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(reply, "Message"));
        *error = message ? message : kCannotGetUrl;
    }
    cJSON_Delete(reply);
    return ok;
}

// Runs in the pool: marks the song as downloading, streams it into a partial file under the temp
// folder, moves that to its final name and then reports. The song appears under downloadedPath
// only through the move after a complete transfer, so isTrackDownloaded does not take a
// half-written file for a song.
void ZBKaraokeCloudPro::downloadTrack(std::string url, int song, DoneCallback done, ProgressCallback progress,
                                      ZBDispatchQueueBase* queue)
{
    ZBDatabase* library = ZBDatabase::getInstance();
    const ZBString link = songLink(song);
    // Each outcome in the switch at the end replaces this status; a new outcome has to do so too,
    // or the song would stay marked as downloading.
    library->setOStatus(link, kSongDownloading, true);

    // The flag is shared because the progress callback, the watcher and the transfer each hold on
    // to it, possibly beyond this call.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    watchCancelFlag(cancel);
    const std::string shownUrl = urlWithoutQuery(url);
    // Starting from failed covers the two paths that set nothing: a temp file that cannot be
    // created and a transfer that fails.
    enum class Outcome { stored, canceled, failed, notStored } outcome = Outcome::failed;
    {
        ZBPartialFile partial("kcp");
        int lastPercent = 0;
        // Without an announced length the share can pass 100 %: it stays at 1.0.
        const auto report = [&](int64_t received, int64_t expected) {
            // 524288 of 1048576 bytes give 50 and a share of 0.5; 2097152 bytes against the same
            // length give 200, which is clamped to 100.
            const int percent = std::clamp(int(std::lround(double(received) * 100.0 / double(expected))), 0, 100);
            // Calls that do not change the whole percentage send nothing, so a song causes few
            // callbacks however small its chunks are. Nothing is sent once the load is being
            // canceled.
            if (percent != lastPercent && progress && !isStopping() && !cancel->load()) {
                const float share = float(percent) / 100.0f;
                ZBGlobalTaskDispatch::getInstance()->async(
                    [progress, share, cancel] { return progress(share, cancel); }, queue);
            }
            lastPercent = percent;
        };
        if (!partial.create(tempFolder.toStdString(), std::to_string(song), "tmp")) {
            ZBLOG("kcp: error: cannot write to file '%s%d_*.tmp'", tempFolder.toStdString().c_str(), song);
        } else {
            // The cancel flag is the transfer's abort flag: a cancel or the client's shutdown
            // (which sets every watched flag) ends even a transfer that has stalled.
            switch (streamToFile(url, &partial, cancel, kAssumedSongBytes, report)) {
            case Transfer::canceled:
                outcome = Outcome::canceled;
                break;
            case Transfer::failed:
                break;
            case Transfer::complete:
                ZBLOG("kcp: download-get-url file downloaded OK ('%s')", partial.getPath().c_str());
                if (partial.moveTo(downloadedPath(song))) {
                    outcome = Outcome::stored;
                } else {
                    ZBLOG("kcp: error: cannot store %s'", partial.getPath().c_str());
                    outcome = Outcome::notStored;
                }
                break;
            }
        }
    }  // the partial file is gone from here on, unless it became the song

    // The final status is stored before done is posted, so a caller that looks the song up on its
    // answer finds the new state.
    switch (outcome) {
    case Outcome::stored: {
        library->setOStatus(link, kSongDownloaded, true);
        if (!done)
            return;
        // The song is read back from its final place, so a deck gets the same bytes as on a later
        // load from disk.
        int64_t size = 0;
        char* bytes = readWholeFile(downloadedPath(song), &size);
        std::shared_ptr<std::istream> stream = bytes ? memoryTrackStream(bytes, size) : nullptr;
        postTrackDone(queue, done, stream, stream ? "" : kErrorLoading);
        return;
    }
    case Outcome::canceled:
        // Nothing of the song is on disk, whoever stopped it.
        library->setOStatus(link, kSongNotDownloaded, true);
        postTrackDone(queue, done, nullptr, kDownloadCanceled);
        ZBLOG("kcp: download canceled");
        return;
    case Outcome::notStored:
        library->setOStatus(link, kSongNotDownloaded, true);
        postTrackDone(queue, done, nullptr, kCannotStore);
        return;
    case Outcome::failed:
        library->setOStatus(link, kSongNotDownloaded, true);
        postTrackDone(queue, done, nullptr, kCannotDownload);
        ZBLOG("kcp: error: cannot download track '%s'", shownUrl.c_str());
        return;
    }
}
