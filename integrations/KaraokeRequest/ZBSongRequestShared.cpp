/*
 * Helpers for an OAuth2 sign-in and the JSON replies around it. A random state and a dialog open
 * the sign-in, the redirect tests recognise the page that ends it, and the token reply is read
 * into a struct whose values can then be stored. The functions keep no state between calls, so
 * what must last goes into the caller's settings store.
 */
#include "integrations/KaraokeRequest/ZBSongRequestShared.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <strings.h>

#include "common/ZBGlobalTaskDispatch.h"
#include "database/ZBSQLiteSimple.h"
#include "integrations/ZBOAuth2LoginDialog.h"
#include "integrations/ZBServiceWindowParent.h"
#include "net/ZBCurlRequest.h"
#include "net/cipherPrimitives.h"

std::string randomOAuthState()
{
    unsigned char bytes[16] = {};
    randomBytes(bytes, sizeof bytes);
    std::string text;
    // Two digits and the terminating null. The zero padding keeps every byte at two digits (10
    // gives "0a"), so 16 bytes always make 32 characters.
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

bool isRedirectTo(const std::string& url, const std::string& redirectUri)
{
    if (redirectUri.empty() || url.compare(0, redirectUri.size(), redirectUri) != 0)
        return false;
    return url.size() == redirectUri.size() || url[redirectUri.size()] == '?' || url[redirectUri.size()] == '#';
}

std::string redirectForLog(const std::string& url)
{
    // Without either character the search gives npos, and substr then returns the whole address.
    return url.substr(0, url.find_first_of("?#"));
}

std::string jsonTextMember(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    // cJSON finds nothing in a null object and reports a null item as no string, so a failed parse
    // also ends in the empty text.
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : std::string();
}

std::string printedJSON(const cJSON* item, bool formatted)
{
    char* printed = formatted ? cJSON_Print(item) : cJSON_PrintUnformatted(item);
    std::string text = printed ? printed : "";
    // cJSON allocated the text, so it is released through cJSON once the copy is made; null is
    // accepted.
    cJSON_free(printed);
    return text;
}

void printServiceResponse(const std::string& url, const ZBCurlRequest& request)
{
    std::printf("requestURL: %s\nstatus: %d\ntype: %s\n", url.c_str(), int(request.getResponseCode()),
                request.getContentType().c_str());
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
    tokens.lifetimeSeconds = cJSON_IsNumber(expiresIn) ? std::llround(expiresIn->valuedouble) : 0;
    return tokens;
}

void storeTokenValues(ZBSQLiteSimple& settings, const std::string& access, const std::string& refresh,
                      int64_t lifetimeSeconds, int64_t now)
{
    settings.setValue("atk", access, true);
    settings.setValue("rtk", refresh, true);
    settings.setValue("ate", std::to_string(lifetimeSeconds), true);
    settings.setValue("atc", std::to_string(now), true);
    // The expiry is in seconds on the same clock as now: 1000 with a lifetime of 3600 stores 4600.
    // A lifetime of 0 stores now itself, a token that is already due.
    settings.setValue("atx", std::to_string(now + lifetimeSeconds), true);
}

ZBOAuth2LoginDialog* makeSongRequestLoginDialog(ZBOAuth2* owner, const std::string& redirectUri, const char* title)
{
    auto* dialog = new ZBOAuth2LoginDialog(nullptr, redirectUri.substr(0, redirectUri.find("://")),
                                           getServiceWindowParent(), title, wxPoint(10, 10), wxSize(480, 640),
                                           &ZBGlobalTaskDispatch::getInstance()->mainQueue, false);
    dialog->secondOwner = owner;
    dialog->setRedirectUri(redirectUri);
    return dialog;
}
