/*
 * Builds a page of overlays on its own thread and commits it whole. show puts the newest page into
 * the single slot waiting and raises requested; run takes both under the lock, and build gives up
 * once the count has moved on. The lock is not held while entries are built, so show does not wait
 * for them.
 */
#include "opengl_directx/ZBOverlayPageLoader.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/ZBLogging.h"
#include "common/ZBThread.h"
#include "opengl_directx/ZBOverlayGraphicsSimple.h"

#define OVERLAYLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// The render thread cannot tell us when it took a list, so a finished page looks again this
// often whether it may go.
constexpr auto kTakenPoll = std::chrono::milliseconds(5);

}  // namespace

ZBOverlayPageLoader::ZBOverlayPageLoader(std::shared_ptr<ZBOverlayGraphicsSimple> pageLayer)
    : layer(std::move(pageLayer))
{
    // Set before the thread starts, because from then on that thread is the layer's caller.
    layer->setPixelBudget(kMaxPixelBytes);
    thread = std::thread([this] { run(); });
}

ZBOverlayPageLoader::~ZBOverlayPageLoader()
{
    {
        // Setting the flag under the lock keeps run from missing it between its test and its
        // sleep. The lock is released before join, since run needs it to finish.
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        waiting.reset();
    }
    wake.notify_all();
    thread.join();
}

void ZBOverlayPageLoader::show(const ZBOverlayList& list, const ZBString& source, bool newlyLoaded)
{
    Page page;
    page.entries = list.enabledEntries();
    // Taken before the cut: with 350 enabled entries it stays 350 while 300 are kept, and build
    // reports 50 left out.
    page.enabledCount = page.entries.size();
    if (page.entries.size() > size_t(kMaxEntries))
        page.entries.resize(size_t(kMaxEntries));
    page.source = source.toStdString();
    page.newlyLoaded = newlyLoaded;
    {
        std::lock_guard<std::mutex> guard(lock);
        // A page loaded but superseded before it was built still owes its log line.
        page.newlyLoaded = page.newlyLoaded || (waiting && waiting->newlyLoaded && waiting->source == page.source);
        waiting = std::move(page);
        ++requested;
    }
    wake.notify_all();
}

bool ZBOverlayPageLoader::isIdle() const
{
    std::lock_guard<std::mutex> guard(lock);
    // run empties the slot and sets building under one lock, so a page just taken does not look
    // idle.
    return !waiting && !building;
}

void ZBOverlayPageLoader::setBeforeEntry(std::function<void(size_t)> hook)
{
    std::lock_guard<std::mutex> guard(lock);
    beforeEntry = std::move(hook);
}

bool ZBOverlayPageLoader::superseded(uint64_t generation)
{
    std::lock_guard<std::mutex> guard(lock);
    return stopping || requested != generation;
}

void ZBOverlayPageLoader::run()
{
    ZBThread::setCurrentThreadName("overlayPages");
    for (;;) {
        Page page;
        uint64_t generation = 0;
        std::function<void(size_t)> hook;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [this] { return stopping || waiting.has_value(); });
            if (stopping)
                break;
            page = std::move(*waiting);
            waiting.reset();
            generation = requested;
            building = true;
            hook = beforeEntry;
        }
        build(page, generation, hook);
        std::lock_guard<std::mutex> guard(lock);
        building = false;
    }
    // Cleared here because this thread, not the destructor's, is the layer's caller.
    layer->clearItems();
}

void ZBOverlayPageLoader::build(const Page& page, uint64_t generation, const std::function<void(size_t)>& hook)
{
    layer->clearItems();
    for (size_t n = 0; n < page.entries.size(); ++n) {
        if (hook)
            hook(n);
        if (superseded(generation)) {
            layer->clearItems();
            return;
        }
        ZBOverlayList::applyEntry(page.entries[n], layer.get());
    }
    const size_t overCap = page.enabledCount - page.entries.size();
    const size_t overBudget = layer->getPendingOverBudget();
    if (page.newlyLoaded && (overCap > 0 || overBudget > 0))
        OVERLAYLOG("overlay page '%s': of %zu enabled entries, %zu left out over the cap of %d entries and %zu "
                   "over the pixel budget of %d MiB",
                   page.source.c_str(), page.enabledCount, overCap, kMaxEntries, overBudget,
                   int(kMaxPixelBytes >> 20));
    // The page goes once the render thread has taken the one before it, unless a newer one came.
    std::unique_lock<std::mutex> guard(lock);
    // Waiting gives up the lock, so show can get in; its notify, or the destructor's, ends the
    // wait before the 5 ms are over.
    while (layer->isCommitted() && !stopping && requested == generation)
        wake.wait_for(guard, kTakenPoll);
    if (stopping || requested != generation) {
        guard.unlock();
        layer->clearItems();
        return;
    }
    guard.unlock();
    layer->commit();
}
