// Test script: "Hid" is one of the HID type words.
function getLanguageVersion() { return 1; }
function getControllerType() { return "Hid"; }
function getSupportedHidDeviceVID(index) { return 0x0ABC; }
function getSupportedHidDevicePID(index) { return 0x0DEF; }
