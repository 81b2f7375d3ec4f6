/*
 * Opens one MIDI input and sorts its events into short messages and sysex pieces for two
 * callbacks. The constructor opens the port, and inSysex_ remembers from one event to the next
 * whether a sysex message is still unfinished.
 */
#include "soundio/ZBMidiInput.h"

#include <algorithm>

#include "soundio/ZBMidiDevices.h"

ZBMidiInput::ZBMidiInput(int deviceIndex, ZBMidiShortCallback shortCallback, ZBMidiSysexCallback sysexCallback,
                         void* user)
    : user_(user), shortCallback_(shortCallback), sysexCallback_(sysexCallback)
{
    int count = getMidiInputCount();
    // An index past the end falls back to the last input: with 3 inputs, 7 becomes 2. With none it
    // becomes -1 and nothing is opened.
    if (deviceIndex > count - 1)
        deviceIndex = count - 1;
    deviceId_ = deviceIndex;
    if (deviceIndex < 0 || deviceIndex >= count)
        return;
    backend_ = &midiBackend();
    // Set before the port opens, since onMidiEvent reads it on the input thread.
    started_ = std::chrono::steady_clock::now();
    int error = backend_->openInput(deviceIndex, this, port_);
    lastError_ = error;
    if (error == 0)
        opened_ = true;
}

ZBMidiInput::~ZBMidiInput()
{
    close();
}

void ZBMidiInput::close()
{
    if (!opened_.exchange(false))
        return;
    backend_->closeInput(port_);
    port_ = nullptr;
}

void ZBMidiInput::onMidiEvent(const std::uint8_t* bytes, std::size_t length)
{
    if (length == 0)
        return;
    std::uint8_t first = bytes[0];
    if (first == 0xF8 || first == 0xFE)   // clock and active sensing: far too frequent to pass on
        return;
    if (first == 0xF0 || (inSysex_ && first < 0x80)) {
        deliverSysex(bytes, length);
        return;
    }
    inSysex_ = false;
    if (first < 0x80 || !shortCallback_)
        return;
    auto elapsed = std::chrono::steady_clock::now() - started_;
    int timestamp = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    // A status of 0x93 arrives as 0x90 on channel 3; data bytes the message lacks are passed as 0.
    shortCallback_(user_, first & 0xF0, first & 0x0F, length > 1 ? bytes[1] : 0, length > 2 ? bytes[2] : 0,
                   timestamp);
}

void ZBMidiInput::deliverSysex(const std::uint8_t* bytes, std::size_t length)
{
    inSysex_ = bytes[length - 1] != 0xF7;
    if (!sysexCallback_)
        return;
    // A piece of 600 bytes goes out as 256, 256 and 88.
    for (std::size_t offset = 0; offset < length; offset += kZBSysexPieceBytes) {
        std::size_t piece = std::min(kZBSysexPieceBytes, length - offset);
        sysexCallback_(user_, bytes + offset, static_cast<int>(piece), nullptr);
    }
}
