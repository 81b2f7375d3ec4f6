/*
 * Holds plain tasks in a FIFO that the owner drains. Timed tasks go to a private pool, which
 * pushes them back here as plain tasks when due, so they too run in runPending. The task lock and
 * the pool lock are never held together here.
 */
#include "common/ZBDispatchQueueSimple.h"

#include <cstring>

#include "common/ZBDispatchQueueThreadPool.h"
#include "common/ZBThread.h"

ZBDispatchQueueSimple::ZBDispatchQueueSimple(const char* name_, bool allowPool_) : allowPool(allowPool_)
{
    if (name_ && strlen(name_) < 32)
        strcpy(name, name_);
    else
        strcpy(name, "unnamed");
}

ZBDispatchQueueSimple::~ZBDispatchQueueSimple()
{
    // Set before the pools are dealt with, so a task they post during teardown is refused.
    stopped = true;
    // Pools waiting out tasks for this queue must never reach it once it is gone.
    ZBDispatchQueueThreadPool::cancelTasksFor(this);
    std::unique_ptr<ZBDispatchQueueThreadPool> privatePool;
    {
        std::lock_guard<std::mutex> guard(poolLock);
        privatePool = std::move(pool);
    }
    if (privatePool) {
        // What the pool re-posts now is refused: this queue is stopped.
        privatePool->stop();
        // Waiting tasks become due at once and are refused here or dropped by clear; reset then
        // joins the pool's threads, after which none can call back.
        privatePool->flush();
        privatePool->clear();
        privatePool.reset();
    }
    clear();
}

bool ZBDispatchQueueSimple::push(TaskFunction fn, int64_t delay, int64_t dueTime, bool repeat, bool atTime,
                                 ZBDispatchQueueBase* target)
{
    if (stopped || !fn)
        return false;
    if (!repeat && !atTime) {
        // A plain task is queued at once, whatever its delay.
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back(std::move(fn));
        return true;
    }
    if (!allowPool)
        return false;
    ZBDispatchQueueThreadPool* privatePool;
    {
        std::lock_guard<std::mutex> guard(poolLock);
        if (!pool)
            pool = std::make_unique<ZBDispatchQueueThreadPool>(1, 2 * getHardwareThreadCount(), 0, name);
        privatePool = pool.get();
    }
    // Passing this as target makes the pool post the task back instead of running it; the caller's
    // own target is not used.
    return privatePool->push(std::move(fn), delay, dueTime, repeat, atTime, this);
}

bool ZBDispatchQueueSimple::popFront(TaskFunction& task)
{
    std::lock_guard<std::mutex> guard(lock);
    if (queue.empty())
        return false;
    task = std::move(queue.front());
    queue.pop_front();
    return true;
}

void ZBDispatchQueueSimple::runPending()
{
    TaskFunction task;
    while (popFront(task)) {
        task();
        // Frees the captures before the next task is fetched, and without the lock held.
        task = nullptr;
    }
}

void ZBDispatchQueueSimple::clear()
{
    // Declared before the guard so it is destroyed after it: a capture's destructor may call this
    // queue, which would deadlock under the lock.
    std::deque<TaskFunction> dropped;
    std::lock_guard<std::mutex> guard(lock);   // released before the dropped tasks go
    dropped.swap(queue);
}

bool ZBDispatchQueueSimple::isEmpty()
{
    std::lock_guard<std::mutex> guard(lock);
    return queue.empty();
}

void ZBDispatchQueueSimple::stop()
{
    // Queued tasks stay; only push looks at the flag.
    stopped = true;
}
