/*
 * Drives the sampler's control callbacks, its load and save functions and its recording path
 * without an audio device or a window. The fixture publishes its own players through the global
 * samplerPlayers array; tests call callbacks or loadSamplerSlot, then check the players, the
 * rendered sound, the saved XML or the dialog questions raised. Dialogs are answered from a queue
 * that must be filled before the pending ones run. Preferences, the settings migration, the task
 * dispatcher and the recorder factory are process-wide, so whatever a test changes there has to be
 * put back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "common/ZBAppFolders.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBPreferences.h"
#include "common/ZBSettingsMigration.h"
#include "common/ZBSystemUtils.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/mixer/SamplerControls.h"
#include "tests/common/TempFolder.h"
#include "tests/dsp/PlayerFixtures.h"

using players::Frames;
using players::toneFrames;
using players::writeFloatWav;

namespace {

// Eight slot players of its own, no skin: the callbacks then act on the players alone.
class SamplerControlsTest : public ::testing::Test {
protected:
    TempFolder temp;
    ZBDialogAnswerProvider answers;
    // The fixture owns the players; samplerPlayers holds plain pointers to the same objects, so
    // replacing one here means updating the global entry too.
    std::unique_ptr<ZBSamplerPlayer> players[kSamplerSlots];

    void SetUp() override
    {
        setDialogHandler(&answers);
        for (int slot = 0; slot < kSamplerSlots; ++slot) {
            players[slot].reset(createSamplerPlayer(slot));
            ASSERT_NE(players[slot], nullptr);
            samplerPlayers[slot] = players[slot].get();
        }
    }
    // Fixture members are destroyed after this returns, so the global pointers to the players and
    // to the answer provider are cleared first and nothing can reach a dead object through them.
    void TearDown() override
    {
        for (ZBSamplerPlayer*& player : samplerPlayers)
            player = nullptr;
        setDialogHandler(nullptr);
        setSettingsMigration(ZBString(), ZBString());
    }

    std::string wav(const std::string& name, int frames)
    {
        const std::string path = temp / name;
        writeFloatWav(path, toneFrames(1000.0, frames));
        return path;
    }

    // Renders 512 stereo frames, 1024 floats, and returns the loudest absolute value. It is not a
    // passive look: a sounding slot moves on by the rendered frames, so the number of calls
    // affects later position checks.
    static float peak(ZBSamplerPlayer& player)
    {
        Frames out(1024, 0.0f);
        player.syncPhase(0);
        player.syncPhase(1);
        player.syncPhase(2);
        player.render(out.data(), 512);
        float most = 0;
        for (float v : out)
            most = std::max(most, std::fabs(v));
        return most;
    }
};

// Does nothing when no preferences are loaded, so a test that depends on the mode has to make sure
// the store exists first.
void setSamplerMode(int mode)
{
    if (ZBPreferences* preferences = getPreferences())
        preferences->setInt("SamplerMode", mode, false, ZBPreferences::NotificationSource::Program);
}

}  // namespace

TEST_F(SamplerControlsTest, PadPressFollowsSamplerMode)
{
    // A store that already existed is left in place; only one loaded here is deleted at the end.
    const bool ownStore = !getPreferences();
    if (ownStore)
        loadPreferences();
    ASSERT_NE(getPreferences(), nullptr);
    const std::string path = wav("pad.wav", 44100);
    // The table spells out the modes: 0 starts on one press and stops on the next, 1 starts again
    // on each press, 2 sounds while held, and 3 gives no sound from a press.
    struct Case {
        int mode;
        bool soundAfterPress, soundAfterSecondPress, soundAfterRelease;
    };
    for (const Case& c : {Case{0, true, false, false}, Case{1, true, true, true}, Case{2, true, true, false},
                          Case{3, false, false, false}}) {
        SCOPED_TRACE(c.mode);
        setSamplerMode(c.mode);
        ZBSamplerPlayer& player = *players[0];
        // Loading again in each round gives every mode a fresh sample, so a position left by the
        // previous mode cannot affect the result.
        loadSamplerSlot(0, ZBString(path), nullptr, 0, 127, 0, 0, false, false);
        ASSERT_GT(player.getLengthSamples(), 0);
        FSamplerPlay(1, 0, -1, nullptr);
        EXPECT_EQ(peak(player) > 0.1f, c.soundAfterPress);
        FSamplerPlay(1, 0, -1, nullptr);
        const bool sounding = peak(player) > 0.1f;
        EXPECT_EQ(sounding, c.soundAfterSecondPress);
        // The two peak calls render 512 frames each. Carrying on would bring the position to 1024,
        // while a restart at the second press leaves it near 512.
        if (c.mode == 1) {
            EXPECT_LT(player.getPosition(), 1024);   // restarted, not carried on
        }
        FSamplerPlayRelease(0, 0, -1, nullptr);
        // Hold stops on release; the others leave the slot as it was.
        const bool afterRelease = peak(player) > 0.1f;
        // In mode 0 the second press has already silenced the slot, so release must not start it
        // again; in mode 1 the sound must survive the release.
        EXPECT_EQ(afterRelease, c.mode == 2 ? false : sounding);
        FSamplerStop(0, 0, -1, nullptr);
    }
    setSamplerMode(0);
    if (ownStore)
        deletePreferences();
}

TEST_F(SamplerControlsTest, EmptySlotReleaseOpensTheChooserOnceOnTheMainQueue)
{
    const std::string path = wav("chosen.wav", 22050);
    ZBDialogAnswer chosen;
    chosen.ok = true;
    chosen.text = path;
    answers.queueAnswer(chosen);
    // The dispatcher may have been stopped earlier in the process, as this test does itself at its
    // end, and the chooser needs a running main queue.
    ZBGlobalTaskDispatch::renewIfStopped();
    {
        // While this scope is open the code counts as being inside an input event. Press and
        // release both happen in it, and no question may be raised before it closes.
        ZBNodeCallbackScope inputHandling;
        FSamplerPlay(1, 2, -1, nullptr);
        FSamplerPlayRelease(0, 2, -1, nullptr);
        EXPECT_TRUE(answers.questions().empty());
    }
    // Two steps are needed: the main queue runs the work posted by the release, then runPending
    // delivers the queued answer, which loads the file.
    ZBGlobalTaskDispatch::getInstance()->runMainQueue();
    answers.runPending();
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].kind, ZBDialogQuestion::File);
    EXPECT_EQ(players[2]->getLengthSamples(), 22050);
    EXPECT_EQ(players[2]->getFilePath(), ZBString(path));
    ZBGlobalTaskDispatch::getInstance()->stop(false);
}

TEST_F(SamplerControlsTest, TextsOfPitchBpmAndFilter)
{
    // 88,200 frames are two seconds at 44,100 Hz, so four beats give 120 BPM.
    ASSERT_TRUE(players[0]->loadSamples(toneFrames(500, 88200).data(), 88200));
    FSamplerBeats(3, 0, -1, nullptr);   // 4 beats
    FSamplerPitch(0, 0, -1, nullptr);
    EXPECT_EQ(samplerBpmText(players[0]->getBpm() * players[0]->getPlaybackRate()), "120");
    // Pitch is in hundredths of a percent with the sign reversed: rate = 1 - pitch / 10000. So
    // -500 gives 1.05 and 120 BPM becomes 126, while 1200 gives 0.88.
    FSamplerPitch(-500, 0, -1, nullptr);
    EXPECT_DOUBLE_EQ(players[0]->getPlaybackRate(), 1.05);
    EXPECT_EQ(samplerBpmText(players[0]->getBpm() * players[0]->getPlaybackRate()), "126");
    // With no beats there is no tempo to work out, and the text falls back to dashes.
    players[0]->setBeats(0);
    EXPECT_EQ(samplerBpmText(players[0]->getBpm() * players[0]->getPlaybackRate()), "---");

    EXPECT_EQ(samplerPitchText(1200), "-12.0 %");
    EXPECT_EQ(samplerPitchText(-1234), "12.3 %");
    EXPECT_EQ(samplerPitchText(0), "0 %");
    FSamplerPitch(1200, 0, -1, nullptr);
    EXPECT_NEAR(players[0]->getPlaybackRate(), 0.88, 1e-12);

    bool lowPass = false;
    // Negative values choose the low-pass, starting near the top of the hearing range; 0 returns
    // -1.0, meaning no filter; positive values clear the flag.
    EXPECT_NEAR(samplerFilterFrequency(-1, &lowPass), 19400, 200);
    EXPECT_TRUE(lowPass);
    EXPECT_EQ(samplerFilterFrequency(0, &lowPass), -1.0);
    EXPECT_NEAR(samplerFilterFrequency(63, &lowPass), 17500, 200);
    EXPECT_FALSE(lowPass);
}

TEST_F(SamplerControlsTest, SamplerFileWrittenByteForByteAndReadBack)
{
    const std::string first = wav("horn & co.wav", 4410);
    const std::string second = wav("loop.wav", 8820);
    // After the slot come path, sample buffer, frame count, volume, pitch, beats, autosync and
    // loop. The expected XML below shows the same values by name.
    loadSamplerSlot(0, ZBString(first), nullptr, 0, 100, -250, 4, true, false);
    loadSamplerSlot(4, ZBString(second), nullptr, 0, 127, 0, 0, false, true);
    // A loop sent from a deck has no file and is not saved.
    loadSamplerSlot(6, ZBString(), toneFrames(300, 1000).data(), 1000, 102, 0, 1, true, true);

    // Indexes in the file count from one, so slots 0 and 4 appear as 1 and 5. The text starts with
    // a UTF-8 byte order mark, and the ampersand in the file name is escaped.
    const std::string expected = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sampler version=\"2\">\n"
                                 "<sample index=\"1\" file=\"" + temp.path() + "/horn &amp; co.wav\" beats=\"4\" "
                                 "autosync=\"1\" loop=\"0\" pitch=\"-250\" volume=\"100\" />\n"
                                 "<sample index=\"5\" file=\"" + temp.path() + "/loop.wav\" beats=\"0\" "
                                 "autosync=\"0\" loop=\"1\" pitch=\"0\" volume=\"127\" />\n"
                                 "</sampler>\n";
    const std::string file = temp / "sampler.xml";
    ASSERT_TRUE(saveSamplerFile(ZBString(file)));
    EXPECT_EQ(TempFolder::read(file), expected);

    // Emptying the slots first means that whatever the checks find afterwards came from the file.
    for (int slot = 0; slot < kSamplerSlots; ++slot)
        players[slot]->unload();
    ASSERT_EQ(loadSamplerFile(ZBString(file), ZBString()), ZBSamplerFileRead::Loaded);
    EXPECT_EQ(players[0]->getFilePath(), ZBString(first));
    EXPECT_EQ(players[0]->getBeats(), 4);
    EXPECT_TRUE(players[0]->getAutoSync());
    EXPECT_FALSE(players[0]->getLoop());
    EXPECT_TRUE(players[4]->getLoop());
    EXPECT_EQ(players[6]->getLengthSamples(), 0);
    EXPECT_EQ(samplerFileText(), expected);
}

TEST_F(SamplerControlsTest, SamplerFileDefaultsIndexesAndMigration)
{
    std::filesystem::create_directories(temp / "new/Samples");
    const std::string moved = temp / "new/Samples/kick.wav";
    writeFloatWav(moved, toneFrames(60, 4410));
    const std::string other = wav("snare.wav", 4410);
    // The file below names old/Samples/kick.wav, which does not exist. The migration swaps the old
    // folder prefix for the new one, which leads to the file written above.
    setSettingsMigration(ZBString(temp / "old/"), ZBString(temp / "new/"));
    // Index 2 goes to slot 1. Index 9 lies past the eight slots and must not make the load fail,
    // and an element with another name must not fill slot 2.
    const std::string file = temp.write("in.xml", "<?xml version=\"1.0\"?>\n<sampler version=\"2\">\n"
                                                 "<sample index=\"2\" file=\"" + temp.path() + "/old/Samples/kick.wav\"/>\n"
                                                 "<sample index=\"9\" file=\"" + other + "\"/>\n"
                                                 "<other index=\"3\" file=\"" + other + "\"/>\n"
                                                 "</sampler>\n");
    ASSERT_EQ(loadSamplerFile(ZBString(file), ZBString()), ZBSamplerFileRead::Loaded);
    EXPECT_EQ(players[1]->getFilePath(), ZBString(moved));
    EXPECT_GT(players[1]->getLengthSamples(), 0);
    EXPECT_EQ(players[2]->getLengthSamples(), 0);
    // Missing volume reads -1 and clamps to 0; missing pitch -1 stays -1.
    EXPECT_NE(samplerFileText().find("pitch=\"-1\" volume=\"0\""), std::string::npos);

    EXPECT_EQ(loadSamplerFile(ZBString(temp / "none.xml"), ZBString()), ZBSamplerFileRead::Missing);
    EXPECT_EQ(loadSamplerFile(ZBString(temp.write("bad.xml", "<sampler><sample")), ZBString()),
              ZBSamplerFileRead::Damaged);
}

TEST_F(SamplerControlsTest, DamagedSettingsFileIsKeptAndNotOverwrittenAtShutdown)
{
    ZBString folder = getSettingsFolder();
    std::filesystem::create_directories(folder.toStdString());
    folder.addSeparatorAtEnd();
    const std::string path = (folder + ZBString("sampler.xml")).toStdString();
    // The temporary stream closes at the end of this statement, so the broken text is on disk
    // before the settings are loaded.
    std::ofstream(path, std::ios::binary) << "<sampler><sample index=";
    loadSamplerSettings();
    EXPECT_FALSE(std::filesystem::exists(path));   // moved aside
    bool keptAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString()))
        keptAside |= entry.path().filename().string().starts_with("sampler.xml.bad-");
    EXPECT_TRUE(keptAside);
    saveSamplerSettings();
    EXPECT_FALSE(std::filesystem::exists(path));   // nothing changed: nothing written

    // The next run finds no file; a slot the user loads is saved.
    loadSamplerSettings();
    loadSamplerSlot(3, ZBString(wav("new.wav", 4410)), nullptr, 0, 127, 0, 0, false, false);
    saveSamplerSettings();
    EXPECT_NE(TempFolder::read(path).find("index=\"4\""), std::string::npos);
    std::filesystem::remove(path);
}

TEST_F(SamplerControlsTest, SendLoopRepeatsToABeatAndRefusesTooLong)
{
    // The slot-menu path needs a deck; its buffer rules are the load's: 22,050 frames of a
    // twice-repeated half-beat loop load, more than 1,323,000 frames give no sample.
    Frames half = toneFrames(440, 11025);
    Frames twice(half);
    twice.insert(twice.end(), half.begin(), half.end());
    loadSamplerSlot(2, ZBString(), twice.data(), 22050, 102, 0, 1, true, true);
    EXPECT_EQ(players[2]->getLengthSamples(), 22050);
    EXPECT_EQ(players[2]->getBeats(), 1);
    EXPECT_TRUE(players[2]->getLoop());
    EXPECT_TRUE(players[2]->getAutoSync());
    EXPECT_EQ(samplerFileText().find("index=\"3\""), std::string::npos);
    // The buffer still holds only 22,050 frames, so the count must be refused before any sample is
    // read. The refusal also empties the slot instead of keeping the earlier loop.
    loadSamplerSlot(2, ZBString(), twice.data(), int64_t(ZBSamplerPlayer::kMaxFrames) + 1, 102, 0, 1, true, true);
    EXPECT_EQ(players[2]->getLengthSamples(), 0);
}

namespace {

// Stands in for the master-output recorder: keeps the frames and writes them as a WAV file.
struct WavRecorder : ZBSamplerRecorder {
    bool start(const ZBString& p) override
    {
        path = p;
        frames.clear();
        on = true;
        return true;
    }
    void stop() override
    {
        on = false;
        writeFloatWav(path.toStdString(), frames);
    }
    bool isRecording() const override { return on; }
    // The count is in stereo frames, so twice as many floats are copied. The seconds come from the
    // total kept so far: 441,000 frames make 10.0 s.
    int write(const float* data, int count) override
    {
        frames.insert(frames.end(), data, data + size_t(count) * 2);
        seconds = float(frames.size() / 2) / 44100.0f;
        return count;
    }
    ZBString getPath() const override { return path; }
    float getRecordedSeconds() const override { return seconds; }
    ZBString path;
    Frames frames;
    // These two can be read while another thread writes. The path and the frames have no such
    // protection, so start, write and stop must not overlap.
    std::atomic<bool> on{false};
    std::atomic<float> seconds{0};
};

}  // namespace

TEST_F(SamplerControlsTest, RecordingOverASampleAsksAfterTheEventAndADeclineKeepsIt)
{
    setSamplerRecorderFactory([]() -> ZBSamplerRecorder* { return new WavRecorder; });
    loadSamplerSlot(4, ZBString(wav("keep.wav", 4410)), nullptr, 0, 127, 0, 0, false, false);
    ZBDialogAnswer no;
    no.ok = false;
    answers.queueAnswer(no);
    {
        ZBNodeCallbackScope inputHandling;
        FSamplerRec(1, 4, -1, nullptr);
        EXPECT_TRUE(answers.questions().empty());
    }
    // Unlike the file chooser, this question needs no main queue run; handling the pending dialogs
    // is enough.
    answers.runPending();
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].caption, "Confirm recording");
    EXPECT_EQ(players[4]->getRecordingPath(), ZBString());
    EXPECT_EQ(players[4]->getLengthSamples(), 4410);
    setSamplerRecorderFactory(nullptr);
}

TEST_F(SamplerControlsTest, RecordingNamesNeverOverwrite)
{
    const int64_t when = 1700000000;   // a fixed moment
    const std::string first = samplerRecordingPath(temp.path(), 5, when);
    EXPECT_NE(first.find("/sample-"), std::string::npos);
    EXPECT_EQ(first.substr(first.size() - 6), "-5.wav");
    // Creating the file takes the name, so the same slot and moment must now give another one: a
    // name ending in -5.wav becomes -5-2.wav.
    std::ofstream(first) << "x";
    const std::string second = samplerRecordingPath(temp.path(), 5, when);
    EXPECT_EQ(second, first.substr(0, first.size() - 4) + "-2.wav");
    for (char c : first)
        EXPECT_LT(static_cast<unsigned char>(c), 128);
}


TEST_F(SamplerControlsTest, RecordingStopsAfterTenSecondsAndLoadsTheSlot)
{
    std::filesystem::create_directories(getSamplesFolder().toStdString());
    setSamplerRecorderFactory([]() -> ZBSamplerRecorder* { return new WavRecorder; });
    // SetUp created this player before the factory was set, so it is built again with the factory
    // in place. The global entry must follow, or the callbacks would use the destroyed player.
    players[1].reset();
    samplerPlayers[1] = nullptr;
    players[1].reset(createSamplerPlayer(1));
    samplerPlayers[1] = players[1].get();

    FSamplerRec(1, 1, -1, nullptr);
    // The path is read while recording is under way; the file itself appears only when the
    // recorder stops.
    const ZBString path = players[1]->getRecordingPath();
    ASSERT_FALSE(path.isEmpty());
    // Each block is 4,410 frames, 0.1 s. After 99 blocks the recorder holds 9.9 s, and the
    // hundredth brings it to exactly ten seconds, which the next updateSamplers call acts on.
    const Frames block = toneFrames(220, 4410);
    for (int i = 0; i < 99; ++i)
        writeSamplerRecordings(block.data(), 4410);
    updateSamplers();
    EXPECT_EQ(players[1]->getLengthSamples(), 0);   // 9.9 s: still recording
    writeSamplerRecordings(block.data(), 4410);
    updateSamplers();
    EXPECT_TRUE(std::filesystem::exists(path.toStdString()));
    EXPECT_EQ(players[1]->getLengthSamples(), 441000);
    EXPECT_EQ(players[1]->getFilePath(), path);
    setSamplerRecorderFactory(nullptr);
    // The recording lies in the samples folder, outside the temporary one, so it has to be removed
    // by hand.
    std::filesystem::remove(path.toStdString());
}

TEST_F(SamplerControlsTest, FactoryBankFillsEverySlot)
{
    const std::string folder = std::string(NORVIK_SOURCE_DIR) + "/resources/samples/";
    // The samples' folder is passed as the second argument, and each slot's path is then expected
    // to start with it.
    ASSERT_EQ(loadSamplerFile(ZBString(folder + "sampler.xml"), ZBString(folder)), ZBSamplerFileRead::Loaded);
    for (int slot = 0; slot < kSamplerSlots; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_GT(players[slot]->getLengthSamples(), 0);
        EXPECT_TRUE(players[slot]->getFilePath().toStdString().starts_with(folder));
    }
    // The beat loop: four beats in two seconds.
    EXPECT_EQ(players[7]->getLengthSamples(), 88200);
    EXPECT_EQ(samplerBpmText(players[7]->getBpm()), "120");
    EXPECT_TRUE(players[7]->getLoop());
}
