#include "main_dj/deck/DeckTransport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBTextUtils.h"
#include "database/TZBDatabaseTrack.h"
#include "dsp/engine/CLiveInputSource.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeSoundDisplay.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckDisplays.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"

ZBDeckMotion deckMotion[2];
int32_t timeDisplayMode = 0;

namespace {

constexpr int32_t kSampleRate = 44100;
// Marks a live-input call made by its sibling, so that switching one off does not come back.
constexpr int32_t kSiblingTag = 123;
constexpr int32_t kCutoffSlot = 19;
constexpr int32_t kStemCount = 4;
constexpr int32_t kPitchResetStep = 10;

bool hqHintShown = false;
ZBSkipAction skipActionOverride;

bool isMainDeck(int32_t deck)
{
    return deck == 0 || deck == 1;
}

CSoundSource* player(int32_t deck)
{
    return isMainDeck(deck) ? deckPlayers[deck] : nullptr;
}

ZBMixerChannel* channel(int32_t deck)
{
    return isMainDeck(deck) ? deckChannels[deck] : nullptr;
}

bool preferenceInt(const char* name, int32_t& value)
{
    const ZBPreferences* store = getPreferences();
    return store && store->getInt(name, &value);
}

void storePreference(const char* name, int32_t value)
{
    if (ZBPreferences* store = getPreferences())
        store->setInt(name, value, false, ZBPreferences::Program);
}

bool percentShown()
{
    const ZBSkin* skin = mainWindowSkin();
    return !(skin && skin->dontUsePercentOnPitch);
}

void showPitchText(int32_t deck, int32_t pitch)
{
    const std::string text = formatPitchText(pitch, percentShown());
    withMainSkinControl("deck_pitch_tempo", deck, [&](ZBDrawNode* node) { setText(node, ZBString(text.c_str())); });
}

// The hint that key changes sound best with high-quality time stretching, once per process.
void hintHighQualityOnce()
{
    int32_t highQuality = 0;
    if ((preferenceInt("HighQualityTimeStretch", highQuality) && highQuality != 0) || hqHintShown)
        return;
    hqHintShown = true;
    if (ZBDialogHandler* dialogs = getDialogHandler())
        dialogs->callAfter([] { showMessageBox(getLanguageText(168), ZBString()); });
}

void toggleStem(int32_t tag, int32_t deck)
{
    CSoundSource* deckPlayer = player(deck);
    if (!deckPlayer || tag < 0 || tag >= kStemCount)
        return;
    deckPlayer->setStemVolume(tag, deckPlayer->getStemVolume(tag) <= 0.25f ? 1.0f : 0.0f);
}

void releaseJogWheel(int32_t deck)
{
    if (CSoundSource* deckPlayer = player(deck)) {
        deckPlayer->stopScratch();
        deckPlayer->releaseJogTouch();
    }
}

void setZoom(int32_t deck, bool wider)
{
    withMainSkinControl("sd_deck", deck, [wider](ZBDrawNode* node) {
        if (auto* display = dynamic_cast<ZBNodeSoundDisplay*>(node))
            display->setZoom(wider ? std::min(display->getZoom() * 2, 32) : std::max(display->getZoom() / 2, 1));
    });
}

void setCrossfaderSide(int32_t side, int32_t deck)
{
    if (isMainDeck(deck) && mixer)
        mixer->setCrossfaderAssign(side, deck);
}

void setSwitch(const char* name, int32_t deck, bool on)
{
    withMainSkinControl(name, deck, [on](ZBDrawNode* node) { setSwitchState(node, on, false); });
}

void setSliderValue(const char* name, int32_t deck, int32_t value)
{
    withMainSkinControl(name, deck, [value](ZBDrawNode* node) { setValue(node, value, true); });
}

// The unload itself, once any question is answered.
void ejectDeck(int32_t deck)
{
    CSoundSource* deckPlayer = player(deck);
    if (!deckPlayer)
        return;
    // An empty request closes the deck; the blank details keep the library out of it.
    TZBDatabaseTrack blank;
    blank.reset(true);
    deckPlayer->loadTrack(ZBCodecParams(), &blank);
    deckMotion[deck].slowPitchReset = 0;
    deckPlayer->selectCue(0);
    setSliderValue("deck_pitch", deck, 0);
    setSwitch("deck_reverse", deck, false);
    setSwitch("deck_brake", deck, false);
    deckPlayer->setDirection(1);
    setControllerValue("reverse", deck, 0, 0, nullptr);
    deckPlayer->setBrake(0);
    setControllerValue("brake", deck, 0, 0, nullptr);
}

void moveFastSearch(int32_t deck, int32_t& counter, bool forward)
{
    CSoundSource* deckPlayer = player(deck);
    if (counter < 0 || !deckPlayer)
        return;
    deckPlayer->seek(searchStepTarget(deckPlayer->getPosition(), deckPlayer->getLengthSamples(), counter, forward));
    counter = nextSearchCounter(counter);
}

}  // namespace

void resetDeckTransportState()
{
    for (ZBDeckMotion& motion : deckMotion)
        motion = ZBDeckMotion{};
    hqHintShown = false;
    timeDisplayMode = 0;
}

std::string formatPitchText(int32_t pitch, bool withPercent)
{
    const int32_t magnitude = std::abs(pitch);
    char fraction[16];
    formatTwoDigits(magnitude % 100, fraction);
    char text[48];
    std::snprintf(text, sizeof text, "%s%d.%s%s", pitch < 0 ? "-" : "", magnitude / 100, fraction,
                  withPercent ? "%" : "");
    return text;
}

int32_t pitchRangeFor(int32_t setting, bool present)
{
    static constexpr int32_t kRanges[] = {400, 800, 1600, 2400, 3200, 5000};
    return present && setting >= 1 && setting <= 6 ? kRanges[setting - 1] : 1600;
}

void applyPitchRange(int32_t deck)
{
    if (!mainWindow)
        return;
    int32_t setting = 0;
    const bool present = preferenceInt("PitchRange", setting);
    const int32_t range = pitchRangeFor(setting, present);
    withMainSkinControl("deck_pitch", deck, [range](ZBDrawNode* node) { setRange(node, -range, range); });
}

void applyKeyLock(int32_t deck, int32_t on)
{
    if (!mainWindow)
        return;
    if (deck == -1) {
        applyKeyLock(0, on);
        applyKeyLock(1, on);
        return;
    }
    CSoundSource* deckPlayer = player(deck);
    if (!deckPlayer)
        return;
    deckPlayer->setKeyLock(on);
    if (CLiveInputSource* input = liveInputs[deck])
        input->saveKeyLock();
    setSwitch("deck_key_lock", deck, deckPlayer->getKeyLock() != 0);
}

void resetDeckPitch(int32_t deck)
{
    if (!isMainDeck(deck))
        return;
    int32_t slow = 0;
    if (deckMotion[deck].slowPitchReset == 0 && preferenceInt("UseSlowPitchReset", slow) && slow != 0) {
        deckMotion[deck].slowPitchReset = 1;
    } else {
        deckMotion[deck].slowPitchReset = 0;
        setSliderValue("deck_pitch", deck, 0);
    }
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->cancelPitchBends();
}

void stepSlowPitchReset()
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return;
    ZBSkin::LockGuard guard(*skin);
    // One mark for both decks: a deck snaps only in a pass in which no slider moved before it.
    bool noneMoved = true;
    for (int32_t deck = 0; deck < 2; ++deck) {
        if (deckMotion[deck].slowPitchReset == 0)
            continue;
        ZBDrawNode* slider = mainSkinControl("deck_pitch", deck);
        if (!slider)
            continue;
        int32_t value = getValue(slider);
        if (value > kPitchResetStep) {
            setValue(slider, value - kPitchResetStep, true);
            noneMoved = false;
        }
        value = getValue(slider);
        if (value < -kPitchResetStep) {
            setValue(slider, value + kPitchResetStep, true);
            noneMoved = false;
            continue;
        }
        if (noneMoved)
            resetDeckPitch(deck);
    }
}

void stepFastSearch(int32_t deck)
{
    if (!isMainDeck(deck))
        return;
    moveFastSearch(deck, deckMotion[deck].rewind, false);
    moveFastSearch(deck, deckMotion[deck].fastForward, true);
}

double searchStepTarget(double position, double length, int32_t counter, bool forward)
{
    const int32_t seconds = counter <= 1 ? 1 : std::min(counter, 120);
    const double step = seconds * double(kSampleRate);
    if (forward)
        return position + step < length ? position + step : length;
    return position - step >= 0 ? position - step : 0;
}

int32_t nextSearchCounter(int32_t counter)
{
    return counter + std::max(counter / 10, 1);
}

bool beatJumpForTag(int32_t tag, ZBBeatJump& jump)
{
    if (tag < 0 || tag > 7)
        return false;
    jump.direction = tag % 2 == 0 ? -1 : 1;
    jump.beatsPerStep = tag < 4 ? 1 : 4;
    jump.steps = (tag / 2) % 2 == 0 ? 1 : 2;
    return true;
}

void setSkipActionForTests(ZBSkipAction action)
{
    skipActionOverride = std::move(action);
}

// Play, cue and position.

void FDeckPlayPause(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->playPause(-1);
}

void FDeckPlayLive(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    FDeckPlayPause(value, tag, deck, node);
}

void FDeckCue(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->pressCue();
}

void FDeckCueRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->releaseCue();
}

void FDeckCuePlay(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->jumpToCurrentCue();
}

void FDeckSetCue(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->storeCurrentCue();
}

void FDeckBackToTop(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->stopAndRewind();
}

void FDeckSeek(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->seek(double(value) * 100.0);
}

void FDeckProgress(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->seek(double(deckPlayer->getLengthSamples()) * value / 1000.0);
}

void FDeckTimeMode(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    storePreference("RemainingTime", timeDisplayMode == 0 ? 1 : 0);
}

// Skipping and searching.

namespace {

void skip(int32_t deck, int32_t direction, int32_t beatsPerStep)
{
    if (skipActionOverride) {
        skipActionOverride(deck, direction, beatsPerStep);
        return;
    }
    CSoundSource* deckPlayer = player(deck);
    if (!deckPlayer || !mainWindow)
        return;
    if (beatsPerStep == 1)
        direction > 0 ? deckPlayer->skipBeatForward() : deckPlayer->skipBeatBackward();
    else
        direction > 0 ? deckPlayer->skipBarForward() : deckPlayer->skipBarBackward();
}

void startSearch(int32_t deck, int32_t direction)
{
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->startSearch(direction);
}

}  // namespace

void FDeckSkipBar(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    skip(deck, 1, 4);
}
void FDeckSkipBarPrev(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    skip(deck, -1, 4);
}
void FDeckSkipBeat(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    skip(deck, 1, 1);
}
void FDeckSkipBeatPrev(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    skip(deck, -1, 1);
}

void FDeckSkip(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    ZBBeatJump jump{};
    if (!beatJumpForTag(tag, jump))
        return;
    for (int32_t step = 0; step < jump.steps; ++step)
        skip(deck, jump.direction, jump.beatsPerStep);
}

void FDeckFwd(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (isMainDeck(deck))
        deckMotion[deck] = {0, -1, deckMotion[deck].slowPitchReset};
}

void FDeckFwdRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (isMainDeck(deck))
        deckMotion[deck].fastForward = -1;
}

void FDeckRev(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (isMainDeck(deck))
        deckMotion[deck] = {-1, 0, deckMotion[deck].slowPitchReset};
}

void FDeckRevRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (isMainDeck(deck))
        deckMotion[deck].rewind = -1;
}

void FDeckSearchLeft(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    startSearch(deck, -1);
}
void FDeckSearchLeftRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    startSearch(deck, 0);
}
void FDeckSearchRight(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    startSearch(deck, 1);
}
void FDeckSearchRightRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    startSearch(deck, 0);
}

// Pitch and key.

void FDeckPitch(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* deckPlayer = player(deck);
    if (!deckPlayer)
        return;
    // The slider runs the other way: up slows the deck.
    deckPlayer->setPitch(-value);
    showPitchText(deck, -value);
}

void FDeckPitchRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (player(deck))
        deckMotion[deck].slowPitchReset = 0;
}

void FDeckResetPitch(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    resetDeckPitch(deck);
}

namespace {

// A bend press on one deck, or on both for deck -1; a deck ramping its pitch back is left alone.
template <typename Start>
void bendPress(int32_t deck, Start start)
{
    for (int32_t each = 0; each < 2; ++each) {
        if (deck != -1 && deck != each)
            continue;
        CSoundSource* deckPlayer = player(each);
        if (deckPlayer && deckMotion[each].slowPitchReset == 0)
            start(*deckPlayer);
    }
}

template <typename Stop>
void bendRelease(int32_t deck, Stop stop)
{
    for (int32_t each = 0; each < 2; ++each)
        if ((deck == -1 || deck == each) && player(each))
            stop(*player(each));
}

}  // namespace

void FDeckBendDown(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    bendPress(deck, [](CSoundSource& deckPlayer) { deckPlayer.startPitchBendDown(); });
}

void FDeckBendDownRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    bendRelease(deck, [](CSoundSource& deckPlayer) { deckPlayer.stopPitchBendDown(); });
}

void FDeckBendUp(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    bendPress(deck, [](CSoundSource& deckPlayer) { deckPlayer.startPitchBendUp(); });
}

void FDeckBendUpRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    bendRelease(deck, [](CSoundSource& deckPlayer) { deckPlayer.stopPitchBendUp(); });
}

void FDeckPitchKey(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* deckPlayer = player(deck);
    if (!deckPlayer)
        return;
    int32_t cents = value * 25;
    int32_t mode = 0;
    if (preferenceInt("KeyStepperSemitone", mode)) {
        // Integer division truncates toward zero, as the steps must.
        const int32_t step = mode == 1 ? 100 : mode == 2 ? 50 : 25;
        cents = cents / step * step;
    }
    deckPlayer->setKeyShift(cents);
    updateDeckKeyText(deck);
}

void FDeckPitchKeyRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (isMainDeck(deck))
        hintHighQualityOnce();
}

void FDeckKeyUpDown(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (!isMainDeck(deck))
        return;
    hintHighQualityOnce();
    int32_t mode = 0;
    if (!preferenceInt("KeyStepperSemitone", mode) || mode < 1 || mode > 3)
        return;
    const int32_t quarters = mode == 1 ? 4 : mode == 2 ? 2 : 1;
    withMainSkinControl("deck_pitch_key", deck,
                [&](ZBDrawNode* node) { setValue(node, getValue(node) + quarters * tag, true); });
}

void FDeckKeyLock(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    static constexpr const char* kNames[] = {"KeyLockA", "KeyLockB", "KeyLockC", "KeyLockD"};
    if (!getPreferences())
        return;
    const int32_t on = value != 0 ? 1 : 0;
    if (deck == -1) {
        for (const char* name : kNames)
            storePreference(name, on);
    } else if (deck >= 0 && deck <= 3) {
        storePreference(kNames[deck], on);
    }
}

// Direction, brake, scratching.

void FDeckReverse(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->setDirection(value != 0 ? -1 : 1);
    setControllerValue("reverse", deck, value, 0, nullptr);
}

void FDeckBrake(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->setBrake(value);
    setControllerValue("brake", deck, value, 0, nullptr);
}

void FDeckScratch(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* deckPlayer = player(deck);
    if (deckPlayer && deckPlayer->getLengthSamples() > 0 && deckPlayer->isPlaying() && !deckPlayer->isHandControlled())
        deckPlayer->setScratchMode(!deckPlayer->getScratchMode());
}

void FDeckWheel(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->startScratch(-1, true);
}

void FDeckWheelRightPress(int32_t value, int32_t x, int32_t y, int32_t pointer, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->scratchMove(value);
}

void FDeckWheelRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    releaseJogWheel(deck);
}
void FSoundDisplayRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    releaseJogWheel(deck);
}

// The waveform follows the pointer along its own axis: y when laid out vertically (value set).
void FDeckWheelMouseDown(int32_t value, int32_t x, int32_t y, int32_t pointer, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->startScratch(value != 0 ? y : x, false);
}

void FDeckWheelMouseMove(int32_t value, int32_t x, int32_t y, int32_t pointer, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->scratchMove(value != 0 ? y : x);
}

void FDeckWheelMove(int32_t value, int32_t x, int32_t y, int32_t pointer, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->moveJogWheel(value, x, 0, false, 88);
}

void FDeckSdZoomLess(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    setZoom(deck, true);
}
void FDeckSdZoomMore(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    setZoom(deck, false);
}

// Live input and eject.

void FDeckAnalogIn(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* deckPlayer = player(deck);
    ZBMixerChannel* deckChannel = channel(deck);
    CLiveInputSource* input = isMainDeck(deck) ? liveInputs[deck] : nullptr;
    if (!mainWindow || !deckPlayer || !deckChannel)
        return;
    if (value != 0) {
        if (input)
            input->saveKeyLock();
        deckPlayer->setTimecodeControl(1);
        if (input)
            deckChannel->setPendingSource(input);
    } else {
        deckPlayer->setTimecodeControl(0);
        deckChannel->setPendingSource(deckPlayer);
        if (tag != kSiblingTag) {
            setSwitch("deck_timecodein", deck, false);
            if (input)
                input->setTimecodeMode(false);
            setControllerValue("timecodeIn", deck, 0, 0, nullptr);
        }
        showPitchText(deck, deckPlayer->getPitch());
    }
    setControllerValue("analogIn", deck, value, 0, nullptr);
}

void setDeckTimecodeIn(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CLiveInputSource* input = isMainDeck(deck) ? liveInputs[deck] : nullptr;
    if (value != 0) {
        setSwitch("deck_analogin", deck, true);
        FDeckAnalogIn(1, 0, deck, nullptr);
        if (input)
            input->setTimecodeMode(true);
    } else {
        if (input)
            input->setTimecodeMode(false);
        if (tag != kSiblingTag) {
            setSwitch("deck_analogin", deck, false);
            FDeckAnalogIn(0, kSiblingTag, deck, nullptr);
        }
    }
    setControllerValue("timecodeIn", deck, value, 0, nullptr);
}

void FDeckTimecodeRelative(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (isMainDeck(deck) && liveInputs[deck])
        liveInputs[deck]->relativeMode.store(value);
}

void FDeckEject(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* deckPlayer = player(deck);
    if (!deckPlayer)
        return;
    int32_t crossfader = 0;
    withMainSkinControl("crossfader", -1, [&](ZBDrawNode* node) { crossfader = getValue(node); });
    const bool onAir = deck == 0 ? crossfader < 112 : crossfader > 16;
    const bool farFromEnd = deckPlayer->getPosition() < double(deckPlayer->getLengthSamples()) - 2.0 * kSampleRate;
    if (!(onAir && deckPlayer->isLoaded() && farFromEnd)) {
        ejectDeck(deck);
        return;
    }
    // The question opens after this event, outside the skin lock; the deck goes only on a yes.
    ZBDialogHandler* dialogs = getDialogHandler();
    if (!dialogs)
        return;
    dialogs->callAfter([deck] {
        if (showMessageDialog(getLanguageText(63), ZBString()))
            ejectDeck(deck);
    });
}

// Deck channel buttons.

void FDeckCfAssignLeft(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    setCrossfaderSide(0, deck);
}
void FDeckCfAssignThru(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    setCrossfaderSide(-1, deck);
}
void FDeckCfAssignRight(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    setCrossfaderSide(1, deck);
}

void FDeckMonitor(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (mixer)
        mixer->setSourceCueLevel(deck, value != 0 ? 110 : 0);
}

void FDeckCutoffFilter(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    const float amount = float(std::max(value, -63) + 64) / 127.0f;
    char text[256] = "";
    if (ZBMixerChannel* deckChannel = channel(deck)) {
        deckChannel->setEffectAmount(kCutoffSlot, amount);
        deckChannel->getEffectParamText(kCutoffSlot, 0, text, false);
    }
    withMainSkinControl("deck_cutoff", deck, [&](ZBDrawNode* node) { setText(node, ZBString(text)); });
}

void FDeckStemMute(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    toggleStem(tag, deck);
}
void FDeckStemVolume(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    toggleStem(tag, deck);
}
void FDeckStemVolumeRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    toggleStem(tag, deck);
}
