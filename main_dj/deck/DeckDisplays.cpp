/*
 * Keeps the decks' on-screen state in step with their players: titles, cover art, waveform
 * overview, tempo, times, key and cue lights. onTrackLoaded does the work for one deck per call:
 * it takes the pending load event, passes it to handleLoadEvent, then refreshes the running
 * displays, spread over frames by the frame phase. Between calls the displays array holds each
 * deck's overview buffer, refresh timer and pending-title flag. The position slider points into
 * that buffer, so buffer and pointer have to change together under the skin lock. End-of-track
 * cueing and the automix check run from the same path.
 */
#include "main_dj/deck/DeckDisplays.h"

#include <array>
#include <cstdlib>
#include <string>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include "codecs/ZBTagFile.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBTextUtils.h"
#include "database/TZBDatabaseTrack.h"
#include "database/KeyNotation.h"
#include "dsp/engine/CLiveInputSource.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBackImage.h"
#include "gui_nodes/ZBNodeRoundedProgress.h"
#include "gui_nodes/ZBNodeJogWheel.h"
#include "gui_nodes/ZBNodeSliderKnob.h"
#include "gui_nodes/ZBNodeText.h"
#include "main_dj/mixer/Automix.h"
#include "main_dj/deck/BeatGridControls.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckTransport.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/mixer/MixerControls.h"
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/shell/ZBFrameUpdate.h"

namespace {

// Turns sample positions into time for the elapsed and remaining displays.
constexpr int kSampleRate = 44100;
// The wait between a decoding event and the redraw it asks for, so a track that is still decoding
// does not rebuild its overview each frame.
constexpr float kOverviewRefreshSeconds = 0.2f;
// 44 samples are about 1 ms at 44100 Hz.
constexpr int kEndOfTrackSamples = 44;

// What the display keeps per deck between frames.
struct DeckDisplayState {
    // Seconds since more of the track was decoded; -1 while no refresh of the overview is due.
    float refreshTimer = -1.0f;
    // The overview the position slider draws: the slider keeps a pointer into it, so it is only
    // replaced together with that pointer, under the skin lock.
    std::vector<float> overview;
    // A load was accepted and its title is not shown yet. The deck keeps only its latest event,
    // so on a short track "loaded" can be overwritten by "analysed" before a frame sees it; the
    // title is then shown with the later event instead of never.
    bool titlePending = false;
};
// Indexed by deck without a bounds check, so entry points must turn away deck numbers other than 0
// and 1 first.
std::array<DeckDisplayState, 2> displays;

// A skin need not have each label; a missing one is skipped.
void showText(const char* name, int32_t deck, const ZBString& text)
{
    if (ZBDrawNode* node = mainSkinControl(name, deck))
        setText(node, text);
}

void showText(const char* name, int32_t deck, const char* text)
{
    showText(name, deck, ZBString(text));
}

// Artist and title for controller scripts, cut to the table's bound on a character boundary.
void publishTrackTexts(int32_t deck, const ZBString& artist, const ZBString& title)
{
    // The minus 1 leaves room for the terminating zero. The shortened string is a temporary that
    // lives until the call returns.
    setControllerValue("artist", deck, 0, 0, utf8Prefix(artist.toStdString(), kControllerTextBytes - 1).c_str());
    setControllerValue("title", deck, 0, 0, utf8Prefix(title.toStdString(), kControllerTextBytes - 1).c_str());
}

// A skin may show the cover on the jog wheel, in an image of its own, in both or in neither, so
// each is looked up separately.
void clearCoverArt(int32_t deck)
{
    if (auto* wheel = mainSkinControlOf<ZBNodeJogWheel>("deck_wheel", deck))
        wheel->clearArtwork();
    if (auto* image = mainSkinControlOf<ZBNodeBackImage>("img_album_art", deck))
        image->clearArtwork();
}

void showCoverArt(int32_t deck, const ZBString& path, const ZBString& info)
{
    if (auto* wheel = mainSkinControlOf<ZBNodeJogWheel>("deck_wheel", deck))
        wheel->setArtworkFromFile(path, info);
    if (auto* image = mainSkinControlOf<ZBNodeBackImage>("img_album_art", deck))
        image->setArtworkFromFile(path, info);
}

void clearOverview(int32_t deck)
{
    // The slider drops its pointer before the values go; the other way round it would still refer
    // to a cleared buffer.
    if (auto* slider = mainSkinControlOf<ZBNodeSliderKnob>("deck_pos", deck))
        slider->setGraphData(nullptr, 0, 1.0f);
    displays[size_t(deck)].overview.clear();
}

void drawOverview(int32_t deck, CSoundSource& player)
{
    auto* slider = mainSkinControlOf<ZBNodeSliderKnob>("deck_pos", deck);
    std::vector<float>& overview = displays[size_t(deck)].overview;
    // The slider lets go of the old values before they change; both happen under the skin lock
    // the frame holds, so the drawing thread never sees the gap.
    if (slider)
        slider->setGraphData(nullptr, 0, 1.0f);
    // Refilling the vector can move its storage, so data() is read again afterwards. If the
    // overview comes back empty, the slider stays without a graph.
    const float scale = player.copyWaveformOverview(overview);
    if (slider && !overview.empty())
        slider->setGraphData(overview.data(), int32_t(overview.size()), scale);
}

// Sets the gain knob from the track's stored gain. It runs when the title is shown and again when
// the load completes, by which time the details may hold a newer value; onLoad changes the log
// wording and nothing else.
void applyAutoGain(int32_t deck, CSoundSource& player, bool onLoad)
{
    const TZBDatabaseTrack details = player.getCurrentDetails();
    // Without a valid gain, or with the preference off, the knob stays where the user left it.
    if (!details.pgainValid || getPreferenceInt("UseAutoGain", 0) == 0)
        return;
    // The knob counts in tenths of a decibel: a gain of -4.2 dB gives (-4.2 + 7.5) * 10 = 33, and
    // -7.5 dB gives 0.
    const float gain = details.pgain;
    // The knob's 0 sits 7.5 dB above the measured gain, so a typical track lands near unity.
    if (ZBDrawNode* knob = mainSkinControl("deck_gain", deck))
        setValue(knob, int32_t(std::lround((gain + 7.5f) * 10.0f)), true);
    ZBLOG(onLoad ? "loaded autoGain = %f dB (applied %f dB)" : "autoGain = %f dB (applied %f dB)", double(gain),
          double(gain + 7.5f));
}

// Fills the deck's display from the opened track. handleLoadEvent calls it on the opened event, or
// on a later event when the opened one was missed.
void showTrackLoaded(int32_t deck, CSoundSource& player)
{
    const ZBString artist = player.getArtist();
    const ZBString title = player.getTitle();
    showText("deck_songname", deck, joinArtistTitle(artist, title));
    showText("deck_artistname", deck, artist);
    showText("deck_titlename", deck, title);
    // The slider works in steps of 100 samples, the same unit showPositionAndTempo sets: three
    // minutes, 7938000 samples, give a maximum of 79380. A negative length counts as 0.
    if (auto* slider = mainSkinControlOf<ZBNodeSliderKnob>("deck_pos", deck))
        slider->setMaximum(std::max(player.getLengthSamples(), 0) / 100, false, false);
    selectCuePad(deck, player.getSelectedCue());
    applyAutoGain(deck, player, true);
    // The EQ knobs move just when the user wants them remembered per track; otherwise the mixer's
    // current settings stay.
    if (getPreferenceInt("RememberSongEq", 0) != 0) {
        float bands[3] = {0, 0, 0}, gain = 0;
        player.getDisplayEq(&bands[0], &bands[1], &bands[2], &gain);
        const char* knobs[3] = {"deck_eq_low", "deck_eq_mid", "deck_eq_high"};
        // gainDbToKnob numbers the bands from 1, the two arrays from 0, hence the minus 1.
        for (int32_t band = 1; band <= 3; ++band)
            if (ZBDrawNode* knob = mainSkinControl(knobs[band - 1], deck))
                setValue(knob, gainDbToKnob(bands[band - 1], deck, band), true);
    }
    publishTrackTexts(deck, artist, title);
    showCoverArt(deck, player.getLoadedPath(), joinArtistTitle(artist, title));
    // The key label belongs to the track as well, and would otherwise keep showing the previous
    // one's key.
    updateDeckKeyText(deck);
}

void showLoadFailed(int32_t deck, CSoundSource& player)
{
    showText("deck_artistname", deck, ZBString());
    // The player's own message is preferred; the general "not loaded" text stands in when it has
    // none.
    ZBString error = player.takeStatusText();
    if (error.isEmpty())
        error = languageText("txt_file_not_loaded");
    showText("deck_songname", deck, error);
    showText("deck_titlename", deck, error);
    clearCoverArt(deck);
    // Empty texts replace the previous track's names, so controller scripts do not go on showing
    // them.
    publishTrackTexts(deck, ZBString(), ZBString());
}

void showFileTooBig(int32_t deck)
{
    // The labels carry the general failure text; the reason, the file's size, is told by the
    // message box.
    const ZBString notLoaded = languageText("txt_file_not_loaded");
    showText("deck_songname", deck, notLoaded);
    showText("deck_titlename", deck, notLoaded);
    showText("deck_artistname", deck, ZBString());
    // The message box opens after the frame: never a nested event loop under the skin lock.
    if (ZBDialogHandler* dialogs = getDialogHandler())
        dialogs->callAfter([] { showMessageBox(languageText("txt_file_too_big"), ZBString()); });
}

void showLoadingProgress(int32_t deck, CSoundSource& player)
{
    char percent[32];
    // Progress is a fraction of 1: 0.42 gives " 42%".
    std::snprintf(percent, sizeof percent, " %d%%", int(std::lround(player.getDownloadProgress() * 100.0f)));
    const ZBString text = languageText("txt_loading1") + ZBString(percent);
    showText("deck_songname", deck, text);
    showText("deck_titlename", deck, text);
}

// Works in two stages: it settles whether the title is still owed and shows it if so, then does
// the event's own work in the switch. A late title is therefore in place before the completed
// event draws the overview.
void handleLoadEvent(int32_t deck, CSoundSource& player, int event)
{
    bool& titlePending = displays[size_t(deck)].titlePending;
    // Opened, failed and too-big events put their own text in the title, so they end the wait; a
    // start begins it. Download progress leaves the flag alone, because its text is to be replaced
    // by the title later.
    if (event == CSoundSource::kLoadStarted)
        titlePending = true;
    else if (event == CSoundSource::kLoadOpened || event == CSoundSource::kLoadFailed || event == kLoadEventTooBig)
        titlePending = false;
    else if (titlePending && player.getLengthSamples() > 0 &&
             (event == CSoundSource::kLoadDecoding || event == CSoundSource::kLoadAnalysing ||
              event == CSoundSource::kLoadComplete)) {
        // Cleared along with showing the title, so the decoding, analysing and completed events
        // that follow do not show it again.
        titlePending = false;
        showTrackLoaded(deck, player);
    }
    switch (event) {
    case CSoundSource::kLoadStarted:
        // The old track's overview and cover go at the start of a load, so they are not seen
        // beside the new track's progress text.
        clearOverview(deck);
        clearCoverArt(deck);
        break;
    case CSoundSource::kLoadOpened:
        showTrackLoaded(deck, player);
        break;
    case CSoundSource::kLoadFailed:
        showLoadFailed(deck, player);
        break;
    case CSoundSource::kLoadDecoding:
        // Starts the timer just when none is running. Restarting it on each event would let a
        // steady stream of them put the redraw off until decoding ended.
        if (displays[size_t(deck)].refreshTimer < 0)
            displays[size_t(deck)].refreshTimer = 0;
        break;
    case CSoundSource::kLoadComplete:
        applyAutoGain(deck, player, false);
        updateDeckKeyText(deck);
        drawOverview(deck, player);
        updateBeatGridText(deck);
        // The finished overview has just been drawn, so a refresh still waiting is dropped.
        displays[size_t(deck)].refreshTimer = -1;
        break;
    case kLoadEventTooBig:
        showFileTooBig(deck);
        break;
    case CSoundSource::kLoadDownloadProgress:
        showLoadingProgress(deck, player);
        break;
    // Analysing lands here: beyond the late title above it has nothing to show.
    default:
        break;
    }
}

// Position bar, BPM and progress: once every five frames per deck.
void showPositionAndTempo(int32_t deck, CSoundSource& player, double position, int length)
{
    if (ZBDrawNode* slider = mainSkinControl("deck_pos", deck))
        setValue(slider, int32_t(position / 100), true);
    // Factor from the track's own tempo to the one heard; 1 when there is neither a lock nor a
    // pitch slider.
    double speed = 1.0;
    if (player.isSyncLocked() || player.isTimecodeControlled()) {
        // Under sync or timecode the player's real speed counts instead of the slider. The
        // absolute value keeps the tempo positive in reverse, and below 0.05 the deck is treated
        // as standing still and shows its normal tempo.
        speed = std::fabs(player.getRenderSpeed());
        if (speed < 0.05)
            speed = 1.0;
    } else if (ZBDrawNode* pitch = mainSkinControl("deck_pitch", deck)) {
        // Positive slider values slow the track: 800 gives 1 - 0.08 = 0.92, so 128 BPM is shown as
        // 117.76.
        speed = 1.0 - getValue(pitch) / 10000.0;
    }
    // An empty deck keeps a default grid; it has no tempo to show.
    const double bpm = length > 0 ? player.getBpm() : 0.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", bpm * speed);
    showText("deck_bpm", deck, text);
    showText("deck_bpm2", deck, text);
    // The grid field shows the track's own tempo without the pitch factor, since that is what a
    // grid correction changes.
    std::snprintf(text, sizeof text, "%.3f", bpm);
    showText("deck_edit_bpm_value", deck, text);
    // An empty deck shows 0 instead of dividing by its length, and a position before the start
    // counts as 0.
    if (auto* progress = mainSkinControlOf<ZBNodeRoundedProgress>("deck_progress", deck))
        progress->setProgress(length > 0 ? float(std::max(position, 0.0) / length) : 0.0f);
}

void showTimes(int32_t deck, double position, int length)
{
    char elapsed[64], remaining[64];
    formatPlayTime(int64_t(position), kSampleRate, elapsed);
    formatPlayTime(int64_t(length - position), kSampleRate, remaining);
    // Any non-zero mode swaps the contents of the two labels, not the labels themselves.
    const bool swapped = timeDisplayMode != 0;
    showText("deck_elapsed", deck, swapped ? remaining : elapsed);
    showText("deck_remained", deck, swapped ? elapsed : remaining);
}

}  // namespace

// Builds the key label from the key shift and the track's key: "=" for an unshifted track of
// unknown key, the shift alone for a shifted one, and the key, after the shift if there is one,
// when it is known.
void updateDeckKeyText(int32_t deck)
{
    CSoundSource* player = deck == 0 || deck == 1 ? deckPlayers[deck] : nullptr;
    if (!player)
        return;
    const int32_t cents = int32_t(player->getKeyShift());
    // The sign is kept apart from the amount because whole-number division would lose it: -50 /
    // 100 is 0, yet the label must read "-0.5".
    const int32_t magnitude = std::abs(cents);
    const char sign = cents > 0 ? '+' : cents < 0 ? '-' : ' ';
    char shift[32] = "";
    int32_t mode = 0;
    const ZBPreferences* preferences = getPreferences();
    // The preference picks the precision, and further digits are cut, not rounded: 105 cents read
    // "+1", "+1.0" or "+1.05" in modes 1, 2 and 3.
    if (preferences && preferences->getInt("KeyStepperSemitone", &mode)) {
        if (mode == 1)
            std::snprintf(shift, sizeof shift, "%c%d", sign, magnitude / 100);
        else if (mode == 2)
            std::snprintf(shift, sizeof shift, "%c%d.%01d", sign, magnitude / 100, magnitude % 100 / 10);
        else if (mode == 3)
            std::snprintf(shift, sizeof shift, "%c%d.%02d", sign, magnitude / 100, magnitude % 100);
    }
    const int key = player->getCurrentKey();
    std::string text;
    bool keyColour = false;
    if (key <= 0) {
        text = cents == 0 ? "=" : shift;
    } else {
        const std::string keyText = getKeyText(key);
        text = cents == 0 ? keyText : std::string(shift) + ", " + keyText;
        keyColour = getPreferenceInt("KeyNotationUseColors", 0) != 0;
    }
    const ZBKeyColour colour = getKeyColor(key);
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return;
    // Text and colour are ready by now, so the lock covers just the label changes. A frame that
    // already holds the lock also gets here through handleLoadEvent, so the same thread must be
    // able to take it again.
    ZBSkin::LockGuard guard(*skin);
    for (const char* label : {"deck_pitch_key_label", "deck_pitch_key_label2"}) {
        ZBDrawNode* node = mainSkinControl(label, deck);
        if (!node)
            continue;
        setText(node, ZBString(text.c_str()));
        // Resetting matters as much as setting: without it the colour of an earlier key would stay
        // on the label.
        if (auto* textNode = dynamic_cast<ZBNodeText*>(node)) {
            if (keyColour)
                textNode->setFontColor(colour[0], colour[1], colour[2], colour[3]);
            else
                textNode->resetFontColor();
        }
    }
}

// With a length of 441000, position 440957 is due (43 samples left) and 440956 is not (44 left). A
// position past the end gives a negative rest and is due as well.
bool endOfTrackCueDue(int length, double position, bool playing)
{
    return playing && length >= 1 && length - position < kEndOfTrackSamples;
}

// Runs once per frame and deck, not just after a load; dt is the time in seconds that drives the
// overview timer.
void onTrackLoaded(int32_t deck, float dt)
{
    if (deck < 0 || deck > 1 || !deckPlayers[deck])
        return;
    CSoundSource& player = *deckPlayers[deck];
    DeckDisplayState& display = displays[size_t(deck)];
    const int length = player.getLengthSamples();
    // Read once, so the position bar, the times, the cue check and the automix check below agree
    // within a frame.
    const double position = length < 1 ? 0.0 : player.getPosition();

    // Taken and acknowledged in one step: an event the loader stores meanwhile waits for the next frame.
    const int event = player.takeLoadEvent();
    if (event != 0) {
        // Controller scripts are given the event's number before the display reacts to it; 0 means
        // nothing new and is not published.
        setControllerValue("justLoaded", deck, event, 0, nullptr);
        handleLoadEvent(deck, player, event);
    }
    const bool infoChanged = player.takeInfoChanged();
    if (infoChanged)
        updateDeckLoopButtons(deck);
    // A new track's cues are read in before the track counts as open, and a closed track's go
    // without a cue change: the load events that follow both bring the pads up to date.
    if (infoChanged || event != 0)
        updateCuePadLights(deck);
    // Adds up frame times, about 12 frames at 60 per second, then draws once and goes idle until
    // the next decoding event.
    if (display.refreshTimer >= 0) {
        display.refreshTimer += dt;
        if (display.refreshTimer >= kOverviewRefreshSeconds) {
            drawOverview(deck, player);
            display.refreshTimer = -1;
        }
    }
    const int32_t phase = currentFramePhase();
    // Deck 0 takes phases 0, 5, 10 and deck 1 takes 1, 6, 11, so the two never do this work in the
    // same frame.
    if (phase % 5 == deck)
        showPositionAndTempo(deck, player, position, length);
    // Decks alternate here: in even phases deck 0 shows its times while deck 1 checks automix, and
    // in odd phases they trade places.
    if (phase % 2 == deck) {
        showTimes(deck, position, length);
        // Only a track that plays into its end goes back to its cue; an empty or paused deck
        // has nothing to cue.
        if (endOfTrackCueDue(length, position, player.isPlaying()))
            player.pressCue();
    } else {
        checkAutomixTrigger(deck, player, position, length);
    }
    CLiveInputSource* input = liveInputs[deck];
    // The tempo label follows the measured pitch while both the player and its live input are in
    // timecode mode.
    if (player.isTimecodeControlled() && input && input->isTimecodeMode()) {
        const ZBSkin* skin = mainWindowSkin();
        const bool percent = !(skin && skin->dontUsePercentOnPitch);
        showText("deck_pitch_tempo", deck, formatPitchText(player.getPitch(), percent).c_str());
    }
}

// Stops each playing deck whose file name contains the text. The match is case-sensitive and may
// fall anywhere in the name; an empty text is found in every name.
void stopDecksPlayingTrack(const ZBString& text)
{
    const std::string wanted = text.toStdString();
    for (int32_t deck = 0; deck < 2; ++deck) {
        CSoundSource* player = deckPlayers[deck];
        if (!player || player->getLengthSamples() < 1 || !player->isPlaying())
            continue;
        const std::string fileName = player->getCurrentDetails().tag(TAG_FILENAME).toStdString();
        if (fileName.find(wanted) != std::string::npos)
            player->playPause(0);
    }
}

// Marks the title as owed as soon as a load is accepted, so it is shown even if the started event
// is overwritten before a frame reads it.
void expectTrackTitle(int32_t deck)
{
    if (deck >= 0 && deck <= 1)
        displays[size_t(deck)].titlePending = true;
}

// Puts both decks back to the idle state. clearOverview makes the sliders let go of the buffers,
// and with timer and flag cleared no refresh or late title from an earlier load can follow.
void resetDeckDisplays()
{
    for (int32_t deck = 0; deck < 2; ++deck) {
        clearOverview(deck);
        displays[size_t(deck)].refreshTimer = -1;
        displays[size_t(deck)].titlePending = false;
    }
}
