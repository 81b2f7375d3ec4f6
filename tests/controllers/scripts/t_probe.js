// Test script: answers only some metadata functions and reports every call through testLog,
// so a test can check which follow-up queries are skipped. No identity prefix and no input name:
// neither the second prefix nor any output name may be asked.
function note(name) { if (typeof testLog === "function") testLog(name); }

function getLanguageVersion() { note("getLanguageVersion"); return 1; }
function getControllerUserFriendlyName() { note("getControllerUserFriendlyName"); return "Test Probe"; }
function getSupportedMidiSysExIdString2(index) { note("getSupportedMidiSysExIdString2"); return "FFFF"; }
function getSupportedMidiDeviceNameForInput(index) { note("getSupportedMidiDeviceNameForInput"); return 7; }
function getSupportedMidiDeviceNameForOutput(index) { note("getSupportedMidiDeviceNameForOutput"); return "no"; }
function getSupportedMidiDeviceNameForInput2(index) { note("getSupportedMidiDeviceNameForInput2"); return "no"; }
function getSupportedMidiDeviceNameForOutput2(index) { note("getSupportedMidiDeviceNameForOutput2"); return "no"; }
