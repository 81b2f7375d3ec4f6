#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <time.h>

// Stops a script call that runs past its budget, so a script that loops forever cannot hold the
// frame. Calls are bracketed by begin() and end(); when a call's own time (the processor time of
// the calling thread, without the pauses in between, see pause()) has passed its budget, or its
// whole time has passed kWallBudgets budgets
// (a script that only ever waits on the program, `while (true) sleep(100)`), the watchdog's thread
// calls the stop function once for that call (V8's TerminateExecution, which may be called from
// any thread).
//
// Threads: begin() and end() on the calling thread; stop runs on the watchdog's own thread while
// its lock is held, so it can never hit a call that has already ended.
//
// Own time is processor time, not time on the clock: on a busy machine a script's thread waits for
// a processor, and a script that needs 5 ms must not be stopped because it got them over 60 ms.
//
// The watchdog names its thread with nameThread (platform::setCurrentThreadName): it is built into
// the V8 module, which reaches the platform library only through the program.
class ZBScriptWatchdog {
public:
    ZBScriptWatchdog(std::function<void()> stop, bool (*nameThread)(const char* name));
    ~ZBScriptWatchdog();
    ZBScriptWatchdog(const ZBScriptWatchdog&) = delete;
    ZBScriptWatchdog& operator=(const ZBScriptWatchdog&) = delete;

    // Any thread; applies from the next call on. Below 1 ms counts as 1 ms.
    void setBudget(int32_t milliseconds);
    int32_t getBudget() const;

    // A call's whole time, pauses included, is bounded by this many budgets.
    static constexpr int kWallBudgets = 20;

    void begin();
    // True when the call was stopped.
    bool end();

    // Only the script's own time counts: the call's clock stands while the script waits on the
    // program (a native function runs) and goes on from where it stood. Calling thread, between
    // begin() and end(), in pairs; outside a call they do nothing.
    void pause();
    void resume();

private:
    void run();
    // The calling thread's processor time; only between begin() and end().
    std::chrono::nanoseconds callTimeUsed() const;

    std::function<void()> stop;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::chrono::milliseconds budget{50};
    clockid_t callClock{};   // the calling thread's processor clock
    std::chrono::nanoseconds callStart{};   // on callClock, moved on by the time spent paused
    std::chrono::steady_clock::time_point wallDeadline;   // of the whole call
    std::chrono::nanoseconds usedBeforePause{};
    uint64_t serial = 0;
    uint64_t changes = 0;   // begin, pause and resume: the deadline may have moved
    bool active = false;
    bool paused = false;
    bool stopped = false;
    // When the thread looks again on its own; max while it waits for the next call.
    std::chrono::steady_clock::time_point wakesAt = std::chrono::steady_clock::time_point::max();
    bool quit = false;
    std::thread thread;
};
