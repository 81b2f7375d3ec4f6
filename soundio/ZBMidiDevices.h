#pragma once

#include <cstddef>

// The MIDI device lists: inputs and outputs with their USB ids, rebuilt by enumerateMidiDevices
// and read on the GUI thread. Indexes are positions in the lists of the last enumeration.

struct ZBMidiDeviceInfo {
    char name[250] = {};
    int deviceId = 0;
    int vendorId = 0;
    int productId = 0;
    int tag = 0;
};

using ZBMidiDevicesChangedCallback = void (*)(void* unused, int code);

// Code passed to the device-change callback when the number of MIDI inputs changed.
constexpr int kZBMidiInputsChanged = 4;

// Rebuilds both lists; installs `callback` when `installCallback` is set. Returns 1.
int enumerateMidiDevices(bool installCallback, ZBMidiDevicesChangedCallback callback);
void freeMidiDevices();
// Polls the number of MIDI inputs; the first poll never reports a change.
void checkMidiDeviceChanges();

int getMidiInputCount();
int getMidiOutputCount();
// Null for an index out of range.
const char* getMidiInputName(int index);
const char* getMidiOutputName(int index);
// Copies at most size - 1 bytes, cut on a UTF-8 character boundary, and ends the text; an index
// out of range empties the buffer and returns false.
bool copyMidiInputName(int index, char* buffer, std::size_t size);
int getMidiInputVid(int index);
int getMidiInputPid(int index);
int getMidiOutputVid(int index);
int getMidiOutputPid(int index);
void setMidiInputTag(int index, int value);

// Forgets the last seen number of inputs, so that the next poll is a first poll again.
void resetMidiDeviceWatch();

// Reads "vid_XXXX" and "pid_XXXX" (lower case) out of a device path; both stay 0 unless both occur.
void parseUsbIds(const char* text, int& vendorId, int& productId);

// Copies `text` into `out` (capacity bytes with the terminator), dropping control characters and
// never cutting a UTF-8 sequence in two.
void copyDeviceName(const char* text, char* out, std::size_t capacity);
