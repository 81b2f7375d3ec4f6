/*
 * Carries an OAuth2 sign-in from the page address to stored tokens, and prints JSON and service
 * replies for the clients. The order is fixed: pageAddress sets the pending state, takeCode checks
 * the redirect against it and uses it up, makeTokenForm turns the code into a request,
 * readTokenReply parses the answer and takeTokenReply writes it through the holder's pointers. A
 * later renewal enters at makeTokenForm with the refresh token. The pending state is shared
 * between threads under its lock; the free functions keep nothing between calls.
 */
#include "integrations/songrequest/ZBSongRequestShared.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <strings.h>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBXMLHelpers.h"
#include "database/ZBSQLiteSimple.h"
#include "integrations/runtime/ZBJsonText.h"
#include "integrations/runtime/ZBOAuth2LoginDialog.h"
#include "integrations/runtime/ZBServiceWindowParent.h"
#include "net/ZBCurlRequest.h"
#include "net/ZBUrlParts.h"
#include "net/cipherPrimitives.h"

std::string randomOAuthState()
{
    // Each byte becomes exactly two digits, so the text has 32 characters: a byte of 10 gives
    // "0a", not "a". The third place in digits is for the terminating null.
    unsigned char bytes[16] = {};
    randomBytes(bytes, sizeof bytes);
    std::string text;
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::string redirectForLog(const std::string& url)
{
    return url.substr(0, url.find_first_of("?#"));
}

std::string ZBAuthorizeRedirect::pageAddress(const std::string& authorizePage, const std::string& clientId,
                                             const std::string& redirectUri)
{
    // Made outside the lock, which then covers only the assignment. A second call replaces the
    // pending state, so a redirect from the earlier page is refused from then on.
    const std::string fresh = randomOAuthState();
    {
        std::lock_guard guard(lock);
        state = fresh;
    }
    // Settings may hold any text: "&" or "#" in one must not end its value early.
    const auto escaped = [](const std::string& value) {
        // The encoded buffer is released with free once it is copied; a null result becomes an
        // empty value.
        std::unique_ptr<char, decltype(&std::free)> text(urlEncode(value.c_str()), &std::free);
        return text ? std::string(text.get()) : std::string();
    };
    // Uses the local copy, not the member: another thread may have replaced the member since the
    // lock was let go. Hexadecimal text needs no escaping.
    return authorizePage + "?response_type=code&client_id=" + escaped(clientId) +
           "&redirect_uri=" + escaped(redirectUri) + "&scope=*&state=" + fresh;
}

bool ZBAuthorizeRedirect::takeCode(const char* logPrefix, const std::string& url, const std::string& redirectUri,
                                   std::string* code, ZBString* failure)
{
    const std::string logged = redirectForLog(url);
    ZBUrlParts parts;
    if (!parseUrl(url, &parts, false)) {
        ZBLOG("%s: error: cannot parse redeem code (1)", logPrefix);
        *failure = ZBString("internal error (1)");
        return false;
    }
    const auto found = parts.params.find("code");
    // Starts as "there is a code" and ends as "the code is ours": the address and then the state
    // can only turn it to false.
    bool ours = found != parts.params.end() && !found->second.empty();
    if (!ours)
        ZBLOG("%s: error: cannot parse redeem code (2) ('%s')", logPrefix, logged.c_str());
    else if (isRedirectTo(url, redirectUri)) {
        // Comparing and clearing under one lock keeps two threads with the same redirect from both
        // passing. The test for an empty state matters after a redemption, when "state=" in a URL
        // would otherwise match. A wrong state leaves the pending one in place, so the true
        // redirect can still follow.
        std::lock_guard guard(lock);
        const auto given = parts.params.find("state");
        ours = !state.empty() && given != parts.params.end() && given->second == state;
        if (ours)
            state.clear();
    } else {
        ours = false;
    }
    if (!ours) {
        // A missing code was logged above; this line is for a code refused by its address or
        // state, so each refusal logs one reason.
        if (found != parts.params.end() && !found->second.empty())
            ZBLOG("%s: error: cannot parse redeem code (3) (not the redirect of this program's sign-in page)",
                  logPrefix);
        *failure = ZBString("Connect canceled or not possible");
        return false;
    }
    *code = found->second;
    return true;
}

std::string printedJSON(const cJSON* item, bool formatted)
{
    // Both printers allocate their text, so it is copied before cJSON_free releases it.
    char* printed = formatted ? cJSON_Print(item) : cJSON_PrintUnformatted(item);
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    return text;
}

void printServiceResponse(const std::string& url, const ZBCurlRequest& request)
{
    std::printf("requestURL: %s\nstatus: %d\ntype: %s\n", url.c_str(), int(request.getResponseCode()),
                request.getContentType().c_str());
    // Header names ignore case, hence strncasecmp; 14 is the length of "Authorization:" with its
    // colon. No line break is added to the lines printed here.
    for (const std::string& line : request.getResponseHeaders())
        if (strncasecmp(line.c_str(), "Authorization:", 14) != 0)
            std::printf("Header: %s", line.c_str());
    std::printf("Content:\n%s\n", request.getResponse().c_str());
}

ZBTokenReply readTokenReply(const cJSON* reply)
{
    ZBTokenReply tokens;
    tokens.accessToken = jsonTextMember(reply, "access_token");
    tokens.refreshToken = jsonTextMember(reply, "refresh_token");
    tokens.scope = jsonTextMember(reply, "scope");
    const cJSON* expiresIn = cJSON_GetObjectItemCaseSensitive(reply, "expires_in");
    // The expiry is now plus the lifetime: a lifetime near the 64-bit limit (or past it) would
    // overflow it. Tens of thousands of years are as good as for ever.
    constexpr double kLongestLifetime = double(int64_t(1) << 40);
    // The clamp must come before the rounding, as llround has no defined result for a value
    // outside its range. 3599.6 gives 3600; a text such as "3600" is not a number and leaves 0,
    // which puts the expiry at now.
    if (cJSON_IsNumber(expiresIn))
        tokens.lifetimeSeconds = std::llround(std::clamp(expiresIn->valuedouble, -kLongestLifetime, kLongestLifetime));
    return tokens;
}

bool makeTokenForm(bool refresh, const ZBString& code, const ZBString& refreshToken, const std::string& clientId,
                   const std::string& secret, const std::string& redirectUri, std::map<std::string, std::string>* form,
                   ZBString* error)
{
    *form = {{"client_id", clientId}, {"client_secret", secret}, {"redirect_uri", redirectUri}};
    // The client's three fields are already in the form here, so after false it holds them without
    // a grant and must not be sent.
    const ZBString& grant = refresh ? refreshToken : code;
    if (grant.isEmpty()) {
        if (error)
            *error = ZBString(refresh ? "refresh token is empty" : "auth code is empty");
        return false;
    }
    (*form)["grant_type"] = refresh ? "refresh_token" : "authorization_code";
    (*form)[refresh ? "refresh_token" : "code"] = grant.toStdString();
    return true;
}

bool takeTokenReply(const ZBTokenReply& tokens, int64_t now, const ZBTokenHolder& holder, ZBString* error)
{
    // Tested before anything is written, so a refused reply leaves the holder and the store as
    // they were.
    if (tokens.accessToken.empty()) {
        if (error)
            *error = ZBString("unknown error");
        return false;
    }
    if (error)
        *error = ZBString();
    *holder.accessToken = ZBString(tokens.accessToken);
    // Dropping the old refresh token would sign the account out at the next expiry.
    if (!tokens.refreshToken.empty())
        *holder.refreshToken = ZBString(tokens.refreshToken);
    *holder.expiry = now + tokens.lifetimeSeconds;
    // "rtk" comes from the holder, not the reply, so a reply without a refresh token stores the
    // kept one again rather than an empty text. With now 1000 and a lifetime of 3600, "ate" is
    // 3600, "atc" 1000 and "atx" 4600. Without a store the tokens last only as long as the
    // holder's variables.
    if (ZBSQLiteSimple* settings = holder.settings) {
        settings->setValue("atk", tokens.accessToken, true);
        settings->setValue("rtk", holder.refreshToken->toStdString(), true);
        settings->setValue("ate", std::to_string(tokens.lifetimeSeconds), true);
        settings->setValue("atc", std::to_string(now), true);
        settings->setValue("atx", std::to_string(*holder.expiry), true);
    }
    return true;
}

ZBOAuth2LoginDialog* makeSongRequestLoginDialog(ZBOAuth2* owner, const std::string& redirectUri, const char* title,
                                                const char* serviceName)
{
    auto* dialog = new ZBOAuth2LoginDialog(nullptr, redirectUri.substr(0, redirectUri.find("://")),
                                           getServiceWindowParent(), title, wxPoint(10, 10), wxSize(480, 640),
                                           &ZBGlobalTaskDispatch::getInstance()->mainQueue, false);
    // A plain pointer does not keep the client alive, so the client must outlive the dialog's use
    // of it.
    dialog->secondOwner = owner;
    dialog->setRedirectUri(redirectUri);
    dialog->setServiceName(serviceName);
    return dialog;
}
