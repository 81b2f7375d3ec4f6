// The KaraoQ client's OAuth2 side (the service's sign-in page, the token exchange) and its
// songbook upload.
#include <cjson/cJSON.h>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBSQLiteSimple.h"
#include "integrations/KaraokeRequest/ZBKaraoQ.h"
#include "integrations/KaraokeRequest/ZBSongRequestShared.h"
#include "integrations/ZBOAuth2LoginDialog.h"
#include "integrations/ZBServiceWindowParent.h"
#include "net/ZBCurlRequest.h"
#include "net/ZBUrlParts.h"

namespace {

constexpr const char* kConnectCanceled = "Connect canceled or not possible";

void setError(ZBString* error, const std::string& text)
{
    if (error)
        *error = ZBString(text);
}

}  // namespace

// Builds the address of the sign-in page and makes its state the one that redeemTask will accept.
// Each new page replaces the former state, so a redirect from an earlier page is then turned away.
// An empty result means that the address could not be made; the old state stays as it was.
ZBString ZBKaraoQ::getAuthorizeURL(const ZBString&)
{
    std::string url;
    if (!serviceURL("OAuthBase", "oauth/authorize", &url, nullptr))
        return ZBString();
    const std::string fresh = randomOAuthState();
    {
        std::lock_guard guard(authorizeLock);
        authorizeState = fresh;
    }
    // The fallback must match the one in requestToken, because OAuth2 ties a code to the client it
    // was issued to.
    const std::string clientId = getConfig().get("ClientId");
    return ZBString(url + "?response_type=code&client_id=" + (clientId.empty() ? "3" : clientId) +
                    "&redirect_uri=" + redirectUri() + "&scope=*&state=" + fresh);
}

// The address and the callback are copied into the task, but queue stays a bare pointer and must
// live until the task has used it.
void ZBKaraoQ::redeemAuthCode(ZBString url, ResultCallback done, ZBDispatchQueueBase* queue)
{
    // The exchange uses the request object and the store, which belong to the client's queue.
    post([this, url, done, queue] { redeemTask(url, done, queue); });
}

// Checks the redirect step by step and answers through the callback on each way out. The code is
// looked for before the state, so a refused sign-in, whose redirect has no code, leaves the state
// in place.
void ZBKaraoQ::redeemTask(const ZBString& redirectURL, const ResultCallback& done, ZBDispatchQueueBase* queue)
{
    // std::bind copies its arguments, so the answer holds no reference to the locals of this
    // method and may outlive it.
    const auto reply = [&](bool ok, const ZBString& message) {
        if (done)
            answer(queue, std::bind(done, 0, 0.0, ok, message));
    };
    const std::string url = redirectURL.toStdString();
    ZBLOG("karaoq: redeemAuthCode: url '%s' (1)", redirectForLog(url).c_str());
    ZBUrlParts parts;
    if (!parseUrl(url, &parts, false)) {
        ZBLOG("karaoq: error: cannot parse redeem code (1)");
        reply(false, ZBString("internal error (1)"));
        return;
    }
    const auto code = parts.params.find("code");
    if (code == parts.params.end() || code->second.empty()) {
        ZBLOG("karaoq: error: cannot parse redeem code (2) ('%s')", redirectForLog(url).c_str());
        reply(false, ZBString(kConnectCanceled));
        return;
    }
    // Only the redirect of the page this program opened may bring tokens: the exact redirect
    // address and the state of the last authorize page, good for one redemption.
    bool ours = isRedirectTo(url, redirectUri());
    if (ours) {
        // The lock covers just the comparison and the clearing, and is released before
        // requestToken goes to the network.
        std::lock_guard guard(authorizeLock);
        const auto given = parts.params.find("state");
        // The test for an empty authorizeState matters once a state is used up: a redirect with an
        // empty "state" would otherwise match it.
        ours = !authorizeState.empty() && given != parts.params.end() && given->second == authorizeState;
        // Cleared on a match only, and before the exchange. A redirect with a wrong state does not
        // spend it, while a failed exchange does, and the user then needs a new sign-in page.
        if (ours)
            authorizeState.clear();
    }
    if (!ours) {
        ZBLOG("karaoq: error: cannot parse redeem code (3) (not the redirect of this program's sign-in page)");
        reply(false, ZBString(kConnectCanceled));
        return;
    }
    ZBString error;
    const bool ok = requestToken(false, ZBString(code->second), &error);
    reply(ok, error);
}

// Trades the stored refresh token or a sign-in code for new tokens. sendRequest calls this after a
// 401 with refresh set, and redeemTask calls it with the code.
bool ZBKaraoQ::requestToken(bool refresh, const ZBString& code, ZBString* error)
{
    const std::string clientId = getConfig().get("ClientId");
    // OAuth2 wants the same redirect address here as on the authorize page, so both take it from
    // redirectUri().
    Fields form = {{"client_id", clientId.empty() ? "3" : clientId},
                   {"client_secret", getConfig().get("ClientSecret")},
                   {"redirect_uri", redirectUri()}};
    if (refresh) {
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
    if (!serviceURL("OAuthBase", "oauth/token", &url, error))
        return false;
    cJSON* reply = nullptr;
    // The last argument keeps this request from starting a refresh of its own, which would lead
    // back here.
    if (!sendRequest(url, nullptr, &form, std::string(), nullptr, &reply, ZBCurlRequest::Post, true, error, false,
                     true))
        return false;
    const ZBTokenReply tokens = readTokenReply(reply);
    cJSON_Delete(reply);
    // The tokens themselves stay out of the log.
    ZBLOG("karaoq: access_token=%s, refresh_token=%s, scope='%s', expires_in=%lld",
          tokens.accessToken.empty() ? "none" : "set", tokens.refreshToken.empty() ? "none" : "set",
          tokens.scope.c_str(), static_cast<long long>(tokens.lifetimeSeconds));
    // Tested before a member changes, so a reply without an access token leaves the old tokens as
    // they were.
    if (tokens.accessToken.empty()) {
        setError(error, "unknown error");
        return false;
    }
    setError(error, "");
    accessToken = ZBString(tokens.accessToken);
    // A reply without a new refresh token leaves the old one good.
    if (!tokens.refreshToken.empty())
        refreshToken = ZBString(tokens.refreshToken);
    const auto clock = getConfig().clock ? getConfig().clock : getSystemServiceClock();
    // One reading of the clock serves both the member and the store. At 1000 with a lifetime of
    // 3600, tokenExpiry is 4600.
    const int64_t now = clock->wallSeconds();
    tokenExpiry = now + tokens.lifetimeSeconds;
    // The refresh token comes from the member, since the one in the reply is empty when the old
    // one was kept.
    if (settings)
        storeTokenValues(*settings, tokens.accessToken, refreshToken.toStdString(), tokens.lifetimeSeconds, now);
    ZBLOG("karaoq: token OK (refreshToken=%d)", refresh ? 1 : 0);
    return true;
}

void ZBKaraoQ::showConnectDialog()
{
    // State 1 means connected, as in getSongListForDJ, so there is no sign-in to offer.
    if (state.load() == 1)
        return;
    // The dialog is made on first use and kept for later calls, but the sign-in page is opened
    // anew each time.
    if (!loginDialog)
        loginDialog = makeSongRequestLoginDialog(this, redirectUri(), "Connect to KaraoQ");
    loginDialog->Centre(wxBOTH);
    loginDialog->openAuthorizeURL(ZBString("*"));
    runModal(*loginDialog);
}

// Asks the questions at once and leaves the reading of the lists and the upload to the client's
// queue.
void ZBKaraoQ::submitCatalogContent(std::list<ZBList*> lists)
{
    ZBSongbookAsk ask;
    const auto clock = getConfig().clock ? getConfig().clock : getSystemServiceClock();
    ask.now = clock->wallSeconds();
    ask.pacingSeconds = getConfig().songbookPacingSeconds;
    ask.serviceName = "KaraoQ";
    ask.noContent = [this] { notifyCreator(NotifyUploadFailed, ZBString("no content")); };
    ZBString name;
    // The pacing state is passed by address because it has to carry over from one call to the
    // next. False ends the call before anything is posted.
    if (!askSongbookUpload(lists, ask, &songbookPacing, &name))
        return;
    // The lists stay the caller's and alive until the task ran; the document is made on the
    // client's queue, where the library's locks may be waited for.
    post([this, lists, name] {
        const std::string songbook = buildSongbookDocument(lists, name, kSongbookMaxTracks);
        if (songbook.empty()) {
            notifyCreator(NotifyUploadFailed, ZBString("no content"));
            // This part runs on the client's queue, so the message box is handed to the main queue
            // while the notification goes out directly.
            answer(&ZBGlobalTaskDispatch::getInstance()->mainQueue, [] {
                showMessageBox(ZBString("No content available for the catalog/songbook (2)."), ZBString(),
                               getServiceWindowParent());
                return true;
            });
            return;
        }
        uploadSongbook(songbook);
    });
}

// Start is reported before the address is looked up, so each start is followed by one done or
// failed, even when nothing could be sent.
void ZBKaraoQ::uploadSongbook(const std::string& songbook)
{
    notifyCreator(NotifyUploadStart, ZBString("uploading"));
    const Fields form = {{"action", "upload"},
                         {"djid", std::to_string(djId.load())},
                         {"playback_tool", "10"},
                         {"songbook", songbook},
                         {"songbook_desc", "Test songbook1"}};
    std::string url;
    ZBString error;
    // The null reply pointer makes sendRequest free the parsed answer; only success and the error
    // text are used.
    const bool ok = serviceURL("WebSite", "connect/api/songbook_upload", &url, &error) &&
                    sendRequest(url, nullptr, &form, std::string(), nullptr, nullptr, ZBCurlRequest::Post, true,
                                &error, false, false);
    notifyCreator(ok ? NotifyUploadDone : NotifyUploadFailed, error);
}
