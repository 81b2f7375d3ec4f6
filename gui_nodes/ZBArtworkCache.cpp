/*
 * Answers requests for cover pictures from an in-memory map and has a worker load what is missing.
 * getImage copies a hit under the shared lock or queues a load; runTick moves queued loads into
 * pending, and loadPicture takes each through reading, decoding and storing before the result goes
 * to the requester's queue. The map and cachedBytes are guarded by the lock, while pending, http,
 * tagFile and failedAddresses have none and rely on one thread at a time running runTick. shutdown
 * therefore sets the stop flag first and frees http only once the worker is gone.
 */
#include "gui_nodes/ZBArtworkCache.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <vector>

#include "codecs/ZBTagFile.h"
#include "common/ZBFileSystem.h"
#include "common/ZBPreferenceCatalogue.h"
#include "common/ZBThread.h"
#include "database/libraryLog.h"
#include "gui/ZBImageLoading.h"
#include "gui/ZBTexture.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlRequest.h"

namespace {

constexpr int kWorkerPriority = 0;   // idle: covers never take time from the decks
constexpr int kWorkerPeriodMs = 65;
constexpr size_t kMaxUrlBytes = 4095;

// Steady time does not follow the wall clock, so setting the system time neither stretches nor
// cuts the failure window.
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t length = strlen(prefix);
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

// The extensions of the picture files a cover may be read from.
bool hasImageExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: in "/a.png/cover" the dot is at 2 and the
    // slash at 6, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const std::string extension = path.substr(dot + 1);
    for (const char* known : {"jpg", "jpeg", "png", "gif", "bmp", "webp"})
        if (strcasecmp(extension.c_str(), known) == 0)
            return true;
    return false;
}

// "host:" and the address's host (with its port), for failures that hold for the whole server.
std::string hostKeyOf(const std::string& url)
{
    const size_t start = url.find("://");
    if (start == std::string::npos)
        return "host:";
    // For an "https" address start is 5 and the host begins at 8; with the next slash at 14, the
    // 14 - 5 - 3 = 6 characters between are kept. The "host:" prefix keeps these keys apart from
    // full addresses in failedAddresses.
    const size_t end = url.find_first_of("/?#", start + 3);
    return "host:" + url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

// Failures that say nothing about the server but only about this one address.
bool failsOnlyThisAddress(int curlCode)
{
    return curlCode == 23 /* body over the limit */ || curlCode == 63 /* announced size over it */;
}

}  // namespace

ZBArtworkCacheSettings ZBArtworkCacheSettings::fromPreferences()
{
    ZBArtworkCacheSettings settings;
    const int32_t megabytes = getPreferenceIntOrDefault("ArtworkCacheMB");
    // Zero or a negative number keeps the default limit; 100 gives 100 << 20 = 104857600 bytes.
    if (megabytes > 0)
        settings.maxBytes = size_t(megabytes) << 20;
    settings.allowPlainHttp = getPreferenceIntOrDefault("ArtworkAllowHttp") != 0;
    return settings;
}

ZBArtworkCache* ZBArtworkCache::getInstance()
{
    static ZBArtworkCache instance(ZBArtworkCacheSettings::fromPreferences(), true);
    return &instance;
}

ZBArtworkCache::ZBArtworkCache(const ZBArtworkCacheSettings& cacheSettings, bool startWorker)
    : settings(cacheSettings), tagFile(std::make_unique<ZBTagFile>())
{
    // Done before the worker exists, because the thread uses tagFile without a lock.
    tagFile->setStopFlag(stopping.get());
    // Started in the body, not the initializer list: runTick uses requests, pending and stopping,
    // which are declared after worker and so are built later.
    if (startWorker)
        worker = std::make_unique<ZBThread>(
            [this](void*) {
                runTick();
                return true;
            },
            nullptr, kWorkerPriority, kWorkerPeriodMs, "artwork");
}

// Also fine after an explicit shutdown: the second run finds no worker, no curl hold and an empty
// map.
ZBArtworkCache::~ZBArtworkCache()
{
    shutdown();
}

// Name "a.mp3" at 40 by 40 becomes "a.mp3_40x40". The location is not part of the key, so requests
// with equal name and size share one picture whatever their locations.
std::u16string ZBArtworkCache::keyOf(const ZBString& name, int32_t width, int32_t height)
{
    const std::string size = "_" + std::to_string(width) + "x" + std::to_string(height);
    return name.toU16String() + std::u16string(size.begin(), size.end());
}

bool ZBArtworkCache::getImage(const ZBString& name, const ZBString& location, int32_t tag,
                              const ZBArtworkReplyQueueRef& replyQueue, std::unique_ptr<uint8_t[]>& pixels,
                              int32_t& width, int32_t& height, bool& hasAlpha, int32_t requestedWidth,
                              int32_t requestedHeight)
{
    {
        // Holding the lock through the copy keeps the entry alive, since eviction needs it
        // exclusively; several readers can still hit at once.
        std::shared_lock guard(lock);
        const auto found = images.find(keyOf(name, requestedWidth, requestedHeight));
        if (found != images.end() && found->second.width == requestedWidth &&
            found->second.height == requestedHeight) {
            const Entry& entry = found->second;
            pixels.reset(new uint8_t[size_t(entry.byteLength)]);
            memcpy(pixels.get(), entry.pixels.get(), size_t(entry.byteLength));
            width = entry.width;
            height = entry.height;
            hasAlpha = entry.hasAlpha;
            // The stamp is atomic and mutable so that it can change under the shared lock.
            // fetch_add returns the old count, so the first stamp is 1 and a larger one means a
            // later use.
            entry.lastUse.store(useClock.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return true;
        }
    }
    // Reached with the lock released and the output arguments untouched.
    auto request = std::make_unique<Request>();
    request->kind = Request::Load;
    request->tag = tag;
    request->name = name;
    request->location = location;
    request->width = requestedWidth;
    request->height = requestedHeight;
    request->replyQueue = replyQueue;
    requests.enqueue(std::move(request));
    loadCount.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// A cancel travels through the same queue as the loads. That queue keeps order only among items
// from one thread, so a cancel is sure to follow its load only when the same thread posts both.
void ZBArtworkCache::cancelRequests(const ZBString& name, int32_t tag, const ZBArtworkReplyQueueRef& replyQueue,
                                    int32_t width, int32_t height)
{
    auto request = std::make_unique<Request>();
    request->kind = Request::Cancel;
    cancelCount.fetch_add(1, std::memory_order_relaxed);
    request->tag = tag;
    request->name = name;
    request->width = width;
    request->height = height;
    request->replyQueue = replyQueue;
    requests.enqueue(std::move(request));
}

void ZBArtworkCache::shutdown()
{
    // Set before the worker is woken and destroyed, so that a tick in progress leaves its loop
    // instead of working through pending. It is never cleared, so a cache that was shut down loads
    // nothing more.
    stopping->store(true, std::memory_order_release);
    if (worker) {
        // An idle thread would wait for idle time before it sees the stop.
        worker->changePriority(3);
        worker.reset();
    }
    // http is used by the worker without a lock, so it goes after the thread, and before the curl
    // hold it depends on is released.
    http.reset();
    if (holdsCurl) {
        holdsCurl = false;
        curlGlobalRelease();
    }
    // Other threads may still be inside getImage, so the map needs the exclusive lock even with
    // the worker gone.
    std::unique_lock guard(lock);
    images.clear();
    cachedBytes = 0;
}

void ZBArtworkCache::drainRequests()
{
    std::unique_ptr<Request> request;
    while (requests.try_dequeue(request)) {
        if (request->kind == Request::Load) {
            pending.push_back(std::move(*request));
        } else if (request->kind == Request::Cancel) {
            // Removes every match, as duplicates are not merged. Only loads drained earlier are
            // affected: load, cancel, load again leaves one waiting. Comparing the queue keeps two
            // lists with the same tag from cancelling each other.
            std::erase_if(pending, [&](const Request& load) {
                return load.tag == request->tag && load.name.compare(request->name) == 0 &&
                       load.width == request->width && load.height == request->height &&
                       load.replyQueue == request->replyQueue;
            });
        }
    }
}

void ZBArtworkCache::runTick()
{
    drainRequests();
    while (!pending.empty() && !stopping->load(std::memory_order_acquire)) {
        // Taken out of pending before loading, so a cancel drained later cannot reach the picture
        // under way.
        const Request load = std::move(pending.front());
        pending.pop_front();
        auto result = std::make_unique<ZBArtworkResult>();
        // A failed load posts nothing, so the requester gets no reply; without a reply queue the
        // picture is still cached.
        if (loadPicture(load, *result) && load.replyQueue)
            load.replyQueue->enqueue(std::move(result));
        // Loads can be slow, so cancels that arrived meanwhile are applied before the next one
        // starts.
        drainRequests();
    }
}

// Unlike a hit in getImage, this copy does not renew lastUse.
bool ZBArtworkCache::copyCached(const std::u16string& key, int32_t width, int32_t height,
                                ZBArtworkResult& result) const
{
    std::shared_lock guard(lock);
    const auto found = images.find(key);
    if (found == images.end() || found->second.width != width || found->second.height != height)
        return false;
    const Entry& entry = found->second;
    result.pixels.reset(new uint8_t[size_t(entry.byteLength)]);
    memcpy(result.pixels.get(), entry.pixels.get(), size_t(entry.byteLength));
    result.width = entry.width;
    result.height = entry.height;
    result.hasAlpha = entry.hasAlpha;
    return true;
}

bool ZBArtworkCache::loadPicture(const Request& load, ZBArtworkResult& result)
{
    result.tag = load.tag;
    result.name = load.name;
    result.location = load.location;
    result.requestedWidth = load.width;
    result.requestedHeight = load.height;
    // Looks again because an earlier load may have stored the picture since the miss: of five
    // queued duplicates the first decodes and the rest copy, as long as it stays cached.
    if (copyCached(keyOf(load.name, load.width, load.height), load.width, load.height, result))
        return true;

    std::string encoded;
    const std::string location = load.location.toStdString();
    bool read = false;
    // An empty location means the cover inside the file called name. The "http" test also catches
    // "https", and download then decides which schemes it accepts.
    if (location.empty())
        read = readEmbeddedCover(load.name, encoded);
    else if (startsWithNoCase(location, "http"))
        read = download(location, encoded);
    else
        read = readImageFile(load.location, encoded);
    if (!read || encoded.empty())
        return false;
    if (!decodePicture(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size(), load.width, load.height,
                       ZBTexture::needsBGRA(), result))
        return false;
    // Keyed by the decoded size; store makes its own copy, so result keeps its pixels for the
    // requester.
    store(keyOf(load.name, result.width, result.height), result);
    return true;
}

bool ZBArtworkCache::readEmbeddedCover(const ZBString& path, std::string& bytes)
{
    if (!tagFile->open(path))
        return false;
    unsigned char* cover = nullptr;
    int length = 0;
    const bool found = tagFile->getCoverArt(&cover, &length) && cover && length > 0;
    tagFile->close();
    if (found)
        bytes.assign(reinterpret_cast<const char*>(cover), size_t(length));
    // The buffer belongs to this method and outlives close. It is freed even when no usable cover
    // was reported, and deleting null does nothing.
    delete[] cover;
    return found;
}

bool ZBArtworkCache::download(const std::string& url, std::string& bytes)
{
    if (stopping->load(std::memory_order_acquire))
        return false;
    const bool secure = startsWithNoCase(url, "https://");
    if (!secure && !(settings.allowPlainHttp && startsWithNoCase(url, "http://"))) {
        ZBLIBLOG("artwork: refused cover address without TLS: %s", urlWithoutQuery(url).c_str());
        return false;
    }
    // Either key blocks the request: this address failed, or its whole host did. Nothing is logged
    // here.
    if (url.size() > kMaxUrlBytes || recentlyFailed(url) || recentlyFailed(hostKeyOf(url)))
        return false;
    // Made at the first download and reused after that, so the curl hold is taken once and
    // holdsCurl lets shutdown give it back once.
    if (!http) {
        curlGlobalAcquire();
        holdsCurl = true;
        http = std::make_unique<ZBCurlRequest>(false);
        http->setAbortFlag(stopping);
        if (settings.transport)
            http->setTransportSettings(*settings.transport);
        http->setResponseLimits(long(settings.totalTimeoutSec) * 1000, settings.maxDownloadBytes);
    }
    const int code = http->perform(url, nullptr, ZBCurlRequest::Get, nullptr, nullptr, std::string(), false,
                                   unsigned(settings.connectTimeoutSec), false, false, false);
    if (code != 0) {
        // A download broken off by shutdown says nothing about the server, so it is not
        // remembered.
        if (!stopping->load(std::memory_order_acquire)) {
            ZBLIBLOG("artwork: cover download failed (curl %d): %s", code, urlWithoutQuery(url).c_str());
            // Code 63 blocks just this address, while a timeout, code 28, blocks every cover from
            // that host for failureMemoryMs.
            rememberFailure(failsOnlyThisAddress(code) ? url : hostKeyOf(url));
        }
        return false;
    }
    const int32_t status = http->getResponseCode();
    const std::string type = http->findResponseHeader("Content-Type");
    // The server did answer, so only this address is remembered: a 404, or a 200 with type
    // "text/html", leaves the host's other covers available.
    if (status < 200 || status > 299 || !startsWithNoCase(type, "image/") || http->getResponseSize() <= 0) {
        ZBLIBLOG("artwork: no cover at %s (status %d, type '%s')", urlWithoutQuery(url).c_str(), int(status),
                 type.c_str());
        rememberFailure(url);
        return false;
    }
    bytes.resize(size_t(http->getResponseSize()));
    http->copyResponse(bytes.data());
    return true;
}

bool ZBArtworkCache::readImageFile(const ZBString& path, std::string& bytes)
{
    const std::string utf8 = path.toStdString();
    // Checked before the file is opened, so a location naming another kind of file is never loaded
    // into memory.
    if (!hasImageExtension(utf8)) {
        ZBLIBLOG("artwork: not a picture file, not read: %s", utf8.c_str());
        return false;
    }
    char* buffer = nullptr;
    int length = 0;
    if (!readFileToBuffer(utf8.c_str(), &buffer, &length))
        return false;
    bytes.assign(buffer, size_t(length));
    // This buffer is released with free, unlike the tag reader's cover, which needs delete[].
    free(buffer);
    return true;
}

bool ZBArtworkCache::decodePicture(const uint8_t* data, size_t size, int32_t width, int32_t height,
                                   bool swapRedBlue, ZBArtworkResult& into)
{
    std::vector<uint8_t> pixels;
    uint8_t fourChannels = 0;
    uint32_t decodedWidth = 0, decodedHeight = 0;
    size_t byteCount = 0;
    // Requires four bytes a pixel, 40 × 40 × 4 = 6400 for instance, because store works out its
    // copy length from width and height. On failure into is left as it was.
    if (!loadImageFromMemory(data, size, false, pixels, fourChannels, decodedWidth, decodedHeight, byteCount, width,
                             height, swapRedBlue) ||
        byteCount == 0 || byteCount != size_t(decodedWidth) * decodedHeight * 4)
        return false;
    into.pixels.reset(new uint8_t[byteCount]);
    memcpy(into.pixels.get(), pixels.data(), byteCount);
    into.width = int32_t(decodedWidth);
    into.height = int32_t(decodedHeight);
    into.hasAlpha = fourChannels != 0;
    return true;
}

void ZBArtworkCache::store(const std::u16string& key, const ZBArtworkResult& result)
{
    const size_t bytes = size_t(result.width) * size_t(result.height) * 4;
    if (bytes > settings.maxBytes)
        return;   // delivered, but never kept: it would push out everything else
    // Allocated and copied before locking, so readers wait only for the map update.
    auto pixels = std::unique_ptr<uint8_t[]>(new uint8_t[bytes]);
    memcpy(pixels.get(), result.pixels.get(), bytes);

    std::unique_lock guard(lock);
    const auto old = images.find(key);
    // The replaced picture's bytes come off first, so that evictToFit does not drop others to make
    // room for it.
    if (old != images.end()) {
        cachedBytes -= size_t(old->second.byteLength);
        images.erase(old);
    }
    // Runs before the new entry exists; with its initial lastUse of 0 that entry would be the
    // first to go.
    evictToFit(bytes);
    // Entry holds an atomic and cannot be moved, so it is built inside the map and filled there.
    Entry& entry = images[key];
    entry.pixels = std::move(pixels);
    entry.byteLength = int32_t(bytes);
    entry.width = result.width;
    entry.height = result.height;
    entry.hasAlpha = result.hasAlpha;
    entry.lastUse.store(useClock.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    cachedBytes += bytes;
}

void ZBArtworkCache::evictToFit(size_t incoming)
{
    // With a 67108864-byte limit, 1677 pictures of 40000 bytes fit; one more would make 67120000,
    // so the oldest goes. The loop ends with enough room because store turned away anything above
    // the limit.
    while (!images.empty() && cachedBytes + incoming > settings.maxBytes) {
        auto oldest = images.begin();
        for (auto it = std::next(images.begin()); it != images.end(); ++it)
            if (it->second.lastUse.load(std::memory_order_relaxed) < oldest->second.lastUse.load(std::memory_order_relaxed))
                oldest = it;
        cachedBytes -= size_t(oldest->second.byteLength);
        images.erase(oldest);
    }
}

bool ZBArtworkCache::recentlyFailed(const std::string& address)
{
    const auto found = failedAddresses.find(address);
    if (found == failedAddresses.end())
        return false;
    // With 300000 ms, a failure at 1000 still blocks at 300999; at 301000 it is erased and the
    // address may be tried again.
    if (nowMs() - found->second < settings.failureMemoryMs)
        return true;
    failedAddresses.erase(found);
    return false;
}

void ZBArtworkCache::rememberFailure(const std::string& address)
{
    // Old failures go before the table grows: a long session meets many addresses.
    const int64_t now = nowMs();
    std::erase_if(failedAddresses, [&](const auto& failure) { return now - failure.second >= settings.failureMemoryMs; });
    // A repeated failure overwrites the time and restarts the window.
    failedAddresses[address] = now;
}

// Counts pixel bytes only, not keys or map nodes. The lock is needed because cachedBytes is a
// plain number that store changes on the worker.
size_t ZBArtworkCache::getCachedBytes() const
{
    std::shared_lock guard(lock);
    return cachedBytes;
}

size_t ZBArtworkCache::getEntryCount() const
{
    std::shared_lock guard(lock);
    return images.size();
}
