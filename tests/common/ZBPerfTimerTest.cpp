/*
 * Checks a timer that records the first, previous and last reading of a nanosecond counter. One
 * test ties the raw counter to the steady clock; the other two drive tick() and restart() and
 * compare the public fields step by step. Busy waits between ticks are what make the strict
 * "greater than" checks valid.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "common/ZBPerfTimer.h"

namespace {

// Spins until the counter has moved on, so consecutive ticks differ.
void waitForCounterToAdvance(int64_t nanoseconds)
{
    const int64_t start = ZBPerfTimer::readCounter();
    while (ZBPerfTimer::readCounter() - start < nanoseconds) {
    }
}

}  // namespace

TEST(ZBPerfTimerTest, CounterIsTheMonotonicClockInNanoseconds)
{
    using namespace std::chrono;
    EXPECT_EQ(ZBPerfTimer::readFrequency(), 1000000000);
    // The two clock readings bracket the counter, so no tolerance is needed. The counter can only
    // land between them if it shares the steady clock's epoch as well as its unit.
    auto before = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    int64_t counter = ZBPerfTimer::readCounter();
    auto after = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    EXPECT_LE(before, counter);
    EXPECT_LE(counter, after);
}

TEST(ZBPerfTimerTest, TicksMoveLastAndPrevious)
{
    ZBPerfTimer timer;
    EXPECT_EQ(timer.count, 0);
    EXPECT_EQ(timer.frequency, ZBPerfTimer::readFrequency());
    EXPECT_EQ(timer.getElapsedSeconds(), 0.0);

    timer.tick();  // first tick: all three at now
    EXPECT_EQ(timer.count, 1);
    EXPECT_EQ(timer.first, timer.previous);
    EXPECT_EQ(timer.first, timer.last);
    EXPECT_EQ(timer.getElapsedSeconds(), 0.0);  // still below two ticks

    waitForCounterToAdvance(1000);
    timer.tick();  // second tick: previous stays at first
    // Kept aside because the third tick overwrites last, and previous is then compared with this
    // value.
    const int64_t secondLast = timer.last;
    EXPECT_EQ(timer.count, 2);
    EXPECT_EQ(timer.previous, timer.first);
    EXPECT_GT(timer.last, timer.first);
    EXPECT_DOUBLE_EQ(timer.getElapsedSeconds(), double(timer.last - timer.first) / 1e9);

    waitForCounterToAdvance(1000);
    timer.tick();  // third tick on: previous takes the old last
    EXPECT_EQ(timer.count, 3);
    EXPECT_EQ(timer.previous, secondLast);
    EXPECT_GT(timer.last, secondLast);
}

TEST(ZBPerfTimerTest, RestartMeasuresFromNow)
{
    ZBPerfTimer timer;
    timer.tick();
    waitForCounterToAdvance(2000000);
    timer.tick();
    // The wait of 2000000 ns lies wholly between the two ticks, so at least 0.002 s must be
    // measured.
    EXPECT_GE(timer.getElapsedSeconds(), 0.002);

    timer.restart();
    EXPECT_EQ(timer.count, 1);
    EXPECT_EQ(timer.first, timer.last);
    EXPECT_EQ(timer.previous, timer.last);
    EXPECT_EQ(timer.getElapsedSeconds(), 0.0);
    waitForCounterToAdvance(1000);
    timer.tick();
    EXPECT_GT(timer.getElapsedSeconds(), 0.0);
    EXPECT_LT(timer.getElapsedSeconds(), 1.0);
}
