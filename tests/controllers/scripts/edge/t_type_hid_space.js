// Test script: "hid " with a trailing space is not a HID type word.
function getLanguageVersion() { return 1; }
function getControllerType() { return "hid "; }
function getSupportedHidDeviceVID(index) { return 0x0ABC; }
function getSupportedHidDevicePID(index) { return 0x0DEF; }
