#pragma once

#include <string>
#include <vector>

#include "soundio/ZBMidiBackend.h"

// One sequencer port as the enumeration reports it.
struct ZBAlsaPortRecord {
    int client = 0;
    std::string clientName;
    int card = -1;   // -1: the client belongs to no sound card
    int port = 0;
    std::string portName;
    unsigned capability = 0;   // SND_SEQ_PORT_CAP_* bits
};

struct ZBAlsaPortAddress {
    int client = 0;
    int port = 0;
};

struct ZBAlsaMidiLists {
    std::vector<ZBMidiPortDesc> inputs;
    std::vector<ZBAlsaPortAddress> inputAddresses;
    std::vector<ZBMidiPortDesc> outputs;
    std::vector<ZBAlsaPortAddress> outputAddresses;
};

// Inputs are ports another client lets us read from by subscription, outputs those it lets us
// write to; the system client and our own are left out. A client with several ports names
// each port after the client and the port.
ZBAlsaMidiLists buildAlsaMidiLists(const std::vector<ZBAlsaPortRecord>& ports, int ownClient,
                                   const std::string& sysfsRoot);

// USB ids of a sound card from "<sysfsRoot>/class/sound/card<N>/device" and the folders above it;
// false (ids 0) when the card is not a USB device.
bool readCardUsbIds(const std::string& sysfsRoot, int card, int& vendorId, int& productId);
