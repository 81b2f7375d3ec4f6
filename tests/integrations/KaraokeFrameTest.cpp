/*
 * Checks the frame the karaoke clients share: a main queue with its thread, optional download
 * pools, a first task, a clean-up and the plugin registry. Several tests take the rows of the
 * client table in turn and build a KaraokeFrameClient from each. Work posted with record runs on
 * the client's thread, and its answer goes to the fixture's queue, which the test empties itself
 * through drainUntil. One test also stops the process-wide task dispatcher, which has to be
 * renewed before another client is built.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/KaraokeFrameClient.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<const ZBKaraokeClientShape*> allShapes()
{
    size_t count = 0;
    const ZBKaraokeClientShape* rows = getKaraokeClientShapes(&count);
    std::vector<const ZBKaraokeClientShape*> shapes;
    for (size_t i = 0; i < count; ++i)
        shapes.push_back(&rows[i]);
    return shapes;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class KaraokeFrame : public ::testing::Test {
protected:
    // A failed ASSERT can end a test with the dispatcher still stopped; renewing here keeps that
    // from reaching the next test.
    void TearDown() override { ZBGlobalTaskDispatch::renewIfStopped(); }

    template <class Ready>
    bool drainUntil(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        // The condition is tested after the queue has run and before the clock is looked at, so an
        // answer that arrives in the last round still counts. False means the limit passed.
        const auto deadline = Clock::now() + limit;
        while (true) {
            queue.runPending();
            if (ready())
                return true;
            if (Clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
    }

    // Answers posted here wait until drainUntil runs them on the test's thread.
    ZBDispatchQueueSimple queue{"karaoke-frame-test", false};
};

TEST(KaraokeClientTable, EveryClientHasItsNamesPeriodPriorityAndPools)
{
    struct Row {
        ZBKaraokeClient client;
        const char* name;
        const char* prefix;
        const char* queue;
        const char* thread;
        int priority;
        int period;
        // Null means that the client has no such pool; the frame shape then carries false and an
        // empty name.
        const char* low;
        const char* high;
        bool timed;
    };
    const Row expected[] = {
        {ZBKaraokeClient::CloudPro, "kcp", "kcp", "kcpMain", "kcpMain", 1, 147, "kcpDownloadL", "kcpDownloadH", false},
        {ZBKaraokeClient::KaraokeNet, "karnet", "karnet", "karaokeNetMain", "karaokeNetMain", 1, 123,
         "karnetDownloadL", "karnetDownloadH", false},
        {ZBKaraokeClient::KaraoQ, "KaraoQ", "karaoq", "karaoq", "karaoqMain", 0, 193, nullptr, nullptr, true},
        {ZBKaraokeClient::Bmq, "BMQ", "bmq", "bmq", "bmqMain", 0, 193, nullptr, nullptr, true},
        {ZBKaraokeClient::Muvika, "muvika", "muvkar", "muvikaMain", "muvikaMain", 1, 105, "muvikaDownloadL",
         "muvikaDownloadH", true},
    };
    size_t count = 0;
    getKaraokeClientShapes(&count);
    // A client added to the table without a row here fails at this count.
    ASSERT_EQ(count, std::size(expected));
    for (const Row& row : expected) {
        const ZBKaraokeClientShape& shape = getKaraokeClientShape(row.client);
        SCOPED_TRACE(shape.className);
        EXPECT_STREQ(shape.name, row.name);
        EXPECT_STREQ(shape.logPrefix, row.prefix);
        const ZBServiceClientFrame::Shape frame = karaokeFrameShape(shape);
        // The frame's service is the log prefix, not the name: KaraoQ becomes karaoq and muvika
        // becomes muvkar.
        EXPECT_EQ(frame.service, row.prefix);
        EXPECT_EQ(frame.queueName, row.queue);
        EXPECT_EQ(frame.threadName, row.thread);
        EXPECT_EQ(frame.threadPriority, row.priority);
        EXPECT_EQ(frame.periodMs, row.period);
        EXPECT_EQ(frame.timedTasks, row.timed);
        EXPECT_EQ(frame.lowPool, row.low != nullptr);
        EXPECT_EQ(frame.highPool, row.high != nullptr);
        EXPECT_EQ(frame.lowPoolName, row.low ? row.low : "");
        EXPECT_EQ(frame.highPoolName, row.high ? row.high : "");
        EXPECT_FALSE(frame.makeFolder);
    }
}

TEST_F(KaraokeFrame, PostsRunInOrderOnTheClientsThreadAndAnswerOnTheCallersQueue)
{
    const auto testThread = std::this_thread::get_id();
    for (const ZBKaraokeClientShape* row : allShapes()) {
        SCOPED_TRACE(row->className);
        KaraokeFrameClient client(*row);
        std::vector<int> answered;
        std::vector<std::string> ranOn;
        bool answeredOffTestThread = false;
        for (int i = 0; i < 100; ++i)
            client.record(i, [&](int value, std::string thread) {
                // Once true the flag stays true, so one answer on a wrong thread among the hundred
                // is enough to fail.
                answeredOffTestThread = answeredOffTestThread || std::this_thread::get_id() != testThread;
                answered.push_back(value);
                ranOn.push_back(std::move(thread));
                return true;
            }, &queue);
        // The loop below indexes up to 99, so the test must end here if answers are missing.
        ASSERT_TRUE(drainUntil([&] { return answered.size() == 100; }));
        EXPECT_FALSE(answeredOffTestThread);
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(answered[size_t(i)], i);
            EXPECT_EQ(ranOn[size_t(i)], row->threadName);
        }
        // The first task went before every request.
        EXPECT_EQ(client.events().front(), "first task");
    }
}

TEST_F(KaraokeFrame, DestroyedRightAfterConstructionRunsTheFirstTaskThenTheCleanUp)
{
    for (const ZBKaraokeClientShape* row : allShapes()) {
        SCOPED_TRACE(row->className);
        auto client = std::make_unique<KaraokeFrameClient>(*row);
        KaraokeFrameClient* raw = client.get();
        std::vector<std::string> events;
        const std::string log = capturedLog([&] {
            // Stop as the destructor would, but keep the object to read what ran.
            raw->stopClientForTest();
            // The events live in the object, so they are copied before reset destroys it.
            events = raw->events();
            client.reset();
        });
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], "first task");
        EXPECT_EQ(events[1], std::string("clean-up on ") + row->threadName);
        const std::string prefix = std::string(row->logPrefix) + ": ";
        EXPECT_LT(log.find(prefix + "cleanup finished"), log.find(prefix + "all queues stopped")) << log;
    }
}

TEST_F(KaraokeFrame, DestructionEndsWithinASecondWhateverHoldsTheFrame)
{
    enum class Hold { DispatcherStopped, NoThread, PoolsStalled };
    for (const Hold hold : {Hold::DispatcherStopped, Hold::NoThread, Hold::PoolsStalled}) {
        for (const ZBKaraokeClientShape* row : allShapes()) {
            // KaraoQ and BMQ have no download pools, so there is nothing to stall.
            if (hold == Hold::PoolsStalled && !row->lowPoolName)
                continue;
            SCOPED_TRACE(std::string(row->className) + " hold " + std::to_string(int(hold)));
            // Declared before the client, because the client holds a pointer to it while it is
            // being destroyed.
            std::atomic<int> lateCleanups{0};
            auto client = std::make_unique<KaraokeFrameClient>(*row, hold != Hold::NoThread);
            client->lateCleanups = &lateCleanups;
            if (hold == Hold::PoolsStalled) {
                // Both workers of both pools hang until the client stops.
                for (int i = 0; i < 2; ++i) {
                    ASSERT_TRUE(client->stallPool(false));
                    ASSERT_TRUE(client->stallPool(true));
                }
                // Two rounds over two pools give four hanging tasks. Waiting for all four makes
                // sure that the pools are really blocked when destruction starts.
                ASSERT_TRUE(drainUntil([&] { return client->stalled.load() == 4; }));
            }
            // The dispatcher stops after the client has been built, so the frame loses it in
            // mid-life.
            if (hold == Hold::DispatcherStopped)
                ZBGlobalTaskDispatch::getInstance()->stop(false);
            const auto start = Clock::now();
            const std::string log = capturedLog([&] { client.reset(); });
            EXPECT_LT(secondsSince(start), 1.0);
            EXPECT_TRUE(logContains(log, std::string(row->logPrefix) + ": all queues stopped")) << log;
            // The clean-up still ran once: on the destroying thread when nothing else could.
            EXPECT_TRUE(logContains(log, std::string(row->logPrefix) + ": cleanup finished")) << log;
            // Stalled pools leave the client's main thread free for the clean-up, so none is
            // counted as late; with the dispatcher stopped or without a thread, one is.
            EXPECT_EQ(lateCleanups.load(), hold == Hold::PoolsStalled ? 0 : 1);
            // The next client needs a running dispatcher again.
            ZBGlobalTaskDispatch::renewIfStopped();
        }
    }
}

TEST_F(KaraokeFrame, OnlyTheTrackDeliveringClientsJoinTheRegistry)
{
    for (const ZBKaraokeClientShape* row : allShapes()) {
        SCOPED_TRACE(row->className);
        const std::string name = std::string("frame-") + row->name;
        {
            // The block ends the client's life, so the lookup after it shows that the name has
            // left the registry.
            KaraokeFrameClient client(*row);
            const bool songRequest = row->client == ZBKaraokeClient::Bmq || row->client == ZBKaraokeClient::KaraoQ;
            EXPECT_EQ(ZBIntegrationPlugin::findByName(name).get(), songRequest ? nullptr : &client);
        }
        EXPECT_EQ(ZBIntegrationPlugin::findByName(name).get(), nullptr);
    }
}

TEST_F(KaraokeFrame, AStoppedClientsPoolsRefuseWork)
{
    KaraokeFrameClient client(getKaraokeClientShape(ZBKaraokeClient::CloudPro));
    client.stopClientForTest();
    // A null pool would otherwise run the task on the caller's thread.
    EXPECT_FALSE(client.stallPool(true));
    // Still zero: the refused task did not run on this thread either.
    EXPECT_EQ(client.stalled.load(), 0);
}

TEST_F(KaraokeFrame, TheThreadBodyAnswersFalseOnceTheClientStops)
{
    // False builds the client without its thread, so the recorded task waits until runMainQueue is
    // called here.
    KaraokeFrameClient client(getKaraokeClientShape(ZBKaraokeClient::KaraoQ), false);
    std::vector<int> answered;
    client.record(7, [&](int value, std::string) {
        answered.push_back(value);
        return true;
    }, &queue);
    // Without a thread nothing drains the queue but the body itself.
    EXPECT_TRUE(client.runMainQueue(nullptr));
    // The body ran the task, but its answer was posted to the fixture's queue and still needs
    // draining.
    ASSERT_TRUE(drainUntil([&] { return answered.size() == 1; }));
    EXPECT_EQ(answered[0], 7);
    client.stopClientForTest();
    EXPECT_FALSE(client.runMainQueue(nullptr));
}

}  // namespace
