/*
 * Checks the exchange the client repeats while connected: it posts a form with four JSON lists and
 * acts on the reply. The singer queue is sent whole each time, while decisions and missing tracks
 * wait in the client until an exchange succeeds and are then dropped. The reply can bring a new
 * songbook or new singer requests, which reach the host as notifications through the queue. Most
 * tests set the interval to a day and run each exchange by hand; the last one lets a short
 * interval run to see when a refused sign-in ends the exchanges.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "tests/integrations/BmqClientFixture.h"
#include "tests/support/ManualServiceClock.h"

namespace {

using namespace bmq_service;
using Entry = ZBKaraokeRequestBase::QueueEntry;

// An empty list is sent as "[]" and not left out, so these names are looped over wherever nothing
// should be pending.
constexpr const char* kEmptyLists[] = {"tracks_missing", "tracks_denied", "tracks_approved", "tracks_queue"};

// The track id can be the same for every entry because it does not appear in the text that is
// sent.
Entry entry(const std::string& singer, const std::string& file, float keyAdjust = 0.0f)
{
    Entry made;
    made.trackId = 7;
    made.singer = singer;
    made.filenameId = file;
    made.keyAdjust = keyAdjust;
    return made;
}

// A library track at a karaoke location of its own; its id.
int libraryTrack(const std::string& location)
{
    TZBDatabaseTrack record;
    record.tags[TAG_FILENAME] = ZBString(location);
    return ZBDatabase::getInstance()->addTrack(&record);
}

// The number of objects of a JSON array text; -1 when it is not one.
int arraySize(const std::string& text)
{
    cJSON* array = cJSON_Parse(text.c_str());
    // Text that does not parse gives a null pointer, which cJSON_IsArray answers with false, so it
    // ends up as -1 too.
    const int size = cJSON_IsArray(array) ? cJSON_GetArraySize(array) : -1;
    // Frees the whole tree, which is why the size is taken first; a null pointer is accepted.
    cJSON_Delete(array);
    return size;
}

// A connected client whose heartbeats the test runs itself, one exchange at a time.
class BmqHeartbeat : public BmqClientFixture {
protected:
    // Tokens and routes have to be in place before makeClient, which starts the sign-in. The
    // "connected" notice is consumed and the list cleared, so each test counts only the
    // notifications of its own exchanges.
    void SetUp() override
    {
        BmqClientFixture::SetUp();
        storeTokens("atk-heartbeat", "rtk-heartbeat");
        server.route("GET", kUserPath, userAnswer());
        server.route("POST", kHeartbeatPath, ServiceAnswer::json(200, "{}"));
        ZBServiceConfig config = configFor(server);
        // One day is 86400000 ms, which still fits an int and keeps the timer from slipping an
        // extra exchange between those a test runs itself.
        config.heartbeatMs = 24 * 3600 * 1000;
        makeClient(config);
        ASSERT_EQ(nextConnectionNotice(), "connected");
        notifications.clear();
    }

    // One exchange; answers its request as the service received it.
    RecordedRequest exchange()
    {
        // Atomic because the client's thread sets it while this thread polls it.
        std::atomic<bool> done{false};
        client->heartbeatOnQueue([&done] { done = true; });
        EXPECT_TRUE(drainUntil([&] { return done.load(); }));
        // Requests pile up over a test, so the newest one belongs to this exchange.
        const auto sent = requestsTo(kHeartbeatPath);
        // With nothing recorded the caller gets an empty request, whose fields fail its checks,
        // instead of back() on an empty list.
        return sent.empty() ? RecordedRequest() : sent.back();
    }
    // The answer stays in force until it is replaced, so a test that wants it once sets "{}"
    // before the following exchange.
    void answerNext(const std::string& body) { server.route("POST", kHeartbeatPath, ServiceAnswer::json(200, body)); }
};

TEST_F(BmqHeartbeat, WithNothingQueuedTheFormCarriesFourEmptyLists)
{
    const RecordedRequest sent = exchange();
    EXPECT_EQ(sent.header("Authorization"), "Bearer atk-heartbeat");
    EXPECT_EQ(formValue(sent, "action"), "heartbeat");
    for (const char* list : kEmptyLists)
        EXPECT_EQ(formValue(sent, list), "[]") << list;
}

TEST_F(BmqHeartbeat, TheQueueGoesWholeEveryTimeWithItsMembersInOrder)
{
    Entry playing = entry("Ann \"Mic\" Lee", "/karaoke/one.cdg", -1.5f);
    playing.playingNow = true;
    playing.artist = "Artist";
    playing.title = "Title";
    playing.discId = "SC-1";
    client->updateQueue({playing, entry("Bo", "/karaoke/two.cdg")});
    // Compared as one text, which fixes the order of the members, the escaping of quotes and the
    // number format: -1.5 stays as it is and 0.0 becomes 0.
    const std::string expected =
        "[{\"singer_name\":\"Ann \\\"Mic\\\" Lee\",\"filename_id\":\"/karaoke/one.cdg\",\"key_adjust\":-1.5,"
        "\"playing_now\":true,\"disc_id\":\"SC-1\",\"artist\":\"Artist\",\"title\":\"Title\"},"
        "{\"singer_name\":\"Bo\",\"filename_id\":\"/karaoke/two.cdg\",\"key_adjust\":0,\"playing_now\":false,"
        "\"disc_id\":\"\",\"artist\":\"\",\"title\":\"\"}]";
    EXPECT_EQ(formValue(exchange(), "tracks_queue"), expected);
    // Sending does not use up the queue; only updateQueue changes it, as the empty list below
    // shows.
    EXPECT_EQ(formValue(exchange(), "tracks_queue"), expected);
    client->updateQueue({});
    EXPECT_EQ(formValue(exchange(), "tracks_queue"), "[]");
}

TEST_F(BmqHeartbeat, DecisionsGoOnceWithTheNextExchange)
{
    const Entry song = entry("Cy", "/karaoke/three.cdg", 2.0f);
    client->approveOrDenyTrack(song, 0, true);
    // The same approval given twice is sent twice: decisions are not merged.
    client->approveOrDenyTrack(song, 0, true);
    client->approveOrDenyTrack(entry("Di", "/karaoke/four.cdg"), 1, false);
    // A removal travels in the denied list, behind the denial made before it.
    client->removeTrackFromQueue(entry("Ed", "/karaoke/five.cdg"), 2);
    // The operations that only log change nothing of what is sent.
    client->addTrackToQueue(song, 3);
    client->editTrackForSingerInQueue(song, 3);
    client->moveSingerInQueue(song, 3, 0);
    client->clearQueue();

    const RecordedRequest first = exchange();
    EXPECT_EQ(arraySize(formValue(first, "tracks_approved")), 2);
    const std::string denied = formValue(first, "tracks_denied");
    EXPECT_EQ(arraySize(denied), 2);
    // Compares positions in the text. If the first file were missing, find would return npos, the
    // largest value, and the check would fail.
    EXPECT_LT(denied.find("/karaoke/four.cdg"), denied.find("/karaoke/five.cdg"));
    // addTrackToQueue above left no entry here, since the sent queue comes from updateQueue alone.
    EXPECT_EQ(formValue(first, "tracks_queue"), "[]");

    const RecordedRequest second = exchange();
    for (const char* list : kEmptyLists)
        EXPECT_EQ(formValue(second, list), "[]") << list;
}

TEST_F(BmqHeartbeat, AFailedExchangeCarriesItsEntriesIntoTheNextOne)
{
    // The library has no such file, so the client notes the request as missing and reports it with
    // its next exchange, the one that is made to fail.
    answerNext("{\"new_requests\":[{\"singer\":{\"nickname\":\"Fay\"},\"track\":{\"filename_id\":\"/nowhere/x.cdg\"}}]}");
    exchange();
    client->approveOrDenyTrack(entry("Gus", "/karaoke/first.cdg"), 0, true);
    client->removeTrackFromQueue(entry("Hal", "/karaoke/gone.cdg"), 0);
    // The status is 200, yet the error in the body makes the exchange count as failed, so its
    // entries must be kept.
    server.route("POST", kHeartbeatPath, ServiceAnswer::json(200, "{\"error\":{\"message\":\"busy\"}}"));
    const RecordedRequest failed = exchange();
    EXPECT_EQ(arraySize(formValue(failed, "tracks_missing")), 1);

    // A decision taken after the failure goes after the ones that failed.
    client->approveOrDenyTrack(entry("Ivy", "/karaoke/second.cdg"), 1, true);
    answerNext("{}");
    const RecordedRequest retried = exchange();
    // Compared with the text of the failed request, so the entries come back unchanged and exactly
    // once.
    EXPECT_EQ(formValue(retried, "tracks_missing"), formValue(failed, "tracks_missing"));
    EXPECT_EQ(formValue(retried, "tracks_denied"), formValue(failed, "tracks_denied"));
    const std::string approved = formValue(retried, "tracks_approved");
    EXPECT_EQ(arraySize(approved), 2);
    EXPECT_LT(approved.find("/karaoke/first.cdg"), approved.find("/karaoke/second.cdg"));
    // Only the successful exchange empties the lists; an entry still here would reach the service
    // twice.
    const RecordedRequest after = exchange();
    for (const char* list : {"tracks_missing", "tracks_denied", "tracks_approved"}) {
        EXPECT_EQ(formValue(after, list), "[]") << list;
    }
}

TEST_F(BmqHeartbeat, OnlyANewSongbookIsStoredAndNotified)
{
    // The cases build on each other. Songbook 44 is already known, so venue 900 beside it is
    // ignored. The text "45" reads as 0, which differs from 44 and is announced. The notified
    // value is not the songbook number: it is 1 when a new venue id came along, as with 901, and
    // otherwise 0. Venue 902 without a songbook changes nothing, so the account stays 901.
    struct Case {
        const char* reply;
        std::vector<int> notifiedValues;   // NotifySongbookChanged values
        std::string accountId;
    } const cases[] = {
        {"{\"venue_id\":900,\"songbook_id\":44}", {}, "812"},
        {"{\"songbook_id\":\"45\"}", {0}, "812"},     // a text reads as 0
        {"{\"songbook_id\":50}", {0}, "812"},
        {"{\"venue_id\":901,\"songbook_id\":51}", {1}, "901"},
        {"{\"venue_id\":902}", {}, "901"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        answerNext(c.reply);
        notifications.clear();
        exchange();
        // Delivers what the exchange left in the queue, so a late notification is not charged to
        // the next case.
        queue.runPending();
        std::vector<int> values;
        for (const BmqNotification& note : notifications) {
            EXPECT_EQ(note.type, ZBKaraokeRequestBase::NotifySongbookChanged);
            EXPECT_EQ(note.text, "");
            values.push_back(note.value);
        }
        EXPECT_EQ(values, c.notifiedValues);
        EXPECT_EQ(client->getAccountId(), c.accountId);
    }
}

TEST_F(BmqHeartbeat, NewRequestsForLibraryFilesAreNotifiedAndOthersSentBackAsMissing)
{
    // Six requests come in and three are announced. A fractional key is cut toward zero, so -3.7
    // becomes -3, and a key that is not given counts as 0. The request with an empty nickname and
    // the one without a file name are dropped without a trace, while the one for an unknown file
    // goes back as missing.
    const std::string known = folder + "/known song.cdg";
    const int trackId = libraryTrack(known);
    ASSERT_GE(trackId, 0);
    answerNext("{\"new_requests\":["
               "{\"key_adjust\":2,\"singer\":{\"nickname\":\"Jo\"},\"track\":{\"filename_id\":\"" + known + "\"}},"
               "{\"key_adjust\":-3.7,\"singer\":{\"nickname\":\"Kim\"},\"track\":{\"filename_id\":\"" + known + "\"}},"
               "{\"singer\":{\"nickname\":\"Lu\"},\"track\":{\"filename_id\":\"" + known + "\"}},"
               "{\"singer\":{\"nickname\":\"\"},\"track\":{\"filename_id\":\"" + known + "\"}},"
               "{\"singer\":{\"nickname\":\"Max\"},\"track\":{}},"
               "{\"key_adjust\":1,\"singer\":{\"nickname\":\"Ned\"},\"track\":{\"filename_id\":\"/elsewhere/new.cdg\"}}"
               "]}");
    exchange();
    // Otherwise the second exchange would receive the same six requests again and double the
    // notifications.
    answerNext("{}");
    const RecordedRequest next = exchange();
    queue.runPending();

    // Asserted because the loop below indexes three entries.
    ASSERT_EQ(notifications.size(), 3u);
    const std::pair<const char*, float> expected[] = {{"Jo", 2.0f}, {"Kim", -3.0f}, {"Lu", 0.0f}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(notifications[i].type, ZBKaraokeRequestBase::NotifyNewRequest);
        EXPECT_EQ(notifications[i].text, expected[i].first);
        EXPECT_EQ(notifications[i].value, trackId);
        EXPECT_EQ(notifications[i].amount, expected[i].second);
    }
    EXPECT_EQ(formValue(next, "tracks_missing"),
              "[{\"singer_name\":\"Ned\",\"filename_id\":\"/elsewhere/new.cdg\",\"key_adjust\":1,"
              "\"playing_now\":false,\"disc_id\":\"\",\"artist\":\"\",\"title\":\"\"}]");
}

// Run under ThreadSanitizer too: the caller's thread adds while the client's thread sends.
TEST_F(BmqHeartbeat, DecisionsFromAnotherThreadAreNeitherLostNorSentTwice)
{
    // Even numbers are approved and odd ones denied, which makes 150 of each. Every tenth decision
    // also replaces the queue.
    constexpr int kDecisions = 300;
    std::thread caller([this] {
        for (int n = 0; n < kDecisions; ++n) {
            const Entry song = entry("Singer " + std::to_string(n), "/karaoke/" + std::to_string(n) + ".cdg");
            client->approveOrDenyTrack(song, n, n % 2 == 0);
            if (n % 10 == 0)
                client->updateQueue({song});
        }
    });
    int approved = 0;
    int denied = 0;
    // Ends once all decisions were counted. The limit on rounds keeps a lost decision from looping
    // for ever; the totals then show the gap.
    for (int round = 0; round < 1000 && approved + denied < kDecisions; ++round) {
        const RecordedRequest sent = exchange();
        approved += arraySize(formValue(sent, "tracks_approved"));
        denied += arraySize(formValue(sent, "tracks_denied"));
        // Each update replaces the queue with a single song, so a request may show none or one,
        // but never a collection of several.
        ASSERT_LE(arraySize(formValue(sent, "tracks_queue")), 1);
    }
    caller.join();
    EXPECT_EQ(approved, kDecisions / 2);
    EXPECT_EQ(denied, kDecisions / 2);
}

// A sign-in the service stops accepting: each heartbeat is answered 401 and the refresh that
// follows gets the token endpoint's answer. A refusal of the refresh signs the venue out, tells
// the host and ends the exchanges; a network failure or a busy service keeps them going at the
// configured pace.
using BmqRevokedSignIn = BmqClientFixture;

TEST_F(BmqRevokedSignIn, ARefusedRefreshSignsOutAndEndsTheHeartbeatWhileOtherFailuresRetry)
{
    // The statuses 400, 401 and 403 count as a refusal of the refresh. A 503 or an answer cut off
    // after 10 bytes says nothing final about the sign-in, so the venue stays connected and the
    // next heartbeat tries again.
    struct Case {
        const char* name;
        ServiceAnswer tokens;
        bool signsOut;
    } const cases[] = {
        {"revoked refresh token",
         ServiceAnswer::json(400, "{\"error\":\"invalid_grant\",\"error_description\":\"revoked\"}"), true},
        {"client no longer accepted", ServiceAnswer::json(401, "{\"error\":\"invalid_client\"}"), true},
        {"forbidden", ServiceAnswer::json(403, "{}"), true},
        {"service busy", ServiceAnswer::json(503, "{}"), false},
        {"connection cut", tokenAnswer("atk-new", "rtk-new").withFault(ServiceFault::CloseMidBody, 10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The client has to be gone before its folder is removed; with no client yet, reset does
        // nothing.
        client.reset();
        std::filesystem::remove_all(folder);
        storeTokens("atk-revoked", "rtk-revoked");
        server.clearRequests();
        // The user request succeeds, so the sign-in needs no refresh and each token request
        // counted below was caused by a heartbeat.
        server.route("GET", kUserPath, userAnswer());
        server.route("POST", kHeartbeatPath, unauthorized());
        server.route("POST", kTokenPath, c.tokens);
        ZBServiceConfig config = configFor(server);
        config.heartbeatMs = 20;
        makeClient(config);
        ASSERT_EQ(nextConnectionNotice(), "connected");

        if (c.signsOut) {
            EXPECT_EQ(nextConnectionNotice(), "disconnected");
            EXPECT_EQ(client->getState(), 0);
            EXPECT_EQ(client->getAccountName(), "");
            // Several more runs of the repeating task send nothing.
            const int runs = client->heartbeats.load();
            // Five more runs at 20 ms each give a client that kept sending time to show it; both
            // counts must still be 1.
            ASSERT_TRUE(drainUntil([&] { return client->heartbeats.load() >= runs + 5; }));
            EXPECT_EQ(requestsTo(kHeartbeatPath).size(), 1u);
            EXPECT_EQ(requestsTo(kTokenPath).size(), 1u);
        } else {
            // Three token requests show that a failed refresh is tried again by later heartbeats
            // and does not end the exchanges.
            ASSERT_TRUE(drainUntil([&] { return requestsTo(kTokenPath).size() >= 3; }));
            EXPECT_EQ(client->getState(), 1);
            for (const BmqNotification& note : notifications)
                EXPECT_NE(note.text, "disconnected");
        }
        client.reset();
        // The stored tokens stay for the next start either way.
        EXPECT_EQ(storedValue(folder, "rtk"), "rtk-revoked");
    }
}

}  // namespace
