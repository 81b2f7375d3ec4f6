// Test script: a MIDI controller known by its identity reply (manufacturer and family bytes).
function getLanguageVersion() { return 1; }
function getTotalDecks() { return 2; }
function getControllerUserFriendlyName() { return "Test MIDI SysEx"; }
function getSupportedMidiSysExIdString(index) { return "002A3B4C"; }
