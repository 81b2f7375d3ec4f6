#pragma once

#include <mutex>
#include <string>

#include "soundio/ZBAlsaMidiEnumeration.h"
#include "soundio/ZBMidiBackend.h"

// MIDI through the ALSA sequencer: every open port is a sequencer client of its own with one
// port subscribed to the device, so inputs run on independent threads.
class ZBAlsaMidiBackend : public ZBMidiBackend {
public:
    explicit ZBAlsaMidiBackend(std::string sysfsRoot = "/sys");

    std::vector<ZBMidiPortDesc> listInputs() override;
    std::vector<ZBMidiPortDesc> listOutputs() override;
    int inputCount() override;
    int openInput(int index, ZBMidiInputSink* sink, Port& port) override;
    void closeInput(Port port) override;
    int openOutput(int index, Port& port) override;
    int sendBytes(Port port, const std::uint8_t* bytes, std::size_t length) override;
    int waitDrained(Port port, int timeoutMs) override;
    int dropOutput(Port port) override;
    void closeOutput(Port port) override;

    // True when the sequencer device can be opened on this machine.
    static bool sequencerAvailable();

private:
    ZBAlsaMidiLists scan();

    std::string sysfsRoot_;
    std::mutex mutex_;
    ZBAlsaMidiLists lists_;   // the last scan: indexes of open calls refer to it
};
