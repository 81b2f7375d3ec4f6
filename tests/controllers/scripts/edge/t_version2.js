// Test script: a later language version this program does not speak.
function getLanguageVersion() { return 2; }
function getControllerUserFriendlyName() { return "Test Version 2"; }
