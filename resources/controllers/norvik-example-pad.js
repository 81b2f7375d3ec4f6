// Example controller script for NorvikDecks.
//
// A controller script tells the program which devices it serves and what to do with their
// messages. The program runs every script in its "controllers" folder and in your own
// "Controllers" folder once, asking the functions below; scripts in your own folder win when
// both claim the same device. Copy this file into your "Controllers" folder to start your own.
//
// This example serves an imaginary device whose MIDI ports are named "Norvik Example Pad"; no
// real hardware carries that name, so it never takes over a controller you own.

// The language of this script: the program only runs scripts that answer 1.
function getLanguageVersion() { return 1; }

// Your own number for this file's revisions; the program does not use it.
function getFileVersion() { return 1; }

// How many decks the controller drives. A second controller with the same script starts at the
// deck after these.
function getTotalDecks() { return 2; }

// The name shown for the controller.
function getControllerUserFriendlyName() { return "Norvik Example Pad"; }

// "midi" for a MIDI controller; "HID" for a controller spoken to through USB HID reports.
function getControllerType() { return "midi"; }

// USB vendor and product ids of the device (up to two pairs, ...VID2/...PID2). A pair counts only
// when both numbers are set; this example has none.
function getSupportedMidiDeviceVID(index) { return 0; }
function getSupportedMidiDevicePID(index) { return 0; }

// The start of the device's reply to a MIDI identity request, as upper-case hexadecimal digits
// from its sixth byte on (manufacturer and family). Leave empty when unknown.
function getSupportedMidiSysExIdString(index) { return ""; }

// The names of the device's MIDI input and output ports, compared without regard to case.
function getSupportedMidiDeviceNameForInput(index) { return "Norvik Example Pad"; }
function getSupportedMidiDeviceNameForOutput(index) { return "Norvik Example Pad"; }
