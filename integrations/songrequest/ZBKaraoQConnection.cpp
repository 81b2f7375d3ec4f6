// The KaraoQ client's OAuth2 side (the service's sign-in page, the token exchange) and its
// songbook upload.
#include <cjson/cJSON.h>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBSQLiteSimple.h"
#include "integrations/songrequest/ZBKaraoQ.h"
#include "integrations/songrequest/ZBSongRequestShared.h"
#include "integrations/runtime/ZBOAuth2LoginDialog.h"
#include "integrations/runtime/ZBServiceWindowParent.h"
#include "net/ZBCurlRequest.h"

// The scope argument is ignored. authorizeRedirect makes the address here and checks the returning
// redirect in redeemTask, so a page opened with an address from elsewhere could not be redeemed.
ZBString ZBKaraoQ::getAuthorizeURL(const ZBString&)
{
    std::string page;
    if (!serviceURL("OAuthBase", "oauth/authorize", &page, nullptr))
        return ZBString();
    return ZBString(authorizeRedirect.pageAddress(page, clientId(), redirectUri()));
}

void ZBKaraoQ::redeemAuthCode(ZBString url, ResultCallback done, ZBDispatchQueueBase* queue)
{
    // The exchange uses the request object and the store, which belong to the client's queue.
    post([this, url, done, queue] { redeemTask(url, done, queue); });
}

void ZBKaraoQ::redeemTask(const ZBString& redirectURL, const ResultCallback& done, ZBDispatchQueueBase* queue)
{
    // Captures by reference, which holds because it is called within this task alone; std::bind
    // copies what has to last until the answer runs.
    const auto reply = [&](bool ok, const ZBString& message) {
        if (done)
            answer(queue, std::bind(done, 0, 0.0, ok, message));
    };
    // Goes through redirectForLog because the redirect carries the authorization code.
    ZBLOG("karaoq: redeemAuthCode: url '%s' (1)", redirectForLog(redirectURL.toStdString()).c_str());
    // Only the redirect of the page this program opened may bring tokens.
    std::string code;
    ZBString failure;
    // Fills either code or failure. A refused redirect is answered at once, before anything is
    // sent.
    if (!authorizeRedirect.takeCode("karaoq", redirectURL.toStdString(), redirectUri(), &code, &failure)) {
        reply(false, failure);
        return;
    }
    ZBString error;
    // Does not connect the client: the tokens serve the JSON requests, while signing in is the
    // work of loginByEmail.
    const bool ok = requestToken(false, ZBString(code), &error);
    reply(ok, error);
}

// Serves both a new code and a renewal. The true that ends the sendRequest call switches off the
// refresh on 401; otherwise refreshSignIn would call back into this method.
bool ZBKaraoQ::requestToken(bool refresh, const ZBString& code, ZBString* error)
{
    Fields form;
    std::string url;
    if (!makeTokenForm(refresh, code, refreshToken, clientId(),
                       getConfig().get("ClientSecret"), redirectUri(), &form, error) ||
        !serviceURL("OAuthBase", "oauth/token", &url, error))
        return false;
    cJSON* reply = nullptr;
    if (!sendRequest(url, nullptr, &form, std::string(), nullptr, &reply, ZBCurlRequest::Post, true, error, false,
                     true))
        return false;
    const ZBTokenReply tokens = readTokenReply(reply);
    // Freed before the tokens are logged and stored, so ZBTokenReply must not point into the tree.
    cJSON_Delete(reply);
    // The tokens themselves stay out of the log.
    ZBLOG("karaoq: access_token=%s, refresh_token=%s, scope='%s', expires_in=%lld",
          tokens.accessToken.empty() ? "none" : "set", tokens.refreshToken.empty() ? "none" : "set",
          tokens.scope.c_str(), static_cast<long long>(tokens.lifetimeSeconds));
    // The reply gives a lifetime but tokenExpiry holds a point in time, hence the wall clock: 3600
    // seconds received at 1700000000 run out at 1700003600.
    if (!takeTokenReply(tokens, clock().wallSeconds(), {&accessToken, &refreshToken, &tokenExpiry, settings.get()},
                        error))
        return false;
    ZBLOG("karaoq: token OK (refreshToken=%d)", refresh ? 1 : 0);
    return true;
}

void ZBKaraoQ::showConnectDialog()
{
    if (state.load() == 1)
        return;
    // Built on first use and kept for later sign-ins; the destructor destroys it.
    if (!loginDialog)
        loginDialog = makeSongRequestLoginDialog(this, redirectUri(), "Connect to KaraoQ", kServiceName);
    loginDialog->Centre(wxBOTH);
    // Must come before runModal, which does not return until the window closes.
    loginDialog->openAuthorizeURL(ZBString("*"));
    runModal(*loginDialog);
}

// An empty songbook ends here without a notice, because uploadSongbook announces its start before
// it does anything else.
void ZBKaraoQ::submitCatalogContent(std::list<ZBList*> lists)
{
    submitSongbook(lists, "KaraoQ", false, &songbookPacing, [this](const ZBString& name, const cJSON* songs) {
        if (songbookHasSongs(songs))
            uploadSongbook(songbookDocument(name, songs));
    });
}

void ZBKaraoQ::uploadSongbook(const std::string& songbook)
{
    notifyCreator(NotifyUploadStart, ZBString("uploading"));
    // djId is read when the upload runs, so a client without a DJ id sends "-1".
    const Fields form = {{"action", "upload"},
                         {"djid", std::to_string(djId.load())},
                         {"playback_tool", "10"},
                         {"songbook", songbook},
                         {"songbook_desc", "Test songbook1"}};
    std::string url;
    ZBString error;
    // If no address can be built, nothing is sent and error explains why in the failure notice.
    // The closing false leaves the token refresh on, so a 401 can renew the tokens and resend.
    const bool ok = serviceURL("WebSite", "connect/api/songbook_upload", &url, &error) &&
                    sendRequest(url, nullptr, &form, std::string(), nullptr, nullptr, ZBCurlRequest::Post, true,
                                &error, false, false);
    notifyCreator(ok ? NotifyUploadDone : NotifyUploadFailed, error);
}
