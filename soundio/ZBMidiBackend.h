#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The MIDI back end under the port layer: the ALSA sequencer in the program, an in-process fake
// port pair in tests. Indexes are positions in the lists the back end returns.

struct ZBMidiPortDesc {
    std::string name;
    int vendorId = 0;    // USB ids, 0 when unknown
    int productId = 0;
};

// Receives one event at a time on the back end's input thread: a complete short message or a
// piece of a system-exclusive message (the first piece starts with 0xF0).
class ZBMidiInputSink {
public:
    virtual ~ZBMidiInputSink() = default;
    virtual void onMidiEvent(const std::uint8_t* bytes, std::size_t length) = 0;
};

class ZBMidiBackend {
public:
    using Port = void*;

    virtual ~ZBMidiBackend() = default;

    virtual std::vector<ZBMidiPortDesc> listInputs() = 0;
    virtual std::vector<ZBMidiPortDesc> listOutputs() = 0;
    virtual int inputCount() = 0;

    // Results are 0 for success or a negative error code.
    virtual int openInput(int index, ZBMidiInputSink* sink, Port& port) = 0;
    // Returns only once the sink has had its last call.
    virtual void closeInput(Port port) = 0;

    virtual int openOutput(int index, Port& port) = 0;
    virtual int sendBytes(Port port, const std::uint8_t* bytes, std::size_t length) = 0;
    // 0 once everything sent has left, 1 when timeoutMs passed first, negative on error.
    virtual int waitDrained(Port port, int timeoutMs) = 0;
    // Throws away whatever is still pending.
    virtual int dropOutput(Port port) = 0;
    virtual void closeOutput(Port port) = 0;
};

// The back end the port layer uses; null restores the ALSA sequencer. Tests install a fake.
ZBMidiBackend& midiBackend();
void setMidiBackend(ZBMidiBackend* backend);
// Any thread. Counts the calls of setMidiBackend: a new back end is a new set of devices, so the
// device watch starts afresh when it sees the count change.
unsigned midiBackendGeneration();
