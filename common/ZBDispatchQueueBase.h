#pragma once

#include <cstdint>
#include <functional>

// A queue that accepts tasks from any thread. A task is a function returning bool; the result
// matters only for a repeating task run in a pool (true: run again). Delays and intervals are in
// 100-ns units (10,000 per millisecond); due times are 100-ns units since 1970 (system clock).
//
// Queues are deleted through their own type, never through this interface.
class ZBDispatchQueueBase {
public:
    using TaskFunction = std::function<bool()>;

    // Any thread. Offers a task; false when refused (the task is dropped). With a target, a pool
    // does not run the task itself but, when due, pushes it to the target as a plain task.
    virtual bool push(TaskFunction fn, int64_t delay, int64_t dueTime, bool repeat, bool atTime,
                      ZBDispatchQueueBase* target) = 0;
    // Runs queued tasks on the calling thread.
    virtual void runPending() = 0;
    // Any thread. Drops every queued task without running it.
    virtual void clear() = 0;
    // Any thread. No task queued.
    virtual bool isEmpty() = 0;
    // Any thread. Refuses further tasks.
    virtual void stop() = 0;
    virtual const char* getName() const = 0;
    // Whether push accepts delayed, at-time and repeating tasks.
    virtual bool supportsTimedTasks() const = 0;

protected:
    ~ZBDispatchQueueBase() = default;
};
