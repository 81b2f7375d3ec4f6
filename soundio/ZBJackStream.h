#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "soundio/ZBStreamBackend.h"
#include "soundio/ZBTimingHistogram.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// A stream on a JACK server through libjack: a client of its own ("NorvikDecks") with the ports
// in_N and out_N, connected at start to the ports of the device, which is a JACK client such as
// "system". A PortAudio stream on JACK cannot be stopped or closed once the server dropped its
// client (the stop waits minutes for a callback that never comes), so the program could never
// join a restarted server again; this stream can.
class ZBJackStream {
public:
    // Error codes, apart from PortAudio's range.
    enum Error {
        kErrorNoServer = -20001,
        kErrorNoDevicePorts = -20002,
        kErrorRate = -20003,
        kErrorPorts = -20004,
        kErrorActivate = -20005,
    };
    static const char* errorText(int error);
    static bool isOwnError(int error) { return error <= kErrorNoServer && error >= kErrorActivate; }

    // GUI thread. device: the JACK client whose ports the stream feeds and reads. Returns 0 and
    // sets stream, or an error code.
    static int open(std::unique_ptr<ZBJackStream>& stream, const std::string& device, const ZBStreamOpenParams& params,
                    ZBStreamCallback callback, void* user);
    ~ZBJackStream();   // closes the client
    ZBJackStream(const ZBJackStream&) = delete;
    ZBJackStream& operator=(const ZBJackStream&) = delete;

    // GUI thread. start activates the client and connects its ports; stop returns once no
    // callback runs inside the engine any more.
    int start();
    int stop();
    bool isStopped() const { return !activated; }
    // Any thread. False once the server shut the client down.
    bool isAlive() const { return alive.load(); }
    double getOutputLatency() const { return outputLatency; }   // seconds
    // One reader thread: the timing since the previous call.
    void takeTiming(ZBDeviceTiming& timing);

private:
    ZBJackStream() = default;
    static int onProcess(uint32_t frames, void* self);
    static void onShutdown(void* self);
    static int onXrun(void* self);
    void connectPorts();

    enum State { kIdle, kRunning, kStopRequested };
    jack_client_t* client = nullptr;
    std::string device;
    std::vector<jack_port_t*> inputs;
    std::vector<jack_port_t*> outputs;
    ZBStreamCallback callback = nullptr;
    void* user = nullptr;
    std::vector<float> interleavedIn;
    std::vector<float> interleavedOut;
    double rate = 0.0;
    double outputLatency = 0.0;
    bool activated = false;
    std::atomic<int> state{kIdle};
    std::atomic<bool> inEngine{false};
    std::atomic<bool> alive{true};
    std::atomic<uint64_t> blocks{0};
    std::atomic<uint64_t> xruns{0};
    uint64_t blocksTaken = 0;
    uint64_t xrunsTaken = 0;
    std::atomic<uint32_t> lastFrames{0};
    ZBTimingHistogram callbackTime;
    ZBTimingHistogram lateness;
    std::unique_ptr<ZBTimingHistogram::Window> window = std::make_unique<ZBTimingHistogram::Window>();
};
