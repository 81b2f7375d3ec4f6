/*
 * Turns moves of the mixer's knobs and buttons into settings of the mixer, its channels, the deck
 * players and the video mix, then brings texts and linked controls in the skin into line. An event
 * enters through a public function that the macro at the end generates; it tells the observer and
 * hands the same arguments to the static Body function. Bodies find related controls by name and
 * skip engine objects that do not exist. With split audio on, a deck's equalizer and kills act as
 * stem volumes instead of channel gains.
 */
#include "main_dj/mixer/MixerControls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/ZBPreferences.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/deck/BeatAndCrossfade.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"
#include "opengl_directx/ZBVideoMix.h"

namespace {


// The node's own skin comes first, so a callback finds its related controls in the skin the event
// came from. Without a node, or with one that has no skin, the main window's skin serves.
ZBSkin* skinOf(ZBDrawNode* node)
{
    if (node && node->skin)
        return node->skin;
    return mainWindowSkin();
}

// Deck -1 asks for a control that belongs to no deck. The result can be null, since a skin need
// not hold every control, so callers test it before use.
ZBDrawNode* control(ZBDrawNode* from, const char* name, int32_t deck)
{
    ZBSkin* skin = skinOf(from);
    return skin ? findControl(*skin, name, deck) : nullptr;
}

// A knob moved by program: its value callback runs, its user-change callback does not.
void moveKnob(ZBDrawNode* from, const char* name, int32_t value)
{
    if (ZBDrawNode* knob = control(from, name, -1))
        setValue(knob, value, true, false);
}

void showDecibels(ZBDrawNode* from, const char* name, int32_t deck, float dB)
{
    char text[32];
    formatDecibelText(dB, text);
    if (ZBDrawNode* node = control(from, name, deck))
        setText(node, ZBString(text));
}

bool deckValid(int32_t deck) { return deck == 0 || deck == 1; }

// Null stands both for a deck out of range and for a deck without a player, so one test covers the
// two.
CSoundSource* playerOf(int32_t deck) { return deckValid(deck) ? deckPlayers[deck] : nullptr; }

// A preference that is missing or cannot be read counts as off.
bool splitAudioOn()
{
    int32_t split = 0;
    ZBPreferences* preferences = getPreferences();
    return preferences && preferences->getInt("UseSplitAudio", &split) && split != 0;
}

// These name tables are indexed by band - 1, in the order low, mid, high, like the channel's
// bands.
constexpr const char* kDeckEqTexts[3] = {"deck_eq_low_val", "deck_eq_mid_val", "deck_eq_high_val"};
constexpr const char* kMicEqTexts[3] = {"mic_eq_low_val", "mic_eq_mid_val", "mic_eq_high_val"};
constexpr const char* kKillValues[3] = {"killLow", "killMid", "killHigh"};
constexpr const char* kMicKillValues[3] = {"micKillLow", "micKillMid", "micKillHigh"};

// band: 1 low, 2 mid, 3 high; the channel numbers them from 0.
void deckEqualizer(int32_t band, int32_t value, int32_t deck, ZBDrawNode* node)
{
    if (!deckValid(deck))
        return;
    // On this path the whole equalizer is worked out again from the deck's knobs and kill
    // switches, so band and value are not used and the channel's gains stay untouched.
    if (playerOf(deck) && splitAudioOn()) {
        updateDeckEqualizer(deck);
        return;
    }
    ZBMixerChannel* channel = deckChannels[deck];
    if (!channel)
        return;
    const float dB = equalizerKnobToDb(value, deck, band);
    channel->setEqGain(band - 1, dB);
    // The player remembers the track's equalizer for its next load.
    if (CSoundSource* player = playerOf(deck)) {
        // -1000 fills the places this call has no gain for; only the moved band carries a real
        // one. FDeckGainBody uses the same filler the other way round, for the three bands.
        float bands[3] = {-1000.0f, -1000.0f, -1000.0f};
        bands[band - 1] = dB;
        player->setDisplayEq(bands[0], bands[1], bands[2], -1000.0f);
    }
    // The text shows the gain read back from the channel, not the one just computed from the knob.
    showDecibels(node, kDeckEqTexts[band - 1], deck, channel->getEqGain(band - 1));
}

void deckKill(int32_t band, int32_t value, int32_t deck, ZBDrawNode* node)
{
    if (!deckValid(deck))
        return;
    if (playerOf(deck) && splitAudioOn()) {
        updateDeckEqualizer(deck);
    } else if (ZBMixerChannel* channel = deckChannels[deck]) {
        channel->setEqKill(band - 1, value != 0);
        showDecibels(node, kDeckEqTexts[band - 1], deck, channel->getEqGain(band - 1));
    }
    // The value table takes the switch state on both paths, even when the deck has no channel to
    // act on.
    setControllerValue(kKillValues[band - 1], deck, value, 0, nullptr);
}

void micEqualizer(int32_t band, int32_t value, ZBDrawNode* node)
{
    if (!micChannel)
        return;
    // Deck -1 selects the microphone's knob scale, which differs from that of the decks.
    micChannel->setEqGain(band - 1, equalizerKnobToDb(value, -1, band));
    showDecibels(node, kMicEqTexts[band - 1], -1, micChannel->getEqGain(band - 1));
}

void micKill(int32_t band, int32_t value, ZBDrawNode* node)
{
    if (!micChannel)
        return;
    micChannel->setEqKill(band - 1, value != 0);
    showDecibels(node, kMicEqTexts[band - 1], -1, micChannel->getEqGain(band - 1));
    // The value table keeps the microphone's kills per deck: every deck of the program carries
    // the one microphone's state, as a script's getValue answers it for any deck.
    for (int32_t deck : {0, 1})
        setControllerValue(kMicKillValues[band - 1], deck, value, 0, nullptr);
}

// Two wordings of one mode number: the same mixer setting is shown as a stereo mode and as a
// karaoke mode.
struct ModeTexts {
    const char* mode;
    const char* karaoke;
};
// The index is the mixer's mode number, so the order of the rows is fixed. FMasterKaraokeModeBody
// relies on 3 and 4 being the two mono sides.
constexpr ModeTexts kModeTexts[5] = {
    {"Stereo", "Normal (stereo)"},
    {"Stereo Reversed", "Reversed (stereo reversed)"},
    {"Mono Mixed", "Normal (mono mixed)"},
    {"Mono Left", "Instruments only"},
    {"Mono Right", "Instruments + Voice"},
};

void updateStereoModeTexts(ZBDrawNode* from)
{
    if (!mixer)
        return;
    // The mode is read back from the mixer, and one outside 0 to 4 has no row, so both texts then
    // keep what they show.
    const int mode = mixer->getMasterKaraokeMode();
    if (mode < 0 || mode > 4)
        return;
    if (ZBDrawNode* text = control(from, "master_mode_text", -1))
        setText(text, ZBString(kModeTexts[mode].mode));
    if (ZBDrawNode* text = control(from, "master_karaoke_mode_text", -1))
        setText(text, ZBString(kModeTexts[mode].karaoke));
}

void storePreference(const char* name, int32_t value, ZBPreferences::NotificationSource source)
{
    if (ZBPreferences* preferences = getPreferences())
        preferences->setInt(name, value, false, source);
}

}  // namespace

void formatDecibelText(float dB, char* text)
{
    if (!text)
        return;
    if (std::isnan(dB) || dB <= -38.0f) {
        std::snprintf(text, 16, "- oo");
        return;
    }
    // Bounded so that the text always fits the caller's 16 bytes.
    const long tenths = std::min(std::lround(std::fabs(std::min(dB, 99999.0f) * 10.0f)), 999999L);
    // Values down to -0.01 dB count as zero, so a rounding leftover such as -0.004 reads "0.0 dB"
    // without a minus.
    const char* sign = dB >= -0.01f ? "" : "-";
    char wide[48];
    // The value is already rounded to tenths here, and from 100 tenths on the last digit is
    // dropped: 12.94 dB gives 129 and reads "12 dB", while 9.96 dB gives 100 and reads "10 dB".
    if (tenths >= 100)
        std::snprintf(wide, sizeof wide, "%s%ld dB", sign, tenths / 10);
    else
        std::snprintf(wide, sizeof wide, "%s%ld.%ld dB", sign, tenths / 10, tenths % 10);
    wide[15] = '\0';
    std::memcpy(text, wide, std::strlen(wide) + 1);
}

// The microphone's scale is linear on each side: 120 gives 12 dB and -120 gives -36 dB. A deck's
// cut is quadratic, gentle near the centre: -60 gives -9 dB and -120 gives -36 dB. A deck's boost
// at 120 is 6 dB, or about 9 dB for the high band.
float equalizerKnobToDb(int32_t value, int32_t deck, int32_t band)
{
    const float v = static_cast<float>(value);
    if (deck < 0)
        return value >= 0 ? v / 10.0f : v * 3.0f / 10.0f;
    if (value < 0)
        return v * (v * -0.025f) / 10.0f;
    return band == 3 ? static_cast<float>(v / 13.3333333334) : v / 20.0f;
}

// Each branch undoes the matching one of equalizerKnobToDb, so the constants of the two must
// change together. For a deck, -9 dB gives the root of 3600 and so -60; 3 dB in the low band gives
// 60. The result is rounded to the nearest position and not clamped.
int32_t gainDbToKnob(double dB, int32_t deck, int32_t band)
{
    double knob;
    if (deck == -1)
        knob = dB < 0 ? dB * 10.0 / 3.0 : dB * 10.0;
    else if (dB < 0)
        knob = -std::sqrt(-400.0 * dB);
    else
        knob = band == 3 ? dB * 13.333333 : dB * 20.0;
    return static_cast<int32_t>(std::lround(knob));
}

// Each band yields a factor for its cut and a share for its boost. Stem volumes stay at 1 or
// below, so a boost works by lowering the other bands. With low at 60, mid at 0 and high at -60,
// the largest boost is 0.5, and the volumes become 1 for low, 0.5 for mid and 0.5 * 0.5 = 0.25 for
// high.
void updateDeckEqualizer(int32_t deck)
{
    CSoundSource* player = playerOf(deck);
    if (!player)
        return;
    constexpr const char* knobs[3] = {"deck_eq_low", "deck_eq_mid", "deck_eq_high"};
    constexpr const char* kills[3] = {"deck_kill_low", "deck_kill_mid", "deck_kill_high"};
    float factor[3], boost[3];
    float largestBoost = 0.0f;
    for (int band = 0; band < 3; ++band) {
        // A skin without this knob leaves the band at its centre, neither cut nor boosted.
        int32_t value = 0;
        if (ZBDrawNode* knob = control(nullptr, knobs[band], deck))
            value = getValue(knob);
        // A kill counts as the knob turned fully down: -120 makes the factor 0 and silences the
        // band's stems, whatever the knob shows.
        if (ZBDrawNode* kill = control(nullptr, kills[band], deck); kill && getSwitchState(kill))
            value = -120;
        const float v = static_cast<float>(value);
        // The cut runs from 0 at -120 through 0.5 at -60 to 1 at the centre; above the centre the
        // factor stays 1 and the boost rises from 0 to 1 instead.
        factor[band] = v > 0 ? 1.0f : (v + 120.0f) / 240.0f * 2.0f;
        boost[band] = v > 0 ? ((v + 120.0f) / 240.0f - 0.5f) * 2.0f : 0.0f;
        largestBoost = std::max(largestBoost, boost[band]);
    }
    // Stems: 0 the low band, 1 and 2 the middle, 3 the high.
    constexpr int bandOfStem[4] = {0, 1, 1, 2};
    for (int stem = 0; stem < 4; ++stem) {
        const int band = bandOfStem[stem];
        player->setStemVolume(stem, (1.0f - largestBoost + boost[band]) * factor[band]);
    }
}

// The mixer is reached only through the knob's callback, so without a main window nothing moves at
// all.
void setCrossfaderPosition(int32_t value)
{
    if (mainWindow)
        moveKnob(nullptr, "crossfader", value);
}

float getVideoCrossfader() { return GetVideoCrossfader(); }

// --- Crossfaders ---

static void FCrossfaderBody(int32_t value, int32_t, int32_t, ZBDrawNode* node)
{
    if (mixer)
        mixer->setCrossfader(value);
    // While the crossfaders are locked together, the picture follows the sound: a value of 0 to
    // 127 becomes 0 to 1, and both video knobs are moved to match.
    if (crossfadersLocked) {
        SetVideoCrossfader(static_cast<float>(value) / 127.0f);
        moveKnob(node, "cf_video", value);
        moveKnob(node, "cf_video_alt", value);
    }
    moveKnob(node, "cf_audio", value);
}

static void FCrossfaderReleaseBody(int32_t, int32_t, int32_t, ZBDrawNode*)
{
    // Grabbing the crossfader ends an automatic crossfade where it is.
    automixFade.running.store(0);
}

// The audio knob has no setting of its own. It moves the main crossfader, whose callback sets the
// mixer and sends the same value back to this knob.
static void FCfAudioBody(int32_t value, int32_t, int32_t, ZBDrawNode* node) { moveKnob(node, "crossfader", value); }

static void FCfVideoBody(int32_t value, int32_t, int32_t, ZBDrawNode* node)
{
    // When locked, the main crossfader takes over, and its callback sets the video mix and both
    // video knobs.
    if (crossfadersLocked) {
        moveKnob(node, "crossfader", value);
        return;
    }
    ZBDrawNode* video = control(node, "cf_video", -1);
    // Two knobs stand for the one video crossfader, so the one that did not send the event is
    // brought to the same value. Any sender other than "cf_video" makes "cf_video" the twin.
    ZBDrawNode* twin = node == video ? control(node, "cf_video_alt", -1) : video;
    if (twin)
        setValue(twin, value, true, false);
    SetVideoCrossfader(static_cast<float>(value) / 127.0f);
}

static void FCfCurveBody(int32_t value, int32_t, int32_t, ZBDrawNode*)
{
    // The curve goes to the preference alone; the mixer is not told here.
    storePreference("CrossfaderCurve", value, ZBPreferences::Program);
}

static void FCuePgmMixBody(int32_t value, int32_t, int32_t, ZBDrawNode*)
{
    if (mixer)
        mixer->setCuePgmMix(value);
}

// --- Equalizers and kills ---

static void FDeckEqLowBody(int32_t value, int32_t, int32_t deck, ZBDrawNode* node) { deckEqualizer(1, value, deck, node); }
static void FDeckEqMidBody(int32_t value, int32_t, int32_t deck, ZBDrawNode* node) { deckEqualizer(2, value, deck, node); }
static void FDeckEqHighBody(int32_t value, int32_t, int32_t deck, ZBDrawNode* node) { deckEqualizer(3, value, deck, node); }
static void FDeckKillLowBody(int32_t value, int32_t, int32_t deck, ZBDrawNode* node) { deckKill(1, value, deck, node); }
static void FDeckKillMidBody(int32_t value, int32_t, int32_t deck, ZBDrawNode* node) { deckKill(2, value, deck, node); }
static void FDeckKillHighBody(int32_t value, int32_t, int32_t deck, ZBDrawNode* node) { deckKill(3, value, deck, node); }
static void FMicEqLowBody(int32_t value, int32_t, int32_t, ZBDrawNode* node) { micEqualizer(1, value, node); }
static void FMicEqMidBody(int32_t value, int32_t, int32_t, ZBDrawNode* node) { micEqualizer(2, value, node); }
static void FMicEqHighBody(int32_t value, int32_t, int32_t, ZBDrawNode* node) { micEqualizer(3, value, node); }
static void FMicKillLowBody(int32_t value, int32_t, int32_t, ZBDrawNode* node) { micKill(1, value, node); }
static void FMicKillMidBody(int32_t value, int32_t, int32_t, ZBDrawNode* node) { micKill(2, value, node); }
static void FMicKillHighBody(int32_t value, int32_t, int32_t, ZBDrawNode* node) { micKill(3, value, node); }

// --- Gains and volumes ---

static void FDeckGainBody(int32_t value, int32_t, int32_t deck, ZBDrawNode* node)
{
    if (!mixer || !deckValid(deck))
        return;
    // The knob counts tenths of a dB: 75 is 7.5 dB, which the player then remembers as 0.
    const float dB = static_cast<float>(value) / 10.0f;
    mixer->setSourceGainDb(deck, dB);
    // The track remembers its gain 7.5 dB lower; the next load adds it back.
    if (CSoundSource* player = playerOf(deck))
        player->setDisplayEq(-1000.0f, -1000.0f, -1000.0f, dB - 7.5f);
    showDecibels(node, "deck_gain_val", deck, mixer->getSourceGainDb(deck));
}

static void FMasterGainBody(int32_t value, int32_t, int32_t, ZBDrawNode* node)
{
    if (!mixer)
        return;
    mixer->setMasterGain(static_cast<float>(value) / 10.0f);
    showDecibels(node, "master_gain_val", -1, mixer->getMasterGain());
}

static void FMicGainBody(int32_t value, int32_t, int32_t, ZBDrawNode* node)
{
    if (!mixer)
        return;
    // A knob step is 0.15 dB here, so 100 gives 15 dB.
    mixer->setMicGain(static_cast<float>(value) * 1.5f / 10.0f);
    showDecibels(node, "mic_gain_val", -1, mixer->getMicGainDb());
}

// The knob's value is taken as whole dB, unlike the other gains. Two knobs share this callback,
// and the tag tells them apart: a nonzero tag moves "monitor_gain", a zero tag "monitor_gain2", so
// the other knob follows.
static void FMonitorGainBody(int32_t value, int32_t tag, int32_t, ZBDrawNode* node)
{
    if (!mixer)
        return;
    mixer->setMonitorGain(static_cast<float>(value));
    showDecibels(node, "monitor_gain_val", -1, mixer->getMonitorGain());
    moveKnob(node, tag != 0 ? "monitor_gain" : "monitor_gain2", value);
}

static void FDeckVolumeBody(int32_t value, int32_t, int32_t deck, ZBDrawNode*)
{
    if (mixer && deckValid(deck))
        mixer->setSourceVolume(deck, value);
}

static void FMasterVolumeBody(int32_t value, int32_t, int32_t, ZBDrawNode*)
{
    if (mixer)
        mixer->setMasterVolume(value);
}

static void FMonitorVolumeBody(int32_t value, int32_t, int32_t, ZBDrawNode*)
{
    if (mixer)
        mixer->setMonitorVolume(value);
}

static void FMicrophoneVolumeBody(int32_t value, int32_t, int32_t, ZBDrawNode*)
{
    if (mixer)
        mixer->setMicVolume(value);
}

static void FFillerPlayerVolumeBody(int32_t value, int32_t, int32_t, ZBDrawNode*)
{
    storePreference("BMQFillerPlayerVolume", value, ZBPreferences::SkinControl);
}

// --- Master section ---

static void FMasterBalanceBody(int32_t value, int32_t, int32_t, ZBDrawNode*)
{
    // The factor is 1/64: -32 gives -0.5 and 64 gives 1. The clamp holds values beyond 64 either
    // way at the ends.
    if (mixer)
        mixer->setMasterBalance(std::clamp(static_cast<float>(value) * 0.015625f, -1.0f, 1.0f));
}

static void FMasterModeBody(int32_t value, int32_t, int32_t, ZBDrawNode* node)
{
    if (!mixer)
        return;
    mixer->setMasterKaraokeMode(value);
    updateStereoModeTexts(node);
}

static void FMasterKaraokeModeBody(int32_t value, int32_t, int32_t, ZBDrawNode* node)
{
    if (!mixer)
        return;
    // The three-way control maps to mixer modes: -1 to 3 (instruments only), 1 to 4 (instruments
    // and voice), and other values to 0 (plain stereo).
    mixer->setMasterKaraokeMode(value == -1 ? 3 : value == 1 ? 4 : 0);
    updateStereoModeTexts(node);
}

static void FOnAirBody(int32_t value, int32_t, int32_t, ZBDrawNode*)
{
    if (mixer)
        mixer->setOnAir(value);
    setControllerValue("onAir", -1, value, 0, nullptr);
}

// On air is reached through the "onair" switch, whose callback sets the mixer and the value table.
// In a skin without that switch, talk-over changes alone.
static void FTalkOverBody(int32_t value, int32_t, int32_t, ZBDrawNode* node)
{
    if (mixer)
        mixer->setTalkOver(value);
    setControllerValue("talkOver", -1, value, 0, nullptr);
    // On air follows talk-over, with its own callback run.
    if (ZBDrawNode* onAir = control(node, "onair", -1))
        setSwitchState(onAir, value != 0, true);
}

static void FPhonesSplitBody(int32_t value, int32_t, int32_t, ZBDrawNode*)
{
    if (mixer)
        mixer->setPhonesSplit(value);
}

// Every callback tells the control-callback observer of its call before it acts.
#define ZB_MIXER_ENTRY(name)                                                  \
    void name(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)     \
    {                                                                         \
        notifyControlCallbackObserver(#name, value, tag, deck, node);         \
        name##Body(value, tag, deck, node);                                   \
    }
// For FCfCurve this makes a public function that reports "FCfCurve" and then calls FCfCurveBody. A
// name added to the list in the header therefore needs a Body function above this line to compile,
// and a direct call to a Body goes unreported.
ZB_MIXER_CONTROL_CALLBACKS(ZB_MIXER_ENTRY)
#undef ZB_MIXER_ENTRY
