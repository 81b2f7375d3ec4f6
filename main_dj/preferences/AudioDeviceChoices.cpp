/*
 * Turns the stored device names into indexes of the current device list, with -1 for every lookup
 * that fails, and works out the block size from its own setting, whatever the devices are.
 */
#include "main_dj/preferences/AudioDeviceChoices.h"

#include <string>

#include "common/ZBPreferences.h"
#include "soundio/ZBAudioDevices.h"

namespace {

// "USB Audio (hw:2,0)" → "USB Audio"; a name without that ending stays as it is.
std::string withoutHardwareNumbers(const std::string& name)
{
    const size_t open = name.rfind(" (hw:");
    // The last character is looked at only after a match, so an empty name never reaches back().
    if (open == std::string::npos || name.back() != ')')
        return name;
    return name.substr(0, open);
}

int readChoice(ZBPreferences& store, const char* setting)
{
    char name[1024] = {};
    if (!store.getString(setting, name))
        return -1;
    return findStoredAudioDevice(name);
}

}  // namespace

int findStoredAudioDevice(const char* name)
{
    if (!name || !*name)
        return -1;
    const int exact = findAudioDevice(name, false);
    if (exact >= 0)
        return exact;
    const std::string wanted = withoutHardwareNumbers(name);
    char listed[256];
    // The lowest matching index wins: with two cards of the same name, a stored "USB Audio
    // (hw:3,0)" that is gone resolves to the first "USB Audio" listed.
    for (int index = 0; index < getAudioDeviceCount(true); ++index)
        if (getAudioDeviceName(index, listed) && withoutHardwareNumbers(listed) == wanted)
            return index;
    return -1;
}

void readAudioDeviceChoices(int* mainOutput, int* secondOutput, int* input)
{
    *mainOutput = *secondOutput = *input = -1;
    ZBPreferences* store = getPreferences();
    if (!store)
        return;
    *mainOutput = readChoice(*store, "AudioDevice");
    *secondOutput = readChoice(*store, "AudioDevice2");
    *input = readChoice(*store, "AudioDevice3");
}

int getAudioBlockSize()
{
    int32_t exponent = 0;
    ZBPreferences* store = getPreferences();
    if (!store || !store->getInt("ALatencyNew", &exponent))
        return 1;
    // The remainder keeps the shift below 32, the width of the number: 9 gives 512, and 41 gives
    // 512 too.
    return int(1u << (uint32_t(exponent) % 32));
}
