#include "common/ZBGlobalTaskDispatch.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "common/ZBLogging.h"
#include "common/ZBThread.h"

namespace {

constexpr int kIdlePriority = 0;
constexpr int kNormalPriority = 3;

// What a caller of sync waits on. The token travels inside the posted task; when the last copy
// of the task is destroyed, run or dropped, the token says so and the caller wakes.
struct SyncState {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;   // guarded by lock
    bool ran = false;        // guarded by lock
};

struct SyncToken {
    explicit SyncToken(std::shared_ptr<SyncState> state_) : state(std::move(state_)) {}
    ~SyncToken()
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->finished = true;
        state->done.notify_all();
    }
    void markRan()
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->ran = true;
    }
    std::shared_ptr<SyncState> state;
};

} // namespace

namespace {

std::atomic<ZBGlobalTaskDispatch*>& currentInstance()
{
    static std::atomic<ZBGlobalTaskDispatch*> instance{nullptr};
    return instance;
}

} // namespace

ZBGlobalTaskDispatch* ZBGlobalTaskDispatch::getInstance()
{
    static ZBGlobalTaskDispatch* const first = [] {
        // The logger's exit handler is registered first, so it runs after this one and the
        // clean-up's line still reaches the file.
        ZBLogging::getInstance();
        auto* dispatcher = new ZBGlobalTaskDispatch();
        currentInstance().store(dispatcher);
        atexit(&ZBGlobalTaskDispatch::cleanUpAtExit);
        return dispatcher;
    }();
    (void)first;
    return currentInstance().load();
}

void ZBGlobalTaskDispatch::renewIfStopped()
{
    // Kept for the rest of the process (never destroyed, even at exit): threads may still hold
    // pointers into them.
    static auto* const retired = new std::vector<ZBGlobalTaskDispatch*>();
    ZBGlobalTaskDispatch* current = getInstance();
    if (!current->isStopped())
        return;
    retired->push_back(current);
    currentInstance().store(new ZBGlobalTaskDispatch());
}

ZBGlobalTaskDispatch::ZBGlobalTaskDispatch()
    : hardwareThreads(getHardwareThreadCount()),
      idlePool(std::make_unique<ZBDispatchQueueThreadPool>(hardwareThreads, 2 * hardwareThreads, kIdlePriority, "idle")),
      normalPool(std::make_unique<ZBDispatchQueueThreadPool>(hardwareThreads, 2 * hardwareThreads, kNormalPriority, "normal")),
      createdAt(ZBDispatchQueueThreadPool::systemTimeNow())
{
}

ZBGlobalTaskDispatch::~ZBGlobalTaskDispatch()
{
    stop(false);
    audioQueue.clear();
    guiQueue.clear();
    mainQueue.clear();
}

void ZBGlobalTaskDispatch::cleanUpAtExit()
{
    ZBGlobalTaskDispatch* dispatcher = getInstance();
    if (!dispatcher->isStopped()) {
        ZBLOG("error: ZBGlobalTaskDispatch was not gracefully stopped, atempting cleanup");
        dispatcher->stop(false);
    }
    // The instance itself stays: a thread that posts during exit finds a stopped dispatcher.
    dispatcher->audioQueue.clear();
    dispatcher->guiQueue.clear();
    dispatcher->mainQueue.clear();
}

bool ZBGlobalTaskDispatch::async(TaskFunction task, ZBDispatchQueueBase* queue)
{
    if (stopped)
        return false;
    if (!queue) {
        task();
        return true;
    }
    return queue->push(std::move(task), noDelay, createdAt, false, false, nullptr);
}

bool ZBGlobalTaskDispatch::postToMain(std::function<void()> work)
{
    return async(
        [work = std::move(work)] {
            work();
            return false;
        },
        &mainQueue);
}

bool ZBGlobalTaskDispatch::sync(TaskFunction task, ZBDispatchQueueBase* queue)
{
    if (stopped)
        return false;
    if (!queue) {
        task();
        return true;
    }
    auto state = std::make_shared<SyncState>();
    {
        auto token = std::make_shared<SyncToken>(state);
        auto wrapper = [task = std::move(task), token]() {
            task();
            token->markRan();
            return true;
        };
        if (!queue->push(std::move(wrapper), noDelay, createdAt, false, false, nullptr))
            return false;
    }
    std::unique_lock<std::mutex> guard(state->lock);
    state->done.wait(guard, [&] { return state->finished; });
    return state->ran;
}

bool ZBGlobalTaskDispatch::postTimed(TaskFunction task, ZBDispatchQueueBase* queue, int64_t delay, bool repeat)
{
    if (stopped || !queue)
        return false;
    if (queue->supportsTimedTasks())
        return queue->push(std::move(task), delay, createdAt, repeat, false, nullptr);
    // A simple queue: the normal pool's timer waits, then posts the task to it.
    return normalPool->push(std::move(task), delay, createdAt, repeat, false, queue);
}

bool ZBGlobalTaskDispatch::async_timeout(TaskFunction task, ZBDispatchQueueBase* queue, int64_t delay)
{
    return postTimed(std::move(task), queue, delay, false);
}

bool ZBGlobalTaskDispatch::async_repeat(TaskFunction task, ZBDispatchQueueBase* queue, int64_t interval)
{
    return postTimed(std::move(task), queue, interval, true);
}

void ZBGlobalTaskDispatch::runMainQueue()
{
    mainQueue.runPending();
}

void ZBGlobalTaskDispatch::runGUIQueue()
{
    guiQueue.runPending();
}

void ZBGlobalTaskDispatch::stop(bool wait)
{
    if (stopped.exchange(true))
        return;
    // Lets posts that were under way when stop was called land first.
    ZBThread::sleep(100);
    normalPool->stop();
    idlePool->stop();
    if (wait) {
        // The queues still take what the pools deliver: delayed tasks for the main and GUI
        // queues reach them. Closing lets the workers finish the posts they are in.
        normalPool->flush();
        idlePool->flush();
        while (!normalPool->isEmpty() || !idlePool->isEmpty())
            ZBThread::sleep(50);
        normalPool->close();
        idlePool->close();
    }
    mainQueue.stop();
    guiQueue.stop();
    audioQueue.stop();
    // Each finishes the tasks its workers are in; what is still queued is dropped.
    normalPool->close();
    idlePool->close();
}
