// Test script: a MIDI controller known by its USB ids. Every metadata function reports its call
// through testLog (registered by the tests only), so a test can see what was asked and in which
// order.
function note(name) { if (typeof testLog === "function") testLog(name); }

function getLanguageVersion() { note("getLanguageVersion"); return 1; }
function getFileVersion() { note("getFileVersion"); return 3; }
function getTotalDecks() { note("getTotalDecks"); return 4; }
function getControllerUserFriendlyName() { note("getControllerUserFriendlyName"); return "Test MIDI USB"; }
function getControllerType() { note("getControllerType"); return "midi"; }
function getSupportedMidiDeviceVID(index) { note("getSupportedMidiDeviceVID"); return 0x1234; }
function getSupportedMidiDevicePID(index) { note("getSupportedMidiDevicePID"); return 0x5678; }
function getSupportedMidiDeviceVID2(index) { note("getSupportedMidiDeviceVID2"); return 0x1234; }
function getSupportedMidiDevicePID2(index) { note("getSupportedMidiDevicePID2"); return 0x5679; }
// HID metadata of a MIDI script is asked but not kept.
function getSupportedHidDeviceVID(index) { note("getSupportedHidDeviceVID"); return 0x0999; }
function getSupportedHidDevicePID(index) { note("getSupportedHidDevicePID"); return 0x0888; }
function getSupportedHidDeviceName(index) { note("getSupportedHidDeviceName"); return "not kept"; }
function getSupportedMidiSysExIdString(index) { note("getSupportedMidiSysExIdString"); return "00112233"; }
function getSupportedMidiSysExIdString2(index) { note("getSupportedMidiSysExIdString2"); return "44556677"; }
function getSupportedMidiDeviceNameForInput(index) { note("getSupportedMidiDeviceNameForInput"); return "USB Test In"; }
function getSupportedMidiDeviceNameForOutput(index) { note("getSupportedMidiDeviceNameForOutput"); return "USB Test Out"; }
function getSupportedMidiDeviceNameForInput2(index) { note("getSupportedMidiDeviceNameForInput2"); return ""; }
function getSupportedMidiDeviceNameForOutput2(index) { note("getSupportedMidiDeviceNameForOutput2"); return "USB Test Out 2"; }
