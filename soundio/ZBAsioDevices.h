#pragma once

#include <cstdint>

#include "dsp/engine/ZBAudioDeviceLayer.h"

// The ASIO drivers of the device list, reached through the host layer in platform/. One driver
// runs at a time; its state is global.

struct ZBAsioDriverInfo {
    char name[128];
    int inputChannels;
    int outputChannels;
    char channelNames[128][128];   // the inputs first, then the outputs
    int inputFlag[128];
    int sampleType[128];
};

// Window message the layer posts for driver requests (first parameter 0: reset or buffer-size
// change, 1: resync or latency change). Nothing in the program acts on it yet.
constexpr int kAsioNotifyMessage = 2676;

// GUI thread. Fills the driver table; returns the number of drivers (at most 16).
int scanAsioDrivers();
int getAsioDriverCount();
const ZBAsioDriverInfo* getAsioDriverInfo(int index);

// GUI thread. Opens and starts driver index; a driver failing any step stays loaded and silent.
void openAsioDevice(int index, ZBAudioDeviceCallback input, ZBAudioDeviceCallback output, int64_t window,
                    void* engine);
void closeAsioDevice();
// GUI thread. Opens the loaded driver's control panel; false when no driver is loaded or it has
// no panel.
bool showAsioControlPanel();
// The open driver's buffer size in frames (0 when none is open).
int getAsioBufferSize();
