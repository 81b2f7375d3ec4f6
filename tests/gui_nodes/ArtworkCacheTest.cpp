/*
 * Checks the artwork cache from the requester's side: a test asks for a picture, lets the cache
 * load it and compares what comes back. ask() calls getImage, a miss leaves a request behind,
 * runTick() works the requests off on the test's own thread, and drain() collects the results from
 * the reply queue that the request carried. Except in the worker's own test the caches are built
 * with their thread off, so nothing happens between two calls and counts can be compared exactly.
 * The download tests take the same path with a local server's address as the location.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "gui_nodes/ZBArtworkCache.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/ImageTestSupport.h"
#include "tests/gui_nodes/CoverFixtures.h"
#include "tests/support/ServiceTestServer.h"

namespace {

// A picture whose left half is red and right half blue, so a stretch and a colour swap both show.
std::string halvesPng(int width, int height, bool withAlpha)
{
    return encodeImage(makeImage(
                           width, height,
                           [width](int x, int) {
                               return x < width / 2 ? std::array<uint8_t, 4>{250, 0, 0, 200}
                                                    : std::array<uint8_t, 4>{0, 0, 250, 200};
                           },
                           withAlpha),
                       wxBITMAP_TYPE_PNG);
}

// Empties the queue without waiting, so it sees what has been delivered up to this call and
// nothing that a worker is still loading. An empty list therefore proves an absence once runTick()
// has returned.
std::vector<std::unique_ptr<ZBArtworkResult>> drain(const ZBArtworkReplyQueueRef& queue)
{
    std::vector<std::unique_ptr<ZBArtworkResult>> results;
    std::unique_ptr<ZBArtworkResult> result;
    while (queue->try_dequeue(result))
        results.push_back(std::move(result));
    return results;
}

class ArtworkCacheTest : public ::testing::Test {
protected:
    void SetUp() override { coverPath = folder.write("covers/cover.png", halvesPng(100, 50, false)); }

    // Asks for name at side × side; true on a hit.
    bool ask(ZBArtworkCache& cache, const std::string& name, const std::string& location, int32_t tag = 1,
             int32_t side = 64)
    {
        // The outputs are reset first, so what a test reads in lastPixels afterwards stems from
        // this call and not from an earlier hit. The sizes are copied out after a miss too.
        int32_t width = 0, height = 0;
        bool alpha = false;
        lastPixels.reset();
        const bool hit = cache.getImage(ZBString(name), ZBString(location), tag, queue, lastPixels, width, height, alpha,
                                        side, side);
        lastWidth = width;
        lastHeight = height;
        return hit;
    }

    TempFolder folder;
    std::string coverPath;
    // Identifies the requester as well as carrying its results: cancelRequests matches on it, and
    // a pending load shares its ownership.
    ZBArtworkReplyQueueRef queue = std::make_shared<ZBArtworkReplyQueue>();
    std::unique_ptr<uint8_t[]> lastPixels;
    int32_t lastWidth = 0, lastHeight = 0;
};

TEST_F(ArtworkCacheTest, AMissArrivesAfterOneTickAndIsAHitAfterwardsAtEachSize)
{
    ZBArtworkCache cache(ZBArtworkCacheSettings{}, false);
    EXPECT_FALSE(ask(cache, "a.mp3", coverPath, 7));
    EXPECT_TRUE(drain(queue).empty()) << "nothing loads before the worker runs";
    cache.runTick();
    auto results = drain(queue);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->tag, 7);
    EXPECT_EQ(results[0]->name.toStdString(), "a.mp3");
    EXPECT_EQ(results[0]->width, 64);
    EXPECT_EQ(results[0]->height, 64);

    ASSERT_TRUE(ask(cache, "a.mp3", coverPath, 7));
    EXPECT_EQ(lastWidth, 64);
    EXPECT_EQ(lastHeight, 64);
    ASSERT_NE(lastPixels, nullptr);
    EXPECT_NE(lastPixels.get(), results[0]->pixels.get()) << "a copy of its own";
    // The buffer holds four bytes a pixel even for this opaque picture, 64 × 64 × 4 = 16384, of
    // which the pixels fill the first 12288. Comparing the whole of it covers the unused tail as
    // well.
    EXPECT_EQ(memcmp(lastPixels.get(), results[0]->pixels.get(), 64 * 64 * 4), 0);
    EXPECT_TRUE(drain(queue).empty());

    EXPECT_FALSE(ask(cache, "a.mp3", coverPath, 7, 32)) << "another size is another picture";
    cache.runTick();
    EXPECT_EQ(drain(queue).size(), 1u);
    EXPECT_EQ(cache.getEntryCount(), 2u);
    EXPECT_TRUE(ask(cache, "a.mp3", coverPath, 7, 32));
    EXPECT_TRUE(ask(cache, "a.mp3", coverPath, 7, 64));
}

TEST_F(ArtworkCacheTest, ACancelBeforeTheTickDropsOnlyItsOwnLoad)
{
    ZBArtworkCache cache(ZBArtworkCacheSettings{}, false);
    auto otherQueue = std::make_shared<ZBArtworkReplyQueue>();
    EXPECT_FALSE(ask(cache, "a.mp3", coverPath, 1));
    EXPECT_FALSE(ask(cache, "b.mp3", coverPath, 2));
    // Matches in name, tag, queue and size, so the load of a.mp3 is dropped before it starts. The
    // two calls below differ from the request for b.mp3 in one point each, the queue or the size,
    // and must leave it alone.
    cache.cancelRequests(ZBString("a.mp3"), 1, queue, 64, 64);
    cache.cancelRequests(ZBString("b.mp3"), 2, otherQueue, 64, 64);   // another requester's: no match
    cache.cancelRequests(ZBString("b.mp3"), 2, queue, 32, 32);        // another size: no match
    cache.runTick();
    const auto results = drain(queue);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->tag, 2);
    EXPECT_EQ(cache.getEntryCount(), 1u);
    // Counts the calls, including the two that matched nothing.
    EXPECT_EQ(cache.getCancelRequestCount(), 3u);
}

TEST_F(ArtworkCacheTest, PicturesAreStretchedToTheSquareInTheRenderersOrder)
{
    // The first and third byte are those expected in the left half; the right half must show the
    // same two exchanged. Without a swap the left half begins with red 250, with it the blue 0
    // comes first.
    struct Case {
        bool withAlpha;
        bool swap;
        uint8_t leftFirstByte, leftThirdByte;
    };
    for (const Case& c : {Case{false, false, 250, 0}, Case{false, true, 0, 250}, Case{true, false, 250, 0},
                          Case{true, true, 0, 250}}) {
        SCOPED_TRACE(std::string(c.withAlpha ? "alpha" : "opaque") + (c.swap ? ", swapped" : ""));
        const std::string png = halvesPng(100, 50, c.withAlpha);
        ZBArtworkResult result;
        ASSERT_TRUE(ZBArtworkCache::decodePicture(reinterpret_cast<const uint8_t*>(png.data()), png.size(), 64, 64,
                                                  c.swap, result));
        EXPECT_EQ(result.width, 64);
        EXPECT_EQ(result.height, 64);
        EXPECT_EQ(result.hasAlpha, c.withAlpha);
        const int bytesPerPixel = c.withAlpha ? 4 : 3;
        // Row 10, column 2 and row 50, column 61 lie far from the colour edge at column 32, so
        // resampling cannot mix the halves there. A fit that kept the shape would be 64 × 32 and
        // could not cover both rows, so they prove the stretch too. The first offset is (640 + 2)
        // × 3 = 1926 bytes when opaque, 2568 with alpha.
        const uint8_t* left = result.pixels.get() + (10 * 64 + 2) * bytesPerPixel;
        const uint8_t* right = result.pixels.get() + (50 * 64 + 61) * bytesPerPixel;
        EXPECT_EQ(left[0], c.leftFirstByte);
        EXPECT_EQ(left[2], c.leftThirdByte);
        EXPECT_EQ(right[0], c.leftThirdByte);
        EXPECT_EQ(right[2], c.leftFirstByte);
        if (c.withAlpha)
            EXPECT_NEAR(left[3], 200, 2) << "resampled";
        else
            EXPECT_EQ(result.pixels[64 * 64 * 3], 0) << "packed three-byte pixels, zeros after them";
    }
    const std::string text = "not a picture";
    ZBArtworkResult nothing;
    EXPECT_FALSE(ZBArtworkCache::decodePicture(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 64, 64,
                                               false, nothing));
}

TEST_F(ArtworkCacheTest, CoversComeFromTheTrackFileOrPictureFilesOnly)
{
    const CoverFixtures& tracks = CoverFixtures::get();
    ASSERT_TRUE(CoverFixtures::exists(tracks.withCover)) << "ffmpeg made no track";
    const std::string httpInPath = folder.write("http-covers/x.png", halvesPng(20, 20, false));
    const std::string notAPictureName = folder.write("cover.txt", halvesPng(20, 20, false));
    // With an empty location the cover is taken from the track that name points to; otherwise name
    // is a mere label and the picture comes from location.
    struct Case {
        std::string name, location;
        bool arrives;
    };
    const std::vector<Case> cases = {
        {tracks.withCover, "", true},            // the embedded cover
        {tracks.withoutCover, "", false},        // no cover
        {tracks.brokenCover, "", false},         // a cover that is no picture
        {"whatever.mp3", httpInPath, true},      // "http" further on: still a file
        {"whatever.mp3", notAPictureName, false},   // a picture, but not named as one
        {"whatever.mp3", folder / "gone.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.location);
        // A cache for each case, so that the entry count is 0 or 1 and earlier cases cannot answer
        // this one. The reply queue is shared, but the drain below empties it every round.
        ZBArtworkCache cache(ZBArtworkCacheSettings{}, false);
        EXPECT_FALSE(ask(cache, c.name, c.location));
        cache.runTick();
        EXPECT_EQ(drain(queue).size(), c.arrives ? 1u : 0u);
        EXPECT_EQ(cache.getEntryCount(), c.arrives ? 1u : 0u) << "failures are not cached";
    }
}

TEST_F(ArtworkCacheTest, MemoryStaysUnderTheBoundAndTheLeastRecentlyUsedGoFirst)
{
    ZBArtworkCacheSettings settings;
    // Room for exactly 50 pictures: 50 × 16384 = 819200 bytes. Opaque pictures are charged at four
    // bytes a pixel as well, or more than 50 entries would fit at the end.
    settings.maxBytes = 50 * 64 * 64 * 4;
    ZBArtworkCache cache(settings, false);
    ASSERT_FALSE(ask(cache, "favourite", coverPath));
    cache.runTick();
    ASSERT_EQ(drain(queue).size(), 1u);
    size_t delivered = 0;
    for (int n = 0; n < 2000; ++n) {
        EXPECT_FALSE(ask(cache, "track" + std::to_string(n), coverPath));
        // Each round adds 20 pictures, fewer than the 50 that fit, and touches the favourite
        // before the tick. Untouched, it would be pushed out in the third round, when 1 + 60
        // pictures compete for 50 places.
        if (n % 20 == 19) {
            EXPECT_TRUE(ask(cache, "favourite", coverPath)) << "used often, kept at " << n;
            cache.runTick();
            delivered += drain(queue).size();
            ASSERT_LE(cache.getCachedBytes(), settings.maxBytes);
        }
    }
    EXPECT_EQ(delivered, 2000u);
    EXPECT_EQ(cache.getEntryCount(), 50u);
    EXPECT_EQ(cache.getCachedBytes(), settings.maxBytes);
    EXPECT_FALSE(ask(cache, "track0", coverPath)) << "an evicted picture is simply loaded again";
}

TEST_F(ArtworkCacheTest, AResultForARequesterThatWentIsFreedWithItsQueue)
{
    ZBArtworkCache cache(ZBArtworkCacheSettings{}, false);
    EXPECT_FALSE(ask(cache, "a.mp3", coverPath));
    // A weak reference observes the queue without keeping it alive, so once the fixture's share is
    // gone it reports on the cache's share alone.
    std::weak_ptr<ZBArtworkReplyQueue> watch = queue;
    queue.reset();   // the list node went away with its load pending
    EXPECT_FALSE(watch.expired()) << "the pending load keeps the queue";
    cache.runTick();
    EXPECT_TRUE(watch.expired()) << "delivered into the orphaned queue and freed with it";
    EXPECT_EQ(cache.getEntryCount(), 1u);
}

TEST_F(ArtworkCacheTest, TheWorkerLoadsOnItsOwnAndShutdownStopsItAndEmptiesTheCache)
{
    ZBArtworkCache cache(ZBArtworkCacheSettings{}, true);
    ASSERT_TRUE(cache.isRunning());
    EXPECT_FALSE(ask(cache, "a.mp3", coverPath));
    std::vector<std::unique_ptr<ZBArtworkResult>> results;
    // Bounds the wait, so that a worker that delivers nothing fails the test instead of hanging
    // it. The loop polls because the worker delivers from another thread, at a time the test
    // cannot know.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::unique_ptr<ZBArtworkResult> result;
    while (results.empty() && std::chrono::steady_clock::now() < deadline)
        if (queue->try_dequeue(result))
            results.push_back(std::move(result));
        else
            std::this_thread::yield();
    ASSERT_EQ(results.size(), 1u);
    cache.shutdown();
    EXPECT_FALSE(cache.isRunning());
    EXPECT_EQ(cache.getEntryCount(), 0u);
    EXPECT_FALSE(ask(cache, "a.mp3", coverPath)) << "queued for nobody";
    cache.runTick();
    EXPECT_TRUE(drain(queue).empty()) << "nothing loads after shutdown";
}

// --- Downloads -------------------------------------------------------------------------------------

class ArtworkDownloadTest : public ArtworkCacheTest {
protected:
    void SetUp() override
    {
        ArtworkCacheTest::SetUp();
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        png = halvesPng(100, 50, false);
    }
    void TearDown() override { server.stop(); }

    // Makes the cache accept the certificate of the given test server and cuts a whole load off
    // after 2 s. The server is a parameter because one test runs a second one.
    ZBArtworkCacheSettings settingsFor(const ServiceTestServer& which) const
    {
        ZBArtworkCacheSettings settings;
        ZBTransportSettings transport;
        transport.caFile = which.caFile();
        settings.transport = transport;
        settings.totalTimeoutSec = 2;
        return settings;
    }

    ServiceTestServer server{true};
    std::string png;
};

TEST_F(ArtworkDownloadTest, AnHttpsCoverIsDownloadedOnce)
{
    server.route("GET", "/cover.png", ServiceAnswer::text(200, png, "image/png"));
    ZBArtworkCache cache(settingsFor(server), false);
    EXPECT_FALSE(ask(cache, "a.mp3", server.baseUrl() + "/cover.png"));
    cache.runTick();
    const auto results = drain(queue);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->width, 64);
    EXPECT_TRUE(ask(cache, "a.mp3", server.baseUrl() + "/cover.png"));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ArtworkDownloadTest, BadAnswersFailAndAreNotAskedForAgainSoon)
{
    struct Case {
        const char* path;
        ServiceAnswer answer;
    };
    std::vector<Case> cases;
    // The first two bodies are a valid picture, so the status 404 and the type text/html alone
    // must cause the refusal. The other two are 20 MiB (20u << 20 = 20971520 bytes), once with
    // chunked transfer, which announces no total length, so the size shows up only while reading.
    cases.push_back({"/missing.png", ServiceAnswer::text(404, png, "image/png")});
    cases.push_back({"/page.png", ServiceAnswer::text(200, png, "text/html")});
    cases.push_back({"/huge.png", ServiceAnswer::seededBody(3, 20u << 20, "image/png")});
    cases.push_back({"/huge-chunked.png",
                     ServiceAnswer::seededBody(4, 20u << 20, "image/png").withFault(ServiceFault::Chunked)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server.route("GET", c.path, c.answer);
        server.clearRequests();
        ZBArtworkCache cache(settingsFor(server), false);
        const std::string address = server.baseUrl() + c.path;
        EXPECT_FALSE(ask(cache, "a.mp3", address));
        cache.runTick();
        EXPECT_TRUE(drain(queue).empty());
        EXPECT_EQ(cache.getEntryCount(), 0u);
        EXPECT_FALSE(ask(cache, "a.mp3", address));
        cache.runTick();
        EXPECT_TRUE(drain(queue).empty());
        EXPECT_EQ(server.requests().size(), 1u) << "a failed address waits before it is asked again";
    }
}

TEST_F(ArtworkDownloadTest, AStalledServerEndsTheLoadWithinTheTimeoutAndSparesItsOtherCovers)
{
    server.route("GET", "/stall.png",
                 ServiceAnswer::text(200, std::string(4096, 'x'), "image/png").withFault(ServiceFault::StallAfter, 100));
    server.route("GET", "/other.png", ServiceAnswer::text(200, png, "image/png"));
    ZBArtworkCache cache(settingsFor(server), false);
    EXPECT_FALSE(ask(cache, "a.mp3", server.baseUrl() + "/stall.png", 1));
    // Asked second and on the same host, so it is still waiting when the first load runs into its
    // timeout. The tick then passes it over, which is why no result arrives although /other.png
    // would be served.
    EXPECT_FALSE(ask(cache, "b.mp3", server.baseUrl() + "/other.png", 2));
    const auto start = std::chrono::steady_clock::now();
    cache.runTick();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0 + 3.0) << "the total timeout (2 s here) ends it";
    EXPECT_TRUE(drain(queue).empty());
    EXPECT_EQ(server.requests().size(), 1u) << "the slow host is not asked again at once";
}

TEST_F(ArtworkDownloadTest, PlainHttpIsRefusedUnlessAllowed)
{
    ServiceTestServer plain(false);
    std::string error;
    ASSERT_TRUE(plain.start(&error)) << error;
    plain.route("GET", "/cover.png", ServiceAnswer::text(200, png, "image/png"));
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        ZBArtworkCacheSettings settings = settingsFor(plain);
        settings.allowPlainHttp = allowed;
        ZBArtworkCache cache(settings, false);
        plain.clearRequests();
        EXPECT_FALSE(ask(cache, "a.mp3", plain.baseUrl() + "/cover.png"));
        cache.runTick();
        EXPECT_EQ(drain(queue).size(), allowed ? 1u : 0u);
        // A refusal happens before anything is sent, so the server sees no request at all.
        EXPECT_EQ(plain.requests().size(), allowed ? 1u : 0u);
    }
    plain.stop();
}

}  // namespace
