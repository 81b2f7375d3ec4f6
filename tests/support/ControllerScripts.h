#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Generated controller scripts for the catalogue's tests and benchmark: a MIDI script with a
// name and one USB id pair, padded with a comment to exactly size bytes (when size is larger
// than the script itself).
inline std::string makeControllerScript(const std::string& name, uint32_t vendorId, uint32_t productId,
                                        size_t size = 0)
{
    char ids[160];
    std::snprintf(ids, sizeof ids,
                  "function getSupportedMidiDeviceVID(index) { return %u; }\n"
                  "function getSupportedMidiDevicePID(index) { return %u; }\n",
                  vendorId, productId);
    std::string text = "function getLanguageVersion() { return 1; }\n"
                       "function getTotalDecks() { return 2; }\n"
                       "function getControllerUserFriendlyName() { return \"" + name + "\"; }\n" + ids +
                       "function getSupportedMidiDeviceNameForInput(index) { return \"" + name + " In\"; }\n"
                       "function getSupportedMidiDeviceNameForOutput(index) { return \"" + name + " Out\"; }\n";
    if (size > text.size() + 3) {
        text += "//";
        text.append(size - text.size() - 1, 'x');
        text += '\n';
    }
    return text;
}
