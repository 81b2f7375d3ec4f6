#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "common/ZBString.h"
#include "integrations/runtime/ZBOAuth2.h"

class ZBDispatchQueueBase;
class ZBWebPage;

// The window in which the user signs in to a service on the service's own page (the OAuth2
// authorisation-code flow). The creator (a service client or its browser plugin) builds it once,
// keeps it between logins and destroys it when it stops:
//   1. construct it with the main window as parent, the dispatcher's "main" queue as
//      callbackQueue and openNow false; give it setRedirectUri and setAllowedPageHosts; a creator
//      that is not held by a shared pointer passes an empty owner and sets secondOwner to itself;
//   2. to sign in: centre it, openAuthorizeURL("*"), run it through ZBDialogHandler::runModal
//      (from a CallAfter, never inside a control callback);
//   3. to show one page: centre it, changeURL(page), run it modally; to end the service's web
//      login: changeURL(logout address) without showing it.
// When the page finally navigates to the redirect address, the dialog hands that URL to the
// owners' redeemAuthCode; their result closes it two seconds later.
//
// The dialog makes its web page (and so loads the web module and its engine) when it first needs
// one: a page to load, the dialog shown, cookies to clear, or webPage() asked. Without a web back
// end it logs why then; ShowModal tells the user and answers wxID_CANCEL.
//
// GUI thread only, except changeURL.
class ZBOAuth2LoginDialog : public wxDialog {
public:
    // The control ids of the two command events the dialog posts to itself.
    static constexpr int kCloseCommandId = 1000;
    static constexpr int kChangeURLCommandId = 1001;
    // The timer that runs the "main" queue while the dialog's own modal loop runs, in ms.
    static constexpr int kTimerPeriodMs = 107;
    // From a redemption result to the close command, in 100-ns units (2 s).
    static constexpr int64_t kCloseDelay = 20000000;

    // scheme: the scheme of the owner's redirect address ("znd-sc"). With openNow, loads the
    // owner's authorize page at once.
    ZBOAuth2LoginDialog(std::shared_ptr<ZBOAuth2> owner, std::string scheme, wxWindow* parent,
                        const wxString& title, const wxPoint& pos, const wxSize& size,
                        ZBDispatchQueueBase* callbackQueue, bool openNow);
    ~ZBOAuth2LoginDialog() override;

    // A creator that the owner pointer does not hold (the song-request clients) sets itself here
    // right after construction. It is asked for the authorize page in place of owner, and a caught
    // redirect goes to owner first, then to it. It must outlive the dialog.
    ZBOAuth2* secondOwner = nullptr;

    // The exact redirect address of the owner ("znd-sc://sc-oauth2-redirect"). Only a URL that
    // begins with it (followed by nothing, "?" or "#") is handed to the owners: a page that sends
    // the browser anywhere else on the scheme is ignored. Nothing is handed over until it is set.
    void setRedirectUri(const std::string& uri);
    // The hosts ("host" or "host:port") whose pages a redemption failure may open in the dialog:
    // the service's configured web and checkout hosts. A failure naming any other page is shown
    // as a plain error.
    void setAllowedPageHosts(std::vector<std::string> hosts);

    // The service as the user knows it ("TIDAL"), named when its page cannot be shown and in
    // the text of a failed sign-in. Without it a failed sign-in shows the owner's text as it is.
    void setServiceName(std::string name) { serviceName = std::move(name); }

    // Loads the authorize page the owner (secondOwner when set) gives for scope; an empty answer
    // loads nothing.
    void openAuthorizeURL(const ZBString& scope);
    // Any thread. Posts the URL to the dialog, which loads it when the GUI thread handles the
    // event; an empty URL is loaded too.
    void changeURL(const ZBString& url);

    // A URL of the dialog's scheme that the page navigated to (from the scheme handler or the
    // navigation check): the redirect address goes to owner, then to secondOwner, each URL once;
    // anything else is dropped.
    void urlCalled(const ZBString& url);
    // The body of the owners' result callback ("main" queue): closes the dialog two seconds after a
    // success or a shown error; a failure that names an allowed page opens it with the
    // subscription-upgrade message and leaves the dialog open. Always true.
    bool onRedeemResult(bool ok, const ZBString& message);

    // Clears and switches off the web page's history; for "beatlink" also removes the cookies and
    // cached pages of the Beatport and Beatsource hosts (ServiceBeatLinkCookieHosts and the hosts
    // of those services' site settings). The removal finishes in the background.
    void clearCookies(const char* name);

    // Without a web page (no back end): a log line, a message to the user, wxID_CANCEL.
    int ShowModal() override;
    bool Show(bool show = true) override;
    // The engine's page process ended (it crashed, or could not start): a log line; a modal
    // dialog tells the user and ends with wxID_CANCEL. GUI thread, outside the engine's signal.
    void onWebProcessEnded();

    // A page of the service could not be loaded while the dialog is shown (no connection, no
    // answer, a refused certificate): a log line; the dialog ends (wxID_CANCEL) and tells the
    // user which service could not be reached rather than staying blank. Loads the dialog's own
    // scheme cut short are not failures. GUI thread.
    void onPageFailed(const std::string& url);

    // The web page, made on the first call; null without a back end.
    ZBWebPage* webPage();
    const std::string& getScheme() const { return scheme; }

    // The web back end the dialog asks for; tests name one that does not exist to see the dialog
    // without one. GUI thread, before construction.
    static void setWebBackendForTesting(const char* backend);

private:
    void OnClose(wxCloseEvent& event);
    void OnDoChangeURL(wxCommandEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    bool allowNavigation(const std::string& url);

    bool isAllowedPage(const std::string& url) const;
    void closeLater();
    void tellNoWebView(const char* why, const char* message);

    std::shared_ptr<ZBOAuth2> owner;
    const std::string scheme;
    std::unique_ptr<ZBWebPage> page;
    bool pageTried = false;   // the page was asked for once; without a back end it is not asked again
    ZBDispatchQueueBase* const callbackQueue;
    wxTimer* timer = nullptr;
    std::string redirectUri;
    std::vector<std::string> allowedPageHosts;
    std::string serviceName;   // "" until the creator names it
    std::set<std::string> deliveredURLs;   // redirect URLs already handed over
    // Tasks and callbacks that outlive a call hold this weakly: once the dialog is gone they do
    // nothing.
    std::shared_ptr<ZBOAuth2LoginDialog*> alive;

    wxDECLARE_EVENT_TABLE();
};

// The redirect address itself, followed by nothing or by its query or fragment. Any thread.
bool isRedirectTo(const std::string& url, const std::string& redirectUri);
