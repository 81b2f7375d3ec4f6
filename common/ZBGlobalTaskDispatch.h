#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBDispatchQueueThreadPool.h"

// The process-wide switchboard for work between threads: three queues that owner threads drain
// ("main", "GUI", "audio") and two worker pools ("idle" at the lowest priority, "normal"). Tasks
// are functions returning bool; delays and intervals are in 100-ns units (10,000 per ms).
// Delays and repetitions for the simple queues are waited out by the normal pool's timer, which
// then posts the task to the queue.
//
// Callers address the queues and pools as members of the instance, for example
// ZBGlobalTaskDispatch::getInstance()->normalPool.get() or &...->mainQueue. Pool pointers stay
// valid after stop; the pools then refuse every task.
class ZBGlobalTaskDispatch {
public:
    using TaskFunction = ZBDispatchQueueBase::TaskFunction;

    // Any thread. The process-wide dispatcher, made on first call. At process exit, when stop
    // was never called, it logs an error and stops without running what is pending.
    static ZBGlobalTaskDispatch* getInstance();

    // Start-up, GUI thread, before anything posts: when the process-wide dispatcher was stopped
    // (a process that runs the engine again after a shutdown, as tests do), getInstance answers
    // a fresh one from now on. The stopped one stays allocated, so a pointer kept to it finds a
    // dispatcher that refuses every task.
    static void renewIfStopped();

    // A dispatcher of one's own (tests, tools); destroying it stops it like the exit-time
    // clean-up does.
    ZBGlobalTaskDispatch();
    ~ZBGlobalTaskDispatch();
    ZBGlobalTaskDispatch(const ZBGlobalTaskDispatch&) = delete;
    ZBGlobalTaskDispatch& operator=(const ZBGlobalTaskDispatch&) = delete;

    // Any thread. Posts the task to the queue; with a null queue runs it at once on the calling
    // thread. False when the dispatcher is stopped or the queue refused the task.
    bool async(TaskFunction task, ZBDispatchQueueBase* queue);
    // Any thread. Runs work once on the "main" queue, after what was posted before it; false when
    // refused (the dispatcher stopped: the program is ending).
    bool postToMain(std::function<void()> work);
    // Any thread except the one that drains queue. Posts the task and waits until it has run;
    // with a null queue runs it at once. False when stopped, when the queue refused the task, or
    // when the queue dropped it without running it (the wait then ends too).
    bool sync(TaskFunction task, ZBDispatchQueueBase* queue);
    // Any thread. Runs the task once, delay after the call. False when stopped, for a null queue
    // and when the task was refused.
    bool async_timeout(TaskFunction task, ZBDispatchQueueBase* queue, int64_t delay);
    // Any thread. Runs the task every interval, the first time one interval after the call. In a
    // pool the task ends its repetition by returning false; on a simple queue it repeats until
    // the dispatcher stops. False when stopped, for a null queue and when the task was refused.
    bool async_repeat(TaskFunction task, ZBDispatchQueueBase* queue, int64_t interval);

    // The owner of the "main" queue (the render windows' timer, modal dialogs' timers, shutdown).
    void runMainQueue();
    // The owner of the "GUI" queue (the main window's per-frame callback, shutdown).
    void runGUIQueue();

    // Once, at shutdown, after the owners drained the main and GUI queues. Refuses further
    // tasks; with wait, every task held by the pools runs (or reaches its queue) at once and
    // stop returns when all have run; without, they are dropped. A second call does nothing.
    void stop(bool wait);
    bool isStopped() const { return stopped.load(); }

    // The queues first: the pools post to them, so the pools must go first.
    ZBDispatchQueueSimple mainQueue{"main", false};
    ZBDispatchQueueSimple guiQueue{"GUI", false};
    ZBDispatchQueueSimple audioQueue{"audio", false};   // built and stopped with the others; unused
    const int hardwareThreads;
    const std::unique_ptr<ZBDispatchQueueThreadPool> idlePool;
    const std::unique_ptr<ZBDispatchQueueThreadPool> normalPool;

private:
    bool postTimed(TaskFunction task, ZBDispatchQueueBase* queue, int64_t delay, bool repeat);
    static void cleanUpAtExit();

    std::atomic<bool> stopped{false};
    const int64_t noDelay = 0;
    const int64_t createdAt;
};
