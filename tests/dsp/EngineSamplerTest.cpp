#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "database/TZBDatabaseTrack.h"
#include "codecs/TagField.h"
#include "database/ZBDatabase.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "tests/common/Await.h"
#include "tests/dsp/FakeSources.h"
#include "tests/dsp/PlayerFixtures.h"

using namespace players;

namespace {

// A deck on air with a fixed tempo and a beat phase the test chooses.
class FakeDeck : public FakeConstantSource {
public:
    using FakeConstantSource::FakeConstantSource;
    bool getBeatInfo(double, int& section, int& bar, int& beat, double& barPhase, double& beatPhase, double& b,
                     double& barLength, double& beatLength) override
    {
        section = bar = beat = 0;
        barPhase = barLength = 0;
        beatPhase = phase;
        b = bpm;
        beatLength = 2646000.0 / bpm;
        return true;
    }
    double phase = 1.0;
};

FakeDeck* deckOnAir = nullptr;
ZBAudioSource* liveDeck() { return deckOnAir; }
FakeConstantSource* silentDeckOnAir = nullptr;

Frames renderBlock(ZBSamplerPlayer& player, int frames)
{
    Frames out(size_t(frames) * 2, 7.0f);
    player.syncPhase(0);
    player.syncPhase(1);
    player.syncPhase(2);
    player.render(out.data(), frames);
    return out;
}

double rms(const Frames& block, size_t from = 0)
{
    double sum = 0;
    for (size_t i = from; i < block.size(); ++i)
        sum += double(block[i]) * block[i];
    return std::sqrt(sum / double(block.size() - from));
}

} // namespace

TEST(SamplerPlayer, OneShotEndsMidBlockInSilenceAndRestartsWhileALoopContinues)
{
    ZBSamplerPlayer player(0);
    const Frames ramp = rampFrames(300, 0.001f);
    ASSERT_TRUE(player.loadSamples(ramp.data(), 300));
    player.setLoop(false);
    player.playPause(true);
    Frames block = renderBlock(player, 256);
    EXPECT_FLOAT_EQ(block[0], 0.001f);  // the first block already stepped past frame 0
    block = renderBlock(player, 256);
    // Frames 257..299 remain; everything after them is silence.
    EXPECT_FLOAT_EQ(block[0], 0.257f);
    EXPECT_FLOAT_EQ(block[42 * 2], 0.299f);
    for (size_t i = 43 * 2; i < block.size(); ++i)
        ASSERT_EQ(block[i], 0.0f) << i;
    EXPECT_FALSE(player.isLoaded());
    EXPECT_EQ(player.getPosition(), 0.0);

    // Play again on a one-shot: from the start. On a loop: where it was.
    player.setPosition(100);
    player.playPause(true);
    EXPECT_EQ(player.getPosition(), 0.0);
    player.setLoop(true);
    player.setPosition(100);
    player.playPause(true);
    EXPECT_EQ(player.getPosition(), 100.0);
    block = renderBlock(player, 256);
    EXPECT_FLOAT_EQ(block[0], 0.101f);
    EXPECT_FLOAT_EQ(block[199 * 2], 0.0f);  // wrapped to frame 0 after frame 299
    EXPECT_TRUE(player.isLoaded());
    player.playPause(false);
    EXPECT_EQ(player.getPosition(), 0.0);
}

TEST(SamplerPlayer, RateInterpolatesBetweenFramesAndReversePlaysBackwards)
{
    ZBSamplerPlayer player(0);
    const Frames ramp = rampFrames(1000, 0.001f);
    ASSERT_TRUE(player.loadSamples(ramp.data(), 1000));
    player.setPlaybackRate(0.25);
    player.playPause(true);
    Frames block = renderBlock(player, 4);
    EXPECT_NEAR(block[0], 0.00025f, 1e-7);
    EXPECT_NEAR(block[6], 0.001f, 1e-7);
    EXPECT_NEAR(block[7], -0.001f, 1e-7);

    player.setLoop(false);
    player.setPosition(3);
    player.setPlaybackRate(-1.0);
    block = renderBlock(player, 8);
    EXPECT_FLOAT_EQ(block[0], 0.002f);
    EXPECT_FLOAT_EQ(block[4], 0.0f);
    EXPECT_EQ(block[6], 0.0f);
    EXPECT_FALSE(player.isLoaded());
    EXPECT_EQ(player.getPosition(), 999.0);  // a backward end rests on the last frame
}

TEST(SamplerPlayer, LoadLimitsCueRangeAndShortLastRead)
{
    TempFolder folder;
    struct Case {
        const char* name;
        int frames;
        bool loads;
    };
    for (const Case& c : {Case{"longest.wav", ZBSamplerPlayer::kMaxFrames, true},
                          Case{"too-long.wav", ZBSamplerPlayer::kMaxFrames + 1, false},
                          Case{"tail.wav", 44100 + 100, true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name);
        writeFloatWav(path, rampFrames(c.frames));
        ZBSamplerPlayer player(0);
        EXPECT_EQ(player.loadFile(ZBString(path)), c.loads);
        EXPECT_EQ(player.getLengthSamples(), c.loads ? c.frames : 0);
        if (!c.loads)
            continue;
        // The last frame was decoded, not left as silence.
        player.setLoop(false);
        player.setPosition(c.frames - 3);
        player.playPause(true);
        player.setPosition(c.frames - 3);
        const Frames block = renderBlock(player, 4);
        EXPECT_FLOAT_EQ(block[2], float(c.frames - 1) / 2000000.0f);
    }

    ZBSamplerPlayer player(0);
    EXPECT_FALSE(player.loadFile(ZBString(folder.file("missing.wav"))));
    EXPECT_FALSE(player.loadSamples(rampFrames(1).data(), 0));

    // A library track with cue-in and cue-out plays just that range.
    const std::string cued = folder.file("cued.wav");
    writeFloatWav(cued, rampFrames(5000));
    TZBDatabaseTrack track;
    track.tags[TAG_FILENAME] = ZBString(cued);
    track.cue_in = 1000;
    track.cue_out = 1999;
    ZBDatabase::getInstance()->addTrack(&track);
    ASSERT_TRUE(player.loadFile(ZBString(cued)));
    EXPECT_EQ(player.getLengthSamples(), 1000);
    player.playPause(true);
    player.setPosition(-1);
    const Frames block = renderBlock(player, 2);
    EXPECT_FLOAT_EQ(block[0], 1000.0f / 2000000.0f);
    EXPECT_EQ(player.getFilePath(), ZBString(cued));
}

TEST(SamplerPlayer, AutoSyncFollowsTheDeckOnAirWithinHalfSpeed)
{
    FakeDeck deck(0.0f);
    deckOnAir = &deck;
    setLiveDeckProvider(&liveDeck);
    struct Case {
        double deckBpm;
        int pitch;
        double rate;
    };
    const Frames loop = toneFrames(440, 88200);
    for (const Case& c : {Case{150, 2500, 1.25}, Case{200, 0, 1.0}, Case{59, 0, 1.0}, Case{90, -2500, 0.75}}) {
        SCOPED_TRACE(c.deckBpm);
        ZBSamplerPlayer player(0);
        ASSERT_TRUE(player.loadSamples(loop.data(), 88200));
        player.setBeats(4);
        EXPECT_DOUBLE_EQ(player.getBpm(), 120.0);
        player.setAutoSync(true);
        deck.bpm = c.deckBpm;
        player.playPause(true);
        EXPECT_EQ(player.getPitch(), c.pitch);
        EXPECT_DOUBLE_EQ(player.getPlaybackRate(), c.rate);
        EXPECT_TRUE(player.isLoaded());
    }
    setLiveDeckProvider(nullptr);
    deckOnAir = nullptr;
}

TEST(SamplerPlayer, PhaseIsAlignedOncePerStart)
{
    FakeDeck deck(0.0f);
    deck.bpm = 120;
    deck.phase = 0.25;  // the master is a quarter into its beat (its phase counts up)
    deckOnAir = &deck;
    setLiveDeckProvider(&liveDeck);
    ZBSamplerPlayer player(0);
    const Frames loop = toneFrames(440, 88200);
    ASSERT_TRUE(player.loadSamples(loop.data(), 88200));
    player.setBeats(4);
    player.setAutoSync(true);
    player.playPause(true);
    renderBlock(player, 1);
    // 22050-frame beats: a quarter beat in is 5512.5 frames, plus the one frame rendered.
    EXPECT_NEAR(player.getPosition(), 5513.5, 1e-6);
    deck.phase = 0.5;
    renderBlock(player, 1);
    EXPECT_NEAR(player.getPosition(), 5514.5, 1e-6);  // no second alignment
    setLiveDeckProvider(nullptr);
    deckOnAir = nullptr;

    // With beats 0 the tempo is unknown and a beat falls back to 22050 frames.
    player.setBeats(0);
    int s, b, bt;
    double barPhase, phase, bpm, barLength, beatLength;
    ASSERT_TRUE(player.getBeatInfo(-1, s, b, bt, barPhase, phase, bpm, barLength, beatLength));
    EXPECT_EQ(player.getBpm(), 0.0);
    EXPECT_EQ(beatLength, 22050.0);
}

// A master that tells no beat (a deck still loading) leaves the sample where it starts, whatever
// its outputs hold.
TEST(SamplerPlayer, AMasterWithoutABeatMovesNothing)
{
    class SilentDeck : public FakeConstantSource {
    public:
        using FakeConstantSource::FakeConstantSource;
        bool getBeatInfo(double, int&, int&, int&, double&, double& beatPhase, double&, double&, double&) override
        {
            beatPhase = 0.3;  // what a half-made answer may leave behind
            return false;
        }
    };
    SilentDeck deck(0.0f);
    deck.bpm = 120;
    setLiveDeckProvider([]() -> ZBAudioSource* { return silentDeckOnAir; });
    silentDeckOnAir = &deck;
    ZBSamplerPlayer player(0);
    const Frames loop = toneFrames(440, 88200);
    ASSERT_TRUE(player.loadSamples(loop.data(), 88200));
    player.setBeats(4);
    player.setAutoSync(true);
    player.setPosition(5000);
    player.playPause(true);
    EXPECT_EQ(player.getPitch(), 0);
    renderBlock(player, 1);
    EXPECT_NEAR(player.getPosition(), 5001.0, 1e-9);
    setLiveDeckProvider(nullptr);
    silentDeckOnAir = nullptr;
}

// Turning the filter while the sample plays glides: no step of the sweep is larger than what the
// filter gives at either end stop held still. A stop still starts the next play from clean history.
TEST(SamplerPlayer, FilterSweepsGlideAndOnlyAStopClearsTheHistory)
{
    struct Sweep {
        int type;
        float from, to;
    };
    constexpr int kBlockFrames = 256;
    constexpr int kSteps = 60;
    const Frames tone = toneFrames(220, 44100, 0.8f);
    auto largestStep = [](const Frames& block, float& last) {
        float largest = 0.0f;
        for (size_t i = 0; i < block.size(); i += 2) {
            largest = std::max(largest, std::fabs(block[i] - last));
            last = block[i];
        }
        return largest;
    };
    for (const Sweep& sweep : {Sweep{1, 16000.0f, 300.0f}, Sweep{0, 40.0f, 2000.0f}}) {
        SCOPED_TRACE(sweep.type);
        // The bound: the larger step of the two end stops, each held still after settling.
        float bound = 0.0f;
        for (float cutoff : {sweep.from, sweep.to}) {
            ZBSamplerPlayer held(0);
            ASSERT_TRUE(held.loadSamples(tone.data(), 44100));
            held.setFilter(sweep.type, cutoff, 0.7071f);
            held.playPause(true);
            for (int i = 0; i < 20; ++i)
                renderBlock(held, kBlockFrames);
            float last = renderBlock(held, kBlockFrames)[2 * (kBlockFrames - 1)];
            for (int i = 0; i < kSteps; ++i)
                bound = std::max(bound, largestStep(renderBlock(held, kBlockFrames), last));
        }
        ZBSamplerPlayer player(0);
        ASSERT_TRUE(player.loadSamples(tone.data(), 44100));
        player.setFilter(sweep.type, sweep.from, 0.7071f);
        player.playPause(true);
        for (int i = 0; i < 20; ++i)
            renderBlock(player, kBlockFrames);
        float last = renderBlock(player, kBlockFrames)[2 * (kBlockFrames - 1)];
        float largest = 0.0f;
        for (int i = 0; i < kSteps; ++i) {
            const float cutoff = sweep.from * std::pow(sweep.to / sweep.from, float(i + 1) / kSteps);
            player.setFilter(sweep.type, cutoff, 0.7071f);
            largest = std::max(largest, largestStep(renderBlock(player, kBlockFrames), last));
        }
        EXPECT_GT(bound, 0.0f);
        EXPECT_LE(largest, bound * 1.1f);
    }

    // A sample that opens with silence: after a stop it opens with silence again, no ringing of
    // what played before.
    Frames quietStart(size_t(44100) * 2, 0.8f);
    std::fill(quietStart.begin(), quietStart.begin() + 2 * 1000, 0.0f);
    ZBSamplerPlayer player(0);
    ASSERT_TRUE(player.loadSamples(quietStart.data(), 44100));
    player.setFilter(1, 500.0f, 0.7071f);
    player.playPause(true);
    for (int i = 0; i < 20; ++i)
        renderBlock(player, kBlockFrames);
    player.playPause(false);
    player.playPause(true);
    const Frames opening = renderBlock(player, 1024);
    for (size_t i = 0; i < 2 * 900; ++i)
        ASSERT_EQ(opening[i], 0.0f) << "frame " << i / 2;
}

TEST(SamplerPlayer, LowPassAt200HzCutsFiveKilohertz)
{
    ZBSamplerPlayer player(0);
    const Frames tone = toneFrames(5000, 44100);
    ASSERT_TRUE(player.loadSamples(tone.data(), 44100));
    player.playPause(true);
    const double before = rms(renderBlock(player, 4096));
    player.setFilter(1, 200.0f, 0.707f);
    renderBlock(player, 4096);  // the filter settles
    const double after = rms(renderBlock(player, 4096));
    EXPECT_LE(20 * std::log10(after / before), -40.0);
    player.setFilter(1, -1.0f, 0.707f);
    renderBlock(player, 64);
    EXPECT_NEAR(rms(renderBlock(player, 4096)), before, before * 0.05);
}

TEST(SamplerPlayer, SixtyFifthPlayerIsRefusedAndRecordingNeedsARecorder)
{
    std::vector<std::unique_ptr<ZBSamplerPlayer>> live;
    while (ZBSamplerPlayer* made = createSamplerPlayer(int(live.size())))
        live.emplace_back(made);
    ASSERT_FALSE(live.empty());
    EXPECT_LE(live.size(), size_t(ZBSamplerPlayer::kMaxPlayers));
    EXPECT_EQ(createSamplerPlayer(99), nullptr);
    // A player that goes gives its place back.
    live.pop_back();
    ZBSamplerPlayer* again = createSamplerPlayer(98);
    ASSERT_NE(again, nullptr);
    live.emplace_back(again);
    ZBSamplerPlayer* first = live.front().get();

    EXPECT_FALSE(first->setRecording(true, ZBString("/tmp/never.wav")));
    EXPECT_TRUE(first->setRecording(false, ZBString()));
    EXPECT_EQ(first->getRecordingPath(), ZBString());
    EXPECT_EQ(first->getRecordedSeconds(), 0.0);

    // With a recorder installed the program output reaches the slot that records.
    struct CountingRecorder : ZBSamplerRecorder {
        bool start(const ZBString& p) override { path = p; on = true; return true; }
        void stop() override { on = false; }
        bool isRecording() const override { return on; }
        int write(const float*, int count) override { frames += count; return count; }
        ZBString getPath() const override { return path; }
        float getRecordedSeconds() const override { return frames / 44100.0f; }
        ZBString path;
        std::atomic<bool> on{false};
        std::atomic<int> frames{0};
    };
    setSamplerRecorderFactory([]() -> ZBSamplerRecorder* { return new CountingRecorder; });
    ASSERT_TRUE(first->setRecording(true, ZBString("/tmp/slot.wav")));
    const Frames block(882, 0.1f);
    writeSamplerRecordings(block.data(), 441);
    EXPECT_EQ(first->getRecordingPath(), ZBString("/tmp/slot.wav"));
    EXPECT_DOUBLE_EQ(first->getRecordedSeconds(), 0.01f);
    EXPECT_TRUE(first->setRecording(false, ZBString()));
    writeSamplerRecordings(block.data(), 441);
    EXPECT_DOUBLE_EQ(first->getRecordedSeconds(), 0.01f);
    setSamplerRecorderFactory(nullptr);
}

// A program started again in the same process makes its eight players anew: places of the
// players the last one deleted are free again, also while the audio thread hands out recordings.
TEST(SamplerPlayer, EveryProgramStartInOneProcessGetsItsEightPlayers)
{
    std::atomic<bool> done{false};
    std::thread audio([&] {
        const Frames block(256, 0.1f);
        while (!done.load())
            writeSamplerRecordings(block.data(), 128);
    });
    for (int start = 1; start <= 20; ++start) {
        std::vector<std::unique_ptr<ZBSamplerPlayer>> slots;
        for (int slot = 0; slot < 8; ++slot) {
            slots.emplace_back(createSamplerPlayer(slot));
            ASSERT_NE(slots.back(), nullptr) << "start " << start << ", slot " << slot;
        }
    }
    done.store(true);
    audio.join();
}

// Auto-sync starts align the phase on the audio thread, which reads the sample: loads that replace
// it meanwhile must wait (run under AddressSanitizer, nothing may read freed memory).
TEST(SamplerPlayer, LoadsAgainstAutoSyncStartsNeverFreeTheSampleUnderThePhaseAlignment)
{
    FakeDeck deck(0.0f);
    deck.bpm = 120;
    deck.phase = 0.25;
    deckOnAir = &deck;
    setLiveDeckProvider(&liveDeck);
    ZBSamplerPlayer player(0);
    const Frames a = toneFrames(300, 22050);
    const Frames b = toneFrames(700, 44100);
    ASSERT_TRUE(player.loadSamples(a.data(), 22050));
    player.setBeats(1);
    player.setAutoSync(true);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        Frames out(64);
        while (!done.load()) {
            player.syncPhase(0);
            player.syncPhase(1);
            player.syncPhase(2);
            player.render(out.data(), 32);
        }
    });
    for (int i = 0; i < 1000; ++i) {
        const Frames& next = i % 2 ? a : b;
        ASSERT_TRUE(player.loadSamples(next.data(), int(next.size() / 2)));
        player.setBeats(1 + i % 4);
        player.playPause(true);
    }
    done.store(true);
    audio.join();
    setLiveDeckProvider(nullptr);
    deckOnAir = nullptr;
    EXPECT_EQ(player.getLengthSamples(), 22050);
}

// The same without leaving it to chance: a load that comes while the alignment reads the sample's
// own beat waits until the alignment is done.
TEST(SamplerPlayer, ALoadWaitsForTheAlignmentThatReadsTheSample)
{
    // Asks another thread to load while the alignment is inside its own beat reading, and notes
    // whether that load could finish meanwhile.
    class Probe : public ZBSamplerPlayer {
    public:
        using ZBSamplerPlayer::ZBSamplerPlayer;
        bool getBeatInfo(double position, int& section, int& bar, int& beat, double& barPhase, double& beatPhase,
                         double& bpm, double& barLength, double& beatLength) override
        {
            if (armed.exchange(false)) {
                loader = std::thread([this] {
                    const Frames other = toneFrames(700, 4410);
                    loadSamples(other.data(), 4410);
                    loaded.store(true);
                });
                loadedMeanwhile = awaitCondition([this] { return loaded.load(); }, std::chrono::seconds(1));
            }
            return ZBSamplerPlayer::getBeatInfo(position, section, bar, beat, barPhase, beatPhase, bpm, barLength,
                                                beatLength);
        }
        std::atomic<bool> armed{false}, loaded{false};
        bool loadedMeanwhile = false;
        std::thread loader;
    };
    FakeDeck deck(0.0f);
    deck.bpm = 120;
    deck.phase = 0.25;
    deckOnAir = &deck;
    setLiveDeckProvider(&liveDeck);
    Probe player(0);
    const Frames loop = toneFrames(440, 88200);
    ASSERT_TRUE(player.loadSamples(loop.data(), 88200));
    player.setBeats(4);
    player.setAutoSync(true);
    player.playPause(true);
    player.armed.store(true);
    player.syncPhase(1);
    player.loader.join();
    EXPECT_FALSE(player.loadedMeanwhile) << "the sample was replaced under the alignment";
    EXPECT_TRUE(player.loaded.load());
    EXPECT_EQ(player.getLengthSamples(), 4410);
    setLiveDeckProvider(nullptr);
    deckOnAir = nullptr;
}

// Loads replace the sample while the audio thread plays it: run under the sanitizers, nothing may
// read freed memory or race.
TEST(SamplerPlayer, LoadsWhilePlayingNeverPullTheSampleFromUnderTheAudioThread)
{
    ZBSamplerPlayer player(0);
    const Frames a = toneFrames(300, 2000);
    const Frames b = toneFrames(700, 3000);
    ASSERT_TRUE(player.loadSamples(a.data(), 2000));
    player.playPause(true);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        Frames out(256);
        while (!done.load()) {
            player.syncPhase(1);
            player.render(out.data(), 128);
        }
    });
    for (int i = 0; i < 1000; ++i) {
        const Frames& next = i % 2 ? a : b;
        ASSERT_TRUE(player.loadSamples(next.data(), int(next.size() / 2)));
        player.setFilter(i % 2, 300.0f + i, 0.707f);
        player.playPause(true);
    }
    done.store(true);
    audio.join();
    EXPECT_EQ(player.getLengthSamples(), 2000);
}
