// The account side of the Karaoke Cloud Pro client: login and logout (online and offline), the
// stored login, new accounts, the subscription and the credit card on file.

#include <cjson/cJSON.h>

#include <cstdlib>
#include <memory>

#include "common/ZBLogging.h"
#include "integrations/kcp/ZBKaraokeCloudPro.h"
#include "integrations/runtime/ZBJsonText.h"

namespace {

// The application number the service knows this program by.
constexpr int kApplication = 70;
// The login buffers hold 255 bytes and a terminator: longer texts are refused, never cut.
constexpr size_t kMaxLoginBytes = 255;
// The caller gets this one text for each operation refused by requireOnline; what exactly was not
// done goes to the log, in the line each operation passes in.
constexpr const char* kNotOnline = "you are not connected online";
constexpr const char* kNeedsTls = "the card service needs a secure (https) address";

using ZBKCP = ZBKaraokeCloudPro;

// An endpoint holds the service path, the failure text for the log, the fallback text for the
// caller when the reply has no Message string, and the member a successful reply must contain. A
// null last field means Success alone decides, so loginUser has to cope with a missing
// Subscription itself.
const ZBKCP::Endpoint kLoginUser = {"/Account.svc/json/LoginUser", "cannot log in", "cannot log in", nullptr};
const ZBKCP::Endpoint kCreateUserAccount = {"/Account.svc/json/CreateUserAccount", "cannot create account",
                                            "cannot create account", nullptr};
const ZBKCP::Endpoint kCancelUserSubscription = {"/Account.svc/json/CancelUserSubscription",
                                                 "cannot cancel subscription", "cannot cancel subscription", nullptr};
// The last field makes callEndpoint turn down a reply that says Success but lacks a Subscription
// member.
const ZBKCP::Endpoint kSetUserSubscription = {"/Account.svc/json/SetUserSubscription", "cannot set subscription",
                                              "cannot change subscription", "Subscription"};
const ZBKCP::Endpoint kSetUserCreditCard = {"/Account.svc/json/SetUserCreditCard", "cannot set cc",
                                            "cannot set credit card", "CreditCard"};
const ZBKCP::Endpoint kGetUserCreditCard = {"/Account.svc/json/GetUserCreditCard", "cannot get cc",
                                            "cannot get credit card", "CreditCard"};
const ZBKCP::Endpoint kRemoveUserCreditCard = {"/Account.svc/json/RemoveUserCreditCard", "cannot remove cc",
                                               "cannot remove credit card", nullptr};

// Lets unique_ptr free a whole cJSON tree, so the early returns below need no cleanup of their
// own.
struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// cJSON copies the text and the object takes ownership of the new item, so value may be a
// temporary. The text goes in as a C string and therefore ends at its first zero byte.
void addText(cJSON* object, const char* name, const std::string& value)
{
    cJSON_AddItemToObject(object, name, cJSON_CreateString(value.c_str()));
}

void addText(cJSON* object, const char* name, const ZBString& value)
{
    addText(object, name, value.toStdString());
}

// The default when the member is missing, 0 when it is there but no number.
double numberOf(const cJSON* object, const char* name, double missing)
{
    // A JSON null counts as present, so it gives 0 and not the default. With a default of -1.0, a
    // reply without Price gives -1.0, while "Price": null or "Price": "9.99" gives 0.0.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (!item)
        return missing;
    return cJSON_IsNumber(item) ? item->valuedouble : 0.0;
}

// The same rule as numberOf for whole numbers. cJSON's valueint drops a fraction and is held at
// the int limits when the number is too large, so 7.9 reads as 7.
int intOf(const cJSON* object, const char* name, int missing)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (!item)
        return missing;
    return cJSON_IsNumber(item) ? item->valueint : 0;
}

// True for the JSON literal true and nothing else: a missing member, 1 and the string "true" all
// give false. cJSON accepts a null object here, so an empty reply reads as false too.
bool literalTrue(const cJSON* object, const char* name)
{
    return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(object, name));
}

}  // namespace

// The codes are those of CreditCard::CardType. Both the -1 that parseCreditCard sets for a missing
// type and the 0 that atoi gives for a text without digits end up as "n/a".
ZBString ZBKaraokeCloudPro::getCardTypeName(int code)
{
    switch (code) {
    case 1: return ZBString("Visa");
    case 2: return ZBString("MasterCard");
    case 3: return ZBString("American Express");
    case 4: return ZBString("Discover");
    default: return ZBString("n/a");
    }
}

// Returns false and leaves account as it was when the reply has no UserAccount. Otherwise every
// field listed here is overwritten, and a missing member gets its default.
bool ZBKaraokeCloudPro::parseAccount(const cJSON* reply, UserAccount* account)
{
    const cJSON* member = cJSON_GetObjectItemCaseSensitive(reply, "UserAccount");
    if (!member)
        return false;
    account->BundleCredits = intOf(member, "BundleCredits", 0);
    account->CreditAmount = numberOf(member, "CreditAmount", 0.0);
    account->Email = jsonTextMember(member, "Email");
    account->FirstName = jsonTextMember(member, "FirstName");
    // Missing numbers differ by kind: Group and ID become -1, so that absence can be told from a
    // real 0, while the credit counts become 0.
    account->Group = intOf(member, "Group", -1);
    account->ID = intOf(member, "ID", -1);
    account->LastLogin = jsonTextMember(member, "LastLogin");
    account->LastName = jsonTextMember(member, "LastName");
    account->SongCredits = intOf(member, "SongCredits", 0);
    account->Username = jsonTextMember(member, "Username");
    return true;
}

// As with parseAccount, a reply without the member leaves record untouched and gives false.
// Missing Length, Price and DaysLeft become -1, so "not told" stays distinct from 0 days left.
bool ZBKaraokeCloudPro::parseSubscription(const cJSON* reply, Subscription* record)
{
    const cJSON* member = cJSON_GetObjectItemCaseSensitive(reply, "Subscription");
    if (!member)
        return false;
    record->AutoRenew = literalTrue(member, "AutoRenew");
    record->Length = intOf(member, "Length", -1);
    record->Name = jsonTextMember(member, "Name");
    record->Price = numberOf(member, "Price", -1.0);
    record->BilledTo = jsonTextMember(member, "BilledTo");
    record->DaysLeft = intOf(member, "DaysLeft", -1);
    record->Expires = jsonTextMember(member, "Expires");
    record->IsCancelled = literalTrue(member, "IsCancelled");
    record->Subscribed = jsonTextMember(member, "Subscribed");
    return true;
}

// Reads the service's short form of a card, whose members differ in name and type from those
// setUserCreditCard sends. Without a CreditCard member the old contents of card stay.
bool ZBKaraokeCloudPro::parseCreditCard(const cJSON* reply, CreditCard* card)
{
    const cJSON* member = cJSON_GetObjectItemCaseSensitive(reply, "CreditCard");
    if (!member)
        return false;
    *card = CreditCard();
    // The record was reset just before, because the reply fills neither CVV2 nor ExpirationMonth
    // here and values from an earlier card would otherwise remain beside the new ones.
    card->NameOnCard = ZBString(jsonTextMember(member, "NameOnCard"));
    // CardNumber receives just the LastFour text, and ExpirationYear below receives the whole
    // Expiration text. A record read here is for display and is not fit to be passed back to
    // setUserCreditCard.
    card->CardNumber = ZBString(jsonTextMember(member, "LastFour"));
    card->ExpirationYear = ZBString(jsonTextMember(member, "Expiration"));
    card->Address1 = ZBString(jsonTextMember(member, "Address1"));
    card->Address2 = ZBString(jsonTextMember(member, "Address2"));
    card->City = ZBString(jsonTextMember(member, "City"));
    card->State = ZBString(jsonTextMember(member, "State"));
    card->Country = ZBString(jsonTextMember(member, "Country"));
    card->Zip = ZBString(jsonTextMember(member, "Zip"));
    // The reply carries the type as a string, although the request sends it as a number: "2"
    // becomes 2, and a JSON number here counts as missing and gives -1.
    const cJSON* type = cJSON_GetObjectItemCaseSensitive(member, "CardType");
    card->CardType = cJSON_IsString(type) && type->valuestring ? std::atoi(type->valuestring) : -1;
    return true;
}

// The one path for the service calls in this group: send, check Success, check the needed member,
// then hand over the reply. On true a non-null reply receives a tree the caller must free with
// cJSON_Delete; on false *reply is not written, so callers wrap it only after success.
bool ZBKaraokeCloudPro::callEndpoint(const Endpoint& endpoint, const cJSON* request, cJSON** reply,
                                     std::string* error)
{
    cJSON* answered = nullptr;
    // When sending itself fails, error already holds the text from sendApiRequest and is passed on
    // unchanged.
    if (!sendApiRequest(endpoint.path, request, &answered, error)) {
        ZBLOG("kcp: error: %s: %s", endpoint.failure, error->c_str());
        return false;
    }
    // Owned from here on, so the failure returns below, and callers that pass a null reply, free
    // the tree without further code.
    Json owned(answered);
    if (!literalTrue(answered, "Success")) {
        ZBLOG("kcp: error: %s", endpoint.failure);
        // The service's own Message goes to the caller when it is a string; a missing or
        // non-string one gives way to the endpoint's fallback.
        const std::string text = jsonTextMember(answered, "Message");
        *error = cJSON_IsString(cJSON_GetObjectItemCaseSensitive(answered, "Message")) ? text : endpoint.fallback;
        return false;
    }
    // Success was reported but the data is absent: the caller gets false with an empty error text.
    if (endpoint.neededMember && !cJSON_GetObjectItemCaseSensitive(answered, endpoint.neededMember)) {
        // The first letter picks the word for the log, which works because the table's needed
        // members are just Subscription and CreditCard. A new one needs its own case here.
        ZBLOG("kcp: error: cannot get %s data", endpoint.neededMember[0] == 'S' ? "subscription" : "cc");
        error->clear();
        return false;
    }
    if (reply)
        *reply = owned.release();
    return true;
}

// Guards the operations that send session. An offline login does not pass: the state has to be
// kConnectedOnline, the one loginUser sets after the service has answered.
bool ZBKaraokeCloudPro::requireOnline(const char* notOnlineLog, std::string* error) const
{
    if (state.load() == kConnectedOnline)
        return true;
    ZBLOG("%s", notOnlineLog);
    *error = kNotOnline;
    return false;
}

bool ZBKaraokeCloudPro::requireSecureApi(std::string* error)
{
    // Card data never travels in the clear.
    const std::string base = getConfig().get("ApiBase");
    if (base.empty() || base.compare(0, 8, "https://") == 0)
        return true;
    ZBLOG("kcp: error: card requests need an https address");
    *error = kNeedsTls;
    return false;
}

// Picks the login data, finds out whether the service can be reached, then either logs in there or
// enters the offline state. It waits for network replies, which is why login() runs it on the
// client's queue.
bool ZBKaraokeCloudPro::loginUser(bool autoLogin, const ZBString& userName, const ZBString& password,
                                  std::string* error)
{
    // An offline login counts as logged in too, so going from offline to online takes a disconnect
    // first.
    if (state.load() != kDisconnected) {
        ZBLOG("kcp: error: already logged-in");
        *error = "already logged-in";
        return false;
    }
    std::string user;
    std::string secret;
    bool stored = false;
    if (autoLogin) {
        std::string storedUser;
        std::string storedSecret;
        // The stored pair is used only when both halves can be read. Reading into separate strings
        // keeps a lone stored name from being combined with a typed password.
        stored = readSetting("eml", &storedUser) && readSetting("pss", &storedSecret);
        if (stored) {
            user = std::move(storedUser);
            secret = std::move(storedSecret);
        }
    }
    // Reached without autoLogin, or with it when no complete pair is stored. The name and password
    // passed in then serve as the fallback, and an empty name ends the attempt.
    if (!stored) {
        if (userName.isEmpty()) {
            ZBLOG("kcp: no login data provided");
            *error = kNoLoginData;
            return false;
        }
        user = userName.toStdString();
        secret = password.toStdString();
    }
    // Applies to stored and typed data alike and counts bytes, not characters: 255 pass, 256 are
    // refused.
    if (user.size() > kMaxLoginBytes || secret.size() > kMaxLoginBytes) {
        ZBLOG("kcp: error: login data longer than %zu bytes", kMaxLoginBytes);
        *error = "user name or password too long";
        return false;
    }

    // A client that started without the service looks once more, so that a venue whose network
    // came back logs in online.
    if (!online.load()) {
        // A successful probe stays recorded in online, which also lets refreshCatalog ask the
        // service for a new catalogue.
        online.store(probe());
        ZBLOG("kcp: hasInternetAccess = %d", online.load() ? 1 : 0);
    }

    if (online.load()) {
        Json request(cJSON_CreateObject());
        cJSON_AddNumberToObject(request.get(), "Application", kApplication);
        addText(request.get(), "DeveloperKey", getConfig().get("DeveloperKey"));
        addText(request.get(), "UserName", user);
        addText(request.get(), "Password", secret);
        cJSON* answered = nullptr;
        // A refused login ends here with the state still kDisconnected and nothing written to the
        // store.
        if (!callEndpoint(kLoginUser, request.get(), &answered, error))
            return false;
        Json reply(answered);
        // A reply without subscription data is logged and the login goes on; kLoginUser names no
        // needed member for that reason.
        if (!parseSubscription(reply.get(), &subscription))
            ZBLOG("kcp: error: cannot get subscription data");
        parseAccount(reply.get(), &userAccount);
        const cJSON* userSession = cJSON_GetObjectItemCaseSensitive(reply.get(), "UserSession");
        if (cJSON_IsString(userSession) && userSession->valuestring)
            session = userSession->valuestring;
        // Runs after the service has accepted the pair, so a mistyped password does not replace a
        // working stored one. An automatic login writes nothing, even when it fell back to the
        // values passed in.
        if (!autoLogin && writeSetting("eml", user))
            writeSetting("pss", secret);
        // The state changes after session has been filled in, because requireOnline takes
        // kConnectedOnline as leave to send the session.
        setState(kConnectedOnline, "connected to the server");
        ZBLOG("kcp: account logged-in OK");
        error->clear();
        return true;
    }
    // With the service out of reach, a name is enough for the offline state. No request is sent
    // and the store is not written, and the account operations keep refusing through
    // requireOnline. The name can be empty here only when it came from the store.
    if (!user.empty()) {
        setState(kConnectedOffline, "connected offline");
        error->clear();
        return true;
    }
    *error = "not connected (no-account/offline)";
    ZBLOG("kcp: cannot connect (no-account/offline)");
    return false;
}

// Ends the login on this side alone: no request goes to the service. The stored login stays as
// well; logout() removes it when asked to forget.
bool ZBKaraokeCloudPro::disconnect(std::string* error)
{
    if (state.load() == kDisconnected) {
        ZBLOG("kcp: error: we are not connected to the server");
        *error = "you are not logged-in";
        return false;
    }
    session.clear();
    setState(kDisconnected, "disconnected");
    ZBLOG("kcp: account logged-out OK");
    error->clear();
    return true;
}

// Needs the disconnected state and leaves it unchanged: creating an account opens no session, so
// createAccountAndSubscribe calls loginUser afterwards.
bool ZBKaraokeCloudPro::createUserAccount(const NewAccount& account, std::string* error)
{
    if (state.load() != kDisconnected) {
        *error = "you are already connected with another account";
        return false;
    }
    Json request(cJSON_CreateObject());
    cJSON_AddNumberToObject(request.get(), "Application", kApplication);
    addText(request.get(), "DeveloperKey", getConfig().get("DeveloperKey"));
    addText(request.get(), "Email", account.Email);
    addText(request.get(), "Password", account.Password);
    addText(request.get(), "FirstName", account.FirstName);
    addText(request.get(), "LastName", account.LastName);
    if (!callEndpoint(kCreateUserAccount, request.get(), nullptr, error))
        return false;
    ZBLOG("kcp: account created OK");
    return true;
}

namespace {

// The request of the routines that send only the key and the session.
Json sessionRequest(const std::string& developerKey, const std::string& session)
{
    Json request(cJSON_CreateObject());
    addText(request.get(), "DeveloperKey", developerKey);
    addText(request.get(), "Session", session);
    return request;
}

}  // namespace

// The stored subscription record is not altered here; the result tells just that the service
// accepted the request.
bool ZBKaraokeCloudPro::cancelUserSubscription(std::string* error)
{
    if (!requireOnline("kcp: error: session not opened (subscription not canceled)", error))
        return false;
    Json request = sessionRequest(getConfig().get("DeveloperKey"), session);
    if (!callEndpoint(kCancelUserSubscription, request.get(), nullptr, error))
        return false;
    ZBLOG("kcp: subscription canceled OK");
    return true;
}

bool ZBKaraokeCloudPro::setUserSubscription(int type, std::string* error)
{
    if (!requireOnline("kcp: error: session not opened (subscription not set)", error))
        return false;
    Json request = sessionRequest(getConfig().get("DeveloperKey"), session);
    cJSON_AddNumberToObject(request.get(), "SubscriptionType", type);
    if (!callEndpoint(kSetUserSubscription, request.get(), nullptr, error))
        return false;
    ZBLOG("kcp: subscription set OK");
    return true;
}

bool ZBKaraokeCloudPro::setUserCreditCard(const CreditCard& card, std::string* error)
{
    // The checks run in this order and stop at the first that fails, so the caller sees one
    // reason. Both come before any card data is put into a request.
    if (!requireOnline("kcp: error: session not opened (cc not set)", error) || !requireSecureApi(error))
        return false;
    Json request(cJSON_CreateObject());
    cJSON* object = request.get();
    addText(object, "DeveloperKey", getConfig().get("DeveloperKey"));
    addText(object, "CardNumber", card.CardNumber);
    // Sent as a JSON number, unlike the expiration month and year, which go out as text.
    cJSON_AddNumberToObject(object, "CardType", card.CardType);
    addText(object, "CVV2", card.CVV2);
    addText(object, "ExpirationMonth", card.ExpirationMonth);
    addText(object, "ExpirationYear", card.ExpirationYear);
    addText(object, "NameOnCard", card.NameOnCard);
    addText(object, "Address1", card.Address1);
    addText(object, "Address2", card.Address2);
    addText(object, "City", card.City);
    addText(object, "State", card.State);
    addText(object, "Country", card.Country);
    addText(object, "Zip", card.Zip);
    addText(object, "Session", session);
    if (!callEndpoint(kSetUserCreditCard, object, nullptr, error))
        return false;
    ZBLOG("kcp: cc data set OK");
    return true;
}

// Writes card only after the service has answered with a CreditCard member; on any failure the
// previous contents stay.
bool ZBKaraokeCloudPro::getUserCreditCard(CreditCard* card, std::string* error)
{
    if (!requireOnline("kcp: error: session not opened (cc not retrieved)", error) || !requireSecureApi(error))
        return false;
    Json request = sessionRequest(getConfig().get("DeveloperKey"), session);
    cJSON* answered = nullptr;
    if (!callEndpoint(kGetUserCreditCard, request.get(), &answered, error))
        return false;
    Json reply(answered);
    parseCreditCard(reply.get(), card);
    ZBLOG("kcp: cc data OK");
    return true;
}

bool ZBKaraokeCloudPro::removeUserCreditCard(std::string* error)
{
    if (!requireOnline("kcp: error: session not opened (cc not removed)", error) || !requireSecureApi(error))
        return false;
    Json request = sessionRequest(getConfig().get("DeveloperKey"), session);
    if (!callEndpoint(kRemoveUserCreditCard, request.get(), nullptr, error))
        return false;
    ZBLOG("kcp: cc removed OK");
    return true;
}

// Posted operations: the inputs are copied into the task; the work runs on the client's queue.

void ZBKaraokeCloudPro::login(bool autoLogin, ZBString userName, ZBString password, ResultCallback callback,
                              ZBDispatchQueueBase* queue)
{
    // The task runs after this call has returned, so it holds its own copies of the name and
    // password. It uses the client through this, so the client must outlive its posted tasks.
    postOperation(std::move(callback), queue, [this, autoLogin, userName, password](std::string* error) {
        return loginUser(autoLogin, userName, password, error);
    });
}

void ZBKaraokeCloudPro::logout(bool forget, ResultCallback callback, ZBDispatchQueueBase* queue)
{
    postOperation(std::move(callback), queue, [this, forget](std::string* error) {
        // Forgetting does not depend on the logout: with forget set, the stored login is dealt
        // with even if nobody was logged in, while the callback still reports the result of
        // disconnect.
        const bool ok = disconnect(error);
        if (forget && removeSetting("eml"))
            removeSetting("pss");
        return ok;
    });
}

void ZBKaraokeCloudPro::createAccountAndSubscribe(NewAccount account, CreditCard card, ResultCallback callback,
                                                  ZBDispatchQueueBase* queue)
{
    // Each step needs the one before it: the account must exist to log in, and the card and
    // subscription calls need the session. A failing step skips the rest, and its text in error is
    // what the callback gets. Earlier steps are not undone.
    postOperation(std::move(callback), queue, [this, account, card](std::string* error) {
        // The first subscription of a new account.
        constexpr int kFirstSubscriptionType = 8;
        bool ok = true;
        // A client already logged in online skips creation, so the card and subscription go to the
        // current account and the account argument is not used.
        if (state.load() != kConnectedOnline) {
            ok = createUserAccount(account, error);
            if (ok)
                ok = loginUser(false, account.Email, account.Password, error);
        }
        if (state.load() == kConnectedOnline && ok) {
            // The card goes in before the subscription is requested; if the card is refused, no
            // subscription is asked for.
            ok = setUserCreditCard(card, error);
            if (ok)
                ok = setUserSubscription(kFirstSubscriptionType, error);
        }
        return ok;
    });
}

void ZBKaraokeCloudPro::cancelSubscription(ResultCallback callback, ZBDispatchQueueBase* queue)
{
    postOperation(std::move(callback), queue, [this](std::string* error) { return cancelUserSubscription(error); });
}

void ZBKaraokeCloudPro::setSubscription(int type, ResultCallback callback, ZBDispatchQueueBase* queue)
{
    postOperation(std::move(callback), queue, [this, type](std::string* error) { return setUserSubscription(type, error); });
}

void ZBKaraokeCloudPro::setCreditCard(CreditCard card, ResultCallback callback, ZBDispatchQueueBase* queue)
{
    postOperation(std::move(callback), queue, [this, card](std::string* error) { return setUserCreditCard(card, error); });
}

void ZBKaraokeCloudPro::removeCreditCard(ResultCallback callback, ZBDispatchQueueBase* queue)
{
    postOperation(std::move(callback), queue, [this](std::string* error) { return removeUserCreditCard(error); });
}

void ZBKaraokeCloudPro::getCreditCard(ResultCallback callback, ZBDispatchQueueBase* queue)
{
    // The record lands in the client's creditCard member, written on the client's queue. Read it
    // once the callback has reported success.
    postOperation(std::move(callback), queue, [this](std::string* error) { return getUserCreditCard(&creditCard, error); });
}

// Stored login: direct calls on the caller's thread, each store call under the store's lock.

bool ZBKaraokeCloudPro::getStoredLogin(ZBString* userName, ZBString* password)
{
    *userName = ZBString();
    *password = ZBString();
    std::string user;
    std::string secret;
    // Both halves are read even if the first is missing, so a caller may get a name to show
    // without a password; true means both were found. These are the same keys loginUser reads.
    const bool gotUser = readSetting("eml", &user);
    *userName = ZBString(user);
    const bool gotPassword = readSetting("pss", &secret);
    *password = ZBString(secret);
    return gotUser && gotPassword;
}

bool ZBKaraokeCloudPro::storeLogin(const ZBString& userName, const ZBString& password)
{
    // The name is written first, and if that fails the password is not written. The length limit
    // is checked later, when loginUser reads the pair.
    return writeSetting("eml", userName.toStdString()) && writeSetting("pss", password.toStdString());
}

bool ZBKaraokeCloudPro::clearStoredLogin()
{
    return removeSetting("eml") && removeSetting("pss");
}
