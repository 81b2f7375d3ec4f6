/*
 * Connects the program to a BMQ venue account with an OAuth sign-in and keeps that connection
 * between runs. Start-up restores the stored tokens and tests them with a user request; otherwise
 * connect opens the login dialog, and the redirect it ends on is redeemed for a token by a posted
 * task. The atomic state says whether the venue is connected, accountLock guards the account
 * fields and authorizeLock the pending sign-in state. Cleanup drops the connection but keeps the
 * stored tokens.
 */
#include "integrations/KaraokeRequest/ZBBmq.h"

#include <charconv>
#include <cstdio>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "database/ZBSQLiteSimple.h"
#include "integrations/KaraokeRequest/ZBBmqService.h"
#include "integrations/ZBOAuth2LoginDialog.h"
#include "integrations/ZBServiceWindowParent.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlRequest.h"
#include "net/ZBUrlParts.h"
#include "net/cipherPrimitives.h"

namespace {

constexpr const char* kConnectCanceled = "Connect canceled or not possible";
constexpr const char* kDialogTitle = "Connect to BMQ";
constexpr int kDialogWidth = 480;
constexpr int kDialogHeight = 640;
constexpr int64_t kTicksPerMs = 10000;  // dispatcher intervals are in 100-ns units
// The values the tokens are kept under; "uui" (the installation) outlives a sign-out.
const char* const kTokenSettings[] = {"atk", "rtk", "ate", "atc", "atx"};

// 128 random bits as hexadecimal text: the authorize page's state.
std::string randomState()
{
    unsigned char bytes[16] = {};
    randomBytes(bytes, sizeof bytes);
    std::string text;
    char digits[3];
    for (unsigned char byte : bytes) {
        // Two digits for each byte, with a leading zero, so byte 10 becomes "0a" and the text
        // always has 32 characters; the third char holds the terminator.
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// The redirect address itself, followed by nothing or by its query or fragment.
bool isRedirectTo(const std::string& url, const std::string& redirectUri)
{
    // An empty redirect address would match the start of any URL, so it is refused first.
    if (redirectUri.empty() || url.compare(0, redirectUri.size(), redirectUri) != 0)
        return false;
    return url.size() == redirectUri.size() || url[redirectUri.size()] == '?' || url[redirectUri.size()] == '#';
}

}  // namespace

ZBBmq::ZBBmq(NotificationCallback notificationCallback, ZBDispatchQueueBase* notificationQueue, ZBServiceConfig config)
    : ZBKaraokeRequestFrame(ZBKaraokeClient::Bmq, std::move(notificationCallback), notificationQueue,
                            std::move(config))
{
    postStartUp([this] { autoLogin(); });
}

ZBBmq::~ZBBmq()
{
    // A request in flight and a rate-limit wait end at once, so closing the program never waits
    // on the service; the queued tasks then fail quickly and the clean-up runs after them.
    destroying.store(true);
    abortRequests->store(true);
    stopClient();
    if (loginDialog) {
        // Destroy may delete a dialog later than this call, so its pointer back to this object is
        // cleared first.
        loginDialog->secondOwner = nullptr;
        loginDialog->Destroy();
        loginDialog = nullptr;
    }
}

// Needs a non-null url, which is written only on success; error may be null. The path is given
// without a leading slash, as one is added to the base when it lacks it.
bool ZBBmq::serviceURL(const char* path, std::string* url, ZBString* error) const
{
    std::string base = getConfig().get("ApiBase");
    if (base.empty()) {
        if (error)
            *error = ZBString(kServiceNotConfigured);
        return false;
    }
    if (base.back() != '/')
        base += '/';
    *url = base + path;
    return true;
}

std::string ZBBmq::getRegisterURL()
{
    std::string url;
    return serviceURL("register", &url, nullptr) ? url : std::string();
}

std::string ZBBmq::getResetPasswordURL()
{
    std::string url;
    return serviceURL("password/reset", &url, nullptr) ? url : std::string();
}

std::string ZBBmq::getAccountName()
{
    std::lock_guard guard(accountLock);
    // The address is given out only while connected, and copied under the lock because disconnect
    // clears it.
    return state.load() == 1 ? email : std::string();
}

std::string ZBBmq::getAccountId()
{
    std::lock_guard guard(accountLock);
    // The id is -1 while no venue is known, so only positive ids are turned into text.
    return state.load() == 1 && venueId > 0 ? std::to_string(venueId) : std::string();
}

ZBString ZBBmq::getAuthorizeURL(const ZBString&)
{
    std::string url;
    if (!serviceURL(bmq::kAuthorizePath, &url, nullptr))
        return ZBString();
    const std::string fresh = randomState();
    {
        std::lock_guard guard(authorizeLock);
        // Each call replaces the state, so a redirect from an earlier authorize page is no longer
        // accepted. The lock is needed because the redeem task compares and clears the same
        // string.
        authorizeState = fresh;
    }
    return ZBString(url + "?response_type=code&client_id=" + bmq::clientId(getConfig()) +
                    "&redirect_uri=" + bmq::redirectUri(getConfig()) + "&scope=*&state=" + fresh);
}

void ZBBmq::redeemAuthCode(ZBString redirectURL, ResultCallback done, ZBDispatchQueueBase* resultQueue)
{
    // Everything is captured by value, since the caller's arguments may be gone when the task
    // runs.
    post([this, redirectURL, done, resultQueue] { redeemAuthCodeWorker(redirectURL, done, resultQueue); });
}

void ZBBmq::redeemAuthCodeWorker(const ZBString& redirectURL, const ResultCallback& done, ZBDispatchQueueBase* queue)
{
    const auto reply = [&](bool ok, const ZBString& message) {
        // The bind copies the result and the message, so the answer does not depend on this
        // function's locals.
        if (done)
            answer(queue, std::bind(done, 0, 0.0, ok, message));
    };
    const std::string url = redirectURL.toStdString();
    ZBUrlParts parts;
    // The checks run from cheap to costly: a readable URL, a code, the right redirect and state,
    // and only then a request to the service.
    if (!parseUrl(url, &parts, false)) {
        ZBLOG("bmq: error: cannot parse redeem code (1)");
        reply(false, ZBString("internal error (1)"));
        return;
    }
    const auto code = parts.params.find("code");
    if (code == parts.params.end() || code->second.empty()) {
        ZBLOG("bmq: error: cannot parse redeem code (2) ('%s')", url.c_str());
        reply(false, ZBString(kConnectCanceled));
        return;
    }
    // Only the redirect of the page this program opened may bind the venue: the exact redirect
    // address and the state of the last authorize page, which is good for one redemption.
    bool ours = isRedirectTo(url, bmq::redirectUri(getConfig()));
    if (ours) {
        std::lock_guard guard(authorizeLock);
        const auto given = parts.params.find("state");
        ours = !authorizeState.empty() && given != parts.params.end() && given->second == authorizeState;
        // Cleared before the token request, so even a failed exchange uses the state up and the
        // user has to open a new page.
        if (ours)
            authorizeState.clear();
    }
    if (!ours) {
        ZBLOG("bmq: error: cannot parse redeem code (3) (not the redirect of this program's sign-in page)");
        reply(false, ZBString(kConnectCanceled));
        return;
    }

    ZBString error;
    // A failure here leaves the connection state as it was and sends no notification; a failed
    // user request below reports a disconnect.
    if (!requestToken(false, ZBString(code->second), &error)) {
        reply(false, error);
        return;
    }
    // A token alone does not count as connected; the account has to be fetched with it first.
    if (requestUser(&error, false)) {
        setConnected(true);
        reply(true, ZBString());
        return;
    }
    ZBLOG("bmq: cannot connect ('%s') (2)", error.toStdString().c_str());
    setConnected(false);
    reply(false, error);
}

void ZBBmq::setConnected(bool connected)
{
    // The state is stored before the notification, so a listener that asks for the account name at
    // once sees the new state.
    state.store(connected ? 1 : 0);
    notifyCreator(NotifyConnection, ZBString(connected ? "connected" : "disconnected"));
}

void ZBBmq::autoLogin()
{
    // Remembers whether the hold on curl succeeded, so that cleanup releases it only then.
    curlHeld = curlGlobalAcquire() >= 0;
    webRequest = std::make_unique<ZBCurlRequest>(false);
    webRequest->setTransportSettings({getConfig().caFile, getConfig().stallSeconds});
    // The request shares the flag that the destructor sets, which is how a transfer in flight gets
    // stopped.
    webRequest->setAbortFlag(abortRequests);

    settings = openSettings();
    // Without a settings store no sign-in is tried, but the heartbeat below is still started.
    if (settings) {
        const auto stored = [this](const char* name) {
            std::string value;
            // A value that cannot be deciphered counts as none.
            return settings->getValue(name, &value, std::string(), true) ? value : std::string();
        };
        accessToken = ZBString(stored("atk"));
        refreshToken = ZBString(stored("rtk"));
        const std::string expiry = stored("atx");
        // from_chars leaves its target unchanged when it finds no number or one out of range, so
        // the expiry is zeroed first.
        tokenExpiresAt = 0;
        std::from_chars(expiry.data(), expiry.data() + expiry.size(), tokenExpiresAt);
        std::string install = stored("uui");
        // Created on the first run and stored, so later runs keep the same id.
        if (install.empty()) {
            install = createUUIDString();
            settings->setValue("uui", install, true);
        }
        installId = ZBString(install);

        // With no stored token nothing is requested and no connection notification is sent.
        if (!accessToken.isEmpty()) {
            ZBString error;
            if (requestUser(&error, false)) {
                ZBLOG("bmq: token OK");
                setConnected(true);
            } else {
                ZBLOG("bmq: cannot connect ('%s')", error.toStdString().c_str());
                setConnected(false);
            }
        }
    }

    // The heartbeat runs for as long as the client lives and sends only while connected.
    ZBGlobalTaskDispatch::getInstance()->async_repeat(
        [this] {
            // The false return ends the repetition. The interval is worked out in 64 bits: 300000
            // ms would be 3000000000 ticks, more than an int32_t holds.
            if (destroying.load())
                return false;
            heartbeat();
            return true;
        },
        &getMainQueue(), int64_t(getConfig().heartbeatMs) * kTicksPerMs);
}

// With forget the stored tokens are deleted too, so the next start cannot sign in by itself. When
// not connected it returns false and leaves error untouched.
bool ZBBmq::disconnect(bool forget, ZBString* error)
{
    if (state.load() != 1) {
        ZBLOG("bmq: error: we are not connected to the server");
        return false;
    }
    // Set before the fields are cleared, so the account getters already answer with nothing
    // meanwhile.
    state.store(0);
    if (forget && settings)
        for (const char* name : kTokenSettings)
            settings->deleteValue(name);
    {
        std::lock_guard guard(accountLock);
        venueId = -1;
        songbookId = -1;
        userName.clear();
        nickname.clear();
        email.clear();
    }
    accessToken = ZBString();
    refreshToken = ZBString();
    tokenExpiresAt = 0;
    notifyCreator(NotifyConnection, ZBString("disconnected"));
    if (error)
        *error = ZBString();
    return true;
}

void ZBBmq::cleanup()
{
    // The stored tokens stay: the next start signs the venue in again.
    disconnect(false, nullptr);
    settings.reset();
    // The request object has to go before the hold on curl is released, since it still uses the
    // library.
    webRequest.reset();
    if (curlHeld)
        curlGlobalRelease();
    // Keeps a second cleanup from releasing the hold twice.
    curlHeld = false;
}

void ZBBmq::connect()
{
    // Works as a toggle: when connected it offers to sign out, otherwise it opens the sign-in
    // dialog.
    if (state.load() == 1) {
        // A negative id means the text is unknown, and the question is then shown empty.
        const int32_t question = getTextId("txt_pl_confirm_logout");
        if (showMessageDialog(question >= 0 ? getLanguageText(question) : ZBString(), ZBString(),
                              getServiceWindowParent()))
            post([this] { disconnect(true, nullptr); });
        return;
    }
    std::string page;
    // Only tests that the service is configured, before any dialog is created; page is not used
    // further.
    if (!serviceURL(bmq::kAuthorizePath, &page, nullptr)) {
        showMessageBox(ZBString(kServiceNotConfigured), ZBString(kDialogTitle), getServiceWindowParent());
        return;
    }
    // The dialog is created once and kept for later sign-ins, until the destructor destroys it.
    if (!loginDialog) {
        const std::string redirect = bmq::redirectUri(getConfig());
        loginDialog = new ZBOAuth2LoginDialog(nullptr, redirect.substr(0, redirect.find("://")),
                                              getServiceWindowParent(), kDialogTitle, wxPoint(10, 10),
                                              wxSize(kDialogWidth, kDialogHeight),
                                              &ZBGlobalTaskDispatch::getInstance()->mainQueue, false);
        loginDialog->secondOwner = this;
        loginDialog->setRedirectUri(redirect);
    }
    loginDialog->Centre(wxBOTH);
    loginDialog->openAuthorizeURL(ZBString("*"));
    runModal(*loginDialog);
}

void ZBBmq::answerAfterQueue(int wantedState, ResultCallback done, ZBDispatchQueueBase* queue)
{
    if (!done)
        return;
    // Posted rather than checked at once, so that a redemption or sign-out queued earlier can
    // settle the state first. A login wants state 1: if the user closed the dialog, the state is
    // still 0 and the answer is false with "not connected".
    post([this, wantedState, done, queue] {
        const bool ok = state.load() == wantedState;
        answer(queue, std::bind(done, 0, 0.0, ok, ZBString(ok ? "" : wantedState == 1 ? "not connected" : "still connected")));
    });
}

void ZBBmq::login(const ZBString&, const ZBString&, ResultCallback done, ZBDispatchQueueBase* queue)
{
    // The given credentials are ignored, since the user enters them in the dialog, which is modal;
    // the answer is queued after it closes.
    connect();
    answerAfterQueue(1, std::move(done), queue);
}

void ZBBmq::logout(bool, ResultCallback done, ZBDispatchQueueBase* queue)
{
    connect();
    // If the user declines the question the state stays 1, and the answer is false with "still
    // connected".
    answerAfterQueue(0, std::move(done), queue);
}

void ZBBmq::submitCatalogContent(std::list<ZBList*>)
{
    ZBLOG("TODO: IMPLEMENT ME (bmq songbook upload)");
}

void ZBBmq::updateQueue(std::list<QueueEntry>)
{
    ZBLOG("TODO: IMPLEMENT ME (bmq singers queue exchange)");
}

void ZBBmq::addTrackToQueue(const QueueEntry&, int)
{
    ZBLOG("TODO: IMPLEMENT ME (bmq singers queue exchange)");
}

void ZBBmq::approveOrDenyTrack(const QueueEntry&, int, bool)
{
    ZBLOG("TODO: IMPLEMENT ME (bmq singers queue exchange)");
}

void ZBBmq::removeTrackFromQueue(const QueueEntry&, int)
{
    ZBLOG("TODO: IMPLEMENT ME (bmq singers queue exchange)");
}

void ZBBmq::moveSingerInQueue(const QueueEntry&, int, int)
{
    ZBLOG("TODO: IMPLEMENT ME (bmq singers queue exchange)");
}

void ZBBmq::editTrackForSingerInQueue(const QueueEntry&, int)
{
    ZBLOG("TODO: IMPLEMENT ME (bmq singers queue exchange)");
}

void ZBBmq::clearQueue()
{
    ZBLOG("TODO: IMPLEMENT ME (bmq singers queue exchange)");
}
