/*
 * Copies the back end's device list into a packed table and answers look-ups by index, name and
 * default from that copy. A scan starts the back end if needed, drops devices it cannot use and
 * rebuilds the table; terminating empties it. The table, its count and the initialized flag are
 * shared without a lock, so scanning or terminating must not overlap a look-up, and both
 * invalidate pointers and indices handed out earlier.
 */
#include "soundio/ZBPortAudioDevices.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/ZBLogging.h"
#include "soundio/ZBStreamBackend.h"

namespace {

std::vector<ZBPortAudioDeviceInfo> table;
int tableCount = 0;
bool initialized = false;

char lowerAscii(char c)
{
    return char(std::tolower(static_cast<unsigned char>(c)));
}

const char* suffixFor(int hostApiType)
{
    switch (hostApiType) {
    case kZBHostApiWasapi: return " (WASAPI)";
    case kZBHostApiAsio: return " (PA)";
    default: return "";
    }
}

void fillName(ZBPortAudioDeviceInfo& entry, const std::string& name)
{
    const char* suffix = suffixFor(entry.hostApiType);
    // Room for the suffix is set aside first, so a long name loses its own tail and not the
    // suffix: " (WASAPI)" takes 9 of the 255 usable bytes and leaves 246.
    const size_t room = sizeof(entry.name) - 1 - std::strlen(suffix);
    const size_t kept = std::min(name.size(), room);
    for (size_t i = 0; i < kept; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // This works on bytes, so a two-byte UTF-8 character becomes two underscores.
        entry.name[i] = c > 126 ? '_' : char(c);
    }
    entry.name[kept] = 0;
    std::strcat(entry.name, suffix);
}

}  // namespace

bool deviceNameEquals(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (lowerAscii(*a) != lowerAscii(*b))
            return false;
    // At least one string has ended here: "ab" against "abc" compares 0 with 'c' and fails.
    return *a == *b;
}

bool deviceNameContains(const char* text, const char* part)
{
    const size_t n = std::strlen(part);
    for (; *text; ++text) {
        size_t i = 0;
        while (i < n && text[i] && lowerAscii(text[i]) == lowerAscii(part[i]))
            ++i;
        if (i == n)
            return true;
    }
    // An empty text skips the loop, and an empty part still counts as contained in it.
    return n == 0;
}

void scanPortAudioDevices()
{
    table.clear();
    tableCount = 0;
    ZBStreamBackend& backend = getStreamBackend();
    // Later scans skip this step; after a failure the flag stays false, so the next scan tries
    // again.
    if (!initialized) {
        const int error = backend.initialize();
        if (error != 0) {
            ZBLOG("PortAudio error: %s", backend.errorText(error));
            return;
        }
        initialized = true;
    }
    const int count = backend.getDeviceCount();
    if (count < 0) {
        ZBLOG("ERROR: Pa_CountDevices returned 0x%x", unsigned(count));
        return;
    }
    if (count == 0)
        return;
    // Sized once for the whole list, so the entry references below stay valid; skipped devices
    // leave zeroed entries past tableCount.
    table.assign(size_t(count) + 1, ZBPortAudioDeviceInfo{});
    const int defaultIn = backend.getDefaultInputDevice();
    const int defaultOut = backend.getDefaultOutputDevice();
    for (int i = 0; i < count; ++i) {
        ZBStreamDeviceDesc desc;
        if (!backend.getDevice(i, desc))
            continue;
        if (deviceNameContains(desc.name.c_str(), "loopback"))
            continue;
        if (desc.inputChannels <= 0 && desc.outputChannels <= 0)
            continue;
        // Kept devices are packed: if only back-end device 1 is skipped, device 2 lands at table
        // index 1 but records 2 as its back-end index.
        ZBPortAudioDeviceInfo& entry = table[size_t(tableCount)];
        entry = ZBPortAudioDeviceInfo{};
        entry.paInputDevice = entry.paOutputDevice = -1;
        const int rate = int(desc.defaultSampleRate);
        if (desc.outputChannels > 0) {
            entry.outputChannels = desc.outputChannels;
            entry.paOutputDevice = i;
            entry.outputSampleRate = rate;
            // Compared with the back-end index, so -1 matches nothing, and a skipped default
            // device leaves the table without a default.
            entry.defaultOutput = i == defaultOut;
        }
        // A device with both directions stays one entry, opened as one duplex stream.
        if (desc.inputChannels > 0) {
            entry.inputChannels = desc.inputChannels;
            entry.paInputDevice = i;
            entry.inputSampleRate = rate;
            entry.defaultInput = i == defaultIn;
        }
        // An unknown host API is treated as WASAPI. fillName reads this field for the suffix, so
        // it has to be set first.
        entry.hostApiType = desc.hostApiType < 0 ? int(kZBHostApiWasapi) : desc.hostApiType;
        fillName(entry, desc.name);
        ++tableCount;
    }
}

void terminatePortAudio()
{
    if (!initialized)
        return;
    // Once this is false, ZBPortAudioStream::close makes no back-end calls, so open streams have
    // to be closed before this point.
    initialized = false;
    table.clear();
    tableCount = 0;
    ZBStreamBackend& backend = getStreamBackend();
    const int error = backend.terminate();
    if (error != 0)
        ZBLOG("PortAudio error: %s", backend.errorText(error));
}

bool isPortAudioInitialized()
{
    return initialized;
}

int getPortAudioDeviceCount()
{
    return tableCount;
}

const ZBPortAudioDeviceInfo* getPortAudioDeviceInfo(int index)
{
    // The bound is tableCount and not table.size(), which also counts the zeroed spare entries.
    return index >= 0 && index < tableCount ? &table[size_t(index)] : nullptr;
}

int findPortAudioDevice(const char* name, bool partial)
{
    if (!name || !*name)
        return -1;
    for (int i = 0; i < tableCount; ++i) {
        const char* entry = table[size_t(i)].name;
        // Table names carry their suffix, so an exact search must include it; the first match in
        // table order wins.
        if (partial ? deviceNameContains(entry, name) : deviceNameEquals(entry, name))
            return i;
    }
    return -1;
}

bool getPortAudioDeviceName(int index, char* buffer)
{
    if (!buffer)
        return false;
    buffer[0] = 0;
    const ZBPortAudioDeviceInfo* entry = getPortAudioDeviceInfo(index);
    if (!entry)
        return false;
    std::strcpy(buffer, entry->name);
    return true;
}

int getPortAudioInputChannels(int index)
{
    const ZBPortAudioDeviceInfo* entry = getPortAudioDeviceInfo(index);
    return entry ? entry->inputChannels : 0;
}

int getPortAudioOutputChannels(int index)
{
    const ZBPortAudioDeviceInfo* entry = getPortAudioDeviceInfo(index);
    return entry ? entry->outputChannels : 0;
}

int getDefaultPortAudioInput()
{
    for (int i = 0; i < tableCount; ++i)
        if (table[size_t(i)].defaultInput)
            return i;
    return -1;
}

int getDefaultPortAudioOutput()
{
    for (int i = 0; i < tableCount; ++i)
        if (table[size_t(i)].defaultOutput)
            return i;
    return -1;
}
