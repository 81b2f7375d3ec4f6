/*
 * Runs the real TIDAL client against a local HTTP server and checks both what it sends and what it
 * reports. The client works on a thread of its own and posts its callbacks to the test's queue, so
 * a test starts an action, drains the queue until the answer is there, and then inspects the
 * server's recorded requests, the stored values or the library. Calls that belong on the client's
 * thread go through runOnMain. Routes have to be set before the client is made, since it asks for
 * its session at start. The tests cover sign-in, token refresh, paging, the check of ids and
 * paths, track records and playback.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codecs/TagField.h"
#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBMemoryIStream.h"
#include "database/ZBDatabase.h"
#include "database/ZBSQLiteSimple.h"
#include "database/ZBSettingsCipherPair.h"
#include "integrations/tidal/ZBTidal.h"
#include "net/ZBCurlRequest.h"
#include "net/ZBUrlParts.h"
#include "net/storedValueCipher.h"
#include "tests/common/TempFolder.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/TidalService.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tidal_service;

// Each text is unlike the others and unlikely to occur by chance, so a search in a request, the
// store or a log shows which token or code it was.
constexpr const char* kAccess1 = "atk-first-5151";
constexpr const char* kRefresh1 = "rtk-first-6262";
constexpr const char* kAccess2 = "atk-second-7373";
constexpr const char* kCode = "code-from-login-8484";

// Opens the same data.db the client uses, with the same ciphers, so values can be written before
// the client starts and read while it runs. Returns null when the file cannot be opened.
std::unique_ptr<ZBSQLiteSimple> openStore(const std::string& folder)
{
    auto store = std::make_unique<ZBSQLiteSimple>(getSettingsCipherPair(), ZBStoredValueCipher{encryptTextValue, decryptTextValue});
    if (!store->init((folder + "/data.db").c_str()))
        return nullptr;
    return store;
}

// A store that cannot be opened and a name that is not there both give "(absent)". With decipher
// false the text comes back as it lies in the file, which lets a test check that the plain value
// is not in it.
std::string storedValue(const std::string& folder, const char* name, bool decipher)
{
    auto store = openStore(folder);
    std::string value;
    if (!store || !store->getValue(name, &value, "", decipher))
        return "(absent)";
    return value;
}

// Only the pairs of a form body, as "key=value" texts.
bool bodyHas(const RecordedRequest& request, const std::string& pair)
{
    // The added separators make sure whole pairs are compared. In the body "code=abc&x=1" the pair
    // "code=ab" is not found, because "&code=ab&" does not occur, and "code=abc" matches even
    // though it stands first.
    return ("&" + request.body + "&").find("&" + pair + "&") != std::string::npos;
}

// Owns the server, the folder, the queue and the client. Tests differ in how they start:
// makeClient() alone for a first run, or makeConnectedClient() for one that finds stored tokens.
class TidalClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        // Just a name at this point. The first-run test checks that the client creates the folder
        // itself.
        folder = temp / "tidal";
    }
    void TearDown() override
    {
        // The client goes while the server is still up, so a request in progress does not lose its
        // other end first.
        client.reset();
        server.stop();
    }

    // Writes tokens as a previous run left them, so the client signs in at start.
    void storeTokens(const char* access, const char* refresh)
    {
        // No client has run yet, so the folder has to be made here. The store closes at the end of
        // this function, before the client opens the same file.
        std::filesystem::create_directories(folder);
        auto store = openStore(folder);
        ASSERT_NE(store, nullptr);
        store->setValue("atk", access, true);
        store->setValue("rtk", refresh, true);
    }

    void makeClient()
    {
        // The callback is posted to the queue and touches notifications while the test drains it,
        // so the vector is used from the test's thread and needs no lock.
        client = std::make_unique<ZBTidal>(ZBString(folder), ZBString(), ZBString(), ZBString("="),
                                           [this](ZBServiceClientFrame::NotificationType type, ZBString text) {
                                               notifications.emplace_back(int(type), text.toStdString());
                                               return true;
                                           },
                                           &queue, configFor(server));
    }

    // A client signed in from stored tokens, its start-up answered.
    void makeConnectedClient(bool premium = true)
    {
        // Tokens and routes must be in place before makeClient(), because the client reads the
        // store and asks for its session as soon as it starts.
        storeTokens(kAccess1, kRefresh1);
        routeSession(server, premium);
        makeClient();
        ASSERT_TRUE(drainUntil([&] { return !notifications.empty(); }));
        ASSERT_EQ(notifications.back(), std::make_pair(0, std::string("connected")));
        // The start-up traffic is forgotten, so counts in the tests begin at zero with the client
        // already signed in.
        notifications.clear();
        server.clearRequests();
    }

    // Runs the queued callbacks on the calling thread and then tests the condition, so Ready may
    // read what the callbacks wrote. The time limit is looked at after the condition, so a
    // condition that already holds succeeds even with a limit of zero. Returns false when the time
    // is up, which the caller has to check.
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
            std::this_thread::yield();
        }
    }

    // The playlists getPlaylists answers for path; none when no answer came.
    std::list<ZBTidal::Playlist> playlistsAt(const char* path)
    {
        std::list<ZBTidal::Playlist> playlists;
        bool done = false;
        // The callback writes to locals by reference, so the function has to stay here until it
        // has run. The ok flag is ignored; the caller judges by the list.
        client->getPlaylists(ZBString(path), [&](bool, ZBString, std::shared_ptr<std::list<ZBTidal::Playlist>> result) {
            playlists = *result;
            done = true;
            return true;
        }, &queue);
        EXPECT_TRUE(drainUntil([&] { return done; })) << "no answer for " << path;
        return playlists;
    }

    // Compares the path without its query and keeps the order of arrival, so index 1 is the second
    // request to that address.
    std::vector<RecordedRequest> requestsTo(const std::string& path) const
    {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests())
            if (request.path == path)
                found.push_back(request);
        return found;
    }

    // The redirect the login window would catch, with this run's state unless told otherwise.
    std::string redirectWith(const std::string& code, const std::string* state = nullptr)
    {
        ZBUrlParts parts;
        // Each authorize address brings a new state and ends the one before. Calling this
        // function, even with a state of the caller's own, therefore makes earlier redirects
        // useless.
        EXPECT_TRUE(parseUrl(client->getAuthorizeURL(ZBString("*")).toStdString(), &parts, false));
        std::string url = "znd://sc-oauth2-redirect?code=" + code;
        url += "&state=" + (state ? *state : parts.params["state"]);
        return url;
    }

    // Runs the redemption and waits for its answer.
    std::pair<bool, std::string> redeem(const std::string& redirect)
    {
        bool answered = false;
        std::pair<bool, std::string> result;
        // The message is empty on success. If no answer comes in time, the result stays false with
        // an empty text and the expectation below reports it.
        client->redeemAuthCode(ZBString(redirect), [&](int, double, bool ok, ZBString message) {
            result = {ok, message.toStdString()};
            answered = true;
            return true;
        }, &queue);
        EXPECT_TRUE(drainUntil([&] { return answered; }));
        return result;
    }

    TempFolder temp;
    std::string folder;
    ServiceTestServer server{true};
    ZBDispatchQueueSimple queue{"tidal-test", false};
    std::vector<std::pair<int, std::string>> notifications;
    // Declared last and so destroyed first, while the queue and the notifications its callbacks
    // use still exist.
    std::unique_ptr<ZBTidal> client;
};

TEST_F(TidalClient, AFirstRunMakesItsStoreAndReportsDisconnectedWhenTheSessionIsRefused)
{
    server.route("GET", api("/sessions"), unauthorized());
    std::string log = capturedLog([&] {
        // The client is made inside the capture, because the refused session is logged during its
        // start-up.
        makeClient();
        ASSERT_TRUE(drainUntil([&] { return !notifications.empty(); }));
    });
    EXPECT_EQ(notifications, (std::vector<std::pair<int, std::string>>{{0, "disconnected"}}));
    EXPECT_FALSE(client->isConnected());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::exists(folder + "/data.db"));
    EXPECT_TRUE(logContains(log, "tidal: cannot connect ('unauthorized')")) << log;
    // Without a refresh token nothing is sent to the token address.
    EXPECT_TRUE(requestsTo(tokenPath()).empty());
    // One request and no retry: with no token stored there is nothing to put in an Authorization
    // header and nothing to refresh.
    ASSERT_EQ(requestsTo(api("/sessions")).size(), 1u);
    EXPECT_FALSE(requestsTo(api("/sessions"))[0].hasHeader("Authorization"));

    std::string uuid;
    // runOnMain returns after the function has run on the client's thread, so a local caught by
    // reference is filled when the next line reads it.
    client->runOnMain([&] { uuid = client->getInstallationUUID().toStdString(); });
    // The usual text form of a UUID: 32 hex digits and 4 hyphens make 36 characters.
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ(storedValue(folder, "uui", true), uuid);
    EXPECT_EQ(storedValue(folder, "uui", false).find(uuid), std::string::npos) << "kept enciphered";

    ZBString error;
    // Asked outright for a refresh, the client fails before it sends anything, because there is no
    // refresh token to offer.
    client->runOnMain([&] { EXPECT_FALSE(client->requestToken(true, ZBString(), &error)); });
    EXPECT_EQ(error.toStdString(), "refresh token is empty");
}

TEST_F(TidalClient, TheAuthorizeAddressCarriesOneChallengeForTheRunAndAFreshStateEachTime)
{
    // The challenge of RFC 7636's own example.
    EXPECT_EQ(ZBTidal::computeCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    server.route("GET", api("/sessions"), unauthorized());
    makeClient();
    // Called right after construction, when the client's thread may not have finished starting.
    // The answer may be empty or complete, and the check further down accepts either.
    const std::string early = client->getAuthorizeURL(ZBString("*")).toStdString();
    ASSERT_TRUE(drainUntil([&] { return !notifications.empty(); }));
    const std::string url = client->getAuthorizeURL(ZBString("*")).toStdString();
    // Cuts the state out, so that two addresses can be compared for everything else:
    // "a?x=1&state=9&y=2" becomes "a?x=1&y=2". It relies on another parameter following the state.
    const auto withoutState = [](const std::string& address) {
        const size_t start = address.find("&state=");
        return start == std::string::npos ? address : address.substr(0, start) + address.substr(address.find('&', start + 1));
    };
    EXPECT_TRUE(early.empty() || withoutState(early) == withoutState(url)) << "never a half-made address";
    const std::string again = client->getAuthorizeURL(ZBString("*")).toStdString();
    EXPECT_EQ(withoutState(again), withoutState(url));
    EXPECT_NE(again, url) << "each login page has a state of its own";

    std::string verifier;
    client->runOnMain([&] { verifier = client->getCodeVerifier(); });
    // 43 characters is the shortest verifier RFC 7636 allows. Letters and digits alone also need
    // no escaping in the form body.
    ASSERT_EQ(verifier.size(), 43u);
    EXPECT_EQ(verifier.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
              std::string::npos);
    EXPECT_NE(ZBTidal::makeCodeVerifier(), ZBTidal::makeCodeVerifier());

    ZBUrlParts parts;
    ASSERT_TRUE(parseUrl(url, &parts, false)) << url;
    EXPECT_EQ(parts.path, "/login/authorize");
    EXPECT_EQ(parts.params["client_id"], "Gh4Jk7Lm2Np9Qr5S");
    EXPECT_EQ(parts.params["redirect_uri"], "znd://sc-oauth2-redirect");
    // The parsed parameters are already unescaped, so the raw address is searched to see that ":"
    // went out as %3A and "/" as %2F.
    EXPECT_NE(url.find("redirect_uri=znd%3A%2F%2Fsc-oauth2-redirect"), std::string::npos) << "values escaped";
    EXPECT_EQ(parts.params["scope"], "r_usr");
    EXPECT_EQ(parts.params["code_challenge_method"], "S256");
    // Ties the address to the verifier the client holds: the token service can match the code to
    // it only if the challenge was computed from the same text.
    EXPECT_EQ(parts.params["code_challenge"], ZBTidal::computeCodeChallenge(verifier));
    EXPECT_GE(parts.params["state"].size(), 16u);
    EXPECT_NE(parts.params["state"], "0");
}

TEST_F(TidalClient, ARedeemedCodeIsExchangedInAFormBodyAndSignsIn)
{
    // The first answer is for the start-up, which has to fail so that there is something to sign
    // in to. The second is for the session asked for after the redemption.
    server.routeSequence("GET", api("/sessions"), {unauthorized(), sessionAnswer()});
    server.route("GET", api("/users/7/subscription"), subscriptionAnswer(false));
    server.route("POST", tokenPath(), tokenAnswer(kAccess1, kRefresh1, 3600));
    makeClient();
    ASSERT_TRUE(drainUntil([&] { return !notifications.empty(); }));
    // Waiting for the start-up notification first makes sure its request is among those cleared;
    // otherwise it could turn up in the counts below.
    notifications.clear();
    server.clearRequests();

    std::pair<bool, std::string> result;
    const std::string log = capturedLog([&] { result = redeem(redirectWith(kCode)); });
    EXPECT_EQ(result, std::make_pair(true, std::string()));
    EXPECT_TRUE(client->isConnected());
    // The account has no full subscription, so two notifications come: the subscription text for
    // the user first, then the connection report.
    ASSERT_TRUE(drainUntil([&] { return notifications.size() >= 2; }));
    EXPECT_EQ(notifications[0], std::make_pair(1, client->subscriptionMessage()));
    EXPECT_EQ(client->subscriptionMessage(),
              "Update your subscription on account.tidal-stand-in.test to get full access to TIDAL!");
    EXPECT_EQ(notifications[1], std::make_pair(0, std::string("connected")));

    const auto grants = requestsTo(tokenPath());
    ASSERT_EQ(grants.size(), 1u);
    std::string verifier;
    client->runOnMain([&] { verifier = client->getCodeVerifier(); });
    // Code and verifier travel in the body alone. An address can end up in logs, so its query has
    // to stay empty.
    EXPECT_TRUE(grants[0].rawQuery.empty()) << grants[0].rawQuery;
    EXPECT_EQ(grants[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(bodyHas(grants[0], "grant_type=authorization_code")) << grants[0].body;
    EXPECT_TRUE(bodyHas(grants[0], std::string("code=") + kCode));
    EXPECT_TRUE(bodyHas(grants[0], "code_verifier=" + verifier));
    EXPECT_FALSE(grants[0].hasHeader("Authorization"));
    const auto sessions = requestsTo(api("/sessions"));
    ASSERT_EQ(sessions.size(), 1u);
    // The session is asked for with the token just received, which shows that the new token is in
    // use before the sign-in is reported.
    EXPECT_EQ(sessions[0].header("Authorization"), std::string("Bearer ") + kAccess1);

    EXPECT_EQ(storedValue(folder, "atk", true), kAccess1);
    EXPECT_EQ(storedValue(folder, "rtk", true), kRefresh1);
    EXPECT_EQ(storedValue(folder, "ate", true), "3600");
    // The two stored times lie exactly the token's lifetime apart: the service answered 3600, and
    // atx minus atc gives 3600, whatever the clock said.
    EXPECT_EQ(std::stoll(storedValue(folder, "atx", true)) - std::stoll(storedValue(folder, "atc", true)), 3600);
    EXPECT_EQ(storedValue(folder, "atk", false).find(kAccess1), std::string::npos) << "kept enciphered";
    // The log was captured over the whole redemption, so none of the four secrets was written at
    // any step of it.
    for (const char* secret : {kAccess1, kRefresh1, kCode, verifier.c_str()})
        EXPECT_FALSE(logContains(log, secret)) << secret << " in the log:\n" << log;
}

TEST_F(TidalClient, ARedirectWithoutThisRunsStateOrCodeSendsNothing)
{
    server.route("GET", api("/sessions"), unauthorized());
    server.route("POST", tokenPath(), tokenAnswer(kAccess1, kRefresh1));
    makeClient();
    ASSERT_TRUE(drainUntil([&] { return !notifications.empty(); }));
    const std::string other = "someone-elses-state";
    struct Case {
        const char* name;
        std::string redirect;
        const char* message;
    };
    // Building the table calls redirectWith() twice, and the "empty code" row comes last, so it
    // holds the current state. That is why it passes the state check and fails on the code
    // instead. The rows before it are refused without using that state up. The last row is no
    // address at all and fails in parsing.
    const Case cases[] = {
        {"other state", redirectWith(kCode, &other), "Connect canceled or not possible"},
        {"no state", std::string("znd://sc-oauth2-redirect?code=") + kCode, "Connect canceled or not possible"},
        {"no code", "znd://sc-oauth2-redirect?error=access_denied", "Connect canceled or not possible"},
        {"empty code", redirectWith(""), "auth code is empty"},
        {"not an address", "::::", "internal error (1)"},
    };
    // Cleared after the start-up, so the empty list at the end covers all five redirects.
    server.clearRequests();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redeem(c.redirect), std::make_pair(false, std::string(c.message)));
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(client->isConnected());
}

TEST_F(TidalClient, OnlyTheLastLoginPagesStateRedeemsAndOnlyOnce)
{
    server.routeSequence("GET", api("/sessions"), {unauthorized(), sessionAnswer()});
    server.route("GET", api("/users/7/subscription"), subscriptionAnswer(true));
    server.route("POST", tokenPath(), tokenAnswer(kAccess1, kRefresh1));
    makeClient();
    ASSERT_TRUE(drainUntil([&] { return !notifications.empty(); }));
    // The second call asks for a new login address, which replaces the state inside the first
    // redirect.
    const std::string earlier = redirectWith(kCode);
    const std::string last = redirectWith(kCode);
    server.clearRequests();
    // The older redirect is refused without a request, and the refusal leaves the newer state
    // usable for the next line.
    EXPECT_EQ(redeem(earlier), std::make_pair(false, std::string("Connect canceled or not possible")));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(redeem(last), std::make_pair(true, std::string()));
    // The same redirect a second time: its state was spent by the successful redemption, so the
    // code is not sent again and the token address sees one grant.
    EXPECT_EQ(redeem(last), std::make_pair(false, std::string("Connect canceled or not possible")));
    EXPECT_EQ(requestsTo(tokenPath()).size(), 1u);
}

TEST_F(TidalClient, ASessionWithoutAUserFailsWithAText)
{
    // Well-formed JSON with status 200, but without a user id. The client has to look at the
    // content, as the status alone says nothing is wrong.
    server.route("GET", api("/sessions"), ServiceAnswer::json(200, "{\"sessionId\":\"S-1\",\"countryCode\":\"NO\"}"));
    makeClient();
    ASSERT_TRUE(drainUntil([&] { return !notifications.empty(); }));
    ZBString error;
    bool ok = true;
    // Asked again directly, on the client's thread, to get at the error text. ok starts as true so
    // that the check cannot pass without the call.
    client->runOnMain([&] { ok = client->requestSession(&error, false); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(error.toStdString().find("TIDAL"), std::string::npos) << error.toStdString();
}

TEST_F(TidalClient, RequestsRefreshAStaleTokenOnceAndReportTheServicesErrors)
{
    makeConnectedClient();
    server.route("POST", tokenPath(), tokenAnswer(kAccess2, ""));  // no new refresh token
    // The two-byte character fills bytes 2047 and 2048. The expected text further down ends after
    // 2046, so a cut that falls inside a character drops it whole and leaves no half of it behind.
    const std::string longMessage = std::string(2046, 'x') + "\xC3\xA9" + "tail";

    // One request, the answers the server gives to it in turn, and what the client should make of
    // them.
    struct Case {
        const char* name;
        std::vector<ServiceAnswer> answers;
        bool ok;
        const char* error;
        size_t sent;    // requests to the case's address
        size_t grants;  // refresh grants
    };
    const auto json = [](int status, const std::string& body) { return ServiceAnswer::json(status, body); };
    // A stale token shows either as a 401 or as subStatus 11003 or 6001, even with status 200;
    // each leads to one refresh and one more try. Other error bodies are reported as they are,
    // with "unknown error" for an empty message. A 404 with a JSON body and no userMessage counts
    // as an answer. The bare number 42 is valid JSON, yet it is refused because it is neither
    // object nor array. When 401 keeps coming, the client sends, refreshes, sends, refreshes and
    // then gives up: 2 requests and 2 grants.
    const std::vector<Case> cases = {
        {"401 refreshed", {unauthorized(), json(200, "{\"a\":1}")}, true, "", 2, 1},
        {"subStatus 11003", {json(200, "{\"userMessage\":\"stale\",\"subStatus\":11003}"), json(200, "{}")}, true, "", 2, 1},
        {"subStatus 6001", {json(400, "{\"userMessage\":\"stale\",\"subStatus\":6001}"), json(200, "[]")}, true, "", 2, 1},
        {"other subStatus", {json(400, "{\"userMessage\":\"Track gone\",\"subStatus\":4005}")}, false, "Track gone", 1, 0},
        {"empty userMessage", {json(400, "{\"userMessage\":\"\",\"subStatus\":4005}")}, false, "unknown error", 1, 0},
        {"403", {json(403, "{\"a\":1}")}, false, "forbidden", 1, 0},
        {"204 without body", {ServiceAnswer::empty(204)}, false, "no Internet or server not responding", 1, 0},
        {"404 JSON", {json(404, "{\"status\":404}")}, true, "", 1, 0},
        {"scalar", {json(200, "42")}, false, "failed to parse server response data", 1, 0},
        {"not JSON", {ServiceAnswer::htmlError(500)}, false, "failed to parse server response data", 1, 0},
        {"always 401", {unauthorized()}, false, "error, too many retries", 2, 2},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case has an address of its own, so the answers and the counts of one cannot mix
        // with another's.
        const std::string path = api("/case" + std::to_string(i));
        server.routeSequence("GET", path, c.answers);
        server.clearRequests();
        bool ok = false;
        ZBString error;
        bool gotTree = false;
        // sendRequest is called directly, so it has to run on the client's thread, where the
        // client makes its own requests.
        client->runOnMain([&] {
            cJSON* tree = nullptr;
            ok = client->sendRequest(server.baseUrl() + path, {}, &tree, ZBCurlRequest::Get, &error, false, false,
                                     nullptr, 0);
            gotTree = tree != nullptr;
            // The tree belongs to the caller once it is handed over. cJSON_Delete accepts null, so
            // the failed cases need no branch.
            cJSON_Delete(tree);
        });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(error.toStdString(), c.error);
        EXPECT_EQ(gotTree, c.ok && std::string(c.error).empty());
        EXPECT_EQ(requestsTo(path).size(), c.sent);
        const auto grants = requestsTo(tokenPath());
        EXPECT_EQ(grants.size(), c.grants);
        for (const RecordedRequest& grant : grants) {
            EXPECT_TRUE(bodyHas(grant, "grant_type=refresh_token"));
            // The first refresh token serves for all grants, because the service's answers bring
            // no new one.
            EXPECT_TRUE(bodyHas(grant, std::string("refresh_token=") + kRefresh1));
            EXPECT_TRUE(grant.rawQuery.empty());
        }
        // The change of token shows in the first case alone: it starts with the stored token and
        // repeats with the new one. Later cases already begin with the new token.
        if (i == 0) {
            const auto sent = requestsTo(path);
            EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + kAccess1);
            EXPECT_EQ(sent[1].header("Authorization"), std::string("Bearer ") + kAccess2);
        }
    }
    // A refresh answer without a refresh token keeps the stored one.
    EXPECT_EQ(storedValue(folder, "rtk", true), kRefresh1);
    EXPECT_EQ(storedValue(folder, "atk", true), kAccess2);
    // Failed requests, even the one that ran out of retries, do not sign the client out.
    EXPECT_TRUE(client->isConnected());

    // A long message is cut whole characters at a time.
    server.route("GET", api("/long"), ServiceAnswer::json(400, "{\"userMessage\":\"" + longMessage + "\",\"subStatus\":1}"));
    ZBString error;
    client->runOnMain([&] {
        client->sendRequest(server.baseUrl() + api("/long"), {}, nullptr, ZBCurlRequest::Get, &error, false, false,
                            nullptr, 0);
    });
    EXPECT_EQ(error.toStdString(), std::string(2046, 'x'));

    // Nothing listens: the transfer fails.
    ServiceTestServer closed(true);
    std::string why;
    ASSERT_TRUE(closed.start(&why)) << why;
    // The address is read while the server runs and used after it has stopped, so it names a port
    // that was real a moment ago and that no longer answers.
    const std::string gone = closed.baseUrl() + "/v1/x";
    closed.stop();
    client->runOnMain([&] {
        EXPECT_FALSE(client->sendRequest(gone, {}, nullptr, ZBCurlRequest::Get, &error, false, false, nullptr, 0));
    });
    EXPECT_EQ(error.toStdString(), "no Internet or server not responding");
}

TEST_F(TidalClient, LogoutForgetsTheTokensButKeepsTheInstallation)
{
    makeConnectedClient();
    server.route("POST", api("/logout"), ServiceAnswer::empty(204));
    // Read before the logout, to compare with what the store holds afterwards.
    const std::string uuid = storedValue(folder, "uui", true);
    bool answered = false;
    client->logout(true, [&](int, double, bool ok, ZBString message) {
        answered = ok && message.isEmpty();
        return true;
    }, &queue);
    // The callback's answer and the notification are separate posts, so the wait covers both and
    // does not depend on which comes first.
    ASSERT_TRUE(drainUntil([&] { return answered && !notifications.empty(); }));
    EXPECT_EQ(notifications.back(), std::make_pair(0, std::string("disconnected")));
    EXPECT_FALSE(client->isConnected());
    const auto sent = requestsTo(api("/logout"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("X-Tidal-SessionId"), "S-1");
    // The logout request still carries the token, so the client must forget it after sending and
    // not before.
    EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + kAccess1);
    // All five token values have to go, the times as well as the tokens; a leftover would make the
    // next start look signed in or half so.
    for (const char* name : {"atk", "rtk", "ate", "atc", "atx"})
        EXPECT_EQ(storedValue(folder, name, true), "(absent)") << name;
    EXPECT_EQ(storedValue(folder, "uui", true), uuid);

    // Signed out, the catalogue sends nothing.
    server.clearRequests();
    bool done = false;
    client->getGenres([&](bool ok, ZBString error, std::shared_ptr<std::list<ZBTidal::Genre>> result) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.toStdString(), "not connected");
        // Even a refused call delivers a list, an empty one, so callbacks may read the result
        // without checking for null.
        EXPECT_TRUE(result && result->empty());
        done = true;
        return true;
    }, &queue);
    ASSERT_TRUE(drainUntil([&] { return done; }));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TidalClient, CategoriesDropTheExclusiveRowOnlyFromTheFeaturedList)
{
    makeConnectedClient();
    // Three rows for three rules: "exclusive" is dropped from the featured list alone, "rising"
    // stays everywhere, and the row without a name is dropped everywhere.
    const std::string rows = "{\"items\":[{\"name\":\"Exclusive\",\"path\":\"exclusive\"},{\"name\":\"Rising\",\"path\":"
                             "\"rising\"},{\"name\":\"\",\"path\":\"nameless\"}]}";
    for (const char* path : {"/featured", "/genres", "/moods"})
        server.route("GET", api(path), ServiceAnswer::json(200, rows));
    // Mixes come as a bare array with id and title. The id takes the place of the path, so the row
    // with an empty id is dropped.
    server.route("GET", api("/mixes/daily/track"),
                 ServiceAnswer::json(200, "[{\"id\":\"m1\",\"title\":\"Mix 1\"},{\"id\":\"\",\"title\":\"No id\"}]"));
    using Poster = void (ZBTidal::*)(ZBTidal::GenresCallback, ZBDispatchQueueBase*);
    const struct {
        const char* name;
        Poster poster;
        std::vector<std::string> paths;
    } cases[] = {
        {"featured", &ZBTidal::getFeatured, {"rising"}},
        {"genres", &ZBTidal::getGenres, {"exclusive", "rising"}},
        {"moods", &ZBTidal::getMoods, {"exclusive", "rising"}},
        {"mixes", &ZBTidal::getMyMixes, {"m1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> paths;
        bool done = false;
        (client.get()->*c.poster)([&](bool ok, ZBString, std::shared_ptr<std::list<ZBTidal::Genre>> result) {
            EXPECT_TRUE(ok);
            for (const auto& genre : *result)
                paths.push_back(genre.path);
            done = true;
            return true;
        }, &queue);
        ASSERT_TRUE(drainUntil([&] { return done; }));
        EXPECT_EQ(paths, c.paths);
    }
    // The country comes from the session answer and goes along with the catalogue request.
    EXPECT_EQ(requestsTo(api("/featured")).at(0).queryValue("countryCode"), "NO");
}

TEST_F(TidalClient, PlaylistsAndItemsPageWhilePagesComeNearlyFull)
{
    makeConnectedClient();
    const std::string userPath = api("/users/7/playlistsAndFavoritePlaylists/");
    // 50 rows fill the first page and lead to a second request; 10 rows end the list, so 60
    // playlists come from two requests.
    server.routeSequence("GET", userPath, {ServiceAnswer::json(200, playlistsPage(0, 50)),
                                           ServiceAnswer::json(200, playlistsPage(50, 10))});
    size_t playlists = 0;
    bool done = false;
    client->getUserPlaylists([&](bool ok, ZBString, std::shared_ptr<std::list<ZBTidal::Playlist>> result) {
        EXPECT_TRUE(ok);
        playlists = result->size();
        EXPECT_EQ(result->front().itemCount, 5);
        done = true;
        return true;
    }, &queue);
    ASSERT_TRUE(drainUntil([&] { return done; }));
    EXPECT_EQ(playlists, 60u);
    const auto userPages = requestsTo(userPath);
    ASSERT_EQ(userPages.size(), 2u);
    // The offset is the number of rows already received, so the second page starts where the first
    // one ended.
    EXPECT_EQ(userPages[1].queryValue("offset"), "50");
    EXPECT_EQ(userPages[1].queryValue("order"), "DATE");
    EXPECT_EQ(userPages[1].queryValue("limit"), "50");

    // Full pages for ever: the list stops at 1,000.
    server.route("GET", api("/endless"), ServiceAnswer::json(200, playlistsPage(0, 50)));
    EXPECT_EQ(playlistsAt("/endless").size(), 1000u);
    // 20 pages of 50 reach the limit of 1,000, and no further page is asked for.
    EXPECT_EQ(requestsTo(api("/endless")).size(), 20u);

    struct Case {
        const char* name;
        std::string givenPath;
        std::string sentPath;
        std::vector<int> pages;
        size_t requests;
        size_t tracks;
        const char* limit;
    };
    // A page that is a few rows short still counts as full, since the service may leave rows out.
    // With pages of 50, 48 rows lead to another request and 46 end the list, so in the second row
    // the empty third page is never fetched. Without a path the address is built from the uuid and
    // the pages hold 100; there 96 rows end it after 100 + 96 = 196 tracks.
    const Case cases[] = {
        {"50 then 48 goes on", "/mixes/a/items", api("/mixes/a/items"), {50, 48, 0}, 3, 98, "50"},
        {"50 then 46 stops", "/mixes/b/items", api("/mixes/b/items"), {50, 46, 0}, 2, 96, "50"},
        {"no path: pages of 100", "", api("/playlists/uu-1/items"), {100, 96, 0}, 2, 196, "100"},
    };
    // Runs on through all cases, so no track id occurs twice and each page brings tracks the
    // library has not seen.
    int firstId = 500000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ServiceAnswer> answers;
        for (int count : c.pages) {
            answers.push_back(ServiceAnswer::json(200, itemsPage(firstId, count)));
            firstId += count;
        }
        server.routeSequence("GET", c.sentPath, answers);
        size_t tracks = 0;
        done = false;
        client->getPlaylistTracks(ZBString("uu-1"), ZBString(c.givenPath),
                                  [&](bool ok, ZBString, std::shared_ptr<ZBTidal::Playlist> result) {
                                      EXPECT_TRUE(ok);
                                      // The result carries the uuid the caller passed, even when
                                      // the tracks were fetched by a path.
                                      EXPECT_EQ(result->uuid, "uu-1");
                                      EXPECT_EQ(result->title, "playlist");
                                      tracks = result->tracks.size();
                                      done = true;
                                      return true;
                                  }, &queue);
        ASSERT_TRUE(drainUntil([&] { return done; }));
        EXPECT_EQ(tracks, c.tracks);
        const auto sent = requestsTo(c.sentPath);
        ASSERT_EQ(sent.size(), c.requests);
        EXPECT_EQ(sent[0].queryValue("limit"), c.limit);
        EXPECT_EQ(sent[0].queryValue("order"), "INDEX");
        EXPECT_EQ(sent[0].queryValue("orderDirection"), "ASC");
    }
}

TEST_F(TidalClient, IdsFromAnswersThatWouldLeaveTheirPathSegmentAreDropped)
{
    makeConnectedClient();
    // Of the three rows only "Pop" is a plain path segment. The second climbs out with "..", the
    // third hides a slash as %2F, and both have to be dropped before they can become part of a
    // request.
    server.route("GET", api("/genres"),
                 ServiceAnswer::json(200, "{\"items\":[{\"name\":\"Pop\",\"path\":\"Pop\"},"
                                          "{\"name\":\"Up\",\"path\":\"../users/7\"},"
                                          "{\"name\":\"Escaped\",\"path\":\"a%2F..\"}]}"));
    server.route("GET", api("/mixes/daily/track"),
                 ServiceAnswer::json(200, "[{\"id\":\"0123abc\",\"title\":\"Mix\"},"
                                          "{\"id\":\"m/../../users/7/favorites?x=\",\"title\":\"Bad\"}]"));
    // The third id reads a\b once the C++ and JSON escapes are undone; a backslash is refused just
    // like a slash.
    server.route("GET", api("/lists"),
                 ServiceAnswer::json(200, "{\"items\":[{\"uuid\":\"0f3c-11aa\",\"title\":\"Good\"},"
                                          "{\"uuid\":\"../../users/7/favorites\",\"title\":\"Bad\"},"
                                          "{\"uuid\":\"a\\\\b\",\"title\":\"Slash\"}]}"));
    // Collects the paths that one of the list calls delivers. The callback writes to locals, so
    // the lambda waits for it before it returns.
    const auto pathsOf = [&](void (ZBTidal::*poster)(ZBTidal::GenresCallback, ZBDispatchQueueBase*)) {
        std::vector<std::string> paths;
        bool done = false;
        (client.get()->*poster)([&](bool, ZBString, std::shared_ptr<std::list<ZBTidal::Genre>> result) {
            for (const auto& genre : *result)
                paths.push_back(genre.path);
            done = true;
            return true;
        }, &queue);
        EXPECT_TRUE(drainUntil([&] { return done; }));
        return paths;
    };
    EXPECT_EQ(pathsOf(&ZBTidal::getGenres), std::vector<std::string>{"Pop"});
    EXPECT_EQ(pathsOf(&ZBTidal::getMyMixes), std::vector<std::string>{"0123abc"});

    std::vector<std::string> uuids;
    for (const auto& playlist : playlistsAt("/lists"))
        uuids.push_back(playlist.uuid);
    EXPECT_EQ(uuids, std::vector<std::string>{"0f3c-11aa"});

    // A playlist id handed back by the browser is checked again before it names a path, and so
    // is a whole path: no dot segment ever goes out.
    server.clearRequests();
    // The first case has a bad id and no path, so the id itself is refused. The second has a
    // harmless id, so the refusal must come from the dot segments in the path.
    struct Case {
        const char* id;
        const char* path;
        const char* refusal;
    } const cases[] = {
        {"../../users/7/favorites", "", "not a TIDAL playlist"},
        {"x", "/playlists/x/../../users/7/favorites", "unexpected address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        std::string error;
        bool done = false;
        client->getPlaylistTracks(ZBString(c.id), ZBString(c.path),
                                  [&](bool ok, ZBString text, std::shared_ptr<ZBTidal::Playlist>) {
                                      EXPECT_FALSE(ok);
                                      error = text.toStdString();
                                      done = true;
                                      return true;
                                  }, &queue);
        ASSERT_TRUE(drainUntil([&] { return done; }));
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    }
    // Both were refused before a connection was made, not by the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TidalClient, APageLargerThanAskedForStopsAtTheListCap)
{
    makeConnectedClient();
    // One page with 1,500 rows where 50 were asked for. The limit has to hold inside a page too,
    // not just between requests.
    server.route("GET", api("/huge"), ServiceAnswer::json(200, playlistsPage(0, 1500)));
    EXPECT_EQ(playlistsAt("/huge").size(), 1000u);

    // The ids run from 700000 to 701099. The thousandth track is 700999, so 701000 is the first
    // one beyond the limit.
    server.route("GET", api("/playlists/big/items"), ServiceAnswer::json(200, itemsPage(700000, 1100)));
    size_t tracks = 0;
    bool done = false;
    client->getPlaylistTracks(ZBString("big"), ZBString(), [&](bool, ZBString, std::shared_ptr<ZBTidal::Playlist> result) {
        tracks = result->tracks.size();
        done = true;
        return true;
    }, &queue);
    // This fetch turns a thousand tracks into library records, so it gets sixty seconds instead of
    // twenty.
    ASSERT_TRUE(drainUntil([&] { return done; }, std::chrono::seconds(60)));
    EXPECT_EQ(tracks, 1000u);
    TZBDatabaseTrack beyond;
    // The rows past the limit are not parsed at all: the library has no record of the first of
    // them. Cutting the finished list would have left one.
    EXPECT_FALSE(ZBDatabase::getInstance()->findTrack(-1, ZBString("tidal://track/701000"), &beyond));
}

TEST_F(TidalClient, ParsedTracksBecomeServiceRecordsOfTheLibrary)
{
    makeConnectedClient();
    const std::string image = std::string(kImageBase) + "/images/";
    struct Case {
        const char* name;
        std::string element;
        bool forceVideo;
        bool made;
        int mediatype;
        const char* artist;
        const char* year;
        std::string cover;
        const char* comment;
    };
    // The smallest element that counts as playable. The body starts with its own comma, so it can
    // be empty or add fields behind the fixed ones.
    const auto track = [](int id, const std::string& body) {
        return "{\"id\":" + std::to_string(id) + ",\"title\":\"T\",\"allowStreaming\":true,\"streamReady\":true" + body + "}";
    };
    // The rows show where each value comes from. A track is a video when its element says so or
    // when the caller forces it. The cover falls back from one picture to the next, and each kind
    // has its own size: 160x160, 160x90 for a video cover and 160x107 for an artist. Dashes in a
    // picture id become slashes, so "aa-bb" gives aa/bb. A release date of "201" is too short for
    // a year and leaves it empty. Without streamReady no record is made.
    const Case cases[] = {
        {"plain", trackJson(810001), false, true, 0, "Fjord Echo", "2019", image + "ab12/cd34/ef56/160x160.jpg", "TIDAL"},
        {"video element", "{\"type\":\"video\",\"item\":" + trackJson(810002) + "}", false, true, 1, "Fjord Echo",
         "2019", image + "ab12/cd34/ef56/160x160.jpg", "TIDAL"},
        {"search video", trackJson(810003), true, true, 1, "Fjord Echo", "2019", image + "ab12/cd34/ef56/160x160.jpg",
         "TIDAL"},
        {"image id", track(810004, ",\"imageId\":\"aa-bb\",\"artists\":[{\"name\":\"Two\"}],\"album\":{\"releaseDate\":\"201\"}"),
         false, true, 0, "Two", "", image + "aa/bb/160x160.jpg", "TIDAL"},
        {"video cover", track(810005, ",\"album\":{\"videoCover\":\"vv-ww\"},\"description\":\"Live\""), false, true, 0,
         "", "", image + "vv/ww/160x90.jpg", "TIDAL (Live)"},
        {"artist picture", track(810006, ",\"artist\":{\"name\":\"P\",\"picture\":\"pp-qq\"}"), false, true, 0, "P", "",
         image + "pp/qq/160x107.jpg", "TIDAL"},
        {"not streamable", "{\"id\":810007,\"allowStreaming\":true,\"streamReady\":false}", false, false, 0, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cJSON* element = cJSON_Parse(c.element.c_str());
        ASSERT_NE(element, nullptr);
        ZBListItem entry;
        bool made = false;
        client->runOnMain([&] { made = client->parseTrack(element, &entry, c.forceVideo); });
        // The JSON is freed before the record is read, so the record cannot depend on it.
        cJSON_Delete(element);
        ASSERT_EQ(made, c.made);
        if (!made)
            continue;
        // The entry holds just an id; the values are read from the library record it points to.
        TZBDatabaseTrack record;
        ASSERT_TRUE(ZBDatabase::getInstance()->getTrack(entry.id, &record));
        EXPECT_EQ(record.tag(TAG_FILENAME).toStdString().rfind("tidal://track/81000", 0), 0u);
        EXPECT_EQ(record.ostatus, 4);
        EXPECT_EQ(record.mediatype, c.mediatype);
        EXPECT_EQ(record.tag(TAG_ARTIST).toStdString(), c.artist);
        EXPECT_EQ(record.tag(TAG_YEAR).toStdString(), c.year);
        EXPECT_EQ(record.imgurl.toStdString(), c.cover);
        EXPECT_EQ(record.tag(TAG_COMMENT).toStdString(), c.comment);
        EXPECT_EQ(record.tag(TAG_GENRE).toStdString(), "Tidal");
    }
    TZBDatabaseTrack plain;
    ASSERT_TRUE(ZBDatabase::getInstance()->findTrack(-1, ZBString("tidal://track/810001"), &plain));
    EXPECT_EQ(plain.duration_ms, 185000);
    // 185,000 ms are 185 seconds, 3 minutes and 5 seconds, written with two digits each.
    EXPECT_EQ(plain.tag(TAG_TIME).toStdString(), "03:05");
    EXPECT_EQ(plain.tag(TAG_TRACK).toStdString(), "3");
    EXPECT_EQ(plain.tag(TAG_ALBUM).toStdString(), "Harbour");

    // A length the milliseconds field cannot hold is left out instead of wrapping round.
    cJSON* endless = cJSON_Parse(track(810008, ",\"duration\":3000000").c_str());
    ZBListItem endlessEntry;
    client->runOnMain([&] { EXPECT_TRUE(client->parseTrack(endless, &endlessEntry, false)); });
    cJSON_Delete(endless);
    TZBDatabaseTrack endlessRecord;
    ASSERT_TRUE(ZBDatabase::getInstance()->getTrack(endlessEntry.id, &endlessRecord));
    // 3,000,000 seconds would be 3,000,000,000 ms, above the 2,147,483,647 a 32-bit signed field
    // can hold, so the length stays at -1.
    EXPECT_EQ(endlessRecord.duration_ms, -1);

    // A known link keeps its stored record, whatever the new answer says.
    cJSON* renamed = cJSON_Parse(trackJson(810001, "Renamed").c_str());
    ZBListItem again;
    client->runOnMain([&] { EXPECT_TRUE(client->parseTrack(renamed, &again, false)); });
    cJSON_Delete(renamed);
    EXPECT_EQ(again.id, plain.id);
    TZBDatabaseTrack kept;
    ASSERT_TRUE(ZBDatabase::getInstance()->getTrack(plain.id, &kept));
    EXPECT_EQ(kept.tag(TAG_TITLE).toStdString(), "Song");
}

// What one fetch delivered on the test's queue.
struct Fetch {
    // Set last in the callback, after the stream, the data and the error, so a test that sees it
    // true can read all of them.
    bool done = false;
    std::shared_ptr<std::istream> stream;
    std::shared_ptr<ZBIntegrationPluginData> data;
    std::string error;
    std::vector<float> progress;
};

// Adds downloads to the client tests: fetch() asks for a track and waits for it, bytesOf() reads
// what arrived.
class TidalPlayback : public TidalClient {
protected:
    void fetch(const std::string& link, Fetch* into, bool cancelAtOnce = false)
    {
        // Both callbacks write through the pointer, so the Fetch must outlive the call. The wait
        // at the end is an assertion, which leaves this function alone; callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        client->getTrack(
            ZBString(link), 0,
            [into](std::shared_ptr<std::istream> stream, std::shared_ptr<ZBIntegrationPluginData> data, ZBString error) {
                into->stream = std::move(stream);
                into->data = std::move(data);
                into->error = error.toStdString();
                into->done = true;
                return true;
            },
            [into, cancelAtOnce](float progress, std::shared_ptr<std::atomic<bool>> cancel) {
                // Each progress call hands over the flag that stops the transfer. Setting it in
                // the first call cancels the download while it runs.
                into->progress.push_back(progress);
                if (cancelAtOnce)
                    cancel->store(true);
                return true;
            },
            &queue);
        ASSERT_TRUE(drainUntil([&] { return into->done; }));
    }
    static std::string bytesOf(const std::shared_ptr<std::istream>& stream)
    {
        // Gives an empty text when the stream is null or of another type, so a failed fetch shows
        // up in the comparison and not as a crash.
        auto* memory = dynamic_cast<ZBMemoryIStream*>(stream.get());
        return memory ? std::string(static_cast<const char*>(memory->getData()), size_t(memory->getSize())) : "";
    }
};

TEST_F(TidalPlayback, ATrackArrivesWholeWithItsTidalData)
{
    makeConnectedClient();
    const std::string stream = server.baseUrl() + "/media/900.wav";
    server.route("GET", api("/tracks/900/playbackinfopostpaywall"), playbackAnswer(stream));
    server.route("GET", "/media/900.wav", ServiceAnswer::wav());
    Fetch fetched;
    ASSERT_NO_FATAL_FAILURE(fetch("tidal://track/900", &fetched));
    EXPECT_EQ(fetched.error, "");
    const std::string bytes = bytesOf(fetched.stream);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The stream is handed over once the download is complete; its size already equals that of the
    // whole file.
    EXPECT_EQ(bytes.size(), ServiceAnswer::wav().body.size());
    auto* data = dynamic_cast<ZBTidalData*>(fetched.data.get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->trackLink, "tidal://track/900");
    EXPECT_EQ(data->streamAddress, stream);
    // The data names the client that made it, so its owner can be found again from the data alone.
    EXPECT_EQ(data->owner.load(), static_cast<ZBIntegrationPlugin*>(client.get()));
    const auto info = requestsTo(api("/tracks/900/playbackinfopostpaywall"));
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].queryValue("audioquality"), "LOSSLESS");
    EXPECT_EQ(info[0].queryValue("assetpresentation"), "FULL");
    EXPECT_EQ(info[0].queryValue("playbackmode"), "STREAM");
    EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("tidal://track/900")).get(), client.get());

    // A bare id is the id itself; the data keeps the text the deck passed.
    Fetch bare;
    ASSERT_NO_FATAL_FAILURE(fetch("900", &bare));
    ASSERT_NE(dynamic_cast<ZBTidalData*>(bare.data.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ZBTidalData*>(bare.data.get())->trackLink, "900");

    // A track the library knows as a video is asked for as one.
    cJSON* video = cJSON_Parse(trackJson(930).c_str());
    // Parsing with forceVideo stores track 930 in the library as a video. The link looks like that
    // of any track, so that record is what sends the fetch to /videos/ instead of /tracks/.
    client->runOnMain([&] {
        ZBListItem entry;
        EXPECT_TRUE(client->parseTrack(video, &entry, true));
    });
    cJSON_Delete(video);
    server.route("GET", api("/videos/930/playbackinfopostpaywall"), playbackAnswer(stream));
    Fetch clip;
    ASSERT_NO_FATAL_FAILURE(fetch("tidal://track/930", &clip));
    EXPECT_EQ(clip.error, "");
    const auto videoInfo = requestsTo(api("/videos/930/playbackinfopostpaywall"));
    ASSERT_EQ(videoInfo.size(), 1u);
    EXPECT_EQ(videoInfo[0].queryValue("videoquality"), "HIGH");
    // A video is asked for with a video quality in place of the audio one, not with both.
    EXPECT_FALSE(videoInfo[0].query.count("audioquality"));
}

TEST_F(TidalPlayback, PlaybackInformationFailuresAndTheSecondAttempt)
{
    makeConnectedClient();
    const std::string stream = server.baseUrl() + "/media/1.wav";
    server.route("GET", "/media/1.wav", ServiceAnswer::wav());
    struct Case {
        const char* name;
        std::vector<ServiceAnswer> answers;
        const char* error;
        size_t requests;
        std::vector<std::string> qualities;
    };
    // A server error or an answer without a stream address leads to a second request with HIGH
    // instead of LOSSLESS; if that fails too, the fetch ends with an error. A manifest of an
    // unsupported type is final at once, as the single request shows.
    const std::vector<Case> cases = {
        {"500 then HIGH", {ServiceAnswer::htmlError(500), playbackAnswer(stream)}, "", 2, {"LOSSLESS", "HIGH"}},
        {"emu", {playbackAnswer(stream, "application/vnd.tidal.emu")}, "external manifest not supported", 1, {"LOSSLESS"}},
        {"other manifest", {playbackAnswer(stream, "application/dash+xml")}, "cannot get track url (bad manifest)", 1,
         {"LOSSLESS"}},
        {"no stream address", {playbackAnswer("")}, "cannot stream track", 2, {"LOSSLESS", "HIGH"}},
    };
    int id = 910;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The id is raised before use, so the cases take 911 to 914 and each has an address and an
        // answer list of its own.
        const std::string path = api("/tracks/" + std::to_string(++id) + "/playbackinfopostpaywall");
        server.routeSequence("GET", path, c.answers);
        Fetch fetched;
        std::string log = capturedLog([&] { fetch("tidal://track/" + std::to_string(id), &fetched); });
        EXPECT_EQ(fetched.error, c.error);
        // A stream is expected exactly when no error is: never both, and never neither.
        EXPECT_EQ(fetched.stream == nullptr, std::string(c.error) != "");
        const auto sent = requestsTo(path);
        ASSERT_EQ(sent.size(), c.requests);
        for (size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(sent[i].queryValue("audioquality"), c.qualities[i]);
        // The log line belongs to the second attempt, so it has to appear in the cases with two
        // requests and be missing in those with one.
        EXPECT_EQ(logContains(log, "tidal: forceLowerQuality"), c.requests == 2) << log;
    }
}

TEST_F(TidalPlayback, LinksWhoseIdIsNoTrackNumberSendNothing)
{
    makeConnectedClient();
    // Slashes, escaped slashes, backslashes, a query, a fragment, a sign and a space each break
    // the rule that an id is digits alone. An empty id fails too, and so does one of twenty nines,
    // which is larger than 64 bits can hold. The last entry has no link prefix and is no number
    // either.
    const char* links[] = {
        "tidal://track/1/../../users/7/favorites?x=",
        "tidal://track/1/..%2F..%2Fusers%2F7%2Ffavorites",
        "tidal://track/1\\..\\..\\users\\7",
        "tidal://track/12?limit=9999",
        "tidal://track/12#x",
        "tidal://track/-12",
        "tidal://track/ 12",
        "tidal://track/",
        "tidal://track/99999999999999999999",
        "../sessions",
    };
    for (const char* link : links) {
        SCOPED_TRACE(link);
        Fetch fetched;
        ASSERT_NO_FATAL_FAILURE(fetch(link, &fetched));
        EXPECT_EQ(fetched.stream, nullptr);
        EXPECT_NE(fetched.error.find("not a TIDAL track link"), std::string::npos) << fetched.error;
    }
    // The text behind << is evaluated only when the check fails, and then the list has a first
    // request to show.
    EXPECT_TRUE(server.requests().empty()) << server.requests().front().path;
}

TEST_F(TidalPlayback, ACanceledDownloadDeliversNoStreamAndWithoutPremiumNothingIsAsked)
{
    makeConnectedClient();
    const std::string stream = server.baseUrl() + "/media/big.bin";
    server.route("GET", api("/tracks/920/playbackinfopostpaywall"), playbackAnswer(stream));
    // A large body sent bit by bit keeps the transfer going long enough for the cancel flag to
    // take effect before the end.
    server.route("GET", "/media/big.bin", ServiceAnswer::seededBody(9, 4'000'000).withDrip(16384, 2));
    Fetch canceled;
    ASSERT_NO_FATAL_FAILURE(fetch("tidal://track/920", &canceled, true));
    EXPECT_EQ(canceled.error, "download canceled");
    EXPECT_EQ(canceled.stream, nullptr);
    // At least one progress call must have come, since that is where the flag was set.
    EXPECT_FALSE(canceled.progress.empty());

    // The tokens stay in the folder, so the next client signs in from them, this time to an
    // account without full access. The old client has to be gone before the notifications are
    // cleared, or it could still add to them.
    client.reset();
    notifications.clear();
    server.clearRequests();
    routeSession(server, false);
    makeClient();
    ASSERT_TRUE(drainUntil([&] { return !notifications.empty(); }));
    Fetch refused;
    ASSERT_NO_FATAL_FAILURE(fetch("tidal://track/920", &refused));
    EXPECT_EQ(refused.error, client->subscriptionMessage());
    // The subscription is checked before the playback address is asked for, so the refusal costs
    // no request.
    EXPECT_TRUE(requestsTo(api("/tracks/920/playbackinfopostpaywall")).empty());
}

}  // namespace
