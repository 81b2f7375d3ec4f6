/*
 * Signs the user in to SoundCloud, keeps the tokens in a settings database and carries the JSON
 * requests to the web service. The start-up task makes the transport, opens the database, loads
 * the stored tokens and asks for the account's features; redeeming a sign-in code first trades the
 * code for tokens and then asks the same question. The features answer decides between state 1 and
 * state 0. Requests meet in exchange, which calls back into requestToken when a 401 calls for a
 * new token. Transport, database and tokens have no lock, so the code that uses them must stay on
 * the client's own queue.
 */
#include "integrations/soundcloud/ZBSoundCloud.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBSQLiteSimple.h"
#include "database/ZBSettingsCipherPair.h"
#include "integrations/runtime/ZBJsonText.h"
#include "net/ZBCurlRequest.h"
#include "net/ZBUrlParts.h"
#include "net/cipherPrimitives.h"
#include "net/storedValueCipher.h"

namespace {

constexpr const char* kNoInternet = "no Internet or server not responding";
// Doubles as a marker: redeemTask compares the error with this text to swap it for the checkout
// address, so requestFeatures has to report exactly this constant.
constexpr const char* kGoPlusNeeded = "Go+ subscription needed";
constexpr const char* kConnectCanceled = "Connect canceled or not possible";
// The settings requestToken writes: access token, refresh token, lifetime in seconds, time of
// receipt and time of expiry. The installation id "uui" is left out on purpose of this list, so
// the anonymous id survives a sign-out that forgets the tokens.
constexpr const char* kStoredTokens[] = {"atk", "rtk", "ate", "atc", "atx"};

// A free function because its result goes to the base class constructor, which runs before the
// members of the client exist.
ZBServiceClientFrame::Shape soundCloudShape()
{
    ZBServiceClientFrame::Shape shape;
    shape.service = "soundcloud";
    shape.periodMs = 123;
    shape.lowPool = true;
    shape.highPool = true;
    shape.makeFolder = true;
    return shape;
}

// An argument that is not empty wins; otherwise the setting named key is used.
ZBString orConfigured(const ZBString& given, const ZBServiceConfig& config, const char* key)
{
    return given.isEmpty() ? ZBString(config.get(key)) : given;
}

// 16 random bytes as 32 hexadecimal digits.
std::string makeSignInState()
{
    uint8_t bytes[16];
    randomBytes(bytes, sizeof bytes);
    std::string text;
    // Two hexadecimal digits and the terminating zero, the most one byte can print with "%02x".
    char digits[3];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// Lets callers pass a null error when they do not want the text. An empty text clears an earlier
// error.
void setError(ZBString* error, const char* text)
{
    if (error)
        *error = ZBString(text);
}

}  // namespace

std::string ZBSoundCloud::anonymousIdFor(const std::string& installationId)
{
    // SHA-256 yields 32 bytes, of which only the first 16 are printed below.
    uint8_t digest[32];
    sha256String(installationId.c_str(), digest);
    // The layout of a UUID of the custom kind: version 8, the usual variant bits.
    digest[6] = uint8_t((digest[6] & 0x0f) | 0x80);
    // Keeps the low six bits and sets the top two to binary 10. A byte 0xd5 becomes 0x15, then
    // 0x95, so the fourth group starts with 8, 9, a or b.
    digest[8] = uint8_t((digest[8] & 0x3f) | 0x80);
    // 32 digits, 4 hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  digest[0], digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7],
                  digest[8], digest[9], digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
    return text;
}

// The base receives config without a move because the initialisers after it still read the
// settings. The sign-in state is drawn once here, so every connect page of this object carries the
// same value.
ZBSoundCloud::ZBSoundCloud(ZBString folder, ZBString redirectUriIn, ZBString clientIdIn, ZBString clientSecretIn,
                           NotifyCallback notify, ZBDispatchQueueBase* notifyQueue, ZBServiceConfig config)
    : ZBServiceClientFrame("soundcloud", soundCloudShape(), std::move(folder), std::move(notify), notifyQueue,
                           config),
      redirectUri(orConfigured(redirectUriIn, config, "RedirectUri")),
      clientId(orConfigured(clientIdIn, config, "ClientId")),
      clientSecret(orConfigured(clientSecretIn, config, "ClientSecret")),
      signInState(makeSignInState())
{
    // Posted from the body, when the members the task uses have been initialised.
    postStartUp([this] { autoLogin(); });
}

ZBSoundCloud::~ZBSoundCloud()
{
    // Must come before stopClient: the flag is what makes a running request give up, so the stop
    // need not sit out its time-out.
    abortRequests->store(true);
    stopClient();
}

// Later tasks cope with both being gone: exchange fails without a transport, and the settings
// methods return false without a database.
void ZBSoundCloud::cleanup()
{
    database.reset();
    http.reset();
}

void ZBSoundCloud::setState(int value)
{
    state.exchange(value);
}

// ---- Settings store ----

bool ZBSoundCloud::initDatabase(const char* path)
{
    // A second call while a database is open is refused and leaves the open one in place.
    if (database || !path)
        return false;
    auto store = std::make_unique<ZBSQLiteSimple>(getSettingsCipherPair(),
                                                  ZBStoredValueCipher{encryptTextValue, decryptTextValue});
    if (!store->init(path))
        return false;
    // Kept only after init succeeded, so a non-null database is one that opened.
    database = std::move(store);
    return true;
}

// value is written on the failing paths too, so a caller may use it without testing the result. It
// must not be null.
bool ZBSoundCloud::getSetting(std::string name, std::string* value, std::string defaultValue, bool decipher)
{
    if (!database) {
        *value = defaultValue;
        return false;
    }
    if (database->getValue(name, value, defaultValue, decipher))
        return true;
    // A value that no longer deciphers is as good as none.
    *value = defaultValue;
    return false;
}

bool ZBSoundCloud::setSetting(std::string name, std::string value, bool encipher)
{
    return database && database->setValue(name, std::move(value), encipher);
}

bool ZBSoundCloud::deleteSetting(const std::string& name)
{
    return database && database->deleteValue(name);
}

// ---- Start-up and sign-in ----

void ZBSoundCloud::autoLogin()
{
    // The transport has to exist before started is set, since started is what allows
    // getAuthorizeURL to hand out the connect page. The abort flag is shared with the destructor
    // through the same pointer.
    http = std::make_unique<ZBCurlRequest>(false);
    http->setTransportSettings(getConfig().transport());
    http->setAbortFlag(abortRequests);
    started.store(true);

    const std::string path = getFolder().toStdString() + "data.db";
    // Without the database the task ends here: state keeps its initial 0, no notification is
    // posted and no stored token is tried.
    if (!initDatabase(path.c_str())) {
        logLine("error: database");
        return;
    }
    std::string value;
    if (getSetting("atk", &value, "", true))
        accessToken = ZBString(value);
    if (getSetting("rtk", &value, "", true))
        refreshToken = ZBString(value);
    if (getSetting("atx", &value, "", true))
        expiresAt = std::atol(value.c_str());
    std::string installationId;
    // Created on the first run, or again when the stored value is missing, empty or no longer
    // deciphers. In the latter cases the anonymous id changes as well.
    if (!getSetting("uui", &installationId, "", true) || installationId.empty()) {
        installationId = createUUIDString();
        setSetting("uui", installationId, true);
    }
    anonymousId = ZBString(anonymousIdFor(installationId));

    ZBString error;
    // The stored tokens are tried without looking at their expiry. An outdated access token shows
    // up as a 401, which exchange answers with one refresh before this call returns.
    if (requestFeatures(&error)) {
        logLine("token OK");
        setState(1);
        postNotification(kConnectionChanged, ZBString("connected"));
    } else {
        ZBLOG("soundcloud: cannot connect ('%s')", error.toStdString().c_str());
        setState(0);
        postNotification(kConnectionChanged, ZBString("disconnected"));
    }
}

ZBString ZBSoundCloud::getConnectURL()
{
    const std::string base = getConfig().get("SignInBase");
    if (base.empty())
        return ZBString();
    return ZBString(base + "/connect?client_id=" + clientId.toStdString() + "&redirect_uri=" +
                    redirectUri.toStdString() + "&response_type=code&scope=non-expiring&state=" + signInState);
}

// The scope argument is ignored; getConnectURL puts a fixed one in the address.
ZBString ZBSoundCloud::getAuthorizeURL(const ZBString&)
{
    return started.load() ? getConnectURL() : ZBString();
}

ZBString ZBSoundCloud::getCheckoutURL()
{
    const std::string base = getConfig().get("CheckoutBase");
    return base.empty() ? ZBString() : ZBString(base + "/go/buy/go-plus?client_id=" + clientId.toStdString());
}

ZBString ZBSoundCloud::getSubscriptionInfoURL()
{
    const std::string base = getConfig().get("WebSite");
    return base.empty() ? ZBString() : ZBString(base + "/go");
}

// The lambda copies its arguments because it runs after this call has returned.
void ZBSoundCloud::redeemAuthCode(ZBString redirectURL, ResultCallback done, ZBDispatchQueueBase* resultQueue)
{
    post([this, redirectURL, done, resultQueue] { redeemTask(redirectURL, done, resultQueue); });
}

void ZBSoundCloud::redeemTask(const ZBString& redirectURL, const ResultCallback& done,
                              ZBDispatchQueueBase* resultQueue)
{
    // Captures by reference, which is fine as it is called only within this method. The inner
    // lambda copies what it needs, because it is handed to another queue and may run later.
    const auto reply = [&](bool ok, const ZBString& message) {
        if (done)
            answer(resultQueue, [done, ok, message] { return done(0, 0.0, ok, message); });
    };
    const std::string url = redirectURL.toStdString();
    ZBUrlParts parts;
    if (!parseUrl(url, &parts, false)) {
        ZBLOG("error: cannot parse redeem code (1)");
        reply(false, ZBString("internal error (1)"));
        return;
    }
    const auto code = parts.params.find("code");
    if (code == parts.params.end()) {
        ZBLOG("error: cannot parse redeem code (2) ('%s')", url.c_str());
        reply(false, ZBString(kConnectCanceled));
        return;
    }
    // The code must answer this run's connect page, not a page someone else opened.
    const auto returnedState = parts.params.find("state");
    if (returnedState == parts.params.end() || returnedState->second != signInState) {
        logLine("error: the sign-in answer does not carry this sign-in's state");
        reply(false, ZBString(kConnectCanceled));
        return;
    }

    ZBString error;
    bool ok = false;
    // If the exchange of the code fails, error goes to the caller as it is, and neither the state
    // nor the stored tokens change.
    if (requestToken(false, ZBString(code->second), &error)) {
        if (requestFeatures(&error)) {
            logLine("token OK (2)");
            setState(1);
            postNotification(kConnectionChanged, ZBString("connected"));
            ok = true;
            error = ZBString();
        } else {
            ZBLOG("soundcloud: cannot connect ('%s') (2)", error.toStdString().c_str());
            // For an account without Go+ the caller receives the checkout address in place of a
            // message, or an empty text when that address is not configured. The new tokens stay
            // stored, so the next start-up tries them again.
            if (error == ZBString(kGoPlusNeeded))
                error = getCheckoutURL();
            setState(0);
            postNotification(kConnectionChanged, ZBString("disconnected"));
        }
    }
    reply(ok, error);
}

// Gets tokens either from a sign-in code or, with refresh set, from the refresh token held; code
// is ignored in that case. On failure the tokens in memory and in the database stay as they were.
bool ZBSoundCloud::requestToken(bool refresh, ZBString code, ZBString* error)
{
    std::string url;
    std::string unconfigured;
    if (clientSecret.isEmpty() || !getConfig().address("AuthBase", "/oauth2/token", &url, &unconfigured)) {
        setError(error, kServiceNotConfigured);
        return false;
    }
    std::map<std::string, std::string> params = {{"client_id", clientId.toStdString()},
                                                 {"client_secret", clientSecret.toStdString()},
                                                 {"redirect_uri", redirectUri.toStdString()}};
    if (refresh) {
        if (refreshToken.isEmpty()) {
            setError(error, "refresh token is empty");
            return false;
        }
        params["grant_type"] = "refresh_token";
        params["refresh_token"] = refreshToken.toStdString();
    } else {
        if (code.isEmpty()) {
            setError(error, "auth code is empty");
            return false;
        }
        params["grant_type"] = "authorization_code";
        params["code"] = code.toStdString();
    }
    // The secret and the tokens travel in the body, where no proxy or server log keeps them.
    cJSON* json = nullptr;
    // The last three arguments mean no Authorization header, parameters as a form, and no refresh.
    // The last one matters: a 401 on a refresh would otherwise lead back into this method.
    if (!exchange(url, params, &json, ZBCurlRequest::Post, error, true, true, false))
        return false;
    const std::string access = jsonTextMember(json, "access_token");
    const std::string renewed = jsonTextMember(json, "refresh_token");
    const cJSON* expiresItem = cJSON_GetObjectItemCaseSensitive(json, "expires_in");
    const double expiresIn = cJSON_IsNumber(expiresItem) ? expiresItem->valuedouble : 0.0;
    // The texts and the number have been copied out by now; expiresItem points into json and must
    // not be used after this.
    cJSON_Delete(json);
    if (access.empty()) {
        setError(error, "unknown error");
        return false;
    }
    setError(error, "");
    accessToken = ZBString(access);
    // A refresh answer may leave the refresh token out: the one we hold stays valid then.
    if (!renewed.empty())
        refreshToken = ZBString(renewed);
    const int64_t now = getConfig().clock ? getConfig().clock->wallSeconds() : getUnixTimeMs() / 1000;
    // Rounds to whole seconds: with now 1000 and expires_in 3599.6, lifetime is 3600 and expiresAt
    // 4600. A missing or non-numeric expires_in gives 0, so expiresAt equals now.
    const long lifetime = std::lrint(expiresIn);
    expiresAt = now + lifetime;
    setSetting("atk", access, true);
    setSetting("rtk", refreshToken.toStdString(), true);
    setSetting("ate", std::to_string(lifetime), true);
    setSetting("atc", std::to_string(now), true);
    setSetting("atx", std::to_string(expiresAt), true);
    ZBLOG("soundcloud: token OK (refreshToken=%d)", refresh ? 1 : 0);
    return true;
}

// Succeeds only for an account with the high content tier, and refreshes the user id on the way,
// even when the tier is missing.
bool ZBSoundCloud::requestFeatures(ZBString* error)
{
    std::string url;
    if (!apiAddress("/me/features", &url, error))
        return false;
    cJSON* json = nullptr;
    if (!sendRequest(url, {{"client_id", clientId.toStdString()}}, &json, ZBCurlRequest::Get, error, false))
        return false;
    userId = ZBString();
    const std::string urn = jsonTextMember(json, "urn");
    // The user id is what follows the last colon: "soundcloud:users:42" gives "42". Without a
    // colon the id stays empty.
    const size_t colon = urn.rfind(':');
    if (colon != std::string::npos)
        userId = ZBString(urn.substr(colon + 1));
    const cJSON* features = cJSON_GetObjectItemCaseSensitive(json, "features");
    // cJSON accepts null here, so an answer without "features" or without the flag counts as no
    // high tier.
    const bool highTier = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(features, "content_high_tier"));
    cJSON_Delete(json);
    if (!highTier) {
        setError(error, kGoPlusNeeded);
        return false;
    }
    return true;
}

void ZBSoundCloud::logout(bool forgetTokens, ResultCallback done, ZBDispatchQueueBase* queue)
{
    post([this, forgetTokens, done, queue] { logoutTask(forgetTokens, done, queue); });
}

// Always answers with ok true, as the sign-out is local and has no step that can fail it.
void ZBSoundCloud::logoutTask(bool forgetTokens, const ResultCallback& done, ZBDispatchQueueBase* queue)
{
    ZBString error;
    disconnect(forgetTokens, &error);
    if (done)
        answer(queue, [done, error] { return done(0, 0.0, true, error); });
}

bool ZBSoundCloud::disconnect(bool forgetTokens, ZBString* error)
{
    // With forgetTokens false the stored tokens remain, and the next start-up signs in with them
    // again.
    if (forgetTokens)
        for (const char* name : kStoredTokens)
            deleteSetting(name);
    accessToken = ZBString();
    refreshToken = ZBString();
    userId = ZBString();
    expiresAt = 0;
    setState(0);
    postNotification(kConnectionChanged, ZBString("disconnected"));
    setError(error, "");
    return true;
}

// ---- Requests ----

bool ZBSoundCloud::apiAddress(const std::string& path, std::string* url, ZBString* error) const
{
    std::string failure;
    if (getConfig().address("ApiBase", path, url, &failure))
        return true;
    setError(error, failure.c_str());
    return false;
}

// The entry for ordinary API calls: parameters go in the query and one refresh is allowed.
bool ZBSoundCloud::sendRequest(const std::string& url, const std::map<std::string, std::string>& params,
                               cJSON** out, int method, ZBString* error, bool noAuth)
{
    return exchange(url, params, out, method, error, noAuth, false, true);
}

// On true, a non-null out holds an object or array the caller must free. On false it holds null,
// so there is nothing to free.
bool ZBSoundCloud::exchange(const std::string& url, const std::map<std::string, std::string>& params, cJSON** out,
                            int method, ZBString* error, bool noAuth, bool form, bool mayRefresh)
{
    if (out)
        *out = nullptr;
    // Tasks that reach the queue after the clean-up find no transport.
    if (!http) {
        setError(error, kNoInternet);
        return false;
    }
    ZBCurlRequest::Map headers;
    if (!accessToken.isEmpty() && !noAuth)
        headers["Authorization"] = "OAuth " + accessToken.toStdString();
    // Exactly one of the two parameter pointers is set: the first for the query, the second for a
    // form body.
    const int result = http->perform(url, &headers, method, form ? nullptr : &params, form ? &params : nullptr, "",
                                     false, unsigned(getConfig().connectTimeoutSeconds), false, false, false);
    // Read right away, because a refresh runs on the same transport and replaces its last answer.
    const int status = http->getResponseCode();
    const bool refreshable = !noAuth && status == 401 && mayRefresh;
    // One refresh per original request: the call sent again never refreshes, so a service that
    // keeps refusing the new token ends in "unauthorized" instead of a loop. False when the
    // refresh failed; the caller then reports the 401 as it found it.
    const auto resendAfterRefresh = [&](bool* ok) {
        // A successful refresh has already replaced accessToken, so the repeated call builds its
        // header from the new one.
        if (!requestToken(true, ZBString(), error))
            return false;
        *ok = exchange(url, params, out, method, error, false, form, false);
        return true;
    };
    bool resentOk = false;
    if (result != 0) {
        // A 401 may also accompany a failed transfer, so the refresh is tried on this path as
        // well.
        if (refreshable && resendAfterRefresh(&resentOk))
            return resentOk;
        ZBLOG("soundcloud: error: getting data from '%s' (1)", url.c_str());
        setError(error, kNoInternet);
        return false;
    }
    const std::string body = http->getResponse();
    if (refreshable && resendAfterRefresh(&resentOk))
        return resentOk;
    if (body.empty()) {
        ZBLOG("soundcloud: error: getting data from '%s' (2)", url.c_str());
        setError(error, kNoInternet);
        return false;
    }
    if (status == 401) {
        setError(error, "unauthorized");
        return false;
    }
    if (status == 403) {
        setError(error, "forbidden");
        return false;
    }
    cJSON* json = cJSON_ParseWithLength(body.data(), body.size());
    // A bare number, string or literal is valid JSON but no usable answer. cJSON_Delete accepts
    // the null left by a failed parse.
    if (!json || !(cJSON_IsObject(json) || cJSON_IsArray(json))) {
        cJSON_Delete(json);
        logLine("error: failed to parse response data");
        setError(error, "failed to parse server response data");
        return false;
    }
    // The mere presence of "error" makes the call fail, whatever its value; one that yields no
    // text is reported as "unknown error".
    if (cJSON_IsObject(json) && cJSON_HasObjectItem(json, "error")) {
        std::string text = jsonTextMember(json, "error");
        if (text.empty())
            text = "unknown error";
        ZBLOG("soundcloud: error: response decoded OK but server returned error: %s", text.c_str());
        setError(error, text.c_str());
        cJSON_Delete(json);
        return false;
    }
    // Ownership passes to the caller here; without an out pointer the parsed answer is freed at
    // once.
    if (out)
        *out = json;
    else
        cJSON_Delete(json);
    setError(error, "");
    return true;
}
