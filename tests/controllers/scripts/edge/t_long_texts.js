// Test script: texts longer than the 127 bytes an entry keeps; the cut falls inside a two-byte
// character (126 ASCII letters, then "é").
function getLanguageVersion() { return 1; }
function getControllerUserFriendlyName() { return "N".repeat(126) + "\u00e9\u00e9"; }
function getSupportedMidiDeviceNameForInput(index) { return "I".repeat(125) + "\u20ac"; }
function getSupportedMidiDeviceNameForOutput(index) { return "O".repeat(200); }
