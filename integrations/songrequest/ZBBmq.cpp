/*
 * Signs the venue in and out and keeps its tokens and account data. At start autoLogin runs on the
 * client's queue, tries the stored access token and then schedules the heartbeat. Later, connect
 * shows the sign-in page on the GUI thread, and the redirect comes back through redeemAuthCode,
 * which posts the exchange of the code to the queue. A sign-in counts only after requestUser has
 * succeeded; setConnected then publishes it. Other threads read the result through the atomic
 * state and the fields under accountLock.
 */
#include "integrations/songrequest/ZBBmq.h"

#include <charconv>
#include <cstdio>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "database/ZBSQLiteSimple.h"
#include "integrations/songrequest/ZBBmqService.h"
#include "integrations/songrequest/ZBSongRequestShared.h"
#include "integrations/runtime/ZBOAuth2LoginDialog.h"
#include "integrations/runtime/ZBServiceMessages.h"
#include "integrations/runtime/ZBServiceWindowParent.h"
#include "net/ZBCurlRequest.h"

namespace {

constexpr const char* kDialogTitle = "Connect to BMQ";
// One millisecond is 1,000,000 ns, thus 10,000 units of 100 ns; an interval of 5000 ms becomes
// 50,000,000 ticks.
constexpr int64_t kTicksPerMs = 10000;  // dispatcher intervals are in 100-ns units

}  // namespace

// Delegates first, so the frame and all members are built before startUp lets the client's thread
// use them.
ZBBmq::ZBBmq(NotificationCallback notificationCallback, ZBDispatchQueueBase* notificationQueue, ZBServiceConfig config)
    : ZBBmq(std::move(notificationCallback), notificationQueue, std::move(config), DeferStartUp{})
{
    startUp();
}

ZBBmq::ZBBmq(NotificationCallback notificationCallback, ZBDispatchQueueBase* notificationQueue, ZBServiceConfig config,
             DeferStartUp)
    : ZBKaraokeRequestFrame(ZBKaraokeClient::Bmq, std::move(notificationCallback), notificationQueue,
                            std::move(config))
{
}

void ZBBmq::startUp()
{
    postStartUp([this] { autoLogin(); });
}

ZBBmq::~ZBBmq()
{
    // A request in flight and a rate-limit wait end at once, so closing the program never waits
    // on the service; the queued tasks then fail quickly and the clean-up runs after them.
    destroying.store(true);
    // The web request was made with this same shared flag, so it must be set before stopClient, or
    // stopping could wait for a slow reply.
    abortRequests->store(true);
    // Called in this body because the queued tasks and cleanup use members that are destroyed once
    // it ends.
    stopClient();
    if (loginDialog) {
        // wxWidgets deletes a top-level window later, at idle time, so the dialog can outlive this
        // object; the pointer is emptied first.
        loginDialog->secondOwner = nullptr;
        loginDialog->Destroy();
        loginDialog = nullptr;
    }
}

bool ZBBmq::serviceURL(const char* path, std::string* url, ZBString* error) const
{
    // The qualified name reaches the frame's four-argument function, which the one declared in
    // this class hides.
    return ZBKaraokeRequestFrame::serviceURL("ApiBase", path, url, error);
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
    return state.load() == 1 ? email : std::string();
}

std::string ZBBmq::getAccountId()
{
    std::lock_guard guard(accountLock);
    // venueId is -1 while no venue is known, so even a connected client returns an empty id until
    // a positive one has arrived.
    return state.load() == 1 && venueId > 0 ? std::to_string(venueId) : std::string();
}

ZBString ZBBmq::getAuthorizeURL(const ZBString&)
{
    std::string page;
    if (!serviceURL(bmq::kAuthorizePath, &page, nullptr))
        return ZBString();
    return ZBString(authorizeRedirect.pageAddress(page, bmq::clientId(getConfig()), bmq::redirectUri(getConfig())));
}

void ZBBmq::redeemAuthCode(ZBString redirectURL, ResultCallback done, ZBDispatchQueueBase* resultQueue)
{
    // The arguments are captured by value because the task runs on another thread after this call
    // has returned.
    post([this, redirectURL, done, resultQueue] { redeemAuthCodeWorker(redirectURL, done, resultQueue); });
}

void ZBBmq::redeemAuthCodeWorker(const ZBString& redirectURL, const ResultCallback& done, ZBDispatchQueueBase* queue)
{
    // Captures by reference, so it may be used only within this function; what it posts holds
    // copies made by std::bind.
    const auto reply = [&](bool ok, const ZBString& message) {
        if (done)
            answer(queue, std::bind(done, 0, 0.0, ok, message));
    };
    // Only the redirect of the page this program opened may bind the venue.
    std::string code;
    ZBString failure;
    if (!authorizeRedirect.takeCode("bmq", redirectURL.toStdString(), bmq::redirectUri(getConfig()), &code, &failure)) {
        reply(false, failure);
        return;
    }
    ZBString error;
    // A refused redirect or a failed exchange replies without touching state, so an existing
    // connection is kept. Only a failure of requestUser, after the new tokens are in place,
    // reports the venue as disconnected.
    if (!requestToken(false, ZBString(code), &error)) {
        reply(false, error);
        return;
    }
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
    // Stored before the notification, so a creator that reacts by calling getState finds the new
    // value.
    state.store(connected ? 1 : 0);
    notifyCreator(NotifyConnection, ZBString(connected ? "connected" : "disconnected"));
}

void ZBBmq::autoLogin()
{
    // Comes first because requestUser below already sends through it. It is made on the client's
    // queue, where it is also used and released.
    webRequest = makeWebRequest(abortRequests);

    settings = openSettings();
    if (settings) {
        const auto stored = [this](const char* name) {
            std::string value;
            // A value that cannot be deciphered counts as none.
            return settings->getValue(name, &value, std::string(), true) ? value : std::string();
        };
        accessToken = ZBString(stored("atk"));
        refreshToken = ZBString(stored("rtk"));
        const std::string expiry = stored("atx");
        // from_chars leaves its target alone when it finds no digits, so the 0 set here is the
        // result for an empty or unreadable text; "1700000000" gives 1700000000.
        tokenExpiresAt = 0;
        std::from_chars(expiry.data(), expiry.data() + expiry.size(), tokenExpiresAt);
        std::string install = stored("uui");
        // Created once and stored at once, so later starts read the same id; disconnect leaves it
        // in the store too.
        if (install.empty()) {
            install = createUUIDString();
            settings->setValue("uui", install, true);
        }
        installId = ZBString(install);

        // Without a stored access token nothing is sent and the creator gets no notification. A
        // failed check leaves the stored tokens in place for another start.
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
    ZBGlobalTaskDispatch::getInstance()->async_repeat([this] { return runHeartbeatTask(); }, &getMainQueue(),
                                                      int64_t(getConfig().heartbeatMs) * kTicksPerMs);
}

bool ZBBmq::disconnect(bool forget, ZBString* error)
{
    // The tokens go with a forgetting sign-out; "uui" (the installation) stays.
    if (!beginDisconnect(state, settings.get(), forget, {"atk", "rtk", "ate", "atc", "atx"}))
        return false;
    songbookId.store(-1);
    {
        // The account fields change under one hold of the lock, so a getter on another thread
        // cannot see half of them cleared.
        std::lock_guard guard(accountLock);
        venueId = -1;
        userName.clear();
        nickname.clear();
        email.clear();
    }
    // Only the copies in memory go here; whether the stored ones go too was settled by forget
    // above.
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
    // Closed only after disconnect, which still passes the store to beginDisconnect.
    settings.reset();
    releaseWebRequest(webRequest);
}

void ZBBmq::connect()
{
    // Works as a toggle: a connected venue is offered the sign-out, any other state leads to the
    // sign-in page.
    if (state.load() == 1) {
        // A negative id means the text is not known; the dialog then appears with an empty
        // question.
        const int32_t question = getTextId("txt_pl_confirm_logout");
        if (showMessageDialog(question >= 0 ? getLanguageText(question) : ZBString(), ZBString(),
                              getServiceWindowParent()))
            post([this] { disconnect(true, nullptr); });
        return;
    }
    std::string page;
    if (!serviceURL(bmq::kAuthorizePath, &page, nullptr)) {
        showMessageBox(serviceNotConfiguredText(kServiceName, "the address of its server"), ZBString(kDialogTitle),
                       getServiceWindowParent());
        return;
    }
    if (!loginDialog)
        loginDialog = makeSongRequestLoginDialog(this, bmq::redirectUri(getConfig()), kDialogTitle, kServiceName);
    loginDialog->Centre(wxBOTH);
    loginDialog->openAuthorizeURL(ZBString("*"));
    // Returns once the dialog is closed. A redeem it started may still be waiting on the queue,
    // which is why login and logout answer through answerAfterQueue.
    runModal(*loginDialog);
}

void ZBBmq::answerAfterQueue(int wantedState, ResultCallback done, ZBDispatchQueueBase* queue)
{
    if (!done)
        return;
    // Goes behind the tasks connect has posted, so state is read after their effect. If the user
    // declines the sign-out, state is still 1 while logout wants 0, and done gets false with
    // "still connected".
    post([this, wantedState, done, queue] {
        const bool ok = state.load() == wantedState;
        answer(queue, std::bind(done, 0, 0.0, ok, ZBString(ok ? "" : wantedState == 1 ? "not connected" : "still connected")));
    });
}

// The e-mail and password are not used; the user enters them on the service's page.
void ZBBmq::login(const ZBString&, const ZBString&, ResultCallback done, ZBDispatchQueueBase* queue)
{
    connect();
    answerAfterQueue(1, std::move(done), queue);
}

void ZBBmq::logout(bool, ResultCallback done, ZBDispatchQueueBase* queue)
{
    // The forget flag is not read: the sign-out that connect posts removes the stored tokens.
    connect();
    answerAfterQueue(0, std::move(done), queue);
}
