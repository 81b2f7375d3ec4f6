// The native functions of the controller and skin scripts: each is a short translation from a
// script call to a deck player, the mixer, a sampler slot, a list or a skin control.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <wx/event.h>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBThread.h"
#include "common/ZBVocabulary.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "gui/CCatchEventsDialog.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/shell/ControlAccess.h"
#include "controllers/ZBControllerAction.h"
#include "controllers/ZBSkinScripts.h"
#include "main_dj/shell/AudioDeviceServices.h"
#include "main_dj/controllers/ControllerFeedback.h"
#include "main_dj/controllers/ControllerScriptFunctions.h"
#include "main_dj/controllers/ControllerScriptInterface.h"
#include "main_dj/shell/ExtraScreens.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/mixer/SamplerControls.h"
#include "main_dj/shell/MainSkinLock.h"

namespace {

// The BPM dialog's "OK" and "Tap Beat" buttons.
constexpr int kDialogOkButton = 5100;
constexpr int kDialogTapButton = 10110;
// A controller's press: the upper half of the 0..127 range.
constexpr int32_t kPressThreshold = 64;
constexpr int32_t kPitchStep = 5;   // 0.05 % a step
// Fills in for a resolution of zero or less in resolutionOf, and stands in the function table's
// rows for the three jog wheel functions.
constexpr int32_t kDefaultResolution = 100;

// Null for a deck other than 0 and 1, so a script's deck number never indexes past the array. The
// entry itself can be null too, which is why the handlers test the result and not the deck.
CSoundSource* playerOf(int32_t deck)
{
    return deck == 0 || deck == 1 ? deckPlayers[deck] : nullptr;
}

// Runs work with the main skin's control of that name and deck, under the skin lock.
void withMainControl(const char* name, int32_t deck, const std::function<void(ZBDrawNode*)>& work)
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return;
    // The lookup and the work run under one lock, so work must finish with the node before it
    // returns and must not keep the pointer.
    ZBSkin::LockGuard guard(*skin);
    if (ZBDrawNode* node = skin->getControl(getActionId(name), deck))
        work(node);
}

// The list handlers end with this, even when the focus or cursor stayed where it was. deckLBLoad
// calls it only on its browser path.
void notifyListBrowsing()
{
    setControllerValue("lbBrowsing", -1, 1, 0.0, nullptr);
}

// --- Decks --------------------------------------------------------------------------------------

void deckSetCFAssign(int32_t value1, int32_t, int32_t deck, ZBSkin*)
{
    // 0 side A, 1 thru, 2 side B.
    constexpr int32_t sides[] = {0, -1, 1};
    // The range test comes before the array is indexed: value1 2 on deck 0 becomes
    // setCrossfaderAssign(1, 0), while 3 or -1 does nothing.
    if (mixer && value1 >= 0 && value1 <= 2 && playerOf(deck))
        mixer->setCrossfaderAssign(sides[value1], deck);
}

// Presses the deck's BPM button while no dialog is open; a press on an open dialog closes it or
// clicks its button childId (0: close).
void bpmDialogPress(int32_t value1, int32_t deck, int childId)
{
    // The open dialog decides the path, so the same controller button first opens the BPM editor
    // and later acts on it. All three BPM functions come through here and differ only in childId.
    CCatchEventsDialog* dialog = getOpenDialog();
    if (!dialog) {
        // The value goes on as it came, without the press threshold, so the deck's button also
        // gets the releases. In sendControllerButtonEvent -1 means a press and a release, and -2
        // sets the light.
        sendControllerButtonEvent(getActionId("deck_edit_bpm"), deck, value1, 0);
        return;
    }
    // Drops releases while a dialog is open. If a press of 127 opens the dialog, the 0 that
    // follows finds it open and would close it at once without this test.
    if (value1 < kPressThreshold)
        return;
    if (childId == 0) {
        dialog->Close();   // a close request: the dialog may refuse it
        return;
    }
    // A dialog without such a child ignores the press. ProcessEvent runs the button's handlers
    // before it returns, and as a command event the click also travels up to the dialog when the
    // button leaves it unhandled.
    if (wxWindow* child = dialog->FindWindow(childId)) {
        wxCommandEvent click(wxEVT_BUTTON, childId);
        click.SetEventObject(child);
        child->GetEventHandler()->ProcessEvent(click);
    }
}

// Child 0 makes the second press a close request, so one button opens and closes the dialog.
void deckEditBpm(int32_t value1, int32_t, int32_t deck, ZBSkin*)
{
    bpmDialogPress(value1, deck, 0);
}

// With no dialog open this acts just like deckEditBpm, since the child id counts only once there
// is a dialog.
void deckSaveBpm(int32_t value1, int32_t, int32_t deck, ZBSkin*)
{
    bpmDialogPress(value1, deck, kDialogOkButton);
}

// Queued for the main task dispatch instead of run in the call. Whether a dialog is open is
// therefore decided when the task runs, not when the script asked.
void deckTapBpm(int32_t value1, int32_t, int32_t deck, ZBSkin*)
{
    ZBGlobalTaskDispatch::getInstance()->postToMain([value1, deck] { bpmDialogPress(value1, deck, kDialogTapButton); });
}

// A value1 of 3 takes 15 off the slider. From 0 it goes to -15, which the current BPM reads as a
// speed of 1 + 15 / 10000 = 1.0015.
void moveDeckPitch(int32_t value1, int32_t, int32_t deck, ZBSkin*)
{
    // The slider holds the pitch negated: a step up lowers it.
    withMainControl("deck_pitch", deck,
                    [value1](ZBDrawNode* node) { setValue(node, getValue(node) - kPitchStep * value1, true); });
}

// Any value but 0 only marks the wheel as touched; movement arrives through the jog functions
// below. Letting go ends the scratch first and then clears the touch.
void holdDeckJogWheel(int32_t value1, int32_t, int32_t deck, ZBSkin*)
{
    CSoundSource* player = playerOf(deck);
    if (!player)
        return;
    if (value1 != 0) {
        player->setJogTouched(true);
        return;
    }
    player->stopScratch();
    player->setJogTouched(false);
}

// Keeps a zero or negative resolution from a script away from the player's jog wheel calls; 0 and
// -1 both become 100.
int32_t resolutionOf(int32_t value2)
{
    return value2 > 0 ? value2 : kDefaultResolution;
}

// Differs from scratchDeckJW only in the fourth argument, false here and true there. A change to
// the other arguments belongs in both.
void moveDeckJogWheel(int32_t value1, int32_t value2, int32_t deck, ZBSkin*)
{
    if (CSoundSource* player = playerOf(deck))
        player->moveJogWheel(value1, CSoundSource::kScriptReference, 0, false, resolutionOf(value2));
}

void scratchDeckJW(int32_t value1, int32_t value2, int32_t deck, ZBSkin*)
{
    if (CSoundSource* player = playerOf(deck))
        player->moveJogWheel(value1, CSoundSource::kScriptReference, 0, true, resolutionOf(value2));
}

// Has its own player call, which takes neither the script reference nor the flag that separates
// the two functions above.
void searchDeckJW(int32_t value1, int32_t value2, int32_t deck, ZBSkin*)
{
    if (CSoundSource* player = playerOf(deck))
        player->searchJogWheel(value1, resolutionOf(value2));
}

// One button with two jobs: with the focus on the browser it opens or closes the selected entry,
// otherwise it loads onto the deck. value1 is not looked at, so a call acts whatever value it
// carries.
void deckLBLoad(int32_t, int32_t, int32_t deck, ZBSkin*)
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return;
    ZBSkin::LockGuard guard(*skin);
    // The cast gives null both for a skin without this control and for a control of another class.
    // Either way the function stops, so nothing is loaded without a browser.
    auto* browser = dynamic_cast<ZBNodeBrowser*>(skin->getControl(getActionId("browser"), -1));
    if (!browser)
        return;
    if (skin->getFocusNode() == browser) {
        browser->toggleSelectedExpand();
        notifyListBrowsing();
        return;
    }
    FDeckLoad(-1, -1, deck, nullptr);
}

// A positive value1 toggles a loop of that size, and zero or less leaves the loop with
// exitLoop(0). deckLoopInstant64ths has the same shape but starts the loop outright and leaves
// with exitLoop(1).
void deckLoopNormal64ths(int32_t value1, int32_t, int32_t deck, ZBSkin*)
{
    if (CSoundSource* player = playerOf(deck)) {
        if (value1 > 0)
            player->toggleBeatLoop(value1, true);
        else
            player->exitLoop(0);
    }
}

void deckLoopInstant64ths(int32_t value1, int32_t, int32_t deck, ZBSkin*)
{
    if (CSoundSource* player = playerOf(deck)) {
        if (value1 > 0)
            player->startLoop(value1);
        else
            player->exitLoop(1);
    }
}

void chooseUnitEffect(const char* dropDownName, int32_t row, int32_t deck)
{
    // Rows count from 0 and a unit offers ten. The drop-down's own count is tested as well,
    // because it may hold fewer: row 7 of a list of 5 entries is ignored.
    if (row < 0 || row > 9)
        return;
    withMainControl(dropDownName, deck, [row](ZBDrawNode* node) {
        if (auto* dropDown = dynamic_cast<ZBNodeDropDown*>(node); dropDown && row < dropDown->getItemCount())
            dropDown->setSelection(row, true);
    });
}

void deckSetFx1(int32_t value1, int32_t, int32_t deck, ZBSkin*)
{
    chooseUnitEffect("deck_fx1_choose_fx", value1, deck);
}

void deckSetFx2(int32_t value1, int32_t, int32_t deck, ZBSkin*)
{
    chooseUnitEffect("deck_fx2_choose_fx", value1, deck);
}

// --- Lists --------------------------------------------------------------------------------------

struct Lists {
    ZBSkin* skin = nullptr;
    ZBDrawNode* playlist = nullptr;
    ZBDrawNode* browser = nullptr;
    // May be null: withLists insists only on the other two. Handlers pass it through focus(),
    // which skips a null node.
    ZBDrawNode* sidelist = nullptr;
};

// Runs work on the main skin's lists under its lock; nothing without the playlist and browser.
void withLists(const std::function<void(const Lists&)>& work)
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return;
    ZBSkin::LockGuard guard(*skin);
    // These pointers are looked up afresh for each call and are meant for use inside work, while
    // the guard is still held.
    const Lists lists{skin, skin->getControl(getActionId("playlist"), -1),
                      skin->getControl(getActionId("browser"), -1), skin->getControl(getActionId("sidelist"), -1)};
    if (lists.playlist && lists.browser)
        work(lists);
}

// A null node leaves the focus where it is, as when lbListSelect wants a sidelist that the skin
// lacks.
void focus(const Lists& lists, ZBDrawNode* node)
{
    if (node)
        lists.skin->setFocusNode(node);
}

void lbMoveCursor(int32_t value1, int32_t, int32_t, ZBSkin*)
{
    withLists([value1](const Lists& lists) {
        // The null test in the second branch matters for skins without a sidelist: no focus and no
        // sidelist are both null and would compare equal. With the focus on any other node no
        // cursor moves.
        ZBDrawNode* focused = lists.skin->getFocusNode();
        if (focused == lists.browser) {
            static_cast<ZBNodeBrowser*>(focused)->moveCursor(value1);
            focus(lists, focused);
        } else if (focused && (focused == lists.playlist || focused == lists.sidelist)) {
            if (auto* list = dynamic_cast<ZBNodePlaylist*>(focused))
                list->moveCursor(value1);
            focus(lists, focused);
        }
        notifyListBrowsing();
    });
}

void lbBrowserSelect(int32_t, int32_t, int32_t, ZBSkin*)
{
    withLists([](const Lists& lists) {
        focus(lists, lists.browser);
        notifyListBrowsing();
    });
}

void lbListSelect(int32_t, int32_t, int32_t, ZBSkin*)
{
    withLists([](const Lists& lists) {
        // From the playlist the focus goes to the sidelist, and from anywhere else, the browser
        // included, to the playlist.
        focus(lists, lists.skin->getFocusNode() == lists.playlist ? lists.sidelist : lists.playlist);
        notifyListBrowsing();
    });
}

void lbToggleSelect(int32_t, int32_t, int32_t, ZBSkin*)
{
    withLists([](const Lists& lists) {
        ZBDrawNode* focused = lists.skin->getFocusNode();
        // Steps round from sidelist to browser to playlist and back to the sidelist; any other
        // focus starts at the sidelist. Without a sidelist the round stops at the playlist, since
        // focus() skips null. The extra sidelist test keeps a null focus from passing for a
        // missing sidelist.
        ZBDrawNode* next = focused == lists.sidelist && lists.sidelist ? lists.browser
                           : focused == lists.browser                  ? lists.playlist
                                                                       : lists.sidelist;
        focus(lists, next);
        notifyListBrowsing();
    });
}

// --- Recording, samplers, preferences -----------------------------------------------------------

void record(int32_t value1, int32_t, int32_t, ZBSkin*)
{
    // Acts on the release, value 0, and ignores the press, so one push of a button toggles
    // recording once.
    if (value1 != 0)
        return;
    // The switch is read when the task runs, so two calls queued one after the other flip it twice
    // instead of both setting the same state.
    ZBGlobalTaskDispatch::getInstance()->postToMain([] {
        withMainControl("recording_audio", -1,
                        [](ZBDrawNode* node) { setSwitchState(node, !getSwitchState(node), true); });
    });
}

// Scripts count slots from 1 and the array from 0: slot 1 is samplerPlayers[0]. A slot outside
// 1..kSamplerSlots gives null, as does one without a player.
ZBSamplerPlayer* samplerOf(int32_t slot)
{
    return slot >= 1 && slot <= kSamplerSlots ? samplerPlayers[slot - 1] : nullptr;
}

void samplerPlay(int32_t value1, int32_t, int32_t, ZBSkin*)
{
    // Starting goes through playSamplerSlot, which takes the slot counted from 0, and not straight
    // to the player as samplerStop does.
    if (value1 >= 1 && value1 <= kSamplerSlots)
        playSamplerSlot(-1, value1 - 1, -1, nullptr);
}

void samplerStop(int32_t value1, int32_t, int32_t, ZBSkin*)
{
    if (ZBSamplerPlayer* sampler = samplerOf(value1)) {
        // Pauses first and then rewinds, so the jump to 0 does not happen while the sampler plays.
        sampler->playPause(false);
        sampler->setPosition(0);
    }
}

// Lets a pad play only while held: a press with value2 127 starts slot value1, and the release
// with 0 stops and rewinds it.
void samplerInstant(int32_t value1, int32_t value2, int32_t deck, ZBSkin* skin)
{
    if (value2 != 0)
        samplerPlay(value1, value2, deck, skin);
    else
        samplerStop(value1, value2, deck, skin);
}

void samplerVolume(int32_t value1, int32_t value2, int32_t, ZBSkin*)
{
    // Checked before the name is built, so only names of existing slots are looked up. Slot 3
    // gives "sampler3_vol", which is read from the global block, deck -1.
    if (value1 < 1 || value1 > kSamplerSlots)
        return;
    char name[32];
    std::snprintf(name, sizeof name, "sampler%d_vol", value1);
    withMainControl(name, -1, [value2](ZBDrawNode* node) { setValue(node, value2, true, true); });
}

// Stores value1 without a range test. Scripts read the same preference back as "pitchRange".
void setPitchRange(int32_t value1, int32_t, int32_t, ZBSkin*)
{
    if (ZBPreferences* preferences = getPreferences())
        preferences->setInt("PitchRange", value1, false, ZBPreferences::Program);
}

// --- The skin -----------------------------------------------------------------------------------

void setNodeVisible(int32_t value1, int32_t value2, ZBSkin* skin, bool visible)
{
    if (value2 < 0)
        return;
    // A call without a skin of its own falls back to the main window's; a skin script passes the
    // skin it belongs to.
    if (!skin)
        skin = mainWindowSkin();
    if (!skin)
        return;
    ZBSkin::LockGuard guard(*skin);
    ZBDrawNode* node = nullptr;
    // Below -1, value2 is a node id searched for in the skin. From -1 to 1, value1 is the deck and
    // value2 an action index: with blocks of 759, deck 1 and action 5 give (1 + 1) * 759 + 5 =
    // 1523. The upper limit on value2 keeps it from running into the next deck's block. A value1
    // above 1 finds nothing.
    if (value1 < -1)
        node = skin->findSkinNode(ZBString(), value2);
    else if (value1 <= 1 && value2 < ZBSkin::kControlStride)
        node = skin->getControlAt((value1 + 1) * ZBSkin::kControlStride + value2);
    if (node)
        node->setVisible(visible, false);
}

void hide(int32_t value1, int32_t value2, int32_t, ZBSkin* skin)
{
    setNodeVisible(value1, value2, skin, false);
}

void show(int32_t value1, int32_t value2, int32_t, ZBSkin* skin)
{
    setNodeVisible(value1, value2, skin, true);
}

// The whole frame and the skin wait while a script sleeps, so a sleep is kept short.
void sleepFor(int32_t value1, int32_t, int32_t, ZBSkin*)
{
    int32_t milliseconds = std::max(value1, 0);
    if (milliseconds > kMaxScriptSleepMs) {
        ZBLOG("script sleep of %d ms shortened to %d ms", milliseconds, kMaxScriptSleepMs);
        milliseconds = kMaxScriptSleepMs;
    }
    if (milliseconds > 0)
        ZBThread::sleep(milliseconds);
}

// Rows with true have handlers that act on a deck. The names are part of the script interface, and
// findActionHandler derives its own names from them, so renaming a row breaks scripts and action
// handlers alike.
constexpr ZBScriptFunction kFunctions[] = {
    {"deckSetCFAssign", true, 1, -1, deckSetCFAssign},
    {"deckEditBpm", true, 1, -1, deckEditBpm},
    {"deckSaveBpm", true, 1, -1, deckSaveBpm},
    {"deckTapBpm", true, 1, -1, deckTapBpm},
    {"moveDeckPitch", true, 2, -1, moveDeckPitch},
    {"holdDeckJogWheel", true, 1, -1, holdDeckJogWheel},
    {"moveDeckJogWheel", true, 2, kDefaultResolution, moveDeckJogWheel},
    {"scratchDeckJW", true, 2, kDefaultResolution, scratchDeckJW},
    {"searchDeckJW", true, 2, kDefaultResolution, searchDeckJW},
    {"deckLBLoad", true, 1, -1, deckLBLoad},
    {"deckLoopNormal64ths", true, 1, -1, deckLoopNormal64ths},
    {"deckLoopInstant64ths", true, 1, -1, deckLoopInstant64ths},
    {"deckSetFx1", true, 1, -1, deckSetFx1},
    {"deckSetFx2", true, 1, -1, deckSetFx2},
    {"lbMoveCursor", false, 1, -1, lbMoveCursor},
    {"lbBrowserSelect", false, 1, -1, lbBrowserSelect},
    {"lbListSelect", false, 1, -1, lbListSelect},
    {"lbToggleSelect", false, 1, -1, lbToggleSelect},
    {"record", false, 1, -1, record},
    {"samplerPlay", false, 1, -1, samplerPlay},
    {"samplerStop", false, 1, -1, samplerStop},
    {"samplerInstant", false, 1, -1, samplerInstant},
    {"samplerVolume", false, 1, -1, samplerVolume},
    {"setPitchRange", false, 1, -1, setPitchRange},
    {"hide", false, 1, -1, hide},
    {"show", false, 1, -1, show},
    {"sleep", false, 1, -1, sleepFor},
};

}  // namespace

// Compares case-sensitively and returns a pointer into the constant table, which stays valid for
// the whole run and is not to be freed. Null for a null or unknown name.
const ZBScriptFunction* findScriptFunction(const char* name)
{
    if (!name)
        return nullptr;
    for (const ZBScriptFunction& function : kFunctions)
        if (std::strcmp(function.name, name) == 0)
            return &function;
    return nullptr;
}

// True says only that the name was found and its handler ran. Handlers report nothing, so a call
// that changed nothing, for instance on a deck without a player, is true as well.
bool callScriptFunction(const char* name, int32_t value1, int32_t value2, int32_t deck, ZBSkin* skin)
{
    const ZBScriptFunction* function = findScriptFunction(name);
    if (!function)
        return false;
    function->handler(value1, value2, deck, skin);
    return true;
}

ZBScriptHandler findActionHandler(const char* handlerName)
{
    // Each handler is named after its action with "Callback" appended.
    static constexpr char kSuffix[] = "Callback";
    constexpr size_t kSuffixLength = sizeof kSuffix - 1;
    const size_t length = handlerName ? std::strlen(handlerName) : 0;
    // "deckLBLoadCallback" has 18 characters, so the first 10, "deckLBLoad", are looked up. The
    // length test comes first: it keeps the subtraction from wrapping, and turns away a bare
    // "Callback", which would leave an empty name.
    if (length <= kSuffixLength || std::strcmp(handlerName + length - kSuffixLength, kSuffix) != 0)
        return nullptr;
    const std::string action(handlerName, length - kSuffixLength);
    const ZBScriptFunction* function = findScriptFunction(action.c_str());
    return function ? function->handler : nullptr;
}

// The one shared table, created on first use. Its members are empty until they are installed, and
// calling an empty std::function throws, so installation has to come before the first script call.
ZBControllerScriptServices& controllerScriptServices()
{
    static ZBControllerScriptServices services;
    return services;
}

void installControllerScriptServices()
{
    ZBControllerScriptServices& services = controllerScriptServices();
    // The last argument, value2, is dropped here: the callback takes a single value.
    services.executeAction = [](int32_t kind, int32_t actionId, int32_t deck, int32_t value1, int32_t) {
        controllerCallFunctionCallback(kind, actionId, deck, value1, nullptr);
    };
    services.callNodeCommand = callNodeCommand;
    // getValue is overloaded, for a node and for a name, so the bare function name could not be
    // assigned. The lambda picks the version by name.
    services.getValue = [](const char* name, int32_t deck, int32_t* integerOut, double* doubleOut, char* text,
                           size_t capacity, int32_t scrollWindow) {
        return getValue(name, deck, integerOut, doubleOut, text, capacity, scrollWindow);
    };
    services.getControlIdByName = getControlIdByName;
    services.sendAllControllerStates = sendAllControllerStates;
    services.configureControllerAudio = [](const char* devices, const char* settings) {
        return configureControllerAudio(ZBString(devices), ZBString(settings));
    };
    services.openExtraScreen = [](const char* window, const char* screens) {
        return openExtraScreen(window, screens);
    };
    services.closeExtraScreen = [](const char* window) { return closeExtraScreen(window, true); };
    services.preferences = [] { return getPreferences(); };
    services.mainSkin = mainWindowSkin;
    services.skinOfScriptOwner = [](void* owner) { return skinScriptOwnerSkin(owner); };
    // Gives the action table a way to find handlers by name, so both actions and script calls end
    // in the same functions.
    installControllerActionHandlers(findActionHandler);
}
