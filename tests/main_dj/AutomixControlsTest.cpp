/*
 * Checks automatic mixing from its small decisions up to the running program. Free functions pick
 * a list entry and decide whether a playing deck has reached its fade point; the fixtures then
 * start the program headless, fill the automix list and watch the global automixFade, the
 * crossfader and the decks. Switching automix on, pressing a button or reaching the trigger starts
 * a fade, which advances with window->advanceFrames(), while deck loads finish on threads of their
 * own and have to be awaited. Since automixFade is global, tests reset its running flag before
 * they expect a new fade.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/ZBAppFolders.h"
#include "common/ZBPreferences.h"
#include "common/ZBVocabulary.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBSimpleMixZone.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/mixer/Automix.h"
#include "main_dj/deck/BeatAndCrossfade.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/EngineHooks.h"
#include "main_dj/mixer/MixerControls.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/RunQuietly.h"

namespace {

constexpr double kSampleRate = 44100.0;

TEST(AutomixControlsPick, RandomReachesEveryEntryAndOneEntryIsAlwaysTheFirst)
{
    // A fixed seed makes the draws repeatable, so the check that 300 draws reach all three entries
    // cannot fail by chance from run to run.
    randomGenerator.seed(89);
    std::set<int32_t> seen;
    for (int draw = 0; draw < 300; ++draw) {
        const int32_t index = pickAutomixIndex(3, true);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 3);
        seen.insert(index);
    }
    EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2}));
    for (int draw = 0; draw < 20; ++draw)
        EXPECT_EQ(pickAutomixIndex(1, true), 0);
    // Without random choice the first entry is taken, however long the list is.
    EXPECT_EQ(pickAutomixIndex(3, false), 0);
}

TEST(AutomixControlsTrigger, FadePointLimitAndSides)
{
    const int fiveMinutes = int(300 * kSampleRate);
    const double minute = 60 * kSampleRate;
    struct Case {
        const char* what;
        int32_t deck;
        double position;
        bool autoCueing;
        // Counted in half minutes, so 2 is 60 s or 2,646,000 samples. 0 means no limit; the fade
        // point is then the track's last sample, or with auto-cueing the cue out less the fade
        // time.
        int32_t limit;
        int32_t crossfader;
        // With a window, a deck triggers only while the crossfader is on its side: 0 to 63 for
        // deck 0, 64 to 127 for deck 1. Without one the side is ignored, so deck 0 triggers even
        // at 127.
        bool hasWindow;
        bool due;
    };
    // Auto-cueing uses cue in 1 s, cue out 290 s and a fade of 4.5 s: the fade point is 285.5 s.
    const Case cases[] = {
        {"limit 2: at 60 s not yet", 0, minute, false, 2, 0, true, false},
        {"limit 2: just past 60 s", 0, minute + 1, false, 2, 0, true, true},
        {"no limit: whole track until its last sample", 0, fiveMinutes - 1, false, 0, 0, true, false},
        {"no limit: past the last sample", 0, fiveMinutes - 0.5, false, 0, 0, true, true},
        {"auto cue: before the fade point", 0, 285.4 * kSampleRate, true, 0, 0, true, false},
        {"auto cue: past the fade point", 0, 285.6 * kSampleRate, true, 0, 0, true, true},
        {"auto cue: limit counts from cue in", 0, minute + kSampleRate, true, 2, 0, true, false},
        {"auto cue: limit past cue in + 60 s", 0, minute + kSampleRate + 1, true, 2, 0, true, true},
        {"deck 0 needs side A", 0, minute + 1, false, 2, 64, true, false},
        {"deck 0 at 63", 0, minute + 1, false, 2, 63, true, true},
        {"deck 0 without a window", 0, minute + 1, false, 2, 127, false, true},
        {"deck 1 needs side B", 1, minute + 1, false, 2, 63, true, false},
        {"deck 1 at 64", 1, minute + 1, false, 2, 64, true, true},
    };
    // Default input has length 0, so the last-sample rule would put the fade point at -1 and
    // position 0 behind it. An empty deck must therefore be refused before positions are compared.
    ZBAutomixTriggerInput empty;
    EXPECT_FALSE(automixTriggerDue(empty)) << "an empty deck at 0 would be past its fade point -1";
    for (const Case& c : cases) {
        ZBAutomixTriggerInput input;
        input.deck = c.deck;
        input.position = c.position;
        input.length = fiveMinutes;
        // Given in every case but used only with auto-cueing: a limit of 2 then ends at 61 s
        // instead of 60 s. The position must be past the point, not on it, hence the pairs of
        // cases one sample apart.
        input.cueIn = int(kSampleRate);
        input.cueOut = int(290 * kSampleRate);
        input.autoCueing = c.autoCueing;
        input.fadeTenths = 45;
        input.limitHalfMinutes = c.limit;
        input.crossfader = c.crossfader;
        input.hasWindow = c.hasWindow;
        EXPECT_EQ(automixTriggerDue(input), c.due) << c.what;
    }
}

// The real program on a headless window with an automix list of three generated 20 s tones.
class AutomixControlsTest : public HeadlessProgramTest {
protected:
    // The step handed to advanceFrames(). A fade of 2 s takes about 60 such frames, whatever the
    // real time spent.
    static constexpr float kFrame = 1.0f / 30;
    // In list order, so tones[0] is the first entry that automix takes. The pitches are 330, 440
    // and 550 Hz.
    std::vector<std::string> tones;

    // The files are made before the program starts. Random is switched off because the tests name
    // the tone they expect on a deck, and a fade time of 20 tenths gives the 2 s they measure.
    void SetUp() override
    {
        for (int n = 0; n < 3; ++n) {
            tones.push_back(temp / ("tone " + std::to_string(n) + ".wav"));
            ASSERT_TRUE(runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tones.back(), "synth", "20",
                                    "sine", std::to_string(330 + 110 * n)}))
                << "sox could not make the tone";
        }
        resetControllerValues();
        ASSERT_NO_FATAL_FAILURE(startProgram());
        makeAutomixSwitch();
        setPreference("UseAutoCueing", 0);
        setPreference("Random", 0);
        setPreference("AutoMixFadeTime", 20);
    }
    void TearDown() override
    {
        // The list belongs to the running program, so it is emptied before stopProgram(). The
        // window is checked first because SetUp() can end before there is one.
        if (window && automixList())
            automixList()->clear();
        stopProgram();
    }

    static void setPreference(const char* name, int32_t value)
    {
        getPreferences()->setInt(name, value, false, ZBPreferences::Program);
    }
    ZBList* automixList()
    {
        auto* browser = dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1));
        // Null when the browser node is absent or of another type; callers that fill the list
        // assert on this first.
        return browser ? browser->getSpecialList(ZBNodeBrowser::Automix) : nullptr;
    }
    static int32_t trackId(const std::string& path)
    {
        ZBDatabase* library = ZBDatabase::getInstance();
        // The file has to be in the library before it can be found by its path. A negative id
        // means it was not found.
        library->addFile(ZBString(path), nullptr);
        return library->findTrackId(-1, ZBString(path));
    }
    void fillAutomixList()
    {
        ZBList* list = automixList();
        ASSERT_NE(list, nullptr);
        for (const std::string& tone : tones) {
            const int32_t id = trackId(tone);
            ASSERT_GE(id, 0) << tone;
            // An index of -1 appends, which keeps the list in the order of tones.
            list->insertItem(ZBListItem(id), -1, true, true);
        }
        ASSERT_EQ(list->getCount(), 3);
    }
    void setCrossfader(int32_t value)
    {
        // The skin's lock is held while the crossfader is moved, as for the other direct changes
        // to the skin here.
        ZBSkin::LockGuard guard(*window->getSkin());
        setCrossfaderPosition(value);
    }
    int32_t crossfader() { return invoker().getValue("crossfader", -1); }
    // The program's skin is not loaded here: the switch is made one as the default skin makes it.
    void makeAutomixSwitch()
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        setSwitchMode(invoker().node("autodj", -1), true);
    }
    // A deck load goes on in the deck's own thread, frames or not.
    static bool awaitTrack(int32_t deck)
    {
        // A length above 0 is the sign of a finished load. Read loadedPath() only after this wait,
        // or it may still show the state before the load.
        return awaitCondition([deck] { return deckPlayers[deck]->getLengthSamples() > 0; });
    }
    static std::string loadedPath(int32_t deck) { return deckPlayers[deck]->getLoadedPath().toStdString(); }
};

TEST_F(AutomixControlsTest, SwitchingOnWithEmptyDecksFadesToTheFirstEntryAndRefillsTheDeckThatWentSilent)
{
    ASSERT_NO_FATAL_FAILURE(fillAutomixList());
    auto* sidelist = dynamic_cast<ZBNodePlaylist*>(invoker().node("sidelist", -1));
    ASSERT_NE(sidelist, nullptr);
    EXPECT_EQ(sidelist->getList(), automixList()) << "the side list shows the automix list";
    // The left end is deck 0's side, so the fade must run towards deck 1, which is direction 1.
    setCrossfader(0);
    setPreference("AutoMixOn", 1);

    // Setting the preference acts at once: one of the three entries is already taken, before any
    // frame has run.
    EXPECT_EQ(automixList()->getCount(), 2);
    EXPECT_EQ(automixFade.running.load(), 1);
    EXPECT_EQ(automixFade.direction.load(), 1);
    EXPECT_FLOAT_EQ(automixFade.lengthSeconds.load(), 2.0f);
    EXPECT_EQ(getControllerState("autoDj", -1), 1);
    EXPECT_TRUE(getSwitchState(invoker().node("autodj", -1)));
    ASSERT_TRUE(awaitTrack(1));
    EXPECT_EQ(loadedPath(1), tones[0]);

    // The fade is timed by the frames' seconds; the incoming deck starts with it.
    float seconds = 0;
    int frames = 0;
    // The cap of 300 frames is 10 s of fade time, so a fade that never ends fails the checks below
    // instead of hanging the test.
    while (automixFade.running.load() != 0 && frames < 300) {
        window->advanceFrames(1, kFrame);
        seconds += kFrame;
        ++frames;
    }
    EXPECT_EQ(crossfader(), 127);
    // The last step ends the fade when less than a step is left: within a frame of 2 s.
    EXPECT_NEAR(seconds, 2.0f, kFrame + 1e-4f);
    EXPECT_TRUE(deckPlayers[1]->isPlaying());
    // Deck 0 is silent once the fade is over and receives the second tone. Both the path and the
    // length are awaited, so the load is complete when the count is checked.
    ASSERT_TRUE(framesUntil([&] { return loadedPath(0) == tones[1] && deckPlayers[0]->getLengthSamples() > 0; }));
    EXPECT_EQ(automixList()->getCount(), 1);
    // The refilled deck only waits; it is to start with the next fade.
    EXPECT_FALSE(deckPlayers[0]->isPlaying());
}

TEST_F(AutomixControlsTest, NothingStartsWhileADeckPlaysAndTheSwitchStoresTheSetting)
{
    ASSERT_NO_FATAL_FAILURE(fillAutomixList());
    setCrossfader(0);
    // Takes one entry, which leaves two. The same count after the switch is pressed shows that
    // automix took none while the deck plays.
    loadNextAutomixTrack(0);
    ASSERT_TRUE(awaitTrack(0));
    deckPlayers[0]->playPause(1);
    ASSERT_TRUE(framesUntil([&] { return deckPlayers[0]->isPlaying(); }));

    ASSERT_TRUE(invoker().press("autodj", -1));
    // The default is the opposite of the expected value, here and after the second press, so a
    // setting that was not stored cannot pass.
    EXPECT_EQ(getPreferenceInt("AutoMixOn", 0), 1);
    EXPECT_EQ(automixFade.running.load(), 0);
    EXPECT_EQ(automixList()->getCount(), 2);

    ASSERT_TRUE(invoker().press("autodj", -1));
    EXPECT_EQ(getPreferenceInt("AutoMixOn", 1), 0);
    EXPECT_EQ(getControllerState("autoDj", -1), 0);
}

TEST_F(AutomixControlsTest, TheEndButtonsStartOnlyAwayFromTheirEnd)
{
    ASSERT_NO_FATAL_FAILURE(fillAutomixList());
    struct Case {
        const char* button;
        int32_t crossfader;
        bool starts;
        int32_t direction;
    };
    // The buttons have a small dead zone at their own end: left starts from 3 upwards and right
    // from 124 downwards. "autodj_next" goes to the far side, so 63 fades right and 64 fades left.
    const Case cases[] = {
        {"autodj_to_left", 2, false, 0}, {"autodj_to_left", 3, true, 0},
        {"autodj_to_right", 125, false, 1}, {"autodj_to_right", 124, true, 1},
        {"autodj_next", 63, true, 1}, {"autodj_next", 64, true, 0},
    };
    for (const Case& c : cases) {
        // An earlier case may have left a fade running, which would look like a start in the cases
        // that must not start one.
        automixFade.running.store(0);
        setCrossfader(c.crossfader);
        ASSERT_TRUE(invoker().press(c.button, -1)) << c.button;
        EXPECT_EQ(automixFade.running.load(), c.starts ? 1 : 0) << c.button << " at " << c.crossfader;
        if (c.starts) {
            EXPECT_EQ(automixFade.direction.load(), c.direction) << c.button;
            // The fade begins where the crossfader stands, not at an end, so the sound does not
            // jump.
            EXPECT_FLOAT_EQ(automixFade.position.load(), float(c.crossfader)) << c.button;
            EXPECT_TRUE(awaitTrack(c.direction)) << "the incoming deck of " << c.button << " got no track";
        }
    }
    // Only the first start towards each deck found it empty: one entry each, the third is left.
    automixFade.running.store(0);
    EXPECT_EQ(automixList()->getCount(), 1);
    // The left button at 3 came first and gave deck 0 the first tone; the right button at 124 then
    // gave deck 1 the second. Both "autodj_next" presses found a loaded deck and took nothing.
    EXPECT_EQ(loadedPath(0), tones[0]);
    EXPECT_EQ(loadedPath(1), tones[1]);
}

TEST_F(AutomixControlsTest, TheTriggerFollowsTheLimitAndTheFadeTimeFollowsItsSetting)
{
    setCrossfader(0);
    setPreference("AutoMixOn", 1);
    // Switching on with idle decks starts a fade of its own, which has to be cleared before the
    // trigger can be observed.
    automixFade.running.store(0);
    setPreference("AutoMixLimitTrack", 2);
    const int fiveMinutes = int(300 * kSampleRate);
    checkAutomixTrigger(0, *deckPlayers[0], 60 * kSampleRate, fiveMinutes);
    EXPECT_EQ(automixFade.running.load(), 0);
    // 441 samples are 10 ms past the limit of 60 s; the call above, exactly on the limit, must not
    // start anything.
    checkAutomixTrigger(0, *deckPlayers[0], 60 * kSampleRate + 441, fiveMinutes);
    EXPECT_EQ(automixFade.running.load(), 1);
    EXPECT_EQ(automixFade.direction.load(), 1);

    setPreference("AutoMixFadeTime", 45);
    EXPECT_EQ(invoker().getText("cfg_automix_duration_value", -1).toStdString(), "4.5 s");
    ASSERT_NE(mixZone, nullptr);
    // A changed setting reaches the label and the mix zone without a frame or a restart.
    EXPECT_FLOAT_EQ(mixZone->getFadeTime(), 4.5f);
    setPreference("AutoMixFadeTime", 0);
    EXPECT_EQ(invoker().getText("cfg_automix_duration_value", -1).toStdString(), "0.0 s");
    ASSERT_TRUE(invoker().press("autodj_next", -1));
    EXPECT_EQ(automixFade.lengthSeconds.load(), 0.0f);
    // With a length of zero, a single frame has to finish the fade; the length must not be used as
    // a plain divisor.
    window->advanceFrames(1, kFrame);
    EXPECT_EQ(automixFade.running.load(), 0);
    // A setting of another type counts as missing.
    getPreferences()->setString("AutoMixFadeTime", "long", false, ZBPreferences::Program);
    EXPECT_EQ(automixFadeSeconds(), 0.0f);
}

TEST_F(AutomixControlsTest, ALongNameIsCutAtACharacterBoundaryInTheMixZonesBuffer)
{
    // Two-byte characters after six bytes: 5,000 bytes, cut to 4,094 (4,095 would split one).
    std::string name = "/music";
    // Six bytes and 2,497 characters of two bytes make 5,000. The cut at 4,094 keeps 2,044 whole
    // characters, as 6 + 2 * 2,044 = 4,094.
    while (name.size() < 5000)
        name += "\xC3\xA9";
    ASSERT_EQ(name.size(), 5000u);
    // Goes in as a record and not through trackId(), because there is no such file on disk to add.
    TZBDatabaseTrack record;
    record.tags[TAG_FILENAME] = ZBString(name);
    ZBDatabase* library = ZBDatabase::getInstance();
    library->addTrack(&record);
    const int32_t id = library->findTrackId(-1, ZBString(name));
    ASSERT_GE(id, 0);
    automixList()->insertItem(ZBListItem(id), -1, true, true);

    auto buffer = std::make_unique<char[]>(ZBSimpleMixZone::kPathCapacity);
    // Start values that differ from the expected ones, so the checks show that the callback wrote
    // all three.
    float gain = 5;
    double start = 5, end = 5;
    nextMixZoneTrackCallback(buffer.get(), ZBSimpleMixZone::kPathCapacity, gain, start, end, *mixZone);
    const size_t length = std::strlen(buffer.get());
    EXPECT_EQ(length, 4094u);
    EXPECT_EQ(std::string(buffer.get()), name.substr(0, length));
    EXPECT_EQ(gain, 0.0f);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(end, -1.0);
    EXPECT_EQ(automixList()->getCount(), 0);

    // The list is empty now. The buffer still holds the long name, so the callback has to clear
    // it, or the old track would be taken again.
    nextMixZoneTrackCallback(buffer.get(), ZBSimpleMixZone::kPathCapacity, gain, start, end, *mixZone);
    EXPECT_EQ(buffer[0], 0) << "no entry: empty";
}

// A program started with automix saved on: nothing moves before the engine runs, and the fade it
// starts on the first frame ends; with an empty list no deck is started.
class AutomixControlsRestartTest : public AutomixControlsTest {
protected:
    // Replaces the parent's set-up without calling it, so there are no tones and the list stays
    // empty. This first run only leaves the saved settings behind for the start in the test body.
    void SetUp() override
    {
        resetControllerValues();
        ASSERT_NO_FATAL_FAILURE(startProgram());
        // The program's own start-up makes the data folder; this test's start does not.
        std::filesystem::create_directories(getSettingsFolder().toStdString());
        setPreference("AutoMixFadeTime", 20);
        setPreference("AutoMixOn", 1);
        // automixFade outlives the program. A fade left over from this run would make the later
        // check for a running fade pass without the second start doing anything.
        automixFade.running.store(0);
        stopProgram();
    }
};

TEST_F(AutomixControlsRestartTest, AutomixSavedOnStartsOnTheFirstFrameAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    EXPECT_EQ(getPreferenceInt("AutoMixOn", 0), 1);
    EXPECT_TRUE(getSwitchState(invoker().node("autodj", -1)));
    EXPECT_EQ(automixFade.running.load(), 1) << "the first frame starts the fade";
    EXPECT_FLOAT_EQ(automixFade.lengthSeconds.load(), 2.0f);
    ASSERT_TRUE(framesUntil([] { return automixFade.running.load() == 0; }, std::chrono::seconds(10)))
        << "the fade is stuck";
    // The test does not set the crossfader, so either end is right; a stop in between is not.
    EXPECT_TRUE(crossfader() == 0 || crossfader() == 127) << crossfader();
    // Empty decks never reach a fade point: no fade follows.
    window->advanceFrames(10, kFrame);
    EXPECT_EQ(automixFade.running.load(), 0);
    for (int32_t deck = 0; deck < 2; ++deck) {
        EXPECT_FALSE(deckPlayers[deck]->isPlaying()) << deck;
        EXPECT_EQ(deckPlayers[deck]->getLengthSamples(), 0) << deck;
    }
}

}  // namespace
