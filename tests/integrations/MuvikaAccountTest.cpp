/*
 * Drives a karaoke client against a scripted service and checks its account work: online and
 * offline login, logout, account details, sign-up and subscriptions. A test sets the answers by
 * method name, starts the client, posts an operation, and waits on a future that the operation's
 * callback fulfils. It then compares the outcome with the client's state, its notifications, its
 * log and the requests the service received. The scripted answers must be in place before the step
 * that asks for them. The hash, the reply parser and the form tables are checked directly, without
 * a running client.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "integrations/muvika/MuvikaFormTables.h"
#include "integrations/muvika/ZBMuvikaKaraoke.h"
#include "net/cipherPrimitives.h"
#include "net/storedValueCipher.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/HeldRequests.h"
#include "tests/support/MuvikaClientFixture.h"

namespace {

using Details = ZBMuvikaKaraoke::AccountDetails;

// Both values are part of several expected requests, always joined and hashed as address plus
// password. The address also has to match the email in kAccountReply, because the update test
// compares a form with the details read from there.
const std::string kEmail = "host@venue.test";
const std::string kPassword = "pa55-w0rd";

// An account reply with every member the details are read from.
const char* const kAccountReply = R"({"account":{"email":"host@venue.test","office_name":"Main Office",
  "firstname":"Åsa","lastname":"Lind","language":"sv","country_code":"SE","state_or_province_code":"AB",
  "address":"Storgatan 1","zip":"11122","city":"Stockholm","phone":"+46 8 123","country":"Sweden",
  "state_or_province":"Stockholm County","account_id":4242,
  "company":{"name":"Norrsken AB","business_id":"556677-8899","vat_number":"SE556677889901","id":77},
  "subscription":{"free_period":14,"not_valid_after":"2027-01-31 23:59:59","not_valid_before":"2026-01-01 00:00:00",
    "license":{"id":11,"name":"Venue","type":"commercial"},
    "order_info":{"failed_recurring_attempts":1,"id":9001,"payment_provider_id":3,"payment_provider_name":"CardPay",
      "payment_type_id":2,"payment_type_name":"card","product_id":501,"product_name":"Venue yearly",
      "product_price":"199.00","recurring_status":"active"}}},
  "time_info":{"time_diff":-37}})";

// The order matters: 501 sits at position 0 and 502 at position 1. The subscription test picks by
// position, so reordering or adding items changes which product id it expects and which positions
// count as outside the list.
const char* const kProductsReply = R"({"items":[
  {"id":501,"name":"Venue yearly","description":"All songs","price":"199.00","duration_months":12,"duration_days":0,
   "free_months":0,"free_days":14},
  {"id":502,"name":"Home monthly","description":"Home use","price":"9.99","duration_months":1,"duration_days":0,
   "free_months":1,"free_days":0}]})";

// What a result callback delivered. The default, not ok with an empty error, is also what await()
// returns when no answer came, so there the recorded test failure tells a timeout from a refusal.
struct Outcome {
    bool ok = false;
    std::string error;
};

std::string hashOf(const std::string& text)
{
    // A SHA-256 digest is 32 bytes, so its hex text takes 64 characters plus the terminator. The
    // result is copied into the returned string before the local buffer goes away.
    char hex[65];
    return sha256Hex(text.c_str(), hex);
}

// The data a request carried, compact.
std::string compact(const std::string& json)
{
    // Parsing and printing again drops the line breaks and indentation of a raw literal, so a long
    // expected body can be written over several lines. The member order is kept, so a comparison
    // still depends on it. Text that does not parse gives an empty string.
    cJSON* parsed = cJSON_Parse(json.c_str());
    char* printed = parsed ? cJSON_PrintUnformatted(parsed) : nullptr;
    std::string text = printed ? printed : "";
    // Both calls accept null, so the failed parse needs no branch of its own. The printed text is
    // a separate allocation and has to be freed besides the tree.
    cJSON_free(printed);
    cJSON_Delete(parsed);
    return text;
}

class MuvikaAccountTest : public MuvikaClientFixture {
protected:
    // The base set-up runs first, then the answers a normal login needs are filled in: the
    // account, then the products and the catalogue address that the client asks for afterwards. A
    // test overrides a single entry to change one step.
    void SetUp() override
    {
        MuvikaClientFixture::SetUp();
        service.replies["account_login"] = kAccountReply;
        service.replies["account_get"] = kAccountReply;
        service.replies["products_get"] = kProductsReply;
        service.replies["catalog_url_get"] = R"({"size":0,"timestamp":"","url":""})";
    }

    // Runs a posted operation and waits for its answer.
    Outcome await(const std::function<void(ZBMuvikaKaraoke::ResultCallback)>& operation)
    {
        // The promise is shared because a std::function needs a copyable callable and a promise
        // cannot be copied. It also keeps the promise alive for a callback that arrives after this
        // method has given up waiting.
        auto promise = std::make_shared<std::promise<Outcome>>();
        std::future<Outcome> answer = promise->get_future();
        operation([promise](bool ok, ZBString error) {
            promise->set_value({ok, error.toStdString()});
            return true;
        });
        // The limit turns a lost callback into a failed test instead of a hang.
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer";
            return {};
        }
        return answer.get();
    }

    // With autoLogin set the client takes the stored login, and the address and password given
    // here have no effect. The auto-login test passes other values to prove it.
    Outcome login(bool autoLogin, const std::string& email = kEmail, const std::string& password = kPassword)
    {
        return await([&](ZBMuvikaKaraoke::ResultCallback done) {
            client->login(autoLogin, ZBString(email), ZBString(password), nullptr, std::move(done), nullptr);
        });
    }
    // forget decides whether the stored login rows are deleted with the logout; with false a later
    // auto-login can still use them.
    Outcome logout(bool forget)
    {
        return await([&](ZBMuvikaKaraoke::ResultCallback done) { client->logout(forget, std::move(done), nullptr); });
    }

    // Needs its own promise because this callback hands over the details as a third argument. They
    // are returned on a refusal too, and the offline test reads them then.
    std::pair<Outcome, Details> accountDetails(bool refresh)
    {
        auto promise = std::make_shared<std::promise<std::pair<Outcome, Details>>>();
        auto answer = promise->get_future();
        client->getAccountDetails(
            refresh,
            [promise](bool ok, ZBString error, Details details) {
                promise->set_value({{ok, error.toStdString()}, std::move(details)});
                return true;
            },
            nullptr);
        EXPECT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return answer.get();
    }

    // The methods served after the first count requests.
    std::vector<std::string> methodsAfter(size_t count)
    {
        // A count at or beyond the number served gives an empty list. Tests pass 1 after start()
        // to skip the one request made before the login, or a size they noted earlier.
        std::vector<std::string> methods;
        const auto served = service.served();
        for (size_t i = count; i < served.size(); ++i)
            methods.push_back(served[i].method);
        return methods;
    }
    // The opened data of the last request of the method.
    std::string lastData(const std::string& method)
    {
        // Later matches overwrite earlier ones, so the newest request wins. A method that was
        // never served gives an empty string.
        std::string data;
        for (const auto& request : service.served())
            if (request.method == method)
                data = request.opened;
        return data;
    }

    // Logs in online and forgets the notifications and requests so far.
    void loggedIn()
    {
        // A failed ASSERT leaves only this helper, not the test that called it. Tests that count
        // requests take the size of service.served() after this call and compare from there.
        ASSERT_TRUE(login(false).ok);
        ASSERT_EQ(client->getState(), ZBMuvikaKaraoke::kLoggedIn);
        takeNotifications();
    }

    // A client that starts while the service cannot be reached.
    std::string startWithRouteDown()
    {
        // The route has to be replaced before start(), so that the first attempt to open a session
        // already meets the 502 and the client stays in kClosed.
        server.route("GET", kEndpointPath, ServiceAnswer::htmlError(502));
        return start();
    }
};

// Follows one online login through its outcome, state, notification, requests, log and stored
// rows, then tries a second login on top of it.
TEST_F(MuvikaAccountTest, TypedLoginSendsTheHashLogsInAndStoresTheLoginEnciphered)
{
    start();
    Outcome outcome;
    // The log is captured around the login alone, so it can be searched both for the expected
    // lines and for the hash and the password, which must not appear there.
    const std::string log = capturedLog([&] { outcome = login(false); });
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kLoggedIn);
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(takeNotifications(), (std::vector<std::pair<int, std::string>>{{0, "connected to the server"}}));
    // The products and the catalogue address are fetched only after the account reply, in this
    // order.
    EXPECT_EQ(methodsAfter(1), (std::vector<std::string>{"account_login", "products_get", "catalog_url_get"}));
    const std::string hash = hashOf(kEmail + kPassword);
    EXPECT_EQ(lastData("account_login"), R"({"username":"host@venue.test","password":")" + hash + R"("})");
    EXPECT_EQ(lastData("catalog_url_get"), R"({"catalog":"url"})");
    EXPECT_TRUE(logContains(log, "muvkar: account logged-in OK")) << log;
    EXPECT_TRUE(logContains(log, "muvkar: 2 products available:")) << log;
    EXPECT_FALSE(logContains(log, hash));
    EXPECT_FALSE(logContains(log, kPassword));

    // Stored enciphered under the settings' pair; a missing row is no stored value.
    const ZBServiceConfig settings = config(server.baseUrl());
    std::string nonce = settings.get("LoginNonceText");
    // The cipher call gets a bare pointer without a length, so the nonce is brought to 24 bytes
    // first: a shorter text is filled up with zero bytes, a longer one is cut.
    nonce.resize(24, '\0');
    // The password row holds the hash, not the typed password, and the time difference is stored
    // as text: -37 from time_info in the reply becomes "-37".
    const std::pair<const char*, std::string> expected[] = {
        {"al-email", kEmail}, {"al-pass", hash}, {"al-tdiff", "-37"}};
    for (const auto& [name, plain] : expected) {
        SCOPED_TRACE(name);
        std::string stored;
        ASSERT_TRUE(client->storedSetting(name, &stored));
        // The readable value must not occur anywhere in the stored text, not even as a part of it.
        EXPECT_EQ(stored.find(plain), std::string::npos);
        size_t length = 0;
        uint8_t* bytes =
            decryptTextValue(settings.get("LoginPassPhrase").c_str(), nonce.c_str(), stored.c_str(), &length, nullptr);
        ASSERT_NE(bytes, nullptr);
        // The deciphered bytes include the terminator, so the length is one more than the text:
        // "-37" comes back as 4 bytes. Appending the zero byte makes the comparison cover it.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), plain + '\0');
        // The deciphered buffer belongs to the caller and comes from the C heap.
        std::free(bytes);
    }

    // A second login changes nothing and sends nothing.
    const size_t before = service.served().size();
    // The refusal carries no message, so the false result is the only sign of it for the caller.
    outcome = login(false);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(service.served().size(), before);
    EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kLoggedIn);
}

// Pins the form the service compares with: "ab" and "c" give the same hash as "a" and "bc", since
// both are hashed as "abc". Adding a separator would change the password sent for an existing
// account.
TEST(MuvikaPasswordHash, JoinsTheAddressAndThePasswordWithoutASeparator)
{
    EXPECT_EQ(MuvikaKaraokeProbe::passwordHash("ab", "c"), MuvikaKaraokeProbe::passwordHash("a", "bc"));
    EXPECT_EQ(MuvikaKaraokeProbe::passwordHash("ab", "c"), hashOf("abc"));
    EXPECT_EQ(MuvikaKaraokeProbe::passwordHash("", ""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(MuvikaAccountTest, ALoginWithoutAccountDataReportsSuccessButStaysInTheSession)
{
    start();
    // Replaces the full reply from SetUp with one that has no account member. The call itself
    // succeeds, so the outcome is ok, but the error text is filled as well.
    service.replies["account_login"] = R"({"logged":"in"})";
    const Outcome outcome = login(false);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.error, "error: cannot get login response data from server");
    EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kSessionOpen);
    // Without account data the login stops here: no products or catalogue are requested, no row is
    // stored and no notification is sent. A caller therefore has to look at the state and not only
    // at the ok flag.
    EXPECT_EQ(methodsAfter(1), (std::vector<std::string>{"account_login"}));
    std::string stored;
    EXPECT_FALSE(client->storedSetting("al-email", &stored));
    EXPECT_TRUE(takeNotifications().empty());
}

// The string member of the refusal becomes the error text as it stands; the code number does not
// show up in it. The session stays open, so another login can follow.
TEST_F(MuvikaAccountTest, ARefusedLoginHandsOnTheServicesMessage)
{
    start();
    service.refusals["account_login"] = R"({"string":"Invalid login","code":21})";
    const Outcome outcome = login(false);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "Invalid login");
    EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kSessionOpen);
}

// The catalogue address is asked for after the account is in place, so its failure is only logged.
// The outcome stays ok with an empty error and the state still reaches kLoggedIn.
TEST_F(MuvikaAccountTest, AFailingCatalogueCallLeavesTheLoginSuccessful)
{
    start();
    service.refusals["catalog_url_get"] = R"({"string":"catalog unavailable","code":5})";
    Outcome outcome;
    const std::string log = capturedLog([&] { outcome = login(false); });
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kLoggedIn);
    EXPECT_TRUE(logContains(log, "muvkar: error: the catalogue address cannot be had")) << log;
}

// The stored value is already the hash of address and password. Hashing it once more, or mixing in
// the values passed here, would give a different password in the request.
TEST_F(MuvikaAccountTest, AutoLoginSendsTheStoredHashUnchanged)
{
    start();
    loggedIn();
    // Forgetting must be off here: with true the rows would be deleted and the auto-login would
    // have nothing to read.
    ASSERT_TRUE(logout(false).ok);
    const Outcome outcome = login(true, "ignored@venue.test", "ignored");
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kLoggedIn);
    EXPECT_EQ(lastData("account_login"),
              R"({"username":"host@venue.test","password":")" + hashOf(kEmail + kPassword) + R"("})");
}

// The first run logs in online only to leave a stored login behind. The second run finds the
// service down and has to manage with those rows.
TEST_F(MuvikaAccountTest, AutoLoginWithoutTheServiceGoesOfflineAndRefusesWhatNeedsTheService)
{
    start();
    loggedIn();
    stop();
    // Drops what the stop reported, so that the check further down sees the offline notification
    // alone.
    takeNotifications();

    startWithRouteDown();
    ASSERT_EQ(client->getState(), ZBMuvikaKaraoke::kClosed);
    Outcome outcome;
    std::string log = capturedLog([&] { outcome = login(true); });
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kOffline);
    EXPECT_TRUE(client->isConnected());
    EXPECT_TRUE(logContains(log, "muvkar: info: logged-in in offline mode OK")) << log;
    EXPECT_EQ(takeNotifications(), (std::vector<std::pair<int, std::string>>{{0, "connected, offline mode"}}));
    // This client never received an account reply, so the -37 can only come from the stored
    // al-tdiff row.
    EXPECT_EQ(client->keptDetails().timeDiff, -37);

    // Offline the kept details come from memory, without a request; a refresh is refused.
    const size_t requests = server.requests().size();
    // Requests are counted at the server and not at the scripted service, because the route now
    // answers with the 502 instead.
    auto [kept, details] = accountDetails(false);
    EXPECT_TRUE(kept.ok);
    EXPECT_EQ(details.timeDiff, -37);
    EXPECT_EQ(server.requests().size(), requests);
    auto [refreshed, copy] = accountDetails(true);
    EXPECT_FALSE(refreshed.ok);
    EXPECT_EQ(refreshed.error, "cannot get account details");
    // A refused refresh still hands over the kept details, so a caller has something to show.
    EXPECT_EQ(copy.timeDiff, -37);

    // Every subscription operation is refused; so are a second login and a logout, and the
    // stored login stays even when the logout was to forget it.
    const ZBMuvikaKaraoke::CreditCard card{ZBString("A Host"), ZBString("4111111111111111"), ZBString("12"),
                                           ZBString("2030"), ZBString("123")};
    using Done = ZBMuvikaKaraoke::ResultCallback;
    // The operations take different arguments, so each is wrapped into the one form await()
    // accepts. All five must be refused with the same message while the client is offline.
    const std::function<void(Done)> operations[] = {
        [&](Done done) { client->createSubscription(0, card, std::move(done), nullptr); },
        [&](Done done) { client->activateSubscription(9001, std::move(done), nullptr); },
        [&](Done done) { client->cancelSubscription(9001, true, std::move(done), nullptr); },
        [&](Done done) { client->updateSubscription(9001, card, std::move(done), nullptr); },
        [&](Done done) { client->expireSubscription(std::move(done), nullptr); },
    };
    for (const auto& operation : operations) {
        outcome = await(operation);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, "not connected to the server");
    }
    log = capturedLog([&] { outcome = login(true); });
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(logContains(log, "muvkar: error: already logged-in in offline mode")) << log;
    // Being refused, the logout must not delete anything even though it was asked to forget.
    // Otherwise the user would lose the only login that works without the service.
    EXPECT_FALSE(logout(true).ok);
    EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kOffline);
    std::string stored;
    EXPECT_TRUE(client->storedSetting("al-pass", &stored));
}

TEST_F(MuvikaAccountTest, WithoutAUsableStoredLoginNoOfflineLoginAndTheNextLoginReachesTheServiceAgain)
{
    // One reason why the stored login cannot be used, as the steps that bring it about.
    struct Case {
        const char* name;
        const char* email;      // logged in online first with this address; null: never logged in
        const char* passPhrase; // the pair the next start reads with; null: the same
    };
    // The scripted service accepts an address without @, so that login succeeds online, but it is
    // not good enough for an offline login. In the last case the rows exist but were enciphered
    // under a different pass phrase.
    const Case cases[] = {
        {"nothing stored", nullptr, nullptr},
        {"an address without @", "host.venue.test", nullptr},
        {"stored under another pair", "host@venue.test", "another pass phrase of thirty-six chr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder; rows stored by the case before would otherwise
        // give "nothing stored" a usable login.
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        // Undoes the 502 route, so the online login that prepares the stored rows reaches the
        // service.
        routeService();
        if (c.email) {
            start();
            ASSERT_TRUE(login(false, c.email).ok);
            stop();
        }
        // The changed pass phrase goes into the settings of the second start only. The rows were
        // written under the original pair, and that mismatch is what the case is about.
        ZBServiceConfig settings = config(server.baseUrl());
        if (c.passPhrase)
            settings.settings["ServiceMuvikaLoginPassPhrase"] = c.passPhrase;
        server.route("GET", kEndpointPath, ServiceAnswer::htmlError(502));
        start(settings);
        Outcome outcome;
        const std::string log = capturedLog([&] { outcome = login(true); });
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kClosed);
        EXPECT_TRUE(logContains(log, "muvkar: info: cannot login in offline mode")) << log;

        // The service is back: the next login opens the session first and logs in online.
        routeService();
        // The client is still in kClosed at this point, so a login must not rely on the session
        // having been opened at start.
        outcome = login(false);
        EXPECT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kLoggedIn);
        stop();
        takeNotifications();
    }
}

// Runs logout three ways: keeping the stored login, refused because nobody is logged in, and
// forgetting the stored login.
TEST_F(MuvikaAccountTest, LogoutEndsTheAccountAndForgetDeletesTheStoredLogin)
{
    start();
    loggedIn();
    // Makes sure the details were filled, so that the -1 seen after the logout is a real reset.
    ASSERT_EQ(client->keptDetails().accountId, 4242);
    Outcome outcome = logout(false);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kSessionOpen);
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(lastData("account_logout"), R"({"logout":"logout"})");
    EXPECT_EQ(takeNotifications(), (std::vector<std::pair<int, std::string>>{{0, "disconnected"}}));
    // The kept details go back to their empty values, with -1 for no account and 0 for no time
    // difference, while the stored rows stay.
    const Details details = client->keptDetails();
    EXPECT_EQ(details.accountId, -1);
    EXPECT_EQ(details.timeDiff, 0);
    std::string stored;
    EXPECT_TRUE(client->storedSetting("al-email", &stored));

    // Not logged in: refused, nothing sent.
    const size_t before = service.served().size();
    // A refused logout ignores the forget flag: no request is sent and the stored rows stay as
    // they were.
    EXPECT_FALSE(logout(true).ok);
    EXPECT_EQ(service.served().size(), before);
    EXPECT_TRUE(client->storedSetting("al-email", &stored));

    ASSERT_TRUE(login(false).ok);
    ASSERT_TRUE(logout(true).ok);
    for (const char* name : {"al-email", "al-pass", "al-tdiff"})
        EXPECT_FALSE(client->storedSetting(name, &stored)) << name;
}

TEST_F(MuvikaAccountTest, TheCleanUpLogsOutBeforeItClosesTheSession)
{
    start();
    loggedIn();
    const size_t before = service.served().size();
    stop();
    // The logout belongs to the session, so it has to be sent while that session is still open.
    EXPECT_EQ(methodsAfter(before), (std::vector<std::string>{"account_logout", "session_close"}));
}

TEST_F(MuvikaAccountTest, TheCleanUpsLogoutDoesNotWaitForAServerThatHoldsIt)
{
    for (const held_requests::Behaviour& behaviour : held_requests::kBehaviours) {
        SCOPED_TRACE(behaviour.name);
        // Brings back the normal answers after the previous behaviour, since the login below needs
        // them.
        routeService();
        start(held_requests::patient(config(server.baseUrl())));
        loggedIn();
        // The count is noted and the route replaced only after the login, so that the clean-up's
        // own request is the one that is held.
        const size_t before = server.requests().size();
        server.route("GET", kEndpointPath, behaviour.answer());
        // Destroying the client must finish while the answer is still outstanding. The wait that
        // follows proves that the logout was sent and not simply skipped to save time.
        EXPECT_TRUE(held_requests::destroyedWhileHeld(server, [&] { client.reset(); }));
        // The logout went out all the same.
        EXPECT_TRUE(server.waitForRequests(before + 1, std::chrono::seconds(30)));
    }
}

TEST(MuvikaAccountDetails, AFullReplyFillsEveryField)
{
    cJSON* reply = cJSON_Parse(kAccountReply);
    Details details;
    // Filled beforehand to show that parsing clears it: the reply has no password, and the table
    // below expects an empty one.
    details.password = ZBString("typed");
    ASSERT_TRUE(MuvikaKaraokeProbe::parseAccountDetails(reply, &details));
    // The tree is freed before the comparison, so the details must hold their own copies of the
    // texts.
    cJSON_Delete(reply);
    // Pairs each text member with its value in kAccountReply. A new text field in the details
    // needs a row here, or nothing checks that it is read.
    const std::pair<const ZBString Details::*, const char*> texts[] = {
        {&Details::email, "host@venue.test"},
        {&Details::password, ""},
        {&Details::officeName, "Main Office"},
        {&Details::firstName, "Åsa"},
        {&Details::lastName, "Lind"},
        {&Details::language, "sv"},
        {&Details::countryCode, "SE"},
        {&Details::stateOrProvinceCode, "AB"},
        {&Details::address, "Storgatan 1"},
        {&Details::zip, "11122"},
        {&Details::city, "Stockholm"},
        {&Details::phone, "+46 8 123"},
        {&Details::companyName, "Norrsken AB"},
        {&Details::businessId, "556677-8899"},
        {&Details::vatNumber, "SE556677889901"},
        {&Details::country, "Sweden"},
        {&Details::stateOrProvince, "Stockholm County"},
        {&Details::notValidAfter, "2027-01-31 23:59:59"},
        {&Details::notValidBefore, "2026-01-01 00:00:00"},
        {&Details::licenseName, "Venue"},
        {&Details::licenseType, "commercial"},
        {&Details::paymentProviderName, "CardPay"},
        {&Details::paymentTypeName, "card"},
        {&Details::productName, "Venue yearly"},
        {&Details::productPrice, "199.00"},
        {&Details::recurringStatus, "active"},
    };
    for (const auto& [member, value] : texts)
        EXPECT_EQ((details.*member).toStdString(), value);
    // The numbers in the reply differ from each other, so a value read into the wrong member is
    // noticed.
    const std::pair<int32_t Details::*, int32_t> numbers[] = {
        {&Details::accountId, 4242},  {&Details::companyId, 77},          {&Details::timeDiff, -37},
        {&Details::freePeriod, 14},   {&Details::licenseId, 11},          {&Details::failedRecurringAttempts, 1},
        {&Details::orderId, 9001},    {&Details::paymentProviderId, 3},   {&Details::paymentTypeId, 2},
        {&Details::productId, 501},
    };
    for (const auto& [member, value] : numbers)
        EXPECT_EQ(details.*member, value);
}

// A reply without a company is accepted, as for a private customer, while account, subscription
// and time_info are required. An empty subscription object is enough to count as present.
TEST(MuvikaAccountDetails, MissingPartsOfTheReply)
{
    struct Case {
        const char* name;
        const char* reply;
        bool ok;
    };
    const Case cases[] = {
        {"no company",
         R"({"account":{"account_id":5,"subscription":{"free_period":0}},"time_info":{"time_diff":2}})", true},
        {"no subscription", R"({"account":{"account_id":5},"time_info":{"time_diff":2}})", false},
        {"no time_info", R"({"account":{"account_id":5,"subscription":{}}})", false},
        {"no account", R"({"time_info":{"time_diff":2}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cJSON* reply = cJSON_Parse(c.reply);
        Details details;
        // Old company values are set first, because details are reused between replies and must
        // not keep a company that the new reply no longer has.
        details.companyName = ZBString("Old AB");
        details.companyId = 77;
        EXPECT_EQ(MuvikaKaraokeProbe::parseAccountDetails(reply, &details), c.ok);
        cJSON_Delete(reply);
        // The company id is reset to -1 in each case, even when there is no account. The name is
        // checked only where an account was present.
        EXPECT_EQ(details.companyId, -1);
        // The conversion to std::string compares the characters; two plain pointers would be
        // compared by address.
        if (std::string(c.name) != "no account") {
            EXPECT_TRUE(details.companyName.isEmpty());
        }
    }
    Details details;
    EXPECT_FALSE(MuvikaKaraokeProbe::parseAccountDetails(nullptr, &details));
}

TEST_F(MuvikaAccountTest, RefreshedDetailsAreReadAndKept)
{
    start();
    loggedIn();
    // "Main Office" and "Side Office" are both 11 characters long. The position is looked up in a
    // second copy of the same text, so it holds for the copy being changed.
    service.replies["account_get"] =
        std::string(kAccountReply).replace(std::string(kAccountReply).find("Main Office"), 11, "Side Office");
    auto [outcome, details] = accountDetails(true);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(details.officeName.toStdString(), "Side Office");
    EXPECT_EQ(client->keptDetails().officeName.toStdString(), "Side Office");
    // The account id arrives as a number but is sent as text, and here it comes from the details
    // kept at login.
    EXPECT_EQ(lastData("account_get"), R"({"get":"get","account_id":"4242"})");
}

// The form has a VAT number and no business id, and the request carries the VAT number as
// business_id. Creating an account does not log in: the state stays kSessionOpen.
TEST_F(MuvikaAccountTest, ANewAccountSendsTheFormWithTheHashAndAVatNumberAsBusinessId)
{
    start();
    Details form;
    form.email = ZBString(kEmail);
    form.password = ZBString(kPassword);
    form.officeName = ZBString("Main Office");
    form.firstName = ZBString("Åsa");
    form.countryCode = ZBString("SE");
    form.companyName = ZBString("Norrsken AB");
    form.vatNumber = ZBString("SE556677889901");
    form.country = ZBString("Sweden");
    Outcome outcome;
    const std::string log = capturedLog([&] {
        outcome = await([&](ZBMuvikaKaraoke::ResultCallback done) { client->createAccount(form, std::move(done), nullptr); });
    });
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(client->getState(), ZBMuvikaKaraoke::kSessionOpen);
    EXPECT_TRUE(logContains(log, "muvkar: account 'host@venue.test' created OK")) << log;
    EXPECT_FALSE(logContains(log, kPassword));
    // Fields left empty in the form are still sent, as empty strings, unlike in an update, which
    // sends changes only. The password is the same joined hash as in a login.
    EXPECT_EQ(lastData("account_create"),
              compact(R"({"username":"host@venue.test","password":")" + hashOf(kEmail + kPassword) +
                      R"(","email":"host@venue.test","office_name":"Main Office","firstname":"Åsa","lastname":"",
                      "language":"","country_code":"SE","state_or_province_code":"","address":"","zip":"","city":"",
                      "phone":"","company":{"name":"Norrsken AB","business_id":"SE556677889901"}})"));

    // Logged in, no new account can be made.
    loggedIn();
    // The same form worked a moment ago; only the state differs. An open session without a login
    // is needed, and the refusal uses the general connection message.
    outcome = await([&](ZBMuvikaKaraoke::ResultCallback done) { client->createAccount(form, std::move(done), nullptr); });
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "not connected to the server");
}

TEST_F(MuvikaAccountTest, AnUpdateSendsOnlyTheChangedFields)
{
    start();
    loggedIn();
    const auto update = [&](const Details& form) {
        return await(
            [&](ZBMuvikaKaraoke::ResultCallback done) { client->updateAccountDetails(form, std::move(done), nullptr); });
    };
    // The form starts as a copy of the kept details, which the client compares it with. Without a
    // difference the update reports success and skips the request.
    Details form = client->keptDetails();
    size_t before = service.served().size();
    EXPECT_TRUE(update(form).ok);
    EXPECT_EQ(service.served().size(), before) << "an unchanged form sends nothing";

    form.vatNumber = ZBString("SE000");
    before = service.served().size();
    EXPECT_TRUE(update(form).ok);
    // A successful update is followed by a fetch of the account, so the kept details come from the
    // service and not from the form.
    EXPECT_EQ(methodsAfter(before), (std::vector<std::string>{"account_update", "account_get"}));
    EXPECT_EQ(lastData("account_update"), R"({"company":{"vat_number":"SE000"}})");

    // Taken anew because the scripted account still has the old VAT number. With the earlier form,
    // SE000 would count as a change again and be sent along with the city.
    form = client->keptDetails();
    form.city = ZBString("Malmö");
    form.email = ZBString("other@venue.test");
    EXPECT_TRUE(update(form).ok);
    // The changed address is not part of the request, and the company object is sent even when
    // nothing in it changed.
    EXPECT_EQ(lastData("account_update"), R"({"city":"Malmö","company":{}})");

    service.refusals["account_update"] = R"({"string":"no","code":1})";
    // The scripted account still says Stockholm, so Malmö remains a change and a request does go
    // out. The caller gets a fixed message here, not the service's "no".
    const Outcome refused = update(form);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "cannot update account details");
}

TEST_F(MuvikaAccountTest, SubscriptionsSendTheirDataAndKeepCardDataOutOfTheLog)
{
    start();
    loggedIn();
    // The list was filled by the login. Its positions, not the product ids, are what
    // createSubscription takes.
    const auto products = client->getProductList();
    ASSERT_EQ(products.size(), 2u);
    EXPECT_EQ(products[1].id, 502);
    EXPECT_EQ(products[1].price.toStdString(), "9.99");
    EXPECT_EQ(products[1].freeMonths, 1);
    EXPECT_EQ(products[0].freeDays, 14);

    const ZBMuvikaKaraoke::CreditCard card{ZBString("A Host"), ZBString("4111111111111111"), ZBString("12"),
                                           ZBString("2030"), ZBString("987")};
    using Done = ZBMuvikaKaraoke::ResultCallback;
    // Positions outside the list are refused before anything is sent.
    for (int position : {-1, 2}) {
        // With two products the valid positions are 0 and 1, so -1 and 2 are the nearest values on
        // either side.
        const size_t before = service.served().size();
        const Outcome outcome =
            await([&](Done done) { client->createSubscription(position, card, std::move(done), nullptr); });
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, "invalid subscription product");
        EXPECT_EQ(service.served().size(), before);
    }

    // The order id is a number here and a text in the update reply further down. The client
    // accepts both, and the log shows which it was: '9002 (int)' against '9002'.
    service.replies["subscription_create"] = R"({"order_id":9002,"expiration":"2027-12-31"})";
    size_t before = service.served().size();
    Outcome outcome;
    std::string log = capturedLog([&] {
        outcome = await([&](Done done) { client->createSubscription(1, card, std::move(done), nullptr); });
    });
    EXPECT_TRUE(outcome.ok) << outcome.error;
    // Position 1 becomes product id 502 in the request. Afterwards both the products and the
    // account are fetched again, since a new subscription can change either.
    EXPECT_EQ(methodsAfter(before), (std::vector<std::string>{"subscription_create", "products_get", "account_get"}));
    EXPECT_EQ(lastData("subscription_create"),
              R"({"product_id":"502","card":{"name":"A Host","number":"4111111111111111","month":"12","year":"2030","cvc":"987"}})");
    EXPECT_TRUE(logContains(log, "muvkar: subscription created OK (orderId='9002 (int)', expDateTime='2027-12-31')"))
        << log;

    log = capturedLog([&] {
        EXPECT_TRUE(await([&](Done done) { client->cancelSubscription(9002, false, std::move(done), nullptr); }).ok);
    });
    EXPECT_EQ(lastData("subscription_cancel"), R"({"order_id":"9002"})");
    // The second argument asks for an immediate end, which adds the expire_now flag; with false
    // the member is left out altogether.
    EXPECT_TRUE(await([&](Done done) { client->cancelSubscription(9002, true, std::move(done), nullptr); }).ok);
    EXPECT_EQ(lastData("subscription_cancel"), R"({"order_id":"9002","flags":"expire_now"})");

    service.replies["subscription_activate"] = R"({"expiration":"2028-01-01"})";
    before = service.served().size();
    log += capturedLog([&] {
        EXPECT_TRUE(await([&](Done done) { client->activateSubscription(9002, std::move(done), nullptr); }).ok);
    });
    // Activation fetches only the account again, not the products.
    EXPECT_EQ(methodsAfter(before), (std::vector<std::string>{"subscription_activate", "account_get"}));
    EXPECT_EQ(lastData("subscription_activate"), R"({"order_id":"9002"})");

    service.replies["subscription_update"] = R"({"order_id":"9002"})";
    log += capturedLog([&] {
        EXPECT_TRUE(await([&](Done done) { client->updateSubscription(9002, card, std::move(done), nullptr); }).ok);
        EXPECT_TRUE(await([&](Done done) { client->expireSubscription(std::move(done), nullptr); }).ok);
    });
    EXPECT_EQ(lastData("subscription_update"),
              R"({"order_id":"9002","card":{"name":"A Host","number":"4111111111111111","month":"12","year":"2030","cvc":"987"}})");
    // Expiring has no method of its own: it goes out as an action of the debug method.
    EXPECT_EQ(lastData("debug"), R"({"action":"subscription_expire"})");
    EXPECT_TRUE(logContains(log, "muvkar: subscription activated OK (expiration=2028-01-01)")) << log;
    EXPECT_TRUE(logContains(log, "muvkar: subscription updated OK (orderId='9002')")) << log;
    EXPECT_TRUE(logContains(log, "muvkar: subscription expired OK")) << log;
    // The update above sends the full card, so its number and cvc were in a request while this log
    // was being captured.
    for (const char* secret : {"4111111111111111", "987"})
        EXPECT_FALSE(logContains(log, secret)) << secret;

    service.refusals["subscription_cancel"] = R"({"string":"Order not found","code":44})";
    // Unlike a refused account update, a refused cancellation passes on the service's own message.
    outcome = await([&](Done done) { client->cancelSubscription(1, false, std::move(done), nullptr); });
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "Order not found");
}

TEST_F(MuvikaAccountTest, APositionIntoAListRefilledSinceItWasShownIsRefused)
{
    start();
    loggedIn();
    // The queue is held while the subscription is posted; the list is fetched anew before it runs.
    std::promise<void> release;
    // The future is shared so that the posted task can hold its own copy. If a failed ASSERT
    // leaves the test early, destroying the promise also makes the future ready, so the queue is
    // not held for good.
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(client->postOnQueue([released] { released.wait(); }));
    // Queued behind the waiting task and ahead of the subscription, so the list changes between
    // the moment the position was chosen and the moment it is used.
    ASSERT_TRUE(client->postOnQueue([this] { client->refetchProducts(); }));
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    // Position 0 is valid both before and after the refill, and the products are even the same.
    // The refusal therefore comes from the refill itself and not from a range check.
    client->createSubscription(
        0, {},
        [promise](bool ok, ZBString error) {
            promise->set_value({ok, error.toStdString()});
            return true;
        },
        nullptr);
    // Counted while the queue is still held, so the refetch and anything the subscription might
    // send both fall after this point.
    const size_t before = service.served().size();
    release.set_value();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const Outcome outcome = answer.get();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "invalid subscription product");
    // Only the refetch reached the service; no order was placed for a product the user may not
    // have seen.
    EXPECT_EQ(methodsAfter(before), (std::vector<std::string>{"products_get"}));
}

TEST_F(MuvikaAccountTest, TheServicesWebPagesFollowTheWebSiteSetting)
{
    ZBServiceConfig settings = config(server.baseUrl());
    settings.settings["ServiceMuvikaWebSiteBase"] = "https://127.0.0.1:9";
    start(settings);
    EXPECT_EQ(client->getRegisterURL().toStdString(),
              "https://127.0.0.1:9/partytyme/karaoke/load?page=account&register&skip_video_test&license_id=11&source=kova");
    EXPECT_EQ(client->getResetPasswordURL().toStdString(),
              "https://127.0.0.1:9/partytyme/karaoke/load?page=change_password&forgot");
    // The client gets its settings at start, so a changed setting needs a new start.
    stop();
    settings.settings["ServiceMuvikaWebSiteBase"] = "";
    start(settings);
    // Without a base there is no address at all, rather than a path that leads nowhere.
    EXPECT_TRUE(client->getRegisterURL().isEmpty());
}

TEST(MuvikaFormTables, FindsByCodeThenNameByteForByte)
{
    // The counts fix the last positions used below: 245 for countries, 61 for states and 12 for
    // provinces. A row added or removed shifts the positions after it.
    EXPECT_EQ(getCountryCount(), 246);
    EXPECT_EQ(getUSStateCount(), 62);
    EXPECT_EQ(getCanadianProvinceCount(), 13);
    struct Case {
        int (*find)(std::string_view);
        const char* text;
        int position;
    };
    // A code and its name lead to the same position, such as CA and Canada at 39. The match is
    // exact: "canada" and " US" give -1, as does the empty text. Each table is searched on its
    // own, so AP is 15 among the countries and 61 among the states.
    const Case cases[] = {
        {findCountryIndex, "US", 231},
        {findCountryIndex, "United States", 231},
        {findCountryIndex, "", -1},
        {findCountryIndex, "AP", 15},
        {findCountryIndex, "CA", 39},
        {findCountryIndex, "Canada", 39},
        {findCountryIndex, "canada", -1},
        {findCountryIndex, " US", -1},
        {findCountryIndex, "ZW", 245},
        {findCountryIndex, "AF", 0},
        {findUSStateIndex, "AP", 61},
        {findUSStateIndex, "Armed Forces Pacific", 61},
        {findUSStateIndex, "AL", 0},
        {findCanadianProvinceIndex, "Prince Edward Isl.", 9},
        {findCanadianProvinceIndex, "Prince Edward Island", -1},
        {findCanadianProvinceIndex, "YK", 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.find(c.text), c.position) << c.text;
    // The reverse direction: a position found above leads back to the name or code of the same
    // row.
    EXPECT_EQ(getCountryName(231), "United States");
    EXPECT_EQ(getCountryCode(245), "ZW");
    EXPECT_EQ(getCountryName(108), "Ireland (Eire)");
    EXPECT_EQ(getUSStateName(61), "Armed Forces Pacific");
    EXPECT_EQ(getCanadianProvinceCode(9), "PE");
    EXPECT_EQ(getCanadianProvinceName(12), "Yukon");
}

}  // namespace
