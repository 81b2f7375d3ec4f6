/*
 * Attaches callbacks, tags and start-up state to the nodes of a skin, which are looked up by
 * action name and deck. Binding rows go through applyRow, which resolves callback names and fills
 * slots; helpers built on forEachNode then set ranges, values, texts and hints. Order matters: a
 * value set with notify runs the callback in the slot, so rows are applied before states. The
 * three bind functions take the skin lock themselves, and the first leaves a hook that redoes the
 * panels after a skin load. The callbacks at the end run later, when their controls are used.
 */
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/preferences/PreferencesBringUp.h"

#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBVocabulary.h"
#include "controllers/ZBControllerManager.h"
#include "gui/ZBKeyCodes.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodeEditText.h"
#include "gui_nodes/ZBNodeJogWheel.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "gui_nodes/ZBNodeSoundDisplay.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlBindingTable.h"
#include "main_dj/mixer/DeckEffectTable.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "main_dj/shell/SkinPanels.h"

#define BINDLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

int32_t crossfadersLocked = 1;
// Indexed by deck, then by unit: deckChosenEffect[1][0] is the first FX unit of the second deck
// and starts at 2. bindDeckStates uses the number as the selection in a drop-down filled from
// deckEffectTable, so reordering that table changes which effect is chosen at start.
int32_t deckChosenEffect[2][2] = {{2, 0}, {2, 0}};

namespace {

// The decks a control exists for: -1 alone for a global control, else 0 and 1.
std::vector<int32_t> decksOf(int32_t actionId)
{
    // A flag of 1 marks a control without a deck. Any other flag gives both decks, so an action
    // that indexes a per-deck array relies on its control not having flag 1.
    if (getActionFlag(actionId) == 1)
        return {-1};
    return {0, 1};
}

// Runs action on the node of the control for each of its decks; missing nodes are logged by
// findControl and skipped.
template <typename Action>
void forEachNode(ZBSkin& skin, const char* name, Action action)
{
    const int32_t id = getActionId(name);
    if (id == kZBActionNone) {
        BINDLOG("binding: unknown control '%s'", name);
        return;
    }
    // The action runs before this call returns, so the lambdas passed in may capture locals by
    // reference and point into temporary strings. A global control gives at most one call, with
    // deck -1, and a deck control at most two.
    for (int32_t deck : decksOf(id))
        if (ZBDrawNode* node = findControl(skin, name, deck))
            action(node, deck);
}

template <typename Node, typename Action>
void forEachNodeOf(ZBSkin& skin, const char* name, Action action)
{
    forEachNode(skin, name, [name, &action](ZBDrawNode* node, int32_t deck) {
        if (auto* typed = dynamic_cast<Node*>(node))
            action(typed, deck);
        else
            BINDLOG("binding: control '%s' is not of the expected node class", name);
    });
}

// Turns one table row into bound nodes: the row expands to names with tags, and each name to its
// nodes per deck. A callback name that is not found, or a slot that refuses the callback, is
// logged, and the row's remaining slots are still bound.
void applyRow(ZBSkin& skin, const ZBBindingRow& row)
{
    for (const auto& [name, tag] : expandBindingRow(row)) {
        // The structured bindings are captured again under their own names because lambdas could
        // not capture them directly before C++20. The name becomes a pointer into the expanded
        // pair, which lives until the loop ends.
        forEachNode(skin, name.c_str(), [&, tag = tag, name = name.c_str()](ZBDrawNode* node, int32_t) {
            // A row without a tag leaves callbackParam as the node has it; 0 is a real tag and is
            // written.
            if (tag != ZBBindingRow::kNoTag)
                node->callbackParam = tag;
            for (const ZBSlotBinding& binding : row.slots) {
                // Slots are filled from the front, so the first empty one ends the list. A row
                // with no slots, such as sampler1_vol_val, sets its tag only.
                if (!binding.callback)
                    break;
                const ZBAnyCallback callback = findControlCallback(binding.callback);
                if (std::holds_alternative<std::monostate>(callback))
                    BINDLOG("binding: no callback '%s'", binding.callback);
                else if (!setSlot(node, binding.slot, callback))
                    BINDLOG("binding: control '%s' has no %s slot for '%s'", name, slotName(binding.slot),
                            binding.callback);
            }
        });
    }
}

void switchMode(ZBSkin& skin, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        forEachNode(skin, name, [](ZBDrawNode* node, int32_t) { setSwitchMode(node, true); });
}

// A slider's range, and a value set with notification when asked.
void slider(ZBSkin& skin, const char* name, int32_t minimum, int32_t maximum)
{
    forEachNode(skin, name, [=](ZBDrawNode* node, int32_t) { setRange(node, minimum, maximum); });
}

// The matching binding row must already be applied, since notify runs the Press callback: for
// deck_volume, FDeckVolume gets 127. The Release callback stays quiet because setValue's
// userChange keeps its default of false. The range goes in first, so the callback runs with the
// final limits in place.
void slider(ZBSkin& skin, const char* name, int32_t minimum, int32_t maximum, int32_t value)
{
    forEachNode(skin, name, [=](ZBDrawNode* node, int32_t) {
        setRange(node, minimum, maximum);
        setValue(node, value, true);
    });
}

void notifyValue(ZBSkin& skin, const char* name, int32_t value)
{
    forEachNode(skin, name, [=](ZBDrawNode* node, int32_t) { setValue(node, value, true); });
}

void text(ZBSkin& skin, const char* name, const ZBString& value)
{
    forEachNode(skin, name, [&](ZBDrawNode* node, int32_t) { setText(node, value); });
}

// Replaces the whole item list, so filling it again does not pile up entries. Items carry their
// own index as data, and the selection comes last because it refers to the items just added.
void dropDown(ZBSkin& skin, const char* name, const std::vector<ZBString>& items, int32_t selected, bool notify)
{
    forEachNodeOf<ZBNodeDropDown>(skin, name, [&](ZBNodeDropDown* node, int32_t) {
        node->clearItems();
        for (size_t n = 0; n < items.size(); ++n)
            node->addItem(items[n], int64_t(n));
        node->setSelection(selected, notify);
    });
}

// The label with each "%c" replaced by the deck's letter and "%%" by "%". The label comes from a
// language file, so it is never used as a format: any other conversion stays as written.
std::string withDeckLetter(const std::string& label, char letter)
{
    std::string text;
    for (size_t n = 0; n < label.size(); ++n) {
        // A '%' at the very end has no next character and is copied as it is. With letter B, "Deck
        // %c" gives "Deck B", "50%%" gives "50%", and "%d" stays "%d".
        if (label[n] == '%' && n + 1 < label.size() && (label[n + 1] == 'c' || label[n + 1] == '%')) {
            text += label[n + 1] == 'c' ? letter : '%';
            ++n;
        } else {
            text += label[n];
        }
    }
    return text;
}

std::vector<ZBString> effectNames()
{
    std::vector<ZBString> names;
    for (const ZBDeckEffect& effect : deckEffectTable)
        names.emplace_back(effect.displayName);
    return names;
}

std::vector<ZBString> videoNames(const std::vector<std::string>& names)
{
    return std::vector<ZBString>(names.begin(), names.end());
}

// Several calls here notify, so the binding rows must be in place. Sliders given a range alone,
// such as deck_pitch, get no value here; the EQ and filter knobs receive a notified 0 in
// bindControlsSecondPass.
void bindDeckStates(ZBSkin& skin)
{
    for (const char* name : {"deck_bend_down", "deck_bend_up"})
        forEachNode(skin, name, [](ZBDrawNode* node, int32_t) { setShortcutDeferred(node, true); });
    switchMode(skin, {"deck_reverse", "deck_brake", "deck_slicer_enable", "deck_slicerloop_enable", "deck_kill_low",
                      "deck_kill_mid", "deck_kill_high", "deck_fx1_toggle", "deck_fx2_toggle"});
    for (const ZBDeckEffect& effect : deckEffectTable)
        forEachNode(skin, effect.onButton, [](ZBDrawNode* node, int32_t) { setSwitchMode(node, true); });
    slider(skin, "deck_pitch", -1600, 1600);
    slider(skin, "deck_pitch_key", -48, 48);
    forEachNode(skin, "deck_pos", [](ZBDrawNode* node, int32_t) {
        setDoubleClickReset(node, false, 0);
        node->enableDoubleClick(false);
    });
    forEachNodeOf<ZBNodeSoundDisplay>(skin, "sd_deck", [](ZBNodeSoundDisplay* node, int32_t) { node->setZoom(8); });
    forEachNodeOf<ZBNodeSoundDisplay>(skin, "sd_deck_alt",
                                      [](ZBNodeSoundDisplay* node, int32_t) { node->setZoom(4); });
    dropDown(skin, "deck_edit_bpm_choose_grid", {ZBString("Grid 1/1")}, 0, false);
    text(skin, "deck_bpm", ZBString("0.00"));
    text(skin, "deck_bpm2", ZBString("0.00"));
    text(skin, "deck_edit_bpm_value", ZBString("0.000"));
    slider(skin, "deck_volume", 0, 127, 127);
    slider(skin, "deck_gain", -120, 120, 0);
    for (const char* name : {"deck_eq_low", "deck_eq_mid", "deck_eq_high"})
        slider(skin, name, -120, 120);
    slider(skin, "deck_cutoff_filter", -64, 0);
    for (const char* name : {"deck_fx1_drywet", "deck_fx2_drywet", "deck_fx1_param1", "deck_fx2_param1",
                             "deck_fx1_param2", "deck_fx2_param2"})
        slider(skin, name, 0, 1000);
    for (const ZBDeckEffect& effect : deckEffectTable)
        for (const char* name : {effect.dryWet, effect.parameter1Knob, effect.parameter2Knob})
            slider(skin, name, 0, 1000);
    const std::vector<ZBString> effects = effectNames();
    // dropDown would give both decks the same selection, so the lists are filled by hand to select
    // per deck and unit. Unit 0 is deck_fx1 and unit 1 is deck_fx2; deck must be 0 or 1 to index
    // deckChosenEffect.
    for (int32_t unit = 0; unit < 2; ++unit)
        forEachNodeOf<ZBNodeDropDown>(skin, unit == 0 ? "deck_fx1_choose_fx" : "deck_fx2_choose_fx",
                                      [&](ZBNodeDropDown* node, int32_t deck) {
                                          node->clearItems();
                                          for (size_t n = 0; n < effects.size(); ++n)
                                              node->addItem(effects[n], int64_t(n));
                                          node->setSelection(deckChosenEffect[deck][unit], true);
                                      });
    dropDown(skin, "deck_padfx_choose_px", effects, 2, true);
    dropDown(skin, "deck_padfx_choose_py", effects, 0, true);
    // Item 0 is the prompt, which is selected at start, so item n stands for sampler n from 1 to
    // 8.
    std::vector<ZBString> sendTo = {languageText("txt_send_loop_to")};
    for (int n = 1; n <= 8; ++n)
        sendTo.push_back(ZBString("Sampler ") + ZBString(std::to_string(n)));
    dropDown(skin, "dropdown_send_loop_to", sendTo, 0, true);
    dropDown(skin, "dropdown_send_loop_to2", sendTo, 0, true);
    dropDown(skin, "dropdown_video_fx", videoNames(videoEffectNames()), 0, true);
}

void bindGlobalStates(ZBSkin& skin)
{
    for (const char* name : {"crossfader", "cf_audio", "cf_video", "cf_video_alt"})
        forEachNode(skin, name, [](ZBDrawNode* node, int32_t) {
            setRange(node, 0, 127);
            setValue(node, kCrossfaderStartValue, true);
            setDoubleClickReset(node, true, kCrossfaderStartValue);
        });
    slider(skin, "cf_curve", 0, 100, 50);
    slider(skin, "cue_pgm_mix", 0, 127);
    for (const char* name : {"master_volume", "monitor_volume", "microphone_volume", "filler_player_volume"})
        slider(skin, name, 0, 127, 127);
    slider(skin, "master_gain", -120, 120, 0);
    slider(skin, "mic_gain", -120, 120, 0);
    slider(skin, "monitor_gain", -40, 0, 0);
    slider(skin, "monitor_gain2", -40, 0, 0);
    slider(skin, "master_balance", -64, 64, 0);
    slider(skin, "master_mode", 0, 4, 0);
    slider(skin, "master_karaoke_mode", -1, 1, 0);
    for (const char* name : {"mic_eq_low", "mic_eq_mid", "mic_eq_high"})
        slider(skin, name, -120, 120);
    switchMode(skin, {"mic_kill_low", "mic_kill_mid", "mic_kill_high", "phones_split", "talkover", "onair",
                      "recording_audio"});
    switchMode(skin, {"list_filter_audio", "list_filter_video", "list_filter_karaoke", "search_singers"});
    // Set without notify: crossfadersLocked already holds the state, so crossfaderLockCallback
    // need not run and look up the twin button.
    for (const char* name : {"lock_crossfaders", "lock_crossfaders_alt"})
        forEachNode(skin, name, [](ZBDrawNode* node, int32_t) { setSwitchState(node, crossfadersLocked != 0, false); });

    slider(skin, "sampler_master_volume", 0, 127, 127);
    for (int slot = 1; slot <= 8; ++slot) {
        const std::string prefix = "sampler" + std::to_string(slot);
        forEachNode(skin, (prefix + "_monitor").c_str(),
                    [](ZBDrawNode* node, int32_t) { setSwitchState(node, true, true); });
        forEachNode(skin, (prefix + "_pos").c_str(), [](ZBDrawNode* node, int32_t) {
            setButtonMode(node, true);
            setRange(node, 0, 1000);
            setValue(node, 0, true);
        });
        slider(skin, (prefix + "_vol").c_str(), 0, 127, 127);
        slider(skin, (prefix + "_pitch").c_str(), -5000, 5000, 0);
        slider(skin, (prefix + "_filter").c_str(), -63, 63, 0);
        text(skin, (prefix + "_name").c_str(), ZBString("press to load"));
        text(skin, (prefix + "_bpm_val").c_str(), ZBString("---"));
        text(skin, (prefix + "_vol_val").c_str(), ZBString("100"));
        text(skin, (prefix + "_pitch_val").c_str(), ZBString("0 %"));
        // Item 0 is the prompt, and item k from 1 to 7 stands for 2 to the power k - 1 beats: item
        // 1 is 1 beat, item 4 is 8 beats and item 7 is 64 beats.
        std::vector<ZBString> beats = {languageText("txt_sampler_select"), ZBString("1 beat")};
        for (const char* count : {"2", "4", "8", "16", "32", "64"})
            beats.push_back(ZBString(count) + ZBString(" beats"));
        dropDown(skin, ("dropdown_sampler" + std::to_string(slot) + "_beats").c_str(), beats, 0, true);
    }

    slider(skin, "preview", 0, 100, 0);
    forEachNodeOf<ZBNodeEditText>(skin, "et_search", [](ZBNodeEditText* node, int32_t) {
        // Empty, so that the field shows the placeholder until the user types.
        node->setText(ZBString());
        node->setPlaceholder(languageText("txt_search_song_msg"));
    });
    dropDown(skin, "dropdown_sidelist",
             {ZBString("Prepare/AutoMix"), ZBString("Karaoke Singers"), ZBString("Karaoke Catalog")}, 0, true);
    forEachNode(skin, "filler_player_pos", [](ZBDrawNode* node, int32_t) {
        setRange(node, 0, 100);
        setValue(node, 0, true);
        setDoubleClickReset(node, false, 0);
        node->enableDoubleClick(false);
    });
    dropDown(skin, "dropdown_video_transition", videoNames(videoTransitionNames()), 0, true);
    forEachNode(skin, "learn", [](ZBDrawNode* node, int32_t) { node->setMappable(false); });
    forEachNode(skin, "show_hints", [](ZBDrawNode* node, int32_t) {
        setSwitchState(node, getPreferenceInt("ShowHints", 0) != 0, false);
    });
}

// These texts are defaults: bindCaptionsAndHints runs later and overwrites a text area whose
// action has label flag 1.
void bindInitialTexts(ZBSkin& skin)
{
    text(skin, "version", ZBString("v") + ZBString(kProgramVersion));
    text(skin, "deck_pitch_key_label", ZBString("="));
    text(skin, "deck_pitch_key_label2", ZBString("="));
    text(skin, "deck_bar_beat_pos", ZBString("0.0"));
    text(skin, "deck_loop_size", ZBString("-"));
    const ZBString dragHere = languageText("txt_drag_file_here_to_load");
    text(skin, "deck_songname", dragHere);
    text(skin, "deck_titlename", dragHere);
    forEachNode(skin, "deck_songname", [](ZBDrawNode* node, int32_t) { setScrolling(node, true); });
    text(skin, "deck_artistname", ZBString());
}

void bindCaptionsAndHints(ZBSkin& skin)
{
    for (int32_t id = 1; id <= ZBSkin::kMaxControlId; ++id) {
        const int32_t type = getActionControlType(id);
        if (type == ZBControlDropZone || type == ZBControlFlow || type == ZBControlNone)
            continue;
        for (int32_t deck : decksOf(id)) {
            ZBDrawNode* node = skin.getControl(id, deck);
            if (!node)
                continue;   // logged when the skin engine made its controls
            // Buttons get both caption and hint, a text area gets its label only when flagged, and
            // the other types left here get the hint alone. An unflagged text area keeps what
            // bindInitialTexts gave it.
            if (type == ZBControlButton) {
                setCaption(node, getActionLabel(id));
                node->hintText = getActionHint(id);
            } else if (type == ZBControlTextArea && getActionLabelFlag(id) == 1) {
                setText(node, getActionLabel(id));
            } else if (type != ZBControlTextArea) {
                node->hintText = getActionHint(id);
            }
        }
    }
    // The deck letters: the label holds %c.
    const std::string label = getActionLabel(getActionId("label_deck")).toStdString();
    // Comes after the loop so that it replaces any raw label written there, %c included. Deck 0
    // gives 'A' and deck 1 gives 'B'.
    for (int32_t deck = 0; deck < 2; ++deck)
        if (ZBDrawNode* node = findControl(skin, "label_deck", deck))
            setText(node, ZBString(withDeckLetter(label, char('A' + deck))));
}

}  // namespace

ZBDrawNode* findControl(ZBSkin& skin, const char* name, int32_t deck)
{
    ZBDrawNode* node = skin.getControl(getActionId(name), deck);
    if (!node)
        BINDLOG("binding: no node for control '%s' of deck %d", name, int(deck));
    return node;
}

void bindControlsFirstPass(ZBSkin& skin)
{
    ZBSkin::LockGuard guard(skin);
    // The rows go before the state functions below, because a start value set with notify would
    // otherwise find an empty slot and its callback would not run.
    for (const ZBBindingRow& row : controlBindingRows())
        applyRow(skin, row);
    for (const char* name : deckDropTargets)
        forEachNode(skin, name, [](ZBDrawNode* node, int32_t) { node->setDropCallback(deckDropCallback); });
    skin.setKeyCallback([](int32_t keyCode, int32_t modifiers, int32_t reserved) {
        return adjustInterfaceFont(keyCode, modifiers, reserved);
    });
    bindDeckStates(skin);
    bindGlobalStates(skin);
    bindInitialTexts(skin);
    bindCaptionsAndHints(skin);
    bindSkinPanels(skin);
    // A skin load makes the skin's named nodes anew: the panel tabs are bound again each time.
    skin.setLoadedHook([&skin] {
        // The hook holds skin by reference, so skin must outlive it. The table's rows are not
        // applied again here.
        bindSkinPanels(skin);
        refreshCfgControls(skin);
        updateVideoButtonState(true);
        refillVideoDropDowns();
    });
}

void bindListControls(ZBSkin& skin)
{
    ZBSkin::LockGuard guard(skin);
    for (const ZBBindingRow& row : listBindingRows())
        applyRow(skin, row);
    // A cast of a null node is null, so a missing list and one of another class look the same from
    // here on. activeListNode and the browser may therefore be handed null.
    auto* playlist = dynamic_cast<ZBNodePlaylist*>(findControl(skin, "playlist", -1));
    auto* sidelist = dynamic_cast<ZBNodePlaylist*>(findControl(skin, "sidelist", -1));
    activeListNode = playlist;
    if (sidelist)
        sidelist->setTrackDropMode(true);
    if (auto* browser = dynamic_cast<ZBNodeBrowser*>(findControl(skin, "browser", -1)))
        browser->setPlaylists(playlist, sidelist);
}

void bindControlsSecondPass(ZBSkin& skin)
{
    ZBSkin::LockGuard guard(skin);
    for (int n = 1; n <= 10; ++n)
        text(skin, ("deck_cue" + std::to_string(n) + "_label").c_str(), ZBString("-"));
    text(skin, "deck_cue_in_label", ZBString("-"));
    text(skin, "deck_cue_out_label", ZBString("-"));
    for (int n = 1; n <= 8; ++n)
        text(skin, ("deck_loop" + std::to_string(n) + "_label").c_str(), ZBString("-"));
    dropDown(skin, "deck_padfx_choose_fx", {ZBString("Internal FX")}, 0, true);
    // The entries of deckPlayers are read and handed over at this moment, so they must be set
    // before this pass runs. The deck indexes the array and has to be 0 or 1.
    for (const char* name : {"sd_deck", "sd_deck_alt"})
        forEachNodeOf<ZBNodeSoundDisplay>(skin, name, [](ZBNodeSoundDisplay* node, int32_t deck) {
            node->setPlayer(deckPlayers[deck]);
        });
    forEachNode(skin, "deck_monitor", [](ZBDrawNode* node, int32_t) { setSwitchState(node, false, true); });
    // Zero lies within the ranges from the first pass: it is the middle of -120 to 120 for gain
    // and EQ, and the top end of -64 to 0 for the cutoff filter. Notifying here makes their
    // callbacks run with the engine up.
    for (const char* name : {"deck_gain", "deck_eq_low", "deck_eq_mid", "deck_eq_high", "deck_cutoff_filter"})
        notifyValue(skin, name, 0);
}

// Keeps the two lock buttons in step. The flag is stored before the node is checked, so a call
// without a node still changes the lock and skips only the mirroring.
void crossfaderLockCallback(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("crossfaderLockCallback", value, tag, deck, node);
    crossfadersLocked = value;
    if (!node || !node->skin)
        return;
    const bool fromAlt = node->controlId == getActionId("lock_crossfaders_alt");
    // Mirrored without notify: the twin is bound to this same callback, which would otherwise run
    // again and mirror back. For example, value 0 from lock_crossfaders_alt clears the flag and
    // switches lock_crossfaders off.
    if (ZBDrawNode* other = findControl(*node->skin, fromAlt ? "lock_crossfaders" : "lock_crossfaders_alt", -1))
        setSwitchState(other, value != 0, false);
}

// Loads the skin named in the UserInterface preference, whichever control fired. Without
// preferences or a stored name, no load is posted.
void reloadSkinCallback(int32_t, int32_t, int32_t, ZBDrawNode*)
{
    ZBPreferences* preferences = getPreferences();
    ZBString skinName;
    if (!preferences || !preferences->getStringZB("UserInterface", &skinName))
        return;
    // The control's own event is still being routed under the skin lock: the load follows it.
    postSkinLoad(skinName.toStdString());
}

void reconnectControllersCallback(int32_t, int32_t, int32_t, ZBDrawNode*)
{
    controllersConnect(true);
}

// Hands the focus from the browser to the playlist on Right and Tab. Those two keys answer true
// even when there is no playlist to focus; other keys answer false.
bool browserKeyCallback(int32_t keyCode, int32_t, ZBDrawNode* node, int32_t)
{
    if (keyCode != ZBKeyRight && keyCode != ZBKeyTab)
        return false;
    if (node && node->skin)
        if (ZBDrawNode* playlist = findControl(*node->skin, "playlist", -1))
            node->skin->setFocusNode(playlist);
    return true;
}
