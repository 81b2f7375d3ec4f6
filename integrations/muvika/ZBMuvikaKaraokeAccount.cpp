// The account side of the Party Tyme Karaoke client: login (online, offline and from the stored
// login), logout, the account details, new accounts and the service's account web pages.

#include <cjson/cJSON.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/ZBLogging.h"
#include "database/TZBDatabaseTrack.h"
#include "integrations/muvika/MuvikaApi.h"
#include "integrations/runtime/ZBKaraokeDatabase.h"
#include "integrations/muvika/ZBMuvikaKaraoke.h"
#include "integrations/muvika/ZBMuvikaKaraokeJson.h"
#include "net/cipherPrimitives.h"
#include "net/storedValueCipher.h"

namespace {

using muvikajson::addText;
using muvikajson::integer;
using muvikajson::text;

// The three rows make one login: storeLogin writes them together, readStoredLogin accepts them
// only if all three can be read, and logout with forgetLogin deletes all three. Under a changed
// name, a login that is already stored would no longer be found.
constexpr const char* kStoredEmail = "al-email";
constexpr const char* kStoredHash = "al-pass";
constexpr const char* kStoredTimeDiff = "al-tdiff";
// Both limits apply when a login is read back, not when it is stored. 64 is the number of
// hexadecimal digits in a SHA-256, so a hash from passwordHash just fits.
constexpr size_t kMaxStoredEmail = 255;
constexpr size_t kMaxStoredHash = 64;

constexpr const char* kNotConnected = "not connected to the server";
constexpr const char* kNotResponding = "no Internet or server not responding";
constexpr const char* kNoLoginData = "error: cannot get login response data from server";
constexpr const char* kNoAccountDetails = "cannot get account details";
constexpr const char* kCannotUpdate = "cannot update account details";

constexpr const char* kRegisterPage = "/partytyme/karaoke/load?page=account&register&skip_video_test&license_id=11&source=kova";
constexpr const char* kResetPasswordPage = "/partytyme/karaoke/load?page=change_password&forgot";

// For blocks that must go back through free; the default deleter of unique_ptr would use delete on
// them, which is undefined for such memory.
struct MallocDeleter {
    void operator()(void* block) const { std::free(block); }
};

// The plain text of a stored value; false when it is no value enciphered under the pair (a
// value holds its terminator, which bytes deciphered under another pair rarely end with).
bool decipherStored(const std::string& passPhrase, const std::string& nonce, const std::string& stored,
                    std::string* plain)
{
    // Receives the number of deciphered bytes, terminator included.
    size_t length = 0;
    std::unique_ptr<uint8_t, MallocDeleter> bytes(
        decryptTextValue(passPhrase.c_str(), nonce.c_str(), stored.c_str(), &length, nullptr));
    // The test for length 0 has to come before the index, since length - 1 would wrap around to a
    // huge offset. "abc" arrives as 4 bytes with a zero at index 3 and passes.
    if (!bytes || length == 0 || bytes.get()[length - 1] != 0)
        return false;
    const char* deciphered = reinterpret_cast<const char*>(bytes.get());
    // Refuses a zero byte inside the text: five bytes "ab", 0, "c", 0 end properly, but strlen
    // gives 2 instead of 4. Without this test, garbage that happens to end in a zero byte would
    // more easily pass for a value.
    if (std::strlen(deciphered) != length - 1)
        return false;
    plain->assign(deciphered, length - 1);
    return true;
}

// The decimal text of a stored clock offset; false for anything else.
bool parseOffset(const std::string& decimal, int32_t* offset)
{
    // Eleven characters are enough for the longest 32-bit value, "-2147483648". The empty text is
    // refused here because strtol would turn it into 0 with nothing left over, and the test below
    // would let it pass.
    if (decimal.empty() || decimal.size() > 11)
        return false;
    char* end = nullptr;
    const long value = std::strtol(decimal.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "12x" leaves end at the "x" and is
    // refused. The range test matters where long is wider than 32 bits: there "2147483648" parses
    // well but would not fit the offset.
    if (*end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    *offset = int32_t(value);
    return true;
}

}  // namespace

// --- Posting ---------------------------------------------------------------------------------------

void ZBMuvikaKaraoke::postResult(ResultCallback callback, ZBDispatchQueueBase* queue,
                                 std::function<bool(ZBString*)> work)
{
    // The lambda owns the callback and the work, because the caller has usually returned by the
    // time it runs. The outcome and the text are copied again for the answer, which runs later on
    // the other queue, after error here is gone. Without a callback the work is still done and its
    // outcome dropped.
    post([callback = std::move(callback), queue, work = std::move(work)] {
        ZBString error;
        const bool ok = work(&error);
        if (callback)
            answer(queue, [callback, ok, error] { return callback(ok, error); });
    });
}

void ZBMuvikaKaraoke::login(bool autoLogin, const ZBString& email, const ZBString& password, ZBList* catalogList,
                            ResultCallback callback, ZBDispatchQueueBase* queue)
{
    // The texts are captured as copies, since the references may be dead when the task runs.
    // catalogList and queue are captured as bare pointers, so the caller has to keep both alive
    // until the answers have run.
    post([this, autoLogin, email, password, catalogList, callback = std::move(callback), queue] {
        // Shared ownership carries the list from this queue to the caller's: the login fills it
        // here, and the posted merge keeps it alive after this task has ended.
        const TrackList tracks = std::make_shared<std::list<TZBDatabaseTrack>>();
        ZBString error;
        const bool ok = accountLogin(autoLogin, email, password, &error, tracks);
        // The list is whole before the caller hears of the login (a failed login empties it).
        if (catalogList)
            answer(queue, [tracks, catalogList] {
                mergeCatalogList(tracks, catalogList);
                return true;
            });
        if (callback)
            answer(queue, [callback, ok, error] { return callback(ok, error); });
    });
}

void ZBMuvikaKaraoke::logout(bool forgetLogin, ResultCallback callback, ZBDispatchQueueBase* queue)
{
    postResult(std::move(callback), queue, [this, forgetLogin](ZBString* error) {
        const bool ok = accountLogout(error);
        // The stored login goes only after the logout has succeeded; after a failed one the rows
        // stay, and the next start can still log in from them.
        if (ok && forgetLogin) {
            for (const char* name : {kStoredEmail, kStoredHash, kStoredTimeDiff})
                deleteSetting(name);
        }
        return ok;
    });
}

void ZBMuvikaKaraoke::getAccountDetails(bool refresh, AccountCallback callback, ZBDispatchQueueBase* queue)
{
    post([this, refresh, callback = std::move(callback), queue] {
        AccountDetails details;
        const bool ok = accountGet(&details, refresh, true);
        const ZBString error(ok ? "" : kNoAccountDetails);
        // The copy of the kept record is taken here, on the client's queue, where the record is
        // changed; reading the member from the caller's queue would race with a login or a
        // refresh. When the call fails, the caller still receives the details kept last.
        if (callback)
            answer(queue, [callback, ok, error, copy = accountDetails] { return callback(ok, error, copy); });
    });
}

void ZBMuvikaKaraoke::createAccount(AccountDetails form, ResultCallback callback, ZBDispatchQueueBase* queue)
{
    postResult(std::move(callback), queue,
               [this, form = std::move(form)](ZBString* error) { return accountCreate(form, error); });
}

void ZBMuvikaKaraoke::updateAccountDetails(AccountDetails form, ResultCallback callback, ZBDispatchQueueBase* queue)
{
    postResult(std::move(callback), queue, [this, form = std::move(form)](ZBString* error) {
        bool sent = false;
        const bool ok = accountUpdate(form, &sent);
        // After an update was sent, the record is read anew from the service straight into
        // accountDetails, which is why store is false. accountUpdate compares forms with this
        // record, so an outdated one would make it send the same changes again or miss a change
        // back.
        if (ok && sent)
            accountGet(&accountDetails, true, false);
        else
            *error = ZBString(kCannotUpdate);
        return ok;
    });
}

// The page begins with a slash and is appended as it stands, so the configured base should end
// without one.
ZBString ZBMuvikaKaraoke::getRegisterURL() const
{
    const std::string base = getConfig().get("WebSiteBase");
    return base.empty() ? ZBString() : ZBString(base + kRegisterPage);
}

ZBString ZBMuvikaKaraoke::getResetPasswordURL() const
{
    const std::string base = getConfig().get("WebSiteBase");
    return base.empty() ? ZBString() : ZBString(base + kResetPasswordPage);
}

// --- Settings and the stored login ---------------------------------------------------------------

bool ZBMuvikaKaraoke::getSetting(const std::string& name, std::string* out)
{
    // The database is null before the first task has opened it and after the clean-up. The three
    // setting routines then answer false, so a missing database looks like a missing row to
    // readStoredLogin.
    ZBKaraokeDatabase* const settings = getDatabase();
    return settings && settings->getSetting(name, out, std::string());
}

bool ZBMuvikaKaraoke::setSetting(const std::string& name, const std::string& value)
{
    ZBKaraokeDatabase* const settings = getDatabase();
    return settings && settings->setSetting(name, value);
}

bool ZBMuvikaKaraoke::deleteSetting(const std::string& name)
{
    ZBKaraokeDatabase* const settings = getDatabase();
    return settings && settings->deleteSetting(name);
}

std::string ZBMuvikaKaraoke::passwordHash(const std::string& email, const std::string& password)
{
    char hex[65];
    sha256Hex((email + password).c_str(), hex);
    return std::string(hex, 64);
}

ZBMuvikaKaraoke::StoredLogin ZBMuvikaKaraoke::readStoredLogin()
{
    // Starts with empty texts and offset 0, which is what the early returns below hand back for
    // "no stored login".
    StoredLogin login;
    std::string passPhrase;
    std::string nonce;
    std::string stored[3];
    const char* const names[3] = {kStoredEmail, kStoredHash, kStoredTimeDiff};
    // A row that was never written is no stored login (its default text is no enciphered value).
    if (!getConfig().cipherPair("LoginPassPhrase", "LoginNonceText", &passPhrase, &nonce))
        return login;
    for (int i = 0; i < 3; ++i)
        if (!getSetting(names[i], &stored[i]))
            return login;
    std::string email;
    std::string hash;
    std::string offset;
    int32_t timeDiff = 0;
    // The values are used together or not at all: when one of them fails, the fresh record is
    // returned untouched, so an address never comes back with a hash that could not be read.
    if (!decipherStored(passPhrase, nonce, stored[0], &email) || !decipherStored(passPhrase, nonce, stored[1], &hash) ||
        !decipherStored(passPhrase, nonce, stored[2], &offset) || !parseOffset(offset, &timeDiff)) {
        logLine("error: the stored login cannot be read");
        return login;
    }
    // A text that is too long is left empty while the other values are still taken. The offline
    // login refuses an empty address or hash, so half a login does not get through there.
    if (!email.empty() && email.size() <= kMaxStoredEmail)
        login.email = email;
    if (!hash.empty() && hash.size() <= kMaxStoredHash)
        login.hash = hash;
    login.timeDiff = timeDiff;
    return login;
}

bool ZBMuvikaKaraoke::storeLogin(const std::string& email, const std::string& hash, int32_t offset)
{
    std::string passPhrase;
    std::string nonce;
    // Without the pair nothing is written, so the login is never stored in plain text instead.
    if (!getConfig().cipherPair("LoginPassPhrase", "LoginNonceText", &passPhrase, &nonce)) {
        logLine("error: no pass phrase for the stored login");
        return false;
    }
    const std::string values[3] = {email, hash, std::to_string(offset)};
    const char* const names[3] = {kStoredEmail, kStoredHash, kStoredTimeDiff};
    bool stored = true;
    for (int i = 0; i < 3; ++i) {
        // The size plus one seals the terminator with the text; decipherStored insists on finding
        // it, so both sides have to change together. A hash of 64 digits is sealed as 65 bytes.
        std::unique_ptr<char, MallocDeleter> sealed(
            encryptTextValue(passPhrase.c_str(), nonce.c_str(), values[i].c_str(), values[i].size() + 1, nullptr));
        // stored stands last so that the remaining values are still written after one has failed.
        // If the first fails and the other two succeed, the result stays false, because each round
        // also needs the result of the round before.
        stored = sealed && setSetting(names[i], sealed.get()) && stored;
    }
    if (!stored)
        logLine("error: the login cannot be stored");
    return stored;
}

// --- Login and logout ----------------------------------------------------------------------------

bool ZBMuvikaKaraoke::call(int method, const cJSON* data, cJSON** reply, ZBString* errorText)
{
    return sendRequest(getWebRequest(), getApiSession(), method, data, reply, errorText, false);
}

bool ZBMuvikaKaraoke::accountLogin(bool autoLogin, const ZBString& email, const ZBString& password,
                                   ZBString* errorText, const TrackList& tracks)
{
    if (state.load() == kLoggedIn) {
        logLine("error: already logged-in");
        return false;
    }
    std::string user;
    std::string hash;
    StoredLogin stored;
    // A typed password is hashed at once and goes no further; the stored login already holds the
    // hash. From here on both kinds of login work with the same pair of address and hash.
    if (!autoLogin) {
        user = email.toStdString();
        hash = passwordHash(user, password.toStdString());
    } else {
        stored = readStoredLogin();
        user = stored.email;
        hash = stored.hash;
    }
    // A session that could not be opened at start (the service was out of reach) is tried
    // again, so that the client does not stay offline until it is made anew.
    if (state.load() == kClosed && getWebRequest()) {
        logLine("info: opening the session again");
        openApiSession();
    }

    // An automatic login without an open session turns to the stored login and the stored
    // catalogue and sends nothing more. A typed login does not take this way and needs the session
    // below.
    if (autoLogin && state.load() != kSessionOpen) {
        if (state.load() == kOffline) {
            logLine("error: already logged-in in offline mode");
            return false;
        }
        logLine("info: trying to login in offline mode");
        // The service cannot check the login here, so its form is all that is tested: an address
        // with an "@" and a hash that is not empty.
        if (user.empty() || user.find('@') == std::string::npos || hash.empty()) {
            logLine("info: cannot login in offline mode");
            return false;
        }
        // No reply brings a "time_info" in offline mode, so the offset saved by the last online
        // login serves in its place.
        accountDetails.timeDiff = stored.timeDiff;
        setState(kOffline);
        postNotification(kConnectionChanged, ZBString("connected, offline mode"));
        logLine("info: logged-in in offline mode OK");
        readCatalog(tracks);
        return true;
    }
    if (state.load() != kSessionOpen) {
        logLine("error: cannot login, session not available");
        // The session is opened again above; it is still closed only when the service is out of reach.
        if (errorText)
            *errorText = ZBString(kNotResponding);
        return false;
    }

    cJSON* data = cJSON_CreateObject();
    cJSON_AddStringToObject(data, "username", user.c_str());
    cJSON_AddStringToObject(data, "password", hash.c_str());
    // Starts as null because it is deleted below whatever the call did, and cJSON_Delete accepts
    // null.
    cJSON* reply = nullptr;
    const bool ok = call(kMuvikaAccountLogin, data, &reply, errorText);
    cJSON_Delete(data);
    if (ok) {
        if (!parseAccountDetails(reply, &accountDetails)) {
            logLine("error: parsing account data (however, account logged-in OK)");
            if (errorText)
                *errorText = ZBString(kNoLoginData);
        } else {
            // Stored only once the service has accepted the login and its data could be read, so a
            // mistyped password cannot replace a working stored login. An automatic login writes
            // the same address and hash again with the new offset. A failure to store does not
            // undo the login.
            storeLogin(user, hash, accountDetails.timeDiff);
            setState(kLoggedIn);
            postNotification(kConnectionChanged, ZBString("connected to the server"));
            logLine("account logged-in OK");
        }
    }
    cJSON_Delete(reply);

    if (state.load() == kLoggedIn) {
        getProducts();
        // The login stands whatever the catalogue answers: a host who is logged in is told so.
        cJSON* request = cJSON_CreateObject();
        cJSON_AddStringToObject(request, "catalog", "url");
        cJSON* catalog = nullptr;
        // No error text is passed, so a failure of the catalogue cannot write into the answer of a
        // login that worked.
        if (!call(kMuvikaCatalogUrlGet, request, &catalog, nullptr)) {
            logLine("error: the catalogue address cannot be had; the stored catalogue stays");
        } else {
            const cJSON* size = cJSON_GetObjectItemCaseSensitive(catalog, "size");
            // The limit is applied while the size is still a double, since converting a value
            // beyond int is undefined: 3000000000 becomes 2147483647. A missing or non-numeric
            // size counts as 0 and leaves the stored catalogue alone.
            const int announced = cJSON_IsNumber(size) ? int(std::min(size->valuedouble, double(INT_MAX))) : 0;
            if (announced > 0)
                updateCatalog(announced, text(catalog, "timestamp"), text(catalog, "url"));
        }
        cJSON_Delete(catalog);
        cJSON_Delete(request);
        // Reads the table whether or not it was just updated, so the library gets the stored
        // tracks when the service gave no new edition.
        readCatalog(tracks);
    }
    return ok;
}

bool ZBMuvikaKaraoke::accountLogout(ZBString* errorText)
{
    if (state.load() != kLoggedIn) {
        logLine("error: we are not connected to the server");
        return false;
    }
    cJSON* data = cJSON_CreateObject();
    cJSON_AddStringToObject(data, "logout", "logout");
    const bool ok = call(kMuvikaAccountLogout, data, nullptr, errorText);
    cJSON_Delete(data);
    if (ok) {
        // Logging out ends the account's login but not the session, so the next login can use the
        // same session without opening it again.
        setState(kSessionOpen);
        postNotification(kConnectionChanged, ZBString("disconnected"));
        accountDetails.accountId = -1;
        accountDetails.timeDiff = 0;
        logLine("account logged-out OK");
    }
    return ok;
}

// --- Account details -----------------------------------------------------------------------------

bool ZBMuvikaKaraoke::parseAccountDetails(const cJSON* reply, AccountDetails* details)
{
    // A call can succeed without a data object, which leaves the reply null.
    if (!reply)
        return false;
    // Reset before anything is read, so that a reply that breaks off early does not leave the
    // previous account's number and offset. The number itself is read only after the subscription
    // was found; without one it stays -1, "unknown".
    details->accountId = -1;
    details->companyId = -1;
    details->timeDiff = 0;
    details->freePeriod = 0;
    const cJSON* account = cJSON_GetObjectItemCaseSensitive(reply, "account");
    if (!cJSON_IsObject(account))
        return false;
    details->email = text(account, "email");
    details->password = ZBString();
    details->officeName = text(account, "office_name");
    details->firstName = text(account, "firstname");
    details->lastName = text(account, "lastname");
    details->language = text(account, "language");
    details->countryCode = text(account, "country_code");
    details->stateOrProvinceCode = text(account, "state_or_province_code");
    details->address = text(account, "address");
    details->zip = text(account, "zip");
    details->city = text(account, "city");
    details->phone = text(account, "phone");

    // A private customer has no company, so a missing object is no failure; it clears the company
    // fields, as details may still hold those of an earlier reply.
    const cJSON* company = cJSON_GetObjectItemCaseSensitive(account, "company");
    if (cJSON_IsObject(company)) {
        details->companyName = text(company, "name");
        details->businessId = text(company, "business_id");
        details->vatNumber = text(company, "vat_number");
        details->companyId = integer(company, "id");
    } else {
        details->companyName = details->businessId = details->vatNumber = ZBString();
        details->companyId = -1;
    }

    const cJSON* subscription = cJSON_GetObjectItemCaseSensitive(account, "subscription");
    if (!cJSON_IsObject(subscription))
        return false;
    details->freePeriod = integer(subscription, "free_period");
    details->notValidAfter = text(subscription, "not_valid_after");
    details->notValidBefore = text(subscription, "not_valid_before");
    // The license and the order are optional: when one is missing, reading goes on and its fields
    // keep the values they had.
    const cJSON* license = cJSON_GetObjectItemCaseSensitive(subscription, "license");
    if (cJSON_IsObject(license)) {
        details->licenseId = integer(license, "id");
        details->licenseName = text(license, "name");
        details->licenseType = text(license, "type");
    }
    const cJSON* order = cJSON_GetObjectItemCaseSensitive(subscription, "order_info");
    if (cJSON_IsObject(order)) {
        details->failedRecurringAttempts = integer(order, "failed_recurring_attempts");
        details->orderId = integer(order, "id");
        details->paymentProviderId = integer(order, "payment_provider_id");
        details->paymentProviderName = text(order, "payment_provider_name");
        details->paymentTypeId = integer(order, "payment_type_id");
        details->paymentTypeName = text(order, "payment_type_name");
        details->productId = integer(order, "product_id");
        details->productName = text(order, "product_name");
        details->productPrice = text(order, "product_price");
        details->recurringStatus = text(order, "recurring_status");
    }
    details->country = text(account, "country");
    details->stateOrProvince = text(account, "state_or_province");
    details->accountId = integer(account, "account_id");

    // Looked up in the reply itself, beside "account" and not inside it as the subscription is.
    const cJSON* timeInfo = cJSON_GetObjectItemCaseSensitive(reply, "time_info");
    if (!cJSON_IsObject(timeInfo))
        return false;
    details->timeDiff = integer(timeInfo, "time_diff");
    return true;
}

bool ZBMuvikaKaraoke::accountGet(AccountDetails* details, bool refresh, bool store)
{
    // Offline, the kept record can be shown but not refreshed: a refresh falls through to the next
    // test and is refused there. Logged in without refresh, the kept record is also handed out and
    // no request is made.
    if (!refresh && state.load() == kOffline) {
        *details = accountDetails;
        return true;
    }
    if (state.load() != kLoggedIn) {
        logLine("error: we are not logged-in");
        return false;
    }
    if (!refresh) {
        *details = accountDetails;
        return true;
    }
    cJSON* data = cJSON_CreateObject();
    cJSON_AddStringToObject(data, "get", "get");
    cJSON_AddStringToObject(data, "account_id", std::to_string(accountDetails.accountId).c_str());
    cJSON* reply = nullptr;
    const bool ok = call(kMuvikaAccountGet, data, &reply, nullptr);
    cJSON_Delete(data);
    if (ok) {
        // Read into a copy first: details may be the kept record itself.
        AccountDetails read = *details;
        if (parseAccountDetails(reply, &read)) {
            if (store)
                accountDetails = read;
            logLine("account get details OK");
        } else {
            logLine("error: parsing account data");
        }
        *details = read;
    }
    cJSON_Delete(reply);
    return ok;
}

bool ZBMuvikaKaraoke::accountCreate(AccountDetails form, ZBString* errorText)
{
    // Asks for exactly this state: besides a closed or offline client, one that is already logged
    // in is refused too and has to log out first.
    if (state.load() != kSessionOpen) {
        logLine("error: session not opened");
        if (errorText)
            *errorText = ZBString(kNotConnected);
        return false;
    }
    // The service files a company under its business id; a VAT number alone stands for it.
    if (form.businessId.isEmpty())
        form.businessId = form.vatNumber;
    if (form.vatNumber.isEmpty())
        form.vatNumber = form.businessId;
    const std::string email = form.email.toStdString();
    const std::string hash = passwordHash(email, form.password.toStdString());

    cJSON* data = cJSON_CreateObject();
    cJSON_AddStringToObject(data, "username", email.c_str());
    cJSON_AddStringToObject(data, "password", hash.c_str());
    cJSON_AddStringToObject(data, "email", email.c_str());
    // The pairs hold pointers into form, which is this routine's own copy and outlives the loop.
    const std::pair<const char*, const ZBString*> fields[] = {
        {"office_name", &form.officeName}, {"firstname", &form.firstName},
        {"lastname", &form.lastName},      {"language", &form.language},
        {"country_code", &form.countryCode}, {"state_or_province_code", &form.stateOrProvinceCode},
        {"address", &form.address},        {"zip", &form.zip},
        {"city", &form.city},              {"phone", &form.phone}};
    for (const auto& [name, value] : fields)
        addText(data, name, *value);
    cJSON* company = cJSON_AddObjectToObject(data, "company");
    addText(company, "name", form.companyName);
    if (!form.businessId.isEmpty())
        addText(company, "business_id", form.businessId);

    const bool ok = call(kMuvikaAccountCreate, data, nullptr, errorText);
    cJSON_Delete(data);
    if (ok) {
        ZBLOG("muvkar: account '%s' created OK", email.c_str());
        if (errorText)
            *errorText = ZBString();
    }
    return ok;
}

bool ZBMuvikaKaraoke::accountUpdate(const AccountDetails& form, bool* sent)
{
    // Cleared first, so that the early returns for a missing login and an unchanged form report
    // that nothing was sent.
    if (sent)
        *sent = false;
    if (state.load() != kLoggedIn) {
        logLine("error: we are not logged-in");
        return false;
    }
    const AccountDetails& kept = accountDetails;
    // Pairs the service's name of a field with a pointer to the member, so that one loop can
    // compare the same member in the form and in the kept record. The address and the password are
    // in neither table, so a change to them is not sent.
    struct Field {
        const char* name;
        const ZBString AccountDetails::*member;
    };
    static const Field kAccountFields[] = {
        {"office_name", &AccountDetails::officeName}, {"firstname", &AccountDetails::firstName},
        {"lastname", &AccountDetails::lastName},      {"language", &AccountDetails::language},
        {"country_code", &AccountDetails::countryCode},
        {"state_or_province_code", &AccountDetails::stateOrProvinceCode},
        {"address", &AccountDetails::address},        {"zip", &AccountDetails::zip},
        {"city", &AccountDetails::city},              {"phone", &AccountDetails::phone}};
    static const Field kCompanyFields[] = {{"name", &AccountDetails::companyName},
                                           {"business_id", &AccountDetails::businessId},
                                           {"vat_number", &AccountDetails::vatNumber}};
    cJSON* data = cJSON_CreateObject();
    int changed = 0;
    // If only city and phone differ, data receives those two texts and changed ends at 2. A field
    // that was emptied in the form also counts as a change.
    for (const Field& field : kAccountFields)
        if (form.*field.member != kept.*field.member) {
            addText(data, field.name, form.*field.member);
            ++changed;
        }
    // Added even when no company field differs, so data is never empty; that is why the count, and
    // not the object, decides whether there is something to send.
    cJSON* company = cJSON_AddObjectToObject(data, "company");
    for (const Field& field : kCompanyFields)
        if (form.*field.member != kept.*field.member) {
            addText(company, field.name, form.*field.member);
            ++changed;
        }
    if (changed == 0) {
        cJSON_Delete(data);
        logLine("account details: nothing to update");
        return true;
    }
    const bool ok = call(kMuvikaAccountUpdate, data, nullptr, nullptr);
    cJSON_Delete(data);
    // Set after a failed call as well: it tells that a request was made, not that the service
    // accepted it. The kept record is not touched here; updateAccountDetails reads it anew.
    if (sent)
        *sent = true;
    if (ok)
        logLine("account details updated OK");
    return ok;
}
