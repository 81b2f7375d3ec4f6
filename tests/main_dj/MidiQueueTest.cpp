#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "main_dj/controllers/ZBMidiQueue.h"
#include "tests/support/CapturedLog.h"

namespace {

struct Received {
    int32_t status, channel, data1, data2, time;
};

class RecordingController : public ZBMidiMessageHandler {
public:
    std::vector<Received> messages;
    std::thread::id thread;
    // Runs inside every message, after it was recorded.
    std::function<void()> onMessage;
    void onMidiMessage(int32_t status, int32_t channel, int32_t data1, int32_t data2, int32_t time) override
    {
        thread = std::this_thread::get_id();
        messages.push_back({status, channel, data1, data2, time});
        if (onMessage)
            onMessage();
    }
};

// Empties the queue, however many frames that takes.
void drainAll(const ZBMidiDrainActions& actions = {})
{
    while (drainMidiQueue(actions) > 0) {
    }
}

// A clock that only moves when a handler says so: each message "takes" a millisecond.
struct ManualClock {
    std::chrono::steady_clock::time_point now{};
    void advance(std::chrono::milliseconds step) { now += step; }
};

class MidiQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Start each case with an empty queue.
        drainAll();
    }
    void TearDown() override { drainAll(); }
};

// Four producer threads, one controller each; every message reaches its controller on the
// draining thread, in the order its thread pushed it.
TEST_F(MidiQueueTest, FourThreadsKeepTheirOrderAndLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 1000;
    std::array<RecordingController, kThreads> controllers;
    std::array<ZBControllerRef, kThreads> refs;
    for (int i = 0; i < kThreads; ++i)
        refs[i] = registerMidiController(&controllers[i]);

    std::vector<std::thread> producers;
    for (int i = 0; i < kThreads; ++i)
        producers.emplace_back([ref = refs[i], i] {
            for (int n = 0; n < kPerThread; ++n)
                pushMidiQueueMessage(ref, kMidiKindShortMessage, 0xB0, i, n % 128, n / 128, n);
        });
    for (auto& producer : producers)
        producer.join();

    // A clock that stands: the whole queue in one drain, however slow the machine.
    ZBMidiDrainActions actions;
    actions.now = [] { return std::chrono::steady_clock::time_point{}; };
    EXPECT_EQ(drainMidiQueue(actions), kThreads * kPerThread);
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_EQ(controllers[i].messages.size(), static_cast<size_t>(kPerThread));
        EXPECT_EQ(controllers[i].thread, std::this_thread::get_id());
        for (int n = 0; n < kPerThread; ++n) {
            EXPECT_EQ(controllers[i].messages[n].time, n);
            EXPECT_EQ(controllers[i].messages[n].channel, i);
        }
        unregisterMidiController(refs[i]);
    }
}

// A device change in the middle of a drain removes a controller: its later messages are dropped,
// never delivered to the freed controller; its replacement (same slot, new generation) only gets
// messages that name it.
TEST_F(MidiQueueTest, ControllerRemovedMidDrainLosesItsLaterMessages)
{
    auto* old = new RecordingController;
    ZBControllerRef oldRef = registerMidiController(old);
    RecordingController replacement;
    ZBControllerRef newRef;
    int reconnects = 0;

    pushMidiQueueMessage(oldRef, kMidiKindShortMessage, 0x90, 0, 1, 127, 10);
    pushMidiQueueMessage({}, kMidiKindDevicesChanged, -1, -1, -1, -1, -1);
    pushMidiQueueMessage(oldRef, kMidiKindShortMessage, 0x90, 0, 2, 127, 11);
    pushMidiQueueMessage({}, kMidiKindDevicesChanged, -1, -1, -1, -1, -1);

    ZBMidiDrainActions actions;
    actions.controllersConnect = [&] {
        ++reconnects;
        if (reconnects == 1) {
            EXPECT_EQ(old->messages.size(), 1u);
            unregisterMidiController(oldRef);
            delete old;   // AddressSanitizer sees any later use
            old = nullptr;
            newRef = registerMidiController(&replacement);
            pushMidiQueueMessage(newRef, kMidiKindShortMessage, 0x80, 1, 3, 0, 12);
        }
    };
    const std::string log = capturedLog([&] { drainMidiQueue(actions); });

    EXPECT_EQ(reconnects, 2);
    EXPECT_EQ(newRef.id, oldRef.id);
    EXPECT_NE(newRef.generation, oldRef.generation);
    EXPECT_EQ(resolveMidiController(oldRef), nullptr);
    // Pushed during the drain, so it waits for the next one.
    EXPECT_TRUE(replacement.messages.empty());
    EXPECT_EQ(drainMidiQueue(actions), 1);
    ASSERT_EQ(replacement.messages.size(), 1u);
    EXPECT_EQ(replacement.messages[0].time, 12);
    // One "MIDI setup has changed" per device-change message.
    EXPECT_EQ(logCount(log, "MIDI setup has changed"), 2u);
    unregisterMidiController(newRef);
}

TEST_F(MidiQueueTest, MessagesWithoutControllerGoToTheShortcutsInOrder)
{
    std::vector<int32_t> seen;
    ZBMidiDrainActions actions;
    actions.processMidiShortcutMessage = [&](int32_t status, int32_t channel, int32_t data1, int32_t data2,
                                             int32_t time) {
        EXPECT_EQ(status, 0xB0);
        EXPECT_EQ(channel, 2);
        EXPECT_EQ(data2, 64);
        seen.push_back(data1 * 1000 + time);
    };
    pushMidiQueueMessage({}, kMidiKindShortMessage, 0xB0, 2, 7, 64, 1);
    pushMidiQueueMessage({}, kMidiKindShortMessage, 0xB0, 2, 8, 64, 2);
    EXPECT_EQ(drainMidiQueue(actions), 2);
    EXPECT_EQ(seen, (std::vector<int32_t>{7001, 8002}));
    TMIDIQueueMessage message;
    EXPECT_FALSE(popMidiQueueMessage(message));
}

// A handler that answers every message with a new one (a device echoing the lights it is sent)
// must not keep the frame going: each drain takes only what waited when it began.
TEST_F(MidiQueueTest, ADrainHandlesOnlyWhatWaitedWhenItBegan)
{
    RecordingController echo;
    const ZBControllerRef ref = registerMidiController(&echo);
    int32_t pushed = 3;
    echo.onMessage = [&] {
        if (pushed < 100)
            pushMidiQueueMessage(ref, kMidiKindShortMessage, 0x90, 0, 1, 1, pushed++);
    };
    for (int32_t time = 0; time < 3; ++time)
        pushMidiQueueMessage(ref, kMidiKindShortMessage, 0x90, 0, 1, 1, time);

    EXPECT_EQ(drainMidiQueue({}), 3);
    EXPECT_EQ(echo.messages.size(), 3u);
    EXPECT_EQ(midiQueueCounters().waiting, 3);
    EXPECT_EQ(drainMidiQueue({}), 3);
    drainAll();
    ASSERT_EQ(echo.messages.size(), 100u);
    for (int32_t time = 0; time < 100; ++time)
        EXPECT_EQ(echo.messages[size_t(time)].time, time);
    unregisterMidiController(ref);
}

// 3,000 messages a second for handlers of 1 ms each cannot be kept up with: every frame spends
// its time budget and leaves the rest, which waits in order. Below the bound nothing is lost:
// once the flood stops, later frames deliver every message.
TEST_F(MidiQueueTest, AFloodBelowTheBoundWaitsForLaterFramesAndLosesNothing)
{
    constexpr int kThreads = 2;
    constexpr int kPerThread = 4000;
    ManualClock clock;
    std::array<RecordingController, kThreads> controllers;
    std::array<ZBControllerRef, kThreads> refs;
    for (int i = 0; i < kThreads; ++i) {
        refs[i] = registerMidiController(&controllers[i]);
        controllers[i].onMessage = [&clock] { clock.advance(std::chrono::milliseconds(1)); };
    }
    ZBMidiDrainActions actions;
    actions.now = [&clock] { return clock.now; };
    const ZBMidiQueueCounters before = midiQueueCounters();

    std::vector<std::thread> producers;
    for (int i = 0; i < kThreads; ++i)
        producers.emplace_back([ref = refs[i], i] {
            for (int n = 0; n < kPerThread; ++n)
                pushMidiQueueMessage(ref, kMidiKindShortMessage, 0xB0, i, n % 128, 64, n);
        });
    // Frames run while the flood comes in; none handles more than its budget allows.
    const int32_t perFrame = int32_t(kMidiDrainBudget / std::chrono::milliseconds(1));
    int32_t mostInAFrame = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t delivered = 0;
    while (delivered < size_t(kThreads * kPerThread) && std::chrono::steady_clock::now() < deadline) {
        mostInAFrame = std::max(mostInAFrame, drainMidiQueue(actions));
        delivered = controllers[0].messages.size() + controllers[1].messages.size();
    }
    for (auto& producer : producers)
        producer.join();

    EXPECT_EQ(mostInAFrame, perFrame);
    const ZBMidiQueueCounters after = midiQueueCounters();
    EXPECT_EQ(after.dropped, before.dropped);
    EXPECT_GT(after.deferred, before.deferred);
    EXPECT_EQ(after.waiting, 0);
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_EQ(controllers[i].messages.size(), size_t(kPerThread)) << "thread " << i;
        for (int n = 0; n < kPerThread; ++n)
            ASSERT_EQ(controllers[i].messages[size_t(n)].time, n) << "thread " << i;
        unregisterMidiController(refs[i]);
    }
}

// Past the bound new messages are dropped and counted, with one log line for the whole flood;
// what the queue held is delivered in order, and a setup change still gets through.
TEST_F(MidiQueueTest, PastTheBoundNewMessagesAreDroppedCountedAndLoggedOnce)
{
    ManualClock clock;
    RecordingController controller;
    controller.onMessage = [&clock] { clock.advance(std::chrono::milliseconds(1)); };
    const ZBControllerRef ref = registerMidiController(&controller);
    int reconnects = 0;
    ZBMidiDrainActions actions;
    actions.controllersConnect = [&] { ++reconnects; };
    actions.now = [&clock] { return clock.now; };
    const ZBMidiQueueCounters before = midiQueueCounters();

    int32_t next = 0;
    const auto push = [&](int32_t count) {
        for (int32_t k = 0; k < count; ++k, ++next)
            pushMidiQueueMessage(ref, kMidiKindShortMessage, 0x90, 0, next % 128, 1, next);
    };
    push(kMidiQueueBound + 100);
    pushMidiQueueMessage({}, kMidiKindDevicesChanged, -1, -1, -1, -1, -1);
    EXPECT_EQ(midiQueueCounters().dropped - before.dropped, 100u);
    EXPECT_EQ(midiQueueCounters().waiting, kMidiQueueBound + 1);

    const std::string log = capturedLog([&] {
        EXPECT_GT(drainMidiQueue(actions), 0);
        push(50);   // the same flood, the queue still nearly full: counted, not logged again
        drainAll(actions);
    });
    EXPECT_EQ(logCount(log, "MIDI input queue full"), 1u) << log;
    EXPECT_EQ(reconnects, 1);
    const uint64_t dropped = midiQueueCounters().dropped - before.dropped;
    const size_t kept = controller.messages.size();
    EXPECT_EQ(dropped + kept, size_t(kMidiQueueBound + 150));
    EXPECT_GE(kept, size_t(kMidiQueueBound));
    for (size_t k = 0; k < size_t(kMidiQueueBound); ++k)
        ASSERT_EQ(controller.messages[k].time, int32_t(k));
    unregisterMidiController(ref);
}

}  // namespace
