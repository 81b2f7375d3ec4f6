#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <future>
#include <sstream>

#include "integrations/runtime/ZBIntegrationPlugin.h"
#include "tests/dsp/EngineDeckFixtures.h"

using namespace deckfixtures;

namespace {

// Waits for the next load event, acknowledges it as the user interface does, and returns it.
int nextEvent(CSoundSource& deck)
{
    int event = 0;
    waitUntil([&] { return (event = deck.takeLoadEvent()) != 0; });
    return event;
}

// A service client that keeps every download until the test hands it over.
class HeldService : public ZBIntegrationPlugin {
public:
    HeldService() : ZBIntegrationPlugin("heldservice") {}
    bool isConnected() override { return true; }
    ZBString getTrackURLPrefix() override { return ZBString("heldservice://track/"); }
    void getTrack(ZBString, int, DoneCallback done, ProgressCallback, ZBDispatchQueueBase*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        held.push_back(std::move(done));
    }
    size_t requests()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return held.size();
    }
    void deliver(size_t index)
    {
        DoneCallback done;
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = held[index];
        }
        done(std::make_shared<std::istringstream>("downloaded"), std::make_shared<ZBIntegrationPluginData>(),
             ZBString());
    }

private:
    std::mutex mutex;
    std::vector<DoneCallback> held;
};

}  // namespace

TEST(EngineDeckLoad, EventsFollowTheLoadInOrder)
{
    DeckUnderTest t(clicks(120.0, 5.5));
    std::vector<float> values;
    std::mutex valuesMutex;
    t.deck->setLoadCallback(
        [&](int deck, float value, float, ZBString name) {
            EXPECT_EQ(deck, 0);
            EXPECT_TRUE(name == ZBString("track.wav"));
            std::lock_guard<std::mutex> lock(valuesMutex);
            values.push_back(value);
            return true;
        },
        nullptr);
    t.source->allowChunks(0);
    // A second request now would be refused only until the worker takes this one (then it
    // replaces it), which a busy machine may let happen at once: it is not made here.
    ASSERT_EQ(t.deck->loadTrack(requestFor("track.wav")), 1);
    // The worker may open the track before we look, replacing "started" with "opened".
    int event = t.deck->takeLoadEvent();
    if (event == CSoundSource::kLoadStarted)
        event = nextEvent(*t.deck);
    EXPECT_EQ(event, CSoundSource::kLoadOpened);
    EXPECT_EQ(t.deck->getLengthSamples(), int(5.5 * kRate));
    EXPECT_EQ(t.deck->getDecodedFrames(), 0);
    t.source->allowChunks(1);
    EXPECT_EQ(nextEvent(*t.deck), CSoundSource::kLoadDecoding);
    EXPECT_EQ(t.deck->getDecodedFrames(), kRate);
    // Decoding is reported again after every acknowledged second, then the analysis runs.
    t.source->allowChunks(-1);
    while ((event = nextEvent(*t.deck)) == CSoundSource::kLoadDecoding) {
    }
    // The user interface polls, so a short analysis may be over before it looks: "analysing" can
    // be replaced by "complete" unseen.
    if (event == CSoundSource::kLoadAnalysing) event = nextEvent(*t.deck);
    EXPECT_EQ(event, CSoundSource::kLoadComplete);
    EXPECT_EQ(t.deck->getDecodedFrames(), int(5.5 * kRate));
    EXPECT_FLOAT_EQ(t.deck->getLoadProgress(), 100.0f);
    EXPECT_TRUE(t.deck->getLoadedPath() == ZBString("track.wav"));

    // Unloading closes the track and reports it.
    ASSERT_EQ(t.deck->loadTrack(requestFor("")), 1);
    EXPECT_TRUE(waitUntil([&] { return t.deck->getLoadEvent() == CSoundSource::kLoadFailed; }));
    EXPECT_TRUE(t.deck->isClosed());
    EXPECT_EQ(t.deck->getLengthSamples(), 0);
    std::lock_guard<std::mutex> lock(valuesMutex);
    EXPECT_EQ(values, (std::vector<float>{0.0f, -1.0f}));
}

TEST(EngineDeckLoad, RefusedTracksLeaveNoTrackLoaded)
{
    struct Case {
        const char* path;
        const char* status;
    } cases[] = {{"missing", ""}, {"empty", ""}, {"huge", "file too big to load in memory"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DeckUnderTest t(tone(440.0, 1.0));
        ASSERT_EQ(t.deck->loadTrack(requestFor(c.path)), 1);
        EXPECT_TRUE(waitUntil([&] { return t.deck->getLoadEvent() == CSoundSource::kLoadFailed; }));
        EXPECT_EQ(t.deck->getLengthSamples(), 0);
        EXPECT_TRUE(t.deck->getStatusText() == ZBString(c.status));
        EXPECT_FALSE(t.source->isOpen);
    }
}

TEST(EngineDeckLoad, UndecodedAudioIsSilenceAndPlaysOnceDecoded)
{
    DeckUnderTest t(tone(440.0, 4.0));
    t.source->allowChunks(1);
    ASSERT_EQ(t.deck->loadTrack(requestFor("track.wav")), 1);
    ASSERT_TRUE(waitUntil([&] { return t.deck->getDecodedFrames() == kRate; }));
    t.deck->playPause(1);
    t.deck->seek(2 * kRate);
    const Audio ahead = t.renderFrames(4096);
    EXPECT_EQ(*std::max_element(ahead.begin(), ahead.end()), 0.0f);
    t.source->allowChunks(-1);
    ASSERT_TRUE(waitUntil([&] { return t.deck->getLoadEvent() == CSoundSource::kLoadComplete; }));
    const Audio decoded = t.renderFrames(4096);
    EXPECT_GT(*std::max_element(decoded.begin(), decoded.end()), 0.4f);
}

TEST(EngineDeckLoad, PlayAfterLoadStartsAfterSixtyFiveHundredthsOfASecond)
{
    DeckUnderTest t(clicks(120.0, 3.0));
    ASSERT_TRUE(t.loadAndDecode(true));
    int rendered = 0;
    while (!t.deck->isPlaying() && rendered < 2 * kRate) {
        t.renderFrames(441, 441);
        rendered += 441;
    }
    EXPECT_GE(rendered, int(0.65 * kRate));
    EXPECT_LE(rendered, int(0.65 * kRate) + 441);
}

// PLAY pressed while a track loads is kept (the light shows it) and starts the new track once it
// is open; pressed twice it is taken back; a load that fails drops it.
TEST(EngineDeckLoad, PlayPressedWhileLoadingStartsTheTrackOnceItIsOpen)
{
    struct Case {
        const char* path;
        int presses;
        bool plays;
    } cases[] = {{"track.wav", 1, true}, {"track.wav", 2, false}, {"missing", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << ", " << c.presses << " presses");
        DeckUnderTest t(tone(440.0, 4.0));
        t.source->holdOpen();
        ASSERT_EQ(t.deck->loadTrack(requestFor(c.path)), 1);
        ASSERT_TRUE(t.source->waitForOpen());
        for (int press = 0; press < c.presses; ++press)
            t.deck->playPause(-1);
        EXPECT_FALSE(t.deck->isPlaying()) << "nothing plays while the track loads";
        EXPECT_EQ(t.deck->isPlayingOrStarting(), c.presses % 2 == 1);
        t.source->allowOpen();
        ASSERT_TRUE(waitUntil([&] {
            const int event = t.deck->getLoadEvent();
            return event == CSoundSource::kLoadComplete || event == CSoundSource::kLoadFailed;
        }));
        EXPECT_EQ(t.deck->isPlaying(), c.plays);
        EXPECT_EQ(t.deck->isPlayingOrStarting(), c.plays);
        if (c.plays) {
            const Audio played = t.renderFrames(4096);
            EXPECT_GT(*std::max_element(played.begin(), played.end()), 0.4f);
        }
    }
}

// A track without a beat is no failure: the log says it has no tempo.
TEST(EngineDeckLoad, ABeatlessTrackIsLoggedAsHavingNoTempo)
{
    testing::internal::CaptureStderr();
    {
        DeckUnderTest t(tone(440.0, 20.0));
        ASSERT_TRUE(t.loadAndDecode());
        EXPECT_EQ(t.deck->getBpm(), 0.0);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no tempo found in this track"), std::string::npos) << log;
    EXPECT_EQ(log.find("detectAudioFeatures failed"), std::string::npos) << log;
}

TEST(EngineDeckLoad, PlayedSecondsAreReported)
{
    DeckUnderTest t(tone(220.0, 4.0));
    std::atomic<int> reports{0};
    std::atomic<float> lastValue{0.0f};
    t.deck->setLoadCallback(
        [&](int, float value, float, ZBString) {
            if (value > 0.0f) {
                lastValue = value;
                ++reports;
            }
            return true;
        },
        nullptr);
    ASSERT_TRUE(t.loadAndDecode());
    t.deck->playPause(1);
    t.renderFrames(kRate + 512);
    // The worker reports at its next step.
    EXPECT_TRUE(waitUntil([&] { return reports.load() == 1; }));
    EXPECT_NEAR(lastValue.load(), 1.0f, 0.02f);
}

// Loads and unloads while a pumped audio thread renders without pause: closing must wait for
// the audio thread to leave the track before it frees it (run under the sanitizers).
TEST(EngineDeckLoad, LoadsAndUnloadsWhileRenderingRunClean)
{
    DeckUnderTest t(noise(0.3));
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> block(2 * 256);
        int blocks = 0;
        while (!stop.load()) {
            t.deck->render(block.data(), 256);
            if (++blocks % 16 == 0)
                t.deck->playPause(-1);
        }
    });
    for (int i = 0; i < 200; ++i) {
        const ZBCodecParams request = requestFor(i % 2 == 0 ? "track.wav" : "", i % 4 == 0);
        ASSERT_TRUE(waitUntil([&] { return t.deck->loadTrack(request) == 1; })) << i;
        if (i % 2 == 0)
            ASSERT_TRUE(waitUntil([&] { return t.deck->getLoadEvent() == CSoundSource::kLoadComplete; })) << i;
        else
            ASSERT_TRUE(waitUntil([&] { return t.deck->getLoadEvent() == CSoundSource::kLoadFailed; })) << i;
    }
    stop = true;
    audio.join();
}

TEST(EngineDeckLoad, UnknownTracksAreAnalysedForTempoAndGrid)
{
    DeckUnderTest t(clicks(120.0, 30.0));
    ASSERT_EQ(t.deck->loadTrack(requestFor("unknown-clicks.wav")), 1);
    std::vector<int> events;
    while (events.empty() || events.back() != CSoundSource::kLoadComplete) {
        const int event = nextEvent(*t.deck);
        ASSERT_NE(event, 0);
        if (events.empty() || events.back() != event)
            events.push_back(event);
    }
    // The deck keeps only its latest event: a test thread the machine holds back can miss a short
    // step, but never sees the steps out of order. The analysis shows in the details below.
    const std::vector<int> steps{CSoundSource::kLoadStarted, CSoundSource::kLoadOpened, CSoundSource::kLoadDecoding,
                                 CSoundSource::kLoadAnalysing, CSoundSource::kLoadComplete};
    auto step = steps.begin();
    for (const int event : events) {
        step = std::find(step, steps.end(), event);
        ASSERT_NE(step, steps.end()) << "event " << event << " out of order";
    }
    EXPECT_NEAR(t.deck->getBpm(), 120.0, 0.5);
    const TZBDatabaseTrack details = t.deck->getCurrentDetails();
    EXPECT_TRUE(details.analysed);
    ASSERT_EQ(details.bgs.size(), 1u);
    EXPECT_EQ(details.duration_ms, 30000);
    // The grid's beats fall on the clicks (a beat is 22,050 frames at 120 BPM).
    const double offBeat = std::fmod(details.bgs[0].cdb, 22050.0);
    EXPECT_LT(std::min(offBeat, 22050.0 - offBeat), 300.0);
}

TEST(EngineDeckLoad, ShortTracksGetNoGrid)
{
    DeckUnderTest t(clicks(120.0, 2.0));
    ASSERT_TRUE(t.loadAndDecode());
    EXPECT_EQ(t.deck->getBpm(), 0.0);
    EXPECT_TRUE(t.deck->getCurrentDetails().bgs.empty());
}

TEST(EngineDeckLoad, ALibraryGridIsUsedWithoutAnalysis)
{
    TZBDatabaseTrack record;
    record.tag(TAG_FILENAME) = ZBString("library-known.wav");
    record.tag(TAG_ARTIST) = ZBString("Someone");
    record.tag(TAG_TITLE) = ZBString("Something");
    record.bgs = {TZBGridSection{128.0, 500.0}};
    DeckUnderTest t(clicks(120.0, 6.0));
    ASSERT_EQ(t.deck->loadTrack(requestFor("library-known.wav"), &record), 1);
    int event;
    bool analysing = false;
    while ((event = nextEvent(*t.deck)) != CSoundSource::kLoadComplete) {
        ASSERT_NE(event, 0);
        analysing |= event == CSoundSource::kLoadAnalysing;
    }
    EXPECT_FALSE(analysing);
    EXPECT_DOUBLE_EQ(t.deck->getBpm(), 128.0);
    EXPECT_TRUE(t.deck->getArtist() == ZBString("Someone"));
    EXPECT_TRUE(t.deck->getTitle() == ZBString("Something"));
    int section, bar, beat;
    double barPhase, beatPhase, bpm, barLength, beatLength;
    t.deck->seek(500.0 + 2646000.0 / 128.0);
    t.renderFrames(64);
    EXPECT_TRUE(t.deck->getBeatInfo(-1, section, bar, beat, barPhase, beatPhase, bpm, barLength, beatLength));
    EXPECT_EQ(bar, 1);
    EXPECT_EQ(beat, 2);
}

// The user asked for a service track, then loaded a local one; the abandoned download must not
// replace the track that plays.
TEST(EngineDeckLoad, AnAbandonedDownloadArrivingLaterIsDropped)
{
    HeldService service;
    DeckUnderTest t(tone(440.0, 3.0));
    std::mutex valuesMutex;
    std::vector<float> values;   // 0 a track opened, -1 a track closed
    t.deck->setLoadCallback(
        [&](int, float value, float, ZBString) {
            std::lock_guard<std::mutex> lock(valuesMutex);
            if (value <= 0.0f)
                values.push_back(value);
            return true;
        },
        nullptr);
    ASSERT_EQ(t.deck->loadTrack(requestFor("heldservice://track/1")), 1);
    ASSERT_TRUE(waitUntil([&] { return service.requests() == 1; }));
    ASSERT_TRUE(t.loadAndDecode());
    t.deck->playPause(1);
    t.renderFrames(4096);
    const double playedTo = t.deck->getPosition();
    ASSERT_GT(playedTo, 4000.0);

    service.deliver(0);   // stale: the local track was asked for after it
    EXPECT_TRUE(t.deck->isPlaying());
    EXPECT_EQ(t.deck->getPosition(), playedTo);
    // Unloading now closes the local track: nothing was reloaded in between.
    ASSERT_EQ(t.deck->loadTrack(requestFor("")), 1);
    ASSERT_TRUE(waitUntil([&] { return t.deck->isClosed(); }));
    std::lock_guard<std::mutex> lock(valuesMutex);
    EXPECT_EQ(values, (std::vector<float>{0.0f, -1.0f}));
}

// Mixer and sync read the grid on the audio thread: the readers must not wait for the deck lock,
// which the loader and the analysis hold for long stretches.
TEST(EngineDeckLoad, GridReadersDoNotWaitForTheDeckLock)
{
    TZBDatabaseTrack record;
    record.tag(TAG_FILENAME) = ZBString("gridded.wav");
    record.bgs = {TZBGridSection{128.0, 500.0}};
    DeckUnderTest t(clicks(120.0, 6.0));
    ASSERT_EQ(t.deck->loadTrack(requestFor("gridded.wav"), &record), 1);
    ASSERT_TRUE(waitUntil([&] { return t.deck->getLoadEvent() == CSoundSource::kLoadComplete; }));

    std::unique_lock<std::mutex> held(CSoundSourceProbe::deckLock(*t.deck));
    auto reads = std::async(std::launch::async, [&] {
        int section, bar, beat, beatsPerBar, value2, value3;
        double barPhase, beatPhase, bpm, barLength, beatLength;
        const double beatFrames = 2646000.0 / 128.0;
        bool ok = t.deck->getBpm() == 128.0;
        ok &= t.deck->getBeatInfo(500.0 + beatFrames, section, bar, beat, barPhase, beatPhase, bpm, barLength,
                                  beatLength) && bar == 1 && beat == 2;
        ok &= std::fabs(t.deck->snapToGrid(500.0 + 0.9 * beatFrames, 64, 0) - (500.0 + beatFrames)) < 1e-6;
        ok &= std::fabs(t.deck->getGridPosition(1, 2, 1) - (500.0 + beatFrames)) < 1e-6;
        t.deck->getTimeSignature(beatsPerBar, value2, value3);
        return ok && beatsPerBar == 4;
    });
    const bool finished = reads.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    held.unlock();
    ASSERT_TRUE(finished) << "a grid reader waited for the deck lock";
    EXPECT_TRUE(reads.get());
}
