#include "common/ZBDispatchQueueThreadPool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "common/ZBLogging.h"
#include "common/ZBThread.h"

namespace {

constexpr int64_t kTicksPerMs = 10000;
// One-shot delays below 1 ms are not waited out.
constexpr int64_t kShortestDelay = kTicksPerMs;
// Waits are taken in slices of at most ten days; an at-time task then checks the clock again.
constexpr int64_t kLongestWait = 10LL * 24 * 3600 * 1000 * kTicksPerMs;

std::chrono::nanoseconds fromTicks(int64_t ticks)
{
    return std::chrono::nanoseconds(std::clamp<int64_t>(ticks, 0, kLongestWait) * 100);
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
    : maxThreads(std::max(initialThreads, maxThreads_)), priority(priority_), createdAt(systemTimeNow())
{
    copyName(name, name_);
    addWorkers(initialThreads);
}

ZBDispatchQueueThreadPool::~ZBDispatchQueueThreadPool()
{
    close();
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

ZBDispatchQueueThreadPool::SteadyTime ZBDispatchQueueThreadPool::dueInstant(const Task& task) const
{
    const SteadyTime now = std::chrono::steady_clock::now();
    if (task.atTime)
        return now + fromTicks(task.dueTime - systemTimeNow());
    return now + fromTicks(task.delay);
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
        guard.unlock();
        runTask(task);
        task = Task();   // the function's captures go before the lock is taken again
        guard.lock();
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
                waiting.emplace(now + fromTicks(remaining), std::move(task));
                continue;
            }
        }
        if (task.target) {
            // Re-posting needs no worker.
            guard.unlock();
            runTask(task);
            task = Task();
            guard.lock();
        } else {
            ready.push_back(std::move(task));
            available.notify_one();
        }
    }
}

void ZBDispatchQueueThreadPool::runTask(Task& task)
{
    bool again = true;
    if (task.target) {
        if (task.repeat)
            task.target->push(task.fn, 0, createdAt, false, false, nullptr);
        else
            task.target->push(std::move(task.fn), 0, createdAt, false, false, nullptr);
    } else {
        try {
            again = task.fn();
        } catch (const std::exception& error) {
            ZBLOG("error: task on pool %s: %s", name, error.what());
        } catch (...) {
            ZBLOG("Unknown exception");
        }
    }
    if (!task.repeat || !again)
        return;
    const SteadyTime when = std::chrono::steady_clock::now() + fromTicks(task.delay);
    std::lock_guard<std::mutex> guard(lock);
    if (!stopping && !closed)
        scheduleLocked(std::move(task), when);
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
