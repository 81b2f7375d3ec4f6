// The engine watching its main device: a device that died or stalled is opened again while the
// mixer plays on; one that stays away is reported once. The test drives the watch's clock.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/soundio/EngineFixture.h"
#include "tests/soundio/TestDesk.h"

namespace {

class EngineRecoveryTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        createMixerChannelRegistry();
        setAudioDeviceErrorHook([this](const char* title, const char* text) {
            reports.push_back(std::string(title) + "|" + text);
        });
        backend.addDevice(device("Desk Card", 0, 2));
        scanAudioDevices();
        desk = std::make_unique<TestDesk>(1000.0, 0.5f, false);
        makeEngine(&desk->mixer);
        engine->openDevices(0, -1, -1, 512, 0, false);
        engine->setDeckOutputRouting(0, 1);
        engine->setDeckOutputRouting(1, 1);
        engine->setSamplerMicOutputRouting(1);
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        desk.reset();
        destroyMixerChannelRegistry();
    }

    // Peak of the left channel over a few blocks of the running card.
    float playedPeak()
    {
        float peak = 0.0f;
        for (int block = 0; block < 8; ++block) {
            const std::vector<float> out = pump(0, 128, 2);
            for (size_t i = 0; i < out.size(); i += 2)
                peak = std::max(peak, std::fabs(out[i]));
        }
        return peak;
    }

    std::unique_ptr<TestDesk> desk;
    std::vector<std::string> reports;
};

TEST_F(EngineRecoveryTest, ADeviceThatDiedIsOpenedAgainAndTheMixPlaysOn)
{
    ASSERT_GT(playedPeak(), 0.4f);
    engine->superviseDevices(10.0);
    const int opened = backend.streamsOpened();

    // The card goes away: the watch sees the stream dead and tries again every retry period,
    // quietly, while the card is missing.
    backend.loseDevice(0);
    engine->superviseDevices(10.1);
    EXPECT_EQ(backend.streamsOpened(), opened) << "the card is missing: nothing can open";
    engine->superviseDevices(10.1 + ZBAudioEngine::kRetrySeconds / 2);
    backend.restoreDevice(0);
    engine->superviseDevices(10.1 + ZBAudioEngine::kRetrySeconds);
    EXPECT_EQ(backend.streamsOpened(), opened + 1);
    ASSERT_TRUE(backend.isRunning(0));

    // The same mix comes out of the new stream; the tone went on where it stopped.
    EXPECT_GT(playedPeak(), 0.4f);
    engine->superviseDevices(12.0);
    playedPeak();
    engine->superviseDevices(13.0);
    EXPECT_EQ(backend.streamsOpened(), opened + 1) << "a device that plays is left alone";
    EXPECT_TRUE(reports.empty());
}

TEST_F(EngineRecoveryTest, ADeviceThatGivesNoBlocksIsOpenedAgain)
{
    ASSERT_GT(playedPeak(), 0.0f);
    engine->superviseDevices(1.0);
    const int opened = backend.streamsOpened();
    engine->superviseDevices(1.0 + ZBAudioEngine::kStallSeconds * 0.9);
    EXPECT_EQ(backend.streamsOpened(), opened) << "short of the stall time nothing happens";
    engine->superviseDevices(1.0 + ZBAudioEngine::kStallSeconds);
    EXPECT_EQ(backend.streamsOpened(), opened + 1);
    EXPECT_GT(playedPeak(), 0.4f);
    EXPECT_TRUE(reports.empty());
}

TEST_F(EngineRecoveryTest, ADeviceThatStaysAwayIsReportedOnceAndLeftAlone)
{
    playedPeak();
    engine->superviseDevices(0.0);
    backend.loseDevice(0);
    const int opened = backend.streamsOpened();
    double now = 0.5;
    for (; now < ZBAudioEngine::kGiveUpSeconds + 5.0; now += 0.25)
        engine->superviseDevices(now);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Audio Device Error|The audio device \"Desk Card\" stopped"), std::string::npos)
        << reports[0];
    EXPECT_EQ(backend.streamsOpened(), opened);

    // Back later: nothing tries again until the user opens the devices anew.
    backend.restoreDevice(0);
    for (; now < 2 * ZBAudioEngine::kGiveUpSeconds; now += 0.25)
        engine->superviseDevices(now);
    EXPECT_EQ(backend.streamsOpened(), opened);
    EXPECT_EQ(reports.size(), 1u);
    engine->reopenDevices();
    EXPECT_GT(playedPeak(), 0.4f);
}

TEST_F(EngineRecoveryTest, ADeviceThatNeverPlayedIsNotWatched)
{
    // Opened, but no block ever came (its failure, if any, was shown when it opened).
    for (double now = 0.0; now < 2 * ZBAudioEngine::kGiveUpSeconds; now += 0.5)
        engine->superviseDevices(now);
    EXPECT_EQ(backend.streamsOpened(), 1);
    EXPECT_TRUE(reports.empty());
}

}  // namespace
