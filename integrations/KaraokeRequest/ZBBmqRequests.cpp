// The BMQ client's road to the service: the request routine and its token and user requests.
#include <cjson/cJSON.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/ZBLogging.h"
#include "database/ZBSQLiteSimple.h"
#include "integrations/KaraokeRequest/ZBBmq.h"
#include "integrations/KaraokeRequest/ZBBmqService.h"
#include "net/ZBCurlRequest.h"

namespace {

constexpr const char* kNotResponding = "no Internet or server not responding";
constexpr const char* kParseFailed = "failed to parse server response data";
constexpr const char* kRateLimited = "rate limit reached";

// A null error is allowed. The refresh inside sendRequest passes one, so the refresh's own message
// never replaces the outcome of the request that set it off.
void setError(ZBString* error, const std::string& text)
{
    if (error)
        *error = ZBString(text);
}

// Gives an empty text for a member that is absent or not a string. The text is copied out, so it
// stays good after the tree is deleted, which requestToken counts on.
std::string textMember(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : std::string();
}

// cJSON allocates the printed text, so it is copied and the buffer handed back through cJSON_free.
// An empty result means that printing failed, since JSON text has at least one character;
// sendRequest tests for that.
std::string printedJSON(const cJSON* item, bool formatted)
{
    char* printed = formatted ? cJSON_Print(item) : cJSON_PrintUnformatted(item);
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    return text;
}

// The message of a reply that holds "error": the error's own non-empty "message" when it has
// one, else a non-empty top-level "message", else the error value as JSON.
std::string serviceErrorMessage(const cJSON* root, const cJSON* failure)
{
    // An error object with its own "message" decides alone: the top-level text is not looked at,
    // even when that message is empty. A reply of just {"error":"denied"} has neither, so the
    // caller gets the value as JSON, "denied" with its quotes.
    const cJSON* taken = cJSON_IsObject(failure) && cJSON_HasObjectItem(failure, "message")
                             ? cJSON_GetObjectItemCaseSensitive(failure, "message")
                             : cJSON_GetObjectItemCaseSensitive(root, "message");
    if (cJSON_IsString(taken) && taken->valuestring && taken->valuestring[0])
        return taken->valuestring;
    return printedJSON(failure, false);
}

void printResponse(const std::string& url, const ZBCurlRequest& request)
{
    std::printf("requestURL: %s\nstatus: %d\ntype: %s\n", url.c_str(), int(request.getResponseCode()),
                request.getContentType().c_str());
    for (const std::string& line : request.getResponseHeaders())
        std::printf("Header: %s", line.c_str());
    std::printf("Content:\n%s\n", request.getResponse().c_str());
}

}  // namespace

// Decides whether sendRequest may repeat a request that got status 429, and does the waiting
// itself. False ends the request. The headers are read from webRequest, so this must run before
// another request is performed on it.
bool ZBBmq::waitForRateLimit(int* waits)
{
    if (destroying.load())
        return false;
    // The count belongs to one sendRequest call and goes up before the wait, so with a limit of N
    // there are at most N repeats on account of 429.
    if (*waits >= kMaxRateLimitWaits) {
        ZBLOG("bmq: error: API rate limit reached, giving up");
        return false;
    }
    ++*waits;
    // The service's own Retry-After (in seconds) when it is sooner than the longest wait.
    int64_t waitMs = getConfig().rateLimitWaitMs;
    const std::string retryAfter = webRequest->findResponseHeader("Retry-After");
    int64_t seconds = -1;
    const auto parsed = std::from_chars(retryAfter.data(), retryAfter.data() + retryAfter.size(), seconds);
    // The whole header must be a non-negative number: an empty text, "3.5" or a date fails one of
    // the tests and leaves the configured wait. With rateLimitWaitMs at 10000, "3" gives 3000 and
    // "60" gives min(10000, 60000) = 10000.
    if (parsed.ec == std::errc() && parsed.ptr == retryAfter.data() + retryAfter.size() && seconds >= 0)
        waitMs = std::min(waitMs, seconds * 1000);
    ZBLOG("bmq: warn: API rate limit reached, waiting 10s...");
    const auto clock = getConfig().clock ? getConfig().clock : getSystemServiceClock();
    // The flag goes into the wait because destroying may be set while it lasts, after the test at
    // the top.
    if (!clock->waitMs(waitMs, &destroying))
        return false;
    ZBLOG("bmq: done waiting, retrying");
    return true;
}

// Sends a request and repeats it after a token refresh or a rate-limit wait. On true, *reply holds
// the parsed tree and the caller must free it with cJSON_Delete; on false it is null. Without a
// reply pointer the tree is freed here. tokenRequest marks the calls made by requestToken: they
// carry no bearer token and never start a refresh, which keeps the two methods from calling each
// other without end.
bool ZBBmq::sendRequest(const std::string& url, const Fields* query, const Fields* form, const std::string& body,
                        const cJSON* json, cJSON** reply, int method, bool multipart, ZBString* error, bool verbose,
                        bool tokenRequest)
{
    if (reply)
        *reply = nullptr;
    if (!webRequest) {
        ZBLOG("bmq: error: getting data from '%s' (1)", url.c_str());
        setError(error, kNotResponding);
        return false;
    }
    // A json tree takes the place of body when both are given. It is printed once, before the
    // loop, so a repeat sends the same bytes.
    const std::string payload = json ? printedJSON(json, false) : body;
    if (verbose && !payload.empty())
        std::printf("postData: %s\n", payload.c_str());

    // One refresh per request, and a bounded number of rate-limit waits; a request repeated
    // after a wait keeps its kind.
    bool refreshed = false;
    int rateLimitWaits = 0;
    while (true) {
        ZBCurlRequest::Map headers = {{"Accept", "application/json"}};
        // A multipart request gets its content type from libcurl, because that header has to name
        // the boundary between the parts.
        if (!multipart)
            headers["Content-type"] = "application/json";
        // Read anew on each pass, so the repeat after a refresh carries the token that
        // requestToken has just stored.
        if (!accessToken.isEmpty() && !tokenRequest)
            headers["Authorization"] = "Bearer " + accessToken.toStdString();
        // libcurl's own trace would print the bearer token: verbose stays with this routine.
        const int result = webRequest->perform(url, &headers, method, query, form, payload, false,
                                               unsigned(getConfig().connectTimeoutSeconds), false, false, multipart);
        // Status and response are copied now because a refresh runs through the same webRequest
        // and replaces what it holds. After a failed refresh the tests below still judge the
        // original reply.
        const int status = webRequest->getResponseCode();
        const std::string response = webRequest->getResponse();
        // Only the first 401 of an ordinary request qualifies. The flag is set before requestToken
        // runs, so neither a failed refresh nor a new token that is refused as well leads to
        // another try.
        const bool mayRefresh = !tokenRequest && status == 401 && !refreshed;
        if (result != 0) {
            // A transfer can fail after the status has arrived, so a 401 gets its refresh here
            // too.
            if (mayRefresh) {
                refreshed = true;
                if (requestToken(true, ZBString(), nullptr))
                    continue;
            }
            ZBLOG("bmq: error: getting data from '%s' (1)", url.c_str());
            setError(error, kNotResponding);
            return false;
        }
        if (verbose)
            printResponse(url, *webRequest);
        if (mayRefresh) {
            refreshed = true;
            if (requestToken(true, ZBString(), nullptr))
                continue;
        }

        if (response.empty()) {
            ZBLOG("bmq: error: getting data from '%s' (2)", url.c_str());
            setError(error, kNotResponding);
            return false;
        }
        // Reached by a 401 that no refresh has cured: that of a token request, one after a failed
        // refresh, or a second refusal.
        if (status == 401) {
            if (verbose)
                ZBLOG("bmq: error: getting data from '%s' (3) - unauthorized", url.c_str());
            setError(error, "unauthorized");
            return false;
        }
        if (status == 403) {
            if (verbose)
                ZBLOG("bmq: error: getting data from '%s' (4) - forbidden", url.c_str());
            setError(error, "forbidden");
            return false;
        }
        if (status == 429) {
            if (waitForRateLimit(&rateLimitWaits))
                continue;
            // A client that is going ends its request without a message.
            setError(error, destroying.load() ? "" : kRateLimited);
            return false;
        }

        cJSON* root = cJSON_ParseWithLength(response.data(), response.size());
        // A bare JSON value such as 42 parses but is refused like malformed text, since the
        // callers look up members in the tree. cJSON_Delete accepts the null of a failed parse.
        if (!root || (!cJSON_IsObject(root) && !cJSON_IsArray(root))) {
            cJSON_Delete(root);
            ZBLOG("bmq: error: failed to parse response data");
            setError(error, kParseFailed);
            return false;
        }
        if (verbose) {
            const std::string printed = printedJSON(root, true);
            if (printed.empty())
                ZBLOG("bmq: error printing JSON");
            else
                ZBLOG("bmq: decoded response:\n%s", printed.c_str());
        }
        // The presence of "error" decides, not its value, so {"error":null} fails too. An array
        // has no named members and counts as success.
        const cJSON* failure = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, "error") : nullptr;
        if (!failure) {
            if (reply)
                *reply = root;
            else
                cJSON_Delete(root);
            setError(error, "");
            return true;
        }
        // Copied before the tree is deleted, because the text lives in it.
        const std::string message = serviceErrorMessage(root, failure);
        ZBLOG("bmq: error: response decoded OK but server returned error: %s", message.c_str());
        cJSON_Delete(root);
        setError(error, message);
        return false;
    }
}

// Gets new tokens, either with the stored refresh token or with the code of a finished sign-in.
// Nothing is stored until a reply with an access token has arrived, so a failure leaves the old
// tokens in place.
bool ZBBmq::requestToken(bool refresh, const ZBString& code, ZBString* error)
{
    Fields form = {{"client_id", bmq::clientId(getConfig())},
                   {"client_secret", getConfig().get("ClientSecret")},
                   {"redirect_uri", bmq::redirectUri(getConfig())}};
    if (refresh) {
        // Tested before any traffic: with no refresh token, sendRequest goes straight on to report
        // its 401.
        if (refreshToken.isEmpty()) {
            setError(error, "refresh token is empty");
            return false;
        }
        form["grant_type"] = "refresh_token";
        form["refresh_token"] = refreshToken.toStdString();
    } else {
        if (code.isEmpty()) {
            setError(error, "auth code is empty");
            return false;
        }
        form["grant_type"] = "authorization_code";
        form["code"] = code.toStdString();
    }
    std::string url;
    if (!serviceURL(bmq::kTokenPath, &url, error))
        return false;
    cJSON* reply = nullptr;
    if (!sendRequest(url, nullptr, &form, std::string(), nullptr, &reply, ZBCurlRequest::Post, true, error, false, true))
        return false;
    const std::string access = textMember(reply, "access_token");
    const std::string renewal = textMember(reply, "refresh_token");
    const cJSON* expiresIn = cJSON_GetObjectItemCaseSensitive(reply, "expires_in");
    // Whole seconds, rounded: 3599.6 becomes 3600. Without a numeric "expires_in" it is 0, and
    // tokenExpiresAt then equals the present time.
    const int64_t lifetime = cJSON_IsNumber(expiresIn) ? std::llround(expiresIn->valuedouble) : 0;
    cJSON_Delete(reply);
    if (access.empty()) {
        setError(error, "unknown error");
        return false;
    }
    setError(error, "");
    accessToken = ZBString(access);
    // A reply without a new refresh token leaves the old one good: dropping it would sign the
    // venue out at the next expiry.
    if (!renewal.empty())
        refreshToken = ZBString(renewal);
    const auto clock = getConfig().clock ? getConfig().clock : getSystemServiceClock();
    // Read once, so the stored "atc" and "atx" differ by exactly the lifetime: 1000 and a lifetime
    // of 3600 give 4600.
    const int64_t now = clock->wallSeconds();
    tokenExpiresAt = now + lifetime;
    // Without a settings store the tokens live only in the members. "rtk" is written from the
    // member and not from renewal, which is empty when the old token was kept.
    if (settings) {
        settings->setValue("atk", access, true);
        settings->setValue("rtk", refreshToken.toStdString(), true);
        settings->setValue("ate", std::to_string(lifetime), true);
        settings->setValue("atc", std::to_string(now), true);
        settings->setValue("atx", std::to_string(tokenExpiresAt), true);
    }
    return true;
}

bool ZBBmq::requestUser(ZBString* error, bool verbose)
{
    std::string url;
    if (!serviceURL(bmq::kUserPath, &url, error))
        return false;
    cJSON* reply = nullptr;
    if (!sendRequest(url, nullptr, nullptr, std::string(), nullptr, &reply, ZBCurlRequest::Get, false, error, verbose,
                     false))
        return false;
    // Taken only after the request has returned: holding it through a refresh or rate-limit waits
    // would block other users of the lock for that long.
    std::lock_guard guard(accountLock);
    // A member that is absent or of another type leaves the old value standing, so a partial reply
    // does not blank the account.
    const auto copyText = [reply](const char* name, std::string* out) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(reply, name);
        if (cJSON_IsString(item) && item->valuestring)
            *out = item->valuestring;
    };
    const auto copyNumber = [reply](const char* name, int32_t* out) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(reply, name);
        if (cJSON_IsNumber(item))
            *out = item->valueint;
    };
    copyText("name", &userName);
    copyText("nickname", &nickname);
    copyText("email", &email);
    copyNumber("venue_id", &venueId);
    copyNumber("songbook_id", &songbookId);
    if (verbose)
        ZBLOG("bmq: userName='%s', nickname='%s', email='%s', venueId=%d, songbookId=%d", userName.c_str(),
              nickname.c_str(), email.c_str(), venueId, songbookId);
    cJSON_Delete(reply);
    return true;
}
