// Tracks of the Party Tyme Karaoke client for the decks: served from the stored file when the
// service folder holds the catalogue's current one, otherwise downloaded on a pool (the deck pool
// for a deck, the other for the browser's advance downloads) and stored as "<track>.<extension>".

#include <cjson/cJSON.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "common/ZBFileSystem.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "database/ZBDatabase.h"
#include "integrations/muvika/MuvikaApi.h"
#include "integrations/runtime/ZBKaraokeDatabase.h"
#include "integrations/runtime/ZBKaraokeFiles.h"
#include "integrations/muvika/ZBMuvikaKaraoke.h"
#include "integrations/muvika/ZBMuvikaKaraokeData.h"
#include "integrations/muvika/ZBMuvikaKaraokeJson.h"
#include "integrations/muvika/ZBMuvikaKaraokeStore.h"
#include "net/ZBCurlTransport.h"

namespace {

constexpr const char* kPrefix = "muvika://track/";

// Library states of the service's links.
constexpr int kDownloading = 1;
constexpr int kStored = 2;
constexpr int kNotStored = 4;

constexpr const char* kNotConnected = "you are not connected to the service";
constexpr const char* kNotInCatalog = "track is not available in the catalog";
constexpr const char* kNotDownloadedOffline = "the track is not downloaded (you are in offline mode)";
constexpr const char* kCannotDownload = "cannot download karaoke track";
constexpr const char* kDownloadCanceled = "download canceled";
constexpr const char* kDownloadError = "download error";
constexpr const char* kNoDownloadAddress = "the service gave no address for the track";
constexpr const char* kCannotRead = "cannot read the stored track";

// The only extensions a stored file gets; any other address stores its file as "bin".
constexpr const char* kStoredExtensions[] = {"mp4", "mp3", "m4a", "cdg", "zip"};

ZBString trackLink(int trackId)
{
    return ZBString(kPrefix + std::to_string(trackId));
}

// The decimal number at the start of text (an optional sign, then digits); 0 without digits.
int leadingNumber(const std::string& text)
{
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// "<track>.<extension>", the extension taken from the address's last element when allowed. The
// service's own file names are never used: they may collide or name "data.db".
std::string storedFileName(int trackId, const std::string& url)
{
    const std::string path = urlWithoutQuery(url);
    const size_t slash = path.find_last_of("/\\");
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = last.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : last.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const bool allowed = std::any_of(std::begin(kStoredExtensions), std::end(kStoredExtensions),
                                     [&](const char* known) { return extension == known; });
    return std::to_string(trackId) + "." + (allowed ? extension : std::string("bin"));
}

void setLinkStatus(int trackId, int status)
{
    ZBDatabase::getInstance()->setOStatus(trackLink(trackId), status, true);
}

}  // namespace

void ZBMuvikaKaraoke::getTrack(ZBString link, int, DoneCallback done, ProgressCallback progress,
                               ZBDispatchQueueBase* queue)
{
    const ZBString prefix(kPrefix);
    if (link.left(prefix.length()) == prefix)
        link = link.right(link.length() - prefix.length());
    const std::string rest = link.toStdString();
    const int trackId = leadingNumber(rest);
    if (trackId < 0) {
        ZBLOG("muvkar: error: trackId unknown format ('%s')", rest.c_str());
        // The deck is told, rather than left waiting for an answer that never comes.
        postTrackDone(queue, done, nullptr, kNotInCatalog);
        return;
    }
    loadTrack(trackId, true, std::move(done), std::move(progress), queue);
}

void ZBMuvikaKaraoke::loadTrack(int trackId, bool forDeck, DoneCallback done, ProgressCallback progress,
                                ZBDispatchQueueBase* queue)
{
    if (!post([this, trackId, forDeck, done, progress, queue] { runLoadTask(trackId, forDeck, done, progress, queue); }))
        postTrackDone(queue, done, nullptr, kDownloadCanceled);
}

void ZBMuvikaKaraoke::deleteDownloadedTrack(int trackId)
{
    post([this, trackId] { removeStoredTrack(trackId); });
}

void ZBMuvikaKaraoke::runLoadTask(int trackId, bool forDeck, const DoneCallback& done,
                                  const ProgressCallback& progress, ZBDispatchQueueBase* queue)
{
    const int now = state.load();
    if (now == kClosed || now == kSessionOpen) {
        logLine("error: we are not logged-in");
        postTrackDone(queue, done, nullptr, kNotConnected);
        return;
    }
    const StoredFile stored = findStoredFile(trackId);
    if (!stored.inCatalog) {
        logLine("error: track id is not in the catalog");
        postTrackDone(queue, done, nullptr, kNotInCatalog);
        return;
    }
    if (stored.usable) {
        // An advance download of a stored track only marks it as used.
        if (!done || handOutStoredFile(trackId, stored.path, done, queue))
            getStore()->touchStoredTrack(trackId);
        return;
    }
    if (now == kOffline) {
        logLine("error: track is not available offline (not downloaded)");
        postTrackDone(queue, done, nullptr, kNotDownloadedOffline);
        return;
    }
    const int64_t crc = stored.crc;
    if (!postToPool(forDeck, [this, trackId, done, progress, queue, crc] {
            downloadTrack(trackId, done, progress, queue, crc);
        }))
        postTrackDone(queue, done, nullptr, kDownloadCanceled);
}

ZBMuvikaKaraoke::StoredFile ZBMuvikaKaraoke::findStoredFile(int trackId)
{
    StoredFile found;
    ZBMuvikaKaraokeStore* const tables = getStore();
    if (!tables || !tables->catalogCrc(trackId, &found.crc)) {
        ZBLOG("trackId=%d, no result in catalog", trackId);
        found.crc = -1;
        return found;
    }
    found.inCatalog = true;
    ZBMuvikaStoredTrack row;
    if (!tables->storedTrack(trackId, &row))
        return found;
    if (row.crc != found.crc) {
        ZBLOG("trackId=%d, CRCs are different", trackId);
        return found;
    }
    // A name that could lead out of the service folder is never opened.
    if (!isPlainFileName(row.filename)) {
        ZBLOG("muvkar: error: trackId=%d, stored file name refused", trackId);
        return found;
    }
    const std::string path = getFolder().toStdString() + row.filename;
    if (!fileExistsA(path.c_str())) {
        ZBLOG("trackId=%d, file '%s' doesn't exist", trackId, row.filename.c_str());
        return found;
    }
    found.usable = true;
    found.path = path;
    return found;
}

bool ZBMuvikaKaraoke::handOutStoredFile(int trackId, const std::string& path, const DoneCallback& done,
                                        ZBDispatchQueueBase* queue)
{
    int64_t size = 0;
    char* bytes = readWholeFile(path, &size);
    std::shared_ptr<std::istream> stream = bytes ? memoryTrackStream(bytes, size) : nullptr;
    if (!stream) {
        // The row stays: the file may be readable again later, or be replaced by a download.
        ZBLOG("muvkar: error: cannot read stored file '%s'", path.c_str());
        postTrackDone(queue, done, nullptr, kCannotRead);
        return false;
    }
    if (!done)
        return true;
    auto data = std::make_shared<ZBMuvikaKaraokeData>(this, trackId);
    handOutRecord(data);
    ZBGlobalTaskDispatch::getInstance()->async(
        [done, stream = std::move(stream), data]() mutable { return done(std::move(stream), data, ZBString()); },
        queue);
    return true;
}

void ZBMuvikaKaraoke::removeStoredTrack(int trackId)
{
    ZBMuvikaKaraokeStore* const tables = getStore();
    if (!tables || !getDatabase() || !getDatabase()->getDatabase())
        return;
    setLinkStatus(trackId, kNotStored);
    std::string fileName;
    if (!tables->storedFilename(trackId, &fileName))
        return;
    tables->deleteStoredTrack(trackId);
    // Only a plain name inside the service folder is ever deleted.
    if (!isPlainFileName(fileName))
        return;
    const std::string path = getFolder().toStdString() + fileName;
    if (fileExistsA(path.c_str()))
        removeFile(path.c_str());
}

bool ZBMuvikaKaraoke::requestDownloadURL(int trackId, int64_t* size, std::string* url, const DoneCallback& done,
                                         ZBDispatchQueueBase* queue)
{
    cJSON* data = cJSON_CreateObject();
    cJSON_AddStringToObject(data, "track_id", std::to_string(trackId).c_str());
    cJSON_AddStringToObject(data, "pitch", "0");
    cJSON* reply = nullptr;
    ZBString error;
    bool ok = call(kMuvikaDownloadUrlGet, data, &reply, &error);
    cJSON_Delete(data);
    if (ok) {
        const cJSON* announced = cJSON_GetObjectItemCaseSensitive(reply, "size");
        const cJSON* address = cJSON_GetObjectItemCaseSensitive(reply, "url");
        ok = cJSON_IsNumber(announced) && cJSON_IsString(address) && address->valuestring && *address->valuestring;
        if (ok) {
            *size = int64_t(announced->valuedouble);
            *url = address->valuestring;
        } else {
            logLine("error: the download address reply lacks size or url");
            error = ZBString(kNoDownloadAddress);
        }
    }
    cJSON_Delete(reply);
    if (!ok)
        postTrackDone(queue, done, nullptr, error.toStdString().c_str());
    return ok;
}

void ZBMuvikaKaraoke::downloadTrack(int trackId, const DoneCallback& done, const ProgressCallback& progress,
                                    ZBDispatchQueueBase* queue, int64_t crc)
{
    // The address is asked for on the client's queue, where every request to the service runs;
    // a client that is going refuses the wait instead of blocking its own shutdown.
    int64_t size = 0;
    std::string url;
    bool asked = false;
    bool answered = false;
    if (!isStopping())
        asked = ZBGlobalTaskDispatch::getInstance()->sync(
            [&] {
                answered = requestDownloadURL(trackId, &size, &url, done, queue);
                return true;
            },
            &getMainQueue());
    if (!asked) {
        postTrackDone(queue, done, nullptr, kDownloadCanceled);
        return;
    }
    if (!answered)
        return;

    setLinkStatus(trackId, kDownloading);
    const std::string folderText = getFolder().toStdString();
    const std::string fileName = storedFileName(trackId, url);
    const std::string target = folderText + fileName;
    const std::string shownUrl = urlWithoutQuery(url);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    watchCancelFlag(cancel);

    // Progress only against a size the service announced; at most once per whole percent.
    int lastPercent = 0;
    const auto report = [&](int64_t received, int64_t) {
        if (size <= 0 || !progress)
            return;
        const int percent = std::clamp(int(std::lround(float(received) * 100.0f / float(size))), 0, 100);
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        const float share = float(percent) / 100.0f;
        ZBGlobalTaskDispatch::getInstance()->async([progress, share, cancel] { return progress(share, cancel); },
                                                   queue);
    };

    ZBFileTransfer outcome = ZBFileTransfer::failed;
    int64_t received = 0;
    bool written = false;
    {
        // The file arrives under a name of its own and replaces a stored one only when whole.
        ZBPartialFile partial("muvkar");
        if (!partial.create(folderText, std::to_string(trackId), "partial")) {
            ZBLOG("muvkar: error: cannot write to file '%s' for trackId=%d", target.c_str(), trackId);
        } else {
            outcome = streamUrlToFile(url, partial.descriptor(), getConfig(), cancel, [this] { return isStopping(); },
                                      report, "muvkar", &received);
            if (outcome == ZBFileTransfer::complete && received >= size) {
                written = partial.closeFile() && partial.moveTo(target);
                if (!written)
                    ZBLOG("muvkar: error: cannot write to file '%s' for trackId=%d", target.c_str(), trackId);
            }
        }
    }  // a partial file is gone from here on, unless it became the stored file

    if (outcome == ZBFileTransfer::canceled) {
        setLinkStatus(trackId, kNotStored);
        postTrackDone(queue, done, nullptr, kDownloadCanceled);
        logLine("download canceled");
        return;
    }
    // Some bytes came, but not all the service announced: cut, stalled or short.
    const bool cut = outcome == ZBFileTransfer::failed ? received > 0 : !written && received < size;
    if (cut) {
        setLinkStatus(trackId, kNotStored);
        postTrackDone(queue, done, nullptr, kDownloadError);
        ZBLOG("muvkar: download error: fname='%s', url='%s', filename='%s'", trackLink(trackId).toStdString().c_str(),
              shownUrl.c_str(), target.c_str());
        return;
    }
    if (!written) {
        if (outcome == ZBFileTransfer::failed)
            ZBLOG("muvkar: error: cannot get url: '%s' for trackId=%d", shownUrl.c_str(), trackId);
        setLinkStatus(trackId, kNotStored);
        postTrackDone(queue, done, nullptr, kCannotDownload);
        return;
    }
    if (!post([this, trackId, done, queue, crc, fileName] { completeDownload(trackId, done, queue, crc, fileName); })) {
        setLinkStatus(trackId, kNotStored);
        postTrackDone(queue, done, nullptr, kDownloadCanceled);
    }
}

void ZBMuvikaKaraoke::completeDownload(int trackId, const DoneCallback& done, ZBDispatchQueueBase* queue, int64_t crc,
                                       const std::string& fileName)
{
    ZBMuvikaKaraokeStore* const tables = getStore();
    if (!tables || !tables->replaceStoredTrack(trackId, fileName, crc))
        logLine("error: cannot record the stored track");
    setLinkStatus(trackId, kStored);
    if (done)
        handOutStoredFile(trackId, getFolder().toStdString() + fileName, done, queue);
}
