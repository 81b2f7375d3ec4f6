/*
 * Checks the client's settings store and its whole sign-in cycle: start-up, connect page, code
 * exchange, token refresh and sign-out. Start-up asks the service for the account's features, and
 * that answer decides whether the client reports connected or disconnected; a 401 leads to a token
 * refresh if a refresh token is held. The tests steer this by the order of the routed answers and
 * then read the recorded requests. To look at the stored values they destroy the client first and
 * open the same folder as a Store.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>

#include "integrations/soundcloud/ZBSoundCloud.h"
#include "net/ZBUrlParts.h"
#include "tests/common/TempFolder.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/integrations/SoundCloudClientFixture.h"
#include "tests/support/SoundCloudFixtures.h"

namespace {

using namespace soundcloudfixture;
using soundcloudtest::SoundCloudClient;
using soundcloudtest::formPairs;

// ---- Settings store and sign-in ----

TEST_F(SoundCloudClient, FirstStartMakesTheStoreAndEndsDisconnectedWhenTheServiceRefuses)
{
    server.route("GET", kFeaturesPath, ServiceAnswer::json(401, "{\"error\":\"invalid token\"}"));
    start();
    ASSERT_TRUE(notifiedLast("disconnected"));
    EXPECT_FALSE(client->isConnected());
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(client->getAuthorizeURL(ZBString("*")), client->getConnectURL()) << "the start-up task has run";

    const auto features = requestsTo(kFeaturesPath);
    ASSERT_EQ(features.size(), 1u);
    EXPECT_FALSE(features[0].hasHeader("Authorization"));
    EXPECT_EQ(features[0].queryValue("client_id"), kClientId);
    EXPECT_TRUE(requestsTo(kTokenPath).empty()) << "no refresh without a refresh token";
    // Asks again directly, because the start-up notification says only "disconnected" and does not
    // carry the reason.
    ZBString error;
    onClient([&] { client->requestFeatures(&error); });
    EXPECT_EQ(error.toStdString(), "unauthorized");
    // Closes the client's database before the test opens the file itself.
    client.reset();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder + "/data.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
    sqlite3_finalize(statement);
    // Preparing the statement is the whole check: SQLite refuses it if the table or one of the two
    // columns does not exist, so no row needs to be read.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, value FROM settings", -1, &statement, nullptr), SQLITE_OK);
    sqlite3_finalize(statement);
    sqlite3_close(db);

    Store store(folder);
    // 36 characters is the length of a UUID in text form, 32 hex digits and four hyphens.
    EXPECT_EQ(store.get("uui").size(), 36u);
    EXPECT_NE(store.raw("uui"), store.get("uui")) << "stored enciphered";
}

TEST_F(SoundCloudClient, ADamagedStoreIsMadeAnew)
{
    // 4096 bytes of 'x' lack the header of an SQLite file, so the database cannot be read. The
    // client has to replace it and still finish its start.
    temp.write("soundcloud/data.db", std::string(4096, 'x'));
    server.route("GET", kFeaturesPath, ServiceAnswer::json(401, "{}"));
    start();
    ASSERT_TRUE(notifiedLast("disconnected"));
    client.reset();
    Store store(folder);
    ASSERT_TRUE(store.isOpen());
    EXPECT_EQ(store.get("uui").size(), 36u);
}

TEST_F(SoundCloudClient, TheConnectPageCarriesTheIdentityAndAStateOfItsOwn)
{
    server.route("GET", kFeaturesPath, ServiceAnswer::json(401, "{}"));
    start();
    ASSERT_TRUE(notifiedLast("disconnected"));
    ZBUrlParts parts;
    ASSERT_TRUE(parseUrl(client->getConnectURL().toStdString(), &parts, false));
    EXPECT_EQ(parts.path, "/signin/connect");
    EXPECT_EQ(parts.params["client_id"], kClientId);
    EXPECT_EQ(parts.params["redirect_uri"], kRedirectUri);
    EXPECT_EQ(parts.params["response_type"], "code");
    EXPECT_EQ(parts.params["scope"], "non-expiring");
    EXPECT_EQ(parts.params["state"].size(), 32u);
    // A second client with the same configuration and folder stands for another run; only the
    // state in its connect address may differ.
    auto other = makeClient(configFor(server.baseUrl(), server.caFile()));
    ZBUrlParts otherParts;
    ASSERT_TRUE(parseUrl(other->getConnectURL().toStdString(), &otherParts, false));
    EXPECT_NE(otherParts.params["state"], parts.params["state"]) << "a new state per run";
    other.reset();
    EXPECT_EQ(client->getCheckoutURL().toStdString(), server.baseUrl() + "/checkout/go/buy/go-plus?client_id=" + kClientId);
    EXPECT_EQ(client->getSubscriptionInfoURL().toStdString(), server.baseUrl() + "/web/go");
}

// highTier is what the service reports about the account, ok is the result the callback must get,
// and connected is the client's state afterwards.
struct RedeemCase {
    const char* name;
    bool highTier;
    bool ok;
    bool connected;
};

class SoundCloudRedeem : public SoundCloudClient, public ::testing::WithParamInterface<RedeemCase> {};

TEST_P(SoundCloudRedeem, TheCodeIsExchangedInAFormBodyAndTheTierDecides)
{
    const RedeemCase& c = GetParam();
    // The first answer refuses the start-up request, which has no token yet. The second is for the
    // request made after the code exchange and carries the tier under test.
    server.routeSequence("GET", kFeaturesPath,
                         {ServiceAnswer::json(401, "{}"), ServiceAnswer::json(200, featuresBody(c.highTier))});
    server.route("POST", kTokenPath, ServiceAnswer::json(200, tokenBody("AT1", "RT1")));
    start();
    ASSERT_TRUE(notifiedLast("disconnected"));
    ZBUrlParts connect;
    ASSERT_TRUE(parseUrl(client->getConnectURL().toStdString(), &connect, false));

    bool answered = false;
    bool ok = false;
    std::string message;
    // The state is copied from this client's own connect address, since a redirect with another
    // state is refused before anything is sent.
    client->redeemAuthCode(ZBString(std::string(kRedirectUri) + "?code=C0DE&state=" + connect.params["state"]),
                           [&](int, double, bool success, ZBString text) {
                               answered = true;
                               ok = success;
                               message = text.toStdString();
                               return true;
                           },
                           &queue);
    ASSERT_TRUE(drainUntil([&] { return answered; }));
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(client->isConnected(), c.connected);
    EXPECT_TRUE(notifiedLast(c.connected ? "connected" : "disconnected"));
    if (!c.highTier)
        EXPECT_EQ(message, client->getCheckoutURL().toStdString()) << "the login window opens the checkout";
    else
        EXPECT_EQ(message, "");

    const auto token = requestsTo(kTokenPath);
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(token[0].rawQuery, "") << "nothing secret in the address";
    const auto form = formPairs(token[0].body);
    // Compares the whole map, so an additional field in the form, such as the state, would fail
    // the test as well.
    EXPECT_EQ(form, (std::map<std::string, std::string>{{"client_id", kClientId},
                                                         {"client_secret", kClientSecret},
                                                         {"redirect_uri", kRedirectUri},
                                                         {"grant_type", "authorization_code"},
                                                         {"code", "C0DE"}}));
    const auto features = requestsTo(kFeaturesPath);
    ASSERT_EQ(features.size(), 2u);
    // The second features request must already use the token from the exchange, as it asks about
    // the account that has just signed in.
    EXPECT_EQ(features[1].header("Authorization"), "OAuth AT1");

    client.reset();
    Store store(folder);
    // Checked for both tiers: a free account ends disconnected, yet its tokens are stored.
    EXPECT_EQ(store.get("atk"), "AT1");
    EXPECT_EQ(store.get("rtk"), "RT1");
    EXPECT_EQ(store.get("ate"), "3600");
    EXPECT_NE(store.raw("atk"), "AT1");
    EXPECT_NE(store.raw("rtk"), "RT1");
    // atc and atx are stored apart from the lifetime in ate, and their difference must equal it:
    // 3600.
    EXPECT_EQ(std::stoll(store.get("atx")) - std::stoll(store.get("atc")), 3600);
}

INSTANTIATE_TEST_SUITE_P(Tiers, SoundCloudRedeem,
                         ::testing::Values(RedeemCase{"GoPlus", true, true, true},
                                           RedeemCase{"FreeAccount", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers a declined sign-in, a state from elsewhere, a missing state and text that is no address.
// The token route would answer with success, so only the client's own checks can keep these cases
// from signing in.
TEST_F(SoundCloudClient, ARedirectWithoutCodeOrWithAForeignStateSendsNothing)
{
    server.route("GET", kFeaturesPath, ServiceAnswer::json(401, "{}"));
    server.route("POST", kTokenPath, ServiceAnswer::json(200, tokenBody("AT1", "RT1")));
    start();
    ASSERT_TRUE(notifiedLast("disconnected"));
    ZBUrlParts connect;
    ASSERT_TRUE(parseUrl(client->getConnectURL().toStdString(), &connect, false));
    const std::string state = connect.params["state"];
    const struct {
        std::string url;
        std::string message;
    } cases[] = {
        {std::string(kRedirectUri) + "?error=access_denied&state=" + state, "Connect canceled or not possible"},
        {std::string(kRedirectUri) + "?code=C0DE&state=0123", "Connect canceled or not possible"},
        {std::string(kRedirectUri) + "?code=C0DE", "Connect canceled or not possible"},
        {"not a url", "internal error (1)"},
    };
    for (const auto& c : cases) {
        bool answered = false;
        // Starts as true, so that the expected false can only come from the callback.
        bool ok = true;
        std::string message;
        client->redeemAuthCode(ZBString(c.url), [&](int, double, bool success, ZBString text) {
            answered = true;
            ok = success;
            message = text.toStdString();
            return true;
        }, &queue);
        ASSERT_TRUE(drainUntil([&] { return answered; })) << c.url;
        EXPECT_FALSE(ok) << c.url;
        EXPECT_EQ(message, c.message) << c.url;
    }
    EXPECT_TRUE(requestsTo(kTokenPath).empty());
}

// Follows one refresh from end to end: the features request with AT0 gets a 401, RT0 is exchanged
// for AT2, and the same request goes out again with AT2 and succeeds.
TEST_F(SoundCloudClient, A401RefreshesOnceKeepsTheRefreshTokenAndSendsAgain)
{
    {
        Store store(folder);
        store.put("atk", "AT0");
        store.put("rtk", "RT0");
    }
    server.routeSequence("GET", kFeaturesPath,
                         {ServiceAnswer::json(401, "{}"), ServiceAnswer::json(200, featuresBody(true))});
    // The answer leaves the refresh token out: the one held stays valid.
    server.route("POST", kTokenPath, ServiceAnswer::json(200, tokenBody("AT2", "")));
    start();
    ASSERT_TRUE(notifiedLast("connected"));
    EXPECT_EQ(userIdOnClient(), kUserId);

    const auto features = requestsTo(kFeaturesPath);
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0].header("Authorization"), "OAuth AT0");
    EXPECT_EQ(features[1].header("Authorization"), "OAuth AT2");
    const auto token = requestsTo(kTokenPath);
    ASSERT_EQ(token.size(), 1u);
    const auto form = formPairs(token[0].body);
    EXPECT_EQ(form.at("grant_type"), "refresh_token");
    EXPECT_EQ(form.at("refresh_token"), "RT0");
    EXPECT_EQ(form.at("client_secret"), kClientSecret);
    client.reset();
    Store store(folder);
    EXPECT_EQ(store.get("atk"), "AT2");
    // An answer without a refresh token must not overwrite the stored one; otherwise the next 401
    // would find nothing to refresh with.
    EXPECT_EQ(store.get("rtk"), "RT0");
}

// The refresh itself succeeds here but the features request is refused each time, so a client that
// retried on every 401 would loop for ever. Two features requests and one token request are the
// limit at start-up.
TEST_F(SoundCloudClient, AServiceThatKeepsRefusingGetsOneRefreshAndOneResend)
{
    {
        Store store(folder);
        store.put("atk", "AT0");
        store.put("rtk", "RT0");
    }
    server.route("GET", kFeaturesPath, ServiceAnswer::json(401, "{\"error\":\"nope\"}"));
    server.route("POST", kTokenPath, ServiceAnswer::json(200, tokenBody("AT2", "RT2")));
    start();
    ASSERT_TRUE(notifiedLast("disconnected"));
    EXPECT_EQ(requestsTo(kFeaturesPath).size(), 2u);
    EXPECT_EQ(requestsTo(kTokenPath).size(), 1u);
    ZBString error;
    server.clearRequests();
    onClient([&] { EXPECT_FALSE(client->requestFeatures(&error)); });
    EXPECT_EQ(error.toStdString(), "unauthorized");
    // The limit holds for each call and not for the client's lifetime: a new requestFeatures again
    // sends its request and one resend.
    EXPECT_EQ(requestsTo(kFeaturesPath).size(), 2u);
}

TEST_F(SoundCloudClient, AStoredValueThatNoLongerDecipheresReadsAsMissing)
{
    {
        Store store(folder);
        store.put("atk", "AT0");
        // The last argument stores the text as it is, without enciphering it, so reading it back
        // fails to decipher.
        store.put("rtk", "not an enciphered text", false);
    }
    server.route("GET", kFeaturesPath, ServiceAnswer::json(401, "{}"));
    server.route("POST", kTokenPath, ServiceAnswer::json(200, tokenBody("AT2", "RT2")));
    start();
    ASSERT_TRUE(notifiedLast("disconnected"));
    EXPECT_TRUE(requestsTo(kTokenPath).empty()) << "the unreadable refresh token is no token";
    ZBString error;
    // found and value start with the opposite of what is expected, so both checks show that
    // getSetting wrote a result: false and the fallback text.
    bool found = true;
    std::string value = "x";
    onClient([&] {
        // The failed read yields the caller's default, not an error, and a refresh then stops
        // before sending because it has no token.
        found = client->getSetting("rtk", &value, "fallback", true);
        client->requestToken(true, ZBString(), &error);
    });
    EXPECT_FALSE(found);
    EXPECT_EQ(value, "fallback");
    EXPECT_EQ(error.toStdString(), "refresh token is empty");
}

TEST_F(SoundCloudClient, SignInWithoutTheClientSecretSaysTheServiceIsNotConfigured)
{
    server.route("GET", kFeaturesPath, ServiceAnswer::json(401, "{}"));
    ZBServiceConfig config = configFor(server.baseUrl(), server.caFile());
    // The setting is changed before makeClient, which takes the configuration by value and moves
    // it into the client.
    config.settings["ServiceSoundCloudClientSecret"] = "";
    client = makeClient(config);
    ASSERT_TRUE(notifiedLast("disconnected"));
    ZBString error;
    // Calls the exchange directly and so skips the redirect and its state check. The first
    // argument selects the kind of request: false trades a code, true uses the refresh token.
    onClient([&] { client->requestToken(false, ZBString("C0DE"), &error); });
    EXPECT_EQ(error.toStdString(), kServiceNotConfigured);
    EXPECT_TRUE(requestsTo(kTokenPath).empty());
}

struct LogoutCase {
    const char* name;
    bool forget;
    bool tokensKept;
};

class SoundCloudLogout : public SoundCloudClient, public ::testing::WithParamInterface<LogoutCase> {};

// Both cases report success and end disconnected; they differ in what the store holds afterwards
// and so in how the next start ends.
TEST_P(SoundCloudLogout, SignsOutAndForgetsTheStoredTokensOnlyWhenAsked)
{
    ASSERT_NO_FATAL_FAILURE(startConnected());
    bool answered = false;
    bool ok = false;
    client->logout(GetParam().forget, [&](int, double, bool success, ZBString) {
        answered = true;
        ok = success;
        return true;
    }, &queue);
    ASSERT_TRUE(drainUntil([&] { return answered; }));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(client->isConnected());
    EXPECT_TRUE(notifiedLast("disconnected"));
    EXPECT_TRUE(server.requests().empty()) << "signing out sends nothing";
    client.reset();
    {
        // The block closes the store again before the second client opens the same folder.
        Store store(folder);
        EXPECT_EQ(store.has("atk"), GetParam().tokensKept);
        EXPECT_EQ(store.has("rtk"), GetParam().tokensKept);
        // The installation id outlives a sign-out even when the tokens are forgotten.
        EXPECT_TRUE(store.has("uui"));
    }
    // The next start signs in again from what was kept; without a token the service refuses.
    if (!GetParam().tokensKept)
        server.route("GET", kFeaturesPath, ServiceAnswer::json(401, "{}"));
    // Without this, the "disconnected" from signing out would satisfy notifiedLast before the new
    // client had reported anything.
    notifications.clear();
    start();
    ASSERT_TRUE(notifiedLast(GetParam().tokensKept ? "connected" : "disconnected"));
}

INSTANTIATE_TEST_SUITE_P(Forget, SoundCloudLogout,
                         ::testing::Values(LogoutCase{"Keep", false, true}, LogoutCase{"Forget", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
