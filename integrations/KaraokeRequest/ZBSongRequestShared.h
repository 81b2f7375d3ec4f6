#pragma once

#include <cstdint>
#include <string>

class ZBCurlRequest;
class ZBOAuth2;
class ZBOAuth2LoginDialog;
class ZBSQLiteSimple;
struct cJSON;

// Pieces both song-request clients use for their JSON requests, their tokens and their OAuth2
// sign-in page. Any thread unless said otherwise.

// 128 random bits as hexadecimal text: the state of an authorize page, checked on redemption.
std::string randomOAuthState();
// The redirect address itself, followed by nothing or by its query or fragment.
bool isRedirectTo(const std::string& url, const std::string& redirectUri);
// The address for a log line: without its query and fragment (codes and states stay out).
std::string redirectForLog(const std::string& url);

// A string member's text, "" when it is missing or not a string.
std::string jsonTextMember(const cJSON* object, const char* name);
// The JSON as text, "" when it cannot be printed.
std::string printedJSON(const cJSON* item, bool formatted);
// The verbose print of a reply: URL, status, content type, header lines (an "Authorization"
// line is left out) and body, on the standard output.
void printServiceResponse(const std::string& url, const ZBCurlRequest& request);

// What a token endpoint answered; a missing text reads as empty, a missing lifetime as 0.
struct ZBTokenReply {
    std::string accessToken;
    std::string refreshToken;
    std::string scope;
    int64_t lifetimeSeconds = 0;  // "expires_in" to the nearest whole second
};
ZBTokenReply readTokenReply(const cJSON* reply);
// Stores the tokens enciphered: "atk", "rtk", "ate" (lifetime), "atc" (now), "atx" (expiry).
void storeTokenValues(ZBSQLiteSimple& settings, const std::string& access, const std::string& refresh,
                      int64_t lifetimeSeconds, int64_t now);

// GUI thread. The sign-in window of a client that no shared pointer holds: owner as its second
// owner, the scheme of redirectUri, 480 x 640 at (10, 10) over the program's main window, the
// "main" queue for its results.
ZBOAuth2LoginDialog* makeSongRequestLoginDialog(ZBOAuth2* owner, const std::string& redirectUri, const char* title);
