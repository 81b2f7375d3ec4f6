/*
 * Runs the life of a KaraoQ client: start-up from stored values, sign-in, sign-out and shut-down.
 * The GUI calls login and logout post a task to the client's queue, and the task passes its
 * outcome to the caller's callback on the queue the caller named. autoLogin has to come first,
 * because it creates the request object and opens the store that later tasks use. State and ids
 * cross threads as atomics, and the e-mail under emailLock. The request-queue operations at the
 * end write log lines and send nothing.
 */
#include "integrations/songrequest/ZBKaraoQ.h"

#include <wx/hyperlink.h>
#include <wx/textctrl.h>

#include <charconv>
#include <cstdio>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "database/ZBSQLiteSimple.h"
#include "integrations/runtime/AccountLoginLayout.h"
#include "integrations/runtime/AccountLayoutIds.h"
#include "integrations/songrequest/ZBKaraoQDialog.h"
#include "integrations/songrequest/ZBSongRequestShared.h"
#include "integrations/runtime/ZBOAuth2LoginDialog.h"
#include "integrations/runtime/ZBServiceMessages.h"
#include "integrations/runtime/ZBServiceWindowParent.h"
#include "net/ZBCurlRequest.h"

namespace {

// Points into the dispatcher singleton, so the caller does not own it. Results that open windows
// are sent here because they need the GUI thread.
ZBDispatchQueueBase* dispatcherMainQueue()
{
    return &ZBGlobalTaskDispatch::getInstance()->mainQueue;
}

// A stored value deciphered; "" when it is missing or cannot be deciphered.
std::string storedValue(ZBSQLiteSimple& settings, const char* name)
{
    // The text counts only if getValue succeeds, so whatever a failed read left in value is
    // dropped. Callers cannot tell a missing value from an empty one and treat both as not stored.
    std::string value;
    return settings.getValue(name, &value, std::string(), true) ? value : std::string();
}

// A result callback that shows a failure's message (GUI thread, from the "main" queue).
bool showFailure(bool ok, const ZBString& message)
{
    // A success is silent, and the callback returns true in both cases.
    if (!ok)
        showMessageBox(serviceFailureText(ZBKaraoQ::kServiceName, message), ZBString(), getServiceWindowParent());
    return true;
}

}  // namespace

ZBKaraoQ::ZBKaraoQ(NotificationCallback notificationCallback, ZBDispatchQueueBase* notificationQueue,
                   ZBServiceConfig config)
    : ZBKaraokeRequestFrame(ZBKaraokeClient::KaraoQ, std::move(notificationCallback), notificationQueue,
                            std::move(config))
{
    // Queued and not called directly, so the constructor does not wait on the network. Until the
    // task runs, webRequest and settings are null.
    postStartUp([this] { autoLogin(); });
}

ZBKaraoQ::~ZBKaraoQ()
{
    // A request in flight and a rate-limit wait end at once, so closing the program never waits
    // on the service; the queued tasks then fail quickly and the clean-up runs after them.
    alive.reset();
    // Both flags must be set before stopClient, which would otherwise wait for the request in
    // flight. abortRequests is shared with the request object made in autoLogin.
    destroying.store(true);
    abortRequests->store(true);
    // Has to happen in this destructor: cleanup is an override that uses this class's fields, and
    // they are gone by the time a base destructor runs.
    stopClient();
    if (loginDialog) {
        // wxWidgets deletes a destroyed top-level window later, so the window can outlive this
        // client and must lose its pointer to it first.
        loginDialog->secondOwner = nullptr;
        loginDialog->Destroy();
        loginDialog = nullptr;
    }
}

std::string ZBKaraoQ::redirectUri() const
{
    // The authorize page, the check of the redirect and the token form take the address from here.
    // OAuth2 expects the same value in the page request and the exchange, so change it in this one
    // place.
    const std::string uri = getConfig().get("RedirectUri");
    return uri.empty() ? "znd-karaoq://oauth2-redirect" : uri;
}

std::string ZBKaraoQ::clientId() const
{
    const std::string id = getConfig().get("ClientId");
    return id.empty() ? "3" : id;
}

std::string ZBKaraoQ::getRegisterURL()
{
    std::string url;
    // The empty path yields the site's own address. No error text is asked for, since callers see
    // a failure as "".
    return serviceURL("WebSite", "", &url, nullptr) ? url : std::string();
}

std::string ZBKaraoQ::getResetPasswordURL()
{
    return getRegisterURL();
}

std::string ZBKaraoQ::getAccountName()
{
    // The e-mail is written on the client's queue while other threads ask for it. It is given out
    // only in state 1, so an address autoLogin has merely loaded does not pass for a signed-in
    // account.
    std::lock_guard guard(emailLock);
    return state.load() == 1 ? email.toStdString() : std::string();
}

void ZBKaraoQ::setConnected()
{
    // Stored before the notice goes out, so a listener that calls getState on hearing it finds 1.
    state.store(1);
    notifyCreator(NotifyConnection, ZBString("connected"));
}

void ZBKaraoQ::autoLogin()
{
    // Made before the store is opened: if that fails, autoLogin returns early, and a later sign-in
    // by hand still needs the request object.
    webRequest = makeWebRequest(abortRequests);

    settings = openSettings();
    if (!settings)
        return;
    const std::string storedToken = storedValue(*settings, "stk");
    const std::string storedEmail = storedValue(*settings, "eml");
    std::string storedPassword = storedValue(*settings, "pss");
    const std::string storedAccess = storedValue(*settings, "atk");
    const std::string storedRefresh = storedValue(*settings, "rtk");
    const std::string lifetime = storedValue(*settings, "ate");
    const std::string exchanged = storedValue(*settings, "atc");
    const std::string expiry = storedValue(*settings, "atx");
    serviceToken = ZBString(storedToken);
    {
        std::lock_guard guard(emailLock);
        email = ZBString(storedEmail);
    }
    // A password kept by an older version is replaced by the marker: it was never sent anywhere.
    if (!storedPassword.empty() && storedPassword != kStoredPasswordMarker) {
        settings->setValue("pss", kStoredPasswordMarker, true);
        storedPassword = kStoredPasswordMarker;
    }
    password = ZBString(storedPassword);
    accessToken = ZBString(storedAccess);
    refreshToken = ZBString(storedRefresh);
    // On text that is no number from_chars leaves tokenExpiry at 0. It also stops at the first
    // non-digit, so "1700x" gives 1700.
    if (!expiry.empty())
        std::from_chars(expiry.data(), expiry.data() + expiry.size(), tokenExpiry);

    std::string uuid = storedValue(*settings, "uui");
    // Created once and stored, so later starts read the same id. disconnect leaves "uui" out of
    // the values it forgets, which keeps the id across accounts.
    if (uuid.empty()) {
        uuid = createUUIDString();
        settings->setValue("uui", uuid, true);
    }
    deviceId = ZBString(uuid);
    // The tokens themselves stay out of the log: only whether there are any.
    ZBLOG("karaoq: atk=%s, rtk=%s, ate='%s', atc='%s', atx='%s', UUID='%s'", storedAccess.empty() ? "none" : "set",
          storedRefresh.empty() ? "none" : "set", lifetime.c_str(), exchanged.c_str(), expiry.c_str(), uuid.c_str());

    // loginTask stores the e-mail and the marker together after a successful sign-in, so if either
    // is empty there is no account to resume.
    if (storedEmail.empty() || storedPassword.empty())
        return;
    ZBString error;
    // Already on the client's queue, so this calls loginByEmail directly and posts no further
    // task. A failure at start-up goes to the log and opens no window.
    if (loginByEmail(ZBString(storedEmail), password, &error))
        ZBLOG("karaoq: auto-login OK");
    else
        ZBLOG("karaoq: cannot connect ('%s')", error.toStdString().c_str());
}

void ZBKaraoQ::login(const ZBString& email, const ZBString& password, ResultCallback done, ZBDispatchQueueBase* queue)
{
    // The task captures copies, because the caller's strings may be gone before it runs.
    post([this, email, password, done, queue] { loginTask(email, password, done, queue); });
}

void ZBKaraoQ::loginTask(const ZBString& email, const ZBString& password, const ResultCallback& done,
                         ZBDispatchQueueBase* queue)
{
    ZBString error;
    const bool ok = loginByEmail(email, password, &error);
    // Written after success only, so a mistyped attempt does not replace a stored account that
    // works. settings is null if the store could not be opened; the sign-in then holds for this
    // run alone.
    if (ok && settings) {
        settings->setValue("eml", email.toStdString(), true);
        settings->setValue("pss", kStoredPasswordMarker, true);
    }
    // std::bind copies ok and error, so the answer does not depend on these locals when it runs on
    // the other queue.
    if (done)
        answer(queue, std::bind(done, 0, 0.0, ok, error));
}

void ZBKaraoQ::logout(bool forgetCredentials, ResultCallback done, ZBDispatchQueueBase* queue)
{
    post([this, forgetCredentials, done, queue] {
        ZBString error;
        // False here means there was no connection to end.
        const bool ok = disconnect(forgetCredentials, &error);
        if (done)
            answer(queue, std::bind(done, 0, 0.0, ok, error));
    });
}

bool ZBKaraoQ::disconnect(bool forget, ZBString* error)
{
    // The account goes with a forgetting sign-out; the tokens and the installation's UUID stay.
    if (!beginDisconnect(state, settings.get(), forget, {"stk", "eml", "pss"}))
        return false;
    // Reached only when there was a connection to end. The ids return to their starting value of
    // -1, while the access and refresh tokens stay in memory as well as in the store.
    serviceToken = ZBString();
    clubId.store(-1);
    djId.store(-1);
    venues.clear();
    notifyCreator(NotifyConnection, ZBString("disconnected"));
    if (error)
        *error = ZBString();
    ZBLOG("karaoq: account logged-out OK");
    return true;
}

void ZBKaraoQ::cleanup()
{
    // The stored account stays: the next start signs in again.
    disconnect(false, nullptr);
    // Closed after disconnect, which still works on the store.
    settings.reset();
    releaseWebRequest(webRequest);
    ZBLOG("karaoq: cleanup finished");
}

// Takes one of two roads: a connected client asks and then signs out, forgetting the account;
// otherwise the sign-in window is shown and its result handled once it has closed.
void ZBKaraoQ::connect()
{
    if (getType() == 0) {
        showConnectDialog();
        return;
    }
    if (getState() == 1) {
        const int32_t question = getTextId("txt_pl_confirm_logout");
        if (showMessageDialog(question >= 0 ? getLanguageText(question) : ZBString(), ZBString(),
                              getServiceWindowParent()))
            logout(true, [](int, double, bool ok, ZBString message) { return showFailure(ok, message); },
                   dispatcherMainQueue());
        return;
    }

    // Declared outside the block so that the entered values outlive the window, which is destroyed
    // before the result is acted on.
    int result = kDialogCodeCancel;
    ZBString enteredEmail;
    ZBString enteredPassword;
    {
        ZBKaraoQDialog window(getServiceWindowParent(), wxID_ANY, "Login to KaraoQ", wxDefaultPosition,
                              wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "-");
        AccountLoginLayout(&window, true, true);
        // dynamic_cast of a null pointer gives null, so a layout without this control is simply
        // skipped. The lookups below work the same way.
        if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(window.FindWindow(accountids::kForgotPasswordLink)))
            link->SetURL(wxString::FromUTF8(getResetPasswordURL().c_str()));
        // A refused sign-in opens the window again with the e-mail the user typed.
        if (auto* field = dynamic_cast<wxTextCtrl*>(window.FindWindow(accountids::kLoginEmail)))
            field->ChangeValue(wxString::FromUTF8(signInEmail.toStdString()));
        window.Centre(wxBOTH);
        result = runModal(window);
        // The text must be fetched while the window still exists, whatever the result was.
        if (auto* field = dynamic_cast<wxTextCtrl*>(window.FindWindow(accountids::kLoginEmail)))
            enteredEmail = ZBString(field->GetValue().utf8_string());
        if (auto* field = dynamic_cast<wxTextCtrl*>(window.FindWindow(accountids::kLoginPassword)))
            enteredPassword = ZBString(field->GetValue().utf8_string());
    }

    enteredEmail.makeLower();
    // Cancelling forgets the typed address; other results keep it for the next time the window
    // opens.
    signInEmail = result == kDialogCodeCancel ? ZBString() : enteredEmail;
    if (result == kDialogCodeOK) {
        if (enteredEmail.isEmpty() || enteredPassword.isEmpty()) {
            // Opens the window again with the e-mail filled in from signInEmail. The previous
            // window is already destroyed, so repeated tries do not stack windows.
            connect();
            return;
        }
        // The answer can arrive after the client has been destroyed. The destructor resets alive,
        // so lock then returns null and nothing is reopened.
        std::weak_ptr<ZBKaraoQ*> self = alive;
        login(enteredEmail, enteredPassword,
              [self](int, double, bool ok, ZBString message) {
                  if (ok)
                      return true;
                  showFailure(ok, message);
                  // The window opens anew once this answer has returned.
                  runAfterEvent([self] {
                      if (const auto client = self.lock())
                          (*client)->connect();
                  });
                  return true;
              },
              dispatcherMainQueue());
    } else if (result == ZBKaraoQDialog::kCreateAccountCode) {
        openURL(ZBString(getRegisterURL()));
    }
}

// extra follows the position directly, so it must bring its own separator, as in ", newPos=3".
void ZBKaraoQ::logQueueEntry(const char* operation, const QueueEntry& entry, int pos, const std::string& extra) const
{
    ZBLOG("** karaoq: %s trackId=%d, singer='%s', keyAdj=%.2f, pos=%d%s", operation, entry.trackId,
          entry.singer.c_str(), double(entry.keyAdjust), pos, extra.c_str());
}

void ZBKaraoQ::updateQueue(std::list<QueueEntry> entries)
{
    ZBLOG("** karaoq: updateQueue:");
    // Positions count from 0 in list order, so the first entry is logged with pos=0.
    int pos = 0;
    for (const QueueEntry& entry : entries)
        ZBLOG("  - trackId=%d, singer='%s', keyAdj=%.2f, pos=%d", entry.trackId, entry.singer.c_str(),
              double(entry.keyAdjust), pos++);
}

void ZBKaraoQ::addTrackToQueue(const QueueEntry& entry, int pos)
{
    logQueueEntry("addTrackToQueue", entry, pos, "");
}

void ZBKaraoQ::approveOrDenyTrack(const QueueEntry& entry, int pos, bool approve)
{
    // The flag is logged as a number: an approval ends in ", approve=1", a denial in ",
    // approve=0".
    logQueueEntry("approveOrDenyTrack", entry, pos, ", approve=" + std::to_string(approve ? 1 : 0));
}

void ZBKaraoQ::removeTrackFromQueue(const QueueEntry& entry, int pos)
{
    logQueueEntry("removeTrackFromQueue", entry, pos, "");
}

void ZBKaraoQ::moveSingerInQueue(const QueueEntry& entry, int pos, int newPos)
{
    logQueueEntry("moveSingerInQueue", entry, pos, ", newPos=" + std::to_string(newPos));
}

void ZBKaraoQ::editTrackForSingerInQueue(const QueueEntry& entry, int pos)
{
    logQueueEntry("editTrackForSingerInQueue", entry, pos, "");
}

void ZBKaraoQ::clearQueue()
{
    ZBLOG("** karaoq: clearQueue");
}
