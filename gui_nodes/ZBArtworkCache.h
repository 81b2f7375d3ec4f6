#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "concurrentqueue.h"

#include "common/ZBString.h"
#include "net/ZBCurlTransport.h"

class ZBCurlRequest;
class ZBTagFile;
class ZBThread;

// One picture the artwork worker finished for a requester: what was asked for, then the decoded
// pixels. The receiver owns the record and its pixels.
struct ZBArtworkResult {
    int32_t tag = 0;
    ZBString name;
    ZBString location;
    int32_t requestedWidth = 0;
    int32_t requestedHeight = 0;
    // width × height × 4 bytes: RGBA pixels with hasAlpha, else packed RGB from the start and
    // zeros after; red and blue exchanged when the renderer wants blue first.
    std::unique_ptr<uint8_t[]> pixels;
    int32_t width = 0;
    int32_t height = 0;
    bool hasAlpha = false;
};

// Each requester's own queue of finished pictures: the worker pushes, the requester pops. Shared
// ownership keeps it alive for loads still under way when its requester goes; the records still
// in it are freed with it, so a late picture never reaches freed memory.
using ZBArtworkReplyQueue = moodycamel::ConcurrentQueue<std::unique_ptr<ZBArtworkResult>>;
using ZBArtworkReplyQueueRef = std::shared_ptr<ZBArtworkReplyQueue>;

struct ZBArtworkCacheSettings {
    size_t maxBytes = size_t(64) << 20;          // pixels kept; the least recently used go first
    bool allowPlainHttp = false;                 // addresses without TLS are refused unless set
    size_t maxDownloadBytes = size_t(10) << 20;
    int32_t connectTimeoutSec = 3;
    int32_t totalTimeoutSec = 10;
    int64_t failureMemoryMs = 5 * 60 * 1000;     // a failed address is not asked again for so long
    // Pinned transport settings (CA file, stall limit); unset reads the process's settings.
    std::optional<ZBTransportSettings> transport;

    // "ArtworkCacheMB" and "ArtworkAllowHttp" of the process's settings.
    static ZBArtworkCacheSettings fromPreferences();
};

// The small cover pictures the track lists draw beside their rows. A list asks by name, location
// and size; a hit is answered at once with a copy of the cached pixels, a miss is queued for the
// worker thread "artwork", which reads the picture (the embedded cover of the file called name, an
// https address or a local image file), decodes and stretches it to the size asked, keeps it and
// posts it to the asking list's reply queue.
//
// Threads: getImage and cancelRequests from any thread (the drawing thread in the program): a hit
// takes the lock shared for a lookup and a copy, everything else goes through the lock-free request
// queue. The worker alone loads, decodes and downloads, taking the lock only to look up, store and
// evict, never while reading or decoding.
class ZBArtworkCache {
public:
    // The program's cache, made at the first call (from any thread, once) with its worker at idle
    // priority, running every 65 ms.
    static ZBArtworkCache* getInstance();

    // A cache of its own; without startWorker nothing loads until runTick is called.
    ZBArtworkCache(const ZBArtworkCacheSettings& settings, bool startWorker);
    ~ZBArtworkCache();
    ZBArtworkCache(const ZBArtworkCache&) = delete;
    ZBArtworkCache& operator=(const ZBArtworkCache&) = delete;

    // A hit: a new copy of the cached pixels (the caller's), their size and layout, and true.
    // A miss queues a load whose result later arrives on replyQueue, and returns false.
    // Duplicate requests are not merged.
    bool getImage(const ZBString& name, const ZBString& location, int32_t tag, const ZBArtworkReplyQueueRef& replyQueue,
                  std::unique_ptr<uint8_t[]>& pixels, int32_t& width, int32_t& height, bool& hasAlpha,
                  int32_t requestedWidth, int32_t requestedHeight);
    // Withdraws the loads still waiting for this tag, name, size and queue; one under way ends.
    void cancelRequests(const ZBString& name, int32_t tag, const ZBArtworkReplyQueueRef& replyQueue, int32_t width,
                        int32_t height);
    // Stops the worker (a download in flight ends at once) and frees every cached picture. Queued
    // requests stay unanswered; hits of later pictures are never found.
    void shutdown();

    // One run of the worker: take the requests, then load the waiting pictures in order, taking
    // new requests and cancels between two loads. The worker's body; tests call it directly.
    void runTick();

    // Decodes an encoded picture and stretches it to exactly width × height (aspect not kept),
    // exchanging red and blue when asked. False when it is no picture the decoder knows.
    static bool decodePicture(const uint8_t* data, size_t size, int32_t width, int32_t height, bool swapRedBlue,
                              ZBArtworkResult& into);

    // --- State for tests and benchmarks ---------------------------------------------------------
    size_t getCachedBytes() const;
    size_t getEntryCount() const;
    bool isRunning() const { return worker != nullptr; }
    // Loads and cancels asked for since construction.
    uint64_t getLoadRequestCount() const { return loadCount.load(std::memory_order_relaxed); }
    uint64_t getCancelRequestCount() const { return cancelCount.load(std::memory_order_relaxed); }
    const ZBArtworkCacheSettings& getSettings() const { return settings; }

private:
    struct Entry {
        std::unique_ptr<uint8_t[]> pixels;
        int32_t byteLength = 0;
        int32_t width = 0;
        int32_t height = 0;
        bool hasAlpha = false;
        mutable std::atomic<uint64_t> lastUse{0};   // stamp of the last hit, for eviction
    };
    struct Request {
        enum Kind : int32_t { Load = 0, Cancel = 1 };
        int32_t kind = Load;
        int32_t tag = 0;
        ZBString name;
        ZBString location;
        int32_t width = 0;
        int32_t height = 0;
        ZBArtworkReplyQueueRef replyQueue;
    };

    static std::u16string keyOf(const ZBString& name, int32_t width, int32_t height);
    // Takes every queued request: loads join the end of pending, cancels remove their matches.
    void drainRequests();
    bool loadPicture(const Request& load, ZBArtworkResult& result);
    // Copies a cached picture of exactly that size into result.
    bool copyCached(const std::u16string& key, int32_t width, int32_t height, ZBArtworkResult& result) const;
    bool readEmbeddedCover(const ZBString& path, std::string& bytes);
    bool download(const std::string& url, std::string& bytes);
    bool readImageFile(const ZBString& path, std::string& bytes);
    void store(const std::u16string& key, const ZBArtworkResult& result);
    // Under the exclusive lock: drops the least recently used pictures until the bytes fit.
    void evictToFit(size_t incoming);
    bool recentlyFailed(const std::string& address);
    void rememberFailure(const std::string& address);

    const ZBArtworkCacheSettings settings;
    std::unique_ptr<ZBTagFile> tagFile;
    mutable std::shared_mutex lock;
    std::map<std::u16string, Entry> images;   // under lock
    size_t cachedBytes = 0;                   // under lock
    std::atomic<uint64_t> useClock{0};
    std::atomic<uint64_t> loadCount{0};
    std::atomic<uint64_t> cancelCount{0};
    std::unique_ptr<ZBThread> worker;
    moodycamel::ConcurrentQueue<std::unique_ptr<Request>> requests;
    // Worker only, or the caller of runTick.
    std::deque<Request> pending;
    std::unique_ptr<ZBCurlRequest> http;
    bool holdsCurl = false;
    std::map<std::string, int64_t> failedAddresses;   // address or "host:" + host -> when it failed
    // Set by shutdown: ends a download or file read in flight and the loads left in this tick.
    std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
};
