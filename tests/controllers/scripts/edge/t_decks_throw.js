// Test script: getTotalDecks throws.
function getLanguageVersion() { return 1; }
function getTotalDecks() { throw new Error("no decks here"); }
function getControllerUserFriendlyName() { return "Test Decks Throw"; }
