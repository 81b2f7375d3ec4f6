#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "soundio/ZBStreamBackend.h"

// A stream back end for tests and benchmarks: devices are described by the test, and an open
// stream is driven either by pump() on the caller's thread, block by block, or by a thread of its
// own that calls it in real time (setPacing). Install it with setStreamBackend before scanning.
class ZBFakeStreamBackend : public ZBStreamBackend {
public:
    ZBFakeStreamBackend();
    ~ZBFakeStreamBackend() override;

    // Test thread, before scanning. Returns the back-end index of the new device.
    int addDevice(const ZBStreamDeviceDesc& desc);
    void setDefaultDevices(int input, int output);
    // The next openStream fails with this error (once).
    void failNextOpen(int error) { nextOpenError = error; }
    // Any thread. The streams of device die (no more callbacks, isStreamAlive false) and opening
    // it fails, until restoreDevice: a sound server that went away, a card pulled out.
    void loseDevice(int device);
    void restoreDevice(int device);
    // Before the stream starts: a started stream on device is called every blockFrames device
    // frames in real time by a thread of its own.
    void setPacing(int device, int blockFrames);

    // Caller's thread: runs one device block through the started stream of device. input holds
    // frames x input channels (null: silence), output room for frames x output channels (may be
    // null). False when no stream of device is running.
    bool pump(int device, int frames, const float* input, float* output);

    // Any thread.
    bool isRunning(int device) const;
    ZBStreamOpenParams lastOpen(int device) const;
    int openStreams() const { return openCount.load(); }
    // Streams opened successfully since the back end was made.
    int streamsOpened() const { return openedTotal.load(); }
    // Paced blocks whose callback ended after the next block was due.
    int64_t lateCallbacks() const { return late.load(); }
    int64_t pacedCallbacks() const { return paced.load(); }

    int initialize() override;
    int terminate() override;
    const char* errorText(int error) override;
    int getDeviceCount() override;
    bool getDevice(int index, ZBStreamDeviceDesc& desc) override;
    int getDefaultInputDevice() override { return defaultInput; }
    int getDefaultOutputDevice() override { return defaultOutput; }
    int openStream(Stream& stream, const ZBStreamOpenParams& params, ZBStreamCallback callback,
                   void* user) override;
    int startStream(Stream stream) override;
    int stopStream(Stream stream) override;
    int closeStream(Stream stream) override;
    double getOutputLatency(Stream stream) override;
    bool isStreamAlive(Stream stream) override;

private:
    struct FakeStream;
    FakeStream* findRunning(int device) const;
    void pace(FakeStream* stream);

    std::vector<ZBStreamDeviceDesc> devices;
    std::map<int, int> pacing;   // device -> block frames
    int defaultInput = -1;
    int defaultOutput = -1;
    int nextOpenError = 0;
    std::vector<int> lostDevices;   // under streamsLock
    mutable std::mutex streamsLock;
    std::vector<FakeStream*> streams;
    std::atomic<int> openCount{0};
    std::atomic<int> openedTotal{0};
    std::atomic<int64_t> late{0};
    std::atomic<int64_t> paced{0};
};
