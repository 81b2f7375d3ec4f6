#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// An interruptible wait. A waiter pauses for a while; any other thread can end the pause early.
// A wake-up given while nobody waits is not remembered: every wait starts by forgetting it.
class ZBSignal {
public:
    // The waiting thread. duration is in 100-ns units (10,000 per millisecond). Returns true
    // when the time ran out, false when woken.
    bool waitFor(int64_t duration);

    // The same wait, which also ends (returning false) when stop is set. Unlike a wake-up, a
    // stop set before the wait is not forgotten, so an owner that sets stop and then calls
    // wakeUp never leaves the waiter in a full pause.
    bool waitFor(int64_t duration, const std::atomic<bool>& stop);

    // Any thread. Ends the current wait, if any.
    void wakeUp();

private:
    std::condition_variable condition;
    std::mutex mutex;
    bool woken = false;  // guarded by mutex
};
