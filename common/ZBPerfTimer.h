#pragma once

#include <atomic>
#include <cstdint>

// A stopwatch on the high-resolution counter. The owner ticks it; the time since the first tick
// is (last - first) / frequency, 0 until it has been ticked twice.
//
// The owner's thread ticks and restarts it; another thread may read the elapsed time. The
// fields are atomics so that such a read is never a data race, though it may see a tick half
// applied (then it is off by one tick interval at most).
struct ZBPerfTimer {
    ZBPerfTimer();

    // Owner thread. The first tick (count 0) sets first, previous and last to now; later ticks
    // move last into previous (from the third tick on) and read now into last.
    void tick();

    // Owner thread. Starts measuring again from now, as if ticked once.
    void restart();

    // Any thread. Seconds between the first and the last tick; 0 while count is below 2.
    double getElapsedSeconds() const;

    // The current value of the high-resolution counter, and its ticks per second.
    static int64_t readCounter();
    static int64_t readFrequency();

    std::atomic<int32_t> count{0};
    int64_t frequency;  // set at construction, never changed
    std::atomic<int64_t> first{0};
    std::atomic<int64_t> previous{0};
    std::atomic<int64_t> last{0};
};
