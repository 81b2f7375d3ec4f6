// A HID controller for two decks: play and cue buttons with lights, a volume fader per deck, a
// crossfader and a jog wheel per deck.
//
// The device sends input report 1, seven bytes:
//   byte 0      the report number, 1
//   byte 1      buttons, one bit each from the top: play 1, cue 1, play 2, cue 2
//   bytes 2, 3  the volume faders of decks 1 and 2, 0 to 255
//   byte 4      the crossfader, 0 to 255
//   bytes 5, 6  the jog wheels of decks 1 and 2, counters that step once per notch and wrap
// and takes an output report of five bytes: report number 0, then the lights play 1, cue 1,
// play 2 and cue 2, each 0 (dark) to 127 (bright).

// --- What the program asks once, when it reads the script ---------------------------------------

function getLanguageVersion() { return 1; }
function getFileVersion() { return 1; }
function getTotalDecks() { return 2; }
function getControllerUserFriendlyName() { return "Example HID Controller"; }
function getControllerType() { return "HID"; }

// A HID device is found by its USB ids alone. These placeholders stand for no device we know of:
// put your device's here (lsusb shows them as vendor:product).
function getSupportedHidDeviceVID(index) { return 0xFFFF; }
function getSupportedHidDevicePID(index) { return 0x0002; }

// --- Pages --------------------------------------------------------------------------------------

var BRIGHT = 127;
var pagesDefined = false;

function definePages(id) {
    // Input: the report whose first byte is 1. Bit offsets count from the top bit of byte 0, so
    // the top bit of byte 1 is bit 8.
    defineHidPage(id, "controls", 1);
    defineHidPageDetect(id, "controls", "ubyte", 0, 1, 1);
    for (var deck = 0; deck < 2; ++deck) {
        defineHidPageAction(id, "controls", "play", deck, "bit", 8 + 2 * deck);
        defineHidPageAction(id, "controls", "cue", deck, "bit", 9 + 2 * deck);
        defineHidPageAction(id, "controls", "volume", deck, "ubyte", 2 + deck);
        // An encoder reports the steps between two reports, not its position.
        defineHidPageAction(id, "controls", "jog", deck, "ubyte", 5 + deck, 1, 0, 255, "encoder");
    }
    defineHidPageAction(id, "controls", "crossfader", -1, "ubyte", 4);

    // Output: offsets count from the byte after the report number.
    defineHidPage(id, "lights", 0);
    for (var deck = 0; deck < 2; ++deck) {
        defineHidPageAction(id, "lights", "play", deck, "ubyte", 2 * deck);
        defineHidPageAction(id, "lights", "cue", deck, "ubyte", 2 * deck + 1);
    }
    pagesDefined = true;
}

// --- Callbacks ----------------------------------------------------------------------------------

function controllerInit(id) {
    definePages(id);
    // Every value once as it stands now, so the lights start right.
    callSendAllNotifications(id, 1);
}

function controllerDeinit(id) {
    // No tick follows to send the light page: the dark report goes out directly.
    sendHid(id, [0, 0, 0, 0, 0], 5);
}

function actionReceived(id, name, deck, value) {
    if (name == "play")
        call("deckPlayPause", deck, value > 0 ? 127 : 0);
    else if (name == "cue")
        call("deckCue", deck, value > 0 ? 127 : 0);
    else if (name == "volume")
        call("setDeckVolume", deck, Math.round(value * 127));
    else if (name == "crossfader")
        call("setCrossfader", Math.round(value * 127));
    else if (name == "jog")
        call("moveDeckJogWheel", deck, value);
}

function notificationReceived(id, name, deck, state, value, text) {
    // A notification may come before controllerInit has defined the pages.
    if (!pagesDefined || deck < 0 || deck > 1)
        return;
    if (name == "play" || name == "cue")
        callHidPageAction(id, name, deck, state > 0 ? BRIGHT : 0);
}
