// Test script: no language version at all.
function getControllerUserFriendlyName() { return "Test No Version"; }
