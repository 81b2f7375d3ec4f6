/*
 * Runs a service's web sign-in inside a dialog and turns the page's final redirect into a call to
 * the owners. Addresses to load travel as posted events, so asking for a page does not itself
 * create the web view. The navigation check and the scheme handler both feed urlCalled, which
 * passes one copy of each redirect address on. The result returns through the main queue, which a
 * timer runs while the dialog is shown, and it ends in a delayed close command or in another page.
 */
#include "integrations/runtime/ZBOAuth2LoginDialog.h"

#include <cstring>
#include <utility>

#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferenceCatalogue.h"
#include "common/ZBSystemUtils.h"
#include "integrations/runtime/ZBServiceMessages.h"
#include "integrations/runtime/ZBWebPage.h"
#include "integrations/runtime/ZBWebSiteData.h"

namespace {

const char* const kUpgradeMessage = "You need to upgrade your subscription to SoundCloud Go+";
const char* const kNoWebViewMessage =
    "The sign-in page cannot be shown: no web browser engine is available on this system.";
const char* const kWebProcessEndedMessage =
    "The sign-in page was closed because the web browser engine stopped. Please try again.";

// One value shared by every dialog of the process. A dialog reads it once, when it first tries to
// make its page, so a later change does not reach a dialog that has already tried.
std::string& webBackend()
{
    static std::string backend;
    return backend;
}

// The line goes through "%s" so that a percent sign in the module's text is not read as a format.
void logWebModuleLine(const char* line)
{
    ZBLOG("%s", line);
}

} // namespace

// The text and button ids belong to events the dialog posts to itself. The timer entry takes any
// id because the constructor leaves the timer's id to the toolkit.
wxBEGIN_EVENT_TABLE(ZBOAuth2LoginDialog, wxDialog)
    EVT_CLOSE(ZBOAuth2LoginDialog::OnClose)
    EVT_TEXT(ZBOAuth2LoginDialog::kChangeURLCommandId, ZBOAuth2LoginDialog::OnDoChangeURL)
    EVT_BUTTON(ZBOAuth2LoginDialog::kCloseCommandId, ZBOAuth2LoginDialog::OnButton)
    EVT_TIMER(wxID_ANY, ZBOAuth2LoginDialog::OnTimer)
wxEND_EVENT_TABLE()

void ZBOAuth2LoginDialog::setWebBackendForTesting(const char* backend)
{
    webBackend() = backend ? backend : "";
}

// With openNow the authorize address is only queued here. The page loads when the event is
// handled, so a creator that sets the redirect address right after construction is still in time.
// secondOwner is null at this point, so openNow can ask only owner.
ZBOAuth2LoginDialog::ZBOAuth2LoginDialog(std::shared_ptr<ZBOAuth2> owner, std::string scheme, wxWindow* parent,
                                         const wxString& title, const wxPoint& pos, const wxSize& size,
                                         ZBDispatchQueueBase* callbackQueue, bool openNow)
    : wxDialog(parent, wxID_ANY, title, pos, size, wxDEFAULT_DIALOG_STYLE, "dialog"),
      owner(std::move(owner)),
      scheme(std::move(scheme)),
      callbackQueue(callbackQueue),
      alive(std::make_shared<ZBOAuth2LoginDialog*>(this))
{
    timer = new wxTimer(this);
    timer->Start(kTimerPeriodMs);
    if (openNow)
        openAuthorizeURL(ZBString("*"));
}

ZBWebPage* ZBOAuth2LoginDialog::webPage()
{
    if (pageTried)
        return page.get();
    // Set before the attempt, so a failed one is final: later calls return null at once instead of
    // loading the engine and logging again.
    pageTried = true;
    ZBWebPageSetup setup;
    setup.parent = this;
    setup.backend = webBackend();
    setup.scheme = scheme;
    // The handlers capture the dialog and read redirectUri when they run, so an address set after
    // the page was made still counts.
    setup.handlers.navigating = [this](const std::string& url) { return allowNavigation(url); };
    setup.handlers.schemeRequested = [this](const std::string& url) { urlCalled(ZBString(url)); };
    // Inside the engine's signal: the dialog reacts once the signal has returned (a call that is
    // dropped with the dialog if it goes first).
    setup.handlers.processEnded = [this] { CallAfter([this] { onWebProcessEnded(); }); };
    setup.log = logWebModuleLine;
    std::string why;
    page = makeWebPage(setup, &why);
    if (!page) {
        ZBLOG("oauth2: %s: the sign-in window of '%s' cannot show pages", why.c_str(), scheme.c_str());
        return nullptr;
    }
    page->watchLoads([this](ZBWebPage::Load load, const std::string& url) {
        // The engine reports inside its signal: the dialog reacts once that has returned.
        if (load == ZBWebPage::Load::Failed)
            CallAfter([this, url] { onPageFailed(url); });
    });
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(page->window(), 1, wxEXPAND);
    SetSizer(sizer);
    // The dialog usually has its size already and no size event need follow, so the new sizer must
    // be applied by hand or the page would keep its initial size.
    Layout();
    return page.get();
}

ZBOAuth2LoginDialog::~ZBOAuth2LoginDialog()
{
    // First the timer, so no tick runs the queue into a dialog being taken apart; then every
    // callback and task that still holds the dialog sees it gone.
    timer->Stop();
    delete timer;
    timer = nullptr;
    alive.reset();
    // The page goes before its window, which the dialog's base destroys.
    page.reset();
    owner.reset();
}

void ZBOAuth2LoginDialog::setRedirectUri(const std::string& uri)
{
    redirectUri = uri;
}

void ZBOAuth2LoginDialog::setAllowedPageHosts(std::vector<std::string> hosts)
{
    allowedPageHosts = std::move(hosts);
}

void ZBOAuth2LoginDialog::openAuthorizeURL(const ZBString& scope)
{
    ZBOAuth2* asked = secondOwner ? secondOwner : owner.get();
    if (!asked)
        return;
    // Starts a new sign-in: a redirect address that was handed over in an earlier one may be
    // delivered again.
    deliveredURLs.clear();
    const ZBString url = asked->getAuthorizeURL(scope);
    if (!url.isEmpty())
        changeURL(url);
}

// wxQueueEvent may be called from any thread and takes ownership of the event, so it must not be
// deleted or touched afterwards.
void ZBOAuth2LoginDialog::changeURL(const ZBString& url)
{
    auto* event = new wxCommandEvent(wxEVT_TEXT, kChangeURLCommandId);
    event->SetString(wxString::FromUTF8(url.toStdString()));
    event->SetInt(1);   // carries a URL, even an empty one
    wxQueueEvent(this, event);
}

bool isRedirectTo(const std::string& url, const std::string& redirectUri)
{
    if (redirectUri.empty() || url.compare(0, redirectUri.size(), redirectUri) != 0)
        return false;
    return url.size() == redirectUri.size() || url[redirectUri.size()] == '?' || url[redirectUri.size()] == '#';
}

void ZBOAuth2LoginDialog::urlCalled(const ZBString& url)
{
    // The URL holds the authorisation code: it never reaches a log.
    const std::string text = url.toStdString();
    if (redirectUri.empty()) {
        ZBLOG("oauth2: '%s' has no redirect address set; an address of its scheme was ignored", scheme.c_str());
        return;
    }
    if (!isRedirectTo(text, redirectUri)) {
        ZBLOG("oauth2: a page sent '%s' to an address other than its redirect address; ignored", scheme.c_str());
        return;
    }
    // The engine may report one navigation both to the navigation check and to the scheme handler.
    // The insert fails for the second report, so the code is not redeemed twice.
    if (!deliveredURLs.insert(text).second)
        return;
    ZBLOG("oauth2: sign-in redirect of '%s' caught", scheme.c_str());
    // The exchange runs on the client's queue and can finish after the dialog has gone. The lock
    // then gives null and the callback answers true without touching the dialog.
    std::weak_ptr<ZBOAuth2LoginDialog*> token = alive;
    ZBOAuth2::ResultCallback done = [token](int, double, bool ok, ZBString message) {
        const std::shared_ptr<ZBOAuth2LoginDialog*> dialog = token.lock();
        return dialog ? (*dialog)->onRedeemResult(ok, message) : true;
    };
    if (owner)
        owner->redeemAuthCode(url, done, callbackQueue);
    if (secondOwner)
        secondOwner->redeemAuthCode(url, done, callbackQueue);
}

// Compares parsed hosts, not text, so an allowed name that merely appears elsewhere in the address
// does not count. An entry without a port fits every port of its host; "host:8443" fits only a
// page whose port is 8443. An entry that cannot be split is skipped and the search goes on.
bool ZBOAuth2LoginDialog::isAllowedPage(const std::string& url) const
{
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        return false;
    ZBWebHost page;
    if (!splitWebHost(url, false, &page))
        return false;
    for (const std::string& entry : allowedPageHosts) {
        ZBWebHost allowed;
        if (splitWebHost(entry, true, &allowed) && allowed.host == page.host &&
            (allowed.port.empty() || allowed.port == page.port))
            return true;
    }
    return false;
}

bool ZBOAuth2LoginDialog::onRedeemResult(bool ok, const ZBString& message)
{
    // A message box runs a loop of its own, in which the creator may destroy the dialog.
    const std::weak_ptr<ZBOAuth2LoginDialog*> token = alive;
    if (!ok) {
        const std::string text = message.toStdString();
        // The service answers with a page (its subscription offer) on a host the creator trusts;
        // any other address is only an error text, never a page the server may choose.
        if (text.rfind("http", 0) == 0 && isAllowedPage(text)) {
            ZBLOG("redemption error, redirecting to '%s'", text.c_str());
            // Queued before the message box, whose own event loop can then load the page behind
            // it. No close is scheduled on this path, so the user can go on in the dialog.
            changeURL(message);
            showMessageBox(ZBString(kUpgradeMessage), ZBString("Message"), nullptr);
            return true;
        }
        ZBLOG("redemption error '%s'", text.c_str());
        showMessageBox(serviceName.empty() ? message : serviceFailureText(serviceName.c_str(), message),
                       ZBString("Message"), nullptr);
        if (token.expired())
            return true;
    }
    closeLater();
    return true;
}

// The task only posts the close command. The dialog therefore ends from its own event handling and
// not from inside the queue run that OnTimer started.
void ZBOAuth2LoginDialog::closeLater()
{
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
    std::weak_ptr<ZBOAuth2LoginDialog*> token = alive;
    dispatch->async_timeout(
        [token]() {
            if (const std::shared_ptr<ZBOAuth2LoginDialog*> dialog = token.lock())
                wxQueueEvent(*dialog, new wxCommandEvent(wxEVT_BUTTON, kCloseCommandId));
            return true;
        },
        &dispatch->mainQueue, kCloseDelay);
}

// History is cleared for every name, a null one included; only "beatlink" goes on to the site
// data. This makes the page if there is none yet, since both jobs are done through it.
void ZBOAuth2LoginDialog::clearCookies(const char* name)
{
    ZBWebPage* web = webPage();
    if (web)
        web->clearHistory();
    if (!name || std::strcmp(name, "beatlink") != 0)
        return;
    std::vector<std::string> hosts;
    for (const ZBWebHost& host : parseWebHostList(getPreferenceTextOrDefault("ServiceBeatLinkCookieHosts")))
        hosts.push_back(host.host);
    // Only the host part of each setting is kept, as cookies are not bound to a port. A setting
    // that yields no host is left out and does not stop the others.
    for (const char* site : {"ServiceBeatportApiBase", "ServiceBeatportHomeSite", "ServiceBeatsourceApiBase",
                             "ServiceBeatsourceHomeSite"}) {
        ZBWebHost host;
        if (splitWebHost(getPreferenceTextOrDefault(site), false, &host))
            hosts.push_back(host.host);
    }
    if (hosts.empty()) {
        ZBLOG("oauth2: no Beatport or Beatsource hosts are set; no cookies to remove");
        return;
    }
    // The host list is captured by value because the removal can outlast this call.
    if (web)
        web->removeSiteData([hosts](const std::string& site) { return webSiteHoldsAnyHost(site, hosts); });
}

// The page is tried before the modal loop starts, so without one the user gets a message and not
// an empty window.
int ZBOAuth2LoginDialog::ShowModal()
{
    if (!webPage()) {
        tellNoWebView("no web back end", kNoWebViewMessage);
        return wxID_CANCEL;
    }
    return wxDialog::ShowModal();
}

// Hiding never creates a page. The result is ignored here: a modeless dialog without a page is
// still shown, and only ShowModal refuses.
bool ZBOAuth2LoginDialog::Show(bool show)
{
    if (show)
        webPage();
    return wxDialog::Show(show);
}

// why goes to the log only; message is the text the user reads.
void ZBOAuth2LoginDialog::tellNoWebView(const char* why, const char* message)
{
    ZBLOG("oauth2: the sign-in window of '%s' cannot show its page: %s", scheme.c_str(), why);
    showMessageBox(ZBString(message), ZBString("Message"), nullptr);
}

// A dialog that is not modal gets the log line alone, so a background page load does not interrupt
// the user. A modal one is ended before the message box opens.
void ZBOAuth2LoginDialog::onWebProcessEnded()
{
    ZBLOG("oauth2: the web engine's page process of '%s' ended", scheme.c_str());
    if (!IsModal())
        return;
    EndModal(wxID_CANCEL);
    tellNoWebView("the web page process ended", kWebProcessEndedMessage);
}

void ZBOAuth2LoginDialog::onPageFailed(const std::string& url)
{
    // Only the service's own pages count; the redirect address is the dialog's to catch.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        return;
    ZBLOG("oauth2: the sign-in window of '%s' could not load its page", scheme.c_str());
    // A page loaded while the dialog is hidden, such as a logout address, fails with the log line
    // only.
    if (!IsShown())
        return;
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
    // With the service name "X" the text begins "The X sign-in page could not be loaded."; without
    // a name it begins "The sign-in page could not be loaded."
    const std::string service = serviceName.empty() ? std::string("The service") : serviceName;
    const std::string signInPage = serviceName.empty() ? "The sign-in page" : "The " + serviceName + " sign-in page";
    const ZBString message = ZBString(signInPage + " could not be loaded. ") + serviceUnreachableText(service.c_str());
    showMessageBox(message, ZBString("Message"), nullptr);
}

// Passing the event on leaves closing to wxDialog, which hides the window and does not destroy it,
// so its creator can use it again.
void ZBOAuth2LoginDialog::OnClose(wxCloseEvent& event)
{
    event.Skip();
}

// The integer set by changeURL marks the dialog's own events. A text event without it is dropped,
// while a marked one loads its address even when that is empty.
void ZBOAuth2LoginDialog::OnDoChangeURL(wxCommandEvent& event)
{
    if (!event.GetInt())
        return;
    if (ZBWebPage* web = webPage())
        web->loadURL(std::string(event.GetString().utf8_str()));
}

// Handles the delayed close command. EndModal is valid only inside a modal loop, so a modeless
// dialog takes the normal close path through OnClose.
void ZBOAuth2LoginDialog::OnButton(wxCommandEvent&)
{
    if (IsModal())
        EndModal(wxID_OK);
    else
        Close(true);
}

void ZBOAuth2LoginDialog::OnTimer(wxTimerEvent&)
{
    // The dialog's modal loop keeps the per-frame update from running the "main" queue, on which
    // the redemption result and the delayed close arrive.
    if (IsShown())
        ZBGlobalTaskDispatch::getInstance()->runMainQueue();
}

// Returning false cancels the navigation once the address has gone to urlCalled, so the engine
// does not try to load it as a page. Until a redirect address is set, everything is let through.
bool ZBOAuth2LoginDialog::allowNavigation(const std::string& url)
{
    // A server's redirect to another scheme never reaches the scheme handler (the engine refuses
    // it), and a page's own navigation does; both pass here first.
    if (!isRedirectTo(url, redirectUri))
        return true;
    urlCalled(ZBString(url));
    return false;
}
