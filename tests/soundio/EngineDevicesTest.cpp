/*
 * Tests how the audio engine opens its devices, turns routing selections into channel pairs and
 * copes when one device falls behind another. Each test fills the fake back end, scans, makes the
 * engine and calls openDevices() with the main output, the second output and the input as table
 * indexes, -1 for none. Routings are set after that, as a selection is read against the channel
 * count of the open main device. Audio moves only when a test pumps a device, so leaving one out
 * is how an underrun is made.
 */
#include <vector>

#include <gtest/gtest.h>

#include "tests/soundio/EngineFixture.h"

namespace {

using EngineDevicesTest = EngineTest;

// Device 0 is named for all three roles, yet a single duplex stream serves them.
TEST_F(EngineDevicesTest, ADeviceIsNeverOpenedTwice)
{
    backend.addDevice(device("Card", 2, 2));
    backend.addDevice(device("Phones", 0, 2));
    scanAudioDevices();
    makeEngine();
    engine->openDevices(0, 0, 0, 512, 0, false);
    EXPECT_EQ(backend.openStreams(), 1);
    EXPECT_TRUE(backend.isRunning(0));
    EXPECT_EQ(engine->getMainOutputChannels(), 2);
    EXPECT_EQ(engine->getMainInputChannels(), 2);

    // Same settings: nothing reopens. A new second output opens just that one.
    engine->openDevices(0, 0, 0, 512, 0, false);
    EXPECT_EQ(backend.openStreams(), 1);
    engine->openDevices(0, 1, -1, 512, 0, false);
    EXPECT_EQ(backend.openStreams(), 2);
    EXPECT_TRUE(backend.isRunning(1));
    engine->reopenDevices();
    EXPECT_EQ(backend.openStreams(), 2);
    EXPECT_TRUE(backend.isRunning(0));
    EXPECT_TRUE(backend.isRunning(1));

    // With -1 for every role all streams are closed, and the channel count and latency go back to
    // 0.
    engine->openDevices(-1, -1, -1, 512, 0, false);
    EXPECT_EQ(backend.openStreams(), 0);
    EXPECT_EQ(engine->getMainOutputChannels(), 0);
    EXPECT_EQ(engine->getOutputLatency(), 0);
}

TEST_F(EngineDevicesTest, LatencyIsTheMainStreamsOutputLatencyInFrames)
{
    auto card = device("Card", 0, 2);
    card.defaultLowOutputLatency = 0.0058;
    backend.addDevice(card);
    scanAudioDevices();
    makeEngine();
    engine->openDevices(0, -1, -1, 512, 0, false);
    // 0.0058 * 44100 = 255.78, so the result is rounded to the nearest frame; cutting off the
    // fraction would give 255.
    EXPECT_EQ(engine->getOutputLatency(), 256);
}

// The numbers are selections: 0 is none, then come the stereo pairs, then the single channels.
// Split on 8 outputs expects 5 and 6, which follow the four pairs and so mean channel 0 alone and
// channel 1 alone. On 2 outputs the same two channels are 2 and 3. A single output cannot be
// split, so nothing is routed.
TEST_F(EngineDevicesTest, DefaultRoutingsFollowTheMainDevicesChannels)
{
    struct Case {
        int outputs;
        int inputs;
        bool split;
        ZBAudioRoutingDefaults expected;
    };
    const Case cases[] = {
        {2, 0, false, {1, 0, 0, 0, 0}}, {4, 2, false, {1, 2, 2, 1, 1}}, {8, 8, false, {1, 2, 5, 1, 2}},
        {1, 1, false, {0, 0, 1, 0, 0}}, {2, 2, true, {2, 3, 2, 1, 1}},  {8, 0, true, {5, 6, 0, 0, 0}},
        {1, 0, true, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.outputs << " outputs, " << c.inputs << " inputs, split " << c.split);
        const ZBAudioRoutingDefaults d = ZBAudioEngine::getDefaultRoutings(c.outputs, c.inputs, c.split);
        EXPECT_EQ(d.deckOutputs, c.expected.deckOutputs);
        EXPECT_EQ(d.headphones, c.expected.headphones);
        EXPECT_EQ(d.microphoneInput, c.expected.microphoneInput);
        EXPECT_EQ(d.deckAInput, c.expected.deckAInput);
        EXPECT_EQ(d.deckBInput, c.expected.deckBInput);
    }
}

// Selection s up to half the channel count is the pair 2s - 2 and 2s - 1; above that it is one
// channel used for both sides, s - half - 1. So 3 means channels 4 and 5 on eight outputs, but
// channel 0 alone on four inputs, where the pairs end at 2. Zero and negative selections give {-1,
// -1}.
TEST_F(EngineDevicesTest, SelectionsBecomePairsAgainstTheMainDevicesChannels)
{
    backend.addDevice(device("Card", 4, 8));
    scanAudioDevices();
    makeEngine();
    engine->openDevices(0, -1, -1, 512, 0, false);
    using Pair = ZBAudioEngine::Pair;
    struct Case {
        int selection;
        Pair output;   // against 8 outputs
        Pair input;    // against 4 inputs
    };
    const Case cases[] = {
        {0, {-1, -1}, {-1, -1}}, {-3, {-1, -1}, {-1, -1}}, {1, {0, 1}, {0, 1}}, {2, {2, 3}, {2, 3}},
        {3, {4, 5}, {0, 0}},     {4, {6, 7}, {1, 1}},      {5, {0, 0}, {2, 2}}, {12, {7, 7}, {9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        engine->setHeadphonesRouting(c.selection);
        EXPECT_EQ(engine->getRouting(ZBAudioEngine::kPhonesOut), c.output);
        engine->setMicInputRouting(c.selection);
        EXPECT_EQ(engine->getRouting(ZBAudioEngine::kMicIn), c.input);
    }
    // Only decks 0 and 1 have routings; zones reach nothing.
    engine->setDeckOutputRouting(2, 1);
    engine->setDeckInputRouting(-1, 1);
    engine->setZoneOutputRouting(0, 1);
    // Deck A still has no pair, which also shows that openDevices() sets no routing by itself.
    EXPECT_EQ(engine->getRouting(ZBAudioEngine::kDeckAOut), (Pair{-1, -1}));
    EXPECT_EQ(engine->getRouting(ZBAudioEngine::kDeckAIn), (Pair{-1, -1}));
}

TEST_F(EngineDevicesTest, MasterPathNeedsBothDecksAndTheAuxiliaryOnOneStereoPair)
{
    backend.addDevice(device("Card", 0, 8));
    scanAudioDevices();
    makeEngine();
    engine->openDevices(0, -1, -1, 512, 0, false);
    struct Case {
        int deckA, deckB, aux;
        int flag;
    };
    // Selection 5 on eight outputs is a single channel, so three equal fives do not count; nor do
    // three zeros, which route nowhere.
    const Case cases[] = {
        {1, 1, 1, 1}, {1, 1, 0, 0}, {1, 2, 1, 0}, {2, 2, 2, 1}, {5, 5, 5, 0}, {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        engine->setDeckOutputRouting(0, c.deckA);
        engine->setDeckOutputRouting(1, c.deckB);
        engine->setSamplerMicOutputRouting(c.aux);
        EXPECT_EQ(engine->isMasterPathRouting(), c.flag) << c.deckA << " " << c.deckB << " " << c.aux;
    }
}

// A separate input device that delivers nothing: every 2048 frames of underrun double the
// threshold, up to 1024. The live inputs then hold silence, not the last block again.
TEST_F(EngineDevicesTest, InputUnderrunsRaiseTheThresholdUpTo1024AndClearTheLiveInputs)
{
    backend.addDevice(device("Speakers", 0, 2));
    backend.addDevice(device("Mic", 2, 0));
    scanAudioDevices();
    makeEngine();
    engine->openDevices(0, -1, 1, 512, 0, false);
    engine->setDeckInputRouting(0, 1);
    ASSERT_EQ(engine->getInputThreshold(), 128);

    // One block arrives and reaches the deck A input and both sides of the microphone.
    std::vector<float> captured(128 * 2, 0.25f);
    // The input device has to be pumped before the main one, because the main device's block is
    // what takes the captured frames and fills the live inputs.
    ASSERT_TRUE(backend.pump(1, 128, captured.data(), nullptr));
    pump(0, 128, 2);
    EXPECT_FLOAT_EQ(inputs[0]->getBuffer()[0], 0.5f);   // both channels summed, not averaged
    EXPECT_FLOAT_EQ(inputs[0]->getBuffer()[1], 0.5f);
    // Index 255 is the right side of the last of 128 frames. The microphone gets the block
    // although no microphone routing was set.
    EXPECT_FLOAT_EQ(inputs[4]->getBuffer()[255], 0.5f);

    const int expected[] = {128, 256, 512, 1024, 1024, 1024};
    int thresholdStep = 0;
    for (int block = 1; block <= 6 * 16; ++block) {
        pump(0, 128, 2);
        if (block == 1) {
            EXPECT_EQ(inputs[0]->getBuffer()[0], 0.0f);
            EXPECT_EQ(inputs[4]->getBuffer()[0], 0.0f);
        }
        // Sixteen blocks of 128 frames make 2048. The threshold is read one block before each
        // multiple: after 15 blocks only 1920 frames are missing and it is still 128, after 31 it
        // has doubled once to 256.
        if (block % 16 == 15) {
            EXPECT_EQ(engine->getInputThreshold(), expected[thresholdStep++]) << block;
        }
    }
}

// The main device is never pumped, so the second output finds nothing to play and must give
// silence. Eight blocks of 256 frames make 2048, so each reading comes just after a doubling,
// starting with 128 to 256.
TEST_F(EngineDevicesTest, SecondOutputUnderrunsRaiseItsThresholdUpTo2048)
{
    backend.addDevice(device("Speakers", 0, 2));
    backend.addDevice(device("Phones", 0, 8));
    scanAudioDevices();
    makeEngine();
    engine->openDevices(0, 1, -1, 512, 0, false);
    std::vector<int> seen;
    for (int block = 0; block < 8 * 8; ++block) {
        const std::vector<float> out = pump(1, 256, 8);
        for (float v : out)
            ASSERT_EQ(v, 0.0f);
        if (block % 8 == 7)
            seen.push_back(engine->getSecondOutputThreshold());
    }
    EXPECT_EQ(seen, (std::vector<int>{256, 512, 1024, 2048, 2048, 2048, 2048, 2048}));
    // Reopening puts the threshold back to its starting value, so the raised one does not outlast
    // the stream.
    engine->reopenDevices();
    EXPECT_EQ(engine->getSecondOutputThreshold(), 128);
}

// The main device's own inputs reach the live inputs by the input routings.
TEST_F(EngineDevicesTest, InputChannelsReachTheLiveInputsByTheirRoutings)
{
    backend.addDevice(device("Interface", 4, 2));
    scanAudioDevices();
    makeEngine();
    engine->openDevices(0, -1, -1, 512, 0, false);
    engine->setDeckInputRouting(0, 1);   // channels 0, 1
    engine->setDeckInputRouting(1, 4);   // channel 1 alone
    engine->setMicInputRouting(5);       // channel 2 alone
    // The whole part of a value tells the channel and the fraction tells the frame: channel 2 at
    // frame 63 holds 3.063. A wrong channel or a shifted frame thus gives a different number.
    std::vector<float> in(64 * 4);
    for (int i = 0; i < 64; ++i)
        for (int c = 0; c < 4; ++c)
            in[size_t(i) * 4 + size_t(c)] = float(c + 1) + i * 0.001f;
    pump(0, 64, 2, in);
    for (int i : {0, 63}) {
        const float base = i * 0.001f;
        EXPECT_FLOAT_EQ(inputs[0]->getBuffer()[2 * i], 1.0f + base);
        EXPECT_FLOAT_EQ(inputs[0]->getBuffer()[2 * i + 1], 2.0f + base);
        // A single channel fills both sides of the live input, so left and right must be equal
        // here.
        EXPECT_FLOAT_EQ(inputs[1]->getBuffer()[2 * i], 2.0f + base);
        EXPECT_FLOAT_EQ(inputs[1]->getBuffer()[2 * i + 1], 2.0f + base);
        EXPECT_FLOAT_EQ(inputs[4]->getBuffer()[2 * i], 3.0f + base);
        EXPECT_FLOAT_EQ(inputs[4]->getBuffer()[2 * i + 1], 3.0f + base);
    }
}

}  // namespace
