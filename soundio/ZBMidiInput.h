#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "soundio/ZBMidiBackend.h"

// Short message: status with the channel bits cleared, channel 0-15, two data bytes and the
// milliseconds since the input started.
using ZBMidiShortCallback = void (*)(void* user, int status, int channel, int data1, int data2,
                                     int timestamp);
// A piece of a system-exclusive message (at most kZBSysexPieceBytes). The last argument is
// reserved for a buffer handle and is null.
using ZBMidiSysexCallback = void (*)(void* user, const std::uint8_t* data, int length, void* buffer);

constexpr std::size_t kZBSysexPieceBytes = 256;

// One open MIDI input. Both callbacks run on the back end's input thread; close and the
// destructor return only after the last of them.
class ZBMidiInput : private ZBMidiInputSink {
public:
    ZBMidiInput(int deviceIndex, ZBMidiShortCallback shortCallback, ZBMidiSysexCallback sysexCallback,
                void* user);
    ~ZBMidiInput() override;
    ZBMidiInput(const ZBMidiInput&) = delete;
    ZBMidiInput& operator=(const ZBMidiInput&) = delete;

    void close();
    bool isOpen() const { return opened_.load(); }
    int deviceId() const { return deviceId_; }
    int lastError() const { return lastError_.load(); }

private:
    void onMidiEvent(const std::uint8_t* bytes, std::size_t length) override;
    void deliverSysex(const std::uint8_t* bytes, std::size_t length);

    int deviceId_ = -1;
    void* user_;
    ZBMidiShortCallback shortCallback_;
    ZBMidiSysexCallback sysexCallback_;
    std::atomic<int> lastError_{0};
    std::atomic<bool> opened_{false};
    bool inSysex_ = false;   // input thread only
    std::chrono::steady_clock::time_point started_;
    ZBMidiBackend* backend_ = nullptr;
    ZBMidiBackend::Port port_ = nullptr;
};
