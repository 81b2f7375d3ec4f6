#pragma once

#include <cstdint>

// The stream-device table: the devices of the stream back end (PortAudio), filled once by
// scanPortAudioDevices. Indices are table indices. A device with inputs and outputs is one
// entry with both counts and is opened as one duplex stream.

struct ZBPortAudioDeviceInfo {
    char name[256];
    int inputChannels;
    int outputChannels;
    int paInputDevice;    // back-end index when the entry has inputs, else -1
    int paOutputDevice;   // back-end index when the entry has outputs, else -1
    int inputSampleRate;
    int outputSampleRate;
    int hostApiType;
    uint8_t defaultInput;
    uint8_t defaultOutput;
};

// GUI thread.
void scanPortAudioDevices();
void terminatePortAudio();

// Any thread, once scanned.
bool isPortAudioInitialized();
int getPortAudioDeviceCount();
const ZBPortAudioDeviceInfo* getPortAudioDeviceInfo(int index);
int findPortAudioDevice(const char* name, bool partial);
bool getPortAudioDeviceName(int index, char* buffer);   // buffer of 256 bytes
int getPortAudioInputChannels(int index);
int getPortAudioOutputChannels(int index);
int getDefaultPortAudioInput();
int getDefaultPortAudioOutput();

// Case-insensitive (ASCII) tests shared by the device look-ups.
bool deviceNameEquals(const char* a, const char* b);
bool deviceNameContains(const char* text, const char* part);
