#include "integrations/runtime/ZBServiceClientFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <stdexcept>

#include "common/ZBDispatchQueueThreadPool.h"
#include "common/ZBFileSystem.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBMemoryIStream.h"
#include "common/ZBThread.h"
#include "integrations/runtime/ZBKaraokeFiles.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlStreambuf.h"
#include "net/ZBCurlTransport.h"

namespace {

constexpr size_t kBlockBytes = 4096;
constexpr const char* kDownloadCanceled = "download canceled";
constexpr const char* kCannotStream = "cannot stream track";
constexpr int kPoolDrainPauseMs = 50;

ZBGlobalTaskDispatch* dispatch()
{
    return ZBGlobalTaskDispatch::getInstance();
}

void postDone(ZBDispatchQueueBase* queue, const ZBIntegrationPlugin::DoneCallback& done,
              std::shared_ptr<std::istream> stream, std::shared_ptr<ZBIntegrationPluginData> data,
              const ZBString& error)
{
    if (!done)
        return;
    dispatch()->async([done, stream = std::move(stream), data = std::move(data), error]() mutable {
        done(std::move(stream), std::move(data), error);
        return false;
    }, queue);
}

}  // namespace

ZBServiceClientFrame::ZBServiceClientFrame(std::string name, Shape shapeIn, ZBString folderIn,
                                           NotifyCallback notifyIn, ZBDispatchQueueBase* notifyQueueIn,
                                           ZBServiceConfig configIn)
    : ZBIntegrationPlugin(std::move(name), shapeIn.listed),
      shape(std::move(shapeIn)),
      config(std::move(configIn)),
      folder(std::move(folderIn)),
      notify(std::move(notifyIn)),
      notifyQueue(notifyQueueIn),
      mainQueue((shape.queueName.empty() ? shape.service + "Main" : shape.queueName).c_str(), shape.timedTasks)
{
    if (!folder.isEmpty()) {
        if (shape.makeFolder && !isDirectory(folder))
            createDirectory(folder);
        folder.addSeparatorAtEnd();
    }
    // The downloads' transfers need libcurl's process-wide set-up for as long as the pools live.
    curlHeld = curlGlobalAcquire() >= 0;

    const auto makePool = [this](const char* suffix, int priority) -> ZBDispatchQueueThreadPool* {
        const std::string& named = priority == 0 ? shape.lowPoolName : shape.highPoolName;
        try {
            return new ZBDispatchQueueThreadPool(2, 2, priority,
                                                 (named.empty() ? shape.service + suffix : named).c_str());
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    bool poolsMade = true;
    if (shape.lowPool) {
        downloadPoolLow = makePool("DLL", 0);
        poolsMade = poolsMade && downloadPoolLow;
    }
    if (shape.highPool) {
        downloadPoolHigh = makePool("DLH", 1);
        poolsMade = poolsMade && downloadPoolHigh;
    }
    if (!poolsMade)
        logLine("error: downloads queue(s) not created");

    if (shape.withThread) {
        try {
            mainThread = new ZBThread([this](void* user) { return mainThreadBody(user); }, nullptr,
                                      shape.threadPriority, shape.periodMs,
                                      shape.threadName.empty() ? mainQueue.getName() : shape.threadName.c_str());
        } catch (const std::exception&) {
            mainThread = nullptr;
        }
    }
    if (!mainThread)
        logLine("error: main queue thread not created");
}

ZBServiceClientFrame::~ZBServiceClientFrame()
{
    stopClient();
}

void ZBServiceClientFrame::logLine(const char* text) const
{
    ZBLOG("%s: %s", shape.service.c_str(), text);
}

bool ZBServiceClientFrame::mainThreadBody(void*)
{
    mainQueue.runPending();
    return !stopping.load();
}

void ZBServiceClientFrame::postStartUp(std::function<void()> task)
{
    post(std::move(task));
}

bool ZBServiceClientFrame::post(std::function<void()> work)
{
    return dispatch()->async([work = std::move(work)] {
        work();
        return false;
    }, &mainQueue);
}

bool ZBServiceClientFrame::postToPool(bool high, std::function<void()> task)
{
    // A going client's pools are gone; a null pool would run the task right here.
    if (stopping.load())
        return false;
    return dispatch()->async([task = std::move(task)] {
        task();
        return false;
    }, high ? downloadPoolHigh : downloadPoolLow);
}

void ZBServiceClientFrame::answer(ZBDispatchQueueBase* queue, std::function<bool()> call)
{
    if (call)
        dispatch()->async(std::move(call), queue);
}

void ZBServiceClientFrame::postNotification(NotificationType type, const ZBString& text)
{
    if (!notify)
        return;
    NotifyCallback callback = notify;
    dispatch()->async([callback, type, text] { return callback(type, text); }, notifyQueue);
}

ZBString ZBServiceClientFrame::downloadStatusError(int)
{
    return ZBString(kCannotStream);
}

void ZBServiceClientFrame::getTrack(ZBString link, int deck, DoneCallback done, ProgressCallback progress,
                                    ZBDispatchQueueBase* queue)
{
    post([this, link, deck, done, progress, queue] { resolveAndDownload(link, deck, done, progress, queue); });
}

void ZBServiceClientFrame::resolveAndDownload(const ZBString& link, int deck, const DoneCallback& done,
                                              const ProgressCallback& progress, ZBDispatchQueueBase* queue)
{
    const ZBString prefix = getTrackURLPrefix();
    const bool prefixed = !prefix.isEmpty() && link.left(prefix.length()) == prefix;
    const ZBString trackId = prefixed ? link.right(link.length() - prefix.length()) : link;

    auto media = std::make_shared<TrackMedia>();
    media->link = link;
    ZBString error;
    if (!resolveTrack(trackId, deck, media.get(), &error)) {
        postDone(queue, done, nullptr, nullptr, error);
        return;
    }
    const bool accepted = dispatch()->async([this, media, done, progress, queue] {
        download(*media, done, progress, queue);
        return false;
    }, downloadPoolHigh);
    // The pool refuses only while the client goes; the fetch still answers once.
    if (!accepted)
        postDone(queue, done, nullptr, nullptr, ZBString(kDownloadCanceled));
}

void ZBServiceClientFrame::watchCancelFlag(const std::shared_ptr<std::atomic<bool>>& flag)
{
    std::lock_guard<std::mutex> guard(flagsLock);
    std::erase_if(cancelFlags, [](const auto& weak) { return weak.expired(); });
    cancelFlags.push_back(flag);
    // stopClient sets the abort flag before it walks the flags under this lock.
    if (aborting->load())
        flag->store(true);
}

void ZBServiceClientFrame::handOut(const std::shared_ptr<ZBIntegrationPluginData>& data)
{
    std::lock_guard<std::mutex> guard(handedOutLock);
    if (ownersCleared)
        return;  // the client is going: the record stays without an owner
    std::erase_if(handedOut, [](const auto& weak) { return weak.expired(); });
    data->owner.store(this);
    handedOut.push_back(data);
}

void ZBServiceClientFrame::download(const TrackMedia& media, const DoneCallback& done,
                                    const ProgressCallback& progress, ZBDispatchQueueBase* queue)
{
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    watchCancelFlag(cancel);
    const auto canceled = [&] { return stopping.load() || cancel->load(); };
    const auto fail = [&](const char* text) { postDone(queue, done, nullptr, nullptr, ZBString(text)); };

    char* buffer = nullptr;
    size_t capacity = 0;
    size_t received = 0;
    int32_t status = 0;
    int64_t announced = -1;
    int transferResult = -1;
    bool endedByCancel = false;
    try {
        // The fetch's own flag is the transfer's abort flag: the deck's cancel and the client's
        // shutdown (which sets every watched flag) end even a transfer that has stalled.
        ZBCurlStreambuf transfer(media.url, &media.headers, "", false, config.connectTimeoutSeconds);
        transfer.setAbortFlag(cancel);
        transfer.setTransportSettings(config.transport());
        const int started = transfer.start();
        status = transfer.getResponseCode();
        if (canceled()) {
            fail(kDownloadCanceled);
            logLine(kDownloadCanceled);
            return;
        }
        // An error page is not a track.
        if (!acceptsDownloadStatus(status)) {
            postDone(queue, done, nullptr, nullptr, downloadStatusError(status));
            return;
        }
        if (started != 0) {
            fail(kCannotStream);
            return;
        }
        announced = transfer.getContentLength64();
        // A track larger than the cap is refused before any of it is held, and one without a
        // length grows no further than the cap.
        const size_t cap = size_t(std::max<int64_t>(config.maxTrackBytes, kBlockBytes));
        const auto refuseLargeTrack = [&] {
            ZBLOG("%s: error: the track at '%s' is larger than %zu MiB; refused", shape.service.c_str(),
                  urlWithoutQuery(media.url).c_str(), cap >> 20);
            fail(kCannotStream);
        };
        if (announced > int64_t(cap)) {
            refuseLargeTrack();
            return;
        }
        capacity = size_t(announced > 0 ? announced : std::clamp<int64_t>(media.assumedLength, kBlockBytes, cap));
        buffer = static_cast<char*>(std::malloc(capacity));
        if (!buffer) {
            logLine("error: no memory for the track");
            fail(kCannotStream);
            return;
        }
        std::istream body(&transfer);
        int lastPercent = 0;
        while (!canceled()) {
            if (received == capacity) {
                // More than announced or assumed: grow instead of running past the end.
                if (std::istream::traits_type::eq_int_type(body.peek(), std::istream::traits_type::eof()))
                    break;
                if (capacity >= cap) {
                    std::free(buffer);
                    refuseLargeTrack();
                    return;
                }
                const size_t grown = std::min(capacity + std::max(capacity / 2, kBlockBytes), cap);
                char* larger = static_cast<char*>(std::realloc(buffer, grown));
                if (!larger) {
                    std::free(buffer);
                    logLine("error: no memory for the track");
                    fail(kCannotStream);
                    return;
                }
                buffer = larger;
                capacity = grown;
            }
            body.read(buffer + received, std::streamsize(std::min(kBlockBytes, capacity - received)));
            const size_t got = size_t(body.gcount());
            received += got;
            if (canceled())
                break;
            if (got == 0)
                break;
            // A grown buffer would make the share fall back: progress only rises, to 1.0 at most.
            const int percent = std::clamp(int(std::lround(double(received) * 100.0 / double(capacity))),
                                           lastPercent, 100);
            if (percent != lastPercent && progress) {
                lastPercent = percent;
                const float fraction = float(percent) / 100.0f;
                dispatch()->async([progress, fraction, cancel] { return progress(fraction, cancel); }, queue);
            }
        }
        endedByCancel = canceled();
        transferResult = transfer.getTransferResult();
    } catch (const std::exception& problem) {
        ZBLOG("%s: error: download: %s", shape.service.c_str(), problem.what());
        std::free(buffer);
        fail(canceled() ? kDownloadCanceled : kCannotStream);
        return;
    }

    if (endedByCancel) {
        std::free(buffer);
        fail(kDownloadCanceled);
        logLine(kDownloadCanceled);
        return;
    }
    // A body cut short is no track: the transfer must have ended cleanly with every announced byte.
    if (transferResult != 0 || (announced >= 0 && int64_t(received) != announced)) {
        ZBLOG("%s: error: download ended after %lld bytes (result %d)", shape.service.c_str(),
              static_cast<long long>(received), transferResult);
        std::free(buffer);
        fail(kCannotStream);
        return;
    }
    // Give back what an assumed length left unused; shrinking never moves the bytes.
    if (received < capacity) {
        if (char* fitted = static_cast<char*>(std::realloc(buffer, std::max<size_t>(received, 1))))
            buffer = fitted;
    }
    auto stream = std::make_shared<ZBMemoryIStream>(buffer, int64_t(received), true);
    std::shared_ptr<ZBIntegrationPluginData> data =
        media.data ? media.data : std::make_shared<ZBIntegrationPluginData>();
    handOut(data);
    postDone(queue, done, std::move(stream), std::move(data), ZBString());
}

void ZBServiceClientFrame::runCleanupOnce()
{
    if (cleanedUp.exchange(true))
        return;
    cleanup();
    logLine("cleanup finished");
}

void ZBServiceClientFrame::stopPool(ZBDispatchQueueThreadPool* pool)
{
    if (!pool)
        return;
    pool->stop();
    pool->flush();
    pool->clear();
    while (!pool->isEmpty())
        ZBThread::sleep(kPoolDrainPauseMs);
}

void ZBServiceClientFrame::raiseCancelFlags()
{
    std::lock_guard<std::mutex> guard(flagsLock);
    for (const auto& weak : cancelFlags)
        if (auto flag = weak.lock())
            flag->store(true);
    cancelFlags.clear();
}

void ZBServiceClientFrame::stopClient()
{
    if (stopped)
        return;
    stopped = true;

    // Whatever the client's thread or a pool is waiting for ends now: the wait for the clean-up
    // below would otherwise last as long as a silent server holds a request.
    aborting->store(true);
    raiseCancelFlags();

    // First of all no deck may reach the client, neither through a record it holds nor by a
    // look-up of a link: a stopped client would leave a fetch unanswered, and a client being
    // destroyed cannot answer for its prefix.
    leaveRegistry([this] {
        std::lock_guard<std::mutex> guard(handedOutLock);
        ownersCleared = true;
        for (const auto& weak : handedOut)
            if (auto data = weak.lock())
                data->owner.store(nullptr);
        handedOut.clear();
    });

    // The clean-up runs after the tasks posted before it. Without a thread, or when the queue
    // or the dispatcher refuses it (the program is ending), it runs here once the thread is gone.
    if (mainThread)
        dispatch()->sync([this] {
            runCleanupOnce();
            return false;
        }, &mainQueue);

    stopping.store(true);
    raiseCancelFlags();
    stopPool(downloadPoolLow);
    stopPool(downloadPoolHigh);

    mainQueue.stop();
    delete mainThread;
    mainThread = nullptr;
    mainQueue.clear();
    delete downloadPoolLow;
    downloadPoolLow = nullptr;
    delete downloadPoolHigh;
    downloadPoolHigh = nullptr;

    lateCleanup.store(true);
    runCleanupOnce();
    if (curlHeld)
        curlGlobalRelease();
    curlHeld = false;
    logLine("all queues stopped");
}

ZBServiceClientFrame::Transfer ZBServiceClientFrame::streamToFile(const std::string& url, ZBPartialFile* file,
                                                                  const std::shared_ptr<std::atomic<bool>>& cancel,
                                                                  int64_t assumedBytes,
                                                                  const std::function<void(int64_t, int64_t)>& progress)
{
    const auto report = [&](int64_t received, int64_t announced) {
        if (progress)
            progress(received, announced > 0 ? announced : assumedBytes);
    };
    // A transfer without a flag of its own still ends when the client goes.
    const std::shared_ptr<std::atomic<bool>>& abort = cancel ? cancel : aborting;
    switch (streamUrlToFile(url, file->descriptor(), config, abort, [this] { return isStopping(); }, report,
                            shape.service.c_str())) {
    case ZBFileTransfer::canceled:
        return Transfer::canceled;
    case ZBFileTransfer::failed:
        return Transfer::failed;
    case ZBFileTransfer::complete:
        break;
    }
    return file->closeFile() ? Transfer::complete : Transfer::failed;
}
