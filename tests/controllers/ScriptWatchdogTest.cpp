#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "controllers/ZBScriptWatchdog.h"
#include "platform/ZBPlatformThread.h"

namespace {

// Counts the watchdog's stops and lets a test wait for the next one.
struct StopSignal {
    std::mutex mutex;
    std::condition_variable changed;
    int stops = 0;

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++stops;
        }
        changed.notify_all();
    }
    bool waitForStops(int count, std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return stops >= count; });
    }
};

} // namespace

// A call made after the budget was shortened is held to the short budget, even while the watchdog
// still waits on the long deadline of the call before it.
TEST(ScriptWatchdog, AShortenedBudgetAppliesToTheNextCallAtOnce)
{
    StopSignal signal;
    ZBScriptWatchdog watchdog([&] { signal.stop(); }, platform::setCurrentThreadName);

    watchdog.setBudget(600000);
    watchdog.begin();
    EXPECT_FALSE(watchdog.end());

    watchdog.setBudget(1);
    watchdog.begin();
    // Far below the old budget: a watchdog asleep on the old deadline would not stop the call.
    EXPECT_TRUE(signal.waitForStops(1, std::chrono::seconds(30)));
    EXPECT_TRUE(watchdog.end());

    // The next call starts clean: not reported stopped when it ends in time.
    watchdog.setBudget(600000);
    watchdog.begin();
    EXPECT_FALSE(watchdog.end());
    EXPECT_EQ(signal.stops, 1);
}

// A call's clock stands while it is paused (the script waits on a native function) and runs on
// after resume: a call paused at once is still stopped once its own time has passed, and one
// ended while paused is not stopped at all.
TEST(ScriptWatchdog, APausedCallResumesItsClockAndIsStoppedOnceItsTimeHasPassed)
{
    StopSignal signal;
    ZBScriptWatchdog watchdog([&] { signal.stop(); }, platform::setCurrentThreadName);

    watchdog.setBudget(600000);
    watchdog.begin();
    watchdog.pause();
    watchdog.setBudget(1);   // applies from the next call on
    EXPECT_FALSE(watchdog.end());

    watchdog.begin();
    watchdog.pause();
    watchdog.resume();
    EXPECT_TRUE(signal.waitForStops(1, std::chrono::seconds(30)));
    EXPECT_TRUE(watchdog.end());

    // Outside a call, pause and resume change nothing.
    watchdog.pause();
    watchdog.resume();
    EXPECT_EQ(signal.stops, 1);
}

// A call that only ever waits on the program (`while (true) sleep(100)`) uses no script time of
// its own, yet cannot hold the frame for ever: its whole time is bounded too.
TEST(ScriptWatchdog, ACallThatOnlyWaitsIsStoppedAfterItsWholeTimeRunsOut)
{
    StopSignal signal;
    ZBScriptWatchdog watchdog([&] { signal.stop(); }, platform::setCurrentThreadName);

    watchdog.setBudget(1);
    watchdog.begin();
    watchdog.pause();
    EXPECT_TRUE(signal.waitForStops(1, std::chrono::seconds(30)));
    watchdog.resume();
    EXPECT_TRUE(watchdog.end());
}

// Own time is processor time: a call whose thread runs nothing (on a busy machine, it waits for a
// processor) is not stopped when its budget has passed on the clock, only at the bound of its
// whole time; a call that spins is stopped on its budget.
TEST(ScriptWatchdog, OnlyTheCallsProcessorTimeCountsAgainstItsBudget)
{
    StopSignal signal;
    ZBScriptWatchdog watchdog([&] { signal.stop(); }, platform::setCurrentThreadName);
    const auto budget = std::chrono::milliseconds(100);
    watchdog.setBudget(int32_t(budget.count()));

    const auto begun = std::chrono::steady_clock::now();
    watchdog.begin();
    ASSERT_TRUE(signal.waitForStops(1, std::chrono::seconds(60)));
    EXPECT_GE(std::chrono::steady_clock::now() - begun, budget * ZBScriptWatchdog::kWallBudgets)
        << "a call that used no processor time was stopped on its own budget";
    EXPECT_TRUE(watchdog.end());

    watchdog.begin();
    std::atomic<bool> stopped{false};
    std::thread noticing([&] {
        signal.waitForStops(2, std::chrono::seconds(60));
        stopped = true;
    });
    volatile uint64_t spins = 0;
    while (!stopped.load())
        spins = spins + 1;
    noticing.join();
    EXPECT_TRUE(watchdog.end());
    EXPECT_EQ(signal.stops, 2);
}
