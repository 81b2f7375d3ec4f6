// Test script: a vendor id without a product id gives no id pair.
function getLanguageVersion() { return 1; }
function getSupportedMidiDeviceVID(index) { return 0x1234; }
function getSupportedMidiDevicePID(index) { return 0; }
