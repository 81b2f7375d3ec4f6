// Test script: "hId" is not one of the HID type words.
function getLanguageVersion() { return 1; }
function getControllerType() { return "hId"; }
