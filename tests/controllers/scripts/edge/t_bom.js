// Test script: starts with a UTF-8 byte order mark.
function getLanguageVersion() { return 1; }
function getControllerUserFriendlyName() { return "Test BOM é"; }
