/*
 * Drives the ZBKaraokeNet client against a local test server and checks what it sends, which
 * result it reports, and what it leaves in its files and in the log. A test usually routes an
 * answer for kAccountPath, builds the client with makeClient, runs one operation through login,
 * logout, step or runner.run, and then inspects the recorded requests. Those wrappers hand back an
 * OperationResult, so success and error text can be checked in line. The server's request list
 * grows during a test, so a count includes earlier logins unless clearRequests was called. A
 * successful login leaves both a session and an auto-login file; logout ends the session but
 * deletes the file only when told to forget.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBGlobalTaskDispatch.h"
#include "integrations/karaokenet/ZBKaraokeNet.h"
#include "tests/common/TempFolder.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/HeldRequests.h"
#include "tests/support/KaraokeNetFixture.h"
#include "tests/support/KaraokeNetProbe.h"
#include "tests/support/ServiceOperationRunner.h"
#include "tests/support/ServiceTestServer.h"

namespace {

using Net = ZBKaraokeNet;

// The plus and the ampersand both have a meaning in a query string: sent unescaped, the ampersand
// would end the value after "a+b" and the plus would be read as a space.
constexpr const char* kEmail = "a+b&c@x.y";
// "pässwort" in UTF-8 and its MD5 as `md5sum` prints it.
constexpr const char* kPassword = "p\xC3\xA4sswort";
constexpr const char* kPasswordMd5 = "829231a25ea630a873ff38106241c563";

// Adds nothing to the fixture; it gives the TEST_F cases below their suite name.
class KaraokeNetTest : public KaraokeNetFixture {};

// The HTTP status plays no part in the verdict: a 500 with usable JSON succeeds, while a 200 with
// an "error" member fails. The mere presence of that member is enough, so an empty or non-text
// error still fails and gets the substitute text "unknown error".
TEST_F(KaraokeNetTest, RepliesAreJudgedByTheirBodyAlone)
{
    // 1500 characters of two bytes make 3000 bytes. The expected error is the first 2046 of them,
    // which is 1023 whole characters, so the cut must step back to a character boundary instead of
    // leaving half a character at the end.
    std::string longError;
    for (int i = 0; i < 1500; ++i)
        longError += "\xC3\xA9";  // "é": two bytes, so 2,047 falls inside a character
    struct Case {
        const char* what;
        ServiceAnswer answer;
        bool ok;
        std::string error;
    };
    const Case cases[] = {
        {"empty object", ServiceAnswer::json(200, "{}"), true, ""},
        {"empty error text", ServiceAnswer::json(200, R"({"error":""})"), false, "unknown error"},
        {"error that is no text", ServiceAnswer::json(200, R"({"error":3})"), false, "unknown error"},
        {"array", ServiceAnswer::json(200, "[1,2]"), false, "failed to parse server response data"},
        {"html page", ServiceAnswer::htmlError(502), false, "failed to parse server response data"},
        {"empty body", ServiceAnswer::empty(200), false, "no Internet or server not responding"},
        {"error beside the data", ServiceAnswer::json(200, R"({"countries":["Norway"],"error":"closed"})"), false,
         "closed"},
        {"error status with data", ServiceAnswer::json(500, R"({"countries":[]})"), true, ""},
        {"overlong shop text", ServiceAnswer::json(200, R"({"error":")" + longError + R"("})"), false,
         longError.substr(0, 2046)},
    };
    // One client serves the whole table, so a failed reply must not affect how the next one is
    // judged.
    makeClient();
    for (const Case& c : cases) {
        server.route("GET", kAccountPath, c.answer);
        std::string reply;
        const OperationResult result = step([&](std::string* error) {
            return client->sendOnQueue(Net::Endpoint::StatesAndCountries, nullptr, &reply, error);
        });
        EXPECT_EQ(result.ok, c.ok) << c.what;
        EXPECT_EQ(result.error, c.error) << c.what;
    }
}

// Destroying the client must end a login whose request has already reached the server. This is
// repeated for each way of holding a request listed in kBehaviours.
TEST_F(KaraokeNetTest, DestructionEndsALoginTheShopHolds)
{
    for (const held_requests::Behaviour& behaviour : held_requests::kBehaviours) {
        SCOPED_TRACE(behaviour.name);
        // Empties the list so that the wait for one request below is met by this round's login and
        // not by one left from the round before.
        server.clearRequests();
        server.route("GET", kAccountPath, behaviour.answer());
        client = std::make_unique<KaraokeNetProbe>(ZBString(folder()), ZBString("100"), nullptr, nullptr,
                                                   held_requests::patient(configFor(server.baseUrl())));
        // Called on the client directly, with no callback and no queue, because the fixture's
        // login waits for a result and the client has to be destroyed before one arrives.
        client->login(false, ZBString("host@venue.test"), ZBString("pass"), nullptr, nullptr);
        // Without this wait the client could be destroyed before anything was sent, and the test
        // would pass without covering a request in flight.
        ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(30)));
        EXPECT_TRUE(held_requests::destroyedWhileHeld(server, [&] { client.reset(); }));
    }
}

// A refused connection gives the same error text as an empty body, and the client returns to the
// disconnected state instead of staying half way through a login.
TEST_F(KaraokeNetTest, ClosedPortIsNoAnswer)
{
    makeClient("https://127.0.0.1:" + std::to_string(closedLoopbackPort()));
    const OperationResult result = login(false, kEmail, kPassword);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "no Internet or server not responding");
    EXPECT_EQ(client->getState(), Net::kDisconnected);
}

TEST_F(KaraokeNetTest, EmptyShopAddressSendsNothing)
{
    makeClient("");
    const OperationResult result = login(false, kEmail, kPassword);
    EXPECT_EQ(result.error, "service not configured");
    EXPECT_TRUE(server.requests().empty());
    // With no shop address the page address is empty too, not a bare path without a host.
    EXPECT_EQ(client->getResetPasswordURL().toStdString(), "");
}

TEST_F(KaraokeNetTest, LoginSendsTheAddressIntactAndOnlyTheHash)
{
    makeClient();
    const OperationResult result = login(false, kEmail, kPassword);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.error, "");

    const std::vector<RecordedRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, kAccountPath);
    EXPECT_EQ(sent[0].queryValue("action"), "validate_login");
    EXPECT_EQ(sent[0].queryValue("username"), kEmail);
    EXPECT_EQ(sent[0].queryValue("md5"), kPasswordMd5);
    // Looks for the plain ASCII tail of the password, which percent-encoding leaves as it is; the
    // full text could be missed because its two-byte character would appear escaped.
    EXPECT_EQ(sent[0].rawQuery.find("sswort"), std::string::npos);

    EXPECT_EQ(session(), kSession);
    EXPECT_EQ(client->getState(), Net::kLoggedIn);
    EXPECT_TRUE(client->isConnected());
    // The notification may arrive after the login result, so the queue is drained until there is
    // one. The ASSERT also keeps front() from being called on an empty container.
    ASSERT_TRUE(runner.drainUntil([&] { return !notifications.empty(); }));
    EXPECT_EQ(notifications.front(), "0 connected to the server");
}

// Checks the exact frame of the file, then that neither the address nor the hash is readable in
// it, and last that the client can recover both.
TEST_F(KaraokeNetTest, InteractiveLoginKeepsAnEncipheredAutoLoginFile)
{
    makeClient();
    ASSERT_TRUE(login(false, kEmail, kPassword).ok);

    const std::string content = TempFolder::read(autoloadPath());
    const std::string head = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
                             "<autoload version=\"1\">\n<data em=\"";
    EXPECT_EQ(content.substr(0, head.size()), head);
    EXPECT_NE(content.find("\" hp=\""), std::string::npos);
    // The closing text is 17 bytes: four for the end of the data element, eleven for the autoload
    // end tag and two line feeds.
    EXPECT_EQ(content.substr(content.size() - 17), "\" />\n</autoload>\n");
    // One line feed each after the declaration, the opening autoload tag, the data element and the
    // closing tag. An extra one would mean stray content or a second entry.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 4);
    EXPECT_EQ(content.find('\r'), std::string::npos);
    EXPECT_EQ(content.find("<data"), content.rfind("<data"));
    EXPECT_EQ(content.find(kEmail), std::string::npos);
    EXPECT_EQ(content.find(kPasswordMd5), std::string::npos);

    struct stat info = {};
    ASSERT_EQ(::stat(autoloadPath().c_str(), &info), 0);
    // Only the owner may read or write the file, since it holds login data.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::string email, hash;
    // Reading back through the client shows that the enciphering is reversible and that the hash,
    // not the password, is what the file stores.
    ASSERT_TRUE(step([&](std::string*) { return client->loadAutoload(&email, &hash); }).ok);
    EXPECT_EQ(email, kEmail);
    EXPECT_EQ(hash, kPasswordMd5);
}

TEST_F(KaraokeNetTest, AutoLoginReadsTheFileAndLeavesItUnchanged)
{
    makeClient();
    ASSERT_TRUE(login(false, kEmail, kPassword).ok);
    // Logging out without forgetting keeps the file, which the automatic login below depends on.
    ASSERT_TRUE(logout(false).ok);
    const std::string before = TempFolder::read(autoloadPath());
    struct stat written = {};
    ::stat(autoloadPath().c_str(), &written);
    server.clearRequests();

    // With true as the first argument the login data comes from the file, so the empty texts
    // passed here must not show up in the request.
    const OperationResult result = login(true, "", "");
    ASSERT_TRUE(result.ok) << result.error;
    const std::vector<RecordedRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].queryValue("username"), kEmail);
    EXPECT_EQ(sent[0].queryValue("md5"), kPasswordMd5);
    EXPECT_EQ(TempFolder::read(autoloadPath()), before);
    struct stat after = {};
    ::stat(autoloadPath().c_str(), &after);
    // Equal content alone would not reveal a rewrite with the same bytes. An unchanged inode
    // number shows that the file was not replaced by a new one either.
    EXPECT_EQ(after.st_ino, written.st_ino);
}

TEST_F(KaraokeNetTest, ADamagedAutoLoginFileGivesWayToItsBackup)
{
    makeClient();
    ASSERT_TRUE(login(false, kEmail, kPassword).ok);
    ASSERT_TRUE(logout(false).ok);
    const std::string saved = TempFolder::read(autoloadPath());
    temp.write("KaraokeNet/autoload.xml.bak", saved);
    // Half of the file ends before its closing tags, so it cannot be parsed, while the backup
    // written just before is complete.
    temp.write("KaraokeNet/autoload.xml", saved.substr(0, saved.size() / 2));
    server.clearRequests();

    std::string error;
    const std::string text = capturedLog([&] { error = login(true, "", "").error; });
    // Falling back to the backup counts as a normal login: the caller gets no error, and only the
    // log tells of the damage.
    EXPECT_EQ(error, "");
    EXPECT_TRUE(logContains(text, "karnet: warning: the auto load file cannot be read; its backup was used instead"))
        << text;
    const std::vector<RecordedRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].queryValue("username"), kEmail);
    EXPECT_EQ(sent[0].queryValue("md5"), kPasswordMd5);
}

// A well-formed file without a data element is not treated as missing login data. The request goes
// out with empty values, and the shop's own error text comes back.
TEST_F(KaraokeNetTest, AutoLoginFileWithoutDataSendsEmptyValues)
{
    temp.write("KaraokeNet/autoload.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<autoload version=\"1\">\n</autoload>\n");
    routeLogin(R"({"error":"unknown user"})");
    makeClient();
    const OperationResult result = login(true, "", "");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "unknown user");
    const std::vector<RecordedRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    // The key must be present exactly once, so an empty value is really sent and not just left
    // out.
    EXPECT_EQ(sent[0].query.count("username"), 1u);
    EXPECT_EQ(sent[0].queryValue("username"), "");
    EXPECT_EQ(sent[0].queryValue("md5"), "");
}

TEST_F(KaraokeNetTest, BrokenOrMissingAutoLoginFileAsksForLoginData)
{
    makeClient();
    EXPECT_EQ(login(true, "", "").error, "no login data provided");

    // The file breaks off inside an attribute and this test writes no backup, so there is nothing
    // to fall back on.
    temp.write("KaraokeNet/autoload.xml", "<autoload version=\"1\"><data em=");
    std::string log;
    // The variable log receives the login's error, while text receives the captured log. A missing
    // and a broken file give the caller the same error; the log line is what sets the broken one
    // apart.
    const std::string text = capturedLog([&] { log = login(true, "", "").error; });
    EXPECT_EQ(log, "no login data provided");
    EXPECT_TRUE(logContains(text, "karnet: error: cannot parse the auto load file")) << text;
    EXPECT_TRUE(server.requests().empty());
}

// An empty object passes as a good reply for other requests, but a login also needs a session_id.
// Without one no session is kept and no auto-login file is written.
TEST_F(KaraokeNetTest, LoginWithoutSessionIdFails)
{
    routeLogin("{}");
    makeClient();
    const OperationResult result = login(false, kEmail, kPassword);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "failed to parse server response data");
    EXPECT_EQ(client->getState(), Net::kDisconnected);
    EXPECT_EQ(session(), "");
    EXPECT_FALSE(std::filesystem::exists(autoloadPath()));
}

// The limit is 255 bytes for each text. At 256 the login is refused before anything is sent,
// because a shortened name or password would be a different one.
TEST_F(KaraokeNetTest, OverlongLoginDataIsRefusedNotCut)
{
    makeClient();
    const struct {
        std::string user;
        std::string password;
        std::string error;
    } refused[] = {
        {std::string(256, 'u'), "pw", "user name or password too long"},
        {"u@x.y", std::string(256, 'p'), "user name or password too long"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(login(false, c.user, c.password).error, c.error);
    EXPECT_TRUE(server.requests().empty());

    // The longest accepted texts go out whole.
    ASSERT_TRUE(login(false, std::string(255, 'u'), std::string(255, 'p')).ok);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].queryValue("username"), std::string(255, 'u'));
}

TEST_F(KaraokeNetTest, SecondLoginFailsQuietlyAndSendsNothing)
{
    makeClient();
    ASSERT_TRUE(login(false, kEmail, kPassword).ok);
    const OperationResult again = login(false, "other@x.y", "secret");
    EXPECT_FALSE(again.ok);
    // The failure carries no error text, so callers must look at ok and not take an empty error
    // for success.
    EXPECT_EQ(again.error, "");
    // The one request is the first login's; the second attempt sent none and left the existing
    // session alone.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(session(), kSession);
}

TEST_F(KaraokeNetTest, LogoutEndsTheSessionAndForgetDeletesTheFile)
{
    makeClient();
    EXPECT_EQ(logout(false).error, "you are not logged-in");

    ASSERT_TRUE(login(false, kEmail, kPassword).ok);
    const OperationResult out = logout(false);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(client->getState(), Net::kDisconnected);
    EXPECT_EQ(session(), "");
    EXPECT_TRUE(std::filesystem::exists(autoloadPath()));
    // The two notifications belong to the login and the successful logout; the refused logout at
    // the top is not expected to add one.
    ASSERT_TRUE(runner.drainUntil([&] { return notifications.size() == 2; }));
    EXPECT_EQ(notifications.back(), "0 disconnected");

    // Logged out already: the logout fails, yet forgetting still deletes the kept login.
    const OperationResult forget = logout(true);
    EXPECT_FALSE(forget.ok);
    EXPECT_EQ(forget.error, "you are not logged-in");
    EXPECT_FALSE(std::filesystem::exists(autoloadPath()));
    // The backup has to go as well, since a copy left there would still hold the login data.
    EXPECT_FALSE(std::filesystem::exists(autoloadPath() + ".bak"));
    // Still just the login's request: logging out and forgetting happen without contacting the
    // server.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(KaraokeNetTest, CreateAccountSendsTheFormWithTheHash)
{
    makeClient();
    Net::NewAccount account;
    account.email = ZBString(kEmail);
    account.password = ZBString(kPassword);
    account.firstName = ZBString("Åse");
    account.lastName = ZBString("O'Neill");
    account.companyName = ZBString("Bar & Grill");
    account.country = ZBString("Norway");
    account.state = ZBString("Vestland");
    // An empty object is enough for success here, as creating an account does not open a session;
    // the state stays disconnected.
    server.route("GET", kAccountPath, ServiceAnswer::json(200, "{}"));
    const OperationResult made = runner.run([&](Net::ResultCallback done, ZBDispatchQueueBase* queue) {
        client->createAccount(account, done, queue);
    });
    ASSERT_TRUE(made.ok) << made.error;
    EXPECT_EQ(client->getState(), Net::kDisconnected);

    const std::vector<RecordedRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    const std::pair<const char*, std::string> expected[] = {
        {"action", "create_user"},
        {"username", kEmail},
        {"cs_customer_billto_company_name", "Bar & Grill"},
        {"cs_customer_billto_first_name", "Åse"},
        {"cs_customer_billto_last_name", "O'Neill"},
        {"cs_customer_billto_email", kEmail},
        {"state", "Vestland"},
        {"country", "Norway"},
        {"md5", kPasswordMd5},
        {"merchant", "100"},
    };
    // Comparing the number of keys as well catches extra parameters, such as a plain password,
    // which the loop over the expected keys would not notice.
    EXPECT_EQ(sent[0].query.size(), std::size(expected));
    for (const auto& [key, value] : expected)
        EXPECT_EQ(sent[0].queryValue(key), value) << key;

    // Logged in, a new account is refused before anything is sent.
    routeLogin(R"({"session_id":"s"})");
    ASSERT_TRUE(login(false, kEmail, kPassword).ok);
    const OperationResult refused = runner.run([&](Net::ResultCallback done, ZBDispatchQueueBase* queue) {
        client->createAccount(account, done, queue);
    });
    EXPECT_EQ(refused.error, "you are already connected with another account");
    // One request for the created account and one for the login; the refused call adds none.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(KaraokeNetTest, StatesAndCountriesReplaceOnlyTheListsTheReplyHolds)
{
    makeClient();
    // The replies are served in this order, one for each call below. The number 3 among the
    // countries is not text and must be dropped without spoiling its neighbours.
    server.routeSequence("GET", kAccountPath,
                         {ServiceAnswer::json(200, R"({"countries":["Norway",3,"Sweden"],"states":["Oslo","Rogaland"]})"),
                          ServiceAnswer::json(200, R"({"countries":["Denmark"]})"),
                          ServiceAnswer::json(200, R"({"error":"maintenance"})")});
    ASSERT_TRUE(step([&](std::string* error) { return client->getStatesAndCountries(error); }).ok);
    EXPECT_EQ(client->getCountries(), (std::vector<std::string>{"Norway", "Sweden"}));
    EXPECT_EQ(client->getStates(), (std::vector<std::string>{"Oslo", "Rogaland"}));
    EXPECT_EQ(server.requests().back().queryValue("action"), "get_states_and_countries");

    ASSERT_TRUE(step([&](std::string* error) { return client->getStatesAndCountries(error); }).ok);
    EXPECT_EQ(client->getCountries(), (std::vector<std::string>{"Denmark"}));
    // The second reply has no "states" member, so the earlier list stays. A missing list means
    // unchanged, not empty.
    EXPECT_EQ(client->getStates(), (std::vector<std::string>{"Oslo", "Rogaland"}));

    const OperationResult failed = step([&](std::string* error) { return client->getStatesAndCountries(error); });
    EXPECT_EQ(failed.error, "maintenance");
    // A reply with an error replaces neither list, so the last good countries remain available.
    EXPECT_EQ(client->getCountries(), (std::vector<std::string>{"Denmark"}));
}

// Run under ThreadSanitizer this shows the owner's copies and the client's replacements apart.
TEST_F(KaraokeNetTest, ListsCanBeCopiedWhileTheyAreReplaced)
{
    makeClient();
    server.routeSequence("GET", kAccountPath,
                         {ServiceAnswer::json(200, R"({"countries":["A","B","C"],"states":["x"]})"),
                          ServiceAnswer::json(200, R"({"countries":["D"],"states":["y","z"]})")});
    std::atomic<bool> done{false};
    size_t copies = 0;
    // Copies both lists over and over while the main thread makes the client replace them. An
    // empty name would point to a copy taken in the middle of a replacement.
    std::thread reader([&] {
        while (!done.load()) {
            const std::vector<std::string> countries = client->getCountries();
            const std::vector<std::string> states = client->getStates();
            for (const std::string& name : countries)
                EXPECT_FALSE(name.empty());
            copies += states.size() + countries.size();
        }
    });
    for (int i = 0; i < 20; ++i)
        step([&](std::string* error) { return client->getStatesAndCountries(error); });
    // Must come before the join, as the reader loops until it sees the flag. The join in turn must
    // come before the locals it captured by reference go away.
    done.store(true);
    reader.join();
    EXPECT_EQ(client->getStates(), (std::vector<std::string>{"y", "z"}));
}

TEST_F(KaraokeNetTest, OrdersAreLoggedWithTheSessionSentEscaped)
{
    // Sent unescaped, this id would be cut to "s" at the ampersand, and its plus would turn into a
    // space.
    routeLogin(R"({"session_id":"s&1+2"})");
    makeClient();
    ASSERT_TRUE(login(false, kEmail, kPassword).ok);
    server.route("GET", kAccountPath,
                 ServiceAnswer::json(200, R"({"orders":[{"order_ref":"R-1","order_datetime":"2026-12-01 20:00",)"
                                          R"("order_total_amount":"3.98","order_currency":"USD","order_status":"paid",)"
                                          R"("order_tracks_amount":2,"order_tracks":["PH123","PH456"]}]})"));
    const std::string log = capturedLog([&] {
        EXPECT_TRUE(step([&](std::string* error) { return client->getOrders(error); }).ok);
    });
    EXPECT_EQ(server.requests().back().queryValue("action"), "get_orders");
    EXPECT_EQ(server.requests().back().queryValue("session_id"), "s&1+2");
    EXPECT_TRUE(logContains(log, "karnet: 1 orders available:")) << log;
    EXPECT_TRUE(logContains(log, "karnet: order 0: ref='R-1', datetime='2026-12-01 20:00', total='3.98', "
                                 "currency='USD', status='paid', amount=2"))
        << log;
    // Orders and tracks are numbered from zero, so track 1 is the second entry of order_tracks.
    EXPECT_TRUE(logContains(log, "    track 1: 'PH456'")) << log;
}

// Covers the client's whole life, from construction to destruction, so that messages written at
// either end are searched too.
TEST_F(KaraokeNetTest, LogsNeverShowPasswordHashOrSession)
{
    const std::string log = capturedLog([&] {
        makeClient();
        ASSERT_TRUE(login(false, kEmail, kPassword).ok);
        // An empty body makes both the order request and the later automatic login fail, and such
        // failures write the request address, with its parameters, to the log.
        server.route("GET", kAccountPath, ServiceAnswer::empty(200));
        EXPECT_FALSE(step([&](std::string* error) { return client->getOrders(error); }).ok);
        ASSERT_TRUE(logout(false).ok);
        EXPECT_FALSE(login(true, "", "").ok);  // empty reply, its address logged
        client.reset();
    });
    // These two checks give the search below its worth: they prove that addresses with a session
    // and a hash were logged, with the values masked.
    EXPECT_TRUE(logContains(log, "session_id=***")) << log;
    EXPECT_TRUE(logContains(log, "md5=***")) << log;
    for (const char* secret : {kPassword, kPasswordMd5, kSession})
        EXPECT_FALSE(logContains(log, secret)) << secret << "\n" << log;
}

TEST_F(KaraokeNetTest, HashesAndAccountPages)
{
    const struct {
        const char* text;
        bool md5;
        const char* hex;
    } cases[] = {
        {"", true, "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", true, "900150983cd24fb0d6963f7d28e17f72"},
        {kPassword, true, kPasswordMd5},
        {"abc", false, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& c : cases) {
        // Room for the longest digest, 64 hex digits, and the terminating zero. With md5 true only
        // 32 digits are written.
        char out[65] = {};
        Net::md5Hex(c.text, out, c.md5);
        EXPECT_STREQ(out, c.hex) << c.text;
    }
    char untouched[65] = "x";
    // A null text leaves the buffer as it was, so a caller must not expect an empty string in that
    // case.
    Net::md5Hex(nullptr, untouched, true);
    EXPECT_STREQ(untouched, "x");

    makeClient();
    EXPECT_EQ(client->getResetPasswordURL().toStdString(), server.baseUrl() + "/songshop/cat/retrieve_password");
    EXPECT_EQ(client->getRegisterURL().toStdString(),
              server.baseUrl() + "/songshop/cat/create_account?url_came_from=");
    EXPECT_EQ(client->getTrackURLPrefix().toStdString(), "karnet://track/");
    EXPECT_EQ(client->getName(), "karnet");
}

}  // namespace
