#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "common/ZBString.h"

class ZBCurlRequest;
class ZBOAuth2;
class ZBOAuth2LoginDialog;
class ZBSQLiteSimple;
struct cJSON;

// Pieces both song-request clients use for their JSON requests, their tokens and their OAuth2
// sign-in page. Any thread unless said otherwise.

// The service's sign-in page and the redirect it sends back: the page carries a fresh random
// state, and only the redirect address itself with the last state, once, yields its code. Any
// thread.
class ZBAuthorizeRedirect {
public:
    // The page: authorizePage + "?response_type=code&client_id=...&redirect_uri=...&scope=*&state=...",
    // the client id and redirect address percent-encoded.
    std::string pageAddress(const std::string& authorizePage, const std::string& clientId,
                            const std::string& redirectUri);
    // The code of a caught redirect. False, with the answer text in failure ("internal error (1)"
    // or "Connect canceled or not possible") and the reason logged after logPrefix, for a URL
    // that does not parse, has no code, is another address or carries another state.
    bool takeCode(const char* logPrefix, const std::string& url, const std::string& redirectUri, std::string* code,
                  ZBString* failure);

private:
    std::mutex lock;
    std::string state;  // guarded by lock; "" once redeemed
};
// The address for a log line: without its query and fragment (codes and states stay out).
std::string redirectForLog(const std::string& url);
// 128 random bits as hexadecimal text.
std::string randomOAuthState();

// The JSON as text, "" when it cannot be printed.
std::string printedJSON(const cJSON* item, bool formatted);
// The verbose print of a reply: URL, status, content type, header lines (an "Authorization"
// line is left out) and body, on the standard output.
void printServiceResponse(const std::string& url, const ZBCurlRequest& request);

// What a token endpoint answered; a missing text reads as empty, a missing lifetime as 0, and a
// lifetime is kept within 2^40 seconds either way.
struct ZBTokenReply {
    std::string accessToken;
    std::string refreshToken;
    std::string scope;
    int64_t lifetimeSeconds = 0;  // "expires_in" to the nearest whole second
};
ZBTokenReply readTokenReply(const cJSON* reply);
// The tokens a client holds, with the store that keeps them (null when it could not be opened).
struct ZBTokenHolder {
    ZBString* accessToken;
    ZBString* refreshToken;
    int64_t* expiry;  // seconds since 1970
    ZBSQLiteSimple* settings;
};
// The form of a token request: client_id, client_secret, redirect_uri and the code grant, or
// with refresh the refresh grant. False, with "refresh token is empty" or "auth code is empty"
// in error, when the grant has no value.
bool makeTokenForm(bool refresh, const ZBString& code, const ZBString& refreshToken, const std::string& clientId,
                   const std::string& secret, const std::string& redirectUri, std::map<std::string, std::string>* form,
                   ZBString* error);
// Takes a token reply into holder at now: false with "unknown error" without an access token
// (nothing changes then). A reply without a refresh token keeps the old one good. The store
// keeps, enciphered, "atk", "rtk", "ate" (lifetime), "atc" (now) and "atx" (expiry).
bool takeTokenReply(const ZBTokenReply& tokens, int64_t now, const ZBTokenHolder& holder, ZBString* error);

// GUI thread. The sign-in window of a client that no shared pointer holds: owner as its second
// owner, the scheme of redirectUri, 480 x 640 at (10, 10) over the program's main window, the
// "main" queue for its results; serviceName ("BMQ") is named in what it tells the user.
ZBOAuth2LoginDialog* makeSongRequestLoginDialog(ZBOAuth2* owner, const std::string& redirectUri, const char* title,
                                                const char* serviceName);
