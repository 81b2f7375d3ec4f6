#pragma once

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
// Destruction lets the queue drain for at most 100 ms, then drops the rest.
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

    static constexpr std::chrono::milliseconds kDrainBudget{100};

private:
    struct Message {
        bool sysex = false;
        uint8_t shortBytes[3] = {};
        std::vector<uint8_t> bytes;
    };

    void run();
    void sendOne(const Message& message);

    ZBMidiOutput output;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Message> pending;
    bool stopping = false;
    std::chrono::steady_clock::time_point stopDeadline{};
    std::thread worker;
};
