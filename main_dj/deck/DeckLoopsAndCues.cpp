/*
 * Turns button, pad and script events for a deck's loops, saved loops, cue points, loop roll and
 * slicer into calls on that deck's CSoundSource. Each F callback first reports to the control
 * observer, then checks its deck (and the tag where it serves as an index), acts on the player,
 * and where needed brings the pad or loop-length lights up to date. The hold counters in
 * padSlotState and savedLoopPadState link three steps: a press sets a counter to 0, the step
 * functions count it up and clear the held cue or loop, and a release sets it back to -1.
 */
#include "main_dj/deck/DeckLoopsAndCues.h"

#include <atomic>
#include <cstdio>

#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeButton.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/deck/DeckDisplays.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"

namespace {

// Bounds the tags used as cue point numbers. They also index padSlotState, which needs at least
// this many entries per deck.
constexpr int32_t kCuePoints = CSoundSource::kCueCount;
constexpr int32_t kSavedLoops = CSoundSource::kSavedLoops;
constexpr int32_t kPads = 8;
// Only these pads have lights. Cue points from 16 up can be selected and set, but
// updateCuePadLights has no pad for them.
constexpr int32_t kHotCuePads = 16;
// Loop lengths are counted in 64ths of a beat, so 64 is one beat and 4096 is 4096 / 64 = 64 beats.
constexpr int32_t kShortestLoopLength = 1;     // 1/64 beat
constexpr int32_t kLongestLoopLength = 4096;   // 64 beats
constexpr int32_t kOneBeat = 64;
// A hot cue at or below this many frames counts as unset: its pad stores instead of jumping.
constexpr int32_t kHotCueSetAbove = 44;
// A value from a script that only selects a hot cue: no store, no jump.
constexpr int32_t kSelectOnly = -100;
// The pad rows of the slicer: slices of 512/64 beats, 32 steps.
constexpr int32_t kSlicerLength = 512;
constexpr int32_t kSlicerSteps = 32;
// Hold passes a counter may reach before its pad clears what it holds.
constexpr int32_t kHoldPasses = 2;

// The kinds of outside value that are refused; each is logged the first time only.
enum Refusal { kDeckRefused, kCueRefused, kSavedLoopRefused, kPadRefused, kRefusalKinds };

// The flags are per kind, not per callback: once one callback has logged a refused deck, a refused
// deck in any other callback stays silent. A controller or script that repeats a bad value
// therefore can't flood the log.
void logRefusalOnce(Refusal kind, const char* callback, const char* what, int32_t value)
{
    static std::atomic_flag logged[kRefusalKinds] = {ATOMIC_FLAG_INIT, ATOMIC_FLAG_INIT, ATOMIC_FLAG_INIT,
                                                     ATOMIC_FLAG_INIT};
    // test_and_set returns the earlier state, so only the first caller for a kind sees false and
    // writes the line, even with several threads.
    if (!logged[kind].test_and_set())
        ZBLogging::getInstance()->log(nullptr, 0, nullptr, "%s: %s %d ignored", callback, what, value);
}

// The upper bound is exclusive: with count 2, the values 0 and 1 pass, while -1 and 2 fail.
bool inRange(int32_t value, int32_t count) { return value >= 0 && value < count; }

bool deckOk(int32_t deck, const char* callback)
{
    if (inRange(deck, 2))
        return true;
    logRefusalOnce(kDeckRefused, callback, "deck", deck);
    return false;
}

// The deck player of a deck the callback may act on; null (nothing to do) otherwise.
CSoundSource* playerFor(int32_t deck, const char* callback)
{
    // The range check comes before the array access. A null result has two causes, a refused deck
    // (logged once) or a deck without a player (not logged), and callers treat both alike.
    return deckOk(deck, callback) ? deckPlayers[deck] : nullptr;
}

// Must pass before a tag is used as an index into padSlotState.
bool cuePointOk(int32_t pad, const char* callback)
{
    if (inRange(pad, kCuePoints))
        return true;
    logRefusalOnce(kCueRefused, callback, "cue point", pad);
    return false;
}

// Guards the index into savedLoopPadState as well as the slot number handed to the player.
bool savedLoopOk(int32_t slot, const char* callback)
{
    if (inRange(slot, kSavedLoops))
        return true;
    logRefusalOnce(kSavedLoopRefused, callback, "saved loop", slot);
    return false;
}

// Keeps tags within 0..7. The loop roll relies on this, because it shifts by the tag and a
// negative or very large shift count is undefined in C++.
bool padOk(int32_t pad, const char* callback)
{
    if (inRange(pad, kPads))
        return true;
    logRefusalOnce(kPadRefused, callback, "pad", pad);
    return false;
}

// Runs an action on a deck's control under the skin lock (already held when a node raised the
// callback); a missing window or node is skipped, a missing node logged as the binding logs it.
template <typename Action>
void withControl(const char* name, int32_t deck, Action action)
{
    // Taken before the lookup and held until the action returns, so the node is found and used
    // under one lock.
    MainSkinLock lock;
    ZBSkin* skin = mainWindowSkin();
    if (ZBDrawNode* node = skin ? findControl(*skin, name, deck) : nullptr)
        action(node);
}

// The loop-length callbacks' common end: the lights show the deck's new loop length.
template <typename Change>
void changeLoopLength(int32_t tag, int32_t deck, const char* callback, Change change)
{
    CSoundSource* player = playerFor(deck, callback);
    // A length outside 1..4096 is dropped without a log line, unlike a refused deck.
    if (!player || tag < kShortestLoopLength || tag > kLongestLoopLength)
        return;
    // The change comes first because updateDeckLoopButtons reads the loop size back from the
    // player, so the lights show what the player took on and not merely what was asked.
    change(*player);
    updateDeckLoopButtons(deck);
}

// Jumps to the selected cue point when it is set (above threshold frames), else sets it here.
void playOrStoreSelectedCue(CSoundSource& player, int32_t threshold)
{
    // -1 asks for the selected cue point, so callers must call selectCue first. With threshold 44,
    // a cue at frame 44 is stored anew and one at 45 is jumped to.
    if (player.getCuePosition(-1) > threshold)
        player.jumpToCurrentCue();
    else
        player.storeCurrentCue();
}

}  // namespace

// Does not check pad itself; the callbacks here pass it only after cuePointOk. The lights are
// refreshed even when the deck has no player.
void selectCuePad(int32_t deck, int32_t pad)
{
    if (!inRange(deck, 2))
        return;
    if (CSoundSource* player = deckPlayers[deck])
        player->selectCue(pad);
    updateCuePadLights(deck);
}

// Repaints all the pads from the player's cue positions instead of tracking single changes, so it
// can be called after any cue change. Without a player each pad found goes dark.
void updateCuePadLights(int32_t deck)
{
    if (!inRange(deck, 2))
        return;
    CSoundSource* player = deckPlayers[deck];
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return;
    ZBSkin::LockGuard guard(*skin);
    for (int32_t pad = 0; pad < kHotCuePads; ++pad) {
        char name[32];
        // Control names count from 1: pad 0 is "deck_cuepos_1" and pad 15 is "deck_cuepos_16".
        std::snprintf(name, sizeof name, "deck_cuepos_%d", pad + 1);
        // A skin may place fewer than sixteen pads; this runs on every cue change, so the
        // missing ones are passed over without a log line each time.
        if (auto* button = mainSkinControlOf<ZBNodeButton>(name, deck))
            button->setOver(player && player->getCuePosition(pad) > kHotCueSetAbove);
    }
}

// Without a player or a skin it returns early and leaves the buttons and the label as they were.
void updateDeckLoopButtons(int32_t deck)
{
    CSoundSource* player = inRange(deck, 2) ? deckPlayers[deck] : nullptr;
    ZBSkin* skin = mainWindowSkin();
    if (!player || !skin)
        return;
    ZBSkin::LockGuard guard(*skin);
    const int32_t size = player->getLoopSize();
    // Each button is compared with the current size, so setting one also switches off the button
    // of the previous length. A size that matches none leaves all of them off.
    for (const ZBLoopLengthButton& button : kLoopLengthButtons)
        if (ZBDrawNode* node = findControl(*skin, button.name, deck))
            setSwitchState(node, button.length == size, false);
    ZBString label;
    player->getLoopLabel(ZBString("-"), &label, false);
    if (ZBDrawNode* node = findControl(*skin, "deck_loop_size", deck))
        setText(node, label);
}

// Pads 0 to 3 go up from the original key and pads 4 to 7 go down: pad 3 gives +3, pad 4 gives -1,
// pad 7 gives -4. Any other number gives 0, no shift.
int32_t cuePitchSemitones(int32_t pad)
{
    static constexpr int32_t kSteps[kPads] = {0, 1, 2, 3, -1, -2, -3, -4};
    return inRange(pad, kPads) ? kSteps[pad] : 0;
}

// Brings both players and both switches in line with the setting. The switch is set even for a
// deck without a player, and without its callback, which would write the setting again.
void applySlipModeForLoops(bool on)
{
    for (int32_t deck = 0; deck < 2; ++deck) {
        if (CSoundSource* player = deckPlayers[deck])
            player->setSlipModeForLoops(on);
        withControl("deck_loop_mode", deck, [on](ZBDrawNode* node) { setSwitchState(node, on, false); });
    }
}

// One pass over the deck's cue pad counters. A press leaves 0, the next two passes make it 1 and
// 2, and the third makes it 3, which is above kHoldPasses, so the cue is cleared. The length of a
// hold therefore depends on how often this is called.
void stepCuePadHolds(int32_t deck)
{
    if (!inRange(deck, 2))
        return;
    for (int32_t pad = 0; pad < kCuePoints; ++pad) {
        int32_t& counter = padSlotState[deck][pad];
        // A counter of -1 means the pad is not held; the short-circuit keeps it from being counted
        // up.
        if (counter < 0 || ++counter <= kHoldPasses)
            continue;
        // Back to idle before the clear, so a pad that stays down clears its cue once and not on
        // every later pass.
        counter = -1;
        // The pad's own cue point: another pad pressed meanwhile has selected its own.
        if (CSoundSource* player = deckPlayers[deck])
            player->setCuePosition(0, pad);
    }
}

// The same count as stepCuePadHolds, for saved loops: a slot still held on the third pass after
// its press is emptied by setting both its ends to -1.
void stepSavedLoopPadHolds(int32_t deck)
{
    if (!inRange(deck, 2))
        return;
    for (int32_t slot = 0; slot < kSavedLoops; ++slot) {
        int32_t& counter = savedLoopPadState[deck][slot];
        if (counter < 0 || ++counter <= kHoldPasses)
            continue;
        counter = -1;
        if (CSoundSource* player = deckPlayers[deck])
            player->setSavedLoop(slot, -1, -1);
    }
}

// Loop lengths and the active loop.

void FDeckLoopLength(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // The tag is the loop length in 64ths of a beat, so a one-beat button carries 64.
    changeLoopLength(tag, deck, __func__, [tag](CSoundSource& player) { player.toggleBeatLoop(tag, true); });
}

void FDeckLoopLengthRightPress(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // Starts the loop for as long as the button is held; FDeckLoopLengthRightRelease ends it.
    changeLoopLength(tag, deck, __func__, [tag](CSoundSource& player) { player.startLoop(tag); });
}

void FDeckLoopLengthRightRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // The tag isn't needed to leave the loop, but it still has to be a valid length, so a release
    // must carry the same kind of tag as its press.
    changeLoopLength(tag, deck, __func__, [](CSoundSource& player) { player.exitLoop(1); });
}

void FDeckLoopInEnd(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* player = playerFor(deck, __func__))
        player->loopInOrEnd();
}

void FDeckLoopOut(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* player = playerFor(deck, __func__))
        player->exitLoop(0);
}

void FDeckLoopReloop(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* player = playerFor(deck, __func__))
        player->reloop();
}

void FDeckLoopOutOrReloop(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* player = playerFor(deck, __func__);
    if (!player)
        return;
    // A loop whose start is set but whose end is still pending counts as running, so the button
    // ends it rather than calling back an earlier loop.
    if (player->isLoopActive() || player->isLoopInPending())
        player->exitLoop(0);
    else
        player->reloop();
}

namespace {

// Resizes or moves the active loop by a share of its own length; nothing without one.
template <typename Change>
void changeActiveLoop(int32_t deck, const char* callback, Change change)
{
    CSoundSource* player = playerFor(deck, callback);
    if (!player)
        return;
    // The length is in frames, not in 64ths of a beat. The callbacks below derive their step from
    // it, so each press works on the loop's current length.
    const int frames = player->getActiveLoopSize();
    if (frames > 0)
        change(*player, frames);
}

}  // namespace

void FDeckLoopLess(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // Takes half the length off: a loop of 88200 frames is resized by -44100. The integer division
    // rounds an odd length's half down, so 5 frames lose 2.
    changeActiveLoop(deck, __func__, [](CSoundSource& player, int frames) { player.resizeLoop(-(frames / 2)); });
}

void FDeckLoopMore(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // Adds the loop's own length, which doubles it: 44100 frames become 88200.
    changeActiveLoop(deck, __func__, [](CSoundSource& player, int frames) { player.resizeLoop(frames); });
}

void FDeckLoopNext(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // Moves by exactly one loop length, so the loop goes on to the stretch that directly follows
    // it.
    changeActiveLoop(deck, __func__, [](CSoundSource& player, int frames) { player.shiftLoop(frames); });
}

void FDeckLoopPrev(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    changeActiveLoop(deck, __func__, [](CSoundSource& player, int frames) { player.shiftLoop(-frames); });
}

// Only writes the setting and doesn't touch the player, which keeps the two decks from ending up
// in different modes.
void FDeckLoopMode(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // The setting's own handling applies it to both decks and their switches.
    if (ZBPreferences* store = getPreferences())
        store->setInt("UseSlipModeForLoops", value != 0 ? 1 : 0, false, ZBPreferences::SkinControl);
}

// Saved loops.

void FDeckSavedLoop(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* player = playerFor(deck, __func__);
    if (!player || !savedLoopOk(tag, __func__))
        return;
    player->recallSavedLoop(tag);
    // Starts the hold count: a short press only recalls the loop, while keeping the pad down lets
    // stepSavedLoopPadHolds empty the slot.
    savedLoopPadState[deck][tag] = 0;
}

void FDeckSavedLoopRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // Stops the hold count. It asks for a valid deck but not for a player, so a counter can't stay
    // running when the deck has none.
    if (deckOk(deck, __func__) && savedLoopOk(tag, __func__))
        savedLoopPadState[deck][tag] = -1;
}

void FDeckSavedLoopRightPress(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* player = playerFor(deck, __func__);
    // Empties the slot at once, without the wait of a held pad.
    if (player && savedLoopOk(tag, __func__))
        player->setSavedLoop(tag, -1, -1);
}

void FDeckSavedLoopSet(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* player = playerFor(deck, __func__);
    if (player && savedLoopOk(tag, __func__))
        player->setSavedLoop(tag, -1, -1);
}

// Hot cues and cue points.

void FDeckCuePos(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* player = playerFor(deck, __func__);
    if (!player || !cuePointOk(tag, __func__))
        return;
    // Leaves before the hold count starts, so a script that only selects a cue can't lead to its
    // being cleared.
    if (value == kSelectOnly) {
        selectCuePad(deck, tag);
        return;
    }
    // The selection has to come first, since the jump or store acts on the selected cue.
    player->selectCue(tag);
    playOrStoreSelectedCue(*player, kHotCueSetAbove);
    // Called after the jump or store so that the lights include a cue stored just now.
    selectCuePad(deck, tag);
    // Starts the hold count whether the press jumped or stored; FDeckResetPadSlot has to stop it
    // before the third pass for the cue to be kept.
    padSlotState[deck][tag] = 0;
}

void FDeckResetPadSlot(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // Ends the hold started by FDeckCuePos. As with saved loops, no player is needed for this.
    if (deckOk(deck, __func__) && cuePointOk(tag, __func__))
        padSlotState[deck][tag] = -1;
}

void FDeckClearCuePos(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* player = playerFor(deck, __func__);
    if (!player || !cuePointOk(tag, __func__))
        return;
    // deleteCurrentCue acts on the selected cue, so the pad's own cue is selected first.
    player->selectCue(tag);
    player->deleteCurrentCue();
    updateCuePadLights(deck);
}

void FDeckCueInOut(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* player = playerFor(deck, __func__);
    if (!player || !cuePointOk(tag, __func__))
        return;
    // Names the cue point directly instead of selecting it first. Position 0 is not above 44, so a
    // hot-cue pad goes dark.
    player->setCuePosition(0, tag);
    updateCuePadLights(deck);
}

void FDeckCuePosClear(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* player = playerFor(deck, __func__)) {
        // Works on whichever cue is selected and ignores the tag, unlike FDeckClearCuePos.
        player->deleteCurrentCue();
        updateCuePadLights(deck);
    }
}

void FDeckCueLoop(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* player = playerFor(deck, __func__);
    if (!player || !cuePointOk(tag, __func__))
        return;
    player->selectCue(tag);
    // Any position counts as set here: a cue at the very start still starts the loop from it.
    playOrStoreSelectedCue(*player, 0);
    updateCuePadLights(deck);
    // Comes after the jump or store, and asks for a loop of 64/64, one beat.
    player->toggleBeatLoop(kOneBeat, true);
}

void FDeckExitLoopOnRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* player = playerFor(deck, __func__))
        player->exitLoop(1);
}

void FDeckCuePitch(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* player = playerFor(deck, __func__);
    if (!player)
        return;
    // The key slider counts quarter semitones; its own callback applies the shift.
    const int32_t quarters = 4 * cuePitchSemitones(tag);
    withControl("deck_pitch_key", deck, [quarters](ZBDrawNode* slider) { setValue(slider, quarters, true); });
    // Follows the key change and runs even when the skin has no key slider. It jumps to the
    // selected cue, not to one named by the tag.
    player->jumpToCurrentCue();
}

// Pad rows of the slicer and the loop roll: the deck has no slicer, so they only reach it.

void FDeckLoopRoll(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* player = playerFor(deck, __func__);
    // Each pad doubles the length of the one before: pad 0 gives 2, pad 1 gives 4, and pad 7 gives
    // 256.
    if (player && padOk(tag, __func__))
        player->setLoopRoll(2 << tag, 1);
}

void FDeckLoopRollRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* player = playerFor(deck, __func__);
    // Works out the same length as the press, so the player is told which roll has ended.
    if (player && padOk(tag, __func__))
        player->setLoopRoll(2 << tag, 0);
}

namespace {

// Common end of the four slicer pad callbacks, which differ only in two flags: slicerLoop picks
// the looping variant, and pressed is 1 for a press and 0 for a release.
void slicerPad(int32_t tag, int32_t deck, int32_t slicerLoop, int32_t pressed, const char* callback)
{
    CSoundSource* player = playerFor(deck, callback);
    if (player && padOk(tag, callback))
        player->setSlicer(deck, kSlicerLength, slicerLoop, tag, kSlicerSteps, pressed);
}

}  // namespace

void FDeckSlicer(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    slicerPad(tag, deck, 0, 1, __func__);
}

void FDeckSlicerRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    slicerPad(tag, deck, 0, 0, __func__);
}

void FDeckSlicerLoop(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    slicerPad(tag, deck, 1, 1, __func__);
}

void FDeckSlicerLoopRelease(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    slicerPad(tag, deck, 1, 0, __func__);
}

void FDeckSlicerEnable(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // The tag plays no part here, so no pad check is made; any value other than 0 switches the
    // slicer on.
    if (CSoundSource* player = playerFor(deck, __func__))
        player->enableSlicer(kSlicerLength, 0, value != 0);
}

void FDeckSlicerLoopEnable(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // Same as FDeckSlicerEnable, with the middle argument 1 for the looping variant.
    if (CSoundSource* player = playerFor(deck, __func__))
        player->enableSlicer(kSlicerLength, 1, value != 0);
}
