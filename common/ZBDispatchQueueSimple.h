#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "common/ZBDispatchQueueBase.h"

class ZBDispatchQueueThreadPool;

// A plain FIFO that an owner thread drains with runPending (the main and GUI loops). It cannot
// wait out delays itself: a plain task is queued at once whatever its delay. With allowPool, it
// makes a private one-worker pool on first need that waits out repeating and at-time tasks and
// then re-posts them here; without, such tasks are refused.
class ZBDispatchQueueSimple final : public ZBDispatchQueueBase {
public:
    // A null name or one of 32 characters or more gives "unnamed".
    ZBDispatchQueueSimple(const char* name, bool allowPool);
    // Stops the private pool without running what it holds, cancels what any pool holds for this
    // queue and drops every queued task.
    virtual ~ZBDispatchQueueSimple();

    ZBDispatchQueueSimple(const ZBDispatchQueueSimple&) = delete;
    ZBDispatchQueueSimple& operator=(const ZBDispatchQueueSimple&) = delete;

    // Any thread.
    bool push(TaskFunction fn, int64_t delay, int64_t dueTime, bool repeat, bool atTime,
              ZBDispatchQueueBase* target) override;
    // Owner thread. Runs tasks until the queue is empty, also those pushed meanwhile; results are
    // ignored. Keeps working after stop, so the owner can drain the queue.
    void runPending() override;
    void clear() override;
    bool isEmpty() override;
    void stop() override;
    const char* getName() const override { return name; }
    bool supportsTimedTasks() const override { return allowPool; }

private:
    bool popFront(TaskFunction& task);

    const bool allowPool;
    std::mutex lock;
    std::deque<TaskFunction> queue;   // guarded by lock
    std::atomic<bool> stopped{false};
    char name[32];
    std::mutex poolLock;
    std::unique_ptr<ZBDispatchQueueThreadPool> pool;   // guarded by poolLock
};
