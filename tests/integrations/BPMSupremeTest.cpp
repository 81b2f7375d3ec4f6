/*
 * Runs the real BPM Supreme client against a local test server and checks the requests it sends,
 * the answers its callbacks get, and what it leaves in the settings store and the track library.
 * Each helper starts an asynchronous call and then pumps `queue` on the test's thread until the
 * callback has answered, so a test reads as a plain sequence. Routes have to be set before the
 * call that needs them. startClient only gets a client past its start-up check, while connect also
 * signs it in. A test that makes several clients destroys the old one and removes data.db in
 * between, so that no session carries over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codecs/TagField.h"
#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBMemoryIStream.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBSQLiteSimple.h"
#include "database/ZBSettingsCipherPair.h"
#include "integrations/bpmsupreme/ZBBPMSupreme.h"
#include "net/storedValueCipher.h"
#include "tests/common/TempFolder.h"
#include "tests/support/BPMSupremeFixtures.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/ManualServiceClock.h"
#include "tests/support/ServiceTestServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using Playlist = ZBBPMSupreme::Playlist;

constexpr const char* kEmail = "dj@example.com";
// The quote must be escaped in the sign-in's JSON body, while the space and the ampersand must
// arrive unchanged.
constexpr const char* kPassword = "p&ss w\"rd";
// Seeded as the stored device id, so that the whole sign-in body can be compared with a fixed
// text.
constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// `answered` is what the helpers wait for. It keeps a call that failed apart from one that never
// called back.
struct Result {
    bool answered = false;
    bool ok = false;
    std::string error;
};

struct ListResult : Result {
    // The playlist is set for failed requests too: it then has its name and no tracks.
    std::shared_ptr<Playlist> playlist;
};

struct ListsResult : Result {
    std::shared_ptr<std::list<Playlist>> lists;
};

// Completions are counted instead of flagged, so that a second answer to the same download shows
// up.
struct Fetch {
    int doneCalls = 0;
    std::vector<float> progress;
    std::shared_ptr<std::istream> stream;
    std::shared_ptr<ZBIntegrationPluginData> data;
    std::string error;
};

// Gives "" for a null stream as well as for another stream type, so a failed download can be
// compared with an empty expected text.
std::string bytesOf(const std::shared_ptr<std::istream>& stream)
{
    auto* memory = dynamic_cast<ZBMemoryIStream*>(stream.get());
    return memory ? std::string(static_cast<const char*>(memory->getData()), size_t(memory->getSize())) : "";
}

// Gives each test its own folder, server and queue. The client's callbacks run on the test's
// thread, inside queue.runPending(), and so write the results without a lock.
class BPMSupreme : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        // The account answer is the same for all tests, so those that are not about the account
        // need not set it.
        server.route("GET", "/v1/users/me",
                     ServiceAnswer::json(200, "{\"data\":{\"id\":77,\"email\":\"dj@example.com\"}}"));
    }
    void TearDown() override
    {
        // The client goes first, while the server and the queue it uses still exist.
        client.reset();
        server.stop();
    }

    std::string dataFile() const { return folder / "data.db"; }

    // Values in the client's settings store before it starts.
    void seedStore(const std::vector<std::pair<std::string, std::string>>& values)
    {
        // A second store object on the client's own file, using the same settings ciphers. It
        // lives only for this call, so a seeded file is complete before a client opens it.
        ZBSQLiteSimple store(getSettingsCipherPair(), {encryptTextValue, decryptTextValue});
        ASSERT_TRUE(store.init(dataFile().c_str()));
        for (const auto& [name, value] : values)
            ASSERT_TRUE(store.setValue(name, value, true));
    }
    // A stored value, deciphered or as stored; "" when absent.
    std::string storedValue(const std::string& name, bool decipher = true)
    {
        ZBSQLiteSimple store(getSettingsCipherPair(), {encryptTextValue, decryptTextValue});
        // A store that cannot be opened gives a text of its own. With "" it would look like an
        // absent value, and the checks that a sign-out cleared the session would pass.
        if (!store.init(dataFile().c_str()))
            return "<no store>";
        std::string value;
        store.getValue(name, &value, "", decipher);
        return value;
    }

    void makeClient(ZBServiceConfig config)
    {
        // startClient waits for the first note, so notes from an earlier client would end that
        // wait at once.
        notes.clear();
        // The new client is built before the assignment destroys the old one. Tests that make
        // another client therefore reset `client` first, so that two never share one data.db.
        client = std::make_unique<ZBBPMSupreme>(
            ZBString(folder.path()), ZBString("Norvik Decks x64"), ZBString("3.20.7.0"),
            [this](ZBServiceClientFrame::NotificationType type, ZBString text) {
                notes.emplace_back(int(type), text.toStdString());
                return true;
            },
            &queue, std::move(config));
    }
    void makeClient() { makeClient(bpmfixture::configFor(server)); }
    // Made and through its start-up check.
    void startClient(ZBServiceConfig config)
    {
        makeClient(std::move(config));
        // The start-up check ends with a notification even when nothing is stored, which makes the
        // first note the sign that the client is ready.
        ASSERT_TRUE(drainUntil([&] { return !notes.empty(); }));
    }
    void startClient() { startClient(bpmfixture::configFor(server)); }

    // Runs the queue until `ready` holds, or gives false after the limit. `ready` is tested after
    // each run and before the deadline, so an answer that arrives in the last round still counts,
    // and even a zero limit gets one round.
    template <class Ready>
    bool drainUntil(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto deadline = Clock::now() + limit;
        while (true) {
            queue.runPending();
            if (ready())
                return true;
            if (Clock::now() > deadline)
                return false;
            // The requests are worked on by other threads; giving up the time slice lets them get
            // on while the queue is empty.
            std::this_thread::yield();
        }
    }

    // Signs in and waits for the answer. A refused sign-in answers as well, so callers have to
    // look at `ok`. The empty defaults suit the automatic sign-in, which takes what it needs from
    // the store.
    Result login(bool autoLogin, const char* email = "", const char* password = "")
    {
        Result result;
        client->login(autoLogin, ZBString(email), ZBString(password), nullptr,
                      [&](int, double, bool ok, ZBString error) {
                          result = {true, ok, error.toStdString()};
                          return true;
                      },
                      &queue);
        EXPECT_TRUE(drainUntil([&] { return result.answered; }));
        return result;
    }
    // Started and signed in with e-mail and password.
    void connect(bool hqAllowed = false)
    {
        // The route must stand before the sign-in posts to it. The quality permission travels in
        // this answer, so it belongs to the session and stays the same until a new sign-in.
        server.route("POST", "/v1/login", ServiceAnswer::json(200, bpmfixture::signInAnswer("tok-1", hqAllowed)));
        startClient();
        const Result result = login(false, kEmail, kPassword);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_TRUE(client->isConnected());
    }

    // Takes the request as a function that receives the finished callback. Crate, link and search
    // requests differ in their arguments but can share one way of recording and awaiting the
    // answer.
    ListResult awaitList(const std::function<void(ZBBPMSupreme::PlaylistCallback)>& request)
    {
        ListResult result;
        request([&](bool ok, ZBString error, std::shared_ptr<Playlist> playlist) {
            result.answered = true;
            result.ok = ok;
            result.error = error.toStdString();
            result.playlist = std::move(playlist);
            return true;
        });
        EXPECT_TRUE(drainUntil([&] { return result.answered; }));
        return result;
    }
    ListResult crate()
    {
        return awaitList([&](auto done) { client->getCrate(done, &queue); });
    }
    ListResult listAt(const std::string& path)
    {
        // The client expects a complete address here, just as the chart lists supply it, so the
        // test server's base is put in front.
        return awaitList([&](auto done) { client->getPlaylistFromURL(server.baseUrl() + path, done, &queue); });
    }
    ListsResult charts(int kind)
    {
        ListsResult result;
        // All three chart requests take the same callback type, so one recorder serves whichever
        // `kind` selects. A kind that is neither of the first two asks for the new releases.
        auto done = [&](bool ok, ZBString error, std::shared_ptr<std::list<Playlist>> lists) {
            result.answered = true;
            result.ok = ok;
            result.error = error.toStdString();
            result.lists = std::move(lists);
            return true;
        };
        if (kind == ZBBPMSupreme::kTopDownloads)
            client->getTopDownloads(done, &queue);
        else if (kind == ZBBPMSupreme::kRadioCharts)
            client->getRadioCharts(done, &queue);
        else
            client->getNewReleases(done, &queue);
        EXPECT_TRUE(drainUntil([&] { return result.answered; }));
        return result;
    }

    // Downloads one track and returns at the first completion; progress reports alone do not end
    // the wait. The callbacks write through `into`, so it has to outlive the client's work on the
    // download. `onProgress` gets the cancel flag, through which a test can stop the transfer.
    void fetch(const std::string& link, Fetch* into,
               std::function<void(const std::shared_ptr<std::atomic<bool>>&)> onProgress = nullptr)
    {
        client->getTrack(
            ZBString(link), 0,
            [into](std::shared_ptr<std::istream> stream, std::shared_ptr<ZBIntegrationPluginData> data, ZBString error) {
                ++into->doneCalls;
                into->stream = std::move(stream);
                into->data = std::move(data);
                into->error = error.toStdString();
                return true;
            },
            [into, onProgress](float progress, std::shared_ptr<std::atomic<bool>> cancel) {
                into->progress.push_back(progress);
                if (onProgress)
                    onProgress(cancel);
                return true;
            },
            &queue);
        EXPECT_TRUE(drainUntil([&] { return into->doneCalls > 0; }));
    }

    // Compares the path without its query, so a lookup sent with parameters is still found. The
    // recorded order is kept.
    std::vector<RecordedRequest> requestsTo(const std::string& path) const
    {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests())
            if (request.path == path)
                found.push_back(request);
        return found;
    }

    // Reads from the program-wide library, which the fixture does not empty. A known track is not
    // overwritten, so each test that checks tags uses song numbers of its own, such as 91001,
    // 92001 and 93001.
    static TZBDatabaseTrack libraryRecord(int id)
    {
        TZBDatabaseTrack record;
        ZBDatabase::getInstance()->getTrack(id, &record);
        return record;
    }

    // Members are destroyed from the last to the first, so the client goes before the queue, the
    // server and the folder that it depends on.
    TempFolder folder;
    ServiceTestServer server{true};
    ZBDispatchQueueSimple queue{"bpm-test", false};
    std::vector<std::pair<int, std::string>> notes;
    std::unique_ptr<ZBBPMSupreme> client;
};

TEST_F(BPMSupreme, AFreshStartMakesADeviceIdAndReportsDisconnectedWithoutARequest)
{
    const std::string log = capturedLog([&] {
        makeClient();
        ASSERT_TRUE(drainUntil([&] { return !notes.empty(); }));
    });
    EXPECT_EQ(notes, (std::vector<std::pair<int, std::string>>{{0, "disconnected"}}));
    EXPECT_TRUE(logContains(log, "bpmsupreme: cannot connect ('')")) << log;
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(client->getState(), 0);
    // A living client can be found by its name and by its track links. Destroying it takes it out
    // again, as the last check of this test shows.
    EXPECT_EQ(ZBIntegrationPlugin::findByName("bpmsupreme").get(), client.get());
    EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("bpmsupreme://track/1_2")).get(), client.get());
    EXPECT_EQ(client->getRegisterURL().toStdString(), "https://pool.example.invalid/");
    EXPECT_EQ(client->getResetPasswordURL().toStdString(), "https://pool.example.invalid/");
    client.reset();
    // The device id is made on the first start and kept. Its text form has 32 hexadecimal digits
    // and 4 hyphens, together 36 characters.
    EXPECT_EQ(storedValue("uui").size(), 36u);
    EXPECT_EQ(ZBIntegrationPlugin::findByName("bpmsupreme").get(), nullptr);
}

TEST_F(BPMSupreme, AnExplicitSignInSendsTheDeviceAndKeepsTheSessionEnciphered)
{
    seedStore({{"uui", kUuid}});
    server.route("POST", "/v1/login", ServiceAnswer::json(200, bpmfixture::signInAnswer("tok-1", true)));
    server.route("GET", "/v1/crate", ServiceAnswer::json(200, "{\"data\":[]}"));
    startClient();
    std::string log = capturedLog([&] {
        const Result result = login(false, kEmail, kPassword);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.error, "");
    });
    EXPECT_EQ(notes.back(), (std::pair<int, std::string>{0, "connected"}));

    const auto posts = requestsTo("/v1/login");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    // Spaces in the program name become underscores, so "Norvik Decks x64" is sent as
    // Norvik_Decks_x64, both here and in the User-Agent. The password's quote is escaped and its
    // ampersand is not.
    EXPECT_EQ(posts[0].body,
              std::string("{\"email\":\"dj@example.com\",\"password\":\"p&ss w\\\"rd\",\"device\":{") +
                  "\"app_type\":\"Norvik_Decks_x64\",\"app_version\":\"3.20.7.0\",\"build_version\":\"0\"," +
                  "\"device_uuid\":\"" + kUuid + "\",\"debug\":\"true\"}}");
    EXPECT_EQ(posts[0].header("User-Agent"), "Norvik_Decks_x64/windows/3.20.7.0");
    EXPECT_EQ(posts[0].header("Accept"), "application/json");
    EXPECT_EQ(posts[0].header("Content-type"), "application/json");
    // There is no session token before the sign-in has been answered, so this request must go out
    // unsigned.
    EXPECT_FALSE(posts[0].hasHeader("Authorization"));

    for (const auto& [name, plain] : {std::pair<std::string, std::string>{"stk", "tok-1"}, {"eml", kEmail},
                                      {"pss", kPassword}}) {
        EXPECT_EQ(storedValue(name), plain) << name;
        // Reads the same value without deciphering. If it equalled the plain text, the token or
        // the password would be lying readable in the file.
        EXPECT_NE(storedValue(name, false), plain) << name << " is kept enciphered";
    }

    // Later calls are signed; a second sign-in only refreshes the account.
    log += capturedLog([&] {
        EXPECT_TRUE(crate().ok);
        const size_t notesBefore = notes.size();
        EXPECT_TRUE(login(false, kEmail, kPassword).ok);
        // The client was connected already, so the second sign-in succeeds without another
        // "connected" note, and the check below finds no second post.
        EXPECT_EQ(notes.size(), notesBefore);
    });
    EXPECT_EQ(requestsTo("/v1/crate").at(0).header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(requestsTo("/v1/login").size(), 1u);
    // How often the account is read is left open; only that it is read at all matters here.
    EXPECT_GE(requestsTo("/v1/users/me").size(), 1u);
    // The fragment avoids the ampersand and the quote, whose written form depends on the escaping.
    // It therefore matches the password both raw and as JSON.
    EXPECT_FALSE(logContains(log, "ss w")) << "the password is never logged";
}

TEST_F(BPMSupreme, AutomaticSignInTriesTheTokenThenTheStoredCredentials)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> stored;
        // The service's reply to the check of a stored token: 200 accepts it, while 401 sends the
        // client on to the stored e-mail and password.
        int membershipStatus;
        bool ok;
        const char* error;
        // Sign-in posts expected: none while the token holds, one when it is refused, and none
        // when there are no credentials to send.
        size_t posts;
    };
    const Case cases[] = {
        {"valid token", {{"stk", "tok-old"}}, 200, true, "", 0},
        {"token refused", {{"stk", "tok-old"}, {"eml", kEmail}, {"pss", kPassword}}, 401, true, "", 1},
        {"nothing stored", {}, 200, false, "cannot auto-login", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.reset();
        notes.clear();
        server.clearRequests();
        // Without this the previous case would leak in. The refused-token case leaves a new token
        // and credentials behind, and "nothing stored" would then sign in.
        std::filesystem::remove(dataFile());
        seedStore(c.stored);
        server.route("GET", "/v1/users/me/membership",
                     c.membershipStatus == 200 ? ServiceAnswer::json(200, "{\"data\":{\"status\":\"active\"}}")
                                               : ServiceAnswer::json(401, "{\"error\":{\"message\":\"expired\"}}"));
        server.route("POST", "/v1/login", ServiceAnswer::json(200, bpmfixture::signInAnswer("tok-new")));
        // The store is seeded and the routes are set before this line, because the client opens
        // its store as it starts.
        startClient();
        const Result result = login(true);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(client->isConnected(), c.ok);
        const auto posts = requestsTo("/v1/login");
        ASSERT_EQ(posts.size(), c.posts);
        if (c.posts) {
            EXPECT_NE(posts[0].body.find("\"email\":\"dj@example.com\""), std::string::npos);
        }
    }
}

TEST_F(BPMSupreme, ARateLimitWaitsAtMostThreeTimesAndEndsAtDestruction)
{
    struct Case {
        const char* name;
        std::vector<ServiceAnswer> answers;
        bool ok;
        const char* error;
        size_t waits;
    };
    // A wait follows each 429 until three have been spent, and then the request fails. One refusal
    // costs one wait and two requests; endless refusals cost three waits and four requests. The
    // second case lists a single answer, which the server goes on repeating.
    const Case cases[] = {
        {"429 then 200", {ServiceAnswer::json(429, "{}"), ServiceAnswer::json(200, "{\"data\":[]}")}, true, "", 1},
        {"429 for ever", {ServiceAnswer::json(429, "{}")}, false, "rate limit reached", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.reset();
        std::filesystem::remove(dataFile());
        server.clearRequests();
        // A new clock for each case, so its recorded waits start empty. It notes the waits without
        // the test having to sit through them.
        auto clock = std::make_shared<ManualServiceClock>();
        server.route("POST", "/v1/login", ServiceAnswer::json(200, bpmfixture::signInAnswer("tok-1")));
        server.routeSequence("GET", "/v1/crate", c.answers);
        startClient(bpmfixture::configFor(server, 10, clock));
        ASSERT_TRUE(login(false, kEmail, kPassword).ok);
        const ListResult result = crate();
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.error, c.error);
        // Expects `waits` entries of 10 each, the length passed to configFor: {10} for the first
        // case and {10, 10, 10} for the second.
        EXPECT_EQ(clock->recordedWaits(), std::vector<int64_t>(c.waits, 10));
        EXPECT_EQ(requestsTo("/v1/crate").size(), c.waits + 1);
    }

    // The real wait of a busy service does not hold the program's shutdown.
    client.reset();
    std::filesystem::remove(dataFile());
    server.clearRequests();
    server.route("GET", "/v1/crate", ServiceAnswer::json(429, "{}"));
    startClient(bpmfixture::configFor(server, 10250));
    ASSERT_TRUE(login(false, kEmail, kPassword).ok);
    bool answered = false;
    client->getCrate([&](bool, ZBString, std::shared_ptr<Playlist>) { return answered = true; }, &queue);
    // The client must have its first 429 on the way before it is destroyed; otherwise there would
    // be no wait to interrupt.
    ASSERT_TRUE(drainUntil([&] { return !requestsTo("/v1/crate").empty(); }));
    const auto destroying = Clock::now();
    client.reset();
    // bench/integrations/service_clients.cpp holds the 100 ms target; a loaded test machine gets a margin,
    // far below the wait itself.
    EXPECT_LT(Clock::now() - destroying, std::chrono::milliseconds(1000));
}

TEST_F(BPMSupreme, ServiceErrorsBecomeTheCallersErrorText)
{
    struct Case {
        int status;
        const char* body;
        bool ok;
        const char* error;
    };
    // The body decides before most status codes do. An error object fails even with status 200,
    // and a list passes even with 500, but 403 is refused whatever it carries. An error without a
    // usable message becomes "unknown error". Valid JSON that is not an object counts as
    // unparsable, and an empty body counts as no answer from the server.
    const Case cases[] = {
        {200, "{\"error\":{\"message\":\"Crate is locked\"}}", false, "Crate is locked"},
        {200, "{\"error\":{\"message\":\"\"}}", false, "unknown error"},
        {200, "{\"error\":{}}", false, "unknown error"},
        {200, "\"just a text\"", false, "failed to parse server response data"},
        {200, "42", false, "failed to parse server response data"},
        {200, "{not json", false, "failed to parse server response data"},
        {500, "{\"error\":{\"message\":\"backend down\"}}", false, "backend down"},
        {500, "{\"data\":[]}", true, ""},
        {403, "{\"data\":[]}", false, "forbidden"},
        {200, "", false, "no Internet or server not responding"},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        server.route("GET", "/v1/crate", ServiceAnswer::json(c.status, c.body));
        const ListResult result = crate();
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.error, c.error);
        // Callers get a named, empty crate on failure and need no separate path for a null list.
        ASSERT_TRUE(result.playlist);
        EXPECT_EQ(result.playlist->name.toStdString(), "Crate");
        EXPECT_TRUE(result.playlist->tracks.empty());
    }

    // A sign-in answered without a session token is no connection.
    ASSERT_TRUE([&] {
        // The sign-out comes first because a sign-in on a connected client only refreshes the
        // account and would never reach the answers routed below.
        bool done = false;
        client->logout(true, [&](int, double, bool, ZBString) { return done = true; }, &queue);
        return drainUntil([&] { return done; });
    }());
    // Signing out clears the token and the password but keeps the device id, so the next sign-in
    // still comes from the same device.
    EXPECT_EQ(storedValue("stk"), "");
    EXPECT_EQ(storedValue("pss"), "");
    EXPECT_NE(storedValue("uui"), "");
    // The data holds no token in either body. The service's own message is passed on when there is
    // one; otherwise the text is "unknown error".
    for (const auto& [body, error] : {std::pair<std::string, std::string>{"{\"data\":{\"user\":{}}}", "unknown error"},
                                      {"{\"message\":\"Account suspended\",\"data\":{}}", "Account suspended"}}) {
        server.route("POST", "/v1/login", ServiceAnswer::json(200, body));
        const size_t notesBefore = notes.size();
        const Result result = login(false, kEmail, kPassword);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, error);
        EXPECT_FALSE(client->isConnected());
        // A failed sign-in is reported through its own callback alone. The client was not
        // connected before, so there is no change of state to announce.
        EXPECT_EQ(notes.size(), notesBefore);
        EXPECT_EQ(storedValue("stk"), "");
    }
}

TEST_F(BPMSupreme, ChartListsComeFromTheCategoriesFetchedOnce)
{
    // The second entry has no id and must be left out. Together with the one audio category that
    // makes two lists, not three.
    server.route("GET", "/v1/categories/video",
                 ServiceAnswer::json(200, "{\"data\":[{\"id\":3,\"name\":\"Video Hits\",\"type\":\"video\","
                                          "\"slug\":\"hits\"},{\"name\":\"no id\",\"type\":\"video\",\"slug\":\"x\"}]}"));
    server.route("GET", "/v1/categories/audio",
                 ServiceAnswer::json(200, "{\"data\":[{\"id\":4,\"name\":\"Audio Pop\",\"type\":\"audio\","
                                          "\"slug\":\"pop\"}]}"));
    connect();
    struct Case {
        int kind;
        const char* video;
        const char* audio;
    };
    // Top downloads put the category's slug into the path, while the other two kinds pass it as a
    // query parameter. The category's type selects the video or the audio address.
    const Case cases[] = {
        {ZBBPMSupreme::kTopDownloads, "/v1/categories/hits/topdownloads/video", "/v1/categories/pop/topdownloads/audio"},
        {ZBBPMSupreme::kRadioCharts, "/v1/radiocharts/video?category=hits", "/v1/radiocharts/audio?category=pop"},
        {ZBBPMSupreme::kNewReleases, "/v1/newreleases/video?category=hits", "/v1/newreleases/audio?category=pop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const ListsResult result = charts(c.kind);
        ASSERT_TRUE(result.ok) << result.error;
        // Video categories come before audio ones, so front() is the video list and back() the
        // audio one.
        ASSERT_EQ(result.lists->size(), 2u);
        EXPECT_EQ(result.lists->front().url.toStdString(), server.baseUrl() + c.video);
        EXPECT_EQ(result.lists->front().name.toStdString(), "Video Hits");
        // A chart list is only a link at this point. Its tracks come later, when that address is
        // requested.
        EXPECT_FALSE(result.lists->front().loaded);
        EXPECT_EQ(result.lists->back().url.toStdString(), server.baseUrl() + c.audio);
    }
    // Three kinds of chart were asked for, yet the categories were read once and then reused.
    EXPECT_EQ(requestsTo("/v1/categories/video").size(), 1u);
    EXPECT_EQ(requestsTo("/v1/categories/audio").size(), 1u);
}

TEST_F(BPMSupreme, CategoriesWithoutIdsGiveNoLists)
{
    server.route("GET", "/v1/categories/video", ServiceAnswer::json(200, "{\"data\":[{\"name\":\"a\"}]}"));
    server.route("GET", "/v1/categories/audio", ServiceAnswer::json(200, "{\"data\":[]}"));
    connect();
    // The only video entry has no id and the audio list is empty. With nothing left to build from,
    // the request fails instead of succeeding with an empty result.
    EXPECT_FALSE(charts(ZBBPMSupreme::kRadioCharts).ok);
}

TEST_F(BPMSupreme, SongsBecomeOneLibraryTrackPerVersion)
{
    // Three versions of the first song take the media numbers 500 to 502, the null entry is
    // skipped, and the second song adds one. That makes the 3 + 0 + 1 = 4 tracks expected below.
    const std::string page = "{\"data\":[" + bpmfixture::song(91001, 500, 3) + ",null," +
                             bpmfixture::song(91002, 600, 1, 0, "ViDeO") + "]}";
    server.route("GET", "/v1/lists/a", ServiceAnswer::json(200, page));
    connect();
    const ListResult first = listAt("/v1/lists/a");
    ASSERT_TRUE(first.ok) << first.error;
    // A list fetched by its address has no name of its own and gets this placeholder.
    EXPECT_EQ(first.playlist->name.toStdString(), "n/a");
    ASSERT_EQ(first.playlist->tracks.size(), 4u);
    std::vector<int> ids;
    for (const ZBListItem& item : first.playlist->tracks)
        ids.push_back(item.id);

    const TZBDatabaseTrack version2 = libraryRecord(ids[1]);
    // The link joins the song number and the media number with an underscore. It identifies one
    // version, so the second version of song 91001 ends in 501.
    EXPECT_EQ(version2.tags[TAG_FILENAME].toStdString(), "bpmsupreme://track/91001_501");
    EXPECT_EQ(version2.tags[TAG_ARTIST].toStdString(), "Kite Harbour");
    EXPECT_EQ(version2.tags[TAG_TITLE].toStdString(), "Salt Lines (Version 2)");
    EXPECT_EQ(version2.tags[TAG_GENRE].toStdString(), "House");
    EXPECT_EQ(version2.tags[TAG_BPM].toStdString(), "128.0");
    EXPECT_EQ(version2.tags[TAG_COMMENT].toStdString(), "Version 2");
    EXPECT_EQ(version2.tags[TAG_TRACK].toStdString(), "2");
    EXPECT_EQ(version2.tags[TAG_ALBUM].toStdString(), "BPM Supreme");
    EXPECT_EQ(version2.imgurl.toStdString(), "https://img.example.invalid/91001.jpg");
    EXPECT_EQ(version2.ostatus, 4);
    EXPECT_EQ(version2.mediatype, 0);
    EXPECT_NE(version2.pitch_key, 0);
    EXPECT_EQ(libraryRecord(ids[0]).tags[TAG_FILENAME].toStdString(), "bpmsupreme://track/91001_500");
    EXPECT_EQ(libraryRecord(ids[2]).tags[TAG_FILENAME].toStdString(), "bpmsupreme://track/91001_502");
    const TZBDatabaseTrack video = libraryRecord(ids[3]);
    // The type was written "ViDeO" in the answer, so its case must not matter.
    EXPECT_EQ(video.mediatype, 1);
    EXPECT_EQ(video.tags[TAG_BPM].toStdString(), "");

    // A known song met again adds nothing and changes nothing.
    server.route("GET", "/v1/lists/b",
                 ServiceAnswer::json(200, "{\"data\":[" + bpmfixture::song(91001, 500, 3, 90, "audio", "Other") + "]}"));
    // The library is shared and may hold tracks from other tests, so only the difference is
    // meaningful.
    const int countBefore = ZBDatabase::getInstance()->getTrackCount();
    const ListResult again = listAt("/v1/lists/b");
    ASSERT_EQ(again.playlist->tracks.size(), 3u);
    EXPECT_EQ(again.playlist->tracks.front().id, ids[0]);
    EXPECT_EQ(ZBDatabase::getInstance()->getTrackCount(), countBefore);
    // The second answer named the artist "Other" for the same media numbers. The stored record
    // wins, so the first artist stays.
    EXPECT_EQ(libraryRecord(ids[0]).tags[TAG_ARTIST].toStdString(), "Kite Harbour");
}

TEST_F(BPMSupreme, CrateEntriesSplitTheSongNameWhenTheArtistIsMissing)
{
    server.route("GET", "/v1/crate",
                 ServiceAnswer::json(200, "{\"data\":[{\"id\":701,\"tag_name\":\"Clean\",\"position\":2,\"album\":{"
                                          "\"id\":92001,\"song_name\":\"Mara Vell - Tidewater\",\"bpm_count\":121}},"
                                          "{\"id\":702,\"track_name_full\":\"Tidewater (Dub)\",\"album\":{\"id\":92001,"
                                          "\"artist\":\"Mara Vell\",\"song_name\":\"Tidewater\"}},"
                                          "{\"id\":703}]}"));
    connect();
    const ListResult result = crate();
    ASSERT_TRUE(result.ok) << result.error;
    // The third entry has no album and so no song to link to; it is dropped.
    ASSERT_EQ(result.playlist->tracks.size(), 2u);
    const TZBDatabaseTrack split = libraryRecord(result.playlist->tracks.front().id);
    // For a crate entry the song number is the album's id and the media number is the entry's own
    // id, hence 92001_701.
    EXPECT_EQ(split.tags[TAG_FILENAME].toStdString(), "bpmsupreme://track/92001_701");
    // No artist was sent, so the song name "Mara Vell - Tidewater" is split at its dash: the left
    // part becomes the artist and the right part the title.
    EXPECT_EQ(split.tags[TAG_ARTIST].toStdString(), "Mara Vell");
    EXPECT_EQ(split.tags[TAG_TITLE].toStdString(), "Tidewater");
    EXPECT_EQ(split.tags[TAG_COMMENT].toStdString(), "Clean");
    EXPECT_EQ(split.tags[TAG_TRACK].toStdString(), "2");
    EXPECT_EQ(split.tags[TAG_BPM].toStdString(), "121.0");
    // The full track name takes precedence over the album's plain song name, which was just
    // "Tidewater".
    EXPECT_EQ(libraryRecord(result.playlist->tracks.back().id).tags[TAG_TITLE].toStdString(), "Tidewater (Dub)");
}

TEST_F(BPMSupreme, RequestsWhileDisconnectedAnswerNotConnected)
{
    // Only started, not signed in, so each of the requests below has to be refused by the client
    // itself.
    startClient();
    const ListResult crateResult = crate();
    const ListResult list = listAt("/v1/lists/a");
    const ListResult search = awaitList([&](auto done) { client->getSearchResults(ZBString("x"), done, &queue); });
    for (const auto& [result, name] : {std::pair<const ListResult*, const char*>{&crateResult, "Crate"},
                                       {&list, "n/a"}, {&search, "BPM Supreme Search Results"}}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(result->ok);
        EXPECT_EQ(result->error, "not connected");
        ASSERT_TRUE(result->playlist);
        EXPECT_EQ(result->playlist->name.toStdString(), name);
        EXPECT_TRUE(result->playlist->tracks.empty());
    }
    const ListsResult chartsResult = charts(ZBBPMSupreme::kTopDownloads);
    EXPECT_FALSE(chartsResult.ok);
    EXPECT_EQ(chartsResult.error, "not connected");
    Fetch fetched;
    fetch("bpmsupreme://track/1_2", &fetched);
    EXPECT_EQ(fetched.error, "not connected");
    // Nothing may reach the server, not even an unsigned attempt.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(BPMSupreme, ASearchArrivesAsTyped)
{
    server.route("GET", "/v1/search/video", ServiceAnswer::json(200, "{\"data\":[" + bpmfixture::song(93001, 800, 1) + "]}"));
    connect();
    // The ampersand, equals sign and question mark all have a meaning inside a query, and the last
    // word is "été" in UTF-8 bytes. All of it must be escaped to come through whole.
    const std::string typed = "Kite & Harbour =live? \xc3\xa9t\xc3\xa9";
    const ListResult result = awaitList([&](auto done) { client->getSearchResults(ZBString(typed), done, &queue); });
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.playlist->tracks.size(), 1u);
    const auto searches = requestsTo("/v1/search/video");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].queryValue("keywords"), typed);
    // An unescaped ampersand would have cut the text short and begun a second parameter.
    EXPECT_EQ(searches[0].query.size(), 1u);

    server.route("GET", "/v1/search/video", ServiceAnswer::json(502, "{\"error\":{\"message\":\"busy\"}}"));
    const ListResult failed = awaitList([&](auto done) { client->getSearchResults(ZBString("x"), done, &queue); });
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "busy");
}

TEST_F(BPMSupreme, TracksDownloadFromTheFileTheServiceNames)
{
    const std::string base = server.baseUrl();
    std::string file4096(4096, '\0');
    // The bytes repeat every 256 positions: 3, 10, 17 and so on. Each byte value occurs, the first
    // zero at index 219 (219 * 7 + 3 = 1536 = 6 * 256), so a copy that stopped at a zero byte
    // would come out too short.
    for (size_t i = 0; i < file4096.size(); ++i)
        file4096[i] = char(i * 7 + 3);
    server.route("GET", "/files/direct", ServiceAnswer::text(200, "direct-bytes", "audio/mpeg"));
    server.route("GET", "/files/alq", ServiceAnswer::text(200, "audio-lq", "audio/mpeg"));
    server.route("GET", "/files/ahq", ServiceAnswer::text(200, "audio-hq", "audio/mpeg"));
    server.route("GET", "/files/vlq", ServiceAnswer::text(200, "video-lq", "video/mp4"));
    server.route("GET", "/files/vhq", ServiceAnswer::text(200, "video-hq", "video/mp4"));
    server.route("GET", "/files/exact", ServiceAnswer::text(200, file4096, "audio/mpeg"));
    server.route("GET", "/files/missing", ServiceAnswer::text(404, "gone"));

    const auto media = [&](const std::string& data) { return ServiceAnswer::json(200, "{\"data\":" + data + "}"); };
    struct Case {
        const char* name;
        bool hqAllowed;
        std::string mediaAnswer;  // for media id 1
        std::string link;
        std::string bytes;        // "" for a failure
        // Also empty for "no url", which fails without a text. There the missing bytes are the
        // only sign of failure.
        std::string error;
    };
    // The order of choice is the direct address, then video, then audio. Within a medium, high
    // quality is used only if the account allows it and the file exists. "video over audio"
    // therefore gives video-lq although a high-quality video is offered, and "hq falls back" gives
    // audio-lq although the account allows more.
    const std::vector<Case> cases = {
        {"data url wins", true,
         "{\"url\":\"" + base + "/files/direct\",\"audioInfo\":{\"hq\":{\"mp3\":\"" + base + "/files/ahq\"}}}",
         "bpmsupreme://track/5_1", "direct-bytes", ""},
        {"video over audio", false,
         "{\"audioInfo\":{\"lq\":{\"mp3\":\"" + base + "/files/alq\"}},\"videoInfo\":{\"lq\":{\"mp4\":\"" + base +
             "/files/vlq\"},\"hq\":{\"mp4\":\"" + base + "/files/vhq\"}}}",
         "bpmsupreme://track/5_1", "video-lq", ""},
        {"high quality", true,
         "{\"audioInfo\":{\"lq\":{\"mp3\":\"" + base + "/files/alq\"},\"hq\":{\"mp3\":\"" + base + "/files/ahq\"}}}",
         "bpmsupreme://track/5_1", "audio-hq", ""},
        {"hq falls back", true, "{\"audioInfo\":{\"lq\":{\"mp3\":\"" + base + "/files/alq\"}}}",
         "bpmsupreme://track/5_1", "audio-lq", ""},
        {"404", false, "{\"url\":\"" + base + "/files/missing\"}", "bpmsupreme://track/5_1", "",
         "server: media not found (404)"},
        {"no url", false, "{\"audioInfo\":{}}", "bpmsupreme://track/5_1", "", ""},
        {"no underscore", false, "{\"url\":\"" + base + "/files/direct\"}", "bpmsupreme://track/51", "",
         "track format not valid"},
        // The media number goes into a signed-in request's path: only digits are taken.
        {"path after the id", false, "{\"url\":\"" + base + "/files/direct\"}",
         "bpmsupreme://track/5_1/../../users/me", "", "track format not valid"},
        {"letters in the id", false, "{\"url\":\"" + base + "/files/direct\"}", "bpmsupreme://track/5_1x", "",
         "track format not valid"},
        {"no song number", false, "{\"url\":\"" + base + "/files/direct\"}", "bpmsupreme://track/_1", "",
         "track format not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.reset();
        std::filesystem::remove(dataFile());
        server.route("GET", "/v1/media/1/play", media(c.mediaAnswer));
        connect(c.hqAllowed);
        // Forgets the start-up and sign-in requests, so that a refused link can be shown to have
        // caused none at all.
        server.clearRequests();
        Fetch fetched;
        fetch(c.link, &fetched);
        EXPECT_EQ(fetched.error, c.error);
        EXPECT_EQ(bytesOf(fetched.stream), c.bytes);
        if (!c.bytes.empty()) {
            auto* data = dynamic_cast<ZBBPMSupremeData*>(fetched.data.get());
            ASSERT_NE(data, nullptr);
            // In "track/5_1" the number before the underscore is the song and the one after it is
            // the media, which the play request is made for.
            EXPECT_EQ(data->media.songId, 5);
            EXPECT_EQ(data->media.mediaId, 1);
            EXPECT_EQ(data->owner.load(), client.get());
            const auto lookups = requestsTo("/v1/media/1/play");
            ASSERT_EQ(lookups.size(), 1u);
            EXPECT_EQ(lookups[0].rawQuery, "requestedProtection=query");
        }
        if (std::string(c.error) == "track format not valid") {
            EXPECT_TRUE(server.requests().empty());
        }
        // Exactly one answer, also after a refused file.
        queue.runPending();
        // Destroying the client and then running the queue once more brings out any completion
        // that was still pending, so a second answer would be counted.
        client.reset();
        queue.runPending();
        EXPECT_EQ(fetched.doneCalls, 1);
    }

    // A 4,096-byte file reports its progress once.
    std::filesystem::remove(dataFile());
    server.route("GET", "/v1/media/1/play", media("{\"url\":\"" + base + "/files/exact\"}"));
    connect();
    Fetch exact;
    fetch("bpmsupreme://track/5_1", &exact);
    EXPECT_EQ(bytesOf(exact.stream), file4096);
    // The comparison covers the whole list, so a repeated 1.0 after the last full block would fail
    // it.
    EXPECT_EQ(exact.progress, std::vector<float>{1.0f});
    const auto files = requestsTo("/files/exact");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].header("Accept"), "*/*");
    // The session token belongs to the service's own requests and must not be sent along to the
    // address of the file.
    EXPECT_FALSE(files[0].hasHeader("Authorization"));

    // The receiver cancels after the first report.
    server.route("GET", "/files/long", ServiceAnswer::seededBody(7, 4 << 20).withDrip(64 << 10, 5));
    server.route("GET", "/v1/media/2/play", media("{\"url\":\"" + base + "/files/long\"}"));
    Fetch canceled;
    // The body is 4 << 20 = 4,194,304 bytes, dripped out in pieces of 64 << 10 = 65,536. That is
    // 64 pieces, so the transfer is still running when the first report sets the flag.
    fetch("bpmsupreme://track/5_2", &canceled, [](const std::shared_ptr<std::atomic<bool>>& cancel) { cancel->store(true); });
    EXPECT_EQ(canceled.error, "download canceled");
    // A canceled download hands over no stream, not even the part that had already arrived.
    EXPECT_EQ(canceled.stream, nullptr);
    // Reports already on their way when the flag was set may still arrive; the file never completes.
    ASSERT_FALSE(canceled.progress.empty());
    EXPECT_LT(canceled.progress.back(), 1.0f);
}

}  // namespace
