#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "soundio/ZBMidiBackend.h"

// One open MIDI output. Failures are kept in lastError; a port that failed to open ignores sends.
class ZBMidiOutput {
public:
    explicit ZBMidiOutput(int deviceIndex);
    ~ZBMidiOutput();
    ZBMidiOutput(const ZBMidiOutput&) = delete;
    ZBMidiOutput& operator=(const ZBMidiOutput&) = delete;

    void close();
    void sendShortMessage(int status, int data1, int data2);
    // Blocks until the message left or length x 5 ms passed; then what is pending is dropped.
    void sendSysex(const std::uint8_t* data, int length);
    // The pieces of sendSysex for a sender that must stay interruptible: hands the bytes over
    // without waiting (0 or a negative error), waits at most timeoutMs for them to leave (0 gone,
    // 1 still pending, negative on error), throws away what is pending.
    int startSysex(const std::uint8_t* data, int length);
    int waitSent(int timeoutMs);
    void dropPending();

    bool isOpen() const { return opened_.load(); }
    int deviceId() const { return deviceId_; }
    int lastError() const { return lastError_.load(); }
    std::string lastErrorText() const { return lastErrorText_; }
    const std::uint8_t* lastShortMessage() const { return lastShort_; }

private:
    int deviceId_;
    std::atomic<bool> opened_{false};
    std::atomic<int> lastError_{0};
    std::string lastErrorText_;
    std::uint8_t lastShort_[4] = {};
    ZBMidiBackend* backend_ = nullptr;
    ZBMidiBackend::Port port_ = nullptr;
};
