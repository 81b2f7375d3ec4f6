#pragma once

#include <cstdint>
#include <functional>

#include "dsp/engine/ZBAudioDeviceLayer.h"

class ZBPortAudioStream;

// The unified device list: indices 0 .. S-1 are the stream devices, S .. S+A-1 the ASIO drivers.
// Names are 8-bit strings. Scanning, opening and closing happen on the GUI thread.

// One opened device.
class ZBAudioDeviceHandle {
public:
    ZBAudioDeviceHandle() = default;
    ~ZBAudioDeviceHandle();
    ZBAudioDeviceHandle(const ZBAudioDeviceHandle&) = delete;
    ZBAudioDeviceHandle& operator=(const ZBAudioDeviceHandle&) = delete;

    // GUI thread. Stops the callbacks, then releases whatever the handle opened.
    void close();

    ZBPortAudioStream* stream = nullptr;   // stream devices only
    int kind = -1;                         // 1 stream device, 2 ASIO, -1 or 0 nothing opened
    int index = -1;
};

void scanAudioDevices();
void freeAudioDevices();
int getAudioDeviceCount(bool withAsio);
bool getAudioDeviceName(int index, char* buffer);   // buffer of 256 bytes
int getAudioDeviceInputChannels(int index);
int getAudioDeviceOutputChannels(int index);
int findAudioDevice(const char* name, bool partial);
int getDefaultAudioDevice(bool output);
bool getAudioDeviceChannelName(bool output, int index, int channel, char* buffer);   // 128 bytes
void startAudioDevice(ZBAudioDeviceHandle& handle, int index, ZBAudioDeviceCallback input,
                      ZBAudioDeviceCallback output, int blockSize, void* engine, int64_t window);

// The error box of a device that cannot be opened goes through this hook (the dialog handler
// fills it); without one the message is logged.
using ZBAudioDeviceErrorHook = std::function<void(const char* title, const char* text)>;
void setAudioDeviceErrorHook(ZBAudioDeviceErrorHook hook);

// Makes this list the engine's device layer (setAudioDeviceLayer).
void installAudioDeviceLayer();
