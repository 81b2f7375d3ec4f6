/*
 * Runs the KaraoQ client against a loopback server and checks the requests it sends, the values it
 * stores, its log and the notices the host receives. Most of the setup is done before makeClient,
 * because a new client starts from the stored account and may sign in by itself. A test then waits
 * for a notice, or runs one routine on the client's own queue and takes its result and error text.
 * Notices come through the test's queue, so they show up only while that queue is drained. Several
 * tests destroy the client before reading the store or counting requests, so that nothing can
 * still change them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "common/ZBDialogAnswers.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "integrations/songrequest/ZBKaraoQSoap.h"
#include "integrations/songrequest/ZBKaraokeRequestBase.h"
#include "net/ZBUrlParts.h"
#include "tests/integrations/KaraoQClientFixture.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/HeldRequests.h"
#include "tests/support/RecordedForm.h"

namespace {

using namespace karaoq_service;

// None of these values is contained in another, so a match in a log, a request or the store tells
// exactly which one got there.
constexpr const char* kAccess = "atk-karaoq-5151";
constexpr const char* kRefresh = "rtk-karaoq-6262";
constexpr const char* kOldRefresh = "rtk-karaoq-old-7373";
constexpr const char* kPassword = "secret-pass-77";

// Without withRefresh the member is left out altogether instead of being sent empty, which lets a
// test see what becomes of a refresh token stored earlier.
ServiceAnswer tokenAnswer(bool withRefresh)
{
    std::string body = "{\"token_type\":\"Bearer\",\"scope\":\"*\",\"expires_in\":3600,\"access_token\":\"" +
                       std::string(kAccess) + "\"";
    if (withRefresh)
        body += ",\"refresh_token\":\"" + std::string(kRefresh) + "\"";
    return ServiceAnswer::json(200, body + "}");
}

class KaraoQClient : public KaraoQClientFixture {};

TEST_F(KaraoQClient, DestructionEndsASignInTheServerHolds)
{
    for (const held_requests::Behaviour& behaviour : held_requests::kBehaviours) {
        SCOPED_TRACE(behaviour.name);
        // Without this the wait below would be met by the request of the previous round, and the
        // client could go before its own sign-in had reached the server.
        server.clearRequests();
        server.route("POST", kSoapPath, behaviour.answer());
        makeClient(held_requests::patient(configFor(server)));
        client->login(ZBString("host@venue.test"), ZBString(kPassword), nullptr, &queue);
        // The destruction proves something only once the request is at the server, since before
        // that no answer is being held.
        ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(30)));
        EXPECT_TRUE(held_requests::destroyedWhileHeld(server, [&] { client.reset(); }));
    }
}

TEST_F(KaraoQClient, TheFactoryMakesTheClientOfTypeOne)
{
    std::unique_ptr<ZBKaraokeRequestBase> made(ZBKaraokeRequestBase::create(1, nullptr, &queue));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getType(), 1);
    EXPECT_EQ(made->getServiceName(), "KaraoQ");
    // Before any sign-in the account name and id read as empty texts.
    EXPECT_EQ(made->getAccountName(), "");
    EXPECT_EQ(made->getAccountId(), "");
}

TEST_F(KaraoQClient, TheFirstStartMakesAnInstallationIdAndSignsNothingIn)
{
    std::string log = capturedLog([&] {
        makeClient();
        client->runOnQueue([] {});
        client.reset();
    });
    const std::string uuid = storedValue(folder, "uui");
    // A UUID in text form has 32 hex digits and four hyphens, 36 characters.
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_TRUE(logContains(log, "atk=none, rtk=none, ate='', atc='', atx='', UUID='" + uuid + "'")) << log;
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(notifications.empty());

    // A stored e-mail without a password signs nothing in either.
    storeAccount("host@venue.test", "");
    makeClient();
    client.reset();
    EXPECT_TRUE(server.requests().empty());
    // The second start in the same folder must take over the stored id. A new one at each start
    // would make the installation look like another one every time.
    EXPECT_EQ(storedValue(folder, "uui"), uuid);
}

TEST_F(KaraoQClient, AStoredAccountSignsInAndAnOldPasswordBecomesTheMarker)
{
    // The account has two venues. The client is expected to settle on the first row, club 7, while
    // it logs both.
    routeWebService(server, 41, venueRow(41, 7, "Harbour") + venueRow(41, 9, "Pier"), songRows(2));
    storeAccount("host@venue.test", kPassword);
    std::string notice;
    // The sign-in starts with the client, so the capture has to cover its making as well as the
    // wait. The notice is carried out of the lambda so that a failed assertion can print the
    // finished log.
    const std::string log = capturedLog([&] {
        makeClient();
        notice = nextConnectionNotice();
    });
    ASSERT_EQ(notice, "connected") << log;
    EXPECT_EQ(client->getState(), 1);
    EXPECT_EQ(client->getAccountName(), "host@venue.test");
    EXPECT_EQ(client->getDjId(), 41);
    EXPECT_EQ(client->getClubId(), 7);
    EXPECT_TRUE(logContains(log, "0 business_name='Harbour', club_id=7, dj_id=41")) << log;
    EXPECT_TRUE(logContains(log, "1 business_name='Pier', club_id=9, dj_id=41")) << log;
    EXPECT_TRUE(logContains(log, "isSynqed=0")) << log;
    EXPECT_TRUE(logContains(log, "#1 'Artist 1 Title 1' (id=1001) singer='Singer 1' (id=71), club_id=7, dj_id=41, "
                                 "isSynqed=1, songbookSongId=501"))
        << log;
    EXPECT_TRUE(logContains(log, "karaoq: auto-login OK")) << log;
    EXPECT_FALSE(logContains(log, kPassword));
    // This is read while the client still lives, so the marker must already be in the store when
    // the connection notice is handled.
    EXPECT_EQ(storedValue(folder, "pss"), ZBKaraoQ::kStoredPasswordMarker);
    const auto calls = requestsTo(kSoapPath);
    ASSERT_EQ(calls.size(), 3u);
    for (const RecordedRequest& call : calls)
        EXPECT_EQ(call.body.find(kPassword), std::string::npos) << "the password is never sent";
    // The third request depends on what the earlier replies supplied: 41 for the account and 7
    // from the first venue row, not 9 from the second.
    EXPECT_NE(calls[2].body.find("<djId>41</djId><clubId>7</clubId>"), std::string::npos) << calls[2].body;

    // The marker signs in at the next start too.
    makeClient();
    EXPECT_EQ(nextConnectionNotice(), "connected");
}

TEST_F(KaraoQClient, AForgettingSignOutDeletesOnlyTheAccount)
{
    routeWebService(server, 41, venueRow(41, 7, "Harbour"), "");
    // A stored "*" is enough to sign in, unlike the empty password in the test of the first start.
    storeAccount("host@venue.test", "*");
    {
        // The inner block closes this store handle before the client is made on the same folder.
        auto store = openStore(folder);
        // Each name gets a value of its own, so the checks at the end show that a survivor kept
        // its own value and was not just present.
        for (const char* name : {"stk", "atk", "rtk", "ate", "atc", "atx"})
            store->setValue(name, std::string("value-") + name, true);
    }
    makeClient();
    ASSERT_EQ(nextConnectionNotice(), "connected");
    EXPECT_TRUE(logout(true).first);
    EXPECT_EQ(notifications.back().text, "disconnected");
    EXPECT_EQ(client->getAccountName(), "");
    // The club id falls back to -1, the value for no club, and not to 0.
    EXPECT_EQ(client->getClubId(), -1);
    client.reset();
    // Here stk goes together with the e-mail and the password. The five token values and the
    // installation id have to outlive even a sign-out that forgets the account.
    for (const char* name : {"stk", "eml", "pss"})
        EXPECT_EQ(storedValue(folder, name), "(absent)") << name;
    for (const char* name : {"atk", "rtk", "ate", "atc", "atx"})
        EXPECT_EQ(storedValue(folder, name), std::string("value-") + name) << name;
    EXPECT_EQ(storedValue(folder, "uui").size(), 36u);
}

TEST_F(KaraoQClient, TheEmailRequestIsEscapedInTheFixedEnvelope)
{
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?> \n     <soap12:Envelope "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"  "
        "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"> \n       <soap12:Body> \n     "
        "<GetDJIDByEmail xmlns=\"https://karaoq.test/ws/\"><email>a&amp;b@x.y</email></GetDJIDByEmail>"
        "  </soap12:Body> \n     </soap12:Envelope> \n     ";
    // The HTTP exchange itself succeeds; it is the id -1 in the reply that fails the sign-in,
    // before venues or songs are asked for.
    server.route("POST", kSoapPath, soapAnswer(djIdReply(-1)));
    makeClient();
    const auto result = onQueue([&](ZBString* error) { return client->loginOnQueue("a&b@x.y", error); });
    EXPECT_FALSE(result.first);
    EXPECT_EQ(result.second, "cannot login");
    EXPECT_EQ(client->getState(), 0);
    const auto calls = requestsTo(kSoapPath);
    ASSERT_EQ(calls.size(), 1u) << "-1 ends the sign-in";
    EXPECT_EQ(calls[0].body, expected);
    EXPECT_EQ(calls[0].header("Content-Type"), "application/soap+xml; charset=utf-8");
}

TEST_F(KaraoQClient, RepliesAreReadByLocalNameAndMissingPartsAreNoFailure)
{
    makeClient();
    // An Envelope without a Body and a list without rows both count as an empty queue. Another
    // root element or text that is no XML fails, and both give the same message.
    struct Case {
        const char* name;
        std::string reply;
        bool ok;
    } const cases[] = {
        {"no Body", "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"/>",
         true},
        {"no rows", listReply("GetSongListForDJ", ""), true},
        {"no Envelope", "<?xml version=\"1.0\"?><Other/>", false},
        {"no XML", "{}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", kSoapPath, soapAnswer(c.reply));
        const auto result = onQueue([&](ZBString* error) { return client->songListOnQueue(error); });
        EXPECT_EQ(result.first, c.ok);
        EXPECT_EQ(result.second, c.ok ? "" : "cannot get queue");
    }
    // The readers themselves: a missing column reads 0 or "", "false" reads false.
    const std::string row = "<Songs><id> 12</id><is_synqed>false</is_synqed><artist_name>A &amp; B</artist_name></Songs>";
    // The parser returns null for text it cannot read, and XML_PARSE_NONET keeps it from loading
    // anything over the network. The document belongs to the test, which has to free it.
    xmlDocPtr document = xmlReadMemory(row.data(), int(row.size()), nullptr, nullptr, XML_PARSE_NONET);
    ASSERT_NE(document, nullptr);
    const karaoq_soap::SongRow song = karaoq_soap::readSongRow(xmlDocGetRootElement(document));
    // The row is checked after the document is freed, so its texts must be copies and not pointers
    // into the tree.
    xmlFreeDoc(document);
    // The space in front of the number in the id element is skipped.
    EXPECT_EQ(song.id, 12);
    EXPECT_EQ(song.djId, 0);
    EXPECT_FALSE(song.isSynqed);
    EXPECT_EQ(song.artistName, "A & B");
    EXPECT_EQ(song.songTitle, "");
}

TEST_F(KaraoQClient, JsonRepliesFollowTheServicesConventions)
{
    // The message inside an error object wins over the one beside it, so the first case gives
    // "bad" and not "top". An empty message becomes "unknown error". A bare 42 is valid JSON yet
    // refused, while an array is accepted.
    struct Case {
        const char* name;
        ServiceAnswer answer;
        bool ok;
        // Null stands for the text of 3000 letters that the loop builds, which must come back
        // uncut.
        const char* message;
        // How many requests a single call costs. A 429 is tried again three times, which makes 4
        // in all; the other replies, a 403 among them, are final after 1.
        size_t requests;
    } const cases[] = {
        {"error object", ServiceAnswer::json(200, "{\"error\":{\"message\":\"bad\"},\"message\":\"top\"}"), false,
         "bad", 1},
        {"error text, empty message", ServiceAnswer::json(200, "{\"error\":\"x\",\"message\":\"\"}"), false,
         "unknown error", 1},
        {"bare number", ServiceAnswer::json(200, "42"), false, "failed to parse server response data", 1},
        {"empty body", ServiceAnswer::empty(200), false, "no Internet or server not responding", 1},
        {"forbidden", ServiceAnswer::json(403, "{\"message\":\"no\"}"), false, "forbidden", 1},
        {"rate limited", ServiceAnswer::json(429, "{}"), false, "rate limit reached", 4},
        {"answer", ServiceAnswer::json(200, "[1,2]"), true, "", 1},
        {"long message", ServiceAnswer::json(200, "{\"error\":{\"message\":\"" + std::string(3000, 'm') + "\"}}"),
         false, nullptr, 1},
    };
    makeClient();
    const std::string url = server.baseUrl() + "/site/api/check";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count checked at the end of the round must cover this case alone.
        server.clearRequests();
        server.route("GET", "/site/api/check", c.answer);
        const auto result = onQueue([&](ZBString* error) { return client->jsonRequestOnQueue(url, error); });
        EXPECT_EQ(result.first, c.ok);
        EXPECT_EQ(result.second, c.message ? std::string(c.message) : std::string(3000, 'm'));
        EXPECT_EQ(server.requests().size(), c.requests);
    }
}

TEST_F(KaraoQClient, TheAuthorizePageCarriesTheCatchingAddressAndAFreshState)
{
    makeClient();
    ZBUrlParts first;
    ZBUrlParts second;
    ASSERT_TRUE(parseUrl(client->getAuthorizeURL(ZBString("*")).toStdString(), &first, false));
    // The page is asked for a second time to compare the states. A state that repeated could not
    // tie a redirect to the sign-in attempt it belongs to.
    ASSERT_TRUE(parseUrl(client->getAuthorizeURL(ZBString("*")).toStdString(), &second, false));
    EXPECT_EQ(first.path, "/auth/oauth/authorize");
    EXPECT_EQ(first.params["redirect_uri"], kRedirect);
    EXPECT_EQ(first.params["client_id"], "3");
    EXPECT_EQ(first.params["scope"], "*");
    EXPECT_EQ(first.params["state"].size(), 32u);
    EXPECT_NE(first.params["state"], second.params["state"]);
}

TEST_F(KaraoQClient, ARedemptionExchangesTheCodeOnTheClientsQueue)
{
    // This reply brings no refresh token, so the one stored below has to survive the exchange.
    server.route("POST", kTokenPath, tokenAnswer(false));
    makeClient();
    {
        // The client is already running when this is written. The exchange must therefore leave
        // the value in the store alone, not merely write back what the client read at its start.
        auto store = openStore(folder);
        store->setValue("rtk", kOldRefresh, true);
    }
    ZBUrlParts page;
    ASSERT_TRUE(parseUrl(client->getAuthorizeURL(ZBString("*")).toStdString(), &page, false));
    const std::string state = page.params["state"];

    // Each redirect fails for one reason: an error in place of a code, a state that was not
    // issued, or another scheme. A refusal must not use up the state either, because the same
    // state is redeemed successfully further down.
    for (const std::string& refused : {std::string(kRedirect) + "?error=access_denied&state=" + state,
                                       std::string(kRedirect) + "?code=abc&state=42",
                                       std::string("znd-bmq://oauth2-redirect?code=abc&state=") + state}) {
        SCOPED_TRACE(refused);
        const auto result = redeem(refused);
        EXPECT_FALSE(result.first);
        EXPECT_EQ(result.second, "Connect canceled or not possible");
    }
    EXPECT_TRUE(server.requests().empty());

    // The client's queue is busy: the exchange waits behind it instead of running on this thread.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Blocks the client's queue until release is set. Work queued after this, the exchange
    // included, cannot begin before then.
    client->runOnQueue([released] { released.wait(); });
    std::pair<bool, std::string> result;
    int64_t before = 0;
    std::string log = capturedLog([&] {
        // Taken before the exchange begins, as the lower bound for the stored time of the
        // exchange.
        before = getSystemServiceClock()->wallSeconds();
        result = awaitResult([&](ZBOAuth2::ResultCallback done) {
            client->redeemAuthCode(ZBString(std::string(kRedirect) + "?code=the-code-99&state=" + state), done,
                                   &queue);
            EXPECT_TRUE(server.requests().empty());
            // The release has to happen inside this callback. The wait for the result starts after
            // it, and no result can come while the queue is blocked.
            release.set_value();
        });
    });
    EXPECT_TRUE(result.first) << result.second;
    const auto tokens = requestsTo(kTokenPath);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(formValue(tokens[0], "grant_type"), "authorization_code");
    EXPECT_EQ(formValue(tokens[0], "code"), "the-code-99");
    EXPECT_EQ(formValue(tokens[0], "redirect_uri"), kRedirect);
    EXPECT_EQ(formValue(tokens[0], "client_secret"), kSecret);
    EXPECT_EQ(client->getState(), 0) << "tokens alone connect nothing";
    client.reset();
    EXPECT_EQ(storedValue(folder, "atk"), kAccess);
    EXPECT_EQ(storedValue(folder, "rtk"), kOldRefresh) << "a reply without a refresh token keeps the old one";
    EXPECT_EQ(storedValue(folder, "ate"), "3600");
    const int64_t exchanged = std::stoll(storedValue(folder, "atc"));
    EXPECT_GE(exchanged, before);
    // atx is the moment of expiry, atc plus the lifetime in ate: an exchange at second 1000 would
    // store 4600.
    EXPECT_EQ(std::stoll(storedValue(folder, "atx")), exchanged + 3600);
    for (const char* secret : {kAccess, kOldRefresh, "the-code-99", kSecret})
        EXPECT_FALSE(logContains(log, secret)) << secret << "\n" << log;
}

TEST_F(KaraoQClient, AnUnauthorizedTokenRequestSendsNoOther)
{
    // Elsewhere a 401 makes the client refresh its token. The token request itself must be exempt,
    // or a refused refresh would set off the next one without end.
    server.route("POST", kTokenPath, ServiceAnswer::json(401, "{\"message\":\"Unauthenticated.\"}"));
    {
        auto store = openStore(folder);
        store->setValue("rtk", kOldRefresh, true);
    }
    makeClient();
    const auto result = onQueue([&](ZBString* error) { return client->refreshOnQueue(error); });
    EXPECT_FALSE(result.first);
    // The top-level message of the reply is not passed on; the caller gets the general text.
    EXPECT_EQ(result.second, "unknown error");
    EXPECT_EQ(requestsTo(kTokenPath).size(), 1u);

    // An empty refresh token sends nothing at all.
    server.clearRequests();
    auto store = openStore(folder);
    store->deleteValue("rtk");
    // The handle is closed before makeClient replaces the client, so that the new one starts from
    // a store without a refresh token.
    store.reset();
    makeClient();
    const auto empty = onQueue([&](ZBString* error) { return client->refreshOnQueue(error); });
    EXPECT_FALSE(empty.first);
    EXPECT_EQ(empty.second, "refresh token is empty");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(KaraoQClient, AJsonRequestAnswered401RefreshesOnce)
{
    // This route answers 401 even after a successful refresh, so only a limit on the number of
    // refreshes ends the call.
    server.route("GET", "/site/api/check", ServiceAnswer::json(401, "{\"error\":{\"message\":\"expired\"}}"));
    server.route("POST", kTokenPath, tokenAnswer(true));
    {
        auto store = openStore(folder);
        store->setValue("rtk", kOldRefresh, true);
    }
    makeClient();
    const std::string url = server.baseUrl() + "/site/api/check";
    const auto result = onQueue([&](ZBString* error) { return client->jsonRequestOnQueue(url, error); });
    EXPECT_FALSE(result.first);
    EXPECT_EQ(result.second, "expired");
    // The first request and one repeat after the refresh. The second 401 is final, and its message
    // is what the caller gets.
    EXPECT_EQ(requestsTo("/site/api/check").size(), 2u);
    EXPECT_EQ(requestsTo(kTokenPath).size(), 1u);
}

// A signed-in client whose refresh the service refuses is signed out and the host told; after
// a network failure or a busy service it stays signed in and the next request tries again.
TEST_F(KaraoQClient, ARefusedRefreshSignsOutWhileOtherFailuresKeepTheSignIn)
{
    struct Case {
        const char* name;
        ServiceAnswer tokens;
        // A 400 or 401 is the service's verdict on the refresh token. A 502 or a broken connection
        // says nothing about the token, so the sign-in must outlast it.
        bool signsOut;
    } const cases[] = {
        {"revoked refresh token", ServiceAnswer::json(400, "{\"error\":\"invalid_grant\"}"), true},
        {"unauthenticated", ServiceAnswer::json(401, "{\"message\":\"Unauthenticated.\"}"), true},
        {"service busy", ServiceAnswer::json(502, "{}"), false},
        {"connection cut", tokenAnswer(true).withFault(ServiceFault::CloseMidBody, 10), false},
    };
    routeWebService(server, 41, venueRow(41, 7, "Harbour"), "");
    // The 401 for the upload is what triggers the refresh; the token route set in each round then
    // decides the outcome.
    server.route("POST", kUploadPath, ServiceAnswer::json(401, "{\"message\":\"Unauthenticated.\"}"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.reset();
        server.route("POST", kTokenPath, c.tokens);
        // Account and refresh token are written anew for each round, so that no round depends on
        // what the one before left in the store.
        storeAccount("host@venue.test", "*");
        {
            auto store = openStore(folder);
            store->setValue("rtk", kOldRefresh, true);
        }
        makeClient();
        ASSERT_EQ(nextConnectionNotice(), "connected");
        // Drops the requests of the sign-in, so that the token count below belongs to the upload
        // alone.
        server.clearRequests();
        std::atomic<bool> finished{false};
        client->runOnQueue([&] {
            client->uploadOnQueue("{\"songbook\":{}}");
            finished = true;
        });
        ASSERT_TRUE(drainUntil([&] { return finished.load(); }));
        // The flag is set on the client's queue, while notices go through the test's queue. One
        // may still be waiting there when the flag is seen.
        queue.runPending();
        EXPECT_EQ(requestsTo(kTokenPath).size(), 1u);
        bool disconnected = false;
        // Upload notices land in the same list, so the sign-out is looked for by type and text
        // instead of being expected at the end.
        for (const SongRequestNotification& note : notifications)
            disconnected = disconnected || (note.type == ZBKaraokeRequestBase::NotifyConnection &&
                                            note.text == "disconnected");
        EXPECT_EQ(disconnected, c.signsOut);
        EXPECT_EQ(client->getState(), c.signsOut ? 0 : 1);
        EXPECT_EQ(client->getAccountName(), c.signsOut ? "" : "host@venue.test");
    }
}

TEST_F(KaraoQClient, TheSongbookUploadSendsItsFormAndReports)
{
    // The replies are used up in order, one for each round of the loop: the first upload succeeds
    // and the second is forbidden.
    server.routeSequence("POST", kUploadPath,
                         {ServiceAnswer::json(200, "{\"ok\":true}"), ServiceAnswer::json(403, "{}")});
    makeClient();
    for (const char* outcome : {"done", "failed"}) {
        SCOPED_TRACE(outcome);
        notifications.clear();
        std::atomic<bool> finished{false};
        client->runOnQueue([&] {
            client->uploadOnQueue("{\"songbook\":{}}");
            finished = true;
        });
        // Both conditions are needed: the flag tells that the routine has returned, the count that
        // its start and end notices have come through the test's queue.
        ASSERT_TRUE(drainUntil([&] { return finished.load() && notifications.size() >= 2; }));
        ASSERT_EQ(notifications.size(), 2u);
        EXPECT_EQ(notifications[0].type, ZBKaraokeRequestBase::NotifyUploadStart);
        EXPECT_EQ(notifications[0].text, "uploading");
        const bool done = std::string(outcome) == "done";
        EXPECT_EQ(notifications[1].type,
                  done ? ZBKaraokeRequestBase::NotifyUploadDone : ZBKaraokeRequestBase::NotifyUploadFailed);
        EXPECT_EQ(notifications[1].text, done ? "" : "forbidden");
    }
    const auto uploads = requestsTo(kUploadPath);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(formValue(uploads[0], "action"), "upload");
    // Nobody is signed in here, so the form carries -1 as the account id.
    EXPECT_EQ(formValue(uploads[0], "djid"), "-1");
    EXPECT_EQ(formValue(uploads[0], "playback_tool"), "10");
    EXPECT_EQ(formValue(uploads[0], "songbook"), "{\"songbook\":{}}");
    EXPECT_EQ(formValue(uploads[0], "songbook_desc"), "Test songbook1");
}

TEST_F(KaraoQClient, ASongbookOfEmptyListsIsRefusedWithoutUpload)
{
    ZBDialogAnswerProvider answers;
    setDialogHandler(&answers);
    makeClient();
    // Null lists are allowed and add no tracks.
    client->submitCatalogContent({nullptr, nullptr});
    ASSERT_TRUE(drainUntil([&] { return !notifications.empty(); }));
    EXPECT_EQ(notifications[0].type, ZBKaraokeRequestBase::NotifyUploadFailed);
    EXPECT_EQ(notifications[0].text, "no content");
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].message,
              "No tracks available for the catalog/songbook. Add tracks or check your KaraoQ settings/preferences!");
    // The handler was registered as a pointer to a local object, so it is taken out before that
    // object goes.
    setDialogHandler(nullptr);
    // With the client gone no upload can still follow, which makes the empty request list below
    // conclusive.
    client.reset();
    EXPECT_TRUE(requestsTo(kUploadPath).empty());
}

TEST_F(KaraoQClient, ASubmittedSongbookIsNamedUploadedAndPaced)
{
    server.route("POST", kUploadPath, ServiceAnswer::json(200, "{}"));
    ZBDialogAnswerProvider answers;
    setDialogHandler(&answers);
    ZBDialogAnswer name;
    name.ok = true;
    name.text = "Harbour Nights";
    // The answer is queued ahead because the question for a name comes up while the songbook is
    // being submitted.
    answers.queueAnswer(name);
    std::vector<ZBList*> lists;
    for (const char* file : {"/karaoq/one.zip", "/karaoq/two.zip"}) {
        TZBDatabaseTrack track;
        track.tags[TAG_FILENAME] = ZBString(file);
        track.mediatype = 2;
        const int id = ZBDatabase::getInstance()->addTrack(&track);
        lists.push_back(ZBList::create(ZBString(file), false, 0, 0));
        // The list holds only the track's id, so the file name expected in the upload has to be
        // looked up in the database.
        lists.back()->setItems({ZBListItem(id)});
    }
    makeClient();
    // The null in the middle is skipped, and the tracks of the remaining lists keep the order in
    // which the lists were given.
    client->submitCatalogContent({lists[0], nullptr, lists[1]});
    ASSERT_TRUE(drainUntil([&] { return notifications.size() >= 2; }));
    EXPECT_EQ(notifications[1].type, ZBKaraokeRequestBase::NotifyUploadDone);
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].caption, "Venue / Songbook name");

    // At once again: refused with the time left.
    client->submitCatalogContent({lists[0]});
    // The refusal comes within the call itself, so nothing is drained first. It is the second
    // question in all; the first asked for the name.
    ASSERT_EQ(answers.questions().size(), 2u);
    EXPECT_EQ(answers.questions()[1].message, "Please don't send another catalog/songbook so soon - wait 2 minute(s)");
    client.reset();
    setDialogHandler(nullptr);
    for (ZBList* list : lists) {
        // The list is taken out of the registry before it is deleted, so that no entry is left
        // pointing at freed memory.
        ZBList::unregister(list);
        delete list;
    }
    const auto uploads = requestsTo(kUploadPath);
    ASSERT_EQ(uploads.size(), 1u);
    const std::string songbook = formValue(uploads[0], "songbook");
    // A find result of 0 means that the text starts this way. The name is the one given in the
    // dialog.
    EXPECT_EQ(songbook.find("{\"songbook\":{\"name\":\"Harbour Nights\",\"description\":\"My super awesome songbook\","
                            "\"default\":1,\"songs\":[{"),
              0u)
        << songbook;
    const size_t one = songbook.find("\"filename_id\":\"/karaoq/one.zip\"");
    const size_t two = songbook.find("\"filename_id\":\"/karaoq/two.zip\"");
    // These two checks have to come with the comparison: npos is the largest size_t, so a missing
    // second file would still compare as later than the first.
    EXPECT_NE(one, std::string::npos);
    EXPECT_NE(two, std::string::npos);
    EXPECT_LT(one, two);
}

TEST_F(KaraoQClient, TheQueueOperationsAreLogged)
{
    makeClient();
    ZBKaraokeRequestBase::QueueEntry entry;
    entry.trackId = 5;
    entry.singer = "Ann";
    entry.keyAdjust = -1.5f;
    const std::string log = capturedLog([&] {
        // The same entry is passed three times, so the lines logged for it differ only in pos,
        // which counts from 0. The key shift -1.5 is printed with two decimals, as -1.50.
        client->updateQueue({entry, entry, entry});
        client->approveOrDenyTrack(entry, 2, true);
        client->moveSingerInQueue(entry, 1, 0);
        client->clearQueue();
    });
    EXPECT_TRUE(logContains(log, "** karaoq: updateQueue:")) << log;
    for (const char* line : {"  - trackId=5, singer='Ann', keyAdj=-1.50, pos=0", "pos=1", "pos=2",
                             "** karaoq: approveOrDenyTrack trackId=5, singer='Ann', keyAdj=-1.50, pos=2, approve=1",
                             "** karaoq: moveSingerInQueue trackId=5, singer='Ann', keyAdj=-1.50, pos=1, newPos=0",
                             "** karaoq: clearQueue"})
        EXPECT_TRUE(logContains(log, line)) << line << "\n" << log;
}

}  // namespace
