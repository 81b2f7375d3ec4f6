#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBSRWLock.h"
#include "common/ZBSignal.h"
#include "common/ZBThread.h"
#include "platform/ZBPlatformThread.h"

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// What a body saw, shared with the test thread. Tests wait on it instead of sleeping.
struct Probe {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    std::vector<steady_clock::time_point> callTimes;
    std::string osName;
    int nice = 0;
    int policy = -1;

    void record()
    {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        errno = 0;
        int niceNow = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        int policyNow = sched_getscheduler(0);
        std::lock_guard<std::mutex> hold(mutex);
        ++calls;
        callTimes.push_back(steady_clock::now());
        osName = buffer;
        nice = niceNow;
        policy = policyNow;
        changed.notify_all();
    }

    // Waits until the body has been called at least n times; false on timeout.
    bool awaitCalls(int n, milliseconds timeout = 10s)
    {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, timeout, [&] { return calls >= n; });
    }

    int callCount()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return calls;
    }
};

bool recordOnce(void* probe)
{
    static_cast<Probe*>(probe)->record();
    return false;
}

bool recordAndContinue(void* probe)
{
    static_cast<Probe*>(probe)->record();
    return true;
}

// A gate the body waits at, so a test knows the body is inside its call.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;

    void enterAndWait()
    {
        std::unique_lock<std::mutex> hold(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(hold, [&] { return open; });
    }
    bool awaitEntered()
    {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, 10s, [&] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> hold(mutex);
        open = true;
        changed.notify_all();
    }
};

}  // namespace

TEST(ZBThreadNames, LongAndMissingNamesBecomeUnnamed)
{
    const std::string thirtyOne(31, 'n');
    const std::string thirtyTwo(32, 'n');
    struct Case {
        const char* name;
        std::string osName;
    } cases[] = {
        {"SC-streaming", "SC-streaming"},
        {"decoder-worker-thread", "decoder-worker-"},  // the system keeps 15 bytes
        {thirtyOne.c_str(), std::string(15, 'n')},
        {thirtyTwo.c_str(), "unnamed-thread"},
        {nullptr, "unnamed-thread"},
    };
    for (const Case& c : cases) {
        Probe probe;
        {
            ZBThread thread(recordOnce, &probe, 3, -1, c.name);
            ASSERT_TRUE(probe.awaitCalls(1));
        }
        EXPECT_EQ(probe.osName, c.osName) << (c.name ? c.name : "(null)");
    }
}

TEST(ZBThreadNames, MultiByteCharacterIsNotCutInHalf)
{
    // 14 ASCII bytes, then a two-byte character straddling the 15-byte limit.
    Probe probe;
    {
        ZBThread thread(recordOnce, &probe, 3, -1, "abcdefghijklmn\xC3\xA9x");
        ASSERT_TRUE(probe.awaitCalls(1));
    }
    EXPECT_EQ(probe.osName, "abcdefghijklmn");
}

TEST(ZBThreadNames, CurrentThreadNameIsTheSystemId)
{
    char buffer[128];
    EXPECT_FALSE(getCurrentThreadName(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), "thread-id-" + std::to_string(syscall(SYS_gettid)));

    char tiny[6];
    getCurrentThreadName(tiny, sizeof tiny);
    EXPECT_EQ(std::string(tiny), "threa");  // bounded and terminated
}

TEST(ZBThreadPriority, LevelsMapToNiceValues)
{
    const std::pair<int, int> cases[] = {
        {0, 19}, {1, 10}, {2, 5}, {3, 0}, {4, -5}, {5, -10}, {6, -15}, {-1, 19}, {7, 19}, {1000, 19},
    };
    for (auto [level, nice] : cases)
        EXPECT_EQ(platform::niceForLevel(level), nice) << level;
}

// Every level, time-critical included, runs under the normal policy: real-time scheduling stays
// with the sound API's callback threads. A thread started by a real-time thread drops it too.
TEST(ZBThreadPriority, ThreadRunsAtItsLevelUnderTheNormalPolicy)
{
    errno = 0;
    const int startNice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    for (int level : {0, 1, 2, 3, 4, 5, 6, -3, 9}) {
        Probe probe;
        {
            ZBThread thread(recordOnce, &probe, level, -1, "prio");
            ASSERT_TRUE(probe.awaitCalls(1));
        }
        int wanted = platform::niceForLevel(level);
        if (wanted >= startNice)
            EXPECT_EQ(probe.nice, wanted) << "level " << level;
        else  // raising priority needs a privilege the test may not have
            EXPECT_TRUE(probe.nice == wanted || probe.nice == startNice) << "level " << level;
        EXPECT_EQ(probe.policy, SCHED_OTHER) << "level " << level;
    }

    // Started from a real-time thread, where the system allows one.
    Probe probe;
    bool isRealTime = false;
    bool called = false;
    std::thread realTime([&] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        isRealTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        ZBThread thread(recordOnce, &probe, 6, -1, "from-rt");
        called = probe.awaitCalls(1);
    });
    realTime.join();
    ASSERT_TRUE(called);
    EXPECT_EQ(probe.policy, SCHED_OTHER);
    if (!isRealTime)
        GTEST_SKIP() << "this system gives no real-time scheduling; only the normal case was checked";
}

// An idle thread the owner is about to wait for is raised to normal priority where allowed.
TEST(ZBThreadPriority, TheOwnerRaisesAnIdleThreadWhereAllowed)
{
    Probe probe;
    ZBThread thread([&probe](void*) { probe.record(); return true; }, nullptr, 0, 1, "raised");
    ASSERT_TRUE(probe.awaitCalls(1));
    ASSERT_EQ(probe.nice, 19);
    const bool raised = thread.changePriority(3);
    const int seen = probe.callCount();
    ASSERT_TRUE(probe.awaitCalls(seen + 1));
    std::lock_guard<std::mutex> hold(probe.mutex);
    EXPECT_EQ(probe.nice, raised ? 0 : 19) << "the answer says what happened";
}

TEST(ZBThreadRun, NegativePeriodCallsBodyOnceWithoutPause)
{
    Probe probe;
    auto start = steady_clock::now();
    {
        // The body would ask to continue; with a negative period it is still called once.
        ZBThread thread(recordAndContinue, &probe, 3, -1000, "once");
        ASSERT_TRUE(probe.awaitCalls(1));
    }
    EXPECT_EQ(probe.callCount(), 1);
    EXPECT_LT(probe.callTimes[0] - start, 900ms);  // not after the 1000 ms "period"
}

TEST(ZBThreadRun, PeriodicBodyRepeatsUntilItReturnsFalse)
{
    Probe probe;
    std::atomic<int> remaining{5};
    auto body = [&](void*) {
        probe.record();
        return --remaining > 0;
    };
    {
        ZBThread thread(body, nullptr, 3, 0, "repeat");
        ASSERT_TRUE(probe.awaitCalls(5));
    }
    EXPECT_EQ(probe.callCount(), 5);
}

TEST(ZBThreadRun, DestroyingAFinishedThreadJoinsAtOnce)
{
    Probe probe;
    auto thread = std::make_unique<ZBThread>(recordOnce, &probe, 3, 0, "ends");
    ASSERT_TRUE(probe.awaitCalls(1));
    auto start = steady_clock::now();
    thread.reset();
    EXPECT_LT(steady_clock::now() - start, 1s);
    EXPECT_EQ(probe.callCount(), 1);
}

TEST(ZBThreadRun, DestroyingDuringThePauseDoesNotCallTheBody)
{
    Probe probe;
    auto start = steady_clock::now();
    {
        ZBThread thread(recordAndContinue, &probe, 3, 60000, "long-pause");
    }
    EXPECT_LT(steady_clock::now() - start, 5s);
    EXPECT_EQ(probe.callCount(), 0);
}

TEST(ZBThreadRun, DestructorWaitsForTheRunningCall)
{
    Gate gate;
    std::atomic<bool> returned{false};
    std::atomic<int> calls{0};
    auto body = [&](void*) {
        ++calls;
        gate.enterAndWait();
        returned = true;
        return true;
    };
    auto thread = std::make_unique<ZBThread>(body, nullptr, 3, 0, "busy");
    ASSERT_TRUE(gate.awaitEntered());
    std::thread releaser([&] {
        // Let the destructor start waiting, then let the body return.
        std::this_thread::yield();
        gate.release();
    });
    thread.reset();
    EXPECT_TRUE(returned);
    EXPECT_EQ(calls, 1);
    releaser.join();
}

TEST(ZBThreadRun, EmptyBodyEndsQuietly)
{
    ZBThread thread(ZBThread::Body(), nullptr, 3, 10, "empty");
}

TEST(ZBThreadWake, WakeUpDuringThePauseRunsTheBodyNow)
{
    Probe probe;
    ZBThread thread(recordAndContinue, &probe, 3, 60000, "sleeper");
    auto start = steady_clock::now();
    // A wake-up that arrives before the thread has begun its pause is forgotten, so keep
    // knocking until the body runs; the period alone would take a minute.
    while (!probe.awaitCalls(1, 5ms))
        thread.wakeUp();
    EXPECT_LT(steady_clock::now() - start, 10s);
}

TEST(ZBThreadWake, WakeUpWhileTheBodyRunsDoesNotShortenThePause)
{
    constexpr auto period = 400ms;
    Gate gate;
    Probe probe;
    std::atomic<steady_clock::time_point> firstReturn{};
    std::atomic<int> calls{0};
    auto body = [&](void*) {
        if (++calls == 1) {
            gate.enterAndWait();
            firstReturn = steady_clock::now();
        }
        probe.record();
        return true;
    };
    ZBThread thread(body, nullptr, 3, int(period.count()), "gated");
    thread.wakeUp();  // possibly lost; the first call comes after one period at most
    ASSERT_TRUE(gate.awaitEntered());
    thread.wakeUp();  // while the body runs: lost
    gate.release();
    ASSERT_TRUE(probe.awaitCalls(2));
    EXPECT_GE(probe.callTimes[1] - firstReturn.load(), period - 5ms);
}

TEST(ZBThreadWake, WaitForInsideTheBodyReportsTheEnd)
{
    // A body that loops by itself (negative period) pauses with waitFor and stops when the
    // owner destroys the thread.
    std::atomic<ZBThread*> self{nullptr};
    std::atomic<int> passes{0};
    std::atomic<bool> sawEnd{false};
    auto body = [&](void*) {
        while (!self.load())
            std::this_thread::yield();
        while (!self.load()->waitFor(1))
            ++passes;
        sawEnd = true;
        return true;
    };
    auto thread = std::make_unique<ZBThread>(body, nullptr, 3, -1, "loops");
    self = thread.get();
    auto start = steady_clock::now();
    while (passes < 3 && steady_clock::now() - start < 10s)
        std::this_thread::yield();
    EXPECT_GE(passes, 3);
    thread.reset();
    EXPECT_TRUE(sawEnd);
}

TEST(ZBThreadSleep, ZeroAndNegativeReturnAtOnce)
{
    auto start = steady_clock::now();
    ZBThread::sleep(0);
    ZBThread::sleep(-5);
    EXPECT_LT(steady_clock::now() - start, 500ms);

    start = steady_clock::now();
    ZBThread::sleep(20);
    EXPECT_GE(steady_clock::now() - start, 20ms);
}

TEST(ZBSignalWait, TimesOutOrIsWoken)
{
    ZBSignal signal;
    auto start = steady_clock::now();
    EXPECT_TRUE(signal.waitFor(20 * 10000));  // 20 ms in 100-ns units
    EXPECT_GE(steady_clock::now() - start, 20ms);
    EXPECT_TRUE(signal.waitFor(0));
    EXPECT_TRUE(signal.waitFor(-1));

    // A wake-up before the wait is forgotten.
    signal.wakeUp();
    EXPECT_TRUE(signal.waitFor(10000));

    std::atomic<bool> done{false};
    std::atomic<bool> result{true};
    std::thread waiter([&] {
        result = signal.waitFor(int64_t(600) * 10000000);  // ten minutes
        done = true;
    });
    // The waiter may not be waiting yet, and an early wake-up is forgotten: knock until it ends.
    start = steady_clock::now();
    while (!done && steady_clock::now() - start < 10s) {
        signal.wakeUp();
        std::this_thread::yield();
    }
    EXPECT_TRUE(done);
    waiter.join();
    EXPECT_FALSE(result);
}

TEST(ZBHardware, ThreadCountFollowsTheAffinity)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(getHardwareThreadCount(), CPU_COUNT(&set));

    // A thread limited to one CPU sees one.
    int seen = 0;
    std::thread limited([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) {
                CPU_SET(cpu, &one);
                break;
            }
        sched_setaffinity(0, sizeof one, &one);
        seen = getHardwareThreadCount();
    });
    limited.join();
    EXPECT_EQ(seen, 1);
}

TEST(ZBSRWLockTest, SharedHoldersTogetherExclusiveAlone)
{
    ZBSRWLock storage;
    ZBSRWLock* lock = initSRWLock(&storage);
    ASSERT_EQ(lock, &storage);

    acquireSRWShared(lock);
    std::atomic<bool> secondReader{false};
    std::thread reader([&] {
        acquireSRWShared(lock);
        secondReader = true;
        releaseSRWShared(lock);
    });
    reader.join();
    EXPECT_TRUE(secondReader);

    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        acquireSRWExclusive(lock);
        writerIn = true;
        releaseSRWExclusive(lock);
    });
    EXPECT_FALSE(lock->try_lock());  // the reader still holds it
    EXPECT_FALSE(writerIn);
    releaseSRWShared(lock);
    writer.join();
    EXPECT_TRUE(writerIn);
    destroySRWLock(lock);
}
