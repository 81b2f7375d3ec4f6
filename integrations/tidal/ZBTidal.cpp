/*
 * Signs a user in to TIDAL with the OAuth authorization-code grant and PKCE, keeps the resulting
 * tokens in a settings database and sends authorized API requests. The start-up task autoLogin
 * prepares the HTTP object and the login address, loads stored tokens and tries them with
 * requestSession. A manual sign-in goes from getAuthorizeURL through the browser's redirect to
 * redeemAuthCode, which calls requestToken and then requestSession. These requests go through
 * sendRequest, which may call requestToken itself to renew a stale token and then repeats the
 * request. Tokens, session fields and the HTTP object are used without a lock because they belong
 * to one task thread; the login address and its state are shared between threads under
 * authorizeLock.
 */
#include "integrations/tidal/ZBTidal.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string_view>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBSettingsCipherPair.h"
#include "integrations/runtime/ZBJsonText.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlRequest.h"
#include "net/ZBCurlTransport.h"
#include "net/ZBUrlParts.h"
#include "net/cipherPrimitives.h"
#include "net/storedValueCipher.h"
#include "net/textCoders.h"

namespace {

// The number of characters here must equal kAlphabetSize, and the rejection limit in
// randomAlphabetText must remain a multiple of that size.
constexpr const char* kVerifierAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetSize = 62;
// 24 characters out of 62 carry about 143 random bits.
constexpr int kStateLength = 24;
constexpr size_t kUserMessageBytes = 2048;
constexpr const char* kConnectCanceled = "Connect canceled or not possible";
constexpr const char* kNoAnswer = "no Internet or server not responding";

ZBServiceClientFrame::Shape tidalShape()
{
    ZBServiceClientFrame::Shape shape;
    shape.service = "tidal";
    shape.periodMs = 129;
    shape.lowPool = false;
    shape.highPool = true;
    shape.makeFolder = true;
    return shape;
}

// Also returns missing when the member holds something other than a number, such as the text "12",
// or when object is null, since cJSON lookups accept null.
int32_t intOf(const cJSON* object, const char* name, int32_t missing)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsNumber(item) ? item->valueint : missing;
}

// The text cut to at most limit bytes without splitting a UTF-8 sequence.
std::string cutAtCharacter(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    // The text is longer than limit here, so text[end] is a valid byte: the first one to be
    // dropped. While it is a continuation byte the cut would fall inside a character. With "aé"
    // (61 C3 A9) and limit 2, text[2] is A9, so end drops to 1, where C3 starts a character, and
    // "a" remains.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Random characters of the verifier alphabet; bytes that would favour the first letters are
// drawn again.
std::string randomAlphabetText(int count)
{
    std::string text;
    text.reserve(size_t(count));
    uint8_t pool[64];
    while (int(text.size()) < count) {
        randomBytes(pool, sizeof pool);
        for (uint8_t byte : pool) {
            // The values 0 to 247 give each of the 62 characters exactly four chances. 248 to 255
            // would wrap to indexes 0 to 7 and give '0' to '7' a fifth, so they are skipped and
            // the outer loop draws a new pool if the text is still short.
            if (byte >= 248)  // 248 = 4 * 62
                continue;
            text.push_back(kVerifierAlphabet[byte % kAlphabetSize]);
            if (int(text.size()) == count)
                break;
        }
    }
    return text;
}

// The host of an address ("https://host:port/..." gives "host"); a bare host stays as it is.
std::string hostOf(const std::string& address)
{
    ZBUrlParts parts;
    // The check for "://" keeps a bare host away from the parser. An address that cannot be parsed
    // is also returned whole, so the caller still has something to show.
    if (address.find("://") != std::string::npos && parseUrl(address, &parts, false) && !parts.host.empty())
        return parts.host;
    return address;
}

// An API path without dot segments, backslashes, escapes or control characters before its query.
bool isPlainApiPath(const std::string& path)
{
    // Only the part before '?' is checked, so escapes in a query are allowed. Without a '?', find
    // gives npos and substr takes the whole path.
    const std::string route = path.substr(0, path.find('?'));
    if (route.find_first_of("\\%#") != std::string::npos)
        return false;
    // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative and count
    // as a control character.
    for (const unsigned char c : route)
        if (c <= 0x20 || c == 0x7f)
            return false;
    size_t start = 0;
    // The comparison is <= so that a segment ending at the end of the path is checked too. "/a/.."
    // gives the segments "", "a" and "..", and the last one refuses it. After the final segment
    // start becomes size + 1, which ends the loop; empty segments are accepted.
    while (start <= route.size()) {
        const size_t end = std::min(route.find('/', start), route.size());
        const std::string_view segment(route.data() + start, end - start);
        if (segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

ZBTidal::ZBTidal(ZBString folder, ZBString redirectUriIn, ZBString clientIdIn, ZBString spare, NotifyCallback notify,
                 ZBDispatchQueueBase* notifyQueue, ZBServiceConfig configIn)
    : ZBServiceClientFrame(kPluginName, tidalShape(), std::move(folder), std::move(notify), notifyQueue,
                           std::move(configIn)),
      redirectUri(std::move(redirectUriIn)),
      clientId(std::move(clientIdIn)),
      spareText(std::move(spare)),
      settings(getSettingsCipherPair(), {encryptTextValue, decryptTextValue})
{
    // An empty argument means the configured value is used; this must be settled before the
    // start-up task reads both fields to build the login address.
    if (redirectUri.isEmpty())
        redirectUri = ZBString(getConfig().get("RedirectUri"));
    if (clientId.isEmpty())
        clientId = ZBString(getConfig().get("ClientId"));
    // Posted last, because the task uses members that must be fully constructed by then.
    postStartUp([this] { autoLogin(); });
}

ZBTidal::~ZBTidal()
{
    // Stopping here, and not in a base destructor, matters because the members are still alive and
    // virtual calls still reach this class's cleanup().
    stopClient();
}

void ZBTidal::cleanup()
{
    // The start-up task took libcurl's global state together with the request object.
    if (!request)
        return;
    // The request object goes before the libcurl state it depends on. Setting the pointer to null
    // makes a second call do nothing and lets sendRequest refuse further work.
    delete request;
    request = nullptr;
    curlGlobalRelease();
}

int64_t ZBTidal::nowSeconds() const
{
    // A configured clock takes precedence over the system time; the system's milliseconds are cut
    // to whole seconds, so 1999 ms counts as 1.
    const auto& clock = getConfig().clock;
    return clock ? clock->wallSeconds() : getUnixTimeMs() / 1000;
}

void ZBTidal::runOnMain(const std::function<void()>& work)
{
    std::promise<void> ran;
    auto finished = ran.get_future();
    // The task captures local variables by reference, which holds only because this method does
    // not return before set_value has run. When the task is not accepted, work never runs and
    // there is nothing to wait for.
    if (!post([&] {
            work();
            ran.set_value();
        }))
        return;
    finished.wait();
}

void ZBTidal::storeSetting(const char* name, const std::string& value)
{
    // Without an open database nothing is written, and the values last only as long as this
    // object.
    if (settingsOpen)
        settings.setValue(name, value, true);
}

void ZBTidal::resetSession()
{
    // Clears what requestSession learned but leaves the tokens alone. The value -1 means unknown,
    // and requestSession relies on a negative userId to detect an answer without an account.
    sessionId.clear();
    countryCode.clear();
    validUntil.clear();
    subscriptionStatus.clear();
    highestSoundQuality.clear();
    paymentType.clear();
    subscriptionType.clear();
    userId = channelId = partnerId = offlineGracePeriod = -1;
    premiumAccess = false;
}

bool ZBTidal::apiAddress(const std::string& path, std::string* url, ZBString* error) const
{
    // Every API request goes out signed in; a path that could climb out of where its caller
    // meant it to go (a dot segment, a backslash, an escape) is never sent.
    if (!isPlainApiPath(path)) {
        // The log gets the path without its query, which may hold user input.
        ZBLOG("tidal: error: refused request path '%s'", urlWithoutQuery(path).c_str());
        if (error)
            *error = ZBString("refused a TIDAL request to an unexpected address");
        return false;
    }
    std::string failure;
    if (getConfig().address("ApiBase", path, url, &failure))
        return true;
    if (error)
        *error = ZBString(failure);
    return false;
}

std::string ZBTidal::subscriptionMessage() const
{
    return "Update your subscription on " + hostOf(getConfig().get("AccountSite")) + " to get full access to TIDAL!";
}

void ZBTidal::notifyState(bool connected)
{
    // The state is stored before the notification is posted, so a listener that calls
    // isConnected() or getState() in response sees the new value.
    state.store(connected ? 1 : 0);
    postNotification(kConnectionChanged, ZBString(connected ? "connected" : "disconnected"));
}

std::string ZBTidal::makeCodeVerifier()
{
    // 43 characters is the shortest verifier RFC 7636 permits, and at almost 6 bits each they
    // carry about 256 random bits.
    return randomAlphabetText(kVerifierLength);
}

std::string ZBTidal::computeCodeChallenge(const std::string& verifier)
{
    uint8_t digest[32];
    Sha256Context context;
    sha256Init(&context);
    sha256Update(&context, verifier.data(), verifier.size());
    sha256Final(digest, &context);
    // The 32 digest bytes are 256 bits, which at 6 bits per character make 43 characters without
    // padding. The encoder's buffer belongs to the caller, so it is copied and then freed; an
    // empty result means that encoding failed.
    size_t length = 0;
    char* text = base64Encode(digest, sizeof digest, &length);
    if (!text)
        return {};
    std::string challenge(text, length);
    std::free(text);
    return challenge;
}

// --- start-up ------------------------------------------------------------------------------------

void ZBTidal::autoLogin()
{
    // Must come before the request object is made. cleanup() releases it again and takes a
    // non-null request as the sign that this line ran.
    curlGlobalAcquire();
    request = new ZBCurlRequest(false);
    request->setTransportSettings(getConfig().transport());
    // A request hanging on the service must not hold the client's destruction.
    request->setAbortFlag(abortFlag());
    resetSession();

    // One verifier per run: every authorize address and token request of this run use it. The
    // state is made afresh for each authorize address (getAuthorizeURL).
    codeVerifier = makeCodeVerifier();
    // Without a configured login address authorizeHead stays empty, and getAuthorizeURL then
    // returns an empty text.
    const std::string login = getConfig().get("LoginBase");
    if (!login.empty()) {
        std::lock_guard<std::mutex> guard(authorizeLock);
        // The address is stored in two halves around the state value, so getAuthorizeURL can
        // insert a fresh one without using the request object, which belongs to another thread.
        // The client id and redirect address are escaped because they come from outside.
        authorizeHead = login + "/authorize?lang=en&client_id=" + request->escape(clientId.toStdString()) +
                        "&redirect_uri=" + request->escape(redirectUri.toStdString()) +
                        "&response_type=code&scope=" + kScope + "&state=";
        authorizeTail = "&restrictSignup=true&code_challenge_method=S256&code_challenge=" +
                        request->escape(computeCodeChallenge(codeVerifier));
    }

    const std::string path = (getFolder() + ZBString("data.db")).toStdString();
    settingsOpen = settings.init(path.c_str());
    // The login address is ready by now, so a manual sign-in remains possible without a database;
    // its tokens are then held in memory only.
    if (!settingsOpen) {
        logLine("error: database");
        return;
    }
    std::string value;
    if (settings.getValue("atk", &value, "", true))
        accessToken = ZBString(value);
    if (settings.getValue("rtk", &value, "", true))
        refreshToken = ZBString(value);
    // Seconds since the epoch, as written by requestToken; text that is not a number gives 0.
    if (settings.getValue("atx", &value, "", true))
        tokenExpiry = std::strtoll(value.c_str(), nullptr, 10);
    // Made once and stored, so later runs find the same identifier; a stored but empty value is
    // replaced as well.
    if (!settings.getValue("uui", &value, "", true) || value.empty()) {
        value = createUUIDString();
        storeSetting("uui", value);
    }
    installationUUID = ZBString(value);

    ZBString error;
    // The stored expiry time is not consulted here. A stale access token shows itself by the
    // service's answer, and sendRequest then renews it with the refresh token. Passing false keeps
    // the subscription message from appearing at every start.
    if (requestSession(&error, false)) {
        logLine("token OK");
        notifyState(true);
    } else {
        ZBLOG("tidal: cannot connect ('%s')", error.toStdString().c_str());
        notifyState(false);
    }
}

// The scope argument is ignored, as the prepared address already contains kScope. Each call
// replaces the pending state, so only the redirect of the most recently requested page is
// accepted.
ZBString ZBTidal::getAuthorizeURL(const ZBString&)
{
    std::lock_guard<std::mutex> guard(authorizeLock);
    if (authorizeHead.empty())
        return ZBString();
    // Each sign-in gets a state of its own, which only its redirect can redeem, and only once.
    loginState = randomAlphabetText(kStateLength);
    return ZBString(authorizeHead + loginState + authorizeTail);
}

bool ZBTidal::takeLoginState(const std::string& given)
{
    std::lock_guard<std::mutex> guard(authorizeLock);
    // The test for an empty state stops a redirect with an empty state value from matching when no
    // sign-in is pending. A wrong value leaves the pending state in place, so the genuine redirect
    // can still arrive afterwards.
    if (loginState.empty() || given != loginState)
        return false;
    loginState.clear();
    return true;
}

// --- sign-in -------------------------------------------------------------------------------------

void ZBTidal::redeemAuthCode(ZBString redirectURL, ResultCallback done, ZBDispatchQueueBase* resultQueue)
{
    post([this, redirectURL, done, resultQueue] {
        // The inner function copies its values because it may run on the result queue after this
        // task and its locals are gone.
        const auto reply = [&](bool ok, const ZBString& message) {
            if (done)
                answer(resultQueue, [done, ok, message] { return done(0, 0.0, ok, message); });
        };
        ZBUrlParts parts;
        if (!parseUrl(redirectURL.toStdString(), &parts, false)) {
            logLine("error: cannot parse redeem code (1)");
            reply(false, ZBString("internal error (1)"));
            return;
        }
        const auto code = parts.params.find("code");
        const auto stateValue = parts.params.find("state");
        // A redirect that does not carry the state of the last login page was not started by
        // this program, or was redeemed already; its code is not exchanged.
        if (code == parts.params.end() || stateValue == parts.params.end() || !takeLoginState(stateValue->second)) {
            ZBLOG("tidal: error: cannot parse redeem code (2) ('%s')", urlWithoutQuery(redirectURL.toStdString()).c_str());
            reply(false, ZBString(kConnectCanceled));
            return;
        }
        ZBString error;
        // A failed exchange leaves the previous tokens and the connection state as they were,
        // since requestToken replaces tokens only after a good answer.
        bool result = requestToken(false, ZBString(code->second), &error);
        if (result) {
            if (requestSession(&error, true)) {
                logLine("token OK (2)");
                notifyState(true);
                error = ZBString();
            } else {
                // The new tokens are already stored at this point and stay stored; only the state
                // and the result report the failure.
                ZBLOG("tidal: cannot connect ('%s') (2)", error.toStdString().c_str());
                notifyState(false);
                result = false;
            }
        }
        reply(result, error);
    });
}

bool ZBTidal::requestToken(bool refresh, const ZBString& code, ZBString* error)
{
    // The error pointer must not be null in this method, as it is written without a check.
    if (refresh && refreshToken.isEmpty()) {
        *error = ZBString("refresh token is empty");
        return false;
    }
    if (!refresh && code.isEmpty()) {
        *error = ZBString("auth code is empty");
        return false;
    }
    std::string url;
    std::string failure;
    if (!getConfig().address("AuthBase", "/oauth2/token", &url, &failure)) {
        *error = ZBString(failure);
        return false;
    }
    // The service hashes code_verifier and compares it with the challenge from the login page, so
    // this must be the verifier autoLogin used for that address. OAuth likewise expects the same
    // redirect_uri as in the authorize request.
    Map form{{"client_id", clientId.toStdString()},
             {"redirect_uri", redirectUri.toStdString()},
             {"scope", kScope},
             {"restrictSignup", "true"},
             {"code_challenge_method", "S256"},
             {"code_verifier", codeVerifier}};
    if (refresh) {
        logLine("info: using refresh token");
        form["grant_type"] = "refresh_token";
        form["refresh_token"] = refreshToken.toStdString();
    } else {
        form["grant_type"] = "authorization_code";
        form["code"] = code.toStdString();
    }
    cJSON* tree = nullptr;
    // The verifier and the tokens go in the body, never in the address that logs and proxies see.
    if (!sendRequest(url, {}, &tree, ZBCurlRequest::Post, error, false, true, nullptr, 0, &form))
        return false;
    // The texts are copied out before the tree that holds them is deleted.
    const std::string access = jsonTextMember(tree, "access_token");
    const std::string refreshed = jsonTextMember(tree, "refresh_token");
    const cJSON* expires = cJSON_GetObjectItemCaseSensitive(tree, "expires_in");
    const double expiresIn = cJSON_IsNumber(expires) ? expires->valuedouble : 0.0;
    cJSON_Delete(tree);
    if (access.empty()) {
        *error = ZBString("unknown error");
        return false;
    }
    *error = ZBString();
    accessToken = ZBString(access);
    // A service may answer a refresh without a new refresh token; the current one then stays valid
    // and must not be overwritten with an empty text.
    if (!refreshed.empty())
        refreshToken = ZBString(refreshed);
    const int64_t now = nowSeconds();
    // With now at 1000 and expires_in at 3599.6, lifetime is 3600 and tokenExpiry 4600. A missing
    // expires_in counts as 0, which makes the expiry equal to now.
    const int64_t lifetime = std::llround(expiresIn);
    tokenExpiry = now + lifetime;
    storeSetting("atk", access);
    if (!refreshed.empty())
        storeSetting("rtk", refreshed);
    // Of these three values autoLogin reads only "atx" back, so that one has to hold the finished
    // sum.
    storeSetting("ate", std::to_string(lifetime));
    storeSetting("atc", std::to_string(now));
    storeSetting("atx", std::to_string(tokenExpiry));
    ZBLOG("tidal: token OK (refreshToken=%d)", refresh ? 1 : 0);
    return true;
}

// Makes two requests: the session, which must succeed and name a user, and that user's
// subscription, which is optional. A true result therefore means signed in, not that premium
// access is confirmed.
bool ZBTidal::requestSession(ZBString* error, bool notifySubscription)
{
    std::string url;
    if (!apiAddress("/sessions", &url, error))
        return false;
    cJSON* tree = nullptr;
    if (!sendRequest(url, {}, &tree, ZBCurlRequest::Get, error, false, false, nullptr, 0))
        return false;
    sessionId = jsonTextMember(tree, "sessionId");
    countryCode = jsonTextMember(tree, "countryCode");
    userId = intOf(tree, "userId", -1);
    channelId = intOf(tree, "channelId", -1);
    partnerId = intOf(tree, "partnerId", -1);
    cJSON_Delete(tree);
    if (userId < 0) {
        // The request itself went well and left no text: say what is missing.
        *error = ZBString("TIDAL answered the sign-in without a user account");
        return false;
    }

    tree = nullptr;
    // The subscription lookup has its own error text, so a failure there neither changes the
    // caller's error nor fails the sign-in.
    ZBString subscriptionError;
    // The left side fills url before the right side uses it; user 42 gives
    // "/users/42/subscription".
    if (apiAddress("/users/" + std::to_string(userId) + "/subscription", &url, &subscriptionError) &&
        sendRequest(url, {}, &tree, ZBCurlRequest::Get, &subscriptionError, false, false, nullptr, 0)) {
        premiumAccess = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(tree, "premiumAccess"));
        validUntil = jsonTextMember(tree, "validUntil");
        subscriptionStatus = jsonTextMember(tree, "status");
        highestSoundQuality = jsonTextMember(tree, "highestSoundQuality");
        paymentType = jsonTextMember(tree, "paymentType");
        // May be null when the answer has no such member; intOf then yields -1.
        const cJSON* subscription = cJSON_GetObjectItemCaseSensitive(tree, "subscription");
        subscriptionType = jsonTextMember(subscription, "type");
        offlineGracePeriod = intOf(subscription, "offlineGracePeriod", -1);
        cJSON_Delete(tree);
    }
    // The message also goes out when the lookup failed and premiumAccess is still false.
    if (notifySubscription && !premiumAccess)
        postNotification(kUserMessage, ZBString(subscriptionMessage()));
    return true;
}

void ZBTidal::logout(bool forget, ResultCallback done, ZBDispatchQueueBase* resultQueue)
{
    post([this, forget, done, resultQueue] {
        ZBString error;
        requestLogout(forget, &error);
        // Reports success whatever the service answered, because the local sign-out has been
        // carried out in any case.
        if (done)
            answer(resultQueue, [done, error] { return done(0, 0.0, true, error); });
    });
}

bool ZBTidal::requestLogout(bool forget, ZBString* error)
{
    std::string url;
    ZBString ignored;
    // This request needs the session id and bearer token, so it must precede the clearing below.
    // Its failure is ignored so that signing out also works without a connection.
    if (apiAddress("/logout", &url, &ignored)) {
        Map headers{{"X-Tidal-SessionId", sessionId}};
        sendRequest(url, {}, nullptr, ZBCurlRequest::Post, &ignored, false, false, &headers, 0);
    }
    // Must follow the request, because a stale token there can trigger a refresh that stores new
    // tokens, and these have to go too. Without forget the stored tokens remain and the next start
    // signs in with them. "uui" is kept either way.
    if (forget)
        for (const char* name : {"atk", "rtk", "ate", "atc", "atx"})
            if (settingsOpen)
                settings.deleteValue(name);
    accessToken = ZBString();
    refreshToken = ZBString();
    tokenExpiry = 0;
    resetSession();
    notifyState(false);
    if (error)
        *error = ZBString();
    return true;
}

// --- requests ------------------------------------------------------------------------------------

bool ZBTidal::sendRequest(const std::string& url, const Map& query, cJSON** tree, int method, ZBString* error,
                          bool verbose, bool noAuth, Map* headers, int depth, const Map* form)
{
    const auto fail = [error](const char* text) {
        if (error)
            *error = ZBString(text);
        return false;
    };
    // Cleared first, so that a caller finds null and has nothing to free after a failure.
    if (tree)
        *tree = nullptr;
    const std::string shown = urlWithoutQuery(url);
    // The first call has depth 0 and a resend has depth 1. Depth 2 stops here before any transfer,
    // so one request is sent at most twice even if the service keeps rejecting renewed tokens.
    if (depth >= 2) {
        ZBLOG("tidal: error: too many retries (%d) for '%s' (2)", depth, shown.c_str());
        return fail("error, too many retries");
    }
    // The object exists only between autoLogin and cleanup().
    if (!request)
        return fail(kNoAnswer);

    Map ownHeaders;
    // A caller's map is changed in place and passed on to a resend. The header is therefore
    // assigned anew on each pass, which replaces the old token after a refresh, and erased when no
    // token may be sent.
    Map* sent = headers ? headers : &ownHeaders;
    if (!accessToken.isEmpty() && !noAuth)
        (*sent)["Authorization"] = "Bearer " + accessToken.toStdString();
    else
        sent->erase("Authorization");

    const int result = request->perform(url, sent, method, query.empty() ? nullptr : &query, form, "", verbose,
                                        unsigned(getConfig().connectTimeoutSeconds), false, false, false);
    const int32_t status = request->getResponseCode();
    // Status 0 means that no HTTP answer arrived, even if the transfer itself reported no error.
    if (result != 0 || status == 0) {
        ZBLOG("tidal: error: getting data from '%s' (1)", shown.c_str());
        return fail(kNoAnswer);
    }
    if (verbose) {
        std::printf("requestURL: %s\nstatus: %d\ntype: %s\n", shown.c_str(), status, request->getContentType().c_str());
        for (const std::string& line : request->getResponseHeaders())
            if (!isCredentialLine(line.data(), line.size()))
                std::printf("Header: %s", line.c_str());
    }
    // Kept as a separate text because a token refresh runs on the same request object, while the
    // code below still needs this answer if the refresh fails.
    const std::string body = request->getResponse();
    if (verbose)
        std::printf("Content:\n%s\n", body.c_str());

    // A stale token: one refresh, then the same request once more.
    const auto refreshAndResend = [&]() -> int {
        // The result is -1 when nothing was resent, 0 when the resend failed and 1 when it
        // succeeded. On -1 the caller carries on with the original answer and reports its error.
        if (noAuth || !requestToken(true, ZBString(), error))
            return -1;
        return sendRequest(url, query, tree, method, error, verbose, false, headers, depth + 1, form) ? 1 : 0;
    };
    // Checked before the test for an empty body, since a 401 may come without one and would
    // otherwise never lead to a refresh.
    if (status == 401) {
        const int resent = refreshAndResend();
        if (resent >= 0)
            return resent == 1;
    }
    if (body.empty()) {
        ZBLOG("tidal: error: getting data from '%s' (2)", shown.c_str());
        return fail(kNoAnswer);
    }
    // Reached when no refresh was possible; this text replaces the one the failed refresh left in
    // error.
    if (status == 401) {
        if (verbose)
            ZBLOG("tidal: error: getting data from '%s' (3) - unauthorized", shown.c_str());
        return fail("unauthorized");
    }
    if (status == 403) {
        if (verbose)
            ZBLOG("tidal: error: getting data from '%s' (4) - forbidden", shown.c_str());
        return fail("forbidden");
    }
    if (status == 204) {
        if (verbose)
            ZBLOG("tidal: empty content from '%s'", shown.c_str());
        if (error)
            *error = ZBString("empty content");
        return true;
    }
    cJSON* root = cJSON_ParseWithLength(body.data(), body.size());
    // A bare value such as true or 12 is valid JSON but is refused, because the callers look up
    // members. cJSON_Delete accepts null, so one call covers both cases.
    if (!root || !(cJSON_IsObject(root) || cJSON_IsArray(root))) {
        cJSON_Delete(root);
        logLine("error: failed to parse response data");
        return fail("failed to parse server response data");
    }
    if (verbose) {
        char* printed = cJSON_Print(root);
        if (printed)
            ZBLOG("tidal: decoded response:\n%s", printed);
        else
            logLine("error printing JSON");
        cJSON_free(printed);
    }
    const cJSON* subStatus = cJSON_GetObjectItemCaseSensitive(root, "subStatus");
    // The two members together mark an error answer whatever the HTTP status was.
    if (cJSON_HasObjectItem(root, "userMessage") && subStatus) {
        const int code = cJSON_IsNumber(subStatus) ? subStatus->valueint : 0;
        // These two codes are handled like a 401: refresh the token and resend. A subStatus that
        // is not a number counts as 0 and goes straight to the message.
        if (code == 11003 || code == 6001) {
            const int resent = refreshAndResend();
            if (resent >= 0) {
                // The resend has already filled tree and error with its own outcome, so only this
                // first answer is left to free.
                cJSON_Delete(root);
                return resent == 1;
            }
        }
        std::string message = jsonTextMember(root, "userMessage");
        if (message.empty())
            message = "unknown error";
        // Leaves at most 2047 bytes, fewer if the cut would split a character.
        message = cutAtCharacter(message, kUserMessageBytes - 1);
        ZBLOG("tidal: error: response decoded OK but server returned error: %s", message.c_str());
        cJSON_Delete(root);
        if (error)
            *error = ZBString(message);
        return false;
    }
    // Ownership passes to the caller, who must call cJSON_Delete; a caller that passed no tree
    // wants only the outcome, so the answer is freed here.
    if (tree)
        *tree = root;
    else
        cJSON_Delete(root);
    if (error)
        *error = ZBString();
    return true;
}
