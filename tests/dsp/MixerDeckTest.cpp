#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "tests/dsp/EngineDeckFixtures.h"

using namespace deckfixtures;

namespace {

// The deck's loader and analysis hold its lock for long stretches. The channel asks the deck's
// tempo every block and the flanger reads it when it starts; neither may wait for that lock.
TEST(MixerWithDeck, ADeckHoldingItsLockNeverDelaysABlock)
{
    createMixerChannelRegistry();
    {
        TZBDatabaseTrack record;
        record.tag(TAG_FILENAME) = ZBString("gridded.wav");
        record.bgs = {TZBGridSection{128.0, 500.0}};
        DeckUnderTest t(clicks(120.0, 6.0));
        ASSERT_EQ(t.deck->loadTrack(requestFor("gridded.wav"), &record), 1);
        ASSERT_TRUE(waitUntil([&] { return t.deck->getLoadEvent() == CSoundSource::kLoadComplete; }));
        t.deck->playPause(1);

        ZBMixerChannel channel(t.deck.get(), nullptr, false);
        ZBMixer mixer(512);
        mixer.addSource(&channel);
        mixer.setSourceVolume(0, 127);
        channel.setEffectAmount(0, 1.0f); // tremolo: the block's tempo
        channel.setEffectOn(4, true, true); // flanger: reads the tempo as it starts
        channel.setEqKill(0, true);

        std::unique_lock<std::mutex> held(CSoundSourceProbe::deckLock(*t.deck));
        auto blocks = std::async(std::launch::async, [&] {
            std::vector<float> deckOut(1024), master(1024);
            float* decks[2] = {deckOut.data(), nullptr};
            for (int i = 0; i < 20; ++i)
                mixer.renderOutputs(decks, nullptr, nullptr, master.data(), 512);
            return channel.getBpm();
        });
        const bool finished = blocks.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        held.unlock();
        ASSERT_TRUE(finished) << "a block waited for the deck lock";
        EXPECT_EQ(blocks.get(), 128.0);
    }
    destroyMixerChannelRegistry();
}

} // namespace
