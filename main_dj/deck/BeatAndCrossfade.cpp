#include "main_dj/deck/BeatAndCrossfade.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "common/ZBPreferences.h"
#include "common/ZBVocabulary.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBMixer.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBeatDiff.h"
#include "gui_nodes/ZBNodeBeatPos.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "main_dj/mixer/Automix.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckSync.h"
#include "main_dj/deck/DeckTransport.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/mixer/MixerControls.h"
#include "main_dj/deck/ZBBeatGridDialogs.h"
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/shell/ZBFrameUpdate.h"

ZBAutomixFade automixFade;

namespace {

constexpr int32_t kCrossfaderMiddle = 64;
constexpr int32_t kCrossfaderEnd = 127;
// The wider margins of the second pass: a deck still counts while its side is not all but shut.
constexpr int32_t kSideAWideBelow = 96;
constexpr int32_t kSideBWideAbove = 32;
// A loop of less than a beat (in 1/64 beats) stutters: its beat phase means nothing.
constexpr int kBeatInSixtyfourths = 64;
// A deck with less than a second left is about to stop.
constexpr double kMinimumSamplesLeft = 44100.0;
// Smoothing of the beat differences: each frame moves a quarter of the way.
constexpr float kSmoothingKeep = 0.75f;
// A locked deck more than this far out of phase (in beats) is pulled back.
constexpr float kSyncCorrectionAbove = 0.02f;
// Beat matching during a fade: only while the incoming deck is still quiet and the drift (in
// hundredths of a beat) is audible.
constexpr int32_t kMatchWhileBelow = 42;
constexpr int32_t kMatchWhileAbove = 84;
constexpr int32_t kMatchDriftAbove = 3;
// The on-beat flag covers the click of the beat and a little before it.
constexpr double kOnBeatUntil = 0.25;
constexpr double kOnBeatFrom = 0.9;
constexpr float kDefaultFrameSeconds = 1.0f / 60;
constexpr float kLongestFrameSeconds = 0.1f;

struct BeatState {
    float smoothed[3] = {};   // deck 0 and 1 against the reference, deck 0 against deck 1
    int32_t drift = 0;
    int32_t editorSection = -1;   // the section last chosen in the open beat-grid editor
    int32_t editorDeck = -1;
};
BeatState beat;

ZBBeatAndCrossfadeServices services;

// The controls this step writes, looked up once.
struct ControlIds {
    int32_t crossfader = getActionId("crossfader");
    int32_t beatPos = getActionId("deck_beatpos");
    int32_t beatPos2 = getActionId("deck_beatpos2");
    int32_t barPos = getActionId("deck_barpos");
    int32_t barPos2 = getActionId("deck_barpos2");
    int32_t barBeatText = getActionId("deck_bar_beat_pos");
    int32_t chooseGrid = getActionId("deck_edit_bpm_choose_grid");
    int32_t deckBeatDiff = getActionId("deck_beatdiff");
    int32_t beatDiff = getActionId("beatdiff");
};
const ControlIds& ids()
{
    static const ControlIds table;
    return table;
}

ZBDrawNode* control(int32_t id, int32_t deck)
{
    ZBSkin* current = mainWindowSkin();
    return current && id != kZBActionNone ? current->getControl(id, deck) : nullptr;
}

template <typename Node>
Node* controlOf(int32_t id, int32_t deck)
{
    return dynamic_cast<Node*>(control(id, deck));
}

int32_t crossfaderValue()
{
    ZBDrawNode* node = control(ids().crossfader, -1);
    return node ? getValue(node) : 0;
}

bool isPlaying(const CSoundSource& deck)
{
    return const_cast<CSoundSource&>(deck).getLengthSamples() > 0 && deck.isPlaying();
}

bool inShortLoop(CSoundSource& deck)
{
    const int size = deck.getLoopSize();
    return size >= 1 && size < kBeatInSixtyfourths;
}

// Playing undisturbed: no hand on the wheel, no brake, no stuttering loop.
bool playsSteadily(CSoundSource& deck)
{
    return isPlaying(deck) && !deck.isHandControlled() && !deck.isBraking() && !inShortLoop(deck);
}

bool audibleCandidate(CSoundSource& deck)
{
    return playsSteadily(deck) && deck.getDirection() == 1 &&
           deck.getLengthSamples() - deck.getPosition() >= kMinimumSamplesLeft;
}

// The difference of two beat phases folded into -0.5..0.5.
float wrapPhase(double difference)
{
    if (std::fabs(difference) > 0.5)
        difference += difference < 0 ? 1.0 : -1.0;
    return float(difference);
}

void showBeatDifference(int32_t id, int32_t deck, float value)
{
    if (auto* meter = controlOf<ZBNodeBeatDiff>(id, deck))
        meter->setDifference(value);
}

// No block lit on any of the deck's beat and bar indicators.
void showNoBeat(int32_t deck)
{
    const ControlIds& id = ids();
    for (int32_t indicatorId : {id.beatPos, id.beatPos2, id.barPos, id.barPos2})
        if (auto* indicator = controlOf<ZBNodeBeatPos>(indicatorId, deck))
            if (indicator->getBeat() != -1)
                indicator->setBeat(-1);
}

void showBeatIndicators(int32_t deck, CSoundSource& player, double& beatPhase)
{
    int section = -1, bar = 1, beatInBar = 1;
    double barPhase = 0, bpm = 0, barLength = 0, beatLength = 0;
    beatPhase = 0;
    // A deck that holds no track still has the grid every new deck starts with: there is no beat
    // to show, however the grid answers.
    if (player.getLengthSamples() <= 0) {
        showNoBeat(deck);
        return;
    }
    if (!player.getBeatInfo(player.getPosition(), section, bar, beatInBar, barPhase, beatPhase, bpm, barLength,
                            beatLength)) {
        beatPhase = 0;
        return;
    }
    const ControlIds& id = ids();
    const int32_t beatIndex = (beatInBar + 3) % 4;
    const int32_t barIndex = barIndexOf(bar);
    for (int32_t beatId : {id.beatPos, id.beatPos2})
        if (auto* indicator = controlOf<ZBNodeBeatPos>(beatId, deck))
            indicator->setBeat(beatIndex);
    for (int32_t barId : {id.barPos, id.barPos2})
        if (auto* indicator = controlOf<ZBNodeBeatPos>(barId, deck))
            indicator->setBeat(barIndex);
    if (ZBDrawNode* text = control(id.barBeatText, deck)) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%d.%d", bar, beatInBar);
        setText(text, ZBString(buffer));
    }
    if (auto* choice = controlOf<ZBNodeDropDown>(id.chooseGrid, deck))
        if (choice->getSelection() != section)
            choice->setSelection(section, false);
    const ZBBeatGridDialogs::OpenWindow shown = beatGridDialogs().openWindow();
    if (shown.open && shown.editor && shown.deck == deck) {
        if (beat.editorDeck != deck || beat.editorSection != section) {
            beatGridDialogs().selectSection(section);
            beat.editorDeck = deck;
            beat.editorSection = section;
        }
    } else if (beat.editorDeck == deck) {
        beat.editorDeck = -1;   // chosen afresh when the editor opens again
    }
    setControllerValue("beatPos", deck, beatIndex, 0, nullptr);
    const bool onBeat = player.isLoaded() && (beatPhase < kOnBeatUntil || beatPhase > kOnBeatFrom);
    setControllerValue("onbeat", deck, onBeat ? 1 : 0, 0, nullptr);
}

void measureDifferences(CSoundSource* const players[2], const double phase[2])
{
    const ControlIds& id = ids();
    const int32_t reference = getAudibleDeck(-1);
    for (int32_t deck = 0; deck < 2; ++deck) {
        const float d = wrapPhase(phase[reference] - phase[deck]);
        float& smoothed = beat.smoothed[deck];
        smoothed = kSmoothingKeep * smoothed + (1 - kSmoothingKeep) * d;
        if (!playsSteadily(*players[deck])) {
            showBeatDifference(id.deckBeatDiff, deck, 0);
            continue;
        }
        showBeatDifference(id.deckBeatDiff, deck, 2 * smoothed);
        if (std::fabs(smoothed) > kSyncCorrectionAbove && players[deck]->isSyncLocked() &&
            getPreferenceInt("AutoMixOn", 0) == 0)
            services.syncDeckTo(deck, reference);
    }
    float& both = beat.smoothed[2];
    both = kSmoothingKeep * both + (1 - kSmoothingKeep) * wrapPhase(phase[0] - phase[1]);
    const bool bothPlay = isPlaying(*players[0]) && isPlaying(*players[1]) && !players[0]->isHandControlled() &&
                          !players[1]->isHandControlled();
    showBeatDifference(id.beatDiff, -1, bothPlay ? 2 * both : 0.0f);
    beat.drift = bothPlay ? -int32_t(std::lround(100 * both)) : 0;
}

// The incoming deck plays from the first frame of the fade; an empty one has nothing to play.
void startIncoming(CSoundSource& deck)
{
    if (deck.getLengthSamples() > 0 && !deck.isPlaying())
        deck.playPause(1);
}

void stepAutomixFade(CSoundSource* const players[2], int32_t crossfader)
{
    if (automixFade.running.load(std::memory_order_acquire) == 0)
        return;
    const bool towardsDeck1 = automixFade.direction.load() != 0;
    const int32_t incoming = towardsDeck1 ? 1 : 0;
    const float step = automixFadeStep(lastFrameSeconds.load(), automixFade.lengthSeconds.load());
    float position = automixFade.position.load() + (towardsDeck1 ? step : -step);
    setCrossfaderPosition(int32_t(std::lround(std::clamp(position, 0.0f, float(kCrossfaderEnd)))));
    startIncoming(*players[incoming]);
    const bool quietStill = towardsDeck1 ? crossfader < kMatchWhileBelow : crossfader > kMatchWhileAbove;
    if (getPreferenceInt("BeatMatchingWhenAutoMix", 0) != 0 && quietStill && std::abs(beat.drift) > kMatchDriftAbove)
        services.syncDeckTo(incoming, 1 - incoming);
    const bool ended = towardsDeck1 ? position >= kCrossfaderEnd - step : step >= position;
    if (!ended) {
        automixFade.position.store(position);
        return;
    }
    position = towardsDeck1 ? float(kCrossfaderEnd) : 0.0f;
    setCrossfaderPosition(int32_t(position));
    automixFade.position.store(position);
    if (getPreferenceInt("UseSlowPitchReset", 0) != 0 && getPreferenceInt("ResetPitchAfterAutoMix", 0) != 0)
        resetDeckPitch(incoming);
    services.loadNextAutomixTrack(1 - incoming);
    automixFade.running.store(0);
}

}  // namespace

void beginAutomixFade(bool towardsDeck1, float position, float lengthSeconds)
{
    automixFade.direction.store(towardsDeck1 ? 1 : 0, std::memory_order_relaxed);
    automixFade.position.store(position, std::memory_order_relaxed);
    automixFade.lengthSeconds.store(lengthSeconds, std::memory_order_relaxed);
    // Last, with release: a frame that sees the fade running sees the fields above with it.
    automixFade.running.store(1, std::memory_order_release);
}

ZBBeatAndCrossfadeServices& beatAndCrossfadeServices()
{
    static bool installed = (resetBeatAndCrossfadeServices(), true);
    (void)installed;
    return services;
}

void resetBeatAndCrossfadeServices()
{
    services.loadNextAutomixTrack = loadNextAutomixTrack;
    services.syncDeckTo = syncDeckTo;
}

int32_t getAudibleDeck(int32_t excludedDeck)
{
    if (!mixer)
        return 0;
    const int32_t x = crossfaderValue();
    struct Pass {
        bool (*sideA)(int32_t);
        bool (*sideB)(int32_t);
    };
    const Pass passes[] = {
        {[](int32_t x) { return x < kCrossfaderMiddle; }, [](int32_t x) { return x >= kCrossfaderMiddle; }},
        {[](int32_t x) { return x < kSideAWideBelow; }, [](int32_t x) { return x > kSideBWideAbove; }},
    };
    for (const Pass& pass : passes) {
        for (int32_t deck = 0; deck < 2; ++deck) {
            CSoundSource* player = deckPlayers[deck];
            if (deck == excludedDeck || !player || !audibleCandidate(*player))
                continue;
            const int side = mixer->getCrossfaderAssign(deck);
            if (side == -1 || (side == 0 && pass.sideA(x)) || (side == 1 && pass.sideB(x)))
                return deck;
        }
    }
    return excludedDeck == 0 ? 1 : 0;
}

void updateBeatAndCrossfade()
{
    CSoundSource* const players[2] = {deckPlayers[0], deckPlayers[1]};
    if (!players[0] || !players[1])
        return;
    beatAndCrossfadeServices();
    const int32_t crossfader = crossfaderValue();
    double phase[2] = {};
    for (int32_t deck = 0; deck < 2; ++deck)
        showBeatIndicators(deck, *players[deck], phase[deck]);
    measureDifferences(players, phase);
    stepAutomixFade(players, crossfader);
}

void resetBeatAndCrossfade()
{
    beat = BeatState();
    automixFade.running.store(0);
    automixFade.direction.store(0);
    automixFade.position.store(0);
    automixFade.lengthSeconds.store(0);
}

int32_t currentBeatDrift()
{
    return beat.drift;
}

int32_t barIndexOf(int32_t bar)
{
    // Bar 1 is the first of four; bars before the first beat count back from 0: -1 is 3.
    return bar >= 0 ? (bar + 3) % 4 : (bar % 4 + 4) % 4;
}

float automixFadeStep(float dt, float lengthSeconds)
{
    if (lengthSeconds <= 0)
        return float(kCrossfaderEnd);
    if (!(dt > 0))
        dt = kDefaultFrameSeconds;
    dt = std::min(dt, kLongestFrameSeconds);
    return kCrossfaderEnd * dt / lengthSeconds;
}
