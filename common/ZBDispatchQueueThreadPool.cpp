#include "common/ZBDispatchQueueThreadPool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>

#include "common/ZBLogging.h"
#include "common/ZBThread.h"

namespace {

constexpr int64_t kTicksPerMs = 10000;
// One-shot delays below 1 ms are not waited out.
constexpr int64_t kShortestDelay = kTicksPerMs;
// Waits are taken in slices of at most ten days (a steady time point cannot hold every delay):
// a delayed or repeating task is then re-armed for the rest, an at-time task checks the clock.
constexpr int64_t kLongestWait = 10LL * 24 * 3600 * 1000 * kTicksPerMs;

std::chrono::nanoseconds fromTicks(int64_t ticks, int64_t longest)
{
    return std::chrono::nanoseconds(std::clamp<int64_t>(ticks, 0, longest) * 100);
}

// Every pool alive, so that a queue being destroyed can cancel what any pool holds for it.
std::mutex livePoolsLock;
std::set<ZBDispatchQueueThreadPool*>& livePools()
{
    static std::set<ZBDispatchQueueThreadPool*> pools;
    return pools;
}

void copyName(char* target, const char* name)
{
    if (name && strlen(name) < 32)
        strcpy(target, name);
    else
        strcpy(target, "unnamed");
}

} // namespace

int64_t ZBDispatchQueueThreadPool::systemTimeNow()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

ZBDispatchQueueThreadPool::ZBDispatchQueueThreadPool(int initialThreads, int maxThreads_, int priority_,
                                                     const char* name_)
    : longestWait(kLongestWait), maxThreads(std::max(initialThreads, maxThreads_)), priority(priority_),
      createdAt(systemTimeNow())
{
    copyName(name, name_);
    addWorkers(initialThreads);
    std::lock_guard<std::mutex> guard(livePoolsLock);
    livePools().insert(this);
}

ZBDispatchQueueThreadPool::~ZBDispatchQueueThreadPool()
{
    {
        std::lock_guard<std::mutex> guard(livePoolsLock);
        livePools().erase(this);
    }
    close();
}

void ZBDispatchQueueThreadPool::setLongestWait(int64_t ticks)
{
    longestWait = std::max(ticks, kTicksPerMs);
}

void ZBDispatchQueueThreadPool::cancelTasksFor(ZBDispatchQueueBase* target)
{
    std::lock_guard<std::mutex> guard(livePoolsLock);
    for (ZBDispatchQueueThreadPool* pool : livePools())
        pool->cancelTarget(target);
}

void ZBDispatchQueueThreadPool::cancelTarget(ZBDispatchQueueBase* target)
{
    std::deque<Task> dropped;   // destroyed after the lock is released
    std::unique_lock<std::mutex> guard(lock);
    // A post under way ends first; a repeating task it reschedules is then removed below.
    postDone.wait(guard, [&] { return std::find(postingTo.begin(), postingTo.end(), target) == postingTo.end(); });
    for (auto it = ready.begin(); it != ready.end();) {
        if (it->target == target) {
            dropped.push_back(std::move(*it));
            it = ready.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = waiting.begin(); it != waiting.end();) {
        if (it->second.target == target) {
            dropped.push_back(std::move(it->second));
            it = waiting.erase(it);
        } else {
            ++it;
        }
    }
    guard.unlock();
}

void ZBDispatchQueueThreadPool::addWorkers(int count)
{
    std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < count && nextId < maxThreads && !closed; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->id = nextId++;
        // The worker takes lock before it uses its thread object, so it waits until stored.
        worker->thread = std::thread(&ZBDispatchQueueThreadPool::workerRun, this, worker.get());
        workers.push_back(std::move(worker));
    }
}

int ZBDispatchQueueThreadPool::getWorkerCount()
{
    std::lock_guard<std::mutex> guard(lock);
    return int(workers.size());
}

ZBDispatchQueueThreadPool::SteadyTime ZBDispatchQueueThreadPool::armFirstWait(Task& task, int64_t ticks) const
{
    const int64_t slice = std::clamp<int64_t>(ticks, 0, longestWait);
    task.remaining = ticks - slice;
    return std::chrono::steady_clock::now() + fromTicks(slice, longestWait);
}

ZBDispatchQueueThreadPool::SteadyTime ZBDispatchQueueThreadPool::dueInstant(Task& task) const
{
    if (task.atTime)
        return std::chrono::steady_clock::now() + fromTicks(task.dueTime - systemTimeNow(), longestWait);
    return armFirstWait(task, task.delay);
}

bool ZBDispatchQueueThreadPool::push(TaskFunction fn, int64_t delay, int64_t dueTime, bool repeat,
                                     bool atTime, ZBDispatchQueueBase* target)
{
    if (!fn)
        return false;   // an empty task would only throw on the worker
    Task task{std::move(fn), delay, dueTime, repeat, repeat ? false : atTime, target};
    const bool timed = task.repeat || task.atTime || task.delay >= kShortestDelay;
    const SteadyTime when = dueInstant(task);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (closed || stopping)
            return false;   // the task is destroyed after the lock is released
        if (timed) {
            scheduleLocked(std::move(task), when);
            return true;
        }
        ready.push_back(std::move(task));
    }
    // Notified after unlocking, so the worker does not wake only to wait for the lock.
    available.notify_one();
    return true;
}

void ZBDispatchQueueThreadPool::scheduleLocked(Task&& task, SteadyTime when)
{
    const bool earliest = waiting.empty() || when < waiting.begin()->first;
    waiting.emplace(when, std::move(task));
    if (!timer.joinable())
        timer = std::thread(&ZBDispatchQueueThreadPool::timerRun, this);
    else if (earliest)
        timerWake.notify_one();
}

void ZBDispatchQueueThreadPool::workerRun(Worker* worker)
{
    char threadName[64];
    snprintf(threadName, sizeof threadName, "DQ-%s-th%d", name, worker->id);
    ZBThread::setCurrentThreadName(threadName);
    std::unique_lock<std::mutex> guard(lock);
    ZBThread::setPriority(worker->thread, priority);
    for (;;) {
        available.wait(guard, [this] { return closed || !ready.empty(); });
        if (closed)
            return;
        Task task = std::move(ready.front());
        ready.pop_front();
        if (task.target)
            postingTo.push_back(task.target);
        guard.unlock();
        const bool again = runTask(task);
        guard.lock();
        if (!finishTaskLocked(task, again)) {
            guard.unlock();
            task = Task();   // the function's captures go without the lock held
            guard.lock();
        }
    }
}

void ZBDispatchQueueThreadPool::timerRun()
{
    char threadName[64];
    snprintf(threadName, sizeof threadName, "DQ-%s-timer", name);
    ZBThread::setCurrentThreadName(threadName);
    std::unique_lock<std::mutex> guard(lock);
    if (closed)
        return;   // closed before this thread got going; its handle has been taken
    ZBThread::setPriority(timer, priority);
    while (!closed) {
        if (waiting.empty()) {
            timerWake.wait(guard);
            continue;
        }
        const auto first = waiting.begin();
        const SteadyTime now = std::chrono::steady_clock::now();
        if (now < first->first) {
            // A copy: the wait reads its deadline again after waking, when flush or clear may
            // have removed the entry.
            const SteadyTime deadline = first->first;
            timerWake.wait_until(guard, deadline);
            continue;
        }
        Task task = std::move(first->second);
        waiting.erase(first);
        // The system clock may have been set back meanwhile: an at-time task waits on.
        if (task.atTime && !stopping) {
            const int64_t remaining = task.dueTime - systemTimeNow();
            if (remaining > 0) {
                waiting.emplace(now + fromTicks(remaining, longestWait), std::move(task));
                continue;
            }
        }
        // A wait longer than one slice: on to the next.
        if (task.remaining > 0 && !stopping) {
            const SteadyTime next = armFirstWait(task, task.remaining);
            waiting.emplace(next, std::move(task));
            continue;
        }
        if (task.target) {
            // Re-posting needs no worker.
            postingTo.push_back(task.target);
            guard.unlock();
            const bool again = runTask(task);
            guard.lock();
            if (!finishTaskLocked(task, again)) {
                guard.unlock();
                task = Task();
                guard.lock();
            }
        } else {
            ready.push_back(std::move(task));
            available.notify_one();
        }
    }
}

bool ZBDispatchQueueThreadPool::runTask(Task& task)
{
    if (task.target) {
        if (task.repeat)
            task.target->push(task.fn, 0, createdAt, false, false, nullptr);
        else
            task.target->push(std::move(task.fn), 0, createdAt, false, false, nullptr);
        return true;
    }
    try {
        return task.fn();
    } catch (const std::exception& error) {
        ZBLOG("error: task on pool %s: %s", name, error.what());
    } catch (...) {
        ZBLOG("Unknown exception");
    }
    return true;
}

bool ZBDispatchQueueThreadPool::finishTaskLocked(Task& task, bool again)
{
    if (task.target) {
        postingTo.erase(std::find(postingTo.begin(), postingTo.end(), task.target));
        postDone.notify_all();
    }
    if (!task.repeat || !again || stopping || closed)
        return false;
    const SteadyTime when = armFirstWait(task, task.delay);
    scheduleLocked(std::move(task), when);
    return true;
}

void ZBDispatchQueueThreadPool::runPending()
{
    std::deque<Task> taken;
    {
        std::lock_guard<std::mutex> guard(lock);
        taken.swap(ready);
    }
    for (Task& task : taken)
        if (!task.repeat)
            task.fn();
}

void ZBDispatchQueueThreadPool::clear()
{
    std::deque<Task> droppedReady;
    std::multimap<SteadyTime, Task> droppedWaiting;
    std::lock_guard<std::mutex> guard(lock);   // released before the dropped tasks go
    droppedReady.swap(ready);
    droppedWaiting.swap(waiting);
}

bool ZBDispatchQueueThreadPool::isEmpty()
{
    std::lock_guard<std::mutex> guard(lock);
    return ready.empty() && waiting.empty();
}

void ZBDispatchQueueThreadPool::stop()
{
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
}

void ZBDispatchQueueThreadPool::flush()
{
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
    for (auto& [when, task] : waiting)
        ready.push_back(std::move(task));
    waiting.clear();
    for (Task& task : ready) {
        task.repeat = false;
        task.atTime = false;
        task.delay = 0;
        task.remaining = 0;
    }
    available.notify_all();
    timerWake.notify_all();
}

void ZBDispatchQueueThreadPool::close()
{
    std::thread timerThread;
    std::vector<std::unique_ptr<Worker>> leaving;
    {
        std::lock_guard<std::mutex> guard(lock);
        closed = true;
        stopping = true;
        timerThread = std::move(timer);
        leaving.swap(workers);
        available.notify_all();
        timerWake.notify_all();
    }
    if (timerThread.joinable())
        timerThread.join();
    for (auto& worker : leaving)
        worker->thread.join();   // a worker inside a task finishes it first
    clear();
}
