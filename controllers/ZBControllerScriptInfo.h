#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What one controller script says about itself: the devices it serves and how many decks it
// drives. Texts are UTF-8. Copied by value: every controller keeps its own copy.
struct ZBControllerScriptInfo {
    enum Type : int32_t { Midi = 0, Hid = 1 };

    int32_t type = Midi;
    // The number a second controller with the same script adds to its base deck.
    int32_t decks = 2;
    std::string name;
    // Full path of the script file.
    std::string file;
    // (vendor id, product id) pairs.
    std::vector<std::pair<uint32_t, uint32_t>> usbIds;
    // Prefixes of the identity reply, upper-case hexadecimal digits (MIDI scripts).
    std::vector<std::string> sysexIds;
    // (input name, output name) pairs; a HID script holds its device name twice.
    std::vector<std::pair<std::string, std::string>> midiNames;

    bool operator==(const ZBControllerScriptInfo& other) const = default;
};
