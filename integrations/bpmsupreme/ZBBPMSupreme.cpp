/*
 * Signs in to the service, keeps the session and remembers it between runs. startUp makes the HTTP
 * client and the settings database, loads the stored values and tests the old session; login and
 * logout post their work, which runs requestLogin or disconnect and answers on the caller's queue.
 * API requests go through sendRequest, which adds the session token, waits out rate limits and
 * returns either parsed JSON or an error text. state, sessionToken and account change together on
 * sign-in and sign-out, and cleanUp releases what startUp made.
 */
#include "integrations/bpmsupreme/ZBBPMSupreme.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <functional>

#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBList.h"
#include "database/ZBSQLiteSimple.h"
#include "database/ZBSettingsCipherPair.h"
#include "integrations/bpmsupreme/ZBBPMSupremeJson.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlRequest.h"
#include "net/ZBCurlTransport.h"
#include "net/storedValueCipher.h"

namespace {

// Three waits allow four attempts in all: the fourth 429 answer in a row makes sendRequest give
// up.
constexpr int kMaxRateLimitWaits = 3;
// The service's error message is kept to what its message buffer held.
constexpr size_t kMaxServiceMessageBytes = 2047;
constexpr size_t kMaxAppNameBytes = 1023;

constexpr const char* kNoAnswer = "no Internet or server not responding";
constexpr const char* kRateLimited = "rate limit reached";

ZBServiceClientFrame::Shape bpmSupremeShape()
{
    ZBServiceClientFrame::Shape shape;
    shape.service = ZBBPMSupreme::kName;
    shape.periodMs = 137;
    shape.lowPool = true;
    shape.highPool = true;
    shape.makeFolder = false;
    return shape;
}

// The error text is optional throughout; callers that don't need it pass null.
void setError(ZBString* error, const ZBString& text)
{
    if (error)
        *error = text;
}

// Cuts a UTF-8 text to at most limit bytes without splitting a character.
std::string cutUtf8(std::string text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    // text[end] is the first byte to be dropped. While it is a continuation byte, the cut would
    // fall inside a character, so it moves back to that character's first byte. With "aé" (three
    // bytes) and a limit of 2, text[2] is a continuation byte, end becomes 1 and "a" remains.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

std::string appNameForService(const ZBString& given)
{
    // Replacing spaces keeps the length, so the limit still holds afterwards: "My App" becomes
    // "My_App". The name is sent in the User-Agent header and as app_type at sign-in.
    std::string name = cutUtf8(given.toStdString(), kMaxAppNameBytes);
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

}  // namespace

ZBBPMSupreme::ZBBPMSupreme(ZBString folder, ZBString appNameIn, ZBString appVersionIn, NotifyCallback notify,
                           ZBDispatchQueueBase* notifyQueue, ZBServiceConfig config)
    : ZBServiceClientFrame(kName, bpmSupremeShape(), std::move(folder), std::move(notify), notifyQueue,
                           std::move(config)),
      appName(appNameForService(appNameIn)),
      appVersion(std::move(appVersionIn)),
      parseRecord(std::make_unique<TZBDatabaseTrack>())
{
    // Until this posted step has run, http and store are not made and no stored session is known.
    postStartUp([this] { startUp(); });
}

ZBBPMSupreme::~ZBBPMSupreme()
{
    // Both flags are set before stopClient: stopping ends a rate-limit wait, and abortRequests is
    // the flag startUp gave to the HTTP client. Otherwise shutdown could sit behind a running
    // request.
    stopping.store(true);
    abortRequests->store(true);
    stopClient();
}

ZBString ZBBPMSupreme::getRegisterURL() const
{
    return ZBString(getConfig().get("WebSite"));
}

ZBString ZBBPMSupreme::getResetPasswordURL() const
{
    return ZBString(getConfig().get("WebSite"));
}

void ZBBPMSupreme::onPlaybackEvent(PlaybackEvent, std::shared_ptr<ZBIntegrationPluginData>) {}

bool ZBBPMSupreme::apiUrl(const std::string& path, std::string* url, ZBString* error) const
{
    std::string why;
    if (getConfig().address("ApiBase", path, url, &why))
        return true;
    setError(error, ZBString(why));
    return false;
}

void ZBBPMSupreme::setConnected(bool connected)
{
    // Stored before the notification is posted, so a receiver that reads the state already sees
    // the new one.
    state.store(connected ? 1 : 0);
    postNotification(kConnectionChanged, ZBString(connected ? "connected" : "disconnected"));
}

void ZBBPMSupreme::storeValue(const char* name, const std::string& value)
{
    // store is null when the database could not be opened; values then last only for this run.
    if (store && !store->setValue(name, value, true))
        logLine("error: database");
}

void ZBBPMSupreme::startUp()
{
    // Remembers whether the acquire succeeded, so that cleanUp releases only what was really
    // taken.
    curlHeld = curlGlobalAcquire() >= 0;
    http = new ZBCurlRequest(false);
    http->setTransportSettings(getConfig().transport());
    http->setAbortFlag(abortRequests);
    account.id = -1;

    store = new ZBSQLiteSimple(getSettingsCipherPair(), {encryptTextValue, decryptTextValue});
    const std::string path = getFolder().toStdString() + "data.db";
    if (!store->init(path.c_str())) {
        logLine("error: database");
        delete store;
        // The null pointer is what storeValue and disconnect test for. http already exists at this
        // point, so a sign-in with typed credentials can still be sent.
        store = nullptr;
        return;
    }
    const auto load = [this](const char* name, ZBString* into) {
        std::string value;
        store->getValue(name, &value, "", true);
        *into = ZBString(value);
    };
    load("stk", &sessionToken);
    load("eml", &storedEmail);
    load("pss", &storedPassword);
    load("uui", &deviceUuid);
    // Made once and then stored, so later runs sign in with the same device id. Forgetting a login
    // does not delete it.
    if (deviceUuid.isEmpty()) {
        deviceUuid = ZBString(createUUIDString());
        storeValue("uui", deviceUuid.toStdString());
    }

    ZBString error;
    // A stored token proves nothing until the service accepts it, so it is tried on a small
    // request. The stored email and password are not used here; that is left to login with
    // autoLogin.
    if (requestMembership(&error)) {
        setConnected(true);
        return;
    }
    ZBLOG("bpmsupreme: cannot connect ('%s')", error.toStdString().c_str());
    setConnected(false);
}

void ZBBPMSupreme::cleanUp()
{
    // Passing false keeps the token and credentials in the database for the next run. This has to
    // come first, while the store is still open.
    disconnect(false, nullptr);
    delete store;
    store = nullptr;
    // The request object must go before curlGlobalRelease, because libcurl handles have to be
    // closed before the library's global state is.
    delete http;
    http = nullptr;
    if (curlHeld)
        curlGlobalRelease();
    curlHeld = false;
}

// On success *out belongs to the caller, who must pass it to cJSON_Delete; on failure it is null.
// With a null out the answer is parsed, checked and discarded. A given json replaces body and
// stays the caller's.
bool ZBBPMSupreme::sendRequest(const std::string& url, const std::string& body, cJSON* json, cJSON** out, int method,
                               ZBString* error)
{
    if (out)
        *out = nullptr;
    // Log lines use the address without its query, while the request itself uses the full one.
    const std::string shownUrl = urlWithoutQuery(url);
    if (!http) {
        ZBLOG("bpmsupreme: error: getting data from '%s' (1)", shownUrl.c_str());
        setError(error, ZBString(kNoAnswer));
        return false;
    }
    ZBCurlRequest::Map headers;
    headers["User-Agent"] = (appName + ZBString("/") + platform + ZBString("/") + appVersion).toStdString();
    headers["Accept"] = "application/json";
    headers["Content-type"] = "application/json";
    if (!sessionToken.isEmpty())
        headers["Authorization"] = "Bearer " + sessionToken.toStdString();
    std::string payload = body;
    if (json)
        payload = bpmjson::print(json);

    int rateLimitWaits = 0;
    while (true) {
        // A non-zero result means the transfer itself failed; HTTP error codes are handled further
        // down.
        const int result = http->perform(url, &headers, method, nullptr, nullptr, payload, false,
                                         unsigned(getConfig().connectTimeoutSeconds), false, false, false);
        if (result != 0) {
            ZBLOG("bpmsupreme: error: getting data from '%s' (1)", shownUrl.c_str());
            setError(error, ZBString(kNoAnswer));
            return false;
        }
        const std::string response = http->getResponse();
        if (response.empty()) {
            ZBLOG("bpmsupreme: error: getting data from '%s' (2)", shownUrl.c_str());
            setError(error, ZBString(kNoAnswer));
            return false;
        }
        const int status = http->getResponseCode();
        if (status == 403) {
            setError(error, ZBString("forbidden"));
            return false;
        }
        if (status == 429) {
            // A bounded wait that the destructor can end, so a busy service neither holds the
            // queue for ever nor the program's shutdown behind it.
            if (rateLimitWaits == kMaxRateLimitWaits || stopping.load()) {
                logLine("error: API rate limit reached, giving up");
                setError(error, ZBString(kRateLimited));
                return false;
            }
            ++rateLimitWaits;
            logLine("warn: API rate limit reached, waiting 10s...");
            const auto clock = getConfig().clock ? getConfig().clock : getSystemServiceClock();
            // The wait watches stopping, and a false result ends the request instead of retrying
            // it.
            if (!clock->waitMs(getConfig().rateLimitWaitMs, &stopping)) {
                setError(error, ZBString(kRateLimited));
                return false;
            }
            logLine("done waiting, retrying");
            continue;
        }

        cJSON* answer = cJSON_Parse(response.c_str());
        // Valid JSON that is a bare number, string or null is refused too, as callers look up
        // members. cJSON_Delete accepts null, so one path serves both cases.
        if (!answer || (!cJSON_IsObject(answer) && !cJSON_IsArray(answer))) {
            cJSON_Delete(answer);
            logLine("error: failed to parse response data");
            setError(error, ZBString("failed to parse server response data"));
            return false;
        }
        // Apart from 403 and 429, the outcome is read from the body rather than the status: an
        // object with an "error" member is a failure.
        if (cJSON_IsObject(answer) && cJSON_HasObjectItem(answer, "error")) {
            std::string message = bpmjson::text(cJSON_GetObjectItemCaseSensitive(answer, "error"), "message");
            if (message.empty())
                message = "unknown error";
            message = cutUtf8(message, kMaxServiceMessageBytes);
            ZBLOG("bpmsupreme: error: response decoded OK but server returned error: %s", message.c_str());
            cJSON_Delete(answer);
            setError(error, ZBString(message));
            return false;
        }
        if (out)
            *out = answer;
        else
            cJSON_Delete(answer);
        setError(error, ZBString());
        return true;
    }
}

void ZBBPMSupreme::login(bool autoLogin, ZBString email, ZBString password, ZBList* list, ResultCallback result,
                         ZBDispatchQueueBase* queue)
{
    // The arguments are copied into the task, but list is a plain pointer, so the caller must keep
    // it alive until the queued clear has run. The list is cleared whether or not the sign-in
    // worked, and that is queued before the result.
    post([this, autoLogin, email, password, list, result, queue] {
        ZBString error;
        const bool ok = requestLogin(autoLogin, email, password, &error);
        if (list)
            answer(queue, [list] {
                list->clear();
                return false;
            });
        if (result)
            answer(queue, std::bind(result, 0, 0.0, ok, error));
    });
}

void ZBBPMSupreme::logout(bool forget, ResultCallback result, ZBDispatchQueueBase* queue)
{
    post([this, forget, result, queue] {
        ZBString error;
        const bool ok = disconnect(forget, &error);
        if (result)
            answer(queue, std::bind(result, 0, 0.0, ok, error));
    });
}

bool ZBBPMSupreme::requestLogin(bool autoLogin, const ZBString& email, const ZBString& password, ZBString* error)
{
    // When already connected, the given credentials are ignored and only the account data is
    // refreshed. The result is true even if that refresh fails.
    if (state.load() == 1) {
        requestAccount(account);
        setError(error, ZBString());
        return true;
    }
    ZBString signInEmail = email;
    ZBString signInPassword = password;
    if (autoLogin) {
        // The existing session is tried first, and the stored email and password are needed only
        // if it is refused. After a logout with forget both are empty, so automatic sign-in ends
        // with kCannotAutoLogin.
        if (requestMembership(nullptr)) {
            requestAccount(account);
            setConnected(true);
            setError(error, ZBString());
            return true;
        }
        if (storedEmail.isEmpty() || storedPassword.isEmpty()) {
            setError(error, ZBString(kCannotAutoLogin));
            return false;
        }
        signInEmail = storedEmail;
        signInPassword = storedPassword;
    }

    std::string url;
    if (!apiUrl("/v1/login", &url, error))
        return false;
    cJSON* request = cJSON_CreateObject();
    cJSON_AddStringToObject(request, "email", signInEmail.toStdString().c_str());
    cJSON_AddStringToObject(request, "password", signInPassword.toStdString().c_str());
    cJSON* device = cJSON_AddObjectToObject(request, "device");
    cJSON_AddStringToObject(device, "app_type", appName.toStdString().c_str());
    cJSON_AddStringToObject(device, "app_version", appVersion.toStdString().c_str());
    cJSON_AddStringToObject(device, "build_version", "0");
    cJSON_AddStringToObject(device, "device_uuid", deviceUuid.toStdString().c_str());
    cJSON_AddStringToObject(device, "debug", "true");
    cJSON* reply = nullptr;
    const bool ok = sendRequest(url, "", request, &reply, ZBCurlRequest::Post, error);
    // sendRequest leaves the request tree to its caller, so it is freed here before the result is
    // examined.
    cJSON_Delete(request);
    if (!ok)
        return false;

    const cJSON* data = cJSON_GetObjectItemCaseSensitive(reply, "data");
    const std::string token = bpmjson::text(data, "session_token");
    if (token.empty()) {
        // Without a token no later call is signed in: that is no connection.
        std::string message = bpmjson::text(reply, "message");
        // The reason is looked for at the top of the answer, then inside "data". It is copied into
        // a string, because data points into reply, which is deleted before the text is used.
        if (message.empty())
            message = bpmjson::text(data, "message");
        if (message.empty())
            message = "unknown error";
        logLine("error: the sign-in answer carries no session token");
        cJSON_Delete(reply);
        setError(error, ZBString(cutUtf8(message, kMaxServiceMessageBytes)));
        return false;
    }
    sessionToken = ZBString(token);
    // Missing account data does not undo the sign-in; the token alone makes the connection.
    if (!parseAccount(cJSON_GetObjectItemCaseSensitive(data, "user"), account))
        logLine("error: parsing account data");
    cJSON_Delete(reply);

    // Saved only once a token has arrived, so a failed attempt leaves the previously stored
    // credentials in place.
    storeValue("stk", token);
    storeValue("eml", signInEmail.toStdString());
    storeValue("pss", signInPassword.toStdString());
    storedEmail = signInEmail;
    storedPassword = signInPassword;
    setConnected(true);
    return true;
}

bool ZBBPMSupreme::requestMembership(ZBString* error)
{
    // Without a token nothing is sent, and the error text is empty because no request has failed.
    if (sessionToken.isEmpty()) {
        setError(error, ZBString());
        return false;
    }
    std::string url;
    if (!apiUrl("/v1/users/me/membership", &url, error))
        return false;
    // Only success matters here, so no out pointer is passed and sendRequest frees the answer
    // itself.
    return sendRequest(url, "", nullptr, nullptr, ZBCurlRequest::Get, error);
}

// True means the service answered, not that the account could be read; unreadable data is logged
// and leaves into unchanged.
bool ZBBPMSupreme::requestAccount(Account& into)
{
    std::string url;
    if (!apiUrl("/v1/users/me", &url, nullptr))
        return false;
    cJSON* reply = nullptr;
    if (!sendRequest(url, "", nullptr, &reply, ZBCurlRequest::Get, nullptr))
        return false;
    if (!parseAccount(cJSON_GetObjectItemCaseSensitive(reply, "data"), into))
        logLine("error: parsing account data");
    cJSON_Delete(reply);
    return true;
}

bool ZBBPMSupreme::parseAccount(const cJSON* json, Account& into)
{
    // Tested before anything is written, so a refused object leaves the account as it was.
    if (!cJSON_IsObject(json) || !cJSON_HasObjectItem(json, "email") || !cJSON_HasObjectItem(json, "id"))
        return false;
    into.id = bpmjson::integer(json, "id", -1);
    // A missing or non-string field keeps its earlier value, whereas the two flags below become
    // false when absent.
    const auto take = [json](const char* key, ZBString& field) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(json, key);
        if (cJSON_IsString(item) && item->valuestring)
            field = ZBString(item->valuestring);
    };
    take("email", into.email);
    take("first_name", into.first_name);
    take("last_name", into.last_name);
    take("full_name", into.full_name);
    take("customer_id", into.customer_id);
    into.is_admin = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(json, "is_admin"));
    into.hq_allowed = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(json, "hq_allowed"));
    return true;
}

bool ZBBPMSupreme::disconnect(bool forget, ZBString* error)
{
    // cleanUp comes through here as well, so shutting down without a connection ends at this point
    // and posts no notification.
    if (state.load() != 1) {
        logLine("error: we are not connected to the server");
        return false;
    }
    state.store(0);
    if (forget) {
        if (store)
            for (const char* name : {"stk", "eml", "pss"})
                store->deleteValue(name);
        // Forgotten means forgotten: no later automatic sign-in of this run uses them either.
        storedEmail = ZBString();
        storedPassword = ZBString();
    }
    account.id = -1;
    sessionToken = ZBString();
    postNotification(kConnectionChanged, ZBString("disconnected"));
    setError(error, ZBString());
    return true;
}
