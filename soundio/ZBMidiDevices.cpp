/*
 * Keeps a snapshot of the back end's ports in two lists, which enumeration replaces and the
 * getters read by position without asking the back end again. Names are cleaned by copyDeviceName
 * on the way in, so the fixed-size name fields always hold terminated text. The change poll works
 * apart from the snapshot: it compares input counts and calls the callback, but does not rebuild
 * the lists itself. Lists and watch state are plain globals without a lock.
 */
#include "soundio/ZBMidiDevices.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/ZBLogging.h"
#include "soundio/ZBMidiBackend.h"

namespace {

std::vector<ZBMidiDeviceInfo> gInputs;
std::vector<ZBMidiDeviceInfo> gOutputs;
ZBMidiDevicesChangedCallback gCallback = nullptr;
int gLastInputCount = -1;
unsigned gWatchedBackend = 0;   // midiBackendGeneration() of the last poll

// The format receives the cleaned name and then the two ids, so it needs one string and two
// integer conversions in that order.
std::vector<ZBMidiDeviceInfo> buildList(const std::vector<ZBMidiPortDesc>& ports, const char* format)
{
    std::vector<ZBMidiDeviceInfo> list(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        ZBMidiDeviceInfo& info = list[i];
        info.deviceId = static_cast<int>(i);
        copyDeviceName(ports[i].name.c_str(), info.name, sizeof(info.name));
        info.vendorId = ports[i].vendorId;
        info.productId = ports[i].productId;
        ZBLOG(format, info.name, info.vendorId, info.productId);
    }
    return list;
}

bool inRange(const std::vector<ZBMidiDeviceInfo>& list, int index)
{
    return index >= 0 && index < static_cast<int>(list.size());
}

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot start one.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    // The high bits of the lead give the length: 0xC3 & 0xE0 is 0xC0, so 2. A continuation byte
    // such as 0xA9 matches none of the tests and ends at 0.
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

}  // namespace

void copyDeviceName(const char* text, char* out, std::size_t capacity)
{
    if (capacity == 0)
        return;
    std::size_t used = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*in) {
        int length = sequenceLength(*in);
        if (length == 0) {   // stray continuation or invalid byte
            ++in;
            continue;
        }
        bool complete = true;
        // Once one byte fails, && skips the remaining reads. The terminator is no continuation
        // byte, so a sequence cut short by the end of the text is never read past it.
        for (int k = 1; k < length; ++k)
            complete = complete && (in[k] & 0xC0) == 0x80;
        if (!complete) {
            ++in;
            continue;
        }
        if (length == 1 && (*in < 0x20 || *in == 0x7F)) {
            ++in;
            continue;
        }
        // One byte stays reserved for the terminator. With capacity 4, "ab" followed by a two-byte
        // character gives 2 + 2 > 3, so the result is "ab". Stopping here, not skipping, keeps the
        // result a prefix of the cleaned text.
        if (used + length > capacity - 1)
            break;
        std::memcpy(out + used, in, length);
        used += length;
        in += length;
    }
    out[used] = '\0';
}

void parseUsbIds(const char* text, int& vendorId, int& productId)
{
    vendorId = 0;
    productId = 0;
    if (!text)
        return;
    const char* vid = std::strstr(text, "vid_");
    const char* pid = std::strstr(text, "pid_");
    if (!vid || !pid)
        return;
    auto readHex = [](const char* digits) {
        // The zeroed fifth byte ends the text after four digits, and strtol stops earlier at a
        // character that is not hexadecimal: "0a1b" gives 2587, "12&p" gives 18.
        char four[5] = {};
        std::strncpy(four, digits, 4);
        return static_cast<int>(std::strtol(four, nullptr, 16));
    };
    vendorId = readHex(vid + 4);
    productId = readHex(pid + 4);
}

int enumerateMidiDevices(bool installCallback, ZBMidiDevicesChangedCallback callback)
{
    // Passing null with installCallback set removes the callback; without the flag the earlier one
    // stays.
    if (installCallback)
        gCallback = callback;
    ZBMidiBackend& backend = midiBackend();
    gInputs = buildList(backend.listInputs(), "in  '%s' VID:PID=%04X:%04X");
    gOutputs = buildList(backend.listOutputs(), "out '%s' VID:PID=%04X:%04X");
    return 1;
}

void resetMidiDeviceWatch()
{
    gLastInputCount = -1;
}

void freeMidiDevices()
{
    gInputs.clear();
    gOutputs.clear();
}

void checkMidiDeviceChanges()
{
    const unsigned backend = midiBackendGeneration();
    if (backend != gWatchedBackend) {
        gWatchedBackend = backend;
        gLastInputCount = -1;
    }
    // The new count is stored before the callback runs, so a poll made from inside it does not
    // report the same change again. Going from 2 to 3 inputs reports once; one input swapped for
    // another between two polls leaves the count equal and goes unnoticed.
    int previous = gLastInputCount;
    gLastInputCount = midiBackend().inputCount();
    if (previous != -1 && previous != gLastInputCount && gCallback)
        gCallback(nullptr, kZBMidiInputsChanged);
}

int getMidiInputCount()
{
    return static_cast<int>(gInputs.size());
}

int getMidiOutputCount()
{
    return static_cast<int>(gOutputs.size());
}

// The pointer leads into the list itself and is valid only until the next enumerateMidiDevices or
// freeMidiDevices.
const char* getMidiInputName(int index)
{
    return inRange(gInputs, index) ? gInputs[index].name : nullptr;
}

const char* getMidiOutputName(int index)
{
    return inRange(gOutputs, index) ? gOutputs[index].name : nullptr;
}

bool copyMidiInputName(int index, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return false;
    if (!inRange(gInputs, index)) {
        buffer[0] = '\0';
        return false;
    }
    copyDeviceName(gInputs[index].name, buffer, size);
    return true;
}

int getMidiInputVid(int index)
{
    return inRange(gInputs, index) ? gInputs[index].vendorId : 0;
}

int getMidiInputPid(int index)
{
    return inRange(gInputs, index) ? gInputs[index].productId : 0;
}

int getMidiOutputVid(int index)
{
    return inRange(gOutputs, index) ? gOutputs[index].vendorId : 0;
}

int getMidiOutputPid(int index)
{
    return inRange(gOutputs, index) ? gOutputs[index].productId : 0;
}

// The tag lasts until the next enumeration, which builds fresh entries with tag 0.
void setMidiInputTag(int index, int value)
{
    if (inRange(gInputs, index))
        gInputs[index].tag = value;
}
