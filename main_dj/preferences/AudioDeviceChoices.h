#pragma once

#include <cstdint>

// The user's choice of sound devices, without a dialog: the main output, the second output and
// the input named by the settings "AudioDevice", "AudioDevice2" and "AudioDevice3", each turned
// into an index of the device list. The preferences dialog, once it exists, shows the same choice.

// The device index of a stored device name, or -1. The exact name first; then, since ALSA names
// carry card numbers that change between boots, the name without its " (hw:N,M)" part against
// the names of the list cut the same way.
int findStoredAudioDevice(const char* name);

// The three chosen devices (main output, second output, input), each -1 when its setting is
// missing, names no device ("no audio" included) or there is no settings store. Any thread.
void readAudioDeviceChoices(int* mainOutput, int* secondOutput, int* input);

// The block size the devices are opened with: 2 to the power ("ALatencyNew" mod 32); 1 when the
// setting or the store is missing.
int getAudioBlockSize();
