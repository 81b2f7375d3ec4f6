#include "main_dj/preferences/PreferenceChanges.h"

#include <cstring>
#include <string_view>
#include <utility>

#include <wx/choice.h>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "dsp/engine/ZBMixer.h"
#include "gui/PreferencesIds.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBPreferencesDialog.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/preferences/AudioDeviceChoices.h"
#include "main_dj/shell/AudioDeviceServices.h"
#include "main_dj/mixer/Automix.h"
#include "main_dj/lists/BrowserBranches.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckDisplays.h"
#include "main_dj/mixer/DeckEffectControls.h"
#include "main_dj/deck/DeckLoopsAndCues.h"
#include "main_dj/deck/DeckTransport.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/mixer/MixerControls.h"
#include "main_dj/preferences/PreferencesDialogLink.h"
#include "main_dj/preferences/PreferencesDialogLists.h"
#include "main_dj/video/PreviewFillerPlayer.h"
#include "main_dj/mixer/RecordingControls.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "main_dj/preferences/ShellPreferenceRows.h"
#include "soundio/ZBAudioDevices.h"
#include "main_dj/video/VideoControls.h"
#include "soundio/ZBPortAudioDevices.h"
#include "soundio/ZBStreamBackend.h"

namespace {

// One change as the listener hears it.
struct PreferenceChange {
    const char* name;
    ZBPreferenceType type;
    int32_t value;
    const char* text;
    ZBPreferences::NotificationSource source;
};

constexpr const char* kDeviceGoneMessage =
    "The audio device could not be found. Please re-connect it and restart the app or select a different audio "
    "device from Preferences/Options -> Audio Routing tab.";
// 5 seconds in units of 100 ns.
constexpr int64_t kDeviceGoneMessageDelay = 50000000;

void writeInt(const char* name, int32_t value)
{
    if (ZBPreferences* store = getPreferences())
        store->setInt(name, value, false, ZBPreferences::Program);
}

// Opens what the chosen devices changed to; the engine leaves alone what stayed.
void openChosenDevices(int mainOutput, int secondOutput, int input)
{
    if (audioEngine)
        audioEngine->openDevices(mainOutput, secondOutput, input, getAudioBlockSize(), 0, false);
}

// With the dialog: its device choices show the devices the settings resolve to, also a stored
// name whose card number has changed since (which no item's text equals).
void showResolvedDeviceChoices(int mainOutput, int secondOutput, int input)
{
    ZBPreferencesDialog::onGuiThread([mainOutput, secondOutput, input](ZBPreferencesDialog& dialog) {
        const std::pair<int, int> choices[] = {
            {kPrefsAudioDeviceId, mainOutput}, {kPrefsAudioDevice2Id, secondOutput}, {kPrefsAudioDevice3Id, input}};
        char name[256];
        for (const auto& [id, device] : choices) {
            auto* choice = dynamic_cast<wxChoice*>(dialog.FindWindow(id));
            if (choice && choice->GetSelection() == wxNOT_FOUND && device >= 0 && getAudioDeviceName(device, name))
                choice->SetStringSelection(wxString::FromUTF8(name));
        }
    });
}

void reopenWithCurrentChoices(const PreferenceChange&)
{
    int mainOutput, secondOutput, input;
    readAudioDeviceChoices(&mainOutput, &secondOutput, &input);
    showResolvedDeviceChoices(mainOutput, secondOutput, input);
    openChosenDevices(mainOutput, secondOutput, input);
    updateLatencyText(0);
}

// The routing that fits a main device's channel counts, for one routing setting; -1 for a name
// that is not a routing setting.
int32_t routingDefault(std::string_view name, int mainOutput)
{
    const int outputs = getAudioDeviceOutputChannels(mainOutput);
    const int inputs = getAudioDeviceInputChannels(mainOutput);
    const int32_t deckOut = outputs >= 2 ? 1 : 0;
    if (name == "RoutingOutHeadphones")
        return outputs >= 4 ? 2 : 0;
    if (name.starts_with("RoutingOutDeck") || name == "RoutingOutSamplerMic" || name.starts_with("RoutingOutZone"))
        return deckOut;
    if (name == "RoutingInDeckA")
        return inputs >= 2 ? 1 : 0;
    if (name == "RoutingInDeckB")
        return inputs >= 4 ? 2 : inputs >= 2 ? 1 : 0;
    if (name == "RoutingInDeckC")
        return inputs >= 6 ? 3 : 0;
    if (name == "RoutingInDeckD")
        return inputs >= 8 ? 4 : 0;
    if (name == "RoutingInMicrophone")
        return inputs >= 1 ? inputs / 2 + 1 : 0;
    return -1;
}

constexpr const char* kRoutingSettings[] = {
    "RoutingOutDeckA", "RoutingOutDeckB", "RoutingOutDeckC", "RoutingOutDeckD", "RoutingOutSamplerMic",
    "RoutingOutHeadphones", "RoutingOutZone2", "RoutingOutZone3", "RoutingOutZone4", "RoutingOutZone5",
    "RoutingInDeckA", "RoutingInDeckB", "RoutingInDeckC", "RoutingInDeckD", "RoutingInMicrophone"};

// A new main device brings routing that fits its channel counts; each write runs its own row.
void writeRoutingDefaults(int mainOutput)
{
    for (const char* name : kRoutingSettings)
        writeInt(name, routingDefault(name, mainOutput));
}

// A routing setting that holds no choice (negative) would leave its bus silent: with a main
// device chosen it takes that device's default instead, which runs the row again. True when it
// did.
bool replaceUnsetRouting(const PreferenceChange& change)
{
    if (change.type != ZBPreferenceType::Int || change.value >= 0)
        return false;
    int mainOutput, secondOutput, input;
    readAudioDeviceChoices(&mainOutput, &secondOutput, &input);
    if (mainOutput < 0)
        return false;
    writeInt(change.name, routingDefault(change.name, mainOutput));
    return true;
}

// With the dialog: the routing choices list the channels of the device its choice shows, and show
// the stored routing again (refilling a choice drops its selection).
void refreshDeviceRows()
{
    ZBPreferencesDialog::onGuiThread([](ZBPreferencesDialog& dialog) {
        fillRoutingChoices(dynamic_cast<wxChoice*>(dialog.FindWindow(kPrefsAudioDeviceId)));
        for (const char* name : kRoutingSettings)
            dialog.showStoredValue(name);
    });
}

// With the dialog: the driver's panel button only for an ASIO device, the block size only where
// the device takes one from us (not a WASAPI device).
void showDeviceControls(int mainOutput)
{
    const int streamDevices = getAudioDeviceCount(false);
    const bool asio = mainOutput >= streamDevices;
    const ZBPortAudioDeviceInfo* info =
        mainOutput >= 0 && mainOutput < streamDevices ? getPortAudioDeviceInfo(mainOutput) : nullptr;
    const bool wasapi = info && info->hostApiType == kZBHostApiWasapi;
    ZBPreferencesDialog::onGuiThread([asio, wasapi](ZBPreferencesDialog& dialog) {
        if (wxWindow* panel = dialog.FindWindow(kPrefsAsioPanelButtonId))
            panel->Show(asio);
        if (wxWindow* latency = dialog.FindWindow(kPrefsALatencyNewId))
            latency->Enable(!wasapi);
    });
}

void audioDeviceChanged(const PreferenceChange& change)
{
    if (change.source != ZBPreferences::Load)
        writeInt("ASplitStereoMode", 0);
    int mainOutput, secondOutput, input;
    readAudioDeviceChoices(&mainOutput, &secondOutput, &input);
    if (mainOutput < 0 && change.source == ZBPreferences::Load) {
        // The stored device is gone; start-up goes on and the user hears of it a little later.
        // Once the window is closing, a modal box would have no window to belong to and would
        // keep the process from exiting: it is logged instead. It belongs to the main window.
        ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
        dispatch->async_timeout(
            [] {
                if (mainWindow && mainWindow->isShown() && !shutdownStarted)
                    showMessageBox(ZBString(kDeviceGoneMessage), ZBString(), mainWindow->getToolkitWindow());
                else
                    ZBLOG("audio device missing; no message while the program shuts down");
                return false;
            },
            &dispatch->mainQueue, kDeviceGoneMessageDelay);
    }
    showResolvedDeviceChoices(mainOutput, secondOutput, input);
    refreshDeviceRows();
    openChosenDevices(mainOutput, secondOutput, input);
    showDeviceControls(mainOutput);
    if (change.source != ZBPreferences::Load)
        writeRoutingDefaults(mainOutput);
    updateLatencyText(1);
}

void splitStereoChanged(const PreferenceChange& change)
{
    if (!getPreferences() || change.source == ZBPreferences::Load)
        return;
    int mainOutput, secondOutput, input;
    readAudioDeviceChoices(&mainOutput, &secondOutput, &input);
    const int outputs = mainOutput >= 0 ? getAudioDeviceOutputChannels(mainOutput) : 0;
    int32_t decks = 0, headphones = 0;
    if (outputs >= 2 && change.value != 0) {
        decks = outputs / 2 + 1;
        headphones = outputs / 2 + 2;
    } else if (outputs >= 2) {
        decks = 1;
        headphones = outputs >= 4 ? 2 : 0;
    }
    for (const char* name : {"RoutingOutDeckA", "RoutingOutDeckB", "RoutingOutDeckC", "RoutingOutDeckD",
                             "RoutingOutSamplerMic"})
        writeInt(name, decks);
    writeInt("RoutingOutHeadphones", headphones);
}

template <int Deck>
void deckOutputRouting(const PreferenceChange& change)
{
    if (replaceUnsetRouting(change))
        return;
    if (audioEngine)
        audioEngine->setDeckOutputRouting(Deck, change.value);
    updateMasterFxNote();
}

template <int Deck>
void deckInputRouting(const PreferenceChange& change)
{
    if (replaceUnsetRouting(change))
        return;
    if (audioEngine)
        audioEngine->setDeckInputRouting(Deck, change.value);
    updateMasterFxNote();
}

void samplerMicRouting(const PreferenceChange& change)
{
    if (replaceUnsetRouting(change))
        return;
    if (audioEngine)
        audioEngine->setSamplerMicOutputRouting(change.value);
    updateMasterFxNote();
}

void headphonesRouting(const PreferenceChange& change)
{
    if (replaceUnsetRouting(change))
        return;
    if (audioEngine)
        audioEngine->setHeadphonesRouting(change.value);
    updateMasterFxNote();
}

void microphoneRouting(const PreferenceChange& change)
{
    if (replaceUnsetRouting(change))
        return;
    if (audioEngine)
        audioEngine->setMicInputRouting(change.value);
    updateMasterFxNote();
}

void nothing(const PreferenceChange&) {}

void userInterfaceChanged(const PreferenceChange& change)
{
    if (change.type == ZBPreferenceType::String && change.text)
        postSkinLoad(change.text);
}

void renderMaxFramerateChanged(const PreferenceChange& change)
{
    if (change.type == ZBPreferenceType::Int)
        renderMaxFramerate = change.value != 0;
}

void pitchRangeChanged(const PreferenceChange& change)
{
    applyPitchRange(0);
    applyPitchRange(1);
    setControllerValue("pitchRange", -1, change.value, 0, nullptr);
}

void remainingTimeChanged(const PreferenceChange& change)
{
    timeDisplayMode = change.value;
}

template <int32_t Deck>
void keyLockChanged(const PreferenceChange& change)
{
    applyKeyLock(Deck, change.value);
}

void slipModeForLoopsChanged(const PreferenceChange& change)
{
    applySlipModeForLoops(change.value != 0);
    setControllerValue("loopMode", -1, change.value, 0, nullptr);
}

// The skin's global control of that action name, or null; under the skin lock.
ZBDrawNode* skinControl(const char* name)
{
    ZBSkin* skin = mainWindowSkin();
    const int32_t id = getActionId(name);
    return skin && id != kZBActionNone ? skin->getControl(id, -1) : nullptr;
}

void crossfaderCurveChanged(const PreferenceChange& change)
{
    if (change.type != ZBPreferenceType::Int)
        return;
    if (mixer)
        mixer->setCrossfaderCurve(change.value, false);
    if (!getPreferencesDialog())
        return;
    // The slider's value callback runs; its release callback, which stores the setting, does
    // not, so the change does not come round again.
    MainSkinLock lock;
    if (ZBDrawNode* text = skinControl("cf_curve_val"))
        setText(text, crossfaderCurveText(change.value));
    if (ZBDrawNode* slider = skinControl("cf_curve"))
        setValue(slider, change.value, true, false);
}

void shadersOnTopChanged(const PreferenceChange& change)
{
    placeShaderLayer(change.value != 0);
}

void linkVideoFolderChanged(const PreferenceChange& change)
{
    scanLinkedVideoFolder(ZBString(change.text));
}

void fillerPlayerVolumeChanged(const PreferenceChange& change)
{
    if (change.type != ZBPreferenceType::Int)
        return;
    if (mixer && mixZoneMixerSlot >= 0) {
        mixer->setSourceVolume(mixZoneMixerSlot, change.value);
        ZBLOG("BMQFillerPlayerVolume fillerPlayerChIndex=%d, valuei=%d", mixZoneMixerSlot, change.value);
    }
    // The skin's volume slider follows unless it made the change.
    if (!getPreferencesDialog() || change.source == ZBPreferences::SkinControl)
        return;
    MainSkinLock lock;
    if (ZBDrawNode* slider = skinControl("filler_player_volume"))
        setValue(slider, change.value, true, false);
}

// Runs an action on a global track list node under the skin lock (already held when a skin
// control changed the preference); a missing window or node is skipped.
template <typename Action>
void withListNode(const char* name, Action action)
{
    ZBSkin* skin = mainWindowSkin();
    const int32_t id = getActionId(name);
    if (!skin || id == kZBActionNone)
        return;
    ZBSkin::LockGuard guard(*skin);
    if (auto* list = dynamic_cast<ZBNodePlaylist*>(skin->getControl(id, -1)))
        action(*list);
}

void fontAdjustChanged(const PreferenceChange& change)
{
    for (const char* name : {"playlist", "sidelist"})
        withListNode(name, [&change](ZBNodePlaylist& list) { list.setFontAdjust(change.value, false); });
}

template <const char* Name>
void viewModeChanged(const PreferenceChange& change)
{
    withListNode(Name, [&change](ZBNodePlaylist& list) { list.setViewMode(change.value); });
}

void keyColoursChanged(const PreferenceChange& change)
{
    for (const char* name : {"playlist", "sidelist"})
        withListNode(name, [&change](ZBNodePlaylist& list) { list.setDisplayOption(change.value != 0); });
    // The decks' key texts take the key colours or give them back at once.
    updateDeckKeyText(0);
    updateDeckKeyText(1);
}

// Switching sync lock off frees both decks; switching it on leaves them as they are.
void useSyncLockChanged(const PreferenceChange& change)
{
    if (change.type != ZBPreferenceType::Int || change.value != 0)
        return;
    for (CSoundSource* player : {deckPlayers[0], deckPlayers[1]})
        if (player)
            player->setSyncLock(false);
}

void limiterChanged(const PreferenceChange& change)
{
    if (change.type == ZBPreferenceType::Int)
        applyLimiterPreference(change.value);
}

void cutoffFilterChanged(const PreferenceChange&)
{
    applyCutoffFilterRange();
}

void automixOnChanged(const PreferenceChange& change)
{
    if (change.type == ZBPreferenceType::Int)
        applyAutoMixOn(change.value);
}

void automixFadeTimeChanged(const PreferenceChange& change)
{
    if (change.type == ZBPreferenceType::Int)
        applyAutoMixFadeTime(change.value);
}

constexpr char kPlaylist[] = "playlist";
constexpr char kSidelist[] = "sidelist";

struct PreferenceRow {
    std::string_view name;
    void (*apply)(const PreferenceChange& change);
};

void broadcastTypeChanged(const PreferenceChange& change)
{
    applyBroadcastTypeChange(change.value, change.source);
}

// Looked up by exact name; the first row of a name acts.
constexpr PreferenceRow kRows[] = {
    {"AudioDevice", audioDeviceChanged},
    {"AudioDevice2", reopenWithCurrentChoices},
    {"AudioDevice3", reopenWithCurrentChoices},
    {"ALatencyNew", reopenWithCurrentChoices},
    {"RoutingOutDeckA", deckOutputRouting<0>},
    {"RoutingOutDeckB", deckOutputRouting<1>},
    {"RoutingOutDeckC", deckOutputRouting<2>},
    {"RoutingOutDeckD", deckOutputRouting<3>},
    {"RoutingOutSamplerMic", samplerMicRouting},
    {"RoutingOutHeadphones", headphonesRouting},
    {"RoutingOutZone2", nothing},
    {"RoutingOutZone3", nothing},
    {"RoutingOutZone4", nothing},
    {"RoutingOutZone5", nothing},
    {"RoutingInDeckA", deckInputRouting<0>},
    {"RoutingInDeckB", deckInputRouting<1>},
    {"RoutingInDeckC", deckInputRouting<2>},
    {"RoutingInDeckD", deckInputRouting<3>},
    {"RoutingInMicrophone", microphoneRouting},
    {"ASplitStereoMode", splitStereoChanged},
    {"RenderMaxFramerate", renderMaxFramerateChanged},
    {"UserInterface", userInterfaceChanged},
    {"PitchRange", pitchRangeChanged},
    {"CutoffFilter", cutoffFilterChanged},
    {"Limiter", limiterChanged},
    {"RemainingTime", remainingTimeChanged},
    {"KeyLockA", keyLockChanged<0>},
    {"KeyLockB", keyLockChanged<1>},
    {"KeyLockC", keyLockChanged<2>},
    {"KeyLockD", keyLockChanged<3>},
    {"UseSlipModeForLoops", slipModeForLoopsChanged},
    {"CrossfaderCurve", crossfaderCurveChanged},
    {"BMQFillerPlayerVolume", fillerPlayerVolumeChanged},
    {"KeyNotationUseColors", keyColoursChanged},
    {"UseSyncLock", useSyncLockChanged},
    {"UserInterfaceFontAdjust", fontAdjustChanged},
    {"UserInterfaceDisplayModeCurrentList", viewModeChanged<kPlaylist>},
    {"UserInterfaceDisplayModeSideList", viewModeChanged<kSidelist>},
    {"AutoMixOn", automixOnChanged},
    {"AutoMixFadeTime", automixFadeTimeChanged},
    {"BroadcastType", broadcastTypeChanged},
    {"BMQEnableFillerPlayer", [](const PreferenceChange& change) { applyFillerPlayerSetting(change.value); }},
    {"Random", [](const PreferenceChange& change) { applyRandomSetting(change.value); }},
    {"ShadersOnTop", shadersOnTopChanged},
    {"LinkVideoFolder", linkVideoFolderChanged},
};

}  // namespace

void onPreferenceChanged(void*, const char* name, ZBPreferenceType type, int32_t intValue, float, const char* text,
                         ZBPreferences::NotificationSource source)
{
    if (!name)
        return;
    // The options window shows the change first, with its value label.
    if (ZBPreferencesDialog* dialog = getPreferencesDialog()) {
        dialog->preferenceHasChanged(name, source);
        showPreferenceLabel(name);
    }
    const PreferenceChange change{name, type, intValue, text, source};
    for (const PreferenceRow& row : kRows)
        if (row.name == name) {
            row.apply(change);
            return;
        }
    if (applyBrowserBranchPreference(name, type, intValue))
        return;
    applyShellPreferenceRow(name, type, intValue, text, source);
}
