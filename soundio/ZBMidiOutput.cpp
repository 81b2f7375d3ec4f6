/*
 * Sends short messages and sysex to one output port, with opened_ as the gate for each operation.
 * Sysex has two routes: sendSysex sends, waits and drops in one blocking call, while startSysex,
 * waitSent and dropPending leave the pace to the caller.
 */
#include "soundio/ZBMidiOutput.h"

#include "soundio/ZBMidiDevices.h"

namespace {
constexpr int kSysexMillisecondsPerByte = 5;
}

ZBMidiOutput::ZBMidiOutput(int deviceIndex) : deviceId_(deviceIndex)
{
    // Unlike ZBMidiInput, a bad index is not clamped: the port stays closed and lastError stays 0.
    if (deviceIndex < 0 || deviceIndex >= getMidiOutputCount())
        return;
    backend_ = &midiBackend();
    int error = backend_->openOutput(deviceIndex, port_);
    lastError_ = error;
    if (error == 0)
        opened_ = true;
}

ZBMidiOutput::~ZBMidiOutput()
{
    close();
}

void ZBMidiOutput::close()
{
    // The exchange lets only one call release the port, so the destructor may follow an explicit
    // close.
    if (!opened_.exchange(false))
        return;
    backend_->dropOutput(port_);
    backend_->closeOutput(port_);
    port_ = nullptr;
}

void ZBMidiOutput::sendShortMessage(int status, int data1, int data2)
{
    if (!opened_)
        return;
    lastShort_[0] = static_cast<std::uint8_t>(status);
    lastShort_[1] = static_cast<std::uint8_t>(data1);
    lastShort_[2] = static_cast<std::uint8_t>(data2);
    lastShort_[3] = 0;
    // Status 0x90 sends three bytes, 0xC5 two and 0xF8 one; lastShort_ keeps both data values
    // regardless.
    std::size_t length = 3;
    if (status >= 0xC0 && status < 0xE0)   // program change and channel pressure carry one data byte
        length = 2;
    else if (status >= 0xF0)
        length = (status == 0xF1 || status == 0xF3) ? 2 : (status == 0xF2 ? 3 : 1);
    lastError_ = backend_->sendBytes(port_, lastShort_, length);
}

void ZBMidiOutput::sendSysex(const std::uint8_t* data, int length)
{
    if (!opened_ || !data || length <= 0)
        return;
    int error = backend_->sendBytes(port_, data, static_cast<std::size_t>(length));
    lastError_ = error;
    if (error != 0)
        return;
    int waited = backend_->waitDrained(port_, length * kSysexMillisecondsPerByte);
    if (waited < 0) {
        lastError_ = waited;
        lastErrorText_ = "sending sysex: out of time.";
    } else if (waited > 0) {
        lastError_ = backend_->dropOutput(port_);
    }
}

int ZBMidiOutput::startSysex(const std::uint8_t* data, int length)
{
    if (!opened_ || !data || length <= 0)
        return -1;
    int error = backend_->sendBytes(port_, data, static_cast<std::size_t>(length));
    lastError_ = error;
    return error;
}

// A closed port answers 0, the same as everything sent, so a caller polling for the end does not
// hang.
int ZBMidiOutput::waitSent(int timeoutMs)
{
    if (!opened_)
        return 0;
    return backend_->waitDrained(port_, timeoutMs);
}

void ZBMidiOutput::dropPending()
{
    if (opened_)
        lastError_ = backend_->dropOutput(port_);
}
