/*
 * Starts the engine on a headless window and checks what start-up leaves: its logged steps, the
 * mixer's layout, the default settings, the opened sound device and the sound that comes out. A
 * test first stores settings and adds fake devices, then calls start(), whose single frame does
 * the work, and afterwards reads controls or pumps the card by hand. SetUp has by then loaded the
 * settings, installed a listener that records every change before passing it on, and begun to
 * capture stderr. A derived fixture replaces the fake card with PortAudio on a JACK server. The
 * last test stands apart and covers the block size alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/ZBDialogAnswers.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferenceCatalogue.h"
#include "common/ZBPreferences.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "dsp/engine/ZBPreviewPlayer.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "dsp/engine/ZBSimpleMixZone.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlInvoker.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "common/ZBVocabulary.h"
#include "main_dj/preferences/AudioDeviceChoices.h"
#include "main_dj/mixer/DeckEffectTable.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/preferences/PreferenceChanges.h"
#include "soundio/ZBAudioDevices.h"
#include "soundio/ZBFakeStreamBackend.h"
#include "soundio/ZBStreamBackend.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"
#include "tests/dsp/EngineDeckFixtures.h"
#include "tests/dsp/PlayerFixtures.h"
#include "tests/main_dj/TestMainWindow.h"
#include "tests/soundio/JackServer.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

// Every change the settings store announces, in order, before it reaches the program.
struct Announcement {
    std::string name;
    // Tells values written by the program itself from those read from a file or set by a control;
    // the test of the defaults looks just at the first kind.
    ZBPreferences::NotificationSource source;
};
// Global because the listener is a plain function without a fixture to write to. SetUp clears it,
// or a test would see the changes of the one before.
std::vector<Announcement> announcements;

void recordingListener(void* store, const char* name, ZBPreferenceType type, int32_t intValue, float floatValue,
                       const char* text, ZBPreferences::NotificationSource source)
{
    // Recorded before it is passed on, because the program's reaction may itself write settings.
    // The device setting, for instance, writes routing rows; in the other order those would be
    // listed ahead of their cause.
    announcements.push_back({name, source});
    onPreferenceChanged(store, name, type, intValue, floatValue, text, source);
}

// Engine start-up on a headless window with a fake sound card: the test writes the settings it
// wants before the start.
class EngineStartupTest : public ::testing::Test {
protected:
    // Has to be declared before dataHome, which takes its path. Destruction runs the other way
    // round, so the environment is restored before the folder goes.
    TempFolder temp;
    // Settings of its own: what another test's shutdown saved must not be read at this start.
    ScopedEnvironment dataHome{"XDG_DATA_HOME", temp.path().c_str()};
    ZBDialogAnswerProvider answers;
    ZBFakeStreamBackend backend;
    std::unique_ptr<ZBHeadlessMainWindow> window;
    std::vector<std::string> logLines;
    bool capturing = false;

    // The log so far (its copy on stderr), line by line; capturing ends.
    void readLog()
    {
        if (!capturing)
            return;
        capturing = false;
        const std::string text = testing::internal::GetCapturedStderr();
        size_t begin = 0;
        // A last line without a newline ends at the end of the text, and a final newline adds no
        // empty line after it.
        while (begin < text.size()) {
            size_t end = text.find('\n', begin);
            if (end == std::string::npos)
                end = text.size();
            logLines.push_back(text.substr(begin, end - begin));
            begin = end + 1;
        }
    }

    void SetUp() override
    {
        ASSERT_TRUE(loadLanguageFile(ZBString(NORVIK_SOURCE_DIR "/resources/languages/english.xml")));
        setDialogHandler(&answers);
        registerNodeClasses();
        setStreamBackend(&backend);
        announcements.clear();
        // Installed before the settings are loaded, so that changes announced by the load are
        // recorded as well.
        setPreferenceChangeListener(recordingListener);
        loadPreferences();
        // Begins after the settings are loaded, so the captured log starts with what the test
        // itself does.
        testing::internal::CaptureStderr();
        capturing = true;
    }
    void TearDown() override
    {
        // A test that did not read its log still has the capture open. It must be fetched, even if
        // the text is thrown away, before another test can start one.
        if (capturing)
            testing::internal::GetCapturedStderr();
        if (window)
            window->close(true);
        window.reset();
        releaseEngineObjects();
        // The devices are freed while the fake backend is still installed. The pointer to it goes
        // next, because the backend is a member of this fixture.
        freeAudioDevices();
        setStreamBackend(nullptr);
        deletePreferences();
        setPreferenceChangeListener(nullptr);
        setDialogHandler(nullptr);
        shutdownStarted = false;
    }

    static ZBStreamDeviceDesc device(const char* name, int outputs)
    {
        ZBStreamDeviceDesc d;
        d.name = name;
        d.outputChannels = outputs;
        d.defaultSampleRate = 44100.0;
        d.hostApiType = kZBHostApiAlsa;
        d.defaultLowOutputLatency = 0.01;
        return d;
    }

    void start()
    {
        // Devices and settings must be in place before this call. Unlike a restart of the whole
        // program it does not load the settings again, so values a test has stored in memory are
        // what start-up finds.
        window = makeTestMainWindow();
        window->advanceFrames(1, 1.0f / 30);
    }
    // Plays a 1 kHz tone (peak 0.5) on a deck and checks that one second of the card's left
    // channel holds it; gives that second's RMS.
    double expectDeckToneAtOutput(int out, int deckIndex = 0)
    {
        players::TempFolder folder;
        const std::string path = folder.file("tone.wav");
        // Three seconds of tone, well beyond the 1.2 seconds pumped below, so the track does not
        // run out during the measurement.
        players::writeFloatWav(path, players::toneFrames(1000.0, 3 * 44100));
        CSoundSource* deck = deckPlayers[deckIndex];
        // EXPECT with an explicit return, because GoogleTest's ASSERT macros cannot be used in a
        // function that returns a value. A result of 0.0 stands for a missing deck.
        EXPECT_NE(deck, nullptr);
        if (!deck)
            return 0.0;
        EXPECT_EQ(deck->loadTrack(deckfixtures::requestFor(path.c_str())), 1);
        EXPECT_TRUE(awaitCondition([&] { return deck->getLoadEvent() == CSoundSource::kLoadComplete; },
                                   std::chrono::seconds(20)));
        deck->playPause(1);

        // One second of output after a short settling time, left channel only.
        constexpr int kBlock = 256;
        std::vector<float> block(size_t(kBlock) * 2);
        std::vector<float> left;
        // 44100 * 12 / 10 is 52920 frames, which makes 206 whole blocks or 52736 frames. After the
        // first 4410 are dropped, 48326 remain, enough for the full second kept below.
        for (int n = 0; n < 44100 * 12 / 10 / kBlock; ++n) {
            EXPECT_TRUE(backend.pump(out, kBlock, nullptr, block.data()));
            // The block is interleaved stereo, so the even positions are the left channel.
            for (int i = 0; i < kBlock; ++i)
                left.push_back(block[2 * size_t(i)]);
        }
        left.erase(left.begin(), left.begin() + 44100 / 10);
        left.resize(44100);

        float peak = 0.0f;
        int crossings = 0;
        double squares = 0.0;
        // Starts at 1 because every sample is compared with the one before it. The first sample is
        // therefore left out of the sum too, and the mean divides by size() - 1.
        for (size_t i = 1; i < left.size(); ++i) {
            peak = std::max(peak, std::fabs(left[i]));
            // Adds one whenever the sign changes, with zero counted as positive. A tone played at
            // the wrong rate shows here: 44100 Hz material run at 48000 would give about 2177
            // crossings instead of 2000.
            crossings += (left[i - 1] < 0.0f) != (left[i] < 0.0f);
            squares += double(left[i]) * left[i];
        }
        EXPECT_GT(peak, 0.05f) << "the tone did not reach the output";
        EXPECT_NEAR(crossings, 2000, 20) << "a 1 kHz tone crosses zero twice a millisecond";
        return std::sqrt(squares / double(left.size() - 1));
    }
    size_t logCount(const std::string& text)
    {
        readLog();
        size_t count = 0;
        for (const std::string& line : logLines)
            count += line.find(text) != std::string::npos;
        return count;
    }
};

TEST_F(EngineStartupTest, StepsRunInOrderAndTheMixerHoldsItsSourcesInTheirPlaces)
{
    backend.addDevice(device("Desk Out", 2));
    start();
    ASSERT_TRUE(engineInitialized);
    readLog();
    size_t last = 0;
    for (const char* step : {"dbg1", "dbg11", "dbg12", "dbg2", "dbg3", "dbg5", "dbg5-1", "dbg5-2", "dbg5-3", "dbg6",
                             "dbg7", "dbg8", "dbg9", "dbg10", "dbg13 (init finished ok)"}) {
        size_t found = std::string::npos;
        // Searches from the previous step's line onwards and compares whole lines, so "dbg1" is
        // not mistaken for "dbg11" and a step logged too early counts as missing.
        for (size_t n = last; n < logLines.size(); ++n)
            if (logLines[n] == std::string("-- znd: ") + step) {
                found = n;
                break;
            }
        ASSERT_NE(found, std::string::npos) << step << " missing or out of order";
        last = found;
    }
    EXPECT_EQ(logCount("no audio devices found"), 0u);

    ASSERT_NE(mixer, nullptr);
    // Two decks, the preview player, the filler and the sampler slots, which begin at 4 and so
    // take the remaining eight places.
    ASSERT_EQ(mixer->getSourceCount(), 12);
    EXPECT_EQ(mixer->getSource(0), deckChannels[0]);
    EXPECT_EQ(mixer->getSource(1), deckChannels[1]);
    EXPECT_EQ(mixer->getSource(2), static_cast<ZBAudioSource*>(previewPlayer));
    EXPECT_EQ(mixer->getSource(3), static_cast<ZBAudioSource*>(mixZone));
    for (int slot = 0; slot < kSamplerSlots; ++slot)
        EXPECT_EQ(mixer->getSource(4 + slot), static_cast<ZBAudioSource*>(samplerPlayers[slot]));
    // Other code finds these two sources through the globals, so they have to agree with the
    // places checked above.
    EXPECT_EQ(previewMixerSlot, 2);
    EXPECT_EQ(mixZoneMixerSlot, 3);
    EXPECT_NE(scratchThread, nullptr);
    EXPECT_NE(analyzeThread, nullptr);
    EXPECT_NE(activeListNode, nullptr);
    EXPECT_NE(window->getFrameCallback(), nullptr);
}

TEST_F(EngineStartupTest, TheMixZoneFadeFollowsTheStoredTimeInTenths)
{
    struct Case {
        int stored;   // -1: absent: the default written at start-up (60) reaches it through its row
        float seconds;
    };
    for (const Case& c : {Case{25, 2.5f}, Case{-1, 6.0f}}) {
        SCOPED_TRACE(c.stored);
        // The -1 is not stored; it marks the case in which the setting stays absent and start-up
        // has to supply the default.
        if (c.stored >= 0)
            getPreferences()->setInt("AutoMixFadeTime", c.stored, false, ZBPreferences::Program);
        start();
        ASSERT_NE(mixZone, nullptr);
        EXPECT_FLOAT_EQ(mixZone->getFadeTime(), c.seconds);
        window->close(true);
        window.reset();
        releaseEngineObjects();
        // The second case needs a store in which AutoMixFadeTime has not been set, so the one
        // holding 25 is deleted before the next start.
        deletePreferences();
        loadPreferences();
    }
}

TEST_F(EngineStartupTest, AFirstStartWritesEveryDefaultOnceInCatalogueOrderAndKeepsThePasswordOutOfTheLog)
{
    backend.addDevice(device("Desk Out", 2));
    start();
    ZBPreferences* store = getPreferences();
    ASSERT_NE(store, nullptr);
    size_t count = 0;
    const ZBPreferenceCatalogueEntry* catalogue = getPreferenceCatalogue(&count);
    std::vector<std::string> expected;
    // Entries of kind None have no default, so start-up is not expected to write them.
    for (size_t n = 0; n < count; ++n)
        if (catalogue[n].kind != ZBPreferenceDefaultKind::None)
            expected.push_back(catalogue[n].name);
    // Pins the number of defaults: adding or removing one in the catalogue means changing this
    // figure as well.
    EXPECT_EQ(expected.size(), 126u);
    // The first announcement of each default is its insertion, in catalogue order.
    std::vector<std::string> firstSeen;
    std::set<std::string> seen;
    for (const Announcement& a : announcements) {
        // Skips changes from other sources, since start-up inserts its defaults as the program.
        if (a.source != ZBPreferences::Program)
            continue;
        // insert() reports true just for a name not met before. Announcements A, B, A therefore
        // give A, B, and a later rewrite of a default does not disturb the order.
        if (seen.insert(a.name).second)
            firstSeen.push_back(a.name);
    }
    std::vector<std::string> insertedInOrder;
    for (const std::string& name : firstSeen)
        if (std::find(expected.begin(), expected.end(), name) != expected.end())
            insertedInOrder.push_back(name);
    // Routing rows are written by the device row before their own turn; the rest keep the order.
    std::vector<std::string> expectedWithoutRouting, insertedWithoutRouting;
    for (const std::string& name : expected)
        if (name.rfind("Routing", 0) != 0 && name != "ASplitStereoMode")
            expectedWithoutRouting.push_back(name);
    for (const std::string& name : insertedInOrder)
        if (name.rfind("Routing", 0) != 0 && name != "ASplitStereoMode")
            insertedWithoutRouting.push_back(name);
    // Comparing whole lists checks two things at once: that no default is missing and that they
    // came in catalogue order.
    EXPECT_EQ(insertedWithoutRouting, expectedWithoutRouting);
    for (const std::string& name : expected) {
        int32_t value;
        char text[256];
        // Also covers the routing rows left out of the order check. A default counts as present
        // when it can be read as a number or, failing that, as text.
        EXPECT_TRUE(store->getInt(name.c_str(), &value) || store->getString(name.c_str(), text)) << name;
    }
    char text[256] = {};
    ASSERT_TRUE(store->getString("BroadcastPass", text));
    EXPECT_STREQ(text, "vozevi");
    ASSERT_TRUE(store->getString("AudioDevice", text));
    EXPECT_STREQ(text, "Desk Out");
    ASSERT_TRUE(store->getString("AudioDevice2", text));
    // With a single card the second device gets the language file's wording for no audio, so the
    // expected text is looked up and not spelled out.
    EXPECT_EQ(ZBString(text), getLanguageText(getTextId("txt_no_audio")));
    EXPECT_EQ(logCount("vozevi"), 0u);
}

TEST_F(EngineStartupTest, TheStoredDeviceOpensAtStartWithoutAQuestion)
{
    // The returned index identifies the card in later calls to isRunning() and pump().
    const int out = backend.addDevice(device("Studio Card (hw:1,0)", 2));
    getPreferences()->setString("AudioDevice", "Studio Card (hw:1,0)", false, ZBPreferences::Program);
    getPreferences()->setInt("ALatencyNew", 8, false, ZBPreferences::Program);
    start();
    EXPECT_TRUE(backend.isRunning(out));
    EXPECT_TRUE(answers.questions().empty());
    // The stored 8 is an exponent: two to the power of 8 gives 256 frames.
    EXPECT_EQ(getAudioBlockSize(), 256);
}

TEST_F(EngineStartupTest, ADeviceWhoseCardNumberChangedIsFoundByItsName)
{
    // ALSA card numbers can change when hardware is plugged in differently. Here just the number
    // differs from the stored name, so the match has to rest on the rest of it.
    const int out = backend.addDevice(device("Studio Card (hw:2,0)", 2));
    getPreferences()->setString("AudioDevice", "Studio Card (hw:1,0)", false, ZBPreferences::Program);
    start();
    EXPECT_TRUE(backend.isRunning(out));
}

TEST_F(EngineStartupTest, AGoneDeviceIsToldAfterFiveSecondsAndTheStartCompletes)
{
    backend.addDevice(device("Desk Out", 2));
    getPreferences()->setString("AudioDevice", "Unplugged Box", false, ZBPreferences::Program);
    start();
    EXPECT_TRUE(engineInitialized);
    EXPECT_TRUE(answers.questions().empty());
    ASSERT_TRUE(awaitCondition(
        [&] {
            // The message arrives as a task on the main queue. No frames are advanced while
            // waiting, so the test runs the queue itself; 20 seconds is merely the upper limit.
            ZBGlobalTaskDispatch::getInstance()->runMainQueue();
            return !answers.questions().empty();
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(answers.questions()[0].message,
              "The audio device could not be found. Please re-connect it and restart the app or select a different "
              "audio device from Preferences/Options -> Audio Routing tab.");
}

TEST_F(EngineStartupTest, AGoneDeviceShowsNoMessageOnceTheWindowHasClosed)
{
    backend.addDevice(device("Desk Out", 2));
    getPreferences()->setString("AudioDevice", "Unplugged Box", false, ZBPreferences::Program);
    start();
    ASSERT_TRUE(engineInitialized);
    window->show(false);   // the user closed the window before the message was due
    // The message is due five seconds after the start; the main queue runs past that.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(6500);
    // Used as a loop that keeps the queue running for 6.5 seconds, a second and a half past the
    // due time. Its result does not matter.
    awaitCondition(
        [&] {
            ZBGlobalTaskDispatch::getInstance()->runMainQueue();
            return std::chrono::steady_clock::now() >= due;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(answers.questions().empty());
    // Shows that the message did come due and was held back, which an empty list of questions
    // alone could not prove.
    EXPECT_EQ(logCount("no message while the program shuts down"), 1u);
}

TEST_F(EngineStartupTest, WithoutAnyDeviceTheStartCompletesAndSaysSoOnce)
{
    start();
    EXPECT_TRUE(engineInitialized);
    EXPECT_EQ(logCount("no audio devices found"), 1u);
}

TEST_F(EngineStartupTest, TheDeckEffectKnobsShowTheChannelsValuesTimesAThousand)
{
    start();
    ZBSkin& skin = *window->getSkin();
    for (int deck = 0; deck < 2; ++deck)
        for (const ZBDeckEffect& effect : deckEffectTable) {
            ZBDrawNode* knob = skin.getControl(getActionId(effect.dryWet), deck);
            // A knob the skin does not have is passed over; its effect has nothing on screen to
            // compare.
            if (!knob)
                continue;
            // An amount of 0.25 shows as 250. Rounding matters because a product such as 289.9999
            // would be cut to 289 by a plain cast.
            EXPECT_EQ(getValue(knob), int32_t(std::lround(deckChannels[deck]->getEffectAmount(effect.effectId) * 1000)))
                << effect.dryWet;
        }
}

TEST_F(EngineStartupTest, ADeckPlayingAToneReachesTheCapturedOutputAtItsPitch)
{
    const int out = backend.addDevice(device("Desk Out", 2));
    getPreferences()->setString("AudioDevice", "Desk Out", false, ZBPreferences::Program);
    // Both decks routed to the card's first pair, as a stored set-up would hold them.
    getPreferences()->setInt("RoutingOutDeckA", 1, false, ZBPreferences::Program);
    getPreferences()->setInt("RoutingOutDeckB", 1, false, ZBPreferences::Program);
    start();
    ASSERT_TRUE(backend.isRunning(out));

    expectDeckToneAtOutput(out);
}

TEST_F(EngineStartupTest, AStoredCardWithoutStoredRoutingPlaysTheDecksThroughItsFirstPair)
{
    const int out = backend.addDevice(device("Desk Out", 2));
    // As read from a settings file that names the card and nothing else.
    getPreferences()->setString("AudioDevice", "Desk Out", false, ZBPreferences::Load);
    start();
    ASSERT_TRUE(backend.isRunning(out));
    // No routing was stored, so the tone can reach the output only if start-up chose a pair for
    // the decks.
    expectDeckToneAtOutput(out);
}

TEST_F(EngineStartupTest, UnsetStoredRoutingGetsTheCardsDefaults)
{
    const int out = backend.addDevice(device("Desk Out", 2));
    getPreferences()->setString("AudioDevice", "Desk Out", false, ZBPreferences::Load);
    getPreferences()->setInt("ASplitStereoMode", 0, false, ZBPreferences::Load);
    // Here the rows exist but hold -1 for unset. Filling in rows that are absent would not be
    // enough; start-up has to replace this value too.
    getPreferences()->setInt("RoutingOutDeckA", -1, false, ZBPreferences::Load);
    getPreferences()->setInt("RoutingOutDeckB", -1, false, ZBPreferences::Load);
    start();
    ASSERT_TRUE(backend.isRunning(out));
    // Starts at 0, which differs from the expected 1, so a value that was not filled in cannot
    // pass.
    int32_t deckA = 0, deckB = 0;
    ASSERT_TRUE(getPreferences()->getInt("RoutingOutDeckA", &deckA));
    ASSERT_TRUE(getPreferences()->getInt("RoutingOutDeckB", &deckB));
    EXPECT_EQ(deckA, 1);
    EXPECT_EQ(deckB, 1);
    expectDeckToneAtOutput(out);
}

TEST_F(EngineStartupTest, OnAFirstStartTheDecksPlayThroughTheDefaultCard)
{
    // Nothing stored: the default device and routing that fits it.
    const int out = backend.addDevice(device("Desk Out", 2));
    start();
    ASSERT_TRUE(backend.isRunning(out));
    expectDeckToneAtOutput(out);
}

// Right after start-up the crossfader stands in the middle and the mixer knows it: deck B is
// heard at once, at the level the crossfader curve (50 of 128 positions) gives side B at 63,
// 14 positions into its fall: -(91^(14/77) - 1) dB.
TEST_F(EngineStartupTest, DeckBIsHeardAtTheCentredLevelRightAfterStart)
{
    const int out = backend.addDevice(device("Desk Out", 2));
    start();
    ASSERT_TRUE(backend.isRunning(out));
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->getCrossfader(), 63);
    // 91 to the power of 14/77 is about 2.27, so the expected level is about -1.27 dB, or 0.864
    // times the amplitude.
    const double centredDb = -(std::pow(91.0, 14.0 / 77.0) - 1.0);
    // A sine's RMS is its peak divided by the square root of two: 0.5 gives about 0.354.
    const double toneRms = 0.5 / std::sqrt(2.0);
    const double heard = expectDeckToneAtOutput(out, 1);
    // The ratio of heard to original RMS is turned into decibels, where gains add up: the
    // crossfader's share plus the gain the mixer applies to deck B.
    EXPECT_NEAR(20.0 * std::log10(heard / toneRms), centredDb + mixer->getSourceGainDb(1), 0.2);
}

// The filler's volume setting reaches the filler's place in the mixer; what the filler plays is
// heard at that volume. (The test starts the filler itself rather than through its button.)
TEST_F(EngineStartupTest, TheFillerIsHeardAtItsStoredVolume)
{
    getPreferences()->setInt("BMQFillerPlayerVolume", 90, false, ZBPreferences::Program);
    start();
    ASSERT_NE(mixer, nullptr);
    ASSERT_NE(mixZone, nullptr);
    ASSERT_EQ(mixer->getSource(mixZoneMixerSlot), static_cast<ZBAudioSource*>(mixZone));
    // Taken from the mixer's own fader curve, so the test checks that 90 arrives at the right
    // place and does not fix the shape of the curve.
    const double volumeDb = 20.0 * std::log10(mixer->faderGain(90, 0.0f));
    EXPECT_NEAR(mixer->getSourceVolumeDb(mixZoneMixerSlot), volumeDb, 0.2);   // read through the meters' fast dB

    players::TempFolder folder;
    const std::string path = folder.file("filler.wav");
    players::writeFloatWav(path, players::toneFrames(500.0, 10 * 44100));
    ZBPreviewPlayer& player = mixZone->getPlayer(mixZone->getActivePlayerIndex());
    ASSERT_TRUE(player.OpenFileName(ZBString(path)));
    mixZone->setAutomix(true, false);
    mixZone->tick(2.0f);   // faded in
    // 17640 frames. The three renders below use 4410 each, 13230 in all, so the player cannot run
    // dry and pull the measured level down.
    ASSERT_TRUE(awaitCondition([&] { return player.getBufferedFrames() >= 4 * 4410; }, std::chrono::seconds(20)));

    // No sound card runs: the test is the audio thread. Only the filler plays.
    constexpr int kFrames = 4410;
    // The vectors start filled with zeros, so both decks are silent. Each holds two floats a
    // frame.
    std::vector<float> deckA(2 * kFrames), deckB(2 * kFrames), aux(2 * kFrames), phones(2 * kFrames),
        master(2 * kFrames);
    float* decks[2] = {deckA.data(), deckB.data()};
    mixer->renderOutputs(decks, aux.data(), phones.data(), master.data(), kFrames);   // the glides settle
    float sourceLeft = 0, sourceRight = 0, masterLeft = 0, masterRight = 0;
    // These first readings are not compared; the ones that count are taken after two more blocks,
    // once the glides have settled.
    mixer->getSourceVuLevel(mixZoneMixerSlot, sourceLeft, sourceRight);
    mixer->getMasterVuLevel(masterLeft, masterRight);
    mixer->renderOutputs(decks, aux.data(), phones.data(), master.data(), kFrames);
    mixer->renderOutputs(decks, aux.data(), phones.data(), master.data(), kFrames);
    mixer->getSourceVuLevel(mixZoneMixerSlot, sourceLeft, sourceRight);
    mixer->getMasterVuLevel(masterLeft, masterRight);
    EXPECT_GT(sourceLeft, -20.0f) << "the filler plays";
    // In decibels gains add: the source's level without its own gain, plus the volume, should be
    // the master's level. A source at -6 with gain 0 and volume -3 would give -9 on the master,
    // and -9 - (-6) is the volume again.
    EXPECT_NEAR(masterLeft - (sourceLeft - mixer->getSourceGainDb(mixZoneMixerSlot)), volumeDb, 0.2);

    // Moving the filler's knob stores the setting, which the mixer follows.
    ZBControlInvoker invoker(*window->getSkin());
    ASSERT_TRUE(invoker.setValue("filler_player_volume", -1, 40));
    EXPECT_EQ(getPreferenceInt("BMQFillerPlayerVolume", -1), 40);
    // Checks the whole way from the knob through the stored setting and its change listener to the
    // mixer, with the same fader curve as above but at position 40.
    EXPECT_NEAR(mixer->getSourceVolumeDb(mixZoneMixerSlot), 20.0 * std::log10(mixer->faderGain(40, 0.0f)), 0.2);
}

TEST_F(EngineStartupTest, TheSecondPassGivesTheSamplersAndTheSideListTheirFirstTexts)
{
    start();
    ASSERT_TRUE(engineInitialized);
    ZBControlInvoker invoker(*window->getSkin());
    struct Text {
        const char* control;
        const char* shown;
    };
    for (const Text& t : {Text{"sampler1_name", "press to load"}, Text{"sampler1_bpm_val", "---"},
                          Text{"sampler1_vol_val", "100"}, Text{"sampler1_pitch_val", "0 %"}}) {
        // Checked before the text is read, so a control missing from the skin is reported by name
        // and not as a wrong text.
        ASSERT_NE(invoker.node(t.control, -1), nullptr) << t.control;
        EXPECT_EQ(invoker.getText(t.control, -1).toStdString(), t.shown) << t.control;
    }

    int32_t minimum = 0, maximum = 0;
    ASSERT_TRUE(invoker.getRange("sampler1_pitch", -1, minimum, maximum));
    EXPECT_EQ(minimum, -5000);
    EXPECT_EQ(maximum, 5000);
    EXPECT_EQ(invoker.getValue("sampler1_pitch", -1), 0);

    auto* sideList = dynamic_cast<ZBNodeDropDown*>(invoker.node("dropdown_sidelist", -1));
    // Null when the control is missing and also when it is not a drop-down, so this covers both
    // before the items are counted.
    ASSERT_NE(sideList, nullptr);
    EXPECT_EQ(sideList->getItemCount(), 3);
}

// The real PortAudio on a JACK server with the dummy driver, as a user's sound card would be reached.
// The suite's name marks it for a serial run: the server keeps real-time deadlines.
class JackEngineStartupTest : public EngineStartupTest {
protected:
    void SetUp() override
    {
        // The server has to be up before PortAudio looks for devices. If it is not ready, the
        // ASSERT skips the base set-up; the base TearDown still runs and copes, as there is no
        // window and no open capture.
        server = std::make_unique<jacktools::DummyServer>(44100, 256);
        ASSERT_TRUE(server->ready) << "the JACK dummy server did not start (jackd from jackd2)";
        EngineStartupTest::SetUp();
        // Undoes the fake backend the base class has just installed, so that start-up goes to
        // PortAudio. It must therefore come after the base SetUp.
        setStreamBackend(nullptr);
    }
    void TearDown() override
    {
        // The base class closes the engine and frees the devices first, while the server they are
        // connected to is still running.
        EngineStartupTest::TearDown();
        server.reset();
    }
    std::unique_ptr<jacktools::DummyServer> server;
};

TEST_F(JackEngineStartupTest, TheStoredJackDeviceOpensAtStartWithoutAQuestion)
{
    getPreferences()->setString("AudioDevice", "system", false, ZBPreferences::Program);
    start();
    ASSERT_TRUE(engineInitialized);
    EXPECT_TRUE(answers.questions().empty());
    EXPECT_EQ(logCount("no audio devices found"), 0u);
    ASSERT_NE(audioEngine, nullptr);
    // There is no fake card to ask whether it is running; a latency above zero stands in as the
    // sign of an open stream.
    EXPECT_GT(audioEngine->getOutputLatency(), 0);
    char text[256] = {};
    ASSERT_TRUE(getPreferences()->getString("AudioDevice", text));
    // The stored name must survive the start; a fallback to another device would have replaced it.
    EXPECT_STREQ(text, "system");
}

TEST(AudioBlockSize, TwoToTheStoredPowerOrOne)
{
    // Settings of its own: a settings file another test left must not be read.
    TempFolder data;
    ScopedEnvironment dataHome("XDG_DATA_HOME", data.path());
    // Without a listener the settings written below change just the store, and no engine code
    // reacts to them.
    setPreferenceChangeListener(nullptr);
    EXPECT_EQ(getAudioBlockSize(), 1);   // no store
    loadPreferences();
    EXPECT_EQ(getAudioBlockSize(), 1);   // no setting
    // The stored number is an exponent, so 12 gives 4096 and 0 gives 1. Above 31 it wraps round at
    // 32: 33 counts as 1 and gives 2.
    for (auto [stored, size] : {std::pair{8, 256}, {0, 1}, {33, 2}, {12, 4096}}) {
        getPreferences()->setInt("ALatencyNew", stored, false, ZBPreferences::Program);
        EXPECT_EQ(getAudioBlockSize(), size) << stored;
    }
    // The store is global and has to go before the temporary folder and the environment setting do
    // at the end of the test.
    deletePreferences();
}

}  // namespace
