/*
 * Runs a dummy service client against a local HTTP test server and checks what callers of the
 * client frame see: answers, track downloads, cancelling, refusals, shutdown, play reports and
 * start-up. A test scripts an answer for a path on the server, starts a fetch or echo whose
 * callbacks are posted to a queue owned by the fixture, then drains that queue on the test thread
 * until the expected answer is in. Callbacks record into plain structures which the test inspects
 * afterwards. One test passes no queue, so there the callbacks run on the download thread and an
 * atomic counter tells the test when they are done.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBFileSystem.h"
#include "common/ZBMemoryIStream.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/DummyServiceClient.h"
#include "tests/support/ServiceBodies.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/common/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

// What one getTrack delivered, as seen on the test's queue.
struct Fetch {
    std::vector<float> progress;
    // A count rather than a flag, so that a second call of done shows up as 2 instead of going
    // unnoticed.
    int doneCalls = 0;
    std::shared_ptr<std::istream> stream;
    std::shared_ptr<ZBIntegrationPluginData> data;
    std::string error;
    // Filled in only when the fetch targets the fixture's queue; with another target it stays
    // false and says nothing.
    bool answeredOffTestThread = false;
    std::atomic<int> doneSeen{0};  // set last by done, for callbacks that run on other threads
};

class ServiceClientFrame : public ::testing::Test {
protected:
    // A fatal assertion in SetUp makes gtest skip the test body, so no test runs against a server
    // that failed to start.
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
    }
    // gtest calls this after the body has returned, so clients held in the body's locals are
    // already destroyed when the server stops.
    void TearDown() override { server.stop(); }

    std::unique_ptr<DummyServiceClient> makeClient(int64_t assumedLength = 10 << 20, bool withThread = true)
    {
        auto client = std::make_unique<DummyServiceClient>(DummyServiceClient::configFor(server.baseUrl()),
                                                           DummyServiceClient::shapeWith(10, withThread),
                                                           assumedLength);
        // The counter belongs to the fixture, so a test can still read it after the client has
        // been destroyed.
        client->cleanups = &cleanups;
        return client;
    }

    // Drains the test's queue on this thread until ready() or the limit passed.
    template <class Ready>
    bool drainUntil(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        // The queue is drained before ready() is asked, and the limit is looked at last. So the
        // queue runs at least once even if the condition already holds, and an answer that arrives
        // in the final pass still counts.
        const auto deadline = Clock::now() + limit;
        while (true) {
            queue.runPending();
            if (ready())
                return true;
            if (Clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
    }

    // Starts a fetch of link whose callbacks run on target (the test's queue unless given).
    void fetch(DummyServiceClient& client, const char* link, Fetch* into, ZBDispatchQueueBase* target,
               std::function<void(float, const std::shared_ptr<std::atomic<bool>>&)> onProgress = nullptr)
    {
        const auto testThread = std::this_thread::get_id();
        // Only work posted to the fixture's queue is expected on the test thread. With a null
        // target the callbacks run elsewhere by design, so the check is switched off.
        const bool checkThread = target == &queue;
        // Both callbacks hold the bare pointer into, so the Fetch must stay alive until the last
        // callback has run.
        client.getTrack(
            ZBString(link), 0,
            [into, testThread, checkThread](std::shared_ptr<std::istream> stream,
                                            std::shared_ptr<ZBIntegrationPluginData> data, ZBString error) {
                if (checkThread && std::this_thread::get_id() != testThread)
                    into->answeredOffTestThread = true;
                ++into->doneCalls;
                into->stream = std::move(stream);
                into->data = std::move(data);
                into->error = error.toStdString();
                // The release increment comes after the plain fields are written. A thread that
                // sees it through an acquire load therefore also sees stream, data and error
                // complete.
                into->doneSeen.fetch_add(1, std::memory_order_release);
                return true;
            },
            [into, onProgress](float progress, std::shared_ptr<std::atomic<bool>> cancel) {
                // Recorded before onProgress is called, so the hook already finds the current
                // value in the list: at the first report the size is 1.
                into->progress.push_back(progress);
                if (onProgress)
                    onProgress(progress, cancel);
                return true;
            },
            target);
    }

    static std::string bytesOf(const std::shared_ptr<std::istream>& stream)
    {
        // A null stream and a stream of another type both end up as a null pointer here and give
        // an empty string, which then fails the caller's size or content comparison rather than
        // crashing.
        auto* memory = dynamic_cast<ZBMemoryIStream*>(stream.get());
        if (!memory)
            return {};
        return std::string(static_cast<const char*>(memory->getData()), size_t(memory->getSize()));
    }

    ServiceTestServer server;
    ZBDispatchQueueSimple queue{"frame-test", false};
    std::atomic<int> cleanups{0};
};

// Covers order, thread and shutdown together: 100 numbered requests must come back as 0 to 99 on
// the test thread, and a request made after stop() must neither run nor answer.
TEST_F(ServiceClientFrame, RequestsRunInOrderAndAnswerOnTheCallersQueueUntilTheClientStops)
{
    auto client = makeClient();
    const auto testThread = std::this_thread::get_id();
    std::vector<int> answers;
    bool offThread = false;
    // All requests are posted before the queue is first drained, so they pile up and the order of
    // the answers is really put to the test.
    for (int i = 0; i < 100; ++i)
        client->echo(i, [&](bool ok, ZBString, int value) {
            offThread = offThread || std::this_thread::get_id() != testThread || !ok;
            answers.push_back(value);
            return true;
        }, &queue);
    ASSERT_TRUE(drainUntil([&] { return answers.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(answers[size_t(i)], i);
    EXPECT_FALSE(offThread);
    EXPECT_EQ(client->ranOnClientThread.load(), 100);  // every task ran on "dummyMain"

    EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("dummy://track/1")).get(), client.get());
    client->stop();
    EXPECT_EQ(cleanups.load(), 1);
    // A stopped client is found no more: a deck would wait for ever for its fetch.
    EXPECT_EQ(ZBIntegrationPlugin::findByName("dummy").get(), nullptr);
    EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("dummy://track/1")).get(), nullptr);
    // The answer would raise the size to 101 and the task would raise tasksRun to 101; both
    // staying at 100 shows that the request was dropped, not merely left unanswered.
    client->echo(100, [&](bool, ZBString, int value) {
        answers.push_back(value);
        return true;
    }, &queue);
    queue.runPending();
    EXPECT_EQ(answers.size(), 100u);
    EXPECT_EQ(client->tasksRun.load(), 100);
    // stop() has already done the clean-up, so the destructor must not repeat it.
    client.reset();
    EXPECT_EQ(cleanups.load(), 1);  // the clean-up runs once
}

TEST_F(ServiceClientFrame, ATrackArrivesWholeWithRisingProgressAndOneDone)
{
    struct Case {
        const char* name;
        uint64_t size;
        bool chunked;      // no length announced
        int64_t assumed;   // the client's guess for a body without a length
    };
    // The second body is 12 MiB, or 12,582,912 bytes, against a guess of 10,485,760. Progress
    // computed against the guess alone would reach 1.2, which is what the upper bound of 1.0 below
    // guards against.
    const Case cases[] = {
        {"announced length", 5'000'000, false, 10 << 20},
        {"more than assumed, no length", 12u << 20, true, 10 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sized = std::make_unique<DummyServiceClient>(DummyServiceClient::configFor(server.baseUrl()),
                                                          DummyServiceClient::shapeWith(10), c.assumed);
        ServiceAnswer body = ServiceAnswer::seededBody(11, c.size);
        if (c.chunked)
            body.withFault(ServiceFault::Chunked);
        server.route("GET", "/tracks/1", body);
        Fetch got;
        fetch(*sized, "dummy://track/1", &got, &queue);
        ASSERT_TRUE(drainUntil([&] { return got.doneCalls > 0; }));
        // Nothing further arrives once done was called.
        queue.runPending();
        EXPECT_EQ(got.doneCalls, 1);
        EXPECT_FALSE(got.answeredOffTestThread);
        EXPECT_EQ(got.error, "");
        ASSERT_TRUE(got.stream);
        const std::string bytes = bytesOf(got.stream);
        EXPECT_EQ(bytes.size(), c.size);
        // Comparing hashes keeps a failure message short; printing two bodies of several megabytes
        // would bury it.
        EXPECT_EQ(sha256Hex(bytes), seededBodySha256(11, c.size));
        ASSERT_TRUE(got.data);
        EXPECT_EQ(got.data->owner.load(), sized.get());

        ASSERT_FALSE(got.progress.empty());
        EXPECT_LE(got.progress.size(), 100u);
        // Strictly rising, so a repeated value fails as well as a falling one.
        for (size_t i = 1; i < got.progress.size(); ++i)
            EXPECT_LT(got.progress[i - 1], got.progress[i]);
        EXPECT_LE(got.progress.back(), 1.0f);
        // The end value is pinned only where the length was announced; without one, the test asks
        // merely that progress rises and stays within 1.0.
        if (!c.chunked) {
            EXPECT_FLOAT_EQ(got.progress.back(), 1.0f);
        }
    }
    EXPECT_EQ(server.requests().back().path, "/tracks/1");
}

TEST_F(ServiceClientFrame, CancelEndsTheFetchOnceWithoutLaterProgress)
{
    auto client = makeClient();
    server.route("GET", "/tracks/2", ServiceAnswer::seededBody(3, 4'000'000));
    // Callbacks run at once on the download thread, so the cancel is set before the next block.
    Fetch got;
    size_t progressAtCancel = 0;
    fetch(*client, "dummy://track/2", &got, nullptr, [&](float, const std::shared_ptr<std::atomic<bool>>& cancel) {
        // Only the first report sets the flag. A later one would still be appended to
        // got.progress, so the final size of 1 proves that none followed.
        if (progressAtCancel == 0) {
            progressAtCancel = got.progress.size();
            cancel->store(true);
        }
    });
    // No queue is involved here, so there is nothing to drain; the test thread polls doneSeen, the
    // one field meant to be read while the download thread may still be writing.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (got.doneSeen.load(std::memory_order_acquire) == 0 && Clock::now() < deadline)
        std::this_thread::yield();
    client.reset();  // joins the download, whatever state it is in
    EXPECT_EQ(got.doneCalls, 1);
    EXPECT_EQ(got.error, "download canceled");
    EXPECT_FALSE(got.stream);
    EXPECT_FALSE(got.data);
    EXPECT_EQ(progressAtCancel, 1u);
    EXPECT_EQ(got.progress.size(), 1u);
}

// Each failure must give one done call carrying the error text, with neither stream nor data, even
// when half of the body had already arrived.
TEST_F(ServiceClientFrame, BrokenAnswersGiveAnErrorAndNoStream)
{
    struct Case {
        const char* name;
        ServiceAnswer answer;
        const char* error;
    };
    const uint64_t size = 2'000'000;
    const Case cases[] = {
        {"not found", ServiceAnswer::htmlError(404), "dummy: the service answered 404"},
        {"closed at half", ServiceAnswer::seededBody(5, size).withFault(ServiceFault::CloseMidBody, size / 2),
         "cannot stream track"},
        {"shorter than announced", ServiceAnswer::seededBody(5, size).withFault(ServiceFault::LengthAbove, 1000),
         "cannot stream track"},
        {"service not configured", ServiceAnswer::empty(), "service not configured"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DummyServiceClient> client;
        // The expected error also selects the client, so the text in the case table has to equal
        // kServiceNotConfigured; otherwise this case would get the ordinary client.
        if (std::string(c.error) == kServiceNotConfigured)
            client = std::make_unique<DummyServiceClient>(DummyServiceClient::configFor(""));
        else
            client = makeClient();
        server.route("GET", "/tracks/3", c.answer);
        Fetch got;
        fetch(*client, "dummy://track/3", &got, &queue);
        ASSERT_TRUE(drainUntil([&] { return got.doneCalls > 0; }));
        queue.runPending();
        EXPECT_EQ(got.doneCalls, 1);
        EXPECT_EQ(got.error, c.error);
        EXPECT_FALSE(got.stream);
        EXPECT_FALSE(got.data);
    }
}

// A track is held in memory up to the cap only: one announced larger is refused before anything
// is held, one without a length once it outgrows the cap. A server that drips ends below the
// minimum rate. Each says so in one line and leaves the deck an error.
TEST_F(ServiceClientFrame, TracksPastTheCapOrBelowTheMinimumRateAreRefused)
{
    constexpr int64_t kMiB = 1 << 20;
    struct Case {
        const char* name;
        ServiceAnswer answer;
        std::string logged;  // "": a whole track, nothing logged
    };
    // Put together at run time because the message contains the server's address. The "2 MiB" in
    // it has to follow maxTrackBytes below.
    const std::string refused =
        "dummy: error: the track at '" + server.baseUrl() + "/tracks/7' is larger than 2 MiB; refused";
    // The bodies are chosen so that one limit applies at a time: 3 MiB exceeds the 2 MiB cap,
    // while the dripping body is 1 MiB and can only fail on its rate. The last case, 1,048,581
    // bytes without a length, shows that a missing length alone is no reason to refuse.
    const Case cases[] = {
        {"announced above the cap", ServiceAnswer::seededBody(6, 3 * kMiB), refused},
        {"growing past the cap", ServiceAnswer::seededBody(6, 3 * kMiB).withFault(ServiceFault::Chunked), refused},
        {"dripping", ServiceAnswer::seededBody(6, kMiB).withDrip(1, 20),
         "Dummy: error: '" + server.baseUrl() + "/tracks/7' moved fewer than 1024 bytes/s over 1 s; ended"},
        {"under the cap without a length", ServiceAnswer::seededBody(6, kMiB + 5).withFault(ServiceFault::Chunked), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZBServiceConfig config = DummyServiceClient::configFor(server.baseUrl());
        config.maxTrackBytes = 2 * kMiB;
        config.minimumBytesPerSecond = 1024;
        config.rateWindowSeconds = 1;
        auto client = std::make_unique<DummyServiceClient>(config);
        server.route("GET", "/tracks/7", c.answer);
        Fetch got;
        // The fetch and the wait both happen inside the capture, so lines logged while the
        // download runs are caught. An ASSERT would only leave this lambda, not the test, hence
        // EXPECT.
        const std::string log = capturedLog([&] {
            fetch(*client, "dummy://track/7", &got, &queue);
            EXPECT_TRUE(drainUntil([&] { return got.doneCalls > 0; }, std::chrono::seconds(60)));
        });
        EXPECT_EQ(got.doneCalls, 1);
        if (c.logged.empty()) {
            EXPECT_EQ(got.error, "");
            // The seed and size repeat those of the one case that expects no log line; change them
            // together.
            EXPECT_EQ(bytesOf(got.stream), makeSeededBody(6, kMiB + 5));
        } else {
            EXPECT_EQ(got.error, "cannot stream track");
            EXPECT_FALSE(got.stream);
            EXPECT_EQ(logCount(log, c.logged), 1u) << log;
        }
    }
}

TEST_F(ServiceClientFrame, DestroyingTheClientEndsAStalledDownloadQuickly)
{
    // The server falls silent after 200,000 of 3,000,000 bytes, so the download cannot finish by
    // itself and only the client's destruction can end it.
    server.route("GET", "/tracks/4", ServiceAnswer::seededBody(9, 3'000'000).withFault(ServiceFault::StallAfter, 200'000));
    auto client = makeClient();
    Fetch got;
    fetch(*client, "dummy://track/4", &got, &queue);
    // Waiting for a first progress report makes sure the download is under way before the client
    // is destroyed.
    ASSERT_TRUE(drainUntil([&] { return !got.progress.empty(); }));

    const auto before = Clock::now();
    client.reset();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(cleanups.load(), 1);
    // The client is gone by now, yet its last answer must still come through the queue: a caller
    // waiting for a track gets an error rather than silence.
    ASSERT_TRUE(drainUntil([&] { return got.doneCalls > 0; }, std::chrono::seconds(2)));
    EXPECT_EQ(got.error, "download canceled");
    EXPECT_FALSE(got.stream);

    // Without a queue thread the clean-up runs on the destroying thread, at once.
    auto threadless = makeClient(10 << 20, false);
    EXPECT_FALSE(threadless->hasMainThread());
    const auto start = Clock::now();
    threadless.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    // The counter is shared by both clients: one clean-up from the first, one from this.
    EXPECT_EQ(cleanups.load(), 2);
}

TEST_F(ServiceClientFrame, ARecordThatOutlivesItsClientHasNoOwner)
{
    server.route("GET", "/tracks/5", ServiceAnswer::seededBody(2, 100'000));
    auto client = makeClient();
    Fetch got;
    fetch(*client, "dummy://track/5", &got, &queue);
    ASSERT_TRUE(drainUntil([&] { return got.doneCalls > 0; }));
    ASSERT_TRUE(got.data);
    // With the client alive the delivery reports true, the baseline for the false expected after
    // its destruction.
    EXPECT_TRUE(ZBIntegrationPlugin::deliverPlaybackEvent(got.data, {4, 1.0f, 1.0f}));

    // Play reports from another thread race the client's going; each either reaches the live
    // client or finds no owner.
    std::atomic<bool> run{true};
    std::atomic<int> delivered{0};
    std::thread deck([&] {
        while (run.load())
            if (ZBIntegrationPlugin::deliverPlaybackEvent(got.data, {4, 2.0f, 2.0f}))
                ++delivered;
    });
    // Ten successful deliveries prove that the thread is running, so the destruction below really
    // overlaps with calls in progress.
    while (delivered.load() < 10)
        std::this_thread::yield();
    client.reset();
    // Cleared only after the client is gone, so the thread goes on reporting during and after the
    // destruction. The join has to come before the locals it refers to go out of scope.
    run = false;
    deck.join();

    EXPECT_EQ(got.data->owner.load(), nullptr);
    EXPECT_FALSE(ZBIntegrationPlugin::deliverPlaybackEvent(got.data, {3, 2.0f, 2.0f}));
    EXPECT_FALSE(ZBIntegrationPlugin::ownerWantsPositionEvents(got.data));
}

TEST_F(ServiceClientFrame, PlayReportsReachTheClientOnItsOwnThread)
{
    server.route("GET", "/tracks/6", ServiceAnswer::seededBody(4, 10'000));
    auto client = makeClient();
    Fetch got;
    fetch(*client, "dummy://track/6", &got, &queue);
    ASSERT_TRUE(drainUntil([&] { return got.doneCalls > 0; }));
    ASSERT_TRUE(got.data);
    // Type 5 is sent in the middle on purpose. Were it let through, the first four received would
    // be 0, 4, 5, 1 and the comparison would fail, even though the wait ends at four events.
    for (int type : {0, 4, 5, 1, 3})
        ZBIntegrationPlugin::deliverPlaybackEvent(got.data, {type, 1.0f, 1.0f});
    ASSERT_TRUE(drainUntil([&] { return client->receivedEvents().size() >= 4; }));
    // The position report (5) reaches only clients that ask for it.
    EXPECT_EQ(client->receivedEvents(), (std::vector<int>{0, 4, 1, 3}));
}

TEST_F(ServiceClientFrame, TheStartUpNotifiesOnTheGivenQueueAndTheFolderIsMadeOnRequest)
{
    TempFolder temp;
    struct Case {
        const char* name;
        bool makeFolder;
        bool withNotify;
    };
    const Case cases[] = {{"folder made, notified", true, true}, {"folder left alone, no callback", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the folder name, so each case starts with a folder that does
        // not exist yet.
        const std::string folder = temp / c.name;
        std::vector<std::pair<int, std::string>> notes;
        DummyServiceClient::Hand hand;
        hand.folder = ZBString(folder);
        if (c.withNotify)
            hand.notify = [&](ZBServiceClientFrame::NotificationType type, ZBString text) {
                notes.emplace_back(int(type), text.toStdString());
                return true;
            };
        // Set in both cases, so the second one shows that a queue without a callback is accepted
        // and nothing is notified.
        hand.notifyQueue = &queue;
        auto shape = DummyServiceClient::shapeWith(10);
        shape.makeFolder = c.makeFolder;
        auto client = std::make_unique<DummyServiceClient>(DummyServiceClient::configFor(server.baseUrl()), shape,
                                                           10 << 20, hand);
        // Checked straight after construction, before anything is drained: the folder must exist
        // by the time the constructor returns.
        EXPECT_EQ(isDirectory(ZBString(folder)), c.makeFolder);
        // The path was handed over without a trailing slash and is expected back with one, whether
        // or not the folder was made.
        EXPECT_EQ(client->getFolder().toStdString(), folder + "/");
        // The start-up task has run once a request posted after it answered.
        bool answered = false;
        client->echo(1, [&](bool, ZBString, int) {
            answered = true;
            return true;
        }, &queue);
        ASSERT_TRUE(drainUntil([&] { return answered; }));
        // One more pass, so that a surplus notification still in the queue would land in notes and
        // break the exact comparison.
        queue.runPending();
        if (c.withNotify) {
            EXPECT_EQ(notes, (std::vector<std::pair<int, std::string>>{{0, "connected"}}));
        } else {
            EXPECT_TRUE(notes.empty());
        }
    }
}

}  // namespace
