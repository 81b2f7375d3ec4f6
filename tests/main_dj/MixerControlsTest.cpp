/*
 * Drives the mixer part of the main window through its skin controls and checks four results of
 * each move: the engine value, the text shown, the twin controls and the state published to
 * controller scripts. The fixture starts a headless window, then points the global mixer and
 * channel pointers at objects of its own, so the control callbacks act on a mixer whose sources
 * are known. Cases move knobs and switches by name and read the result back, or render blocks and
 * measure them. Those globals are shared by the whole process, so the fixture restores them before
 * the window closes. The first two tests check plain conversion functions and need no window.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBDialogAnswers.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "main_dj/deck/BeatAndCrossfade.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/mixer/MixerControls.h"
#include "main_dj/preferences/PreferenceChanges.h"
#include "tests/common/TempFolder.h"
#include "tests/dsp/FakeSources.h"
#include "tests/main_dj/TestMainWindow.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

constexpr const char* kLanguage = R"(<?xml version="1.0" encoding="UTF-8"?>
<languagestrings language="english" locale="English" targetversion="101">
  <string action="txt_drag_file_here_to_load" value="Drop a track"/>
</languagestrings>
)";

// Frames per render call. Buffers hold twice as many floats, because left and right samples
// alternate.
constexpr int kBlock = 512;

// The real start-up on a headless window, with a mixer of two tone decks (440 Hz on deck 0, 660 Hz
// on deck 1) and a microphone channel made here until start-up makes its own.
class MixerControlsTest : public ::testing::Test {
protected:
    TempFolder temp;
    ZBDialogAnswerProvider answers;
    std::unique_ptr<ZBHeadlessMainWindow> window;
    // The channels keep raw pointers to these sources, so the sources are declared first and
    // destroyed last.
    FakeToneSource tone440{120.0, 440.0, 0.5f};
    FakeToneSource tone660{120.0, 660.0, 0.5f};
    std::unique_ptr<ZBMixer> ownMixer;
    std::unique_ptr<ZBMixerChannel> channels[2];
    std::unique_ptr<ZBMixerChannel> mic;
    // True only when this fixture created the registry, so that tear-down destroys it only in that
    // case.
    bool ownRegistry = false;
    // What the globals held after start-up, kept here while the fixture's own objects stand in for
    // them.
    ZBMixer* startupMixer = nullptr;
    std::array<ZBMixerChannel*, 3> startupChannels{};

    void SetUp() override
    {
        ASSERT_TRUE(loadLanguageFile(ZBString(temp.write("language.xml", kLanguage))));
        setDialogHandler(&answers);
        registerNodeClasses();
        window = makeTestMainWindow();
        window->setDisplaySize(1920, 1080);
        window->advanceFrames(1, 1.0f / 30);

        // The registry is made before the channels and destroyed after them.
        if (!getMixerChannelRegistry()) {
            createMixerChannelRegistry();
            ownRegistry = true;
        }
        ownMixer = std::make_unique<ZBMixer>(kBlock);
        channels[0] = std::make_unique<ZBMixerChannel>(&tone440, nullptr, false);
        channels[1] = std::make_unique<ZBMixerChannel>(&tone660, nullptr, false);
        mic = std::make_unique<ZBMixerChannel>(nullptr, nullptr, false);
        // The returned index must equal the deck number, as the tests use one number for both the
        // mixer source and the deck's controls.
        ASSERT_EQ(ownMixer->addSource(channels[0].get()), 0);
        ASSERT_EQ(ownMixer->addSource(channels[1].get()), 1);
        ownMixer->setMicChannel(mic.get());
        // Both decks get the same volume, so that only the crossfader decides which tone is heard.
        ownMixer->setSourceVolume(0, 127);
        ownMixer->setSourceVolume(1, 127);
        // Deck 0 goes to one end of the crossfader and deck 1 to the other: position 0 leaves the
        // 440 Hz tone, position 127 the 660 Hz tone.
        ownMixer->setCrossfaderAssign(0, 0);
        ownMixer->setCrossfaderAssign(1, 1);
        // Start-up's own mixer and channels come back before the window closes, so shut-down
        // frees them.
        startupMixer = mixer;
        startupChannels = {deckChannels[0], deckChannels[1], micChannel};
        // From here the control callbacks reach the fixture's mixer. The globals only borrow these
        // pointers; the unique_ptr members stay the owners.
        mixer = ownMixer.get();
        deckChannels[0] = channels[0].get();
        deckChannels[1] = channels[1].get();
        micChannel = mic.get();
        // Clears what start-up published, so that a state read later comes from the test's own
        // moves.
        resetControllerValues();
    }
    // The order matters: the globals go back first, then the window closes and shuts down on
    // start-up's objects, and only then are the fixture's mixer and channels freed. The mixer goes
    // before the channels it was given as raw pointers.
    void TearDown() override
    {
        resetControllerValues();
        mixer = startupMixer;
        deckChannels[0] = startupChannels[0];
        deckChannels[1] = startupChannels[1];
        micChannel = startupChannels[2];
        // Null when set-up failed before the window was made.
        if (window)
            window->close(true);
        window.reset();
        ownMixer.reset();
        channels[0].reset();
        channels[1].reset();
        mic.reset();
        if (ownRegistry)
            destroyMixerChannelRegistry();
        setDialogHandler(nullptr);
        // One case unlocks the crossfaders and leaves them so. The next case in this process
        // expects them locked.
        crossfadersLocked = 1;
        shutdownStarted = false;
    }

    // Looks the control up by name and deck at each call. Deck -1 names the controls that belong
    // to no deck, such as the master and microphone ones.
    ZBSkin& skin() { return *window->getSkin(); }
    ZBDrawNode* node(const char* name, int32_t deck) { return findControl(skin(), name, deck); }
    std::string text(const char* name, int32_t deck) { return getText(node(name, deck)).toStdString(); }
    int32_t value(const char* name, int32_t deck) { return getValue(node(name, deck)); }
    // A user's move of a knob: both its callbacks run.
    void move(const char* name, int32_t deck, int32_t to)
    {
        // A failed assertion here ends only this helper; the calling test goes on and reports its
        // own mismatches.
        ZBControlInvoker invoker(skin());
        ASSERT_TRUE(invoker.setValue(name, deck, to)) << name;
    }
    // A switch button set to a state with its callbacks run.
    void toggle(const char* name, int32_t deck, bool on)
    {
        // The guard covers the lookup as well as the change, and the callbacks run while it is
        // held.
        ZBSkin::LockGuard guard(skin());
        ASSERT_TRUE(setSwitchState(node(name, deck), on, true)) << name;
    }

    // Several blocks of the master so that gain glides settle; the last block is kept.
    std::vector<float> renderMaster()
    {
        std::vector<float> master(2 * kBlock);
        // Eight blocks of 512 frames are 4096 frames, about 93 ms at 44.1 kHz. Each call
        // overwrites the buffer, so the glide itself is not measured.
        for (int i = 0; i < 8; ++i)
            mixer->render(master.data(), nullptr, kBlock);
        return master;
    }
    // The strength of one frequency in one channel of a block (Goertzel).
    static double strength(const std::vector<float>& block, int channel, double hertz)
    {
        // Correlates the channel with a cosine and a sine of the wanted frequency, which makes the
        // result independent of phase. A steady sine of amplitude A gives about A/2.
        const double w = 2.0 * M_PI * hertz / 44100.0;
        double re = 0, im = 0;
        for (size_t i = 0; i < block.size() / 2; ++i) {
            re += block[2 * i + channel] * std::cos(w * i);
            im += block[2 * i + channel] * std::sin(w * i);
        }
        return std::sqrt(re * re + im * im) / (block.size() / 2);
    }
    static double rms(const std::vector<float>& block, int channel)
    {
        double sum = 0;
        for (size_t i = 0; i < block.size() / 2; ++i)
            sum += block[2 * i + channel] * block[2 * i + channel];
        return std::sqrt(sum / (block.size() / 2));
    }
};

// The floor is tested before rounding: -38.0 shows as "- oo", but -37.96 still rounds to "-38 dB".
// The decimal is dropped after rounding, so 9.96 becomes "10 dB" while 9.94 stays "9.9 dB". NAN
// counts as silence and huge values are capped, which keeps the text within 16 characters.
TEST(DecibelTextTest, RoundsToTenthsAndDropsTheDecimalFromTen)
{
    const struct {
        float dB;
        const char* text;
    } cases[] = {
        {-38.0f, "- oo"},    {-37.96f, "-38 dB"}, {-0.004f, "0.0 dB"}, {-0.02f, "-0.0 dB"},
        {9.94f, "9.9 dB"},   {9.96f, "10 dB"},    {-90.0f, "- oo"},    {NAN, "- oo"},
        {-12.34f, "-12 dB"}, {-3.25f, "-3.3 dB"}, {1e30f, "99999 dB"},
    };
    for (const auto& c : cases) {
        char text[16] = "unchanged";
        formatDecibelText(c.dB, text);
        EXPECT_STREQ(text, c.text) << c.dB;
    }
    // Nothing to compare: a null buffer must simply be tolerated.
    formatDecibelText(1.0f, nullptr);
}

// Bands count from 1 here, but getEqGain counts from 0. Boost at full knob is 6 dB, or 9 dB for
// band 3, on a deck and 12 dB on the microphone (deck -1). Cutting is not linear: half travel,
// -60, gives -9 dB, a quarter of the full -36 dB, while the microphone's 40 of 120 gives 4 of 12
// dB.
TEST(EqualizerScaleTest, KnobsAndDecibelsMapBothWays)
{
    const struct {
        int32_t knob, deck, band;
        float dB;
    } cases[] = {
        {-120, 0, 1, -36.0f}, {-120, 1, 3, -36.0f}, {120, 0, 3, 9.0f},  {120, 0, 1, 6.0f},   {120, 1, 2, 6.0f},
        {120, -1, 1, 12.0f},  {-120, -1, 1, -36.0f}, {0, 0, 1, 0.0f},  {-60, 0, 2, -9.0f},  {40, -1, 3, 4.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.knob) + " deck " + std::to_string(c.deck) + " band " + std::to_string(c.band));
        EXPECT_NEAR(equalizerKnobToDb(c.knob, c.deck, c.band), c.dB, 1e-4);
        EXPECT_EQ(gainDbToKnob(c.dB, c.deck, c.band), c.knob);
    }
    EXPECT_EQ(gainDbToKnob(0.0, -1, 3), 0);
    EXPECT_EQ(gainDbToKnob(0.0, 1, 2), 0);
}

TEST_F(MixerControlsTest, DeckAndMicrophoneEqualizersSetTheirChannelBandAndText)
{
    move("deck_eq_low", 0, -120);
    EXPECT_NEAR(channels[0]->getEqGain(0), -36.0f, 1e-3);
    EXPECT_EQ(text("deck_eq_low_val", 0), "-36 dB");
    move("deck_eq_high", 1, 120);
    EXPECT_NEAR(channels[1]->getEqGain(2), 9.0f, 1e-3);
    EXPECT_EQ(text("deck_eq_high_val", 1), "9.0 dB");
    EXPECT_NEAR(channels[0]->getEqGain(2), 0.0f, 1e-6) << "the other deck's band stays";
    move("mic_eq_mid", -1, 120);
    EXPECT_NEAR(mic->getEqGain(1), 12.0f, 1e-3);
    EXPECT_EQ(text("mic_eq_mid_val", -1), "12 dB");

    // The mid knob of this deck was never moved, so the text change comes from the kill switch
    // alone.
    toggle("deck_kill_mid", 1, true);
    EXPECT_EQ(text("deck_eq_mid_val", 1), "- oo");
    toggle("mic_kill_high", -1, true);
    EXPECT_EQ(text("mic_eq_high_val", -1), "- oo");
    // The kills reach controller scripts as the rest of the layer's values do.
    EXPECT_EQ(getControllerState("killMid", 1), 1);
    EXPECT_EQ(getControllerState("killMid", 0), 0) << "the other deck published nothing";
    EXPECT_EQ(getControllerState("micKillHigh", -1), -1) << "the table holds the microphone kills per deck only";
    EXPECT_EQ(getControllerState("micKillHigh", 0), 1) << "every deck carries the one microphone";
    EXPECT_EQ(getControllerState("micKillHigh", 1), 1);
    toggle("deck_kill_mid", 1, false);
    EXPECT_EQ(getControllerState("killMid", 1), 0);
}

// Knob steps differ: deck and master gain count tenths of a decibel (35 is 3.5 dB), the monitor
// counts whole decibels, and the microphone's 120 gives 18 dB.
TEST_F(MixerControlsTest, GainsAndMonitorTwinsShowTheirDecibels)
{
    move("deck_gain", 1, 35);
    // The mixer keeps gains on its own steps.
    EXPECT_NEAR(mixer->getSourceGainDb(1), 3.5f, 0.01);
    EXPECT_EQ(text("deck_gain_val", 1), "3.5 dB");
    move("mic_gain", -1, 120);
    EXPECT_NEAR(mixer->getMicGainDb(), 18.0f, 0.1);
    EXPECT_EQ(text("mic_gain_val", -1), "18 dB");
    move("master_gain", -1, -55);
    EXPECT_EQ(text("master_gain_val", -1), "-5.5 dB");
    move("monitor_gain2", -1, -12);
    EXPECT_NEAR(mixer->getMonitorGain(), -12.0f, 1e-4);
    EXPECT_EQ(text("monitor_gain_val", -1), "-12 dB");
    EXPECT_EQ(value("monitor_gain", -1), -12);
}

TEST_F(MixerControlsTest, BalanceAtItsEndsSilencesOneSideOfTheMaster)
{
    // With the crossfader at one end a single tone plays, so the levels of the two sides can be
    // compared directly.
    move("crossfader", -1, 0);
    move("master_balance", -1, 64);
    std::vector<float> master = renderMaster();
    EXPECT_LT(rms(master, 0), 1e-6);
    EXPECT_GT(rms(master, 1), 0.05);
    move("master_balance", -1, -64);
    master = renderMaster();
    EXPECT_GT(rms(master, 0), 0.05);
    EXPECT_LT(rms(master, 1), 1e-6);
    move("master_balance", -1, 0);
    master = renderMaster();
    EXPECT_NEAR(rms(master, 0), rms(master, 1), 1e-6);
}

TEST_F(MixerControlsTest, MasterAndKaraokeModesSelectTheMixerModeAndTexts)
{
    const struct {
        int32_t knob, mode;
        const char* modeText;
        const char* karaokeText;
    } cases[] = {{-1, 3, "Mono Left", "Instruments only"},
                 {1, 4, "Mono Right", "Instruments + Voice"},
                 {0, 0, "Stereo", "Normal (stereo)"}};
    // Knob positions are not mixer modes: -1 selects mode 3 and 1 selects mode 4. The last row
    // returns to mode 0, so the mode 1 checked afterwards can only come from master_mode.
    for (const auto& c : cases) {
        move("master_karaoke_mode", -1, c.knob);
        EXPECT_EQ(mixer->getMasterKaraokeMode(), c.mode);
        EXPECT_EQ(text("master_mode_text", -1), c.modeText);
        EXPECT_EQ(text("master_karaoke_mode_text", -1), c.karaokeText);
    }
    move("master_mode", -1, 1);
    EXPECT_EQ(mixer->getMasterKaraokeMode(), 1);
    EXPECT_EQ(text("master_karaoke_mode_text", -1), "Reversed (stereo reversed)");
}

TEST_F(MixerControlsTest, CrossfaderMovesTheMixFromTheLeftDeckToTheRight)
{
    move("crossfader", -1, 0);
    // A block this short leaks a little of one tone into the other's measure: compare them.
    std::vector<float> master = renderMaster();
    // The tones differ by 220 Hz, only about 2.6 cycles in 512 frames, hence the leak and the
    // factor of 5 instead of a test for zero.
    EXPECT_GT(strength(master, 0, 440.0), 0.1);
    EXPECT_GT(strength(master, 0, 440.0), 5 * strength(master, 0, 660.0));
    move("crossfader", -1, 127);
    EXPECT_EQ(mixer->getCrossfader(), 127);
    master = renderMaster();
    EXPECT_GT(strength(master, 0, 660.0), 0.1);
    EXPECT_GT(strength(master, 0, 660.0), 5 * strength(master, 0, 440.0));
    EXPECT_EQ(value("cf_audio", -1), 127);
}

TEST_F(MixerControlsTest, LockedCrossfadersMoveTogetherAndUnlockedOnlyTheVideoTwins)
{
    ASSERT_EQ(crossfadersLocked, 1);
    // Locked, a move of the video control carries the audio side along. The video position is the
    // knob over its range, so 100 gives 100/127, about 0.787.
    move("cf_video", -1, 100);
    EXPECT_EQ(mixer->getCrossfader(), 100);
    EXPECT_EQ(value("crossfader", -1), 100);
    EXPECT_EQ(value("cf_audio", -1), 100);
    EXPECT_EQ(value("cf_video_alt", -1), 100);
    EXPECT_NEAR(getVideoCrossfader(), 100.0f / 127.0f, 1e-6);

    toggle("lock_crossfaders", -1, false);
    ASSERT_EQ(crossfadersLocked, 0);
    // The mixer must stay at the 100 set before unlocking, while the video twins follow to 20.
    move("cf_video", -1, 20);
    EXPECT_EQ(value("cf_video_alt", -1), 20);
    EXPECT_NEAR(getVideoCrossfader(), 20.0f / 127.0f, 1e-6);
    EXPECT_EQ(mixer->getCrossfader(), 100);
    EXPECT_EQ(value("crossfader", -1), 100);
    move("cf_audio", -1, 10);
    EXPECT_EQ(mixer->getCrossfader(), 10);
    EXPECT_NEAR(getVideoCrossfader(), 20.0f / 127.0f, 1e-6) << "unlocked, the audio moves alone";
}

TEST_F(MixerControlsTest, TalkOverDrivesOnAirAndReleasingTheCrossfaderEndsAnAutomaticFade)
{
    toggle("talkover", -1, true);
    EXPECT_TRUE(getSwitchState(node("onair", -1)));
    EXPECT_EQ(getControllerState("talkOver", -1), 1);
    EXPECT_EQ(getControllerState("onAir", -1), 1);
    toggle("talkover", -1, false);
    EXPECT_FALSE(getSwitchState(node("onair", -1)));
    EXPECT_EQ(getControllerState("talkOver", -1), 0);
    EXPECT_EQ(getControllerState("onAir", -1), 0);

    // The flag is set by hand in place of a real fade. The move runs the knob's release callback
    // too, and that clears it.
    automixFade.running = 1;
    move("crossfader", -1, 30);
    EXPECT_EQ(automixFade.running.load(), 0);
}

TEST_F(MixerControlsTest, CurveAndFillerVolumeAreStoredAsPreferences)
{
    // Engine start-up loads the store; here it is loaded into a scratch folder.
    const bool ownStore = !getPreferences();
    const std::string home = temp.path() + "/home";
    // Home and settings folders must point into the scratch folder before the store is loaded.
    // They are restored at the end of the test, after the store is deleted.
    ScopedEnvironment homeEnv("HOME", home);
    ScopedEnvironment configEnv("XDG_CONFIG_HOME", home + "/.config");
    ScopedEnvironment dataEnv("XDG_DATA_HOME", temp.path() + "/data");
    if (ownStore)
        loadPreferences();
    ASSERT_NE(getPreferences(), nullptr);
    move("cf_curve", -1, 77);
    EXPECT_EQ(getPreferenceInt("CrossfaderCurve", -1), 77);
    move("filler_player_volume", -1, 90);
    EXPECT_EQ(getPreferenceInt("BMQFillerPlayerVolume", -1), 90);
    if (ownStore)
        deletePreferences();
}

// The knobs still work as controls without a mixer: cf_audio follows crossfader to 5. The
// fixture's mixer, no longer reachable through the global, keeps its starting gain and crossfader.
// Tear-down puts the start-up pointer back.
TEST_F(MixerControlsTest, WithoutAMixerTheCallbacksDoNothing)
{
    mixer = nullptr;
    move("deck_gain", 0, 50);
    move("master_balance", -1, 64);
    move("crossfader", -1, 5);
    EXPECT_EQ(value("cf_audio", -1), 5);
    EXPECT_NEAR(ownMixer->getSourceGainDb(0), 0.0f, 1e-6);
    EXPECT_EQ(ownMixer->getCrossfader(), 0);
}

}  // namespace
