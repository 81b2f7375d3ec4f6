/*
 * Drives the karaoke client through a test server and checks each outcome from the callback's
 * result, the requests the server recorded and the captured log. A test registers the replies it
 * needs, makes the client, and then pumps the queue with drainUntil, because answers and
 * notifications arrive asynchronously. The client object is shared state: a session opened by one
 * step decides what the next step may do, so the order of calls inside a test matters. The last
 * test needs neither server nor client and feeds JSON straight to the parse routines.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <dirent.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "database/SqlDatabase.h"
#include "integrations/runtime/ZBIntegrationPlugin.h"
#include "integrations/kcp/ZBKaraokeCloudPro.h"
#include "tests/common/TempFolder.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/ClosedLoopbackPort.h"
#include "tests/support/KaraokeCloudProFixture.h"
#include "tests/support/KaraokeCloudProProbe.h"
#include "tests/support/ServiceOperationRunner.h"
#include "tests/support/ServiceTestServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using KCP = ZBKaraokeCloudPro;

constexpr const char* kEmail = "host@venue.test";
// Holds no character that JSON would escape, so the tests can look for it verbatim in request
// bodies as well as in the log.
constexpr const char* kPassword = "Sing-0n!Tonight";
// Its last four digits are the ones the card-on-file reply gives as LastFour.
constexpr const char* kCardNumber = "4111222233334444";
using kcpfixture::kLoginPath;
using kcpfixture::kSession;
using kcpfixture::loginReply;

// Full paths as the server records them, including the /api part that callers of request() leave
// out.
const char* const kCreatePath = "/api/Account.svc/json/CreateUserAccount";
const char* const kSetCardPath = "/api/Account.svc/json/SetUserCreditCard";
const char* const kGetCardPath = "/api/Account.svc/json/GetUserCreditCard";
const char* const kSubscriptionPath = "/api/Account.svc/json/SetUserSubscription";

using TestableKCP = KaraokeCloudProProbe;

// Whether this process holds the file open.
bool fileIsOpen(const std::string& path)
{
    // Open descriptors point at resolved paths, so symlinks in the wanted path have to be resolved
    // too. The weak form also accepts a path whose file is missing.
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(path);
    // Linux shows each open descriptor of the process here as a symlink to what it refers to.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error_code form does not throw when a descriptor is closed between listing and
        // reading it; such an entry is skipped. Sockets and pipes read as names that equal no file
        // path.
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target == wanted)
            return true;
    }
    return false;
}

// Adds a view of the posted paths and a filled-in card to the shared fixture.
class KaraokeCloudProTest : public KaraokeCloudProFixture {
protected:
    // Keeps POST requests alone, in recorded order, so that an exact comparison is not disturbed
    // by requests of other methods.
    std::vector<std::string> paths()
    {
        std::vector<std::string> seen;
        for (const RecordedRequest& request : server.requests())
            if (request.method == "POST")
                seen.push_back(request.path);
        return seen;
    }

    // Type 1 is the code that getCardTypeName turns into "Visa". The month is a text with its
    // leading zero, and the creation test expects it in the request as "07".
    KCP::CreditCard card() const
    {
        KCP::CreditCard made;
        made.NameOnCard = ZBString("A Host");
        made.CardNumber = ZBString(kCardNumber);
        made.ExpirationMonth = ZBString("07");
        made.ExpirationYear = ZBString("2029");
        made.CVV2 = ZBString("321");
        made.City = ZBString("Bergen");
        made.CardType = 1;
        return made;
    }
};

// Shows that the HTTP status plays no part in the verdict: a 500 carrying a JSON object passes,
// while a 200 fails if its body is empty, is no object or has an error member. "Success":false
// still passes here, because request() leaves that member to the operations built on it.
TEST_F(KaraokeCloudProTest, RepliesAreJudgedByTheirBodyAlone)
{
    struct Case {
        const char* what;
        ServiceAnswer answer;
        bool ok;
        const char* error;
    };
    // An error member fails the reply whatever its type. A text that is not empty becomes the
    // message, so "x" arrives as "x", while the number 5 and the empty text both turn into
    // "unknown error". The cut-off reply would have been a success had it arrived whole.
    const Case cases[] = {
        {"array", ServiceAnswer::json(200, "[1,2]"), false, "failed to parse server response data"},
        {"not JSON", ServiceAnswer::text(200, "<html>"), false, "failed to parse server response data"},
        {"numeric error", ServiceAnswer::json(200, R"({"error":5})"), false, "unknown error"},
        {"empty error", ServiceAnswer::json(200, R"({"error":""})"), false, "unknown error"},
        {"text error", ServiceAnswer::json(200, R"({"error":"x"})"), false, "x"},
        {"empty body", ServiceAnswer::empty(200), false, "no Internet or server not responding"},
        {"transfer failure", ServiceAnswer::json(200, R"({"Success":true,"pad":"0123456789"})")
                                 .withFault(ServiceFault::CloseMidBody, 5),
         false, "no Internet or server not responding"},
        {"500 with an object", ServiceAnswer::json(500, R"({"Success":false,"Message":"m"})"), true, ""},
    };
    // The index gives each case its own path: case 0 is routed as /api/case0 and requested below
    // as /case0.
    for (size_t i = 0; i < std::size(cases); ++i)
        server.route("POST", "/api/case" + std::to_string(i), cases[i].answer);
    makeClient();
    // Reaching the service is found out asynchronously, so the queue has to be pumped until the
    // client is online before the first request goes out.
    ASSERT_TRUE(drainUntil([&] { return client->isOnline(); }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        Result result;
        std::string reply;
        client->request("/case" + std::to_string(i), [&](bool ok, std::string error, std::string body) {
            // The first member marks arrival, which lets the wait below tell a request that failed
            // from one that has not been answered yet.
            result = {true, ok, error};
            reply = body;
            return true;
        }, queue);
        ASSERT_TRUE(drainUntil([&] { return result.arrived; }));
        EXPECT_EQ(result.ok, cases[i].ok);
        EXPECT_EQ(result.error, cases[i].error);
        // A failed request hands over no body even if the server sent one: the array and the HTML
        // page both leave reply empty.
        EXPECT_EQ(!reply.empty(), cases[i].ok);
    }
    // Every request is a compact JSON POST with the client's headers.
    const auto sent = server.requests().back();
    EXPECT_EQ(sent.body, R"({"DeveloperKey":"k"})");
    EXPECT_EQ(sent.header("User-Agent"), "zembra/ndp");
    EXPECT_EQ(sent.header("Content-type"), "application/json");
    EXPECT_EQ(sent.header("Accept"), "application/json");
}

// Follows one session through its whole life: login, the records read from the reply, the stored
// login, a refused second login, and a logout that forgets. Each step relies on the state left by
// the one before, so they cannot be reordered freely.
TEST_F(KaraokeCloudProTest, OnlineLoginConnectsStoresTheLoginEncipheredAndKeepsTheRecords)
{
    std::string log;
    Result result;
    // The client is made inside the capture because its line about internet access is written
    // during start-up, before the login's own line.
    log = capturedLog([&] {
        makeClient();
        // With false the typed name and password are used; true asks for an automatic login that
        // takes them from the store.
        result = login(false, kEmail, kPassword);
    });
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(client->getState(), KCP::kConnectedOnline);
    EXPECT_TRUE(client->isConnected());
    // The notification can still be on its way when the login's result is in, so it gets a wait of
    // its own.
    ASSERT_TRUE(drainUntil([&] { return !notifications.empty(); }));
    EXPECT_EQ(notifications, std::vector<std::string>{"0 connected to the server"});
    EXPECT_TRUE(logContains(log, "kcp: hasInternetAccess = 1")) << log;
    EXPECT_TRUE(logContains(log, "kcp: account logged-in OK")) << log;

    const auto sent = server.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().path, kLoginPath);
    // rfind with position 0 can match at the start alone, which makes this a prefix test. It fixes
    // the member order too: Application first, then DeveloperKey.
    EXPECT_EQ(sent.back().body.rfind(R"({"Application":70,"DeveloperKey":"9d41c3a7-2e6c-4f18-a5d0-7c93e1b8f264",)", 0), 0u)
        << sent.back().body;

    const KCP::Subscription& subscription = client->getSubscription();
    EXPECT_TRUE(subscription.AutoRenew);
    EXPECT_EQ(subscription.Length, 30);
    EXPECT_EQ(subscription.Name, "Monthly");
    EXPECT_DOUBLE_EQ(subscription.Price, 9.5);
    EXPECT_EQ(subscription.DaysLeft, 12);
    EXPECT_FALSE(subscription.IsCancelled);  // only the literal true counts
    EXPECT_EQ(subscription.Subscribed, "2026-01-01");
    EXPECT_EQ(subscription.Expires, "");
    const KCP::UserAccount& account = client->getUserAccount();
    EXPECT_EQ(account.BundleCredits, 3);
    EXPECT_EQ(account.ID, 0);      // present but not a number
    EXPECT_EQ(account.Group, -1);  // missing
    EXPECT_EQ(account.Username, "host");

    // The store holds the login enciphered; it reads back through the client.
    zembra::sql::Database raw(dataPath().c_str());
    // Index 1 is the value column. An empty table would pass this loop as well; reading the login
    // back afterwards shows that the rows exist.
    for (const auto& row : raw.exec("SELECT name, value FROM settings")) {
        EXPECT_NE(row[1], kEmail);
        EXPECT_NE(row[1], kPassword);
    }
    ZBString user, password;
    EXPECT_TRUE(client->getStoredLogin(&user, &password));
    EXPECT_EQ(user.toStdString(), kEmail);
    EXPECT_EQ(password.toStdString(), kPassword);
    // Neither the password nor the session reached the log.
    EXPECT_FALSE(logContains(log, kPassword)) << log;
    EXPECT_FALSE(logContains(log, kSession)) << log;

    // A second login is refused; a logout with forget removes the stored login.
    EXPECT_EQ(login(false, kEmail, kPassword).error, "already logged-in");
    // Emptied so that the wait after the logout cannot be satisfied by the notification of the
    // login.
    notifications.clear();
    const Result out = logout(true);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(client->getState(), KCP::kDisconnected);
    ASSERT_TRUE(drainUntil([&] { return !notifications.empty(); }));
    EXPECT_EQ(notifications, std::vector<std::string>{"0 disconnected"});
    EXPECT_FALSE(client->getStoredLogin(&user, &password));
    EXPECT_EQ(logout(false).error, "you are not logged-in");
    // With nothing stored an automatic login has nothing to log in with.
    EXPECT_EQ(login(true, "", "").error, "no login data provided");
}

// An automatic login sends what the settings hold under "eml" and "pss". With either one gone it
// fails before any request is made.
TEST_F(KaraokeCloudProTest, AutomaticLoginUsesTheStoredLoginAndNeedsBothValues)
{
    makeClient();
    // Stored directly and not by a typed login, so the values found in the request can have come
    // from the store alone.
    ASSERT_TRUE(client->storeLogin(ZBString(kEmail), ZBString(kPassword)));
    ASSERT_TRUE(login(true, "", "").ok);
    const auto sent = server.requests().back();
    // The raw string ends with the opening quote of the value, so the match covers the member name
    // and the start of its text together.
    EXPECT_NE(sent.body.find(std::string(R"("UserName":")") + kEmail), std::string::npos);
    EXPECT_NE(sent.body.find(std::string(R"("Password":")") + kPassword), std::string::npos);
    // Logging out without forget keeps the stored login, which the next step then cuts down to one
    // value.
    ASSERT_TRUE(logout(false).ok);

    // Only "eml" left: an automatic login without a typed name fails.
    {
        // The block ends this second connection before the client turns to the store again.
        zembra::sql::Database raw(dataPath().c_str());
        raw.exec("DELETE FROM settings WHERE name = 'pss'");
    }
    ZBString user, password;
    // The answer is false as soon as one value is missing, yet the value that is there is still
    // handed out.
    EXPECT_FALSE(client->getStoredLogin(&user, &password));
    EXPECT_EQ(user.toStdString(), kEmail);
    // An unchanged count after the call shows that the refusal came from the client and not from
    // the service.
    const size_t before = server.requests().size();
    EXPECT_EQ(login(true, "", "").error, "no login data provided");
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_TRUE(client->clearStoredLogin());
    EXPECT_FALSE(client->getStoredLogin(&user, &password));
}

// Takes one client object from an offline session to an online one without making it anew. The
// address stays the same throughout; what changes is whether anything answers there.
TEST_F(KaraokeCloudProTest, AClientThatStartedOfflineLogsInOnlineOnceTheServiceIsBack)
{
    // Plain HTTP on a port nothing listens on yet.
    HeldLoopbackPort held;
    // The number is kept reserved until the server further down takes it over, so the address
    // given to the client now will be valid then.
    const int port = held.port();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    std::string log = capturedLog([&] {
        makeClient(configFor(base, ""));
        // With the service out of reach the login still succeeds, here with a made-up password,
        // and the state tells that the session is offline.
        const Result offline = login(false, kEmail, "anything");
        EXPECT_TRUE(offline.ok) << offline.error;
    });
    EXPECT_TRUE(logContains(log, "kcp: hasInternetAccess = 0")) << log;
    EXPECT_EQ(client->getState(), KCP::kConnectedOffline);
    // True for an offline session too, so it does not stand for having an online account;
    // getState() tells the two apart.
    EXPECT_TRUE(client->isConnected());
    ASSERT_TRUE(drainUntil([&] { return !notifications.empty(); }));
    EXPECT_EQ(notifications.front(), "0 connected offline");
    // Offline there is no online account.
    EXPECT_EQ(run([&](KCP::ResultCallback d, ZBDispatchQueueBase* q) { client->cancelSubscription(d, q); }).error,
              "you are not connected online");
    ASSERT_TRUE(logout(false).ok);

    ServiceTestServer back;
    // The port has to be let go before the server can start on it, and the server has to be told
    // the number before it starts.
    held.release();
    back.usePort(port);
    std::string why;
    ASSERT_TRUE(back.start(&why)) << why;
    back.route("GET", "/", ServiceAnswer::text(200, "home"));
    back.route("POST", kLoginPath, ServiceAnswer::json(200, loginReply()));
    // There is no wait for isOnline() beforehand: the login itself has to notice that the service
    // answers again.
    const Result online = login(false, kEmail, kPassword);
    EXPECT_TRUE(online.ok) << online.error;
    EXPECT_EQ(client->getState(), KCP::kConnectedOnline);
    // Card data never goes to a plain HTTP address.
    const size_t before = back.requests().size();
    const Result card = run([&](KCP::ResultCallback d, ZBDispatchQueueBase* q) { client->setCreditCard(this->card(), d, q); });
    EXPECT_FALSE(card.ok);
    EXPECT_EQ(back.requests().size(), before);
    // The client belongs to the fixture and would outlive this local server, so it is destroyed
    // before the server stops.
    client.reset();
    back.stop();
}

// One call chains account creation, login, card and subscription, and reports through a single
// callback. The login in the middle yields the session that the last two requests carry. With a
// session already open, the first two steps are skipped.
TEST_F(KaraokeCloudProTest, AccountCreationRunsItsFourRequestsInOrder)
{
    server.route("POST", kCreatePath, ServiceAnswer::json(200, R"({"Success":true,"ID":5})"));
    // An empty CreditCard object is enough for the step to pass. Without the member it would fail,
    // as the "set card" case of the guard test shows.
    server.route("POST", kSetCardPath, ServiceAnswer::json(200, R"({"Success":true,"CreditCard":{}})"));
    server.route("POST", kSubscriptionPath, ServiceAnswer::json(200, R"({"Success":true,"Subscription":{}})"));
    std::string log;
    Result created;
    log = capturedLog([&] {
        makeClient();
        // A failed ASSERT leaves this lambda and not the test, so the checks after the capture
        // still run.
        ASSERT_TRUE(drainUntil([&] { return client->isOnline(); }));
        KCP::NewAccount account{ZBString(kEmail), ZBString(kPassword), ZBString("A"), ZBString("Host")};
        created = run([&](KCP::ResultCallback d, ZBDispatchQueueBase* q) {
            client->createAccountAndSubscribe(account, card(), d, q);
        });
    });
    EXPECT_TRUE(created.ok) << created.error;
    // The request bodies below are read by their place in this order.
    ASSERT_EQ(paths(), (std::vector<std::string>{kCreatePath, kLoginPath, kSetCardPath, kSubscriptionPath}));
    const auto sent = server.requests();
    // Filtered by POST just as paths() does, so index 2 here is the body of the third path checked
    // above.
    std::vector<std::string> bodies;
    for (const auto& request : sent)
        if (request.method == "POST")
            bodies.push_back(request.body);
    // Only the card and the subscription went out in the new session.
    const std::string withSession = std::string(R"("Session":")") + kSession + "\"";
    EXPECT_EQ(bodies[0].find("Session"), std::string::npos);
    EXPECT_EQ(bodies[1].find("Session"), std::string::npos);
    EXPECT_NE(bodies[2].find(withSession), std::string::npos);
    EXPECT_NE(bodies[3].find(withSession), std::string::npos);
    // The call takes no subscription type, so the 8 is the client's own choice.
    EXPECT_NE(bodies[3].find(R"("SubscriptionType":8)"), std::string::npos);
    // Another prefix test, fixing the member order of the card request. The card type goes out as
    // a number, whereas the reply for a card on file gives it as text.
    EXPECT_EQ(bodies[2].rfind(std::string(R"({"DeveloperKey":"9d41c3a7-2e6c-4f18-a5d0-7c93e1b8f264","CardNumber":")") +
                                  kCardNumber + R"(","CardType":1,"CVV2":"321","ExpirationMonth":"07",)", 0),
              0u)
        << bodies[2];
    EXPECT_FALSE(logContains(log, kPassword)) << log;
    EXPECT_FALSE(logContains(log, kCardNumber)) << log;

    // Already online: only the card and the subscription.
    server.clearRequests();
    // The empty account record does no harm because its data is not needed once a session exists.
    const Result again = run([&](KCP::ResultCallback d, ZBDispatchQueueBase* q) {
        client->createAccountAndSubscribe(KCP::NewAccount(), card(), d, q);
    });
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(paths(), (std::vector<std::string>{kSetCardPath, kSubscriptionPath}));
}

// The callback brings the verdict alone; the card itself is fetched afterwards from the client.
// What the service does not return, the full number and the CVV2, cannot be read back.
TEST_F(KaraokeCloudProTest, TheCardOnFileReadsBackWithoutItsSecrets)
{
    server.route("POST", kGetCardPath,
                 ServiceAnswer::json(200, R"({"Success":true,"CreditCard":{"NameOnCard":"A Host","LastFour":"4444",)"
                                          R"("Expiration":"07/29","City":"Bergen","CardType":"2"}})"));
    makeClient();
    ASSERT_TRUE(login(false, kEmail, kPassword).ok);
    const Result read = run([&](KCP::ResultCallback d, ZBDispatchQueueBase* q) { client->getCreditCard(d, q); });
    ASSERT_TRUE(read.ok) << read.error;
    const KCP::CreditCard& onFile = client->getCreditCardOnFile();
    EXPECT_EQ(onFile.NameOnCard.toStdString(), "A Host");
    // Filled from LastFour, so after reading back this field holds four digits and not a number
    // that could be sent again.
    EXPECT_EQ(onFile.CardNumber.toStdString(), "4444");
    // The Expiration text is not split: all of "07/29" lands in the year and the month stays
    // empty.
    EXPECT_EQ(onFile.ExpirationYear.toStdString(), "07/29");
    EXPECT_TRUE(onFile.ExpirationMonth.isEmpty());
    EXPECT_TRUE(onFile.CVV2.isEmpty());
    EXPECT_EQ(onFile.City.toStdString(), "Bergen");
    // The reply carries the text "2", which is converted to the number that getCardTypeName
    // expects.
    EXPECT_EQ(onFile.CardType, 2);
    EXPECT_EQ(KCP::getCardTypeName(onFile.CardType).toStdString(), "MasterCard");
}

// Runs the same operations logged out and then logged in. Logged out they must fail without a
// request; logged in, the error shows what the service's reply was lacking.
TEST_F(KaraokeCloudProTest, OperationsAreGuardedAndRejectionsCarryTheServicesMessage)
{
    server.route("POST", kSubscriptionPath, ServiceAnswer::json(200, R"({"Success":false,"Message":"card declined"})"));
    server.route("POST", "/api/Account.svc/json/CancelUserSubscription", ServiceAnswer::json(200, R"({"Success":false})"));
    server.route("POST", kSetCardPath, ServiceAnswer::json(200, R"({"Success":true})"));
    makeClient();
    ASSERT_TRUE(drainUntil([&] { return client->isOnline(); }));
    using Op = std::function<void(KCP::ResultCallback, ZBDispatchQueueBase*)>;
    // The table lets the same calls run in both states. The online cases choose entries by index,
    // so a new operation belongs at the end.
    const std::vector<std::pair<const char*, Op>> accountOps = {
        {"cancel", [&](auto d, auto q) { client->cancelSubscription(d, q); }},
        {"subscribe", [&](auto d, auto q) { client->setSubscription(3, d, q); }},
        {"set card", [&](auto d, auto q) { client->setCreditCard(card(), d, q); }},
        {"remove card", [&](auto d, auto q) { client->removeCreditCard(d, q); }},
        {"get card", [&](auto d, auto q) { client->getCreditCard(d, q); }},
    };
    // Logged out: refused without a request.
    for (const auto& [what, op] : accountOps) {
        SCOPED_TRACE(what);
        const size_t before = server.requests().size();
        EXPECT_EQ(run(op).error, "you are not connected online");
        EXPECT_EQ(server.requests().size(), before);
    }
    // Texts that do not fit the login buffers are refused, not cut.
    const size_t before = server.requests().size();
    // The limit lies between 255 characters, which log in further down, and 256. One text that is
    // too long is enough for a refusal, whether it is the name or the password.
    EXPECT_FALSE(login(false, std::string(256, 'u'), kPassword).ok);
    EXPECT_FALSE(login(false, kEmail, std::string(256, 'p')).ok);
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_EQ(client->getState(), KCP::kDisconnected);

    // The longest name that is accepted. This login also opens the session that the online cases
    // need.
    ASSERT_TRUE(login(false, std::string(255, 'u'), kPassword).ok);
    struct Expect {
        // Index into accountOps: 0 is cancel, 1 is subscribe, 2 is set card.
        size_t op;
        bool ok;
        const char* error;
    };
    const Expect online[] = {
        {0, false, "cannot cancel subscription"},  // rejected without a message
        {1, false, "card declined"},               // the service's message
        {2, false, ""},                            // accepted, but no card in the reply
    };
    for (const Expect& expect : online) {
        SCOPED_TRACE(accountOps[expect.op].first);
        const Result result = run(accountOps[expect.op].second);
        EXPECT_EQ(result.ok, expect.ok);
        EXPECT_EQ(result.error, expect.error);
    }
    // An account cannot be made while logged in.
    const Result create = run([&](KCP::ResultCallback d, ZBDispatchQueueBase* q) {
        client->createAccountAndSubscribe(KCP::NewAccount(), card(), d, q);
    });
    EXPECT_FALSE(create.ok);
    EXPECT_EQ(client->getState(), KCP::kConnectedOnline);
}

// Blanks the API address alone. The client still comes online and still builds its web links, but
// a login is turned down locally.
TEST_F(KaraokeCloudProTest, AnEmptyAddressSendsNothingAndIsLoggedOnce)
{
    ZBServiceConfig config = configFor(server.baseUrl(), server.caFile());
    config.settings["ServiceKCPApiBase"] = "";
    std::string log = capturedLog([&] {
        makeClient(std::move(config));
        ASSERT_TRUE(drainUntil([&] { return client->isOnline(); }));
        // Two attempts are needed to see the difference: the error is returned both times, the log
        // line is written once.
        for (int i = 0; i < 2; ++i) {
            const Result result = login(false, kEmail, kPassword);
            EXPECT_EQ(result.error, "service not configured");
        }
    });
    EXPECT_EQ(paths(), std::vector<std::string>{});
    const size_t first = log.find("kcp: service not configured");
    ASSERT_NE(first, std::string::npos) << log;
    // Searching from one past the first hit finds a repeat if there is one; npos means there is
    // none.
    EXPECT_EQ(log.find("kcp: service not configured", first + 1), std::string::npos) << log;
    EXPECT_EQ(client->getRegisterURL().toStdString(), server.baseUrl() + "/site");
    EXPECT_EQ(client->getResetPasswordURL().toStdString(), server.baseUrl() + "/site/account/forgotpassword");
}

TEST_F(KaraokeCloudProTest, TheClientIsFoundByItsNameAndLinks)
{
    makeClient();
    // Comparing raw pointers shows that the lookup returns this very object. The returned handles
    // are temporaries that end with their statement, so none of them keeps hold of the client when
    // it is reset below.
    EXPECT_EQ(ZBIntegrationPlugin::findByName("kcp").get(), client.get());
    EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("kcp://track/123")).get(), client.get());
    EXPECT_FALSE(client->isConnected());
    client.reset();
    EXPECT_EQ(ZBIntegrationPlugin::findByName("kcp").get(), nullptr);
    // Checked after the client is gone: the folders it made stay on disk.
    for (const char* sub : {"Downloads", "Temp"})
        EXPECT_TRUE(std::filesystem::is_directory(folder() + "/" + sub)) << sub;
    // perms::all is 0777, so the set-id and sticky bits are left out and the rest must be exactly
    // 0700.
    EXPECT_EQ(std::filesystem::status(folder()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

// Destroys a client in three awkward situations and expects the same each time: less than a
// second, the database file closed, and both closing lines in the log.
TEST_F(KaraokeCloudProTest, DestructionIsQuickAndClosesTheStoreWhateverHoldsTheQueue)
{
    // FreshClient is destroyed without waiting for its start-up, HangingRequest with a reply still
    // outstanding, and DispatcherStopped after the global dispatcher has already been stopped.
    enum class Hold { FreshClient, HangingRequest, DispatcherStopped };
    server.route("POST", "/api/hang", ServiceAnswer::json(200, "{}").withDelay(30000));
    for (const Hold hold : {Hold::FreshClient, Hold::HangingRequest, Hold::DispatcherStopped}) {
        SCOPED_TRACE(int(hold));
        makeClient();
        // Checked beforehand as well, so that a closed file afterwards means it was let go and not
        // that it was never open.
        ASSERT_TRUE(fileIsOpen(dataPath()));
        if (hold != Hold::FreshClient) {
            ASSERT_TRUE(drainUntil([&] { return client->isOnline(); }));
        }
        if (hold == Hold::HangingRequest) {
            client->request("/hang", [](bool, std::string, std::string) { return true; }, queue);
            // The first of the two requests comes from the client's start-up; the second shows
            // that /hang has reached the server, so the destruction really begins with it in
            // flight.
            ASSERT_TRUE(server.waitForRequests(2, std::chrono::seconds(10)));
        }
        if (hold == Hold::DispatcherStopped)
            ZBGlobalTaskDispatch::getInstance()->stop(false);
        // A steady clock does not jump when the system time is changed, so the measured span can
        // be relied on.
        const auto start = Clock::now();
        const std::string log = capturedLog([&] { client.reset(); });
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
        EXPECT_FALSE(fileIsOpen(dataPath()));
        EXPECT_TRUE(logContains(log, "kcp: cleanup finished")) << log;
        EXPECT_TRUE(logContains(log, "kcp: all queues stopped")) << log;
        if (hold == Hold::FreshClient) {  // the first task still ran before the clean-up
            // Positions in one log, so smaller means earlier. Had the first line not been written,
            // find would give npos, the largest value, and the check would fail as well.
            EXPECT_LT(log.find("kcp: hasInternetAccess"), log.find("kcp: cleanup finished")) << log;
        }
        // The dispatcher is shared by the whole process, so the round that stops it has to leave a
        // working one for the tests that follow.
        ZBGlobalTaskDispatch::renewIfStopped();
        // The next round counts from zero; leftovers could otherwise satisfy its wait for two
        // requests too early.
        server.clearRequests();
    }
}

// The return value tells whether the named member is there at all. Fields that are missing or of
// the wrong type inside it do not fail the parse but fall back to set values.
TEST(KaraokeCloudProRecords, ParseRoutinesFailOnlyWithoutTheirMember)
{
    // The tree from cJSON_Parse belongs to the caller, who frees it with cJSON_Delete. The parse
    // routines read it and do not take it over, so one tree can serve all three.
    cJSON* empty = cJSON_Parse("{}");
    KCP::UserAccount account;
    KCP::Subscription subscription;
    KCP::CreditCard card;
    EXPECT_FALSE(KCP::parseAccount(empty, &account));
    EXPECT_FALSE(KCP::parseSubscription(empty, &subscription));
    EXPECT_FALSE(KCP::parseCreditCard(empty, &card));
    cJSON_Delete(empty);

    cJSON* members = cJSON_Parse(R"({"UserAccount":{},"Subscription":{"Price":"x"},"CreditCard":{"CardType":4}})");
    ASSERT_TRUE(KCP::parseAccount(members, &account));
    // Fallbacks differ by field: a missing Group or ID reads as -1, missing BundleCredits as 0.
    EXPECT_EQ(account.Group, -1);
    EXPECT_EQ(account.ID, -1);
    EXPECT_EQ(account.BundleCredits, 0);
    ASSERT_TRUE(KCP::parseSubscription(members, &subscription));
    EXPECT_DOUBLE_EQ(subscription.Price, 0.0);  // there, but no number
    EXPECT_EQ(subscription.Length, -1);
    EXPECT_EQ(subscription.DaysLeft, -1);
    ASSERT_TRUE(KCP::parseCreditCard(members, &card));
    EXPECT_EQ(card.CardType, -1);  // a number where a text belongs
    cJSON_Delete(members);

    // 0 and 5 lie just outside the named codes 1 to 4. -1 is what the card parser leaves for a
    // type it cannot read, so such a card shows as "n/a".
    const std::pair<int, const char*> names[] = {{0, "n/a"},  {1, "Visa"}, {2, "MasterCard"}, {3, "American Express"},
                                                 {4, "Discover"}, {5, "n/a"}, {-1, "n/a"}};
    for (const auto& [code, name] : names)
        EXPECT_EQ(KCP::getCardTypeName(code).toStdString(), name) << code;
}

}  // namespace
