// Decks loading real files through their decoder manager, and service tracks through the
// integration registry. Fixtures are made with sox at test time.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBMemoryIStream.h"
#include "integrations/runtime/ZBIntegrationPlugin.h"
#include "tests/dsp/EngineDeckFixtures.h"

using namespace deckfixtures;

namespace {

// A folder of its own for each test, deleted with its contents on destruction. Declare it before a
// deck that uses it, so that the deck is destroyed first and the folder is still there while it
// closes.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp writes the unique name into this array, so it can't be a string literal.
        char pattern[] = "/tmp/deck-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string file(const char* name) const { return path + "/" + name; }
    std::string path;
};

// A tone file made by sox; false when sox is missing or fails.
bool makeTone(const std::string& file, double seconds)
{
    // The file name's extension selects the format sox writes. The volume of 0.5 is the peak that
    // the playback test expects.
    const std::string command = "sox -n -r 44100 -c 2 '" + file + "' synth " + std::to_string(seconds)
                                + " sine 440 vol 0.5 2>/dev/null";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(file);
}

float peakOf(const Audio& audio)
{
    float peak = 0.0f;
    for (float s : audio)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

// A service client that delivers a file from memory on a thread of its own.
class FakeService : public ZBIntegrationPlugin {
public:
    explicit FakeService(std::string bytes) : ZBIntegrationPlugin("fakeservice"), bytes(std::move(bytes)) {}
    ~FakeService() override
    {
        // The delivery thread uses this object's members, so it must end before they are
        // destroyed. Destroying a std::thread that is still joinable would also terminate the
        // program.
        if (delivery.joinable())
            delivery.join();
    }
    bool isConnected() override { return true; }
    ZBString getTrackURLPrefix() override { return ZBString("fakeservice://track/"); }
    void getTrack(ZBString, int, DoneCallback done, ProgressCallback progress, ZBDispatchQueueBase*) override
    {
        ++requests;
        // Assigning to a joinable std::thread terminates the program, so a second request first
        // waits for the earlier delivery.
        if (delivery.joinable())
            delivery.join();
        // The callbacks are captured by value because getTrack returns, and its parameters go
        // away, while the thread still runs.
        delivery = std::thread([this, done, progress] {
            progress(0.5f, std::make_shared<std::atomic<bool>>(false));
            void* copy = std::malloc(bytes.size());
            std::memcpy(copy, bytes.data(), bytes.size());
            auto stream = std::make_shared<ZBMemoryIStream>(copy, int64_t(bytes.size()), true);
            auto data = std::make_shared<ZBIntegrationPluginData>();
            data->owner = this;
            done(stream, data, ZBString());
        });
    }
    void onPlaybackEvent(PlaybackEvent event, std::shared_ptr<ZBIntegrationPluginData>) override
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        events.push_back(event.type);
    }
    std::vector<int> receivedEvents()
    {
        // Returns a copy made under the lock, so the test can count and erase entries while events
        // may still arrive.
        std::lock_guard<std::mutex> lock(eventsMutex);
        return events;
    }

    std::atomic<int> requests{0};

private:
    std::string bytes;
    std::thread delivery;
    std::mutex eventsMutex;
    std::vector<int> events;
};

}  // namespace

TEST(EngineDeckFile, LoadsAndPlaysFilesThroughTheDecoderManager)
{
    TempFolder temp;
    for (const char* name : {"tone.wav", "tone.flac"}) {
        SCOPED_TRACE(name);
        const std::string file = temp.file(name);
        // A skip leaves the whole test, so formats later in the list are not tried either.
        if (!makeTone(file, 3.0))
            GTEST_SKIP() << "sox cannot write " << name;
        CSoundSource deck(1, ZBString(temp.path.c_str()));
        // A return of 1 only means that the request was accepted; the outcome comes later through
        // getLoadEvent, so the test waits for it before reading the length.
        ASSERT_EQ(deck.loadTrack(requestFor(file.c_str())), 1);
        ASSERT_TRUE(waitUntil([&] { return deck.getLoadEvent() == CSoundSource::kLoadComplete; }));
        EXPECT_EQ(deck.getLengthSamples(), 3 * kRate);
        EXPECT_TRUE(deck.getLoadedPath() == ZBString(file.c_str()));
        deck.playPause(1);
        Audio out(2 * 4096);
        deck.render(out.data(), 4096);
        // 4096 frames hold about 41 periods of the 440 Hz tone, enough for the block to reach its
        // peak.
        EXPECT_NEAR(peakOf(out), 0.5f, 0.02f);
    }
}

TEST(EngineDeckFile, AMissingFileFails)
{
    CSoundSource deck(0, ZBString("/tmp"));
    // Even a path that doesn't exist is accepted with 1; the failure shows up only as a load
    // event.
    ASSERT_EQ(deck.loadTrack(requestFor("/nonexistent/folder/track.mp3")), 1);
    EXPECT_TRUE(waitUntil([&] { return deck.getLoadEvent() == CSoundSource::kLoadFailed; }));
    EXPECT_EQ(deck.getLengthSamples(), 0);
}

TEST(EngineDeckFile, ServiceTracksAreFetchedThenPlayedAndReported)
{
    TempFolder temp;
    const std::string file = temp.file("service.wav");
    if (!makeTone(file, 2.0))
        GTEST_SKIP() << "sox is missing";
    std::ifstream in(file, std::ios::binary);
    // The service is declared before the deck and so outlives it, including whatever the deck
    // reports while closing.
    FakeService service(std::string(std::istreambuf_iterator<char>(in), {}));

    CSoundSource deck(0, ZBString(temp.path.c_str()));
    // The true flag asks for playback after loading, which is why there is no playPause(1) in this
    // test.
    ASSERT_EQ(deck.loadTrack(requestFor("fakeservice://track/42", true)), 1);
    ASSERT_TRUE(waitUntil([&] { return deck.getLoadEvent() == CSoundSource::kLoadComplete; }));
    EXPECT_EQ(service.requests.load(), 1);
    EXPECT_TRUE(deck.isStreamingTrack());
    EXPECT_EQ(deck.getLengthSamples(), 2 * kRate);

    // Play after loading starts from the render; a seek jumps; then pause and eject.
    Audio out(2 * 4096);
    // 20 * 4096 = 81920 frames, about 1.86 s, stay short of the 88200 in the track, so the deck is
    // still playing afterwards. Less the 0.65 s of waiting, about 1.2 s are played, enough for one
    // played-second event.
    for (int i = 0; i < 20; ++i)
        deck.render(out.data(), 4096);   // 0.65 s of waiting, then more than a second played
    EXPECT_TRUE(deck.isPlaying());
    deck.seek(1000);
    deck.render(out.data(), 512);
    deck.playPause(0);
    ASSERT_EQ(deck.loadTrack(requestFor("")), 1);   // eject
    // The eject loads an empty path, so it ends in kLoadFailed. Waiting for the deck to close as
    // well keeps the events from being read too early.
    ASSERT_TRUE(waitUntil([&] { return deck.isClosed() && deck.getLoadEvent() == CSoundSource::kLoadFailed; }));
    // Started, jumped, stopped, closed in that order, with the played seconds in between.
    std::vector<int> events = service.receivedEvents();
    // Type 4 events mark played seconds and fall between the others, so they are counted and
    // removed before the order of the rest is compared.
    const int seconds = int(std::count(events.begin(), events.end(), 4));
    events.erase(std::remove(events.begin(), events.end(), 4), events.end());
    const std::vector<int> expected{0, 2, 1, 3};
    EXPECT_EQ(events, expected);
    EXPECT_GE(seconds, 1);
}
