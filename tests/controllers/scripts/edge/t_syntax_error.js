// Test script: does not compile.
function getLanguageVersion() { return 1;
