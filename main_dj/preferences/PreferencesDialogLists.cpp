/*
 * Fills the options window's lists from what the program knows: skins, sound devices, channel
 * routing, timecode systems and controllers. Each filler takes a wxWidgets list, returns or skips
 * it when it is null, and, apart from the skin list, clears it before adding items. The routing
 * lists depend on the device list, because they read the device name selected there. The
 * controller list gets its deck and script details from functions installed through
 * setControllerListFacts, kept under a mutex and copied before use.
 */
#include "main_dj/preferences/PreferencesDialogLists.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/window.h>

#include "common/ZBLanguage.h"
#include "common/ZBVocabulary.h"
#include "gui/PreferencesIds.h"
#include "gui/ZBSkinCatalog.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "soundio/ZBAudioDevices.h"
#include "soundio/ZBMidiDevices.h"

namespace {

// One flag for the whole process, not one for each choice: after the first filling, a second
// wxChoice passed to fillSkinsList stays empty until the flag is reset.
bool skinsListFilled = false;

std::mutex factsLock;
// Callers hold factsLock while they use the reference. The local static is built at the first
// call, so it is ready even if facts are installed during static initialisation.
ZBControllerListFacts& controllerFacts()
{
    static ZBControllerListFacts facts;
    return facts;
}

wxString fromUtf8(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

constexpr int kOutputRoutingIds[] = {kPrefsRoutingOutDeckAId, kPrefsRoutingOutDeckBId, kPrefsRoutingOutDeckCId,
                                     kPrefsRoutingOutDeckDId, kPrefsRoutingOutSamplerMicId,
                                     kPrefsRoutingOutHeadphonesId};
constexpr int kInputRoutingIds[] = {kPrefsRoutingInDeckAId, kPrefsRoutingInDeckBId, kPrefsRoutingInDeckCId,
                                    kPrefsRoutingInDeckDId, kPrefsRoutingInMicrophoneId};

// The buffer starts zeroed, so a call that writes nothing yields an empty name.
std::string channelName(bool output, int device, int channel)
{
    char name[128] = {};
    getAudioDeviceChannelName(output, device, channel, name);
    return name;
}

// "none", the pairs n + n+1 and the single channels of one direction of a device.
std::vector<wxString> routingItems(bool output, int device)
{
    // A negative device counts as having no channels, which leaves "none" as the single item.
    std::vector<wxString> items{"none"};
    const int channels = device < 0 ? 0 : output ? getAudioDeviceOutputChannels(device)
                                                 : getAudioDeviceInputChannels(device);
    char text[320];
    // Channels are shown counting from 1. With 5 channels the pairs are "1 + 2" and "3 + 4"; the
    // fifth has no partner and appears just among the mono items. With 4 channels "none" is item
    // 0, the pairs are 1 and 2, and "3 (mono)" is item 5, so positions shift with the channel
    // count.
    for (int pair = 0; pair < channels / 2; ++pair) {
        std::string first = channelName(output, device, 2 * pair);
        const std::string second = channelName(output, device, 2 * pair + 1);
        // The slash is added only between two names, so a device that names one channel or none
        // shows no stray separator.
        if (!first.empty() && !second.empty())
            first += " /";
        std::snprintf(text, sizeof text, "%d + %d  %s %s", 2 * pair + 1, 2 * pair + 2, first.c_str(), second.c_str());
        items.push_back(fromUtf8(text));
    }
    for (int channel = 0; channel < channels; ++channel) {
        std::snprintf(text, sizeof text, "%d (mono) %s", channel + 1, channelName(output, device, channel).c_str());
        items.push_back(fromUtf8(text));
    }
    return items;
}

void refill(wxWindow* dialog, int controlId, const std::vector<wxString>& items)
{
    auto* choice = dialog ? dynamic_cast<wxChoice*>(dialog->FindWindow(controlId)) : nullptr;
    if (!choice)
        return;
    // Clearing also drops the selection, and nothing is selected again here.
    choice->Clear();
    for (const wxString& item : items)
        choice->Append(item);
}

}  // namespace

void fillSkinsList(wxChoice* choice)
{
    // The skin loaded at start-up has scanned the catalogue already, so "filled once" is the
    // choice's own state, not the catalogue's.
    if (!choice || skinsListFilled)
        return;
    // Without a catalogue the flag stays false, so a later call can still fill the choice.
    ZBSkinCatalog* catalog = getSkinCatalog();
    if (!catalog)
        return;
    catalog->fillSkinList(choice, true);
    skinsListFilled = true;
}

void resetSkinsListForTesting()
{
    skinsListFilled = false;
}

int fillAudioDeviceChoice(wxChoice* choice, int32_t skinDropDown, int mode)
{
    const ZBString noAudio = getLanguageText(getTextId("txt_no_audio"));
    // Held to the end of the function, because the drop-down belongs to the skin and is used
    // throughout the loop.
    MainSkinLock lock;
    ZBSkin* skin = mainWindowSkin();
    auto* dropDown = skin && skinDropDown != kZBActionNone && skinDropDown >= 0
                         ? dynamic_cast<ZBNodeDropDown*>(skin->getControl(skinDropDown, -1))
                         : nullptr;
    if (dropDown) {
        dropDown->clearItems();
        dropDown->addItem(noAudio, 0);
    }
    if (choice) {
        choice->Clear();
        choice->Append(noAudio.toWxString());
    }
    // Devices without ASIO come first in the index order. With 3 of them and 2 ASIO drivers, mode
    // 0 walks indices 0 to 4 and the others 0 to 2, and the result is 3 in each mode.
    const int withoutAsio = getAudioDeviceCount(false);
    const int last = mode == 0 ? getAudioDeviceCount(true) : withoutAsio;
    char name[256];
    for (int index = 0; index < last; ++index) {
        const bool taken = mode <= 1   ? getAudioDeviceOutputChannels(index) > 0
                           : mode == 2 ? getAudioDeviceInputChannels(index) > 0
                                       : true;
        if (!taken || !getAudioDeviceName(index, name))
            continue;
        // The item value is the device index + 1, as 0 is "no audio". Devices may be skipped, so
        // the position in the wxChoice is no device index: if device 0 has no outputs and device 1
        // has, device 1 gets the value 2 but sits at position 1.
        if (dropDown)
            dropDown->addItem(ZBString(name), index + 1);
        if (choice)
            choice->Append(wxString::FromUTF8(name));
    }
    return withoutAsio;
}

void fillRoutingChoices(wxChoice* deviceChoice)
{
    if (!deviceChoice)
        return;
    // The device is found by its shown name, since the choice's positions do not follow the device
    // indices.
    const int device = findAudioDevice(deviceChoice->GetStringSelection().utf8_str(), false);
    wxWindow* dialog = deviceChoice->GetParent() ? wxGetTopLevelParent(deviceChoice) : nullptr;
    // Each direction's items are built once and shared by its choices, which avoids asking the
    // device for its channel names again for each of them.
    const std::vector<wxString> outputs = routingItems(true, device);
    const std::vector<wxString> inputs = routingItems(false, device);
    for (const int id : kOutputRoutingIds)
        refill(dialog, id, outputs);
    for (const int id : kInputRoutingIds)
        refill(dialog, id, inputs);
}

void fillTimecodeTypes(wxChoice* choice)
{
    if (!choice)
        return;
    static constexpr const wchar_t* kTypes[] = {
        L"Zembra%c native",
        L"MsPinky%c/Torq%c vinyl",
        L"MsPinky%c/Torq%c CD (gen.5)",
        L"MsPinky%c Vinyl (gen.1)",
        L"MsPinky%c Vinyl (gen.2)",
        L"MsPinky%c Vinyl (gen.3)",
        L"MsPinky%c Vinyl (gen.4)",
        L"MsPinky%c/KOVA%c Varda vinyl",
    };
    choice->Clear();
    for (const wchar_t* format : kTypes) {
        wxString item(format);
        // Replace changes each "%c" in the text, so the lines that name two products get both
        // trademark signs.
        item.Replace("%c", wxString(wxUniChar(0x2122)));
        choice->Append(item);
    }
}

void setControllerListFacts(ZBControllerListFacts facts)
{
    std::lock_guard guard(factsLock);
    controllerFacts() = std::move(facts);
}

std::string controllerListLine(const std::string& device, const char* kind, bool scripted, int baseDeck,
                               int deckCount)
{
    std::string line = device + "  |  " + kind;
    if (scripted)
        line += ", using script";
    // baseDeck counts from 0 and the text from 1: baseDeck 2 with deckCount 2 gives ", decks: 3 4
    // ", with the closing space. A count of 0 adds nothing.
    if (deckCount > 0) {
        line += deckCount == 1 ? ", deck: " : ", decks: ";
        for (int deck = 0; deck < deckCount; ++deck)
            line += std::to_string(baseDeck + deck + 1) + " ";
    }
    return line;
}

void fillControllersList(wxListBox* list)
{
    if (!list)
        return;
    ZBControllerListFacts facts;
    {
        std::lock_guard guard(factsLock);
        // Copied so that the functions run without the lock; one that installed new facts would
        // otherwise deadlock.
        facts = controllerFacts();
    }
    list->Clear();
    char name[256];
    for (int input = 0; input < getMidiInputCount(); ++input) {
        if (!copyMidiInputName(input, name, sizeof name))
            continue;
        // Zeroed for each input, so one that midiInfo says nothing about is listed without decks.
        // Decks can appear without a script, as the two are told separately.
        int baseDeck = 0, deckCount = 0;
        const bool scripted = facts.midiInfo && facts.midiInfo(input, &baseDeck, &deckCount);
        list->Append(fromUtf8(controllerListLine(name, "MIDI", scripted, baseDeck, deckCount)));
    }
    // Without a counting function there are no HID devices to walk, and the loop is skipped.
    const int hidDevices = facts.hidDeviceCount ? facts.hidDeviceCount() : 0;
    for (int device = 0; device < hidDevices; ++device) {
        int baseDeck = 0, deckCount = 0;
        std::string hidName;
        // An HID device is listed only while a scripted controller drives it.
        if (!facts.hidInfo || !facts.hidInfo(device, &baseDeck, &deckCount))
            continue;
        if (!facts.hidDeviceName || !facts.hidDeviceName(device, &hidName))
            continue;
        list->Append(fromUtf8(controllerListLine(hidName, "HID", true, baseDeck, deckCount)));
    }
}
