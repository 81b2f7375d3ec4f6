/*
 * Fetches tracks by link from a scripted kit and checks the stream, the progress and the errors
 * that come back. Along with the stream the client hands out a data object, which ties the track
 * to the kit's reader and to the client. Playback positions travel through that object to the kit,
 * and releasing it closes the reader, provided that the client still exists and the session that
 * opened the reader still lasts.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "integrations/beatlink/ZBBeatLink.h"
#include "integrations/beatlink/ZBBeatLinkData.h"
#include "tests/support/BeatLinkFixture.h"
#include "tests/support/CapturedLog.h"

namespace {

// Holding a Delivery keeps the reader of the kit open through data; tests that watch the closing
// reset that member by hand.
struct Delivery {
    int answers = 0;
    std::shared_ptr<std::istream> stream;
    std::shared_ptr<ZBIntegrationPluginData> data;
    std::string error;
    // Shares of the whole, so 0.01 is one percent.
    std::vector<float> progress;
};

// The bytes run 7, 38, 69 and so on, modulo 256. Because 31 is odd, 256 neighbouring bytes all
// differ, so a lost or doubled byte shows up in the comparison.
std::string bytesOf(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return bytes;
}

class BeatLinkStreamingTest : public ::testing::Test, public BeatLinkFixture {
protected:
    void SetUp() override
    {
        kit.storedSession = beatport::Online;
        make();
        ASSERT_EQ(client->getState(), 3);
    }

    // The callbacks hold references to the local Delivery. settle() therefore has to run before
    // the return, and no callback may come later.
    Delivery fetch(const std::string& link)
    {
        Delivery delivery;
        client->getTrack(
            ZBString(link), 0,
            [&](std::shared_ptr<std::istream> stream, std::shared_ptr<ZBIntegrationPluginData> data, ZBString error) {
                ++delivery.answers;
                delivery.stream = std::move(stream);
                delivery.data = std::move(data);
                delivery.error = error.toStdString();
                return true;
            },
            [&](float share, std::shared_ptr<std::atomic<bool>>) {
                delivery.progress.push_back(share);
                return true;
            },
            &results);
        settle();
        return delivery;
    }

    // Reads from the current position to the end, so a second call on the same stream gives an
    // empty string.
    static std::string contentOf(const std::shared_ptr<std::istream>& stream)
    {
        return std::string(std::istreambuf_iterator<char>(*stream), std::istreambuf_iterator<char>());
    }
};

TEST_F(BeatLinkStreamingTest, AWholeTrackIsReadIntoMemoryWithProgressOncePerPercent)
{
    FakeBeatportKit::Track script;
    script.bytes = bytesOf(1000);
    // 0.4 % and 0.5 % round to no change; 0.6 % is the first report; 0.9 % rounds to it again.
    script.progress = {4, 5, 6, 9};
    kit.tracks[42] = script;

    Delivery delivery = fetch("beatport://track/42");
    ASSERT_EQ(delivery.answers, 1);
    ASSERT_TRUE(delivery.stream) << delivery.error;
    EXPECT_EQ(contentOf(delivery.stream), script.bytes);
    // Four reports from the kit become one, for the first whole percent.
    EXPECT_EQ(delivery.progress, std::vector<float>{0.01f});
    auto* data = dynamic_cast<ZBBeatLinkData*>(delivery.data.get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->trackId, 42);
    EXPECT_FALSE(data->isGuest);
    EXPECT_EQ(data->owner.load(), client.get());

    EXPECT_EQ(kit.closedReaders(), 0) << "the reader stays open while the deck holds the track";
    // The stream is still held at this point: it is the data object, not the stream, that keeps
    // the reader open.
    delivery.data.reset();
    EXPECT_EQ(kit.closedReaders(), 1);
}

TEST_F(BeatLinkStreamingTest, ProgressWithoutATotalIsNotReported)
{
    FakeBeatportKit::Track script;
    script.bytes = bytesOf(100);
    // Without a total no share can be worked out, so the two reports of the kit are dropped.
    script.announcedLength = 0;
    script.progress = {10, 50};
    kit.tracks[43] = script;
    const Delivery delivery = fetch("beatport://track/43");
    EXPECT_TRUE(delivery.progress.empty());
    EXPECT_EQ(delivery.error, "memory error") << "a track of no length cannot be delivered";
}

TEST_F(BeatLinkStreamingTest, TrackIdsAreReadAsWholeDigits)
{
    // 3000000000 is above 2147483647, so an id cut to 32 bits would ask for another track. The
    // size is 2 * 8192 + 3739, which ends in a read that is not full.
    kit.tracks[3000000000LL].bytes = bytesOf(20123);  // more than two reads of 8,192 bytes
    const Delivery large = fetch("beatport://track/3000000000");
    ASSERT_TRUE(large.stream);
    EXPECT_EQ(contentOf(large.stream), kit.tracks[3000000000LL].bytes);
    EXPECT_TRUE(kit.called("fullTrack:3000000000"));

    // After the exact prefix there must be digits up to the end, and at least one. A plain
    // strtoll() would accept "12ab" and " 12"; the last two links show that the prefix has to be
    // this client's own and stand at the very start.
    const struct {
        const char* link;
        const char* error;
    } refused[] = {
        {"beatport://track/12ab", "not a Beatport/Beatsource track"},
        {"beatport://track/", "not a Beatport/Beatsource track"},
        {"beatport://track/ 12", "not a Beatport/Beatsource track"},
        {"beatsource://track/12", "not a Beatport/Beatsource track"},
        {"x-beatport://track/12", "not a Beatport/Beatsource track"},
    };
    for (const auto& entry : refused) {
        const Delivery delivery = fetch(entry.link);
        EXPECT_EQ(delivery.answers, 1) << entry.link;
        EXPECT_FALSE(delivery.stream) << entry.link;
        EXPECT_EQ(delivery.error, entry.error) << entry.link;
    }
}

// Three different causes, a failed status, a reader that ends after 5000 of 9000 bytes and a track
// the kit does not have, give the caller the same error and no stream.
TEST_F(BeatLinkStreamingTest, FailuresOfTheKit)
{
    kit.tracks[50].status = beatport::StatusFailed;
    kit.tracks[51].bytes = bytesOf(5000);
    kit.tracks[51].announcedLength = 9000;  // the reader yields less than announced
    const struct {
        const char* link;
        const char* error;
    } cases[] = {
        {"beatport://track/50", "cannot stream track"},
        {"beatport://track/51", "cannot stream track"},
        {"beatport://track/52", "cannot stream track"},  // unknown to the service
    };
    for (const auto& entry : cases) {
        const Delivery delivery = fetch(entry.link);
        EXPECT_EQ(delivery.answers, 1) << entry.link;
        EXPECT_FALSE(delivery.stream) << entry.link;
        EXPECT_EQ(delivery.error, entry.error) << entry.link;
    }
    EXPECT_EQ(kit.openReaders(), 0) << "a reader that delivered nothing is closed";
}

TEST_F(BeatLinkStreamingTest, ASecondCompletionIsIgnored)
{
    kit.tracks[60].bytes = bytesOf(300);
    kit.tracks[60].completeTwice = true;
    Delivery delivery;
    // fetch() settles inside the capture, so the log line of the second completion is caught as
    // well.
    const std::string log = capturedLog([&] { delivery = fetch("beatport://track/60"); });
    // The first completion has won: its stream stays valid, and the caller is not called again.
    EXPECT_EQ(delivery.answers, 1);
    EXPECT_TRUE(delivery.stream);
    EXPECT_TRUE(logContains(log, "beatlink: error: already processed request !"));
}

TEST_F(BeatLinkStreamingTest, SignedOutFetchesNothing)
{
    // Callback and queue may be null when nobody waits for the answer. The state is already 0 when
    // the call returns.
    client->logout(nullptr, nullptr);
    ASSERT_EQ(client->getState(), 0);
    const Delivery delivery = fetch("beatport://track/42");
    EXPECT_EQ(delivery.error, "not connected");
    EXPECT_FALSE(kit.called("fullTrack:42"));
}

TEST_F(BeatLinkStreamingTest, PlayPositionsReachTheKitInMilliseconds)
{
    kit.tracks[70].bytes = bytesOf(256);
    Delivery delivery = fetch("beatport://track/70");
    ASSERT_TRUE(delivery.data);
    EXPECT_TRUE(ZBIntegrationPlugin::ownerWantsPositionEvents(delivery.data));
    // Seconds become milliseconds, rounded to the nearest: 1.2345 s are 1234.5 ms and arrive as
    // 1235. The event that starts with 1 instead of 5 adds no position.
    ZBIntegrationPlugin::deliverPlaybackEvent(delivery.data, {5, 1.2345f, 0.0f});
    ZBIntegrationPlugin::deliverPlaybackEvent(delivery.data, {1, 9.0f, 0.0f});
    ZBIntegrationPlugin::deliverPlaybackEvent(delivery.data, {5, 61.5f, 0.0f});
    EXPECT_EQ(kit.positions(), (std::vector<int64_t>{1235, 61500}));

    // Data of another service is ignored.
    auto foreign = std::make_shared<ZBIntegrationPluginData>();
    // Called directly, past the owner check of deliverPlaybackEvent(), so the client has to notice
    // by itself that the data is not its own.
    client->onPlaybackEvent({5, 3.0f, 0.0f}, foreign);
    EXPECT_EQ(kit.positions().size(), 2u);
}

TEST_F(BeatLinkStreamingTest, ATrackOutlivingItsClientClosesNothing)
{
    kit.tracks[80].bytes = bytesOf(256);
    Delivery delivery = fetch("beatport://track/80");
    ASSERT_TRUE(delivery.data);
    // Destroying the client clears the owner in data that is still held outside, so later events
    // and the release find nobody to call.
    client.reset();
    EXPECT_EQ(delivery.data->owner.load(), nullptr);
    EXPECT_FALSE(ZBIntegrationPlugin::deliverPlaybackEvent(delivery.data, {5, 1.0f, 0.0f}));
    delivery.data.reset();
    // The data is gone, yet no close reached the kit, because only a living client passes it on.
    EXPECT_EQ(kit.closedReaders(), 0);
}

class BeatLinkGuestStreamingTest : public ::testing::Test, public BeatLinkFixture {};

TEST_F(BeatLinkGuestStreamingTest, AGuestFetchClosesItsReaderOnlyWhileGuestModeLasts)
{
    make();
    ASSERT_EQ(client->getState(), 1);
    kit.tracks[90].bytes = bytesOf(256);
    kit.tracks[91].bytes = bytesOf(256);
    Delivery first, second;
    for (auto [id, target] : {std::pair{90, &first}, std::pair{91, &second}}) {
        // A plain copy of the pointer for the lambda, as a structured binding cannot be captured
        // before C++20.
        Delivery* out = target;
        // Both fetches are under way before the one settle() below. The progress callback may be
        // null.
        client->getTrack(
            ZBString("beatport://track/" + std::to_string(id)), 0,
            [out](std::shared_ptr<std::istream> stream, std::shared_ptr<ZBIntegrationPluginData> data, ZBString) {
                out->stream = std::move(stream);
                out->data = std::move(data);
                return true;
            },
            nullptr, &results);
    }
    settle();
    EXPECT_TRUE(kit.called("guest-fullTrack:90"));
    ASSERT_TRUE(first.data);
    ASSERT_TRUE(second.data);
    EXPECT_TRUE(dynamic_cast<ZBBeatLinkData*>(first.data.get())->isGuest);

    ZBIntegrationPlugin::deliverPlaybackEvent(first.data, {5, 2.0f, 0.0f});
    EXPECT_EQ(kit.positions(), std::vector<int64_t>{2000});
    // Guest mode is still on, so the client closes this reader itself.
    first.data.reset();
    EXPECT_EQ(kit.closedReaders(), 1);

    // Signing in switches guest mode off: the guest reader is the kit's to drop.
    kit.goodCodes["code-1"] = beatport::Online;
    // Sent without callback or queue; its success shows in the state below.
    client->redeemAuthCode(ZBString("znd-bp://oauth?code=code-1"), nullptr, nullptr);
    settle();
    ASSERT_EQ(client->getState(), 3);
    second.data.reset();
    // Still 1: the second data object remembers that it came from guest mode, and that mode has
    // ended.
    EXPECT_EQ(kit.closedReaders(), 1);
}

}  // namespace
