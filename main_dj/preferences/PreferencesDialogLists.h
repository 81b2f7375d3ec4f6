#pragma once

#include <cstdint>
#include <functional>
#include <string>

class wxChoice;
class wxListBox;
class wxWindow;

// The lists of the options window that the program fills: the skins, the sound devices and their
// channel routing, the timecode systems and the connected controllers. GUI thread.

// The skin choice: the installed skins of the catalogue, filled the first time the process asks
// for it; later calls leave the choice as it is.
void fillSkinsList(wxChoice* choice);
// Forgets that the skin choice was filled (tests).
void resetSkinsListForTesting();

// The sound devices of a mode: 0 devices with outputs (ASIO drivers included), 1 devices with
// outputs, 2 devices with inputs, above 2 every device (1 and up without ASIO drivers). The choice
// (may be null) and the skin drop-down of that action index (-1 for none) both start with
// "no audio"; the drop-down's items carry the device index + 1. Returns the number of devices
// without ASIO drivers.
int fillAudioDeviceChoice(wxChoice* choice, int32_t skinDropDown, int mode);

// The output and input routing choices of the dialog, for the device the choice shows: "none",
// then each pair of channels, then each single channel. Missing choices are skipped.
void fillRoutingChoices(wxChoice* deviceChoice);

// The eight timecode systems; the index is the "TimecodeType" value.
void fillTimecodeTypes(wxChoice* choice);

// What the controller layer tells of the devices it drives. midiInfo and hidInfo answer for a
// device index: true when a controller bound to it has a script; baseDeck and deckCount describe
// the controller's decks (deckCount 0: no controller bound). Null members mean: no controllers.
struct ZBControllerListFacts {
    std::function<bool(int midiInput, int* baseDeck, int* deckCount)> midiInfo;
    std::function<int()> hidDeviceCount;
    std::function<bool(int hidDevice, std::string* name)> hidDeviceName;
    std::function<bool(int hidDevice, int* baseDeck, int* deckCount)> hidInfo;
};
// Installed by the controller layer (and tests); an empty set removes them.
void setControllerListFacts(ZBControllerListFacts facts);

// The controller list: each MIDI input, then each HID device a scripted controller drives, with
// "  |  MIDI" or "  |  HID", ", using script" and the controller's decks.
void fillControllersList(wxListBox* list);
// One line of that list (for the tests).
std::string controllerListLine(const std::string& device, const char* kind, bool scripted, int baseDeck,
                               int deckCount);
