/*
 * Corrects a deck's tempo and beat grid in answer to skin controls and dialog buttons. Each
 * callback reports to the control-callback observer before it checks the deck, then hands the
 * change to that deck's CSoundSource. Adding or removing a section also runs updateBeatGridText,
 * which rewrites the skin's section list and the open editor's. Typed and tapped tempos both end
 * in onBeatGridBpmText, which does the range check. The windows are reached through the
 * ZBBeatGridDialogs interface.
 */
#include "main_dj/deck/BeatGridControls.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodeSoundDisplay.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/deck/ZBBeatGridDialogs.h"
#include "main_dj/deck/ZBTapTempo.h"
#include "main_dj/shell/MainSkinLock.h"

namespace {

constexpr double kMinimumBpm = 40.0;
constexpr double kMaximumBpm = 240.0;
// The grid steps grow with the waveform's zoom so that they stay visible on screen: per zoom
// factor 100 samples for a move, half that for less and more.
constexpr double kMoveSamplesPerZoom = 44100.0 / 441.0;
// At zoom 4 a move shifts the grid by 4 * 100 = 400 samples, while less and more pass 4 * 50 =
// 200.
constexpr double kStretchSamplesPerZoom = 0.5 * kMoveSamplesPerZoom;

// The range check comes before the array access, so a bad deck number gives null instead of
// reading past deckPlayers. The slot itself can be null too, which is why callers test the result.
CSoundSource* player(int32_t deck)
{
    return deck == 0 || deck == 1 ? deckPlayers[deck] : nullptr;
}

// Both ends count as in range. NaN fails both comparisons, so a typed "nan", which from_chars
// accepts as a number, is turned down here.
bool inBpmRange(double bpm)
{
    return bpm >= kMinimumBpm && bpm <= kMaximumBpm;
}

ZBString bpmText(double bpm)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", bpm);
    return ZBString(text);
}

// The deck waveform's zoom factor: the grid steps grow with it, so a step stays visible.
int32_t waveformZoom(int32_t deck)
{
    // Without a skin or a waveform display the factor is 1, which leaves the steps at their base
    // size.
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return 1;
    // Held while the control is looked up and read, and released on return, before the caller
    // passes the step to the player.
    ZBSkin::LockGuard guard(*skin);
    const auto* display = dynamic_cast<ZBNodeSoundDisplay*>(skin->getControl(getActionId("sd_deck"), deck));
    return display ? display->getZoom() : 1;
}

// Strips spaces and tabs from both ends. The result is a view into the caller's characters, so the
// text behind it must outlive it.
std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // A non-blank character exists here, so the second search succeeds too. For " 128.5 " first is
    // 1 and last is 5, giving 5 - 1 + 1 = 5 characters.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

ZBTapTempo& deckTapTempo()
{
    // Constructed on the first call and kept until the program ends, so the reference stays valid
    // from one tap to the next.
    static ZBTapTempo tapTempo;
    return tapTempo;
}

void onBeatGridBpmText(int32_t deck, const ZBString& text)
{
    CSoundSource* deckPlayer = player(deck);
    // A deck without a track has no grid to set: the next track brings its own.
    if (!deckPlayer || deckPlayer->getLengthSamples() <= 0)
        return;
    // Kept in a named variable because number points into it; a temporary would be gone before the
    // parse.
    const std::string utf8 = text.toStdString();
    const std::string_view number = trimmed(utf8);
    double bpm = 0.0;
    // Blank text reports an error here, and so does a leading plus sign, which from_chars does not
    // take.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), bpm);
    // "120,5" reads as 120 up to the comma: only a text that is wholly a number counts.
    if (error != std::errc() || end != number.data() + number.size() || !inBpmRange(bpm))
        return;
    // The -1.0 stands for the play position, so the section being played gets the tempo.
    deckPlayer->setGridBpm(bpm, -1.0);
}

void updateBeatGridText(int32_t deck)
{
    CSoundSource* deckPlayer = player(deck);
    ZBSkin* skin = mainWindowSkin();
    if (!deckPlayer || !skin)
        return;
    ZBSkin::LockGuard guard(*skin);
    // Labels count from 1, but the values stored with them start at 0: " Grid 1/3 " carries 0.
    // jumpToGridSection gets the same zero-based numbering from the editor's list.
    const int32_t count = deckPlayer->getGridSectionCount();
    std::vector<ZBString> entries;
    for (int32_t section = 1; section <= count; ++section) {
        char entry[32];
        std::snprintf(entry, sizeof entry, " Grid %d/%d ", section, count);
        entries.emplace_back(entry);
    }
    const int32_t choiceId = getActionId("deck_edit_bpm_choose_grid");
    if (auto* choice = dynamic_cast<ZBNodeDropDown*>(skin->getControl(choiceId, deck))) {
        // Emptied first, or each refresh would add the sections to the old ones.
        choice->clearItems();
        for (size_t index = 0; index < entries.size(); ++index)
            choice->addItem(entries[index], int64_t(index));
    }
    // The editor shows the sections of the deck it edits only.
    ZBBeatGridDialogs& dialogs = beatGridDialogs();
    const ZBBeatGridDialogs::OpenWindow shown = dialogs.openWindow();
    if (shown.open && shown.editor && shown.deck == deck)
        dialogs.setSectionEntries(entries);
}

void showBeatGridEditor(int32_t deck)
{
    // Inside a control event the window opens later and fills its own list then; the update below
    // still refreshes the skin's drop-down at once.
    beatGridDialogs().openBeatGridEditor(deck);
    updateBeatGridText(deck);
}

void FDeckEditBpm(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* deckPlayer = player(deck);
    if (!deckPlayer)
        return;
    // A skin with grid controls of its own only needs the BPM dialog; others get the editor.
    const ZBSkin* skin = mainWindowSkin();
    // A missing skin is treated like one without grid controls and leads to the editor.
    if (!skin || !skin->hasBeatGridEditor) {
        showBeatGridEditor(deck);
        return;
    }
    beatGridDialogs().openBpmDialog(deck, deckBpmText(deck));
}

ZBString deckBpmText(int32_t deck)
{
    CSoundSource* deckPlayer = player(deck);
    // An ejected deck may still report its last track's tempo.
    const double bpm = deckPlayer && deckPlayer->getLengthSamples() > 0 ? deckPlayer->getBpm() : 0.0;
    // A tempo out of range becomes "0.000", which onBeatGridBpmText rejects, so confirming the
    // untouched field leaves the grid alone.
    return bpmText(inBpmRange(bpm) ? bpm : 0.0);
}

void FDeckEditBpmAddGrid(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* deckPlayer = player(deck);
    if (!deckPlayer)
        return;
    // False means the section was refused; the list is then unchanged and needs no refresh.
    if (deckPlayer->addGridSection()) {
        updateBeatGridText(deck);
        return;
    }
    // The message opens after this event, outside the skin lock.
    if (ZBDialogHandler* dialogs = getDialogHandler())
        dialogs->callAfter([] { showMessageBox(ZBString(kCannotAddGridSection), ZBString()); });
}

void FDeckEditBpmRemoveGrid(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck)) {
        deckPlayer->removeGridSection();
        updateBeatGridText(deck);
    }
}

void FDeckEditBpmChooseGrid(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->jumpToGridSection(value);
}

void FDeckEditBpmDouble(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* deckPlayer = player(deck);
    if (!deckPlayer)
        return;
    // Doubling the tempo means halving the beat: a length of 22050 gives a change of -11025 and
    // leaves 11025. Without a positive length there is nothing to scale.
    const double beat = deckPlayer->getBeatLengthAt(-1.0);
    if (beat > 0.0)
        deckPlayer->adjustBeatLength(-beat / 2.0);
}

void FDeckEditBpmHalf(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* deckPlayer = player(deck);
    if (!deckPlayer)
        return;
    // Adding a whole beat length to itself halves the tempo: 22050 + 22050 = 44100.
    const double beat = deckPlayer->getBeatLengthAt(-1.0);
    if (beat > 0.0)
        deckPlayer->adjustBeatLength(beat);
}

void FDeckEditBpmLess(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // A longer beat is a slower tempo, so "less" lengthens it; at zoom 2 the step is 100 samples.
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->lengthenBeat(waveformZoom(deck) * kStretchSamplesPerZoom);
}

void FDeckEditBpmMore(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->shortenBeat(waveformZoom(deck) * kStretchSamplesPerZoom);
}

void FDeckEditBpmMoveL(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // Negative shifts go left: zoom 3 gives -300 samples.
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->shiftBeatGrid(-waveformZoom(deck) * kMoveSamplesPerZoom);
}

void FDeckEditBpmMoveR(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->shiftBeatGrid(waveformZoom(deck) * kMoveSamplesPerZoom);
}

void FDeckEditBpmDownbeat(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    // Takes -1.0 in place of a track position, as setGridBpm does above.
    if (CSoundSource* deckPlayer = player(deck))
        deckPlayer->setFirstBeatAt(-1.0);
}

void FDeckEditBpmTapBeat(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (deck != 0 && deck != 1)
        return;
    // Taps from either deck feed this one counter. While tap() returns false there is no tempo to
    // apply.
    ZBTapTempo& tapTempo = deckTapTempo();
    if (!tapTempo.tap())
        return;
    // The window's text-change handling applies a tempo in range to its deck; a deck's own TAP
    // with no window of that deck shown sets its tempo directly.
    ZBBeatGridDialogs& dialogs = beatGridDialogs();
    // Both branches below pass the tempo as text, so it is rounded to three decimals (127.98765
    // becomes "127.988") and faces the same range check as a typed one.
    const ZBBeatGridDialogs::OpenWindow shown = dialogs.openWindow();
    if (shown.open && shown.deck == deck)
        dialogs.setBpmText(bpmText(tapTempo.getBpm()));
    else if (tapTempo.getBpm() > 0.0)
        onBeatGridBpmText(deck, bpmText(tapTempo.getBpm()));
}
