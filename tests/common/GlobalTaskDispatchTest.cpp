/*
 * Exercises the dispatcher that hands tasks to named queues and thread pools, at once, after a
 * delay or repeatedly. Pool tasks run on worker threads, while main and GUI queue tasks wait until
 * a test calls runMainQueue or runGUIQueue, so the tests play the owner of those queues. Most
 * tests build a local dispatcher so that stopping it leaves the shared instance alone. Tasks
 * report back through counters, flags or the use count of a captured shared pointer, which shows
 * whether a dropped task was really freed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "common/ZBGlobalTaskDispatch.h"
#include "tests/common/Await.h"

namespace {

using Clock = std::chrono::steady_clock;
// Delays are passed in units of 100 ns, so 10,000 make a millisecond and the 100'000'000 used
// below is ten seconds, far longer than a test should take.
constexpr int64_t kTicksPerMs = 10000;

} // namespace

TEST(GlobalTaskDispatch, BuildsItsQueuesAndPools)
{
    ZBGlobalTaskDispatch dispatch;
    EXPECT_STREQ(dispatch.mainQueue.getName(), "main");
    EXPECT_STREQ(dispatch.guiQueue.getName(), "GUI");
    EXPECT_STREQ(dispatch.audioQueue.getName(), "audio");
    EXPECT_STREQ(dispatch.idlePool->getName(), "idle");
    EXPECT_STREQ(dispatch.normalPool->getName(), "normal");
    EXPECT_GE(dispatch.hardwareThreads, 1);
    EXPECT_EQ(dispatch.normalPool->getWorkerCount(), dispatch.hardwareThreads);
    EXPECT_EQ(ZBGlobalTaskDispatch::getInstance(), ZBGlobalTaskDispatch::getInstance());
}

TEST(GlobalTaskDispatch, AsyncAndSyncWithoutQueueRunAtOnce)
{
    ZBGlobalTaskDispatch dispatch;
    int runs = 0;
    // With a null queue the task runs inside the call itself, so the counter can be checked on the
    // next line without waiting.
    EXPECT_TRUE(dispatch.async([&] { ++runs; return true; }, nullptr));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(dispatch.sync([&] { ++runs; return true; }, nullptr));
    EXPECT_EQ(runs, 2);
}

TEST(GlobalTaskDispatch, AsyncReportsTheQueuesAnswer)
{
    ZBGlobalTaskDispatch dispatch;
    int runs = 0;
    EXPECT_TRUE(dispatch.async([&] { ++runs; return true; }, &dispatch.mainQueue));
    // Queuing alone runs nothing; the task runs on this thread inside runMainQueue, which is why a
    // plain int is enough here.
    EXPECT_EQ(runs, 0);
    dispatch.runMainQueue();
    EXPECT_EQ(runs, 1);
    dispatch.guiQueue.stop();
    EXPECT_FALSE(dispatch.async([&] { ++runs; return true; }, &dispatch.guiQueue));
}

TEST(GlobalTaskDispatch, SyncWaitsForTheTaskOrForItsDrop)
{
    ZBGlobalTaskDispatch dispatch;
    std::atomic<bool> ran{false};
    EXPECT_TRUE(dispatch.sync([&] { ran = true; return true; }, dispatch.normalPool.get()));
    EXPECT_TRUE(ran);

    // The main queue's owner runs the task while the caller waits on another thread.
    std::atomic<int> answer{-1};
    // The answer starts at -1 so that a sync that never returned can be told from true, stored as
    // 1, and false, stored as 0.
    std::thread caller([&] { answer = dispatch.sync([] { return true; }, &dispatch.mainQueue); });
    // Draining before the other thread has queued its task would find nothing to run, and the join
    // below would then wait forever.
    ASSERT_TRUE(awaitCondition([&] { return !dispatch.mainQueue.isEmpty(); }));
    dispatch.runMainQueue();
    caller.join();
    EXPECT_EQ(answer, 1);

    // A task dropped unrun ends the wait with false instead of hanging the caller.
    std::thread dropped([&] { answer = dispatch.sync([] { return true; }, &dispatch.mainQueue); });
    ASSERT_TRUE(awaitCondition([&] { return !dispatch.mainQueue.isEmpty(); }));
    dispatch.mainQueue.clear();
    dropped.join();
    EXPECT_EQ(answer, 0);

    dispatch.mainQueue.stop();
    EXPECT_FALSE(dispatch.sync([] { return true; }, &dispatch.mainQueue));
}

TEST(GlobalTaskDispatch, TimeoutReachesTheMainQueueAfterItsDelay)
{
    ZBGlobalTaskDispatch dispatch;
    bool ran = false;
    const auto start = Clock::now();
    ASSERT_TRUE(dispatch.async_timeout([&] { ran = true; return true; }, &dispatch.mainQueue, 50 * kTicksPerMs));
    ASSERT_TRUE(awaitCondition([&] { return !dispatch.mainQueue.isEmpty(); }));
    // Only the lower bound is checked, because a busy machine may deliver the task late but must
    // not deliver it early.
    EXPECT_GE(msSince(start), 50.0);
    dispatch.runMainQueue();
    EXPECT_TRUE(ran);
    // Unlike async, the delayed and repeating calls refuse a null queue instead of running the
    // task at once.
    EXPECT_FALSE(dispatch.async_timeout([] { return true; }, nullptr, 0));
    EXPECT_FALSE(dispatch.async_repeat([] { return true; }, nullptr, kTicksPerMs));
}

TEST(GlobalTaskDispatch, RepeatInAPoolUntilFalseAndOnAQueueUntilStop)
{
    ZBGlobalTaskDispatch dispatch;
    std::atomic<int> poolRuns{0};
    const auto start = Clock::now();
    std::atomic<double> firstRunAfter{-1};
    ASSERT_TRUE(dispatch.async_repeat([&] {
        // The post-increment is 0 only on the first run, which records its time. The third run
        // makes the count 3 and returns false, which ends the repetition in the pool.
        if (poolRuns++ == 0)
            firstRunAfter = msSince(start);
        return poolRuns < 3;
    }, dispatch.normalPool.get(), 20 * kTicksPerMs));

    int queueRuns = 0;
    // This task returns false each time and is still expected to repeat: on a queue the result
    // does not end the repetition, only a stop does.
    ASSERT_TRUE(dispatch.async_repeat([&] { ++queueRuns; return false; }, &dispatch.guiQueue, 5 * kTicksPerMs));
    // The condition drains the GUI queue on each poll, as no other thread does it; without that
    // queueRuns would stay at 0.
    ASSERT_TRUE(awaitCondition([&] {
        dispatch.runGUIQueue();
        return queueRuns >= 3 && poolRuns == 3;
    }));
    EXPECT_GE(firstRunAfter, 20.0);

    dispatch.stop(true);
    // Runs what the stop left in the queue before the count is taken, so a later change could only
    // come from a new repetition.
    dispatch.runGUIQueue();
    const int afterStop = queueRuns;
    EXPECT_FALSE(dispatch.async_repeat([] { return true; }, &dispatch.guiQueue, kTicksPerMs));
    EXPECT_TRUE(dispatch.guiQueue.isEmpty());
    EXPECT_EQ(queueRuns, afterStop);
    EXPECT_EQ(poolRuns, 3);
}

TEST(GlobalTaskDispatch, StopWithWaitRunsPendingDelaysAtOnce)
{
    ZBGlobalTaskDispatch dispatch;
    std::atomic<bool> ran{false};
    ASSERT_TRUE(dispatch.async_timeout([&] { ran = true; return true; }, dispatch.normalPool.get(), 100'000'000));
    const auto start = Clock::now();
    dispatch.stop(true);
    EXPECT_TRUE(ran);   // stop returned only after the task had run
    // The delay was ten seconds, so returning within five shows that the stop ran the task early
    // instead of waiting it out.
    EXPECT_LT(msSince(start), 5000.0);
    EXPECT_TRUE(dispatch.isStopped());

    int runs = 0;
    auto count = [&] { ++runs; return true; };
    // After a stop even the null-queue calls, which otherwise run the task directly, are refused,
    // as is a push straight to the pool.
    EXPECT_FALSE(dispatch.async(count, nullptr));
    EXPECT_FALSE(dispatch.sync(count, nullptr));
    EXPECT_FALSE(dispatch.async(count, &dispatch.mainQueue));
    EXPECT_FALSE(dispatch.async_timeout(count, &dispatch.mainQueue, kTicksPerMs));
    EXPECT_FALSE(dispatch.async_repeat(count, dispatch.idlePool.get(), kTicksPerMs));
    EXPECT_FALSE(dispatch.normalPool->push(count, 0, 0, false, false, nullptr));
    EXPECT_EQ(runs, 0);
    dispatch.stop(true);   // a second stop does nothing
}

TEST(GlobalTaskDispatch, StopWithWaitDeliversDelayedTasksToTheMainAndGUIQueues)
{
    ZBGlobalTaskDispatch dispatch;
    std::atomic<int> mainRuns{0}, guiRuns{0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(dispatch.async_timeout([&] { ++mainRuns; return true; }, &dispatch.mainQueue, 100'000'000));
        ASSERT_TRUE(dispatch.async_timeout([&] { ++guiRuns; return true; }, &dispatch.guiQueue, 100'000'000));
    }
    ASSERT_TRUE(dispatch.async_repeat([&] { ++guiRuns; return true; }, &dispatch.guiQueue, 100'000'000));
    dispatch.stop(true);
    dispatch.runMainQueue();
    dispatch.runGUIQueue();
    EXPECT_EQ(mainRuns, 3);
    // Three single tasks and one run of the repeating task make 4.
    EXPECT_EQ(guiRuns, 4);  // the repeating one a last time
}

// A queue of its own, destroyed while the normal pool still waits out a repeating task for it.
TEST(GlobalTaskDispatch, DestroyingAQueueCancelsTheTasksWaitingForIt)
{
    ZBGlobalTaskDispatch dispatch;
    auto queue = std::make_unique<ZBDispatchQueueSimple>("short-lived", false);
    // Each stored task holds a copy of this pointer, so a use count of 1 means that no copy of
    // either task is alive.
    auto witness = std::make_shared<int>(0);
    ASSERT_TRUE(dispatch.async_repeat([witness] { return true; }, queue.get(), kTicksPerMs));
    ASSERT_TRUE(dispatch.async_timeout([witness] { return true; }, queue.get(), 100'000'000));
    // Waits until a repetition has reached the queue, so that destroying it has to deal with
    // queued tasks as well as delayed ones.
    ASSERT_TRUE(awaitCondition([&] { return !queue->isEmpty(); }));
    queue.reset();
    EXPECT_EQ(witness.use_count(), 1);  // nothing is left that could reach the freed queue
    dispatch.stop(true);
}

TEST(GlobalTaskDispatch, StopWithoutWaitDropsWaitingTasks)
{
    ZBGlobalTaskDispatch dispatch;
    auto witness = std::make_shared<int>(0);
    std::atomic<bool> ran{false};
    dispatch.async_timeout([&ran, witness] { ran = true; return true; }, &dispatch.mainQueue, 100'000'000);
    dispatch.stop(false);
    EXPECT_FALSE(ran);
    EXPECT_EQ(witness.use_count(), 1);
}

TEST(GlobalTaskDispatchDeathTest, ExitWithoutStopLogsAndCleansUp)
{
    // In this style the child process starts the test program anew instead of continuing from a
    // fork, which matters because other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
            dispatch->async_timeout([] { return true; }, &dispatch->mainQueue, 100'000'000);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "error: ZBGlobalTaskDispatch was not gracefully stopped, atempting cleanup");
}
