// Test script: the user's own copy claiming the same ids as t_midi_usb.js; it must win.
function getLanguageVersion() { return 1; }
function getControllerUserFriendlyName() { return "User MIDI USB"; }
function getSupportedMidiDeviceVID(index) { return 0x1234; }
function getSupportedMidiDevicePID(index) { return 0x5678; }
