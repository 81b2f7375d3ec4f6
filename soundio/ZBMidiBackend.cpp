/*
 * Hands out the back end that MIDI calls go to: the installed one, or an ALSA one built on first
 * need.
 */
#include "soundio/ZBMidiBackend.h"

#include <atomic>

#include "soundio/ZBAlsaMidiBackend.h"

namespace {
ZBMidiBackend* gInstalled = nullptr;
std::atomic<unsigned> gGeneration{0};
}

ZBMidiBackend& midiBackend()
{
    static ZBAlsaMidiBackend alsa;
    return gInstalled ? *gInstalled : alsa;
}

void setMidiBackend(ZBMidiBackend* backend)
{
    gInstalled = backend;
    gGeneration.fetch_add(1);
}

unsigned midiBackendGeneration()
{
    return gGeneration.load();
}
