// A MIDI pad controller for two decks, with a light under every pad.
//
// The device has eight pads per deck. Pads send notes 36 to 43: on MIDI channel 1 for the first
// deck and channel 2 for the second (the script sees channels 0 and 1). A pad sends a note-on
// when pressed and a note-off, or a note-on of velocity 0, when released. It lights when it
// receives a note-on of velocity 127 on its own note and channel, and goes dark at velocity 0.

// --- What the program asks once, when it reads the script ---------------------------------------

function getLanguageVersion() { return 1; }
function getFileVersion() { return 1; }
function getTotalDecks() { return 2; }
function getControllerUserFriendlyName() { return "Example Pad Controller"; }
function getControllerType() { return "midi"; }

// Placeholder USB ids that stand for no device we know of: put your device's here (lsusb shows
// them as vendor:product). The port names are asked when the device gives no USB ids and does
// not answer the identity request.
function getSupportedMidiDeviceVID(index) { return 0xFFFF; }
function getSupportedMidiDevicePID(index) { return 0x0001; }
function getSupportedMidiDeviceNameForInput(index) { return "Example Pad"; }
function getSupportedMidiDeviceNameForOutput(index) { return "Example Pad"; }

// --- The pads -----------------------------------------------------------------------------------

var NOTE_OFF = 0x80;
var NOTE_ON = 0x90;
var FIRST_PAD_NOTE = 36;

// The pads of one deck in note order: the action a pad presses and the value that lights it
// (none for sync, which has no light of its own).
var pads = [
    { action: "deckPlayPause", light: "play" },
    { action: "deckCue",       light: "cue" },
    { action: "deckSync",      light: "" },
    { action: "deckLoop4",     light: "looping" },
    { action: "deckCuePos1",   light: "cuepos1" },
    { action: "deckCuePos2",   light: "cuepos2" },
    { action: "deckCuePos3",   light: "cuepos3" },
    { action: "deckCuePos4",   light: "cuepos4" }
];

function setLight(id, deck, pad, on) {
    sendMidi(id, NOTE_ON, deck, FIRST_PAD_NOTE + pad, on ? 127 : 0);
}

function setAllLights(id, on) {
    for (var deck = 0; deck < 2; ++deck)
        for (var pad = 0; pad < pads.length; ++pad)
            setLight(id, deck, pad, on);
}

// --- Callbacks ----------------------------------------------------------------------------------

function controllerInit(id) {
    setAllLights(id, false);
    // Every value once as it stands now, so the lights start right.
    callSendAllNotifications(id, 1);
}

function controllerDeinit(id) {
    setAllLights(id, false);
}

function messageReceived(id, status, channel, data1, data2) {
    var pad = data1 - FIRST_PAD_NOTE;
    if (channel > 1 || pad < 0 || pad >= pads.length)
        return;
    // A velocity above 0 presses the button, 0 releases it.
    if (status == NOTE_ON)
        call(pads[pad].action, channel, data2);
    else if (status == NOTE_OFF)
        call(pads[pad].action, channel, 0);
}

function notificationReceived(id, name, deck, state, value, text) {
    if (deck < 0 || deck > 1)
        return;
    for (var pad = 0; pad < pads.length; ++pad)
        if (pads[pad].light == name)
            setLight(id, deck, pad, state > 0);
}
