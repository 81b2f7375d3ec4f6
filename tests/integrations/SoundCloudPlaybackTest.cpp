/*
 * Checks how a track is fetched for playback and how its playing is reported back. getTrack turns
 * a link into an id, asks the service for the play answer, downloads the media named there and
 * delivers the stream together with a data object. That object holds the addresses for the play
 * reports, so it must be passed back with each playback event. The tests route the play answer,
 * the media and the beacons to the same server, and compare the requests recorded there with what
 * was delivered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBMemoryIStream.h"
#include "common/ZBSystemUtils.h"
#include "integrations/soundcloud/ZBSoundCloud.h"
#include "integrations/soundcloud/ZBSoundCloudData.h"
#include "tests/integrations/SoundCloudClientFixture.h"
#include "tests/support/ServiceBodies.h"
#include "tests/support/SoundCloudFixtures.h"

namespace {

using namespace soundcloudfixture;
using soundcloudtest::SoundCloudClient;

constexpr const char* kPlayPath = "/api/tracks/soundcloud:tracks:77/play";
constexpr const char* kMediaPath = "/media/77";

// Collects what one getTrack call reports. A successful fetch leaves error empty; a failed or
// cancelled one leaves stream null and gives a reason.
struct Delivery {
    bool done = false;
    std::shared_ptr<std::istream> stream;
    std::shared_ptr<ZBIntegrationPluginData> data;
    std::string error;
    std::vector<float> progress;
};

std::string bytesOf(const std::shared_ptr<std::istream>& stream)
{
    // A null stream or one of another type gives an empty string, so a wrong delivery shows up as
    // a failed comparison and not as a crash.
    auto* memory = dynamic_cast<ZBMemoryIStream*>(stream.get());
    return memory ? std::string(static_cast<const char*>(memory->getData()), size_t(memory->getSize())) : std::string();
}

class SoundCloudPlayback : public SoundCloudClient {
protected:
    // The play answer: the media and every beacon on the test server.
    std::string playAnswer(bool withStream = true)
    {
        const std::string base = server.baseUrl();
        // The high-quality address is present in both forms. Without the plain "http" entry the
        // fetch must fail even so, which shows that the client streams from that entry alone.
        std::string media = "{\"http_hq\":\"" + base + "/media/77hq\"";
        if (withStream)
            media += ",\"http\":\"" + base + kMediaPath + "\"";
        media += "}";
        // The stop beacon has no query while the others already carry track=77, so the time stamp
        // has to be added correctly to both kinds of address.
        return "{\"media\":" + media + ",\"beacons\":{\"play\":\"" + base + "/beacon/play?track=77\",\"pause\":\"" +
               base + "/beacon/pause?track=77\",\"stop\":\"" + base + "/beacon/stop\",\"checkpoint\":\"" + base +
               "/beacon/checkpoint?track=77\"}}";
    }

    void fetch(const std::string& link, Delivery* into, bool cancelAtFirstProgress = false)
    {
        client->getTrack(
            ZBString(link), 0,
            [into](std::shared_ptr<std::istream> stream, std::shared_ptr<ZBIntegrationPluginData> data, ZBString error) {
                into->done = true;
                into->stream = std::move(stream);
                into->data = std::move(data);
                into->error = error.toStdString();
                return true;
            },
            [into, cancelAtFirstProgress](float progress, std::shared_ptr<std::atomic<bool>> cancel) {
                into->progress.push_back(progress);
                // The flag is shared with the download, which goes on while the test drains its
                // queue; that is why it is atomic. It takes effect only if data is still to come.
                if (cancelAtFirstProgress)
                    cancel->store(true);
                return true;
            },
            &queue);
        ASSERT_TRUE(drainUntil([&] { return into->done; }));
    }

    std::vector<RecordedRequest> beacons()
    {
        // rfind with position 0 can match only at the start of the path, so it works as a test for
        // the prefix.
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests())
            if (request.path.rfind("/beacon/", 0) == 0)
                found.push_back(request);
        return found;
    }
};

// The fault changes how the media answer is sent, not its content: once with its length given,
// once in chunks.
struct StreamCase {
    const char* name;
    ServiceFault fault;
};

class SoundCloudStream : public SoundCloudPlayback, public ::testing::WithParamInterface<StreamCase> {};

// Both kinds of answer must deliver the same bytes. A client that relied on a stated length would
// lose or cut the chunked body.
TEST_P(SoundCloudStream, TheTrackArrivesWholeWithItsPlayAnswer)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    server.route("GET", kPlayPath, ServiceAnswer::json(200, playAnswer()));
    server.route("GET", kMediaPath, ServiceAnswer::wav().withFault(GetParam().fault));
    Delivery delivery;
    ASSERT_NO_FATAL_FAILURE(fetch("soundcloud://track/77", &delivery));
    ASSERT_EQ(delivery.error, "");
    EXPECT_EQ(bytesOf(delivery.stream), makeOneSecondWav());
    auto* data = dynamic_cast<ZBSoundCloudData*>(delivery.data.get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->info.trackLink.toStdString(), "soundcloud://track/77");
    EXPECT_EQ(data->info.streamUrl.toStdString(), server.baseUrl() + kMediaPath);
    EXPECT_EQ(data->info.streamUrlHq.toStdString(), server.baseUrl() + "/media/77hq");
    EXPECT_EQ(data->checkpointCount, 0);
    // The list may be empty, and front and back must not be called on an empty vector.
    if (!delivery.progress.empty()) {
        EXPECT_GE(delivery.progress.front(), 0.01f) << "0 % is never posted";
        EXPECT_LE(delivery.progress.back(), 1.0f);
    }

    const auto play = requestsTo(kPlayPath);
    ASSERT_EQ(play.size(), 1u);
    EXPECT_EQ(play[0].header("Authorization"), "OAuth AT0");
    EXPECT_EQ(play[0].queryValue("client_id"), kClientId);
    const auto media = requestsTo(kMediaPath);
    // The media is requested once, and only from the plain address; a second download would show
    // up here.
    ASSERT_EQ(media.size(), 1u);
    EXPECT_FALSE(media[0].hasHeader("Authorization")) << "the token stays with the service's API";

    // The id sent is derived from the stored installation id, never the stored id itself.
    const std::string sent = play[0].queryValue("anonymous_id");
    // The id that was sent is kept first, then the client is closed so that the store can be read
    // for comparison.
    client.reset();
    Store store(folder);
    const std::string installation = store.get("uui");
    ASSERT_EQ(installation.size(), 36u);
    EXPECT_EQ(sent, ZBSoundCloud::anonymousIdFor(installation));
    EXPECT_NE(sent, installation);
    EXPECT_EQ(sent.size(), 36u);
    // In the 8-4-4-4-12 layout of a UUID the hyphens before the third group end at index 13, so
    // index 14 is the version digit.
    EXPECT_EQ(sent[14], '8') << "a UUID of the custom kind";
}

// Chunked transfer gives no total size in advance, so the end of the body has to be found from the
// transfer itself.
INSTANTIATE_TEST_SUITE_P(Bodies, SoundCloudStream,
                         ::testing::Values(StreamCase{"WithLength", ServiceFault::None},
                                           StreamCase{"WithoutLength", ServiceFault::Chunked}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundCloudPlayback, FetchesThatCannotStreamSayWhy)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    // The answers are used up in order: the first fetch gets the one without a stream address, the
    // second the complete one. The fetch after signing out must not ask for a third.
    server.routeSequence("GET", kPlayPath,
                         {ServiceAnswer::json(200, playAnswer(false)), ServiceAnswer::json(200, playAnswer())});
    // A long body in small pieces, so the cancel lands mid-way.
    server.route("GET", kMediaPath, ServiceAnswer::seededBody(7, 4 << 20).withDrip(8192, 2));

    Delivery noStream;
    ASSERT_NO_FATAL_FAILURE(fetch("soundcloud://track/77", &noStream));
    EXPECT_EQ(noStream.stream, nullptr);
    EXPECT_EQ(noStream.error, "cannot stream track") << "an empty text would read as a cancel";
    EXPECT_TRUE(requestsTo(kMediaPath).empty());

    Delivery canceled;
    // Uses the bare id instead of a link, so the same fetch also shows that both forms lead to the
    // same play path.
    ASSERT_NO_FATAL_FAILURE(fetch("77", &canceled, true));
    EXPECT_EQ(canceled.stream, nullptr);
    EXPECT_EQ(canceled.error, "download canceled");
    EXPECT_EQ(requestsTo(kPlayPath).size(), 2u) << "a link without prefix is the id itself";

    bool signedOut = false;
    client->logout(false, [&](int, double, bool, ZBString) { return signedOut = true; }, &queue);
    ASSERT_TRUE(drainUntil([&] { return signedOut; }));
    Delivery offline;
    ASSERT_NO_FATAL_FAILURE(fetch("soundcloud://track/77", &offline));
    EXPECT_EQ(offline.error, "not connected");
    // Still 2, so the fetch after signing out was refused without a request.
    EXPECT_EQ(requestsTo(kPlayPath).size(), 2u);
}

TEST_F(SoundCloudPlayback, LinksWhoseIdIsNoTrackNumberSendNothing)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    // The id becomes part of a request path, so only a plain track number may pass. The list tries
    // path steps in plain, percent-encoded and backslash form, an added query, a sign, an empty id
    // and a number above the 64-bit maximum of 9223372036854775807.
    const char* links[] = {
        "soundcloud://track/77/../../../me/followings",
        "soundcloud://track/77%2F..%2F..%2Fme",
        "soundcloud://track/77\\..\\me",
        "soundcloud://track/77?limit=1",
        "soundcloud://track/-77",
        "soundcloud://track/",
        "soundcloud://track/99999999999999999999",
    };
    for (const char* link : links) {
        // Adds the link to each failure message, since the checks are the same for all the links.
        SCOPED_TRACE(link);
        Delivery delivery;
        ASSERT_NO_FATAL_FAILURE(fetch(link, &delivery));
        EXPECT_EQ(delivery.stream, nullptr);
        EXPECT_NE(delivery.error.find("not a SoundCloud track link"), std::string::npos) << delivery.error;
    }
    // The streamed text is evaluated only when the check fails, so front is not called on an empty
    // list.
    EXPECT_TRUE(server.requests().empty()) << server.requests().front().path;
}

TEST_F(SoundCloudPlayback, PlayReportsReachTheBeaconsWithTheirTime)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    server.route("GET", kPlayPath, ServiceAnswer::json(200, playAnswer()));
    server.route("GET", kMediaPath, ServiceAnswer::wav());
    for (const char* beacon : {"/beacon/play", "/beacon/pause", "/beacon/stop", "/beacon/checkpoint"})
        server.route("GET", beacon, ServiceAnswer::empty(200));
    Delivery delivery;
    ASSERT_NO_FATAL_FAILURE(fetch("soundcloud://track/77", &delivery));
    ASSERT_NE(delivery.data, nullptr);
    server.clearRequests();

    // Taken before the first event, it is the lower bound for the time stamps in the reports.
    const int64_t before = getUnixTimeMs();
    // Reports about another service's track are not this client's business.
    client->onPlaybackEvent({0, 0.0f, 0.0f}, std::make_shared<ZBIntegrationPluginData>());
    client->onPlaybackEvent({0, 0.0f, 0.0f}, delivery.data);
    client->onPlaybackEvent({1, 2.0f, 2.0f}, delivery.data);
    // Thirty time reports lead to one checkpoint. Together with play and pause that makes the
    // three requests awaited below.
    for (int second = 1; second <= 30; ++second)
        client->onPlaybackEvent({4, float(second), float(second)}, delivery.data);
    ASSERT_TRUE(server.waitForRequests(3, std::chrono::seconds(10)));
    // Another 29 seconds make no checkpoint; closing the track sends the stop.
    for (int second = 31; second <= 59; ++second)
        client->onPlaybackEvent({4, float(second), float(second)}, delivery.data);
    // The track is closed one report short of the next checkpoint, so the fourth request can only
    // be the stop.
    client->onPlaybackEvent({3, 59.0f, 59.0f}, delivery.data);
    ASSERT_TRUE(server.waitForRequests(4, std::chrono::seconds(10)));
    onClient([] {});  // every report has been handled

    const auto sent = beacons();
    std::vector<std::string> paths;
    for (const RecordedRequest& request : sent) {
        paths.push_back(request.path);
        const int64_t ts = std::stoll(request.queryValue("ts"));
        EXPECT_GE(ts, before);
        EXPECT_LE(ts, getUnixTimeMs());
        EXPECT_FALSE(request.hasHeader("Authorization"));
    }
    // The exact order matters as well as the number: an event for the other service's track, a
    // second checkpoint or a report out of turn would change this list.
    EXPECT_EQ(paths, (std::vector<std::string>{"/beacon/play", "/beacon/pause", "/beacon/checkpoint", "/beacon/stop"}));
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].queryValue("track"), "77") << "the beacon's own query stays";
    // The count returned to 0 at the thirtieth report and then rose with seconds 31 to 59, which
    // makes 29. Closing the track neither adds to it nor clears it.
    EXPECT_EQ(dynamic_cast<ZBSoundCloudData*>(delivery.data.get())->checkpointCount, 29);
}

}  // namespace
