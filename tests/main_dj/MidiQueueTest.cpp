#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "main_dj/controllers/ZBMidiQueue.h"

namespace {

struct Received {
    int32_t status, channel, data1, data2, time;
};

class RecordingController : public ZBMidiMessageHandler {
public:
    std::vector<Received> messages;
    std::thread::id thread;
    void onMidiMessage(int32_t status, int32_t channel, int32_t data1, int32_t data2, int32_t time) override
    {
        thread = std::this_thread::get_id();
        messages.push_back({status, channel, data1, data2, time});
    }
};

class MidiQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Start each case with an empty queue.
        drainMidiQueue({});
    }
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

    EXPECT_EQ(drainMidiQueue({}), kThreads * kPerThread);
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
    testing::internal::CaptureStderr();
    drainMidiQueue(actions);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(reconnects, 2);
    EXPECT_EQ(newRef.id, oldRef.id);
    EXPECT_NE(newRef.generation, oldRef.generation);
    EXPECT_EQ(resolveMidiController(oldRef), nullptr);
    ASSERT_EQ(replacement.messages.size(), 1u);
    EXPECT_EQ(replacement.messages[0].time, 12);
    // One "MIDI setup has changed" per device-change message.
    size_t lines = 0;
    for (size_t at = log.find("MIDI setup has changed"); at != std::string::npos;
         at = log.find("MIDI setup has changed", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u);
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

}  // namespace
