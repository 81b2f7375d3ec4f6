#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/ZBDispatchQueueBase.h"

// A pool of worker threads that run tasks in FIFO order of their start. Delayed, at-time and
// repeating tasks wait on the pool's one timer thread, not on a worker, so any number of them
// leave every worker free for ordinary work. When a task is due, the timer hands it to a worker,
// or pushes it straight to its target queue.
//
// Timing: a one-shot task with a delay of at least 1 ms runs that delay after the push (shorter
// delays run at once); an at-time task runs when the system clock reaches its due time; a
// repeating task first runs one interval after the push, then one interval after each run ends
// (with a target: one interval after each re-post) until it returns false or the pool stops.
class ZBDispatchQueueThreadPool final : public ZBDispatchQueueBase {
public:
    struct Task {
        TaskFunction fn;
        int64_t delay = 0;      // 100-ns units: the wait of a one-shot task, the interval of a repeating one
        int64_t dueTime = 0;    // 100-ns units since 1970, for at-time tasks
        bool repeat = false;
        bool atTime = false;    // never together with repeat
        ZBDispatchQueueBase* target = nullptr;
        int64_t remaining = 0;  // 100-ns units still to wait after the current slice
    };

    // Starts initialThreads workers named "DQ-<name>-th<n>" at the given priority level (0 to 6).
    // A null name or one of 32 characters or more gives "unnamed".
    ZBDispatchQueueThreadPool(int initialThreads, int maxThreads, int priority, const char* name);
    // Closes the pool (see close).
    virtual ~ZBDispatchQueueThreadPool();

    ZBDispatchQueueThreadPool(const ZBDispatchQueueThreadPool&) = delete;
    ZBDispatchQueueThreadPool& operator=(const ZBDispatchQueueThreadPool&) = delete;

    // Any thread. Refused after stop, flush or close, and for an empty function.
    bool push(TaskFunction fn, int64_t delay, int64_t dueTime, bool repeat, bool atTime,
              ZBDispatchQueueBase* target) override;
    // Any thread. Runs every task that is due and waiting for a worker on the calling thread
    // (targets ignored); repeating ones are dropped.
    void runPending() override;
    // Any thread. Drops every task not yet started, waiting ones included.
    void clear() override;
    // Any thread. No task is waiting for a worker or for its time.
    bool isEmpty() override;
    // Any thread. Refuses further pushes; what is held still runs, without waiting.
    void stop() override;
    const char* getName() const override { return name; }
    bool supportsTimedTasks() const override { return true; }

    // Any thread. Stops the pool and makes every held task due at once: each runs (or reaches
    // its target) as soon as a worker is free, a repeating one a last time.
    void flush();
    // Any thread but a worker. Stops the pool, lets each worker finish its current task, joins
    // every thread and drops the tasks not yet started. The object stays valid (and refuses
    // pushes), so pointers held elsewhere never dangle.
    void close();
    // Any thread. The longest single wait of the timer, in 100-ns units (ten days unless set; at
    // least 1 ms): a task due later is re-armed after each such wait until its time has come.
    void setLongestWait(int64_t ticks);
    // Any thread but a worker of a pool. Drops every task of every pool that waits to be posted to
    // target, and returns once no pool is posting to it any more. A queue calls this when it is
    // destroyed, so no pool ever reaches it afterwards.
    static void cancelTasksFor(ZBDispatchQueueBase* target);

    // Any thread. Adds workers, up to maxThreads in all.
    void addWorkers(int count);
    int getWorkerCount();

    // The system clock in 100-ns units since 1970.
    static int64_t systemTimeNow();

private:
    using SteadyTime = std::chrono::steady_clock::time_point;
    struct Worker {
        int id = 0;
        std::thread thread;
    };

    void workerRun(Worker* worker);
    void timerRun();
    // Runs the task, or posts it to its target; true when a repeating task wants to run again.
    // Called without the lock.
    bool runTask(Task& task);
    // Called with lock held, after runTask: schedules the next run of a repeating task (the task
    // is moved away then) and ends the task's post to its target. True when rescheduled.
    bool finishTaskLocked(Task& task, bool again);
    void cancelTarget(ZBDispatchQueueBase* target);
    // Called with lock held. Queues a task to wait until when; starts the timer on first need.
    void scheduleLocked(Task&& task, SteadyTime when);
    // The end of the task's first wait (at most longestWait away); sets its remaining wait.
    SteadyTime armFirstWait(Task& task, int64_t ticks) const;
    SteadyTime dueInstant(Task& task) const;

    std::mutex lock;
    std::condition_variable available;    // a task is ready, or the pool closes
    std::condition_variable timerWake;    // the earliest wait changed, or the pool closes
    std::condition_variable postDone;     // a post to a target has ended
    std::vector<ZBDispatchQueueBase*> postingTo;      // guarded by lock; targets being posted to now
    std::atomic<int64_t> longestWait;
    std::deque<Task> ready;                           // guarded by lock
    std::multimap<SteadyTime, Task> waiting;          // guarded by lock; equal times keep push order
    std::vector<std::unique_ptr<Worker>> workers;     // guarded by lock
    std::thread timer;                                // guarded by lock
    int nextId = 0;                                   // guarded by lock
    const int maxThreads;
    bool closed = false;                              // guarded by lock
    bool stopping = false;                            // guarded by lock
    const int priority;
    char name[32];
    const int64_t createdAt;
};
