// Test script: a byte order mark, then a syntax error.
function getLanguageVersion( { return 1; }
