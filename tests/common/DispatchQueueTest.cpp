/*
 * Checks two task queues through the same push call: a simple one whose owner runs the tasks by
 * calling runPending, and a pool that runs them on its own workers and can delay, repeat or
 * forward them. Delays and due times are in ticks of 100 ns, so 10,000 make one millisecond. Some
 * tests build a pool without workers and look at what stays queued; others let workers write to
 * atomics or locked containers and wait with awaitCondition. Delays are checked with lower bounds
 * measured from before the push, because a busy machine may run a task late but the queue must not
 * run it early.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBDispatchQueueSimple.h"
#include "tests/common/Await.h"
#include "common/ZBDispatchQueueThreadPool.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kTicksPerMs = 10000;

// Wraps a void callable as a one-shot task that is ready at once. After the work, push takes a
// delay in ticks, an absolute due time, a repeating flag, a flag that selects the due time, and a
// target queue to hand the task to. The result says whether the queue accepted the task, not what
// the task returned.
bool plain(ZBDispatchQueueBase& queue, std::function<void()> work)
{
    return queue.push([work] { work(); return true; }, 0, 0, false, false, nullptr);
}

} // namespace

TEST(DispatchQueueSimple, PlainTasksRunOnTheOwnerInOrderAndTimedTasksNeedAPool)
{
    ZBDispatchQueueSimple queue("main", false);
    std::vector<int> order;
    EXPECT_TRUE(queue.push([&] { order.push_back(1); return true; }, 100'000'000, 0, false, false, nullptr));
    EXPECT_TRUE(plain(queue, [&] {
        order.push_back(2);
        plain(queue, [&] { order.push_back(3); });   // pushed while running: same call
    }));
    // Without a private pool nothing could wait for a time, so repeating and at-time tasks are
    // refused outright. A plain delay, as in the first push, is accepted and ignored.
    EXPECT_FALSE(queue.push([] { return true; }, kTicksPerMs, 0, true, false, nullptr));
    EXPECT_FALSE(queue.push([] { return true; }, 0, ZBDispatchQueueThreadPool::systemTimeNow(), false, true, nullptr));
    EXPECT_FALSE(queue.push(nullptr, 0, 0, false, false, nullptr));
    EXPECT_FALSE(queue.supportsTimedTasks());
    EXPECT_FALSE(queue.isEmpty());
    queue.runPending();   // the ten-second delay did not hold the first task back
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(queue.isEmpty());

    plain(queue, [&] { order.push_back(4); });
    // Stopping refuses new work but keeps what is already queued, so 4 still runs below and 5
    // never enters the queue.
    queue.stop();
    EXPECT_FALSE(plain(queue, [&] { order.push_back(5); }));
    queue.runPending();   // the owner can still drain it
    EXPECT_EQ(order.back(), 4);
}

TEST(DispatchQueueSimple, Names)
{
    EXPECT_STREQ(ZBDispatchQueueSimple("GUI", false).getName(), "GUI");
    // 31 characters are the longest name kept. One more is replaced by "unnamed" as a whole, not
    // cut short.
    EXPECT_STREQ(ZBDispatchQueueSimple(std::string(31, 'q').c_str(), false).getName(), std::string(31, 'q').c_str());
    EXPECT_STREQ(ZBDispatchQueueSimple(std::string(32, 'q').c_str(), false).getName(), "unnamed");
    EXPECT_STREQ(ZBDispatchQueueSimple(nullptr, false).getName(), "unnamed");
}

TEST(DispatchQueueSimple, PrivatePoolRepostsRepeatingTasks)
{
    auto queue = std::make_unique<ZBDispatchQueueSimple>("client", true);
    EXPECT_TRUE(queue->supportsTimedTasks());
    std::atomic<int> runs{0};
    // Captured by value, so each living copy of the task adds to the use count. A count of 1 at
    // the end proves that no copy of the task was left behind.
    auto alive = std::make_shared<int>(0);
    ASSERT_TRUE(queue->push([&runs, alive] { ++runs; return false; }, 5 * kTicksPerMs, 0, true, false, nullptr));
    // The task's result cannot end the repetition: it runs on this thread, long after the post.
    ASSERT_TRUE(awaitCondition([&] {
        // The private pool only reposts the task when it is due; the run itself happens here, on
        // the thread that calls runPending.
        queue->runPending();
        return runs >= 3;
    }));
    queue.reset();   // stops the pool and drops the task
    EXPECT_EQ(alive.use_count(), 1);
}

TEST(DispatchQueuePool, ShortDelaysAreNotWaitedOut)
{
    ZBDispatchQueueThreadPool pool(0, 0, 3, "held");   // no worker: tasks stay where they are
    // A plain int is enough: without workers the tasks run inside runPending on this thread. Each
    // task sets its own bit, so the sum shows exactly which ones ran.
    int ran = 0;
    pool.push([&] { ran |= 1; return true; }, 5'000, 0, false, false, nullptr);         // 0.5 ms
    pool.push([&] { ran |= 2; return true; }, kTicksPerMs - 1, 0, false, false, nullptr); // just under 1 ms
    pool.push([&] { ran |= 4; return true; }, 100'000'000, 0, false, false, nullptr);   // 10 s
    pool.push([&] { ran |= 8; return true; }, 100'000'000, 0, true, false, nullptr);    // repeating
    pool.runPending();
    // 1 | 2 = 3: both delays below one millisecond (5,000 and 9,999 ticks) counted as due, while
    // the ten-second and the repeating task stayed queued.
    EXPECT_EQ(ran, 3);
    EXPECT_FALSE(pool.isEmpty());
    pool.clear();
    EXPECT_TRUE(pool.isEmpty());
}

TEST(DispatchQueuePool, DelayedAndAtTimeTasksWaitTheirTime)
{
    ZBDispatchQueueThreadPool pool(2, 4, 3, "timed");
    const auto start = Clock::now();
    // -1 and 0 mean "not run yet"; the wait below needs both values to change, in whichever order
    // the tasks finish.
    std::atomic<double> delayedAfter{-1};
    std::atomic<int64_t> atTimeRanAt{0};
    const int64_t due = ZBDispatchQueueThreadPool::systemTimeNow() + 30 * kTicksPerMs;
    ASSERT_TRUE(pool.push([&] { delayedAfter = msSince(start); return true; }, 20 * kTicksPerMs, 0, false, false, nullptr));
    ASSERT_TRUE(pool.push([&] { atTimeRanAt = ZBDispatchQueueThreadPool::systemTimeNow(); return true; }, 0, due, false, true, nullptr));
    ASSERT_TRUE(awaitCondition([&] { return delayedAfter >= 0 && atTimeRanAt != 0; }));
    EXPECT_GE(delayedAfter, 20.0);
    EXPECT_GE(atTimeRanAt, due);
}

// Long delays are waited out in slices; each slice ends in a re-arm, never in an early run.
TEST(DispatchQueuePool, DelaysLongerThanOneWaitAreWaitedOutInFull)
{
    ZBDispatchQueueThreadPool pool(1, 1, 3, "long");
    // With waits capped at 2 ms, the 30 ms delay takes about fifteen slices. A task started at the
    // end of its first slice would report about 2 ms and fail the lower bound.
    pool.setLongestWait(2 * kTicksPerMs);
    const auto start = Clock::now();
    std::atomic<double> delayedAfter{-1};
    std::atomic<int> repeats{0};
    std::atomic<double> secondRepeatAfter{-1};
    ASSERT_TRUE(pool.push([&] { delayedAfter = msSince(start); return true; }, 30 * kTicksPerMs, 0, false, false, nullptr));
    ASSERT_TRUE(pool.push([&] {
        if (++repeats == 2)
            secondRepeatAfter = msSince(start);
        return repeats < 2;
    }, 20 * kTicksPerMs, 0, true, false, nullptr));
    ASSERT_TRUE(awaitCondition([&] { return delayedAfter >= 0 && secondRepeatAfter >= 0; }));
    EXPECT_GE(delayedAfter, 30.0);
    // Two intervals of 20 ms have to pass before the second run, so 40 ms is the earliest correct
    // time.
    EXPECT_GE(secondRepeatAfter, 40.0);
}

TEST(DispatchQueuePool, RepeatingTaskRunsUntilItReturnsFalse)
{
    ZBDispatchQueueThreadPool pool(2, 4, 3, "repeat");
    std::mutex lock;
    std::vector<Clock::time_point> runs;
    const auto start = Clock::now();
    ASSERT_TRUE(pool.push([&] {
        std::lock_guard<std::mutex> guard(lock);
        runs.push_back(Clock::now());
        // True asks for another run: sizes 1 and 2 continue, and size 3 ends the repetition.
        return runs.size() < 3;
    }, 20 * kTicksPerMs, 0, true, false, nullptr));
    auto count = [&] { std::lock_guard<std::mutex> guard(lock); return runs.size(); };
    ASSERT_TRUE(awaitCondition([&] { return count() == 3; }));
    // A fourth run would come one interval after the third; this marker comes three later.
    std::atomic<bool> marker{false};
    pool.push([&] { marker = true; return true; }, 60 * kTicksPerMs, 0, false, false, nullptr);
    ASSERT_TRUE(awaitCondition([&] { return marker.load(); }));
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(runs.size(), 3u);
    auto gapMs = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    };
    EXPECT_GE(gapMs(start, runs[0]), 20.0);
    EXPECT_GE(gapMs(runs[0], runs[1]), 20.0);
    EXPECT_GE(gapMs(runs[1], runs[2]), 20.0);
}

// Waiting tasks used to hold a worker each: on a small machine a handful of them starved the
// pool. Now they wait on the timer and every worker stays free.
TEST(DispatchQueuePool, WaitingTasksLeaveTheWorkersFree)
{
    ZBDispatchQueueThreadPool pool(2, 4, 3, "busy");
    for (int i = 0; i < 8; ++i) {
        // Sixteen tasks wait here, far more than the pool's workers, so a wait that occupied a
        // worker would block the four short tasks below.
        ASSERT_TRUE(pool.push([] { return true; }, 100'000'000, 0, true, false, nullptr));   // every 10 s
        ASSERT_TRUE(pool.push([] { return true; }, 100'000'000, 0, false, false, nullptr));  // once in 10 s
    }
    std::atomic<int> ran{0};
    const auto start = Clock::now();
    for (int i = 0; i < 4; ++i)
        plain(pool, [&] { ++ran; });
    ASSERT_TRUE(awaitCondition([&] { return ran == 4; }, std::chrono::seconds(5)));
    EXPECT_LT(msSince(start), 5000.0);
    // The pool still has the two workers it started with: neither the waiting tasks nor the short
    // ones made it grow.
    EXPECT_EQ(pool.getWorkerCount(), 2);
}

TEST(DispatchQueuePool, FlushRunsWaitingTasksAtOnceAndRefusesNewOnes)
{
    ZBDispatchQueueThreadPool pool(2, 4, 3, "flush");
    std::atomic<int> delayedRuns{0};
    std::atomic<int> repeatingRuns{0};
    pool.push([&] { ++delayedRuns; return true; }, 100'000'000, 0, false, false, nullptr);
    pool.push([&] { ++repeatingRuns; return true; }, 100'000'000, 0, true, false, nullptr);
    const auto start = Clock::now();
    pool.flush();
    EXPECT_FALSE(plain(pool, [] {}));
    // The ten-second delays are cut short and each task runs once. The repeating one returns true,
    // yet flushing must not schedule it again.
    ASSERT_TRUE(awaitCondition([&] { return delayedRuns == 1 && repeatingRuns == 1 && pool.isEmpty(); }));
    EXPECT_LT(msSince(start), 5000.0);
    // Checked again after closing, so that a late second run of the repeating task would show up.
    pool.close();
    EXPECT_EQ(repeatingRuns, 1);
}

TEST(DispatchQueuePool, ClosingDropsWhatIsQueued)
{
    auto witness = std::make_shared<int>(0);
    std::atomic<int> ran{0};
    {
        // No workers, so nothing can run before the scope ends. The destructor has to drop three
        // ready tasks and one waiting task, each holding a copy of witness.
        ZBDispatchQueueThreadPool pool(0, 0, 0, "drop");
        for (int i = 0; i < 3; ++i)
            pool.push([&ran, witness] { ++ran; return true; }, 0, 0, false, false, nullptr);
        pool.push([&ran, witness] { ++ran; return true; }, 100'000'000, 0, false, false, nullptr);
    }
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(witness.use_count(), 1);
}

TEST(DispatchQueuePool, WorkerNamesAndPoolNames)
{
    ZBDispatchQueueThreadPool pool(2, 2, 0, std::string(32, 'p').c_str());
    EXPECT_STREQ(pool.getName(), "unnamed");
    std::mutex lock;
    std::set<std::string> names;
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < 2; ++i)
        plain(pool, [&] {
            // Linux limits a thread name to 16 bytes with its terminator; "DQ-unnamed-th0" takes
            // 14 characters and fits.
            char name[16] = "";
            pthread_getname_np(pthread_self(), name, sizeof name);
            {
                std::lock_guard<std::mutex> guard(lock);
                names.insert(name);
            }
            ++started;
            // Both tasks hold their worker until both started, so each worker takes one.
            while (!release)
                std::this_thread::yield();
        });
    ASSERT_TRUE(awaitCondition([&] { return started == 2; }));
    release = true;
    pool.close();
    // Read without the lock: both inserts happened before the increments of started that were
    // awaited above.
    EXPECT_EQ(names, (std::set<std::string>{"DQ-unnamed-th0", "DQ-unnamed-th1"}));
}

TEST(DispatchQueuePool, RepostsToATargetWhenDue)
{
    ZBDispatchQueueSimple target("main", false);
    ZBDispatchQueueThreadPool pool(1, 2, 3, "repost");
    bool ran = false;
    const auto start = Clock::now();
    ASSERT_TRUE(pool.push([&] { ran = true; return true; }, 20 * kTicksPerMs, 0, false, false, &target));
    // The target becomes non-empty only when the pool pushes the task into it, so this moment
    // marks the end of the delay.
    ASSERT_TRUE(awaitCondition([&] { return !target.isEmpty(); }));
    EXPECT_GE(msSince(start), 20.0);
    EXPECT_FALSE(ran);   // the pool only delivers; the owner runs it
    target.runPending();
    EXPECT_TRUE(ran);
}
