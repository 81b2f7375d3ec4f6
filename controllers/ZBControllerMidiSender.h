#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "soundio/ZBMidiOutput.h"

// The MIDI output of one controller with a thread of its own: the frame hands messages over and
// never waits for a slow device, and the messages leave in the order they were given. A
// system-exclusive message gets 5 ms a byte to leave before what is pending is dropped.
// At most kMaxWaitingMessages wait; a script that sends faster than the device takes loses its
// newest messages, counted, with one log line each time the queue fills.
// Destruction lets the queue drain for at most 100 ms of the sender's thread, then drops the rest.
class ZBControllerMidiSender {
public:
    // outputNumber -1 makes a closed output that ignores every message.
    explicit ZBControllerMidiSender(int32_t outputNumber);
    ~ZBControllerMidiSender();
    ZBControllerMidiSender(const ZBControllerMidiSender&) = delete;
    ZBControllerMidiSender& operator=(const ZBControllerMidiSender&) = delete;

    bool isOpen() const { return output.isOpen(); }
    // Any thread; never waits for the device.
    void sendShort(int32_t status, int32_t data1, int32_t data2);
    void sendSysEx(const uint8_t* data, int32_t length);

    // Any thread.
    int32_t waitingMessages();
    int64_t droppedMessages() const { return dropped.load(std::memory_order_relaxed); }

    static constexpr std::chrono::milliseconds kDrainBudget{100};
    // A full resend of a large controller's lights is a few hundred messages; this is seconds of
    // output even on a 31.25 kbaud DIN port.
    static constexpr size_t kMaxWaitingMessages = 4096;

private:
    struct Message {
        bool sysex = false;
        uint8_t shortBytes[3] = {};
        std::vector<uint8_t> bytes;
    };

    void run();
    void sendOne(const Message& message);
    void enqueue(Message&& message);
    // Under mutex: whether destruction's drain budget is spent.
    bool pastStopDeadline(std::chrono::steady_clock::time_point now);

    ZBMidiOutput output;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Message> pending;
    // Under mutex: the current run of drops was logged; cleared when the queue empties.
    bool droppingLogged = false;
    std::atomic<int64_t> dropped{0};
    bool stopping = false;
    std::chrono::steady_clock::time_point stopDeadline{};
    std::thread worker;
};
