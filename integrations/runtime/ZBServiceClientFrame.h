#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBString.h"
#include "integrations/runtime/ZBIntegrationPlugin.h"
#include "integrations/runtime/ZBServiceConfig.h"

class ZBPartialFile;

class ZBDispatchQueueThreadPool;
class ZBThread;

// The runtime every service client with a queue of its own is built on: a serial queue
// ("<service>Main") drained by one thread, download pools ("<service>DLL", "<service>DLH"), the
// notification callback, the track fetch into memory and the shutdown order.
//
// Every public request of a client has three layers: the poster (any thread, copies and posts
// with post(); a refused post drops the request), the task on the client's thread, and the answer
// posted on the caller's queue with answer(), so callbacks never run on the client's thread.
//
// A derived client:
//   - passes its ZBServiceConfig on (clients take it as a defaulted last constructor argument);
//   - calls postStartUp last in its constructor, when it has a start-up task;
//   - calls stopClient first in its destructor, before any of its own fields go: from then on
//     no thread of the frame and no deck reaches the client any more.
class ZBServiceClientFrame : public ZBIntegrationPlugin {
public:
    // The values of every client's notification kinds.
    // Fixed to int: a client may send a kind this build does not know, which is logged.
    enum NotificationType : int { kConnectionChanged = 0, kUserMessage = 1 };
    using NotifyCallback = std::function<bool(NotificationType, ZBString)>;

    // What differs between the clients' frames.
    struct Shape {
        std::string service;      // "tidal": log lines begin "tidal: ", queues are "tidalMain", ...
        int periodMs = 129;       // the queue thread's pause between two drains
        bool lowPool = false;     // makes "<service>DLL" (2, 2, priority 0); it is given no work
        bool highPool = true;     // makes "<service>DLH" (2, 2, priority 1), which runs the downloads
        bool makeFolder = false;  // makes the service folder when it is missing
        bool withThread = true;   // false: no queue thread (tests of a client whose thread failed)
        // Names and priority for clients whose names do not follow the pattern above; empty
        // names keep the pattern.
        std::string queueName;     // "" : "<service>Main"
        std::string threadName;    // "" : the queue's name
        std::string lowPoolName;   // "" : "<service>DLL"
        std::string highPoolName;  // "" : "<service>DLH"
        int threadPriority = 1;
        bool timedTasks = false;   // the queue also takes timed and repeating tasks
        bool listed = true;        // false: a client that delivers no tracks stays out of the registry
    };

    // Where a track's bytes come from, as the client resolves a link.
    struct TrackMedia {
        std::string url;
        std::map<std::string, std::string> headers;
        int64_t assumedLength = 10 * 1024 * 1024;  // the buffer for a body without a length
        // The record handed out with the track; null makes a plain one. Its owner is set here.
        std::shared_ptr<ZBIntegrationPluginData> data;
        ZBString link;  // the link as the deck passed it (set before resolveTrack runs)
    };

    // GUI thread. Registers the client under name (from here on it can be found), keeps folder,
    // notify and notifyQueue, makes the folder when the shape says so, then the pools and the
    // queue thread, logging the ones that cannot be made.
    ZBServiceClientFrame(std::string name, Shape shape, ZBString folder, NotifyCallback notify,
                         ZBDispatchQueueBase* notifyQueue, ZBServiceConfig config);
    // Stops the frame when the client has not (see stopClient).
    ~ZBServiceClientFrame() override;

    // Any thread, returns at once: resolves the link on the client's thread (resolveTrack), then
    // downloads the whole body on the "DLH" pool (or at once on the client's thread when that
    // pool was not made) into one buffer. Posts progress at most once per whole percent and
    // exactly one done on queue: a ZBMemoryIStream that owns the bytes with the track's record,
    // or a null stream with "download canceled", "cannot stream track" or the client's own text.
    // The caller stops the download by setting the cancel flag it receives with progress.
    void getTrack(ZBString link, int deck, DoneCallback done, ProgressCallback progress,
                  ZBDispatchQueueBase* queue) override;

    // Any thread. True from the moment the client starts to go (see abortFlag).
    bool isStopping() const { return aborting->load() || stopping.load(); }
    const ZBString& getFolder() const { return folder; }
    const ZBServiceConfig& getConfig() const { return config; }
    ZBDispatchQueueSimple& getMainQueue() { return mainQueue; }
    bool hasMainThread() const { return mainThread != nullptr; }
    // The queue thread's body: runs what is pending on the queue; false once the client stops.
    bool runMainQueue(void* userData) { return mainThreadBody(userData); }

protected:
    // The client's thread. The first task on the queue (postStartUp).
    void postStartUp(std::function<void()> task);
    // Any thread. The poster layer: runs work on the client's thread after what was posted
    // before. False when the queue refused it (the client is going): the request is dropped.
    bool post(std::function<void()> work);
    // The client's thread. The answer layer: runs call on queue's draining thread (at once on the
    // calling thread for a null queue). Dropped when the queue refuses it.
    static void answer(ZBDispatchQueueBase* queue, std::function<bool()> call);
    // Any thread. Posts the notification on notifyQueue when a callback was given.
    void postNotification(NotificationType type, const ZBString& text);

    // The client's thread. Turns a track id (the link without the prefix) into where its bytes
    // are. False with an error text when the service cannot deliver the track.
    virtual bool resolveTrack(const ZBString& trackId, int deck, TrackMedia* media, ZBString* error) = 0;
    // The text a download answered with a status other than 2xx ends with.
    virtual ZBString downloadStatusError(int status);
    // Whether a download's status brings the track's bytes; others end with downloadStatusError.
    virtual bool acceptsDownloadStatus(int status) const { return status >= 200 && status <= 299; }
    // The client's thread (or the destroying thread when there is none): releases what the
    // client's tasks opened. Runs once, from stopClient.
    virtual void cleanup() {}

    // The destroying thread. Sets the abort flag and every watched flag (requests in flight end,
    // running downloads with "download canceled"), clears the owners of every record handed out,
    // runs the clean-up after the tasks posted before it, sets stopping, drains and stops the
    // pools, stops the queue, joins the thread, drops what is still queued and deletes the pools.
    // Returns within about a second even while a download hangs. Only the first call does
    // something.
    void stopClient();

    // Log line "<service>: <text>".
    void logLine(const char* text) const;
    // For a client that delivers tracks without the frame's fetch: sets the record's owner as the
    // fetch does, so stopClient clears it.
    void handOutRecord(const std::shared_ptr<ZBIntegrationPluginData>& data) { handOut(data); }

    // Any thread. Runs a transfer on the high pool (a track a deck waits for) or the low one;
    // without that pool it runs at once on the calling thread. False when refused (the client
    // is going). Such a task watches isStopping() and ends soon once it is set.
    bool postToPool(bool high, std::function<void()> task);
    // In cleanup(): true when it runs on the destroying thread because the queue thread could not
    // run it (no thread, or the dispatcher already stopped); then it makes no network call.
    bool isCleanupLate() const { return lateCleanup.load(); }
    // Any thread. Registers a download's flag, which stopClient sets; set at once when the client
    // is going. A transfer that takes the flag as its abort flag ends even while it stalls.
    void watchCancelFlag(const std::shared_ptr<std::atomic<bool>>& flag);
    // Any thread. The abort flag of every request the client makes (ZBCurlRequest::setAbortFlag)
    // and of transfers that have no cancel flag of their own. stopClient sets it first of all,
    // before it waits for the client's thread, so a request hanging on a silent or dripping
    // server ends at once instead of holding the destroying thread.
    const std::shared_ptr<std::atomic<bool>>& abortFlag() const { return aborting; }

    enum class Transfer { complete, canceled, failed };
    // Any thread. Streams url into file (created, open) in 4,096-byte blocks and closes it. Only a
    // whole 2xx body counts; the cancel flag (may be null), the client's stop and the stall limit
    // end it; failures are logged. progress (may be empty) hears the bytes so far and the expected
    // total (announced, else assumedBytes) after each block.
    Transfer streamToFile(const std::string& url, ZBPartialFile* file, const std::shared_ptr<std::atomic<bool>>& cancel,
                          int64_t assumedBytes, const std::function<void(int64_t, int64_t)>& progress);

private:
    bool mainThreadBody(void*);
    void resolveAndDownload(const ZBString& link, int deck, const DoneCallback& done,
                            const ProgressCallback& progress, ZBDispatchQueueBase* queue);
    void download(const TrackMedia& media, const DoneCallback& done, const ProgressCallback& progress,
                  ZBDispatchQueueBase* queue);
    // Sets the record's owner and keeps a weak reference to it, unless the owners were cleared.
    void handOut(const std::shared_ptr<ZBIntegrationPluginData>& data);
    void runCleanupOnce();
    // Sets every watched flag and forgets them.
    void raiseCancelFlags();
    void stopPool(ZBDispatchQueueThreadPool* pool);

    const Shape shape;
    const ZBServiceConfig config;
    ZBString folder;
    NotifyCallback notify;
    ZBDispatchQueueBase* notifyQueue = nullptr;
    std::atomic<bool> stopping{false};  // the queue thread and the pools end
    const std::shared_ptr<std::atomic<bool>> aborting = std::make_shared<std::atomic<bool>>(false);
    ZBDispatchQueueSimple mainQueue;
    ZBThread* mainThread = nullptr;
    ZBDispatchQueueThreadPool* downloadPoolLow = nullptr;
    ZBDispatchQueueThreadPool* downloadPoolHigh = nullptr;
    bool curlHeld = false;
    bool stopped = false;                 // destroying thread only
    std::atomic<bool> cleanedUp{false};
    std::atomic<bool> lateCleanup{false};

    std::mutex handedOutLock;
    bool ownersCleared = false;                                   // guarded by handedOutLock
    std::vector<std::weak_ptr<ZBIntegrationPluginData>> handedOut;  // guarded by handedOutLock
    std::mutex flagsLock;
    std::vector<std::weak_ptr<std::atomic<bool>>> cancelFlags;    // guarded by flagsLock
};
