/*
 * Runs the BMQ client against a test server and checks how it signs in, renews refused tokens,
 * waits out rate limits, redeems the sign-in page's redirect, signs out and closes. Tests that use
 * stored tokens write them and set the server's answers first, because makeClient starts the
 * sign-in by itself when a token is stored. The outcome is read from three sides: the connection
 * notices delivered through the queue, the requests the server recorded, and the values left in
 * the folder. Stored values are read only after client.reset(), so the client is gone before its
 * storage is inspected.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/ZBDialogAnswers.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "integrations/songrequest/ZBKaraokeRequestBase.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlRequest.h"
#include "tests/integrations/BmqClientFixture.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/HeldRequests.h"
#include "tests/support/RecordedForm.h"

namespace {

using namespace bmq_service;

constexpr const char* kOldAccess = "atk-old-1111";
constexpr const char* kOldRefresh = "rtk-old-2222";
constexpr const char* kNewAccess = "atk-new-3333";
constexpr const char* kNewRefresh = "rtk-new-4444";

using BmqClient = BmqClientFixture;

TEST_F(BmqClient, TheFactoryMakesBmqForTypeZeroAndNothingForUnknownTypes)
{
    for (const int type : {2, -1}) {
        ZBKaraokeRequestBase* none = ZBKaraokeRequestBase::create(type, nullptr, &queue);
        EXPECT_EQ(none, nullptr) << type;
        // Deleting null does nothing. If the factory did return an object, the check above only
        // records the failure, so the object is still freed here.
        delete none;
    }
    ZBKaraokeRequestBase* made = ZBKaraokeRequestBase::create(0, nullptr, &queue);
    // Stops the test here on null, since the lines below dereference the pointer.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getType(), 0);
    EXPECT_EQ(made->getServiceName(), "BMQ");
    EXPECT_EQ(made->getState(), 0);
    EXPECT_EQ(made->getAccountName(), "");
    delete made;
}

TEST_F(BmqClient, AStoredTokenSignsInWithABearerRequestForTheUser)
{
    storeTokens(kOldAccess, kOldRefresh);
    server.route("GET", kUserPath, userAnswer());
    makeClient();
    EXPECT_EQ(nextConnectionNotice(), "connected");
    EXPECT_EQ(client->getState(), 1);
    const auto users = requestsTo(kUserPath);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].header("Authorization"), std::string("Bearer ") + kOldAccess);
    EXPECT_EQ(users[0].header("Accept"), "application/json");
    EXPECT_EQ(client->getAccountName(), "host@venue.test");
    EXPECT_EQ(client->getAccountId(), std::to_string(kVenueId));
    // An accepted access token needs no refresh, so the token endpoint stays untouched.
    EXPECT_TRUE(requestsTo(kTokenPath).empty());
}

TEST_F(BmqClient, DestructionEndsASignInTheServerHolds)
{
    for (const held_requests::Behaviour& behaviour : held_requests::kBehaviours) {
        SCOPED_TRACE(behaviour.name);
        storeTokens(kOldAccess, kOldRefresh);
        // Requests left from the previous behaviour would satisfy the wait below before this
        // client has sent its own.
        server.clearRequests();
        server.route("GET", kUserPath, behaviour.answer());
        makeClient(held_requests::patient(configFor(server)));
        // The sign-in request has to be at the server before the client is destroyed, otherwise
        // the test would only close a client with nothing in flight.
        ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(30)));
        EXPECT_TRUE(held_requests::destroyedWhileHeld(server, [&] { client.reset(); }));
    }
}

TEST_F(BmqClient, AnEmptyNotificationCallbackPostsNothing)
{
    storeTokens(kOldAccess, kOldRefresh);
    server.route("GET", kUserPath, userAnswer());
    makeClient(configFor(server), false);
    // Without a callback no notice can arrive, so the end of the sign-in is found by polling the
    // state.
    ASSERT_TRUE(drainUntil([&] { return client->getState() == 1; }));
    EXPECT_TRUE(queue.isEmpty());
}

// What a stored token that the service refuses leads to: the refresh form, what is stored, how
// many requests went out.
TEST_F(BmqClient, ARefusedTokenIsRefreshedOnceAndTheRequestSentOnceMore)
{
    // The two counts cover the whole run of a case. In "expired" the first user request gets 401,
    // one token request fetches the new pair and the user request goes out again: 2 and 1. When
    // the token endpoint refuses, there is nothing to retry with, so it stays at 1 and 1 and the
    // old pair remains stored. An answer without a new refresh token replaces the access token
    // only.
    struct Case {
        const char* name;
        std::vector<ServiceAnswer> users;
        std::vector<ServiceAnswer> tokens;
        const char* notice;
        size_t userRequests;
        size_t tokenRequests;
        const char* storedAccess;
        const char* storedRefresh;
    } const cases[] = {
        {"expired", {unauthorized(), userAnswer()}, {tokenAnswer(kNewAccess, kNewRefresh, 7200)}, "connected", 2, 1,
         kNewAccess, kNewRefresh},
        {"refused for ever", {unauthorized()}, {tokenAnswer(kNewAccess, kNewRefresh)}, "disconnected", 2, 1,
         kNewAccess, kNewRefresh},
        {"token endpoint refuses", {unauthorized()}, {unauthorized()}, "disconnected", 1, 1, kOldAccess, kOldRefresh},
        {"no new refresh token", {unauthorized(), userAnswer()}, {tokenAnswer(kNewAccess, "")}, "connected", 2, 1,
         kNewAccess, kOldRefresh},
        {"token endpoint rate-limited", {unauthorized(), userAnswer()},
         {ServiceAnswer::json(429, "{}"), tokenAnswer(kNewAccess, kNewRefresh)}, "connected", 2, 2, kNewAccess,
         kNewRefresh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, so a pair stored by the previous case cannot pass
        // for this one's result.
        std::filesystem::remove_all(folder);
        storeTokens(kOldAccess, kOldRefresh);
        server.clearRequests();
        // The last answer of a sequence repeats: "refused for ever" lists a single 401 and still
        // expects two user requests.
        server.routeSequence("GET", kUserPath, c.users);
        server.routeSequence("POST", kTokenPath, c.tokens);
        makeClient();
        EXPECT_EQ(nextConnectionNotice(), c.notice);
        const auto users = requestsTo(kUserPath);
        const auto tokens = requestsTo(kTokenPath);
        EXPECT_EQ(users.size(), c.userRequests);
        // Unlike the user count this one is asserted, which ends the test before the loop looks
        // into a wrong set of token requests.
        ASSERT_EQ(tokens.size(), c.tokenRequests);
        for (const RecordedRequest& token : tokens) {
            // A token request never carries the bearer, also when it is sent again.
            EXPECT_FALSE(token.hasHeader("Authorization"));
            EXPECT_EQ(formValue(token, "grant_type"), "refresh_token");
            // In the rate-limited case both token requests have to carry the old refresh token,
            // because the 429 delivered no new one.
            EXPECT_EQ(formValue(token, "refresh_token"), kOldRefresh);
            EXPECT_EQ(formValue(token, "client_id"), "3");
            EXPECT_EQ(formValue(token, "client_secret"), kSecret);
            EXPECT_EQ(formValue(token, "redirect_uri"), kRedirect);
        }
        // The case whose refresh is refused has a single user request, so index 1 exists only
        // under this condition.
        if (users.size() == 2) {
            EXPECT_EQ(users[1].header("Authorization"), std::string("Bearer ") + kNewAccess);
        }
        client.reset();
        EXPECT_EQ(storedValue(folder, "atk"), c.storedAccess);
        EXPECT_EQ(storedValue(folder, "rtk"), c.storedRefresh);
    }
}

TEST_F(BmqClient, ARefreshStoresTheTokensExpiryAndItsTime)
{
    storeTokens(kOldAccess, kOldRefresh);
    server.routeSequence("GET", kUserPath, {unauthorized(), userAnswer()});
    server.route("POST", kTokenPath, tokenAnswer(kNewAccess, kNewRefresh, 7200));
    makeClient();
    ASSERT_EQ(nextConnectionNotice(), "connected");
    client.reset();
    EXPECT_EQ(storedValue(folder, "ate"), "7200");
    // A value that is not stored reads as "(absent)", which atoll turns into 0, so the lower bound
    // below fails for it as well.
    const long long issued = std::atoll(storedValue(folder, "atc").c_str());
    EXPECT_GT(issued, 1700000000);
    // The expiry time is the time of issue plus the lifetime: issued at 1800000000 with 7200 gives
    // 1800007200.
    EXPECT_EQ(storedValue(folder, "atx"), std::to_string(issued + 7200));
}

TEST_F(BmqClient, WithoutAStoredTokenNothingIsSentButTheRepeatingTaskRuns)
{
    ZBServiceConfig config = configFor(server);
    config.heartbeatMs = 10;
    makeClient(config);
    // Two runs show that the task repeats, and they give a stray request time to reach the server
    // before the checks that nothing was sent.
    ASSERT_TRUE(drainUntil([&] { return client->heartbeats.load() >= 2; }));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(notifications.empty());
    EXPECT_EQ(client->getState(), 0);
    client.reset();
    // The installation gets its identity once.
    EXPECT_EQ(storedValue(folder, "uui").size(), 36u);
}

TEST_F(BmqClient, RateLimitedRequestsWaitAtMostThreeTimes)
{
    // The request count is the first attempt plus one for each wait. Two 429 answers and then a
    // success make 3 requests; with 429 every time the client gives up after the third wait, which
    // makes 1 + 3 = 4 and a "disconnected" notice.
    struct Case {
        const char* name;
        std::vector<ServiceAnswer> users;
        const char* notice;
        size_t requests;
    } const cases[] = {
        {"twice, then served", {ServiceAnswer::json(429, "{}"), ServiceAnswer::json(429, "{}"), userAnswer()},
         "connected", 3},
        {"for ever", {ServiceAnswer::json(429, "{}")}, "disconnected", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeTokens(kOldAccess, kOldRefresh);
        // Without this the second case would also count the 3 requests of the first and see 7.
        server.clearRequests();
        server.routeSequence("GET", kUserPath, c.users);
        makeClient();
        EXPECT_EQ(nextConnectionNotice(), c.notice);
        EXPECT_EQ(requestsTo(kUserPath).size(), c.requests);
        client.reset();
    }
}

TEST_F(BmqClient, TheServicesRetryAfterShortensTheWait)
{
    storeTokens(kOldAccess, kOldRefresh);
    server.routeSequence("GET", kUserPath,
                         {ServiceAnswer::json(429, "{}").withHeader("Retry-After", "0"), userAnswer()});
    // The longest wait would outlast the test.
    makeClient(configFor(server, 600000));
    // The notice can arrive in time only if the zero seconds of Retry-After replace the configured
    // wait.
    EXPECT_EQ(nextConnectionNotice(), "connected");
}

TEST_F(BmqClient, DestroyingTheClientEndsARateLimitWait)
{
    storeTokens(kOldAccess, kOldRefresh);
    server.route("GET", kUserPath, ServiceAnswer::json(429, "{}"));
    makeClient(configFor(server, 600000));
    // The first request has to be out before the clock starts, so that the close meets a client
    // busy with the rate-limited sign-in.
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(20)));
    const auto start = Clock::now();
    const std::string log = capturedLog([&] { client.reset(); });
    // Far below the wait; the close's own bound is measured by the benchmark.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
    EXPECT_TRUE(logContains(log, "bmq: cleanup finished")) << log;
    // A wait ended by the close must not go on to the retry it was waiting for.
    EXPECT_EQ(requestsTo(kUserPath).size(), 1u);
}

TEST_F(BmqClient, TheServicesErrorMessagesReachTheCaller)
{
    // An "error" object gives its own non-empty message, or else its JSON text, even with a
    // top-level message beside it: {"message":""} wins over "top". An "error" that is plain text
    // gives way to the top-level message and is shown as JSON, quotes included, when there is
    // none. A bare string or number as the whole answer counts as unreadable.
    struct Case {
        const char* body;
        const char* message;
    } const cases[] = {
        {"{\"error\":{\"message\":\"venue closed\"},\"message\":\"top\"}", "venue closed"},
        {"{\"error\":\"bad_request\"}", "\"bad_request\""},
        {"{\"error\":\"bad_request\",\"message\":\"Top level says\"}", "Top level says"},
        {"{\"error\":{}}", "{}"},
        {"{\"error\":{\"message\":\"\"},\"message\":\"top\"}", "{\"message\":\"\"}"},
        {"\"just text\"", "failed to parse server response data"},
        {"42", "failed to parse server response data"},
    };
    // The code exchange succeeds in every round, so the message under test can only come from the
    // user request that follows it.
    server.route("POST", kTokenPath, tokenAnswer(kNewAccess, kNewRefresh));
    makeClient();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The status stays 200: the body alone has to make the client treat the answer as a
        // failure.
        server.route("GET", kUserPath, ServiceAnswer::json(200, c.body));
        // Each round asks for a state of its own, since a state that was redeemed successfully is
        // not accepted again.
        const auto result = redeem(std::string(kRedirect) + "?code=abc&state=" + authorizeState());
        EXPECT_FALSE(result.first);
        EXPECT_EQ(result.second, c.message);
    }
    // A top-level array is an answer.
    server.route("GET", kUserPath, ServiceAnswer::json(200, "[]"));
    EXPECT_TRUE(redeem(std::string(kRedirect) + "?code=abc&state=" + authorizeState()).first);
}

TEST_F(BmqClient, OnlyTheRedirectOfThisProgramsPageIsRedeemed)
{
    server.route("POST", kTokenPath, tokenAnswer(kNewAccess, kNewRefresh));
    server.route("GET", kUserPath, userAnswer());
    makeClient();
    // Taken once and kept for the whole test: the refused redirects in the loop must not use it
    // up, because the valid redirect after the loop still depends on it.
    const std::string state = authorizeState();
    struct Case {
        const char* name;
        std::string url;
        const char* message;
    } const cases[] = {
        {"no code", std::string(kRedirect) + "?error=access_denied&state=" + state,
         "Connect canceled or not possible"},
        {"another state", std::string(kRedirect) + "?code=abc&state=42", "Connect canceled or not possible"},
        {"no state", std::string(kRedirect) + "?code=abc", "Connect canceled or not possible"},
        {"another address", "znd-bmq://elsewhere?code=abc&state=" + state, "Connect canceled or not possible"},
        {"no URL", "::", "internal error (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = redeem(c.url);
        EXPECT_FALSE(result.first);
        EXPECT_EQ(result.second, c.message);
    }
    // A refused redirect is turned away before any traffic, so its code never reaches the token
    // endpoint and the host hears nothing.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(notifications.empty());

    // The page's own state, once.
    const auto result = redeem(std::string(kRedirect) + "?code=the-code&state=" + state);
    EXPECT_TRUE(result.first) << result.second;
    EXPECT_EQ(client->getState(), 1);
    // Asserted because back() on an empty list is undefined.
    ASSERT_FALSE(notifications.empty());
    EXPECT_EQ(notifications.back().text, "connected");
    const auto tokens = requestsTo(kTokenPath);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(formValue(tokens[0], "grant_type"), "authorization_code");
    EXPECT_EQ(formValue(tokens[0], "code"), "the-code");
    EXPECT_EQ(requestsTo(kUserPath).size(), 1u);
    // The state is spent by the successful redirect, so an exact replay of the same address fails.
    EXPECT_FALSE(redeem(std::string(kRedirect) + "?code=the-code&state=" + state).first);
    client.reset();
    EXPECT_EQ(storedValue(folder, "atk"), kNewAccess);
    EXPECT_EQ(storedValue(folder, "rtk"), kNewRefresh);
}

// The sign-in page's query as the service reads it: a client id or redirect address holding
// "&", "#", "?" or a space stays one value and adds no parameter of its own.
TEST_F(BmqClient, TheAuthorizePageKeepsEachSettingOneValue)
{
    server.route("GET", kAuthorizePath, ServiceAnswer::text(200, "sign in"));
    const struct {
        const char* clientId;
        const char* redirect;
    } cases[] = {
        {"3", kRedirect},
        {"3&scope=admin", "znd-bmq://oauth2-redirect?next=a&b=c"},
        {"venue #7", "znd-bmq://oauth2 redirect#part"},
    };
    // The test makes a curl request of its own and so holds its own reference to the library; it
    // is given back after the loop.
    ASSERT_GE(curlGlobalAcquire(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clientId);
        ZBServiceConfig config = configFor(server);
        config.settings["ServiceBMQClientId"] = c.clientId;
        config.settings["ServiceBMQRedirectUri"] = c.redirect;
        makeClient(config);
        server.clearRequests();
        {
            // The inner scope destroys the request object before the checks, and so ahead of
            // curlGlobalRelease.
            ZBCurlRequest browser(false);
            // The server's CA file lets this request verify the test certificate.
            browser.setTransportSettings({server.caFile(), 30});
            EXPECT_EQ(browser.perform(client->getAuthorizeURL(ZBString("*")).toStdString(), nullptr,
                                      ZBCurlRequest::Get, nullptr, nullptr, "", false, 10, false, false, false),
                      0);
        }
        const auto pages = requestsTo(kAuthorizePath);
        // Checked without ending the test, and followed by continue, so that curlGlobalRelease is
        // still reached when no page was requested.
        EXPECT_EQ(pages.size(), 1u);
        if (pages.empty())
            continue;
        EXPECT_EQ(pages[0].queryValue("client_id"), c.clientId);
        EXPECT_EQ(pages[0].queryValue("redirect_uri"), c.redirect);
        EXPECT_EQ(pages[0].queryValue("scope"), "*");
        EXPECT_EQ(pages[0].queryValue("response_type"), "code");
        EXPECT_EQ(pages[0].queryValue("state").size(), 32u);
        // Five parameters are expected in every case. Unescaped, "3&scope=admin" would bring a
        // second scope, "&b=c" a parameter b, and "#" would cut off the rest of the query.
        EXPECT_EQ(pages[0].query.size(), 5u) << pages[0].rawQuery;
    }
    curlGlobalRelease();
}

TEST_F(BmqClient, SigningOutForgetsTheTokensButKeepsTheInstallation)
{
    // The question is compared with its English text further down, so the language file has to be
    // loaded first.
    ASSERT_TRUE(loadLanguageFile(ZBString(NORVIK_SOURCE_DIR "/resources/languages/english.xml")));
    ZBDialogAnswerProvider answers;
    setDialogHandler(&answers);
    storeTokens(kOldAccess, kOldRefresh);
    server.route("GET", kUserPath, userAnswer());
    makeClient();
    ASSERT_EQ(nextConnectionNotice(), "connected");
    ZBDialogAnswer yes;
    yes.ok = true;
    // Queued before connect(), because the question is asked and answered within that call.
    answers.queueAnswer(yes);
    // On a client that is already connected, connect() offers to sign out instead of signing in.
    client->connect();
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].message, "Sign out of this service?");
    EXPECT_EQ(nextConnectionNotice(), "disconnected");
    EXPECT_EQ(client->getAccountName(), "");
    EXPECT_EQ(client->getAccountId(), "");
    // Disconnecting a client that is not connected changes nothing.
    const std::string log = capturedLog([&] { client.reset(); });
    EXPECT_TRUE(logContains(log, "bmq: error: we are not connected to the server")) << log;
    // The provider is a local object, so the handler is cleared before it goes out of scope.
    setDialogHandler(nullptr);
    for (const char* name : {"atk", "rtk", "ate", "atc", "atx"})
        EXPECT_EQ(storedValue(folder, name), "(absent)") << name;
    // The identity belongs to the installation and not to the account, so it outlives the sign-out
    // that removed the five token values above.
    EXPECT_EQ(storedValue(folder, "uui").size(), 36u);
}

TEST_F(BmqClient, ClosingKeepsTheSignInForTheNextStart)
{
    storeTokens(kOldAccess, kOldRefresh);
    // The first 401 forces a refresh, so the old and the new pair both pass through the client
    // while its log is captured.
    server.routeSequence("GET", kUserPath, {unauthorized(), userAnswer()});
    server.route("POST", kTokenPath, tokenAnswer(kNewAccess, kNewRefresh));
    std::string notice;
    const std::string log = capturedLog([&] {
        makeClient();
        notice = nextConnectionNotice();
        client.reset();
    });
    // Checked outside the lambda, where the captured log is complete and can be printed with the
    // failure.
    ASSERT_EQ(notice, "connected") << log;
    EXPECT_TRUE(logContains(log, "bmq: cleanup finished")) << log;
    EXPECT_TRUE(logContains(log, "bmq: all queues stopped")) << log;
    // No token, code or secret in the log.
    for (const char* secret : {kOldAccess, kOldRefresh, kNewAccess, kNewRefresh, kSecret})
        EXPECT_FALSE(logContains(log, secret)) << secret;
    EXPECT_EQ(storedValue(folder, "atk"), kNewAccess);
    // No tokens are stored by hand this time: the second client has to sign in with what the first
    // one left behind.
    makeClient();
    EXPECT_EQ(nextConnectionNotice(), "connected");
}

}  // namespace
