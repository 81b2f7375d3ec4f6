/*
 * Carries deck-effect events to the deck's mixer channel and copies the outcome onto the other
 * controls that show the same effect. An effect's own button or knob brings its slot in tag: the
 * channel is set, the deckEffectTable row with that slot names the controls to refresh, and both
 * units are then redrawn from those controls. A unit's knob goes the other way, as a controller
 * step sent to the matching knob of the chosen effect. The X-Y pad bypasses the skin and drives
 * the channel directly. The chosen, labelled and pad rows are shared state held per deck, and a
 * row is range-checked before it indexes the table.
 */
#include "main_dj/mixer/DeckEffectControls.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/controllers/ControllerSliderEvent.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/mixer/DeckEffectTable.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"

int32_t deckLabelledEffect[2][2] = {{-1, -1}, {-1, -1}};
// These start rows match the ones resetDeckEffectState sets, so a change here has to be made there
// too.
int32_t padEffectX[2] = {2, 2};
int32_t padEffectY[2] = {0, 0};

namespace {

// Slots 0 to 31 go through to the channel; 32 is the first one refused.
constexpr int32_t kChannelSlots = 32;
constexpr const char* kFxAccessMessage = "Please change to the default skin (user interface) if you need FX access";
constexpr const char* kSamplerAccessMessage =
    "Please change to the default skin (user interface) if you need Sampler access";

// Guards the two-element per-deck arrays; -1, which stands for a control without a deck, fails it
// as well.
bool isMainDeck(int32_t deck) { return deck == 0 || deck == 1; }
bool isUnit(int32_t unit) { return unit == 0 || unit == 1; }
// A row is an index into deckEffectTable, while a slot is an effectId on the channel. The two are
// different numberings, so a row has to be turned into its effectId before it reaches the mixer.
bool isRow(int32_t row) { return row >= 0 && row < kDeckEffectCount; }

// Callers hold the skin lock.
ZBDrawNode* control(const char* name, int32_t deck)
{
    // The result is null without a skin or for a name that has no action id, so callers test it
    // before use.
    ZBSkin* skin = mainWindowSkin();
    const int32_t id = getActionId(name);
    return skin && id != kZBActionNone ? skin->getControl(id, deck) : nullptr;
}

ZBNodeDropDown* dropDown(const char* name, int32_t deck)
{
    // A null control stays null through the cast, and a control of another type becomes null, so
    // callers need a single test.
    return dynamic_cast<ZBNodeDropDown*>(control(name, deck));
}


// Outside values that are refused; each kind is logged the first time only.
enum Refusal { RowOutOfRange, SlotOutOfRange, kRefusalKinds };

void logRefusalOnce(Refusal kind, const char* callback, int32_t value)
{
    // The flags are kept per kind, not per callback: a bad slot logged for FDeckFxOn also silences
    // later ones from FDeckFxAmount. A new Refusal kind needs its own initialiser here and its own
    // wording in the message below.
    static std::atomic_flag logged[kRefusalKinds] = {ATOMIC_FLAG_INIT, ATOMIC_FLAG_INIT};
    if (!logged[kind].test_and_set())
        ZBLOG("%s: %s %d ignored", callback, kind == RowOutOfRange ? "effect row" : "effect slot", value);
}

// The deck's channel when the slot is one it has; a slot outside them never reaches the mixer.
ZBMixerChannel* channelFor(int32_t deck, int32_t slot, const char* callback)
{
    // The deck is checked before it indexes deckChannels. A foreign deck or a missing channel
    // returns silently, and because that test comes first, a bad slot is logged just for a deck
    // that has a channel.
    ZBMixerChannel* channel = isMainDeck(deck) ? deckChannels[deck] : nullptr;
    if (!channel)
        return nullptr;
    if (slot < 0 || slot >= kChannelSlots) {
        logRefusalOnce(SlotOutOfRange, callback, slot);
        return nullptr;
    }
    return channel;
}

const ZBDeckEffect* rowOfSlot(int32_t slot)
{
    // Should two rows share a slot, the first one wins. Null means that no row describes the slot:
    // the callbacks may still have set it on the channel, but there are no control names to
    // refresh.
    for (const ZBDeckEffect& effect : deckEffectTable)
        if (effect.effectId == slot)
            return &effect;
    return nullptr;
}

std::string percentText(int32_t percent)
{
    // The longest possible text, "-2147483648%", takes 12 characters and a terminator, so 16 bytes
    // hold any value.
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", percent);
    return text;
}

void showText(const char* name, int32_t deck, const std::string& text)
{
    if (ZBDrawNode* node = control(name, deck))
        setText(node, ZBString(text.c_str()));
}

std::string unitControl(int32_t unit, const char* ending)
{
    // Units count from 0 in the code and from 1 in the skin: unit 0 with "_drywet" gives
    // "deck_fx1_drywet".
    return "deck_fx" + std::to_string(unit + 1) + ending;
}

void updateBothUnits(int32_t deck)
{
    // Both units may stand for the same effect, so both are refreshed without asking which one
    // shows the slot that changed.
    updateDeckEffect(0, deck);
    updateDeckEffect(1, deck);
}

// The unit's drop-down of effects moves one item with its callbacks, wrapping at both ends.
void stepUnitEffect(int32_t unit, int32_t deck, int32_t step)
{
    if (!isUnit(unit))
        return;
    ZBNodeDropDown* list = dropDown(unit == 0 ? "deck_fx1_choose_fx" : "deck_fx2_choose_fx", deck);
    // A missing or empty list ends here; stepping back with a count of 0 would otherwise select
    // -1.
    const int32_t count = list ? list->getItemCount() : 0;
    if (count == 0)
        return;
    const int32_t selection = list->getSelection();
    int32_t next;
    // With 10 items, forward from 9 gives 0 and back from 0 gives 9. A selection outside the list
    // counts as being at the end, so from -1 a step forward gives 0 and a step back gives 9.
    if (step > 0)
        next = selection < 0 || selection >= count - 1 ? 0 : selection + 1;
    else
        next = selection <= 0 || selection >= count ? count - 1 : selection - 1;
    list->setSelection(next, true);
}

// A pad axis's drop-down moves one item with its callbacks; nothing past either end.
void stepPadAxis(const char* name, int32_t deck, int32_t step)
{
    if (ZBNodeDropDown* list = dropDown(name, deck))
        list->setSelection(list->getSelection() + step, true);
}

// Forwards a unit knob to the matching knob of the unit's effect as a controller step.
void forwardUnitKnob(int32_t value, int32_t unit, int32_t deck, const char* ZBDeckEffect::*knob)
{
    // The member pointer names the table column to use, which lets the three unit knob callbacks
    // share this body. The deck and unit checks must come before deckChosenEffect is indexed, and
    // the row check before the table is.
    if (!isMainDeck(deck) || !isUnit(unit))
        return;
    const int32_t row = deckChosenEffect[deck][unit];
    if (!isRow(row))
        return;
    const int32_t action = getActionId(deckEffectTable[row].*knob);
    if (action != kZBActionNone)
        sendControllerSliderEvent(action, deck, unitKnobToControllerStep(value));
}

void postInfo(const char* message)
{
    // The lambda holds its own ZBString, so it doesn't depend on the caller's pointer. The box
    // isn't opened directly because FFxSel and its siblings get here while holding the skin lock.
    // Without a dialog handler the message is dropped.
    const ZBString text(message);
    if (ZBDialogHandler* dialogs = getDialogHandler())
        dialogs->callAfter([text] { showMessageBox(text, ZBString("Info")); });
}

// The legacy selection buttons all go off, without callbacks.
void switchSelectionButtonsOff()
{
    if (!mainWindow)
        return;
    // "fx_sel" exists once per deck; the other three buttons belong to no deck and are looked up
    // with -1.
    const struct {
        const char* name;
        int32_t deck;
    } buttons[] = {{"fx_sel", 0}, {"fx_sel", 1}, {"fx_mic_sel", -1}, {"fx_master_sel", -1}, {"fx_samples_sel", -1}};
    for (const auto& button : buttons)
        if (ZBDrawNode* node = control(button.name, button.deck))
            setSwitchState(node, false, false);
}

void parameterChanged(int32_t parameter, int32_t value, int32_t slot, int32_t deck, const char* callback)
{
    // The channel gets a fraction and the skin a whole percentage: 755 is sent as 0.755 and shown
    // as "75%", since the integer division drops the rest. The text is written even when the deck
    // has no channel.
    MainSkinLock lock;
    if (ZBMixerChannel* channel = channelFor(deck, slot, callback)) {
        if (parameter == 1)
            channel->setEffectParam1(slot, float(value) / 1000.0f);
        else
            channel->setEffectParam2(slot, float(value) / 1000.0f);
    }
    if (const ZBDeckEffect* row = rowOfSlot(slot))
        showText(parameter == 1 ? row->parameter1Text : row->parameter2Text, deck, percentText(value / 10));
    // This has to follow showText: updateDeckEffect copies the effect's own value text, so the
    // other order would leave the units showing the previous percentage.
    updateBothUnits(deck);
}

}  // namespace

void resetDeckEffectState()
{
    // Sets variables alone: effects that are on stay on, and the skin keeps its old display until
    // the next update. Putting the labelled rows back to -1 makes that update rewrite the labels
    // even if the chosen row is the same as before.
    for (int32_t deck = 0; deck < 2; ++deck) {
        deckChosenEffect[deck][0] = 2;
        deckChosenEffect[deck][1] = 0;
        deckLabelledEffect[deck][0] = deckLabelledEffect[deck][1] = -1;
        padEffectX[deck] = 2;
        padEffectY[deck] = 0;
    }
}

int32_t unitKnobToControllerStep(int32_t value)
{
    // nearbyint rounds in the current mode; the default mode (to nearest) sends a half to the even
    // neighbour, so 500 (63.5) gives 64 and the knob's 128 steps stay evenly spread.
    const double step = std::nearbyint(double(value) * 127.0 / 1000.0);
    // The limits are applied after rounding: 1200 gives 152 and then 127, and -50 gives -6 and
    // then 0.
    return int32_t(std::fmin(127.0, std::fmax(0.0, step)));
}

void FDeckFxOn(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    MainSkinLock lock;
    if (ZBMixerChannel* channel = channelFor(deck, tag, __func__))
        channel->setEffectOn(tag, value != 0, true);
    const std::string text = percentText(value != 0 ? 100 : 0);
    if (const ZBDeckEffect* row = rowOfSlot(tag)) {
        setControllerValue(row->key, deck, value, 0, nullptr);
        // The knob must be moved before updateBothUnits runs, because updateDeckEffect reads it to
        // decide whether the unit's toggle shows on and where its dry-wet knob stands.
        if (ZBDrawNode* knob = control(row->dryWet, deck))
            setValue(knob, value != 0 ? 1000 : 0, true);
        showText(row->dryWetText, deck, text);
    }
    updateBothUnits(deck);
}

void FDeckFxAmount(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    MainSkinLock lock;
    if (ZBMixerChannel* channel = channelFor(deck, tag, __func__))
        channel->setEffectAmount(tag, float(value) / 1000.0f);
    if (const ZBDeckEffect* row = rowOfSlot(tag)) {
        setControllerValue(row->key, deck, value > 0 ? 1 : 0, 0, nullptr);
        // The button follows the amount without its callback; running FDeckFxOn from here would
        // throw a half-turned knob to 1000. Any amount above 0 counts as on, so a value of 1
        // lights the button while the text still reads "0%".
        if (ZBDrawNode* button = control(row->onButton, deck))
            setSwitchState(button, value > 0, false);
        showText(row->dryWetText, deck, percentText(value / 10));
    }
    updateBothUnits(deck);
}

void FDeckFxParam1(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    parameterChanged(1, value, tag, deck, __func__);
}

void FDeckFxParam2(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    parameterChanged(2, value, tag, deck, __func__);
}

void updateDeckEffect(int32_t unit, int32_t deck)
{
    if (!isMainDeck(deck) || !isUnit(unit))
        return;
    const int32_t row = deckChosenEffect[deck][unit];
    if (!isRow(row))
        return;
    // FDeckFxOn and others already hold this lock when they call, while FDeckFxChooseFx takes none
    // itself, so the lock has to allow the same thread to enter twice.
    MainSkinLock lock;
    const bool changed = row != deckLabelledEffect[deck][unit];
    if (changed)
        deckLabelledEffect[deck][unit] = row;
    const ZBDeckEffect& effect = deckEffectTable[row];
    const char* knobs[3] = {effect.dryWet, effect.parameter1Knob, effect.parameter2Knob};
    const char* texts[3] = {effect.dryWetText, effect.parameter1Text, effect.parameter2Text};
    const char* unitKnobs[3] = {"_drywet", "_param1", "_param2"};
    const char* unitTexts[3] = {"_drywet_val", "_param1_val", "_param2_val"};
    // Values come from the effect's own knobs in the skin, not from the channel. A knob the skin
    // lacks leaves 0, and for the dry-wet knob that shows the unit as off.
    int32_t values[3] = {0, 0, 0};
    for (int n = 0; n < 3; ++n)
        if (ZBDrawNode* knob = control(knobs[n], deck))
            values[n] = getValue(knob);
    // Set without the callback, since FDeckFxToggle would answer by driving the dry-wet knob to 0
    // or 1000.
    if (ZBDrawNode* toggle = control(unitControl(unit, "_toggle").c_str(), deck))
        setSwitchState(toggle, values[0] > 0, false);
    for (int n = 0; n < 3; ++n) {
        // The text is copied rather than formatted from the value, so the unit reads exactly like
        // the effect's own display; without a source it is cleared.
        ZBDrawNode* source = control(texts[n], deck);
        const ZBString text = source ? getText(source) : ZBString();
        if (ZBDrawNode* knob = control(unitControl(unit, unitKnobs[n]).c_str(), deck))
            setValue(knob, values[n], true);
        if (ZBDrawNode* shown = control(unitControl(unit, unitTexts[n]).c_str(), deck))
            setText(shown, text);
    }
    if (changed) {
        showText(unitControl(unit, "_drywet_label").c_str(), deck, "dry-wet");
        showText(unitControl(unit, "_param1_label").c_str(), deck, effect.parameter1);
        showText(unitControl(unit, "_param2_label").c_str(), deck, effect.parameter2);
        showText(unitControl(unit, "_label").c_str(), deck, effect.displayName);
        const char* names[2] = {effect.parameter1, effect.parameter2};
        const char* lists[2] = {"_choose_p1", "_choose_p2"};
        for (int n = 0; n < 2; ++n)
            if (ZBNodeDropDown* list = dropDown(unitControl(unit, lists[n]).c_str(), deck)) {
                // Each parameter list holds one item, the parameter's name. Clearing first keeps
                // the previous effect's name from staying beside it.
                list->clearItems();
                list->addItem(ZBString(names[n]), 0);
                list->setSelection(0, true);
            }
    }
    setControllerValue(unit == 0 ? "fx1On" : "fx2On", deck, values[0] > 0 ? 1 : 0, 0, nullptr);
}

void FDeckFxChooseFx(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (!isMainDeck(deck) || !isUnit(tag))
        return;
    // Here value is the table row and tag the unit. A refused row leaves the previous choice in
    // place.
    if (!isRow(value)) {
        logRefusalOnce(RowOutOfRange, __func__, value);
        return;
    }
    // Stored first because updateDeckEffect reads the row from here. The channel isn't touched:
    // the effect chosen before keeps running, and the unit merely stops showing it.
    deckChosenEffect[deck][tag] = value;
    updateDeckEffect(tag, deck);
    setControllerValue(tag == 0 ? "fx1" : "fx2", deck, value, 0, nullptr);
}

void FDeckFxNext(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    MainSkinLock lock;
    stepUnitEffect(tag, deck, 1);
}

void FDeckFxPrev(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    MainSkinLock lock;
    stepUnitEffect(tag, deck, -1);
}

void FDeckFxToggle(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (!isMainDeck(deck) || !isUnit(tag))
        return;
    MainSkinLock lock;
    // Neither the channel nor the effect's own button is set here; the toggle works by moving the
    // unit's dry-wet knob to full or zero, so a skin without that knob gets no change.
    if (ZBDrawNode* knob = control(unitControl(tag, "_drywet").c_str(), deck))
        setValue(knob, value != 0 ? 1000 : 0, true, true);
}

void FDeckFxDryWet(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    forwardUnitKnob(value, tag, deck, &ZBDeckEffect::dryWet);
}

void FDeckFxParam1Knob(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    forwardUnitKnob(value, tag, deck, &ZBDeckEffect::parameter1Knob);
}

void FDeckFxParam2Knob(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    forwardUnitKnob(value, tag, deck, &ZBDeckEffect::parameter2Knob);
}

// Works on the channel alone: the effects' own knobs, their texts and the FX units are not updated
// while the pad drives them.
void setPadFxPoint(int32_t deck, float x, float y, bool switchEffects, bool on)
{
    if (!isMainDeck(deck))
        return;
    ZBMixerChannel* channel = deckChannels[deck];
    const int32_t rowX = padEffectX[deck];
    const int32_t rowY = padEffectY[deck];
    // Both axes need a valid row; if either is out of range, neither effect is driven.
    if (!channel || !isRow(rowX) || !isRow(rowY))
        return;
    const int32_t slotX = deckEffectTable[rowX].effectId;
    const int32_t slotY = deckEffectTable[rowY].effectId;
    if (switchEffects) {
        channel->setEffectOn(slotX, on, true);
        channel->setEffectOn(slotY, on, true);
    }
    channel->setEffectAmount(slotX, x);
    channel->setEffectAmount(slotY, y);
}

void FDeckPadFx(int32_t value, int32_t x, int32_t y, int32_t pointer, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    (void)pointer;
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (!isMainDeck(deck))
        return;
    const float fx = float(x) / 1000.0f;
    const float fy = float(y) / 1000.0f;
    // 1 switches both effects on at the touched point, 0 switches them off with their amounts at
    // zero, and other values except -1 do nothing. Coordinates are thousandths, so x = 250 gives
    // an amount of 0.25.
    if (value == 1) {
        setPadFxPoint(deck, fx, fy, true, true);
    } else if (value == 0) {
        setPadFxPoint(deck, 0.0f, 0.0f, true, false);
    } else if (value == -1) {
        // A drag moves only the amounts.
        setPadFxPoint(deck, fx, fy, false, false);
    }
}

void FDeckPadFxMove(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (!isMainDeck(deck) || !isUnit(tag))
        return;
    if (!isRow(value)) {
        logRefusalOnce(RowOutOfRange, __func__, value);
        return;
    }
    int32_t& axis = tag == 0 ? padEffectX[deck] : padEffectY[deck];
    // Choosing the row the axis already has returns early, so it doesn't cut off effects the pad
    // is driving.
    if (value == axis)
        return;
    // The effects the pad drove stop before the axis takes its new one.
    setPadFxPoint(deck, 0.0f, 0.0f, true, false);
    // The new effect isn't switched on here. That waits for the next call of FDeckPadFx with value
    // 1, as a drag sends amounts without switching.
    axis = value;
}

void FDeckAudioFxPrevX(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    MainSkinLock lock;
    stepPadAxis("deck_padfx_choose_px", deck, -1);
}

void FDeckAudioFxNextX(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    MainSkinLock lock;
    stepPadAxis("deck_padfx_choose_px", deck, 1);
}

void FDeckAudioFxPrevY(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    MainSkinLock lock;
    stepPadAxis("deck_padfx_choose_py", deck, -1);
}

void FDeckAudioFxNextY(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    MainSkinLock lock;
    stepPadAxis("deck_padfx_choose_py", deck, 1);
}

void FLimiter(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // This stores the setting as 0 or 1 and no more; the switch and the engine are brought into
    // line by applyLimiterPreference.
    if (ZBPreferences* preferences = getPreferences())
        preferences->setInt("Limiter", value != 0 ? 1 : 0, false, ZBPreferences::Program);
}

void applyLimiterPreference(int32_t on)
{
    if (mainWindow) {
        MainSkinLock lock;
        if (ZBDrawNode* button = control("limiter", -1))
            setSwitchState(button, on != 0, false);
    }
    // Outside the window test and the lock's scope, so the engine gets the setting even when there
    // is no window.
    if (audioEngine)
        audioEngine->setLimiter(on != 0);
}

void applyCutoffFilterRange()
{
    MainSkinLock lock;
    int32_t choice = 2;
    const ZBPreferences* preferences = getPreferences();
    // A missing setting falls back to 2, the full range, whatever the failed read left in choice.
    if (!preferences || !preferences->getInt("CutoffFilter", &choice))
        choice = 2;
    // Choice 1 gives -64 to 0, choice 3 gives 0 to 63, and 2 or any other number gives -64 to 63.
    const int32_t minimum = choice == 3 ? 0 : -64;
    const int32_t maximum = choice == 1 ? 0 : 63;
    for (int32_t deck = 0; deck < 2; ++deck)
        if (ZBDrawNode* knob = control("deck_cutoff_filter", deck)) {
            // Zero lies within all three ranges, so setting it before the range changes leaves the
            // knob on a value that fits both the old and the new one.
            setValue(knob, 0, true);
            setRange(knob, minimum, maximum);
        }
}

void FFxAdd(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // No skin lock is taken here, unlike in the selection callbacks below, because no control is
    // touched.
    postInfo(kFxAccessMessage);
}

void FFxMasterAdd(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    postInfo(kFxAccessMessage);
}

void FFxMicAdd(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    postInfo(kFxAccessMessage);
}

void FFxSel(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    MainSkinLock lock;
    // Pressing one selection button clears all five, the pressed one included, so none stays lit
    // beside the message.
    switchSelectionButtonsOff();
    postInfo(kFxAccessMessage);
}

void FFxMasterSel(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    MainSkinLock lock;
    switchSelectionButtonsOff();
    postInfo(kFxAccessMessage);
}

void FFxMicSel(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    MainSkinLock lock;
    switchSelectionButtonsOff();
    postInfo(kFxAccessMessage);
}

void FFxSamplesSel(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    MainSkinLock lock;
    switchSelectionButtonsOff();
    postInfo(kSamplerAccessMessage);
}
