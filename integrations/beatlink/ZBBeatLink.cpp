/*
 * Runs the account session of a Beatport or Beatsource client on top of the vendor's client kit.
 * The constructor creates the kit client and starts a sign-in; from then on the kit's events
 * arrive in onEvent, which moves an atomic state between 0 and 3 and posts notifications. login,
 * logout and redeemAuthCode only start work in the kit, and its outcome comes back as a later
 * event. Posted tasks carry their own copies of callbacks, so they do not need the client to be
 * alive when they run.
 */
#include "integrations/beatlink/ZBBeatLink.h"

#include <sys/stat.h>

#include "common/ZBFileSystem.h"
#include "integrations/beatlink/ZBBeatLinkOwner.h"
#include "integrations/beatlink/ZBBeatLinkRequests.h"
#include "net/ZBUrlParts.h"

namespace {

constexpr const char* kBeatportPrefix = "beatport://track/";
constexpr const char* kBeatsourcePrefix = "beatsource://track/";

// Words for the log only; session decisions use the numeric state.
const char* userStateWord(int32_t userState)
{
    switch (userState) {
    case beatport::SignedOut: return "SignedOut";
    case beatport::Updating: return "Updating";
    case beatport::Online: return "Online";
    case beatport::Offline: return "Offline";
    default: return "unknown";
    }
}

// A key file is a few kilobytes; anything much larger is not one.
constexpr size_t kMaxPrivateKeyBytes = 64 * 1024;

std::string readWholeFile(const std::string& path)
{
    std::string bytes;
    readRegularFile(path.c_str(), bytes, kMaxPrivateKeyBytes, "private key file");
    return bytes;
}

// The private key, only from a file that no one but its owner may read; its content is never
// logged.
std::string readPrivateKey(const std::string& path)
{
    if (path.empty())
        return {};
    struct stat info {};
    // stat follows symbolic links, so the type and mode tested are those of the file a link points
    // to.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        beatlink::log("beatlink: error: private key file '%s' not found", path.c_str());
        return {};
    }
    // Any permission bit for group or others refuses the file: mode 0640 leaves 040 under this
    // mask, while 0600 and 0400 leave 0. The caller then gets an empty key, the same result as for
    // an unset path.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        beatlink::log("beatlink: error: private key file '%s' is open to other users (mode must be 0600), not used",
                      path.c_str());
        return {};
    }
    return readWholeFile(path);
}

// The redirect address without its query, which holds the sign-in code.
std::string withoutQuery(const std::string& url)
{
    // Cuts at the first question mark or hash. With neither present, find_first_of returns npos
    // and substr keeps the whole address.
    return url.substr(0, url.find_first_of("?#"));
}

}  // namespace

// Looks up the service's settings by name and delegates; the other constructor takes settings
// supplied by the caller.
ZBBeatLink::ZBBeatLink(ZBBeatLinkOwner* owner, bool isBeatport, ZBString folder, NotificationCallback notification,
                       ZBDispatchQueueBase* notificationQueue)
    : ZBBeatLink(owner, isBeatport, std::move(folder), std::move(notification), notificationQueue,
                 getServiceConfig(isBeatport ? "Beatport" : "Beatsource"))
{
}

ZBBeatLink::ZBBeatLink(ZBBeatLinkOwner* owner, bool isBeatport, ZBString folder, NotificationCallback notification,
                       ZBDispatchQueueBase* notificationQueue, ZBServiceConfig config)
    : ZBIntegrationPlugin(isBeatport ? "beatport" : "beatsource"),
      owner(std::make_shared<std::atomic<ZBBeatLinkOwner*>>(owner)),
      isBeatport(isBeatport),
      config(std::move(config)),
      dataFolder(std::move(folder)),
      notificationCallback(std::move(notification)),
      notificationQueue(notificationQueue)
{
    // Has to come before createKitClient, which passes the folder to the kit.
    dataFolder.addSeparatorAtEnd();
    createKitClient();
    // The kit client may be null after a failed creation. The object then stays in state 0, and
    // login and toggleOnlineOfflineMode check for null before they call the kit.
    if (kitClient)
        beatport::signIn(kitClient);
}

void ZBBeatLink::createKitClient()
{
    const beatport::Options options{{"log_enable", "false"}, {"client_version", "3.20.7.0"}};
    std::string redirect = config.get("RedirectUri");
    // Without a configured redirect address each service falls back to its own scheme.
    if (redirect.empty())
        redirect = isBeatport ? "znd-bp://oauth" : "znd-bs://oauth";
    const std::string publicKeyFile = config.get("PublicKeyFile");
    const std::string publicKey = publicKeyFile.empty() ? std::string() : readWholeFile(publicKeyFile);
    const std::string privateKey = readPrivateKey(config.get("PrivateKeyFile"));
    // The private key goes over as bytes with a length, so zero bytes in it do not cut it short,
    // unlike the public key, which is passed as a C string. Passing this as user data is what lets
    // the static callbacks find their object.
    beatport::Client* made = beatport::create(
        isBeatport ? beatport::ServiceBeatport : beatport::ServiceBeatsource, options, config.get("ClientId").c_str(),
        publicKey.c_str(), reinterpret_cast<const uint8_t*>(privateKey.data()), privateKey.size(), bl_EventCallback,
        this, redirect.c_str(), dataFolder.toStdString().c_str());
    // Track records share kitLifetime and can outlive this object, so the pointer they consult is
    // published under its lock.
    std::lock_guard guard(kitLifetime->lock);
    kitClient = made;
    kitLifetime->client = made;
}

ZBBeatLink::~ZBBeatLink()
{
    // Must stay first: the kit's threads read this flag, and the kit is still running during the
    // steps that follow.
    going.store(true);
    // No deck reaches this client from here on, and records the decks still hold lose their owner.
    leaveRegistry([this] {
        std::lock_guard guard(requestsLock);
        for (const auto& weak : handedOut)
            if (auto data = weak.lock())
                data->owner.store(nullptr);
        handedOut.clear();
        ownersCleared = true;
    });
    // Tasks already queued by postToOwner share this slot, so from here on they find null and do
    // nothing.
    owner->store(nullptr);
    if (kitClient) {
        {
            // The shared pointer is cleared before the kit client is destroyed. A holder of a
            // track record that has the lock and sees a client delays this step, and so the
            // destruction; one that comes later sees null. The inner scope releases the lock
            // before destroy is called.
            std::lock_guard guard(kitLifetime->lock);
            kitLifetime->client = nullptr;
        }
        beatport::destroy(kitClient);
        kitClient = nullptr;
    }
    beatlink::log("beatlink: cleanup finished (isBeatport=%d)", isBeatport ? 1 : 0);
    {
        // Callbacks are dropped only after destroy, because until then a kit event can still reach
        // answerLogout or notify. notificationCallback has no lock of its own and depends on this
        // order.
        std::lock_guard guard(textLock);
        logoutCallback = nullptr;
    }
    notificationCallback = nullptr;
}

bool ZBBeatLink::isConnected()
{
    // Signed in offline (2) counts as connected just like signed in online (3); guest browsing (1)
    // does not.
    return state.load() >= 2;
}

ZBString ZBBeatLink::getTrackURLPrefix()
{
    return ZBString(isBeatport ? kBeatportPrefix : kBeatsourcePrefix);
}

std::string ZBBeatLink::trackLink(int64_t trackId) const
{
    return std::string(isBeatport ? kBeatportPrefix : kBeatsourcePrefix) + std::to_string(trackId);
}

// --- state and notifications ----------------------------------------------------------------------

int32_t ZBBeatLink::setState(int32_t newState, bool notifyChange)
{
    // The exchange is atomic because the state is written on the kit's threads and read on others.
    const int32_t previous = state.exchange(newState);
    if (notifyChange && notificationCallback) {
        // The text knows only two cases, so a guest session (1) is reported as "disconnected", the
        // same as signed out (0).
        const ZBString text(newState < 2 ? "disconnected" : "connected");
        // The task captures this copy rather than the object, which may be gone when the queue
        // runs it.
        NotificationCallback callback = notificationCallback;
        beatlink::post(notificationQueue, [callback, text] { return callback(ConnectionState, text, false); });
    }
    return previous;
}

std::string ZBBeatLink::serviceName() const
{
    return isBeatport ? "Beatport" : "Beatsource";
}

void ZBBeatLink::notify(const ZBString& text, bool flag)
{
    if (!notificationCallback)
        return;
    NotificationCallback callback = notificationCallback;
    beatlink::post(notificationQueue, [callback, text, flag] { return callback(Message, text, flag); });
}

const char* ZBBeatLink::applyUserState()
{
    // Updating and unknown values match none of the branches, so the state keeps its value and no
    // notification is posted.
    const int32_t userState = beatport::userState(kitClient);
    if (userState == beatport::SignedOut)
        setState(0, true);
    else if (userState == beatport::Online)
        setState(3, true);
    else if (userState == beatport::Offline)
        setState(2, true);
    return userStateWord(userState);
}

void ZBBeatLink::postToOwner(void (ZBBeatLinkOwner::*call)())
{
    // The task holds the slot, not this object. The test here merely saves a pointless post; the
    // load inside the task is the one that decides, since the client may have been destroyed in
    // between.
    std::shared_ptr<std::atomic<ZBBeatLinkOwner*>> slot = owner;
    if (!slot->load())
        return;
    ZBGlobalTaskDispatch::getInstance()->postToMain([slot, call] {
        if (ZBBeatLinkOwner* target = slot->load())
            (target->*call)();
    });
}

// --- the kit's events -------------------------------------------------------------------------------

void ZBBeatLink::bl_EventCallback(beatport::Client*, void* userData, beatport::partnerEvent event, const char* text)
{
    // A null text becomes an empty string here, so onEvent and what it calls can use it unchecked.
    if (userData)
        static_cast<ZBBeatLink*>(userData)->onEvent(event, text ? text : "");
}

void ZBBeatLink::bl_GuestCallback(int32_t status, const char* message, void* userData)
{
    if (userData)
        static_cast<ZBBeatLink*>(userData)->onGuestAnswer(status, message);
}

void ZBBeatLink::onGuestAnswer(int32_t status, const char* message)
{
    beatlink::log("bl_GuestCallback status: %d, message: '%s', isBeatport=%d", status, message ? message : "",
                  isBeatport ? 1 : 0);
    if (status == 0)
        setState(1, true);
}

void ZBBeatLink::onEvent(beatport::partnerEvent event, const char* text)
{
    switch (event) {
    case beatport::UserLoaded: {
        if (beatport::guestModeEnabled(kitClient)) {
            beatport::disableGuestMode(kitClient, this, bl_GuestCallback);
            beatlink::log("beatlink: disabled guest mode, isBeatport=%d", isBeatport ? 1 : 0);
        }
        const char* word = applyUserState();
        beatlink::log("beatlink: UserLoaded '%s', state='%s'", text, word);
        break;
    }
    case beatport::LoginRequired:
        beatlink::log("beatlink: LoginRequired, isBeatport=%d", isBeatport ? 1 : 0);
        {
            // The event's text is the authorize page. It is stored under the lock because the kit
            // delivers it on its own thread while getAuthorizeURL may be reading.
            std::lock_guard guard(textLock);
            authorizeURL = text;
        }
        // Guest mode lets the user browse before signing in. The state does not change here; it
        // becomes 1 when onGuestAnswer receives status 0.
        if (!beatport::guestModeEnabled(kitClient)) {
            beatport::enableGuestMode(kitClient, config.get("GuestCredential").c_str(), this, bl_GuestCallback);
            beatlink::log("beatlink: enabled guest mode, isBeatport=%d", isBeatport ? 1 : 0);
        }
        break;
    case beatport::LoginError:
        // A rejected sign-in leaves the user signed out (or browsing as guest), never connected.
        beatlink::log("beatlink: LoginError '%s'", text);
        notify(ZBString(serviceName() + ": " + text), true);
        setState(beatport::guestModeEnabled(kitClient) ? 1 : 0, true);
        break;
    case beatport::StopPlayback:
        beatlink::log("beatlink: StopPlayback %s", text);
        postToOwner(&ZBBeatLinkOwner::stopPlayback);
        // The owner is asked to stop at every such event, but exchange returns false only for the
        // first caller, so the user's message is not repeated with each one.
        if (!stopPlaybackNotified.exchange(true))
            notify(ZBString(serviceName() + ": " + text), false);
        break;
    case beatport::Logout:
        beatlink::log("beatlink: Logout '%s'", text);
        // The state drops before the answer is posted, so the sign-out is already recorded when
        // the logout callback is queued.
        setState(0, true);
        answerLogout(true, text);
        break;
    case beatport::LogoutError:
        // The state is left alone: a failed sign-out does not end the session.
        beatlink::log("beatlink: LogoutError '%s'", text);
            notify(ZBString(serviceName() + ": " + text), false);
        answerLogout(false, text);
        break;
    default:
        beatlink::log("beatlink: ATTN: not implemented callback! '%s'", text);
        break;
    }
}

// --- sign-in and sign-out ---------------------------------------------------------------------------

void ZBBeatLink::answerLogout(bool ok, const char* text)
{
    LogoutCallback callback;
    ZBDispatchQueueBase* queue = nullptr;
    {
        // Callback and queue are copied together under the lock, so they belong to the same logout
        // call. Posting happens after the lock is released.
        std::lock_guard guard(textLock);
        callback = logoutCallback;
        queue = logoutQueue;
    }
    if (!callback)
        return;
    const ZBString message(text);
    beatlink::post(queue, [callback, ok, message] { return callback(ok, message); });
}

void ZBBeatLink::login()
{
    // A session that is already signed in, offline or online, is left as it is.
    if (kitClient && state.load() < 2)
        beatport::signIn(kitClient);
}

void ZBBeatLink::logout(LogoutCallback done, ZBDispatchQueueBase* queue)
{
    {
        std::lock_guard guard(textLock);
        logoutCallback = std::move(done);
        logoutQueue = queue;
    }
    // The kit may answer with Logout before signOut returns.
    if (kitClient && state.load() >= 2)
        beatport::signOut(kitClient);
}

ZBString ZBBeatLink::getAuthorizeURL(const ZBString&)
{
    // The scope argument is ignored, because the kit supplies the complete address with its
    // LoginRequired event.
    std::lock_guard guard(textLock);
    return ZBString(authorizeURL);
}

void ZBBeatLink::redeemAuthCode(ZBString redirectURL, ResultCallback done, ZBDispatchQueueBase* resultQueue)
{
    const std::string url = redirectURL.toStdString();
    beatlink::log("beatlink: redeemAuthCode: url '%s' (1)", withoutQuery(url).c_str());
    // The lambda captures by reference and must only be called inside this function. What goes on
    // the queue is the copied callback and text.
    const auto answer = [&](bool ok, const char* message) {
        if (!done)
            return;
        ResultCallback callback = done;
        const ZBString text(message);
        beatlink::post(resultQueue, [callback, ok, text] { return callback(0, 0.0, ok, text); });
    };
    ZBUrlParts parts;
    if (!parseUrl(url, &parts, false)) {
        beatlink::log("error: cannot parse redeem code (1)");
        answer(false, "internal error (1)");
        return;
    }
    // A redirect without a code parameter, as after a cancelled sign-in, ends here with a message
    // for the user.
    const auto code = parts.params.find("code");
    if (code == parts.params.end()) {
        beatlink::log("error: cannot parse redeem code (2) ('%s')", withoutQuery(url).c_str());
        answer(false, "Connect canceled or not possible");
        return;
    }
    if (kitClient)
        beatport::redeemCode(kitClient, code->second.c_str());
    // Success here means that the redirect held a code, not that the user is signed in. The kit
    // reports that later through UserLoaded or LoginError.
    answer(true, "");
}

void ZBBeatLink::toggleOnlineOfflineMode()
{
    const int32_t current = state.load();
    if (!kitClient || current < 2) {
        notify(ZBString("You need to be signed in to " + serviceName() + " to switch between online and offline mode"),
               false);
        return;
    }
    // Only 2 and 3 reach this point: 3 goes offline and 2 goes online. After a successful switch
    // the new state is taken from the kit through applyUserState, which also posts the
    // notification; after a failed one the state stays as it was.
    const bool switched = current == 3 ? beatport::goOffline(kitClient) : beatport::goOnline(kitClient);
    const char* word = switched ? applyUserState() : "unknown";
    beatlink::log("beatlink: toggleOnlineOfflineMode result=%d, state='%s' (isBeatport=%d)", switched ? 1 : 0, word,
                  isBeatport ? 1 : 0);
}

bool ZBBeatLink::inGuestMode()
{
    // Both conditions count: the session state must be guest, and the kit must still have guest
    // mode enabled.
    return kitClient && state.load() == 1 && beatport::guestModeEnabled(kitClient);
}

beatport::Client* ZBBeatLink::clientFor(bool guest)
{
    // The flag is the caller's choice and is not compared with the current session here.
    return guest ? beatport::guestClient(kitClient) : kitClient;
}
