/*
 * Plays made-up tracks on a skin's controls, so that a skin can be watched in motion. showAll
 * fills in the controls once and advance then moves the time on; both finish in showMoving, which
 * writes the values that change with time. The decks and clockSeconds hold the state, but the play
 * button is also an input, since advance reads its switch back. Call showAll on a loaded skin
 * first: it sets the ranges and button states that the later calls build on.
 */
#include "tools/skinviewer/SimulatedDecks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/ZBVocabulary.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeButton.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodeEditText.h"
#include "gui_nodes/ZBNodeJogWheel.h"
#include "gui_nodes/ZBNodePlayLive.h"
#include "gui_nodes/ZBNodeRoundedProgress.h"
#include "gui_nodes/ZBNodeSliderKnob.h"
#include "gui_nodes/ZBNodeText.h"

namespace {

// The clock shows 21:30 when the viewer starts, whatever the time of day.
constexpr double kClockStartSeconds = 21 * 3600 + 30 * 60;

// The cast gives null for a control of another class, so callers test the result and a skin may
// leave controls out. Deck -1 is used for controls that belong to no deck.
template <typename Node>
Node* control(ZBSkin& skin, const char* action, int32_t deck)
{
    return dynamic_cast<Node*>(skin.getControl(getActionId(action), deck));
}

void setText(ZBSkin& skin, const char* action, int32_t deck, const std::string& text)
{
    if (auto* node = control<ZBNodeText>(skin, action, deck))
        node->setText(ZBString(text));
}

void setSlider(ZBSkin& skin, const char* action, int32_t deck, int32_t minimum, int32_t maximum, int32_t value)
{
    if (auto* node = control<ZBNodeSliderKnob>(skin, action, deck))
        node->setRange(minimum, maximum, value, false, false);
}

// A track's outline: a quiet intro, a build, the main part with a break, and an outro, with a
// ripple of beats on top. Shapes only, no sound behind them.
std::vector<float> makeOverview(double bpm, double lengthSeconds, double seed)
{
    std::vector<float> values(SimulatedDecks::kOverviewPoints);
    for (size_t i = 0; i < values.size(); ++i) {
        // Runs from 0 to exactly 1 at the last point, which needs at least two points.
        const double along = double(i) / double(values.size() - 1);
        // The level of the main part, kept where no branch below applies. The build climbs from
        // 0.35 to meet it: at 0.14 of the track it is 0.35 + 0.5 * 0.06 / 0.12 = 0.6. The outro
        // falls to 0.1 at the end.
        double level = 0.85;
        if (along < 0.08)
            level = 0.35;
        else if (along < 0.2)
            level = 0.35 + 0.5 * (along - 0.08) / 0.12;
        else if (along > 0.55 && along < 0.62)
            level = 0.3;
        else if (along > 0.9)
            level = 0.85 * (1.0 - along) / 0.1 + 0.1;
        // Beats since the start; the first deck's 312.5 seconds at 124 bpm come to about 646.
        const double beats = along * lengthSeconds * bpm / 60.0;
        // Stays between 0.6 and 1.0. The first wave repeats every 4 beats, the second about every
        // 17, and seed shifts both so that two tracks do not look alike.
        const double ripple = 0.8 + 0.12 * std::sin(beats * 2.0 * M_PI / 4.0 + seed) + 0.08 * std::sin(beats * 0.37 + seed);
        values[i] = float(std::clamp(level * ripple, 0.0, 1.0));
    }
    return values;
}

} // namespace

SimulatedDecks::SimulatedDecks() : clockSeconds(kClockStartSeconds)
{
    Deck& first = decks[0];
    first.title = "Harbour Lights";
    first.artist = "Northern Static";
    first.bpm = 124.0;
    first.lengthSeconds = 312.5;
    first.positionSeconds = 45.0;
    first.cueSeconds = 30.9;
    first.playing = false;
    // Comes after the bpm and the length, which it reads.
    first.overview = makeOverview(first.bpm, first.lengthSeconds, 0.0);

    Deck& second = decks[1];
    second.title = "Midnight Ferry (Long Version)";
    second.artist = "Aurora Unit";
    second.bpm = 128.0;
    second.lengthSeconds = 275.0;
    second.positionSeconds = 102.4;
    second.cueSeconds = 15.0;
    second.playing = true;
    second.overview = makeOverview(second.bpm, second.lengthSeconds, 1.3);
}

std::string SimulatedDecks::formatTime(double seconds)
{
    const bool negative = seconds < 0;
    // Rounding to tenths before splitting carries over correctly: 59.96 seconds become 600 tenths
    // and show as 1:00.0, not 0:60.0. Minutes are not turned into hours.
    const long tenths = std::lround(std::fabs(seconds) * 10.0);
    char text[32];
    std::snprintf(text, sizeof text, "%s%ld:%02ld.%ld", negative ? "-" : "", tenths / 600, (tenths / 10) % 60,
                  tenths % 10);
    return text;
}

std::string SimulatedDecks::formatClock(double seconds)
{
    // Whole minutes, wrapped at midnight: 77400 seconds are minute 1290 and show as 21:30, and
    // 86400 show as 00:00.
    const long minutes = long(std::floor(seconds / 60.0)) % (24 * 60);
    char text[16];
    std::snprintf(text, sizeof text, "%02ld:%02ld", minutes / 60, minutes % 60);
    return text;
}

void SimulatedDecks::showAll(ZBSkin& skin)
{
    // Held until the method returns, so the call of showMoving at the end is covered too.
    ZBSkin::LockGuard guard(skin);
    for (int32_t index = 0; index < kDecks; ++index) {
        Deck& deck = decks[size_t(index)];
        setText(skin, "deck_titlename", index, deck.title);
        setText(skin, "deck_artistname", index, deck.artist);
        char bpm[16];
        std::snprintf(bpm, sizeof bpm, "%.2f", deck.bpm);
        setText(skin, "deck_bpm", index, bpm);
        for (const char* knob : {"deck_gain", "deck_eq_high", "deck_eq_mid", "deck_eq_low"})
            setSlider(skin, knob, index, 0, 100, 50);
        setSlider(skin, "deck_pitch", index, 0, 100, 50);
        setSlider(skin, "deck_volume", index, 0, 100, 80);
        if (auto* position = control<ZBNodeSliderKnob>(skin, "deck_pos", index)) {
            // The value 0 is just a start; showMoving sets the real position within this range at
            // the end.
            position->setRange(0, kPositionSteps, 0, false, false);
            // The overview is filled in the constructor and not changed afterwards, so this
            // pointer stays good as long as the decks do.
            position->setGraphData(deck.overview.data(), int32_t(deck.overview.size()), 1.0f);
            ZBSliderMarker cue;
            cue.text = ZBString("CUE");
            cue.color = {0.95f, 0.3f, 0.25f, 1.0f};
            // A fraction of the track, not seconds: 30.9 of 312.5 is about 0.099. The length must
            // not be zero, here or in showMoving.
            cue.position = float(deck.cueSeconds / deck.lengthSeconds);
            cue.lineWidth = 2;
            position->setMarkers(&cue, 1);
        }
        if (auto* play = control<ZBNodeButton>(skin, "deck_play_pause", index))
            play->setSwitchState(deck.playing, false);
    }
    setSlider(skin, "master_volume", -1, 0, 100, 80);
    setSlider(skin, "crossfader", -1, 0, 100, 50);
    // The list bar as the program starts: an empty search field with its hint, the side list's
    // first view chosen.
    if (auto* search = control<ZBNodeEditText>(skin, "et_search", -1)) {
        search->setText(ZBString());
        search->setPlaceholder(ZBString("Type to search the library"));
    }
    if (auto* sideList = control<ZBNodeDropDown>(skin, "dropdown_sidelist", -1)) {
        // Emptied first, so that a second showAll does not double the list. The count before
        // adding then numbers the views 0, 1 and 2.
        sideList->clearItems();
        for (const char* view : {"Prepare/AutoMix", "Karaoke Singers", "Karaoke Catalog"})
            sideList->addItem(ZBString(view), sideList->getItemCount());
        sideList->setSelection(0, false);
    }
    showMoving(skin);
}

void SimulatedDecks::advance(ZBSkin& skin, double seconds)
{
    ZBSkin::LockGuard guard(skin);
    // The clock runs on even when both decks stand still.
    clockSeconds += seconds;
    for (int32_t index = 0; index < kDecks; ++index) {
        Deck& deck = decks[size_t(index)];
        // A click on the button reaches the deck here. In a skin without that button the deck
        // keeps its own state.
        if (auto* play = control<ZBNodeButton>(skin, "deck_play_pause", index))
            deck.playing = play->getSwitchState();
        if (!deck.playing)
            continue;
        deck.positionSeconds += seconds;
        if (deck.positionSeconds >= deck.lengthSeconds) {
            deck.positionSeconds = deck.lengthSeconds;
            deck.playing = false;
            // The button must be switched off as well, or the next call would read it as on and
            // start the deck again. Pressing play at the end of a track stops again on the next
            // step for the same reason as here.
            if (auto* play = control<ZBNodeButton>(skin, "deck_play_pause", index))
                play->setSwitchState(false, false);
        }
    }
    showMoving(skin);
}

// Takes no lock itself, so the caller must hold the skin's.
void SimulatedDecks::showMoving(ZBSkin& skin)
{
    for (int32_t index = 0; index < kDecks; ++index) {
        const Deck& deck = decks[size_t(index)];
        setText(skin, "deck_elapsed", index, formatTime(deck.positionSeconds));
        // Position minus length is negative, which gives the time left its minus sign: 102.4 of
        // 275 seconds shows as -2:52.6.
        setText(skin, "deck_remained", index, formatTime(deck.positionSeconds - deck.lengthSeconds));
        if (auto* position = control<ZBNodeSliderKnob>(skin, "deck_pos", index))
            position->setValue(int32_t(std::lround(deck.positionSeconds / deck.lengthSeconds * kPositionSteps)), false,
                               false);
        if (auto* wheel = control<ZBNodeJogWheel>(skin, "deck_wheel", index))
            wheel->setPlayTime(deck.positionSeconds, 33);
        if (auto* live = control<ZBNodePlayLive>(skin, "deck_playlive", index))
            live->setPlaying(deck.playing);
        if (auto* progress = control<ZBNodeRoundedProgress>(skin, "deck_progress", index))
            progress->setProgress(float(deck.positionSeconds / deck.lengthSeconds));
    }
    setText(skin, "time", -1, formatClock(clockSeconds));
}
