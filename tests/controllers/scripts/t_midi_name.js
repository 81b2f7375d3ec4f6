// Test script: a MIDI controller known by its port names only.
function getLanguageVersion() { return 1; }
function getControllerUserFriendlyName() { return "Test MIDI Name"; }
function getControllerType() { return "MIDI"; }
function getSupportedMidiDeviceNameForInput(index) { return "Norvik Test Pad MIDI 1"; }
function getSupportedMidiDeviceNameForOutput(index) { return "Norvik Test Pad MIDI 1 Out"; }
function getSupportedMidiDeviceNameForInput2(index) { return "Norvik Test Pad Alt"; }
function getSupportedMidiDeviceNameForOutput2(index) { return ""; }
