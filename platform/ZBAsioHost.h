#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// The host side of the ASIO driver interface, as our own layer: the driver list of the process
// and the calls that go to the loaded driver. Linux has no ASIO drivers, so the list holds only
// drivers registered in-process (the fake driver of the tests). One driver is loaded at a time.
namespace zbasio {

using Error = long;
constexpr Error kOK = 0;
constexpr Error kSuccess = 0x3f4847a0;
constexpr Error kNotPresent = -1000;
constexpr Error kHardwareMalfunction = -999;
constexpr Error kInvalidParameter = -998;
constexpr Error kInvalidMode = -997;
constexpr Error kNoClock = -995;
constexpr Error kNoMemory = -994;

// Selectors of the host's message callback.
enum MessageSelector : long {
    kSelectorSupported = 1,
    kEngineVersion = 2,
    kResetRequest = 3,
    kBufferSizeChange = 4,
    kResyncRequest = 5,
    kLatenciesChanged = 6,
    kSupportsTimeInfo = 7,
};

struct BufferInfo {
    int isInput = 0;
    long channelNum = 0;
    void* buffers[2] = {nullptr, nullptr};   // the two halves the driver alternates
};

struct ChannelInfo {
    long channel = 0;
    int isInput = 0;
    int isActive = 0;
    long channelGroup = 0;
    int type = 0;   // sample type (ZBSampleType codes)
    char name[32] = {};
};

// Called by the driver on its own thread.
struct Callbacks {
    void (*bufferSwitch)(long half, int directProcess) = nullptr;
    void (*sampleRateDidChange)(double rate) = nullptr;
    long (*asioMessage)(long selector, long value, void* message, double* opt) = nullptr;
    void* (*bufferSwitchTimeInfo)(void* params, long half, int directProcess) = nullptr;
};

// What a driver implements.
class Driver {
public:
    virtual ~Driver() = default;
    virtual bool init(int64_t window) = 0;
    virtual Error getChannels(long& inputs, long& outputs) = 0;
    virtual Error getBufferSize(long& minimum, long& maximum, long& preferred, long& granularity) = 0;
    virtual Error getSampleRate(double& rate) = 0;
    virtual Error setSampleRate(double rate) = 0;
    virtual Error outputReady() = 0;
    virtual Error createBuffers(BufferInfo* infos, long count, long size, const Callbacks* callbacks) = 0;
    virtual Error disposeBuffers() = 0;
    virtual Error getChannelInfo(ChannelInfo& info) = 0;
    virtual Error getLatencies(long& input, long& output) = 0;
    virtual Error start() = 0;
    virtual Error stop() = 0;
    // The driver's own settings window; a driver without one reports kNotPresent.
    virtual Error controlPanel() { return kNotPresent; }
};

using DriverFactory = std::function<std::unique_ptr<Driver>()>;

// Any thread. Adds a driver to the list under name (replacing one of the same name) / removes it.
void registerDriver(const char* name, DriverFactory factory);
void unregisterDriver(const char* name);

// The driver list (GUI thread).
int getDriverCount();
bool getDriverName(int index, char* name, int maxLength);
bool loadDriver(const char* name);   // unloads the current one first
void removeCurrentDriver();

// Calls on the loaded driver; kNotPresent without one.
Error init(int64_t window);
Error exit();
Error getChannels(long& inputs, long& outputs);
Error getBufferSize(long& minimum, long& maximum, long& preferred, long& granularity);
Error getSampleRate(double& rate);
Error setSampleRate(double rate);
Error outputReady();
Error createBuffers(BufferInfo* infos, long count, long size, const Callbacks* callbacks);
Error disposeBuffers();
Error getChannelInfo(ChannelInfo& info);
Error getLatencies(long& input, long& output);
Error start();
Error stop();
Error controlPanel();

}  // namespace zbasio
