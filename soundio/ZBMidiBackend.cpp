#include "soundio/ZBMidiBackend.h"

#include "soundio/ZBAlsaMidiBackend.h"
#include "soundio/ZBMidiDevices.h"

namespace {
ZBMidiBackend* gInstalled = nullptr;
}

ZBMidiBackend& midiBackend()
{
    static ZBAlsaMidiBackend alsa;
    return gInstalled ? *gInstalled : alsa;
}

void setMidiBackend(ZBMidiBackend* backend)
{
    gInstalled = backend;
    // A new back end is a new set of devices: the next poll starts afresh.
    resetMidiDeviceWatch();
}
