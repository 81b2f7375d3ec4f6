#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ZBAsioHost.h"

// An in-process ASIO driver for tests: chosen channel counts, sample type, buffer size and rates,
// and a callback thread of its own that runs buffer switches when the test asks for them.
class ZBFakeAsioDriver : public zbasio::Driver {
public:
    struct Config {
        long inputs = 2;
        long outputs = 2;
        int sampleType = 19;   // 32-bit float, little-endian
        long bufferSize = 256;
        double rate = 44100.0;
        std::set<double> acceptedRates{44100.0, 48000.0};
        bool supportsOutputReady = true;
        // Channel names as the driver reports them; a channel without one is "In n" or "Out n".
        std::vector<std::string> inputNames;
        std::vector<std::string> outputNames;
        // Control panel requests so far (the fake has no window to show).
        std::shared_ptr<std::atomic<int>> panelRequests;
    };

    explicit ZBFakeAsioDriver(Config config);
    ~ZBFakeAsioDriver() override;

    // Test thread: runs count buffer switches on the driver thread and waits until they are done.
    // False when the driver is not started or the switches did not finish within 10 s.
    bool runBuffers(int count);
    // Test thread: sends a message to the host as the driver would; returns the host's answer.
    long sendMessage(long selector);
    // Test thread, between runs: the created buffers (half 0 or 1) of an input or output channel.
    void* buffer(bool input, long channel, int half);
    int lastHalf() const { return half; }
    bool isStarted() const { return started.load(); }
    int outputReadyCount() const { return readyCount.load(); }
    double currentRate() const { return config.rate; }

    bool init(int64_t window) override;
    zbasio::Error getChannels(long& inputs, long& outputs) override;
    zbasio::Error getBufferSize(long& minimum, long& maximum, long& preferred, long& granularity) override;
    zbasio::Error getSampleRate(double& rate) override;
    zbasio::Error setSampleRate(double rate) override;
    zbasio::Error outputReady() override;
    zbasio::Error createBuffers(zbasio::BufferInfo* infos, long count, long size,
                                const zbasio::Callbacks* callbacks) override;
    zbasio::Error disposeBuffers() override;
    zbasio::Error getChannelInfo(zbasio::ChannelInfo& info) override;
    zbasio::Error getLatencies(long& input, long& output) override;
    zbasio::Error start() override;
    zbasio::Error stop() override;
    zbasio::Error controlPanel() override;

private:
    struct Created {
        bool input;
        long channel;
        std::vector<unsigned char> halves[2];
    };
    void run();
    int sampleBytes() const;

    Config config;
    zbasio::Callbacks callbacks;
    std::vector<Created> created;
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    int requested = 0;   // under lock
    int finished = 0;    // under lock
    bool quitting = false;
    int half = 0;
    std::atomic<bool> started{false};
    std::atomic<int> readyCount{0};
};
