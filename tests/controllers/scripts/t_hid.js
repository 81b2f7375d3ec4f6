// Test script: a HID controller with two id pairs and a device name.
function getLanguageVersion() { return 1; }
function getTotalDecks() { return 2; }
function getControllerUserFriendlyName() { return "Test HID"; }
function getControllerType() { return "HID"; }
function getSupportedHidDeviceVID(index) { return 0x0ABC; }
function getSupportedHidDevicePID(index) { return 0x0DEF; }
function getSupportedHidDeviceVID2(index) { return 0x0ABC; }
function getSupportedHidDevicePID2(index) { return 0x0DF0; }
function getSupportedHidDeviceName(index) { return "Norvik Test HID Deck"; }
// MIDI metadata of a HID script is asked but not kept.
function getSupportedMidiDeviceVID(index) { return 0x1111; }
function getSupportedMidiDevicePID(index) { return 0x2222; }
function getSupportedMidiSysExIdString(index) { return "7E7E7E7E"; }
