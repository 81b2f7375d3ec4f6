#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ZBAppFolders.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "main_dj/deck/DeckLoopsAndCues.h"
#include "main_dj/mixer/SamplerControls.h"
#include "tests/main_dj/ClickDecksTest.h"

namespace {

// The real program with deck 0 playing its 120 BPM clicks through the fake card: the sampler
// takes a deck's loop, and records the master through the program's own recorder behind the
// output tap.
class SamplerWithDecksTest : public ClickDecksTest {
protected:
    // Pumps the card in half seconds from the recording's start, letting the recorder's worker
    // keep up (it holds one second): after each half second the encoder has taken all that was
    // pumped but its last, part-filled block of 4096 frames (0.093 s for this WAV file). The
    // worker runs while the card is pumped, so the target counts what was pumped, never what the
    // encoder happened to hold when a pump ended.
    void pumpSeconds(double seconds, ZBSamplerPlayer& slot)
    {
        for (double done = 0.5; done <= seconds + 1e-9; done += 0.5) {
            pump(kRate / 2);
            const auto caughtUp = [&] { return slot.getRecordedSeconds() >= done - 0.1; };
            ASSERT_TRUE(awaitCondition(caughtUp, std::chrono::seconds(10)))
                << "the recorder fell behind at " << slot.getRecordedSeconds() << " s of " << done << " s";
        }
    }
};

TEST_F(SamplerWithDecksTest, ADecksHalfBeatLoopGoesToASlotRepeatedToABeat)
{
    ZBControlInvoker controls = invoker();
    FDeckLoopLength(0, 32, 0, nullptr);   // half a beat: 11,025 frames at 120 BPM
    pump(kBlock);
    ASSERT_EQ(deckPlayers[0]->getLoopSize(), 32);
    ASSERT_EQ(deckPlayers[0]->getActiveLoopSize(), 11025);
    const int loopStart = deckPlayers[0]->getLoopStart();
    FSamplerSlotMenu(3, 0, 0, nullptr);
    ZBSamplerPlayer& slot = *samplerPlayers[2];
    ASSERT_EQ(slot.getLengthSamples(), 22050);
    EXPECT_EQ(slot.getBeats(), 1);
    EXPECT_TRUE(slot.getLoop());
    EXPECT_TRUE(slot.getAutoSync());
    EXPECT_EQ(controls.getValue("sampler3_vol", -1), 102);
    // The loop twice over, as the deck plays it.
    const std::vector<float> frames = slot.copyFrames();
    std::vector<float> deckLoop(2 * 11025);
    deckPlayers[0]->getStemMixSamples(deckLoop.data(), loopStart, 11025);
    ASSERT_GE(frames.size(), deckLoop.size() * 2);
    for (size_t i = 0; i < deckLoop.size(); i += 97) {
        EXPECT_FLOAT_EQ(frames[i], deckLoop[i]) << i;
        EXPECT_FLOAT_EQ(frames[i + deckLoop.size()], deckLoop[i]) << i;
    }
    // Taken from a deck, it has no file: the sampler file leaves it out.
    EXPECT_EQ(samplerFileText().find("index=\"3\""), std::string::npos);
}

TEST_F(SamplerWithDecksTest, TenSecondsOfTheMasterBecomeTheSlotsSample)
{
    constexpr int32_t slot = 2;
    ZBSamplerPlayer* player = samplerPlayers[slot];
    ASSERT_NE(player, nullptr);
    deckPlayers[1]->playPause(0);
    deckPlayers[0]->playPause(1);
    // The program's start creates the data folders; the headless start leaves that to the test.
    std::filesystem::path samples = std::filesystem::path(getSamplesFolder().toStdString()).lexically_normal();
    if (!samples.has_filename())
        samples = samples.parent_path();   // it was given with a trailing separator
    std::filesystem::create_directories(samples);
    // An empty slot records without asking.
    player->unload();
    FSamplerRec(1, slot, -1, nullptr);
    EXPECT_TRUE(answers.questions().empty());
    const std::string path = player->getRecordingPath().toStdString();
    ASSERT_FALSE(path.empty()) << "the slot did not start recording";
    EXPECT_EQ(std::filesystem::path(path).lexically_normal().parent_path(), samples);
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("sample-", 0), 0u) << path;

    ASSERT_NO_FATAL_FAILURE(pumpSeconds(10.5, *player));
    // The frame update stops the recording at ten seconds and loads it into the slot.
    ASSERT_TRUE(framesUntil([&] { return player->getFilePath().toStdString() == path; }))
        << "the recording was not loaded; the slot holds " << player->getFilePath().toStdString();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_GE(player->getLengthSamples(), 10 * kRate);
    EXPECT_LE(player->getLengthSamples(), 11 * kRate);
    // The clicks are in it.
    const std::vector<float> frames = player->copyFrames();
    float peak = 0;
    for (float value : frames)
        peak = std::max(peak, std::fabs(value));
    EXPECT_GT(peak, 0.3f);
}

}  // namespace
