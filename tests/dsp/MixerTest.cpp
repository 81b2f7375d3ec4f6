/*
 * Tests the mixer that sums its sources into deck, auxiliary, headphone and master outputs.
 * Sources are known by the order in which they were added: 0 and 1 are the decks, 2 the pre-listen
 * player, and those from 3 on go to the auxiliary output. Most tests feed constant levels, so an
 * output sample divided by its source's level is the gain of the path. Gain changes glide over 100
 * frames, so tests that want the final value render a few blocks first. The remaining tests cover
 * the meters, the setup helper and control calls made while another thread renders.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <memory>
#include <vector>

#include "dsp/engine/ZBLevelMath.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "dsp/engine/ZBMixerSetup.h"
#include "tests/dsp/EffectSignals.h"
#include "tests/dsp/FakeSources.h"
#include "tests/support/AllocationCounter.h"

using namespace effect_signals;

namespace {

// Longer than the 100 frames of a glide, so one block can hold a whole one.
constexpr int kBlock = 256;

// A desk of constant sources (decks 0.5 and 0.25 on both sides by default) and output buffers.
struct Desk {
    explicit Desk(int sourceCount = 4)
    {
        // The levels are 0.5, 0.25, 0.167, 0.125 and 0.1, distinct enough to tell from a sum which
        // sources are in it. The mixer gets raw pointers, and the unique_ptrs keep those valid
        // while the vector grows.
        for (int i = 0; i < sourceCount; ++i) {
            sources.push_back(std::make_unique<FakeConstantSource>(0.5f / float(i + 1), 0.5f / float(i + 1)));
            mixer.addSource(sources.back().get());
        }
    }

    void render(int frames = kBlock)
    {
        float* decks[2] = {deckA.data(), deckB.data()};
        mixer.renderOutputs(decks, aux.data(), phones.data(), master.data(), frames);
    }
    // Renders until every glide has settled.
    void settle()
    {
        for (int i = 0; i < 4; ++i)
            render();
    }

    ZBMixer mixer{1024};
    std::vector<std::unique_ptr<FakeConstantSource>> sources;
    // Room for 1024 frames of interleaved stereo each: the left sample of frame f is at 2 * f, the
    // right one behind it.
    std::vector<float> deckA = std::vector<float>(2048), deckB = std::vector<float>(2048), aux = std::vector<float>(2048),
                       phones = std::vector<float>(2048), master = std::vector<float>(2048);
};

TEST(Mixer, FaderCurve)
{
    ZBMixer mixer(1024);
    // The curve is -(91^((127 - v) / 127) - 1) dB for position v. The top gives 0 dB, 64 about
    // -8.4 and 1 about -86.8, while 0 is exact silence rather than the -90 dB of the formula. The
    // second argument adds a trim in decibels.
    EXPECT_EQ(mixer.faderGain(127, 0.0f), 1.0f);
    EXPECT_NEAR(toDb(mixer.faderGain(1, 0.0f)), -86.8, 0.05);
    EXPECT_EQ(mixer.faderGain(0, 0.0f), 0.0f);
    EXPECT_NEAR(toDb(mixer.faderGain(64, 0.0f)), -(std::pow(91.0, 63.0 / 127.0) - 1.0), 1e-3);
    EXPECT_NEAR(toDb(mixer.faderGain(127, -6.0f)), -6.0, 1e-4);
    mixer.setVolumeSteps(1); // raised to 2: top and bottom only
    EXPECT_EQ(mixer.faderGain(1, 0.0f), 1.0f);
    EXPECT_EQ(mixer.faderGain(0, 0.0f), 0.0f);
}

TEST(Mixer, FastLinearToDbIsCloseToTheTrueValue)
{
    // Zero and negative input have no logarithm, so they return a fixed floor.
    EXPECT_EQ(fastLinearToDb(0.0f), -318.7f);
    EXPECT_EQ(fastLinearToDb(-1.0f), -318.7f);
    EXPECT_NEAR(fastLinearToDb(1.0f), 0.0, 1e-6);
    // The allowed error grows with the distance from 0 dB: 0.05 at 1.0, but 0.53 at 1e-6, which is
    // -120 dB.
    for (float x : {1e-6f, 0.001f, 0.3f, 0.5f, 0.77f, 2.0f, 1000.0f})
        EXPECT_NEAR(fastLinearToDb(x), toDb(x), 0.05 + 0.004 * std::fabs(toDb(x))) << x;
}

// Deck outputs carry trim x volume x crossfader x master; read them once settled.
float deckGain(Desk& desk, int deck)
{
    // The last left sample of the block is read, where glides have ended. Dividing by the source's
    // level leaves the gain.
    desk.settle();
    return (deck == 0 ? desk.deckA : desk.deckB)[2 * (kBlock - 1)] / desk.sources[size_t(deck)]->left;
}

TEST(Mixer, CrossfaderCurves)
{
    Desk desk(2);
    // The side comes first and the source second, which equal numbers hide here; the call with 5
    // and 0 further down shows it.
    desk.mixer.setCrossfaderAssign(0, 0);
    desk.mixer.setCrossfaderAssign(1, 1);
    desk.mixer.setSourceVolume(0, 127);
    desk.mixer.setSourceVolume(1, 127);

    desk.mixer.setCrossfaderCurve(-1, false); // the cut
    for (const auto& [position, a, b] : std::vector<std::tuple<int, float, float>>{{0, 1, 0}, {63, 1, 0}, {64, 0, 1}, {127, 0, 1}}) {
        desk.mixer.setCrossfader(position);
        EXPECT_EQ(deckGain(desk, 0), a) << position;
        EXPECT_EQ(deckGain(desk, 1), b) << position;
    }

    // With 50 as the curve, side A stays at full level up to position 50 and falls over the 77
    // positions that remain.
    desk.mixer.setCrossfaderCurve(50, false);
    for (int position = 0; position <= 50; position += 10) {
        desk.mixer.setCrossfader(position);
        EXPECT_EQ(deckGain(desk, 0), 1.0f) << position;
    }
    desk.mixer.setCrossfader(0);
    EXPECT_EQ(deckGain(desk, 1), 0.0f);
    desk.mixer.setCrossfader(51);
    // One step of 77 into the fall, which is about -0.06 dB. Position 126 is step 76 and about -85
    // dB. The shape is that of the faders.
    EXPECT_NEAR(toDb(deckGain(desk, 0)), -(std::pow(91.0, 1.0 / 77.0) - 1.0), 1e-3);
    desk.mixer.setCrossfader(126);
    EXPECT_NEAR(toDb(deckGain(desk, 0)), -(std::pow(91.0, 76.0 / 77.0) - 1.0), 1e-2);
    EXPECT_EQ(deckGain(desk, 1), 1.0f);

    // 126 of 128 positions is out of range: the curve stays.
    desk.mixer.setCrossfaderCurve(126, true);
    EXPECT_NEAR(toDb(deckGain(desk, 0)), -(std::pow(91.0, 76.0 / 77.0) - 1.0), 1e-2);

    // Thru sources ignore the crossfader; a bad side becomes thru.
    desk.mixer.setCrossfaderAssign(5, 0);
    EXPECT_EQ(desk.mixer.getCrossfaderAssign(0), -1);
    EXPECT_EQ(deckGain(desk, 0), 1.0f);
    // Asking for a source that does not exist gives -1 as well.
    EXPECT_EQ(desk.mixer.getCrossfaderAssign(7), -1);
}

TEST(Mixer, FaderMovesGlideGeometricallyOver100Frames)
{
    struct Case {
        int from, to;
    };
    for (const Case c : {Case{127, 0}, Case{0, 127}, Case{127, 100}, Case{60, 127}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Desk desk(1);
        // At a level of 1.0 the deck output is the gain itself.
        desk.sources[0]->left = desk.sources[0]->right = 1.0f;
        desk.mixer.setSourceVolume(0, c.from);
        desk.settle();
        desk.mixer.setSourceVolume(0, c.to);
        desk.render(200);
        // The glide is geometric in gain + 1, since a geometric curve on the gain alone could not
        // start from or reach zero. From 127 to 0 it runs from 2 to 1 with a ratio of 0.5^(1/100),
        // about 0.9931, so the first frame has a gain of 0.986.
        const double before = desk.mixer.faderGain(c.from, 0.0f) + 1.0;
        const double after = desk.mixer.faderGain(c.to, 0.0f) + 1.0;
        const double ratio = std::pow(after / before, 1.0 / 100.0);
        for (int f = 0; f < 200; ++f) {
            const double expected = f >= 100 ? after - 1.0 : before * std::pow(ratio, f + 1) - 1.0;
            ASSERT_NEAR(desk.deckA[2 * f], expected, 2e-5) << "frame " << f;
        }
        // The glide must be neither shorter nor longer: frame 98 is still on its way, and frame
        // 100 has the target value to the last bit.
        EXPECT_NE(desk.deckA[2 * 98], static_cast<float>(after - 1.0));
        EXPECT_EQ(desk.deckA[2 * 100], static_cast<float>(after - 1.0));
    }
}

TEST(Mixer, WhereEachSourceIsHeard)
{
    Desk desk(5);
    for (int i = 0; i < 5; ++i) {
        desk.mixer.setSourceVolume(i, 127);
        desk.mixer.setSourceCueLevel(i, 0);
    }
    // Source 2 is the pre-listen player. It is the one cued here, so the headphones carry nothing
    // else.
    desk.mixer.setSourceCueLevel(2, 127);
    desk.mixer.setSourceOption(2, 1);
    desk.settle();
    const float a = desk.sources[0]->left, b = desk.sources[1]->left, pre = desk.sources[2]->left;
    const float filler = desk.sources[3]->left, sampler = desk.sources[4]->left;
    EXPECT_FLOAT_EQ(desk.deckA[0], a);
    EXPECT_FLOAT_EQ(desk.deckB[1], b);
    EXPECT_FLOAT_EQ(desk.aux[0], filler + sampler);        // never the pre-listen player
    EXPECT_FLOAT_EQ(desk.master[0], a + b + filler + sampler);
    EXPECT_FLOAT_EQ(desk.phones[0], pre);                  // the pre-listen player alone

    desk.mixer.setMasterVolume(1); // the pre-listen player still never reaches master or aux
    // Takes the player's fader down and up again together with a master move, so that a change of
    // gain cannot let it slip into the master.
    desk.mixer.setSourceVolume(2, 0);
    desk.settle();
    desk.mixer.setSourceVolume(2, 127);
    desk.mixer.setMasterVolume(127);
    desk.settle();
    EXPECT_FLOAT_EQ(desk.master[0], a + b + filler + sampler);

    // Without an auxiliary buffer, sources from 3 on add nothing to the master either.
    float* decks[2] = {desk.deckA.data(), nullptr};
    // The second deck buffer is null as well, so deck B is missing from the master too. Of a + b +
    // filler + sampler, a alone is left.
    desk.mixer.renderOutputs(decks, nullptr, desk.phones.data(), desk.master.data(), kBlock);
    EXPECT_FLOAT_EQ(desk.master[0], a);
}

TEST(Mixer, BypassedFadersTrimTheDecksAndSendThreeQuartersToTheMaster)
{
    Desk desk(2);
    desk.mixer.setSourceVolume(0, 10);
    desk.mixer.setSourceGainDb(0, -6.0f);
    desk.mixer.setMasterVolume(100);
    desk.mixer.setCrossfaderAndVolumesEnabled(0);
    // One block is enough and its first frame is read: in this mode the gains hold from the first
    // sample on.
    desk.render();
    const float trimmed = desk.sources[0]->left * std::pow(10.0f, -6.0f / 20.0f);
    EXPECT_FLOAT_EQ(desk.deckA[0], trimmed);
    EXPECT_FLOAT_EQ(desk.deckB[0], desk.sources[1]->left);
    const float masterGain = desk.mixer.faderGain(100, 0.0f);
    // The fader at 10 has no effect, but the trim and the master volume still do. The decks give
    // 0.2506 + 0.25, and three quarters of that is 0.3754 before the master's gain.
    EXPECT_FLOAT_EQ(desk.master[0], 0.75f * (trimmed + desk.sources[1]->left) * masterGain);
}

TEST(Mixer, TalkOverLowersTheMusicByTwelveDecibels)
{
    // The microphone below is a ZBMixerChannel, which registers itself when constructed, so the
    // registry has to exist first.
    createMixerChannelRegistry();
    Desk desk(1);
    FakeConstantSource voice(0.1f, 0.1f);
    ZBMixerChannel microphone(&voice, nullptr, true);
    desk.mixer.setMicChannel(&microphone);
    desk.mixer.setSourceVolume(0, 127);
    desk.settle();
    const float music = desk.master[0];
    desk.mixer.setTalkOver(1);
    desk.render();
    // -12 dB is a factor of 10^(-12 / 20), about 0.251. The first frame after the switch already
    // has it.
    EXPECT_FLOAT_EQ(desk.master[0] / music, std::pow(10.0f, -0.6f));
    EXPECT_FLOAT_EQ(desk.deckA[0] / music, std::pow(10.0f, -0.6f));
    desk.mixer.setOnAir(1);
    desk.mixer.setMicVolume(127);
    desk.render();
    // The voice is added after the music was lowered and keeps its own level: 0.5 * 0.251 + 0.1 is
    // about 0.226. Once on air it also reaches the headphones and the auxiliary output.
    EXPECT_FLOAT_EQ(desk.master[0], music * std::pow(10.0f, -0.6f) + 0.1f);
    EXPECT_FLOAT_EQ(desk.phones[0], 0.1f);
    EXPECT_FLOAT_EQ(desk.aux[0], 0.1f);
    float left = 0, right = 0;
    desk.mixer.getMicVuLevel(left, right);
    // A constant 0.1 has an RMS level of -20 dB.
    EXPECT_NEAR(left, -20.0, 0.2);
    destroyMixerChannelRegistry();
}

TEST(Mixer, BalanceAndOutputModes)
{
    struct Case {
        float balance;
        int mode;
        float left, right; // from a master of (0.5, 0.25)
    };
    // Mode 1 swaps the sides, 2 puts their mean on both, 3 the left on both and 4 the right on
    // both; 9 is unknown and acts like 0. Negative balance lowers the right side, positive the
    // left, and -3 is held at -1. The last case fixes the order: balance first makes 0.25 and
    // 0.25, which the swap keeps, whereas swapping first would give 0.125 and 0.5.
    const Case cases[] = {
        {0.0f, 0, 0.5f, 0.25f},   {0.0f, 1, 0.25f, 0.5f},  {0.0f, 2, 0.375f, 0.375f}, {0.0f, 3, 0.5f, 0.5f},
        {0.0f, 4, 0.25f, 0.25f},  {0.0f, 9, 0.5f, 0.25f},  {-0.5f, 0, 0.5f, 0.125f},  {0.5f, 0, 0.25f, 0.25f},
        {-3.0f, 0, 0.5f, 0.0f},   {1.0f, 0, 0.0f, 0.25f},  {0.5f, 1, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        Desk desk(1);
        desk.sources[0]->left = 0.5f;
        desk.sources[0]->right = 0.25f;
        desk.mixer.setSourceVolume(0, 127);
        desk.mixer.setMasterBalance(c.balance);
        desk.mixer.setMasterKaraokeMode(c.mode);
        desk.settle();
        EXPECT_FLOAT_EQ(desk.master[0], c.left) << "balance " << c.balance << " mode " << c.mode;
        EXPECT_FLOAT_EQ(desk.master[1], c.right) << "balance " << c.balance << " mode " << c.mode;
    }
}

TEST(Mixer, HeadphoneMixOfCueAndProgram)
{
    Desk desk(2);
    desk.mixer.setCrossfaderCurve(50, false);
    desk.mixer.setSourceVolume(0, 127);
    // Source 1 adds nothing to the program, yet its cue is heard at full level. That keeps the two
    // parts apart in the checks.
    desk.mixer.setSourceCueLevel(1, 127);
    desk.mixer.setCuePgmMix(0); // all cue; the program part is down at -90 dB
    desk.settle();
    // The program part at -90 dB adds about 0.00002, well inside the tolerance.
    EXPECT_NEAR(desk.phones[0], desk.sources[1]->left, 1e-4);
    desk.mixer.setCuePgmMix(127); // all program: the master before its gain
    desk.mixer.setMonitorGain(-6.0f);
    desk.settle();
    const float monitor = std::pow(10.0f, -6.0f / 20.0f);
    EXPECT_NEAR(desk.phones[0], desk.sources[0]->left * monitor, 1e-4);
    EXPECT_FLOAT_EQ(desk.mixer.getMonitorGain(), -6.0f);
}

TEST(Mixer, MetersReadRmsLevelsAndStartAgain)
{
    ZBMixer mixer(4410);
    FakeToneSource tone(120.0, 1000.0, 1.0f);
    mixer.addSource(&tone);
    mixer.setSourceVolume(0, 127);
    mixer.setSourceGainDb(0, -6.0f);
    std::vector<float> deck(2 * 4410), master(2 * 4410);
    float* decks[2] = {deck.data(), nullptr};
    // The block holds 100 whole periods of the 1000 Hz tone, so the RMS level does not depend on
    // where the sine starts. The fader's opening glide is short enough to stay within the
    // tolerance.
    mixer.renderOutputs(decks, nullptr, nullptr, master.data(), 4410);
    float left = 0, right = 0;
    mixer.getSourceVuLevel(0, left, right);
    EXPECT_NEAR(left, -3.01 - 6.0, 0.1); // the full-scale sine, plus the trim
    EXPECT_NEAR(right, -3.01 - 6.0, 0.1);
    mixer.getMasterVuLevel(left, right);
    EXPECT_NEAR(left, -3.01 - 6.0, 0.1);
    // Reading a meter clears its sums, so this second reading covers the new block alone.
    mixer.renderOutputs(decks, nullptr, nullptr, master.data(), 4410);
    mixer.getSourceVuLevel(0, left, right);
    EXPECT_NEAR(left, -9.01, 0.1); // one block's worth again, not two
    mixer.getSourceVuLevel(5, left, right);
    // A source that does not exist reads -320, both as a level and as a gain.
    EXPECT_EQ(left, -320.0f);
    EXPECT_EQ(mixer.getSourceGainDb(9), -320.0f);
    EXPECT_NEAR(mixer.getSourceGainDb(0), -6.0, 0.1);
}

// A meter nobody reads for ten minutes still tells the level of what played: its sums neither
// stall in float precision nor overflow their frame count.
TEST(Mixer, AMeterUnreadForTenMinutesStillReadsTheLevel)
{
    constexpr int kFrames = 22050;
    ZBMixer mixer(kFrames);
    FakeConstantSource source(0.5f, 0.25f);
    mixer.addSource(&source);
    mixer.setSourceVolume(0, 127);
    std::vector<float> deck(2 * kFrames), master(2 * kFrames);
    float* decks[2] = {deck.data(), nullptr};
    // 1200 blocks of half a second make 26460000 frames. Adding the squares, 0.25 each, one by one
    // to a float would stick at 4194304, after some six minutes, and the level would then read
    // about 2 dB too low.
    for (int block = 0; block < 10 * 60 * 2; ++block)
        mixer.renderOutputs(decks, nullptr, nullptr, master.data(), kFrames);
    float left = 0, right = 0;
    mixer.getSourceVuLevel(0, left, right);
    EXPECT_NEAR(left, 20.0 * std::log10(0.5), 0.1);
    EXPECT_NEAR(right, 20.0 * std::log10(0.25), 0.1);
    mixer.getMasterVuLevel(left, right);
    EXPECT_NEAR(left, 20.0 * std::log10(0.5), 0.1);
    EXPECT_NEAR(right, 20.0 * std::log10(0.25), 0.1);
}

TEST(Mixer, SixteenSourcesAtMost)
{
    ZBMixer mixer(64);
    FakeConstantSource source;
    // The same source may be added again and gets an index of its own each time. The seventeenth
    // attempt returns -1 and leaves the count at 16.
    for (int i = 0; i < ZBMixer::kMaxSources; ++i)
        EXPECT_EQ(mixer.addSource(&source), i);
    EXPECT_EQ(mixer.addSource(&source), -1);
    EXPECT_EQ(mixer.getSourceCount(), 16);
}

TEST(Mixer, SetUpPlacesTheSourcesAndTheStartingState)
{
    createMixerChannelRegistry();
    FakeConstantSource deckA, deckB, preListen, filler, microphoneInput;
    // Created at its full size, because the mixer is given pointers into it and growing the vector
    // would move the elements.
    std::vector<FakeConstantSource> samplers(8);
    ZBMixerChannel channelA(&deckA, nullptr, false), channelB(&deckB, nullptr, false);
    ZBMixerChannel microphone(&microphoneInput, nullptr, true), masterChannel(nullptr, nullptr, true);
    ZBMixerSources sources;
    sources.decks[0] = &channelA;
    sources.decks[1] = &channelB;
    sources.preListen = &preListen;
    sources.filler = &filler;
    for (int i = 0; i < 8; ++i)
        sources.samplers[size_t(i)] = &samplers[size_t(i)];
    sources.microphone = &microphone;
    sources.master = &masterChannel;
    ZBMixer mixer(22050);
    ASSERT_TRUE(setUpMixer(mixer, sources));
    // Two decks, the pre-listen player, the filler and eight samplers. The microphone and master
    // channels are attached separately and take no source index.
    EXPECT_EQ(mixer.getSourceCount(), 12);
    EXPECT_EQ(mixer.getCrossfaderAssign(0), 0);
    EXPECT_EQ(mixer.getCrossfaderAssign(1), 1);
    EXPECT_NEAR(mixer.getSourceVolumeDb(0), 0.0f, 1e-4);
    EXPECT_NEAR(mixer.getSourceVolumeDb(4), 0.0f, 1e-4);
    EXPECT_LT(mixer.getSourceVolumeDb(3), -300.0f); // the filler starts silent
    mixer.setCrossfader(0);
    // Five stereo buffers of 512 frames in one vector, 1024 floats apart: deck A, deck B,
    // auxiliary, headphones and master.
    std::vector<float> out(5 * 2 * 512);
    float* decks[2] = {out.data(), out.data() + 1024};
    // Created after the setup and the buffers, so it counts what happens while rendering.
    AllocationCounter counter;
    for (int i = 0; i < 10; ++i)
        mixer.renderOutputs(decks, out.data() + 2048, out.data() + 3072, out.data() + 4096, 512);
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(deckA.renders, 10);
    EXPECT_EQ(samplers[7].renders, 10);
    // Three sync calls per block, over ten blocks.
    EXPECT_EQ(preListen.syncCalls, 30);
    destroyMixerChannelRegistry();
}

} // namespace

namespace {

// Run under ThreadSanitizer: the control threads' setters and the meter readings share only
// atomics with the audio thread.
TEST(Mixer, ControlsAndMetersWhileTheAudioThreadRenders)
{
    createMixerChannelRegistry();
    FakeToneSource deckTone(128.0, 220.0, 0.8f), voice(0.0, 300.0, 0.2f);
    ZBMixerChannel deck(&deckTone, nullptr, false), microphone(&voice, nullptr, true), masterChannel(nullptr, nullptr, true);
    ZBMixer mixer(512);
    FakeConstantSource other;
    // Four sources in all, the deck and one constant source added three times, so the indices from
    // round % 4 below are valid.
    mixer.addSource(&deck);
    mixer.addSource(&other);
    mixer.addSource(&other);
    mixer.addSource(&other);
    mixer.setMicChannel(&microphone);
    mixer.setMasterChannel(&masterChannel);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> out(5 * 1024);
        float* decks[2] = {out.data(), out.data() + 1024};
        // Both ways of rendering run on this one thread, one after the other, so they do not
        // compete with each other.
        for (int block = 0; block < 400; ++block) {
            mixer.renderOutputs(decks, out.data() + 2048, out.data() + 3072, out.data() + 4096, 512);
            mixer.render(out.data() + 4096, out.data() + 3072, 512);
        }
        done = true;
    });
    float left = 0, right = 0;
    // Keeps turning the controls until the audio thread has finished its 400 blocks. The differing
    // divisors bring up many combinations of settings. Nothing is compared: the sanitizer's report
    // is the result.
    for (int round = 0; !done.load(); ++round) {
        mixer.setSourceVolume(round % 4, round % 128);
        mixer.setSourceGainDb(round % 4, -float(round % 20));
        mixer.setCrossfader(round % 128);
        mixer.setCrossfaderAssign(round % 3 - 1, round % 4);
        mixer.setCrossfaderCurve(round % 60 - 1, false);
        mixer.setCuePgmMix(round % 128);
        mixer.setCueCrossfader(round % 128);
        mixer.setMasterVolume(100 + round % 28);
        mixer.setMonitorGain(-float(round % 10));
        mixer.setMicVolume(round % 128);
        mixer.setMasterBalance(float(round % 21 - 10) / 10.0f);
        mixer.setMasterKaraokeMode(round % 5);
        mixer.setTalkOver(round % 2);
        mixer.setOnAir(round % 3 == 0);
        mixer.setCrossfaderAndVolumesEnabled(round % 7 != 0);
        mixer.setVolumeSteps(120 + round % 9);
        deck.setEqKill(round % 3, round % 2 == 0);
        // The slot runs from 0 to 19 and so also hits the empty slots 12 to 14, where the call has
        // to do nothing.
        deck.setEffectAmount(round % 20, float(round % 11) / 10.0f);
        deck.setEffectParam1(round % 20, 0.5f);
        mixer.getSourceVuLevel(round % 4, left, right);
        mixer.getMasterVuLevel(left, right);
        mixer.getMicVuLevel(left, right);
        deckTone.tempo = 120.0 + round % 10;
    }
    // The thread uses the mixer, the channels and the sources by reference, so it must end before
    // they go out of scope.
    audio.join();
    destroyMixerChannelRegistry();
}

} // namespace

namespace {

TEST(Mixer, SingleOutputMixWithSplitHeadphones)
{
    ZBMixer mixer(256);
    FakeConstantSource playerA(0.4f, 0.2f), playerB(0.1f, 0.3f);
    mixer.addSource(&playerA);
    mixer.addSource(&playerB);
    mixer.setCrossfaderAssign(0, 0);
    mixer.setCrossfaderAssign(1, 1);
    // The cut curve with the crossfader at 0 keeps B off the master altogether, which gives the
    // master exactly A's samples.
    mixer.setCrossfaderCurve(-1, false);
    mixer.setCrossfader(0); // A only on the master
    for (int i = 0; i < 2; ++i) {
        mixer.setSourceVolume(i, 127);
        mixer.setSourceCueLevel(i, 127);
    }
    mixer.setSourceGainDb(1, -6.0f);
    mixer.setMasterVolume(127);
    mixer.setPhonesSplit(1);
    std::vector<float> master(512), phones(512);
    // Three blocks let the glides from the starting state settle.
    for (int i = 0; i < 3; ++i)
        mixer.render(master.data(), phones.data(), 256);
    const float trimB = std::pow(10.0f, -6.0f / 20.0f);
    EXPECT_FLOAT_EQ(master[0], 0.4f);
    EXPECT_FLOAT_EQ(master[1], 0.2f);
    // Each side is averaged to mono: (0.4 + 0.2) / 2 is 0.3 for A and (0.1 + 0.3) / 2 is 0.2 for
    // B, which its trim lowers to about 0.1. B is heard although the crossfader takes it off the
    // master.
    EXPECT_FLOAT_EQ(phones[0], 0.3f);              // side A in mono on the left
    EXPECT_FLOAT_EQ(phones[1], 0.2f * trimB);      // side B in mono on the right

    mixer.setPhonesSplit(0);
    mixer.setCuePgmMix(127); // program only
    mixer.render(master.data(), phones.data(), 256);
    // With the cut curve the program part at the far end is one curve step down; the cue parts
    // are down at about -92 dB.
    const float program = std::pow(10.0f, -(std::pow(91.0f, 1.0f / 127.0f) - 1.0f) / 20.0f);
    // The step is about -0.036 dB, a factor of 0.9958, so 0.4 comes out as 0.3983. With the split
    // off, the headphones are in stereo again.
    EXPECT_NEAR(phones[0], 0.4f * program, 1e-4f);
    EXPECT_NEAR(phones[1], 0.2f * program, 1e-4f);
    // Headphones are optional; passing null must leave the master as it was.
    mixer.render(master.data(), nullptr, 256);    // without headphones
    EXPECT_FLOAT_EQ(master[0], 0.4f);
}

} // namespace
