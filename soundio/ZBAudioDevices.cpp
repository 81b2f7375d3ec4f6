/*
 * Joins the stream devices and the ASIO drivers into one numbered list and presents it to the
 * engine through DeviceListLayer. With S stream devices, an index below S goes to the PortAudio
 * functions, and one from S up goes to the ASIO functions as index - S. S is read again on every
 * call, so a stored index is only good while the list stays the same. startDevice and
 * startAudioDevice both end in startListedDevice, which notes in the handle what kind it opened,
 * and close() releases by that kind.
 */
#include "soundio/ZBAudioDevices.h"

#include <cstring>
#include <mutex>
#include <string>

#include "common/ZBLogging.h"
#include "soundio/ZBAsioDevices.h"
#include "soundio/ZBPortAudioDevices.h"
#include "soundio/ZBPortAudioStream.h"

namespace {

// Guards errorHook, which one thread may replace while another reports an error.
std::mutex hookLock;
ZBAudioDeviceErrorHook errorHook;

void startListedDevice(ZBAudioDeviceHandle& handle, int index, ZBAudioDeviceCallback input, ZBAudioDeviceCallback output,
                 void* engine, int64_t window, bool reportFailure);

void showDeviceError(const char* title, const char* text)
{
    // The hook is copied under the lock and called after it is released. A hook that blocks on a
    // dialog, or installs another hook, would otherwise hold up or deadlock
    // setAudioDeviceErrorHook.
    ZBAudioDeviceErrorHook hook;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        hook = errorHook;
    }
    if (hook)
        hook(title, text);
    else
        ZBLOG("%s: %s", title, text);
}

class DeviceListLayer : public ZBAudioDeviceLayer {
public:
    ZBAudioDeviceHandle* startDevice(int index, ZBAudioDeviceCallback input, ZBAudioDeviceCallback output,
                                     int, void* engine, int64_t window, bool reportFailure) override
    {
        // The caller gets a handle even when the index is invalid or the open fails, and must give
        // it back to closeDevice. The unnamed int parameter is ignored.
        auto* handle = new ZBAudioDeviceHandle;
        startListedDevice(*handle, index, input, output, engine, window, reportFailure);
        return handle;
    }
    void closeDevice(ZBAudioDeviceHandle* handle) override
    {
        if (!handle)
            return;
        handle->close();
        delete handle;
    }
    int getOutputChannels(int index) override { return getAudioDeviceOutputChannels(index); }
    int getInputChannels(int index) override { return getAudioDeviceInputChannels(index); }
    int getOutputLatency(ZBAudioDeviceHandle* handle) override
    {
        if (!handle)
            return 0;
        if (handle->kind == 1 && handle->stream)
            return handle->stream->getLatency();
        // ASIO state is global with one driver running at a time, so the buffer size needs nothing
        // from the handle.
        if (handle->kind == 2)
            return getAsioBufferSize();
        return 0;
    }
    bool isDeviceRunning(ZBAudioDeviceHandle* handle) override
    {
        // False only for a stream device whose stream reports itself dead. A null handle, an ASIO
        // driver and a handle with nothing opened all count as running, so none of them looks like
        // a lost device.
        return !handle || handle->kind != 1 || !handle->stream || handle->stream->isAlive();
    }
    bool takeDeviceTiming(ZBAudioDeviceHandle* handle, ZBDeviceTiming& timing) override
    {
        return handle && handle->kind == 1 && handle->stream && handle->stream->takeTiming(timing);
    }
    std::string getDeviceName(int index) override
    {
        char name[256] = {};
        return getAudioDeviceName(index, name) ? std::string(name) : std::string();
    }
    void reportLostDevice(const std::string& name) override
    {
        const std::string text = "The audio device \"" + name +
                                 "\" stopped and could not be opened again. Please check it, or choose another one.";
        showDeviceError("Audio Device Error", text.c_str());
    }
};

// Lives as long as the program, because the layer is installed by address.
DeviceListLayer deviceListLayer;

}  // namespace

void setAudioDeviceErrorHook(ZBAudioDeviceErrorHook hook)
{
    std::lock_guard<std::mutex> guard(hookLock);
    errorHook = std::move(hook);
}

void installAudioDeviceLayer()
{
    setAudioDeviceLayer(&deviceListLayer);
}

ZBAudioDeviceHandle::~ZBAudioDeviceHandle()
{
    close();
}

void ZBAudioDeviceHandle::close()
{
    // The counts serve only the log lines, where an ASIO index is shown as index - s.
    const int s = getPortAudioDeviceCount();
    const int total = getAudioDeviceCount(true);
    if (kind == 1) {
        if (stream) {
            stream->close();
            delete stream;
        }
        ZBLOG("closed audio device %d (%d total): WASAPI index %d (%d total)", index, total, index, s);
    } else if (kind == 2) {
        closeAsioDevice();
        ZBLOG("closed audio device %d (%d total): ASIO index %d (%d total)", index, total, index - s,
              getAsioDriverCount());
    }
    // Clearing these makes a second close() do nothing, which matters because closeDevice closes
    // the handle and its destructor then closes it again.
    stream = nullptr;
    kind = -1;
}

void scanAudioDevices()
{
    ZBLOG("asio");
    const int asio = scanAsioDrivers();
    ZBLOG("paudio(wasapi)");
    scanPortAudioDevices();
    ZBLOG("done (total found: %d DirectSound, %d WASAPI, %d ASIO)", 0, getPortAudioDeviceCount(), asio);
}

void freeAudioDevices()
{
    terminatePortAudio();
}

int getAudioDeviceCount(bool withAsio)
{
    return getPortAudioDeviceCount() + (withAsio ? getAsioDriverCount() : 0);
}

bool getAudioDeviceName(int index, char* buffer)
{
    if (!buffer)
        return false;
    buffer[0] = 0;
    const int s = getPortAudioDeviceCount();
    if (index >= 0 && index < s)
        return getPortAudioDeviceName(index, buffer);
    const ZBAsioDriverInfo* driver = getAsioDriverInfo(index - s);
    if (index < s || !driver)
        return false;
    // A driver name takes at most 128 bytes, which fits the 256 the caller provides.
    std::strcpy(buffer, driver->name);
    return true;
}

int getAudioDeviceInputChannels(int index)
{
    const int s = getPortAudioDeviceCount();
    if (index >= 0 && index < s)
        return getPortAudioInputChannels(index);
    // The test against s keeps negative indices away from the driver table. With 5 stream devices,
    // index 7 is driver 2, and an index past the last driver gives 0 channels.
    const ZBAsioDriverInfo* driver = index >= s ? getAsioDriverInfo(index - s) : nullptr;
    return driver ? driver->inputChannels : 0;
}

int getAudioDeviceOutputChannels(int index)
{
    const int s = getPortAudioDeviceCount();
    if (index >= 0 && index < s)
        return getPortAudioOutputChannels(index);
    const ZBAsioDriverInfo* driver = index >= s ? getAsioDriverInfo(index - s) : nullptr;
    return driver ? driver->outputChannels : 0;
}

int findAudioDevice(const char* name, bool partial)
{
    if (!name || !*name)
        return -1;
    // Stream devices are searched first, so one of them wins over an ASIO driver that also
    // matches.
    const int stream = findPortAudioDevice(name, partial);
    if (stream >= 0)
        return stream;
    for (int i = 0; i < getAsioDriverCount(); ++i) {
        const char* driver = getAsioDriverInfo(i)->name;
        // The driver's position is turned back into a list index: driver 2 after 5 stream devices
        // is 7.
        if (partial ? deviceNameContains(driver, name) : deviceNameEquals(driver, name))
            return getPortAudioDeviceCount() + i;
    }
    return -1;
}

int getDefaultAudioDevice(bool output)
{
    const int index = output ? getDefaultPortAudioOutput() : getDefaultPortAudioInput();
    // Without a default the answer is 0, not -1. On an empty list startListedDevice still turns
    // that index down.
    return index < 0 ? 0 : index;
}

bool getAudioDeviceChannelName(bool output, int index, int channel, char* buffer)
{
    if (!buffer)
        return false;
    buffer[0] = 0;
    const int s = getPortAudioDeviceCount();
    // Stream channels have no names here: the call succeeds and leaves the buffer empty.
    if (index >= 0 && index < s)
        return true;
    const ZBAsioDriverInfo* driver = index >= s ? getAsioDriverInfo(index - s) : nullptr;
    if (!driver)
        return false;
    const int count = output ? driver->outputChannels : driver->inputChannels;
    if (channel < 0 || channel >= count)
        return false;
    // Output names follow the input names, so with 2 inputs output channel 1 is in slot 3.
    const int slot = output ? driver->inputChannels + channel : channel;
    // The table holds 128 names. A valid channel beyond it returns true with an empty name.
    if (slot < 128)
        std::snprintf(buffer, 128, "%s", driver->channelNames[slot]);
    return true;
}

void startAudioDevice(ZBAudioDeviceHandle& handle, int index, ZBAudioDeviceCallback input,
                      ZBAudioDeviceCallback output, int, void* engine, int64_t window)
{
    startListedDevice(handle, index, input, output, engine, window, true);
}

namespace {

void startListedDevice(ZBAudioDeviceHandle& handle, int index, ZBAudioDeviceCallback input, ZBAudioDeviceCallback output,
                 void* engine, int64_t window, bool reportFailure)
{
    // The old values are overwritten, not released, so the handle must not hold an open device on
    // entry. After either early return below it holds nothing, and close() has nothing to release.
    handle.stream = nullptr;
    handle.kind = -1;
    handle.index = -1;
    const int s = getPortAudioDeviceCount();
    const int total = getAudioDeviceCount(true);
    if (total == 0) {
        ZBLOG("warning: no audio devices");
        return;
    }
    if (index < 0 || index >= total) {
        ZBLOG("warning: not a valid audio device (index %d, total %d devices)", index, total);
        return;
    }
    handle.kind = 0;
    handle.index = index;
    if (index < s) {
        ZBLOG("starting audio device %d (%d total): WASAPI index %d (%d total)", index, total, index, s);
        handle.kind = 1;
        handle.stream = new ZBPortAudioStream;
        // The open is tried whatever reportFailure says; the flag only decides on the message.
        // After a failure the stream object stays in the handle with kind 1, and close() deletes
        // it.
        if (!openPortAudioStream(*handle.stream, index, input, output, engine, true) && reportFailure)
            showDeviceError("Audio Device Error", "Can not open this audio device. Please try another one.");
    } else {
        ZBLOG("starting audio device %d (%d total): ASIO index %d (%d total)", index, total, index - s,
              getAsioDriverCount());
        handle.kind = 2;
        // openAsioDevice returns no result, so reportFailure has no effect for ASIO drivers.
        openAsioDevice(index - s, input, output, window, engine);
    }
}

}  // namespace
