/*
 * Each test pumps blocks out of an engine whose devices come from the fixture's backend and checks
 * the samples, mostly against a twin mixer that no engine drives. Devices are added and scanned
 * before an engine opens them by index. The twin is rendered once for each pumped block, with the
 * same number of frames. Both desks therefore advance in step and can be compared sample for
 * sample; a missed or extra render would shift every later block.
 */
#include <cstring>
#include <cmath>
#include <ostream>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/TempFolder.h"
#include "tests/soundio/EngineFixture.h"
#include "tests/soundio/TestDesk.h"

namespace {

// Engines over a real mixer; every expected value comes from a second, identical desk whose
// buses are rendered directly.
class EngineRenderTest : public EngineTest {
protected:
    void SetUp() override
    {
        createMixerChannelRegistry();
        EngineTest::SetUp();
    }
    void TearDown() override
    {
        // The engine was given a pointer to the desk's mixer, so the base teardown runs before the
        // desks go. The registry, created ahead of the desks, goes last.
        EngineTest::TearDown();
        desk.reset();
        reference.reset();
        destroyMixerChannelRegistry();
    }

    // Main device 0 with the given outputs; the desk under test and its reference twin.
    void start(int outputs, int inputs = 0)
    {
        backend.addDevice(device("Card", inputs, outputs));
        scanAudioDevices();
        desk = std::make_unique<TestDesk>();
        reference = std::make_unique<TestDesk>();
        ASSERT_TRUE(desk->ok && reference->ok);
        // Only the desk under test gets an engine; the reference is rendered by the test itself.
        makeEngine(&desk->mixer);
        engine->openDevices(0, -1, -1, 512, 0, false);
    }

    std::unique_ptr<TestDesk> desk;
    std::unique_ptr<TestDesk> reference;
};

// One term of an expected device channel: a bus side, or the bus folded to mono.
struct Term {
    int bus;
    int side;   // 0 left, 1 right, 2 (left + right) / 2
};

struct RoutingCase {
    const char* name;
    int outputs;
    // The cases show the numbering. 0 sends a bus nowhere, and with eight outputs 1 to 4 pick the
    // channel pairs 0/1 to 6/7. Numbers past the pairs pick one channel for a mono fold: 8 of
    // eight outputs gives channel 3 (8 - 4 - 1), and 2 of two outputs gives channel 0.
    int deckA, deckB, aux, phones;
    // What isMasterPathRouting() must return: 1 in the cases where both decks and the auxiliary
    // bus share pair 1, wherever the headphones go.
    int masterPath;
    // Terms of one channel are added up; an empty list demands silence on it.
    std::vector<std::vector<Term>> channels;   // per device channel
};

// Found by GoogleTest through the argument's namespace, so a failing case is shown by its name
// rather than as raw bytes.
void PrintTo(const RoutingCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineRouting : public EngineRenderTest, public ::testing::WithParamInterface<RoutingCase> {};

TEST_P(EngineRouting, BusesReachTheDeviceChannelsByTheirPairs)
{
    const RoutingCase c = GetParam();
    start(c.outputs);
    engine->setDeckOutputRouting(0, c.deckA);
    engine->setDeckOutputRouting(1, c.deckB);
    engine->setSamplerMicOutputRouting(c.aux);
    engine->setHeadphonesRouting(c.phones);
    EXPECT_EQ(engine->isMasterPathRouting(), c.masterPath);

    Buses buses(256);
    // Several blocks in a row also catch an engine that renders more or less than one block per
    // call, since the twins would then drift apart.
    for (int block = 0; block < 3; ++block) {
        const std::vector<float> out = pump(0, 256, c.outputs);
        buses.render(reference->mixer);
        for (int ch = 0; ch < c.outputs; ++ch) {
            // A step of 17 over 256 frames checks 16 of them, including both ends: 15 * 17 = 255,
            // the last frame.
            for (int i = 0; i < 256; i += 17) {
                float expected = 0.0f;
                for (const Term& t : c.channels[size_t(ch)]) {
                    const float* b = buses.bus[size_t(t.bus)].data();
                    // Buses are interleaved stereo, so frame i has its left sample at 2 * i and
                    // its right one at 2 * i + 1.
                    expected += t.side == 2 ? (b[2 * i] + b[2 * i + 1]) * 0.5f : b[2 * i + t.side];
                }
                ASSERT_NEAR(out[size_t(i) * size_t(c.outputs) + size_t(ch)], expected, 1e-6)
                    << "channel " << ch << " frame " << i << " block " << block;
            }
        }
    }
}

constexpr int A = Buses::kDeckA, B = Buses::kDeckB, X = Buses::kAux, P = Buses::kPhones, M = Buses::kMaster;

// In DeckAOnOneChannel, deck A is folded onto channel 0 while deck B and the auxiliary bus keep
// pair 1. Channel 0 must hold (A left + A right) / 2 + B left + X left, and channel 1 just B right
// + X right. The case names become test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineRouting,
    ::testing::Values(
        RoutingCase{"MasterPathOnTwoChannels", 2, 1, 1, 1, 0, 1, {{{M, 0}}, {{M, 1}}}},
        RoutingCase{"DecksWithoutAuxiliary", 2, 1, 1, 0, 0, 0, {{{A, 0}, {B, 0}}, {{A, 1}, {B, 1}}}},
        RoutingCase{"DeckAOnOneChannel", 2, 2, 1, 1, 0, 0, {{{A, 2}, {B, 0}, {X, 0}}, {{B, 1}, {X, 1}}}},
        RoutingCase{"HeadphonesBesideTheMasterPath", 8, 1, 1, 1, 2, 1,
                    {{{M, 0}}, {{M, 1}}, {{P, 0}}, {{P, 1}}, {}, {}, {}, {}}},
        RoutingCase{"EveryBusApart", 8, 1, 2, 3, 4, 0,
                    {{{A, 0}}, {{A, 1}}, {{B, 0}}, {{B, 1}}, {{X, 0}}, {{X, 1}}, {{P, 0}}, {{P, 1}}}},
        RoutingCase{"HeadphonesOnOneChannel", 8, 1, 1, 1, 8, 1,
                    {{{M, 0}}, {{M, 1}}, {}, {{P, 2}}, {}, {}, {}, {}}},
        RoutingCase{"NothingRouted", 2, 0, 0, 0, 0, 0, {{}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The limiter works on the master, which the device hears only in the master path routing.
TEST_F(EngineRenderTest, TheLimitedMasterReachesTheDeviceOnlyOnTheMasterPath)
{
    backend.addDevice(device("Card", 0, 2));
    scanAudioDevices();
    desk = std::make_unique<TestDesk>(0.0, 1.5f);   // a constant above full scale on deck A
    ASSERT_TRUE(desk->ok);
    makeEngine(&desk->mixer);
    engine->openDevices(0, -1, -1, 512, 0, false);
    engine->setLimiter(true);
    // The peak once the limiter has settled on the level.
    auto peak = [&] {
        float most = 0.0f;
        for (int block = 0; block < 40; ++block) {
            const std::vector<float> out = pump(0, 256, 2);
            // The first 20 blocks, 5120 frames, are pumped but not measured, so a peak from before
            // the limiter settles can't fail the test.
            for (size_t i = 0; block >= 20 && i < out.size(); ++i)
                most = std::max(most, std::fabs(out[i]));
        }
        return most;
    };
    engine->setDeckOutputRouting(0, 1);
    engine->setDeckOutputRouting(1, 1);
    engine->setSamplerMicOutputRouting(1);
    ASSERT_EQ(engine->isMasterPathRouting(), 1);
    EXPECT_LT(peak(), 1.0f);
    // Taking the auxiliary bus off pair 1 is enough to leave the master path. The limiter stays
    // on, so the higher peak comes from the routing alone.
    engine->setSamplerMicOutputRouting(0);
    ASSERT_EQ(engine->isMasterPathRouting(), 0);
    EXPECT_GT(peak(), 1.0f);
}

TEST_F(EngineRenderTest, AnyBlockSizeRendersLikeBlocksOf128)
{
    backend.addDevice(device("Big", 0, 2));
    backend.addDevice(device("Small", 0, 2));
    scanAudioDevices();
    desk = std::make_unique<TestDesk>();
    reference = std::make_unique<TestDesk>();
    makeEngine(&desk->mixer);
    // A second engine on the twin desk, which plays device 1. As a local it is destroyed before
    // TearDown frees that desk.
    ZBAudioEngine small(&reference->mixer, table.data(), table[4]);
    engine->openDevices(0, -1, -1, 512, 0, false);
    small.openDevices(1, -1, -1, 512, 0, false);
    for (ZBAudioEngine* e : {engine.get(), &small}) {
        e->setDeckOutputRouting(0, 1);
        e->setDeckOutputRouting(1, 1);
    }
    const std::vector<float> big = pump(0, 9600, 2);
    std::vector<float> pieces;
    // 75 blocks of 128 frames make the same 9600 frames as the one large block.
    for (int block = 0; block < 75; ++block) {
        const std::vector<float> out = pump(1, 128, 2);
        pieces.insert(pieces.end(), out.begin(), out.end());
    }
    ASSERT_EQ(big.size(), pieces.size());
    for (size_t i = 0; i < big.size(); ++i)
        ASSERT_NEAR(big[i], pieces[i], 1e-6) << i;
    // Two silent outputs would match as well, so one late sample, the left one of frame 9000, must
    // not be zero.
    EXPECT_GT(std::fabs(big[2 * 9000]), 0.0f);
}

// The callback is a plain function, so each log reaches it through the user pointer; the recorded
// pointers show which log was passed.
struct TapLog {
    std::vector<float> master;
    std::vector<void*> users;
    int calls = 0;
    static int tap(float* master, int frames, int channels, void* user)
    {
        auto* log = static_cast<TapLog*>(user);
        ++log->calls;
        log->users.push_back(user);
        EXPECT_EQ(channels, 2);
        log->master.insert(log->master.end(), master, master + 2 * frames);
        return frames;
    }
};

TEST_F(EngineRenderTest, TheTapSeesTheMasterBeforeTheLimiterAndChangesWithItsUserPointer)
{
    start(2);
    engine->setLimiter(true);
    TapLog first;
    TapLog second;
    engine->setOutputCallback(TapLog::tap, &first);
    Buses buses(128);
    for (int block = 0; block < 4; ++block) {
        pump(0, 128, 2);
        buses.render(reference->mixer);
    }
    engine->setOutputCallback(TapLog::tap, &second);
    pump(0, 128, 2);
    // This fifth render leaves in the buses the very block the second log received; the four
    // before it only kept the twin in step.
    buses.render(reference->mixer);
    ASSERT_EQ(first.calls, 4);
    ASSERT_EQ(second.calls, 1);
    EXPECT_EQ(second.users, std::vector<void*>{&second});
    // 128 stereo frames are 256 samples. The reference has no engine and so no limiter, which
    // makes equality proof that the tap gets the unlimited master.
    for (size_t i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ(second.master[i], buses.bus[Buses::kMaster][i]);
    engine->setOutputCallback(nullptr, nullptr);
    pump(0, 128, 2);
    // Without a callback the block goes by unlogged, leaving 4 + 1 calls.
    EXPECT_EQ(first.calls + second.calls, 5);
}

TEST_F(EngineRenderTest, HeadphonesReachAnEightChannelSecondOutput)
{
    backend.addDevice(device("Speakers", 0, 2));
    backend.addDevice(device("Phones", 0, 8));
    scanAudioDevices();
    desk = std::make_unique<TestDesk>();
    reference = std::make_unique<TestDesk>();
    makeEngine(&desk->mixer);
    engine->openDevices(0, 1, -1, 512, 0, false);
    Buses buses(128);
    for (int block = 0; block < 3; ++block) {
        // The main device is pumped first in each round, then the second output, while the twin is
        // rendered once for both: the two devices play the same block of the mix.
        pump(0, 128, 2);
        buses.render(reference->mixer);
        const std::vector<float> out = pump(1, 128, 8);
        // All four pairs carry the same headphones signal, left on even channels and right on odd
        // ones, hence c % 2.
        for (int i = 0; i < 128; ++i)
            for (int c = 0; c < 8; ++c)
                ASSERT_FLOAT_EQ(out[size_t(i) * 8 + size_t(c)], buses.bus[Buses::kPhones][size_t(2 * i + c % 2)])
                    << i << " " << c;
    }
}

TEST_F(EngineRenderTest, TheRecorderWritesTheMasterMix)
{
    start(2);
    TempFolder folder;
    EXPECT_EQ(engine->getRecordedSeconds(), 0.0f);
    ASSERT_TRUE(engine->startRecording((folder / "mix.wav").c_str()));
    for (int block = 0; block < 100; ++block)
        pump(0, 441, 2);
    engine->stopRecording();
    // A 16-bit WAV file: its data chunk holds every frame the engine rendered.
    const std::string bytes = TempFolder::read(folder / "mix.wav");
    const size_t data = bytes.rfind("data");
    ASSERT_NE(data, std::string::npos);
    uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, bytes.data() + data + 4, 4);
    // 100 blocks of 441 frames, each frame two 16-bit samples or 4 bytes, give 176400 bytes.
    EXPECT_EQ(dataBytes, 100u * 441u * 4u);
    // The chunk's name and size take 8 bytes before the samples, and nothing may follow them in
    // the file.
    EXPECT_EQ(bytes.size(), data + 8 + dataBytes);
    // A name ending in .ogg must be refused.
    EXPECT_FALSE(engine->startRecording((folder / "mix.ogg").c_str()));
}

}  // namespace
