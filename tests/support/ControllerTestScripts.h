#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// Controller scripts for the controller manager's tests and benchmark, written into a controller
// folder: a MIDI script and a HID script whose callbacks report through note(text), a function
// the test registers (scripts without it stay silent).

inline constexpr int32_t kTestMidiVendor = 0x1234;
inline constexpr int32_t kTestMidiProduct = 0x5678;
inline constexpr int32_t kTestHidVendor = 0x0ABC;
inline constexpr int32_t kTestHidProduct = 0x0DEF;

// kind is "midi" or "hid"; vendorId and productId the device the script serves.
inline std::string makeCallbackScript(const std::string& kind, int32_t vendorId, int32_t productId)
{
    const std::string prefix = kind == "hid" ? "Hid" : "Midi";
    char ids[200];
    std::snprintf(ids, sizeof ids,
                  "function getSupported%sDeviceVID(index) { return %d; }\n"
                  "function getSupported%sDevicePID(index) { return %d; }\n",
                  prefix.c_str(), vendorId, prefix.c_str(), productId);
    return "function report(text) { if (typeof note === \"function\") note(text); }\n"
           "function getLanguageVersion() { return 1; }\n"
           "function getTotalDecks() { return 2; }\n"
           "function getControllerUserFriendlyName() { return \"Test " + kind + "\"; }\n"
           "function getControllerType() { return \"" + kind + "\"; }\n" + ids +
           "function controllerInit(id) { report(\"init \" + id); }\n"
           "function controllerDeinit(id) { report(\"deinit \" + id); debug(\"deinit \" + id); }\n"
           "function messageReceived(id, status, channel, data1, data2) {\n"
           "  report(\"message \" + id + \" \" + status + \" \" + channel + \" \" + data1 + \" \" + data2);\n"
           "}\n"
           "function timerTick(id) { report(\"tick \" + id); }\n";
}

inline void writeScriptFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// t_midi_usb.js for kTestMidiVendor:kTestMidiProduct and t_hid.js for kTestHidVendor:
// kTestHidProduct; folder ends with a separator.
inline void writeControllerTestScripts(const std::string& folder)
{
    writeScriptFile(folder + "t_midi_usb.js", makeCallbackScript("midi", kTestMidiVendor, kTestMidiProduct));
    writeScriptFile(folder + "t_hid.js", makeCallbackScript("hid", kTestHidVendor, kTestHidProduct));
}
