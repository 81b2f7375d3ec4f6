#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxWindow;

// A web page shown in a window of ours, on the toolkit's web view and its engine (WebKitGTK).
// Both live in the web module (libnorvik_webview.so), which is loaded when the first page is
// made, so that the program starts without the engine's libraries. GUI thread only.
class ZBWebPage {
public:
    // What the page tells its owner; any may be empty. Each runs on the GUI thread.
    struct Handlers {
        // The page is about to go to url; false stops it.
        std::function<bool(const std::string& url)> navigating;
        // The page asked for an address of the owner's scheme (its own navigation or a resource
        // of it). The engine answers the request as cancelled, so no error page is shown for it.
        std::function<void(const std::string& url)> schemeRequested;
        // The engine's page process ended (it crashed, or could not start). Called inside the
        // engine's signal: the owner reacts once that has returned.
        std::function<void()> processEnded;
    };

    // What a load watcher is told. A load cut short (by a newer one, a refused redirect or the
    // owner's scheme) is Cancelled, not Failed: nothing went wrong with the page.
    enum class Load { Committed, Finished, Failed, Cancelled };

    virtual ~ZBWebPage() = default;

    // The web view, a child of the parent the page was made with, which destroys it; the page
    // must be destroyed before its window.
    virtual wxWindow* window() = 0;
    virtual void loadURL(const std::string& url) = 0;
    virtual std::string currentURL() const = 0;
    // Clears the back/forward history and switches it off.
    virtual void clearHistory() = 0;
    // Removes the cookies and the disk cache of every site (the engine's site name: a host or a
    // domain) for which chosen says true. Runs in the background; logs how many it removed.
    virtual void removeSiteData(std::function<bool(const std::string& site)> chosen) = 0;
    // Hands the names of the sites the engine keeps cookies for to done, once the engine has
    // answered (while the toolkit runs its events); an empty list when it failed.
    virtual void listCookieSites(std::function<void(std::vector<std::string> sites)> done) = 0;
    // Tells watcher each address the page commits to showing, finishes loading, fails to load or
    // stops loading when cut short, for as long as the page lives.
    virtual void watchLoads(std::function<void(Load load, const std::string& url)> watcher) = 0;
    // Ends the engine's page process, as a crash would.
    virtual void endPageProcessForTesting() = 0;
};

// What a page is made with.
struct ZBWebPageSetup {
    wxWindow* parent = nullptr;
    std::string backend;   // the toolkit's web back end; "" for its default
    std::string scheme;    // the scheme whose requests go to handlers.schemeRequested; "" none
    ZBWebPage::Handlers handlers;
    void (*log)(const char* line) = nullptr;   // the module's log lines; any thread
};

// The web module's one entry point: a new page, or null with the reason in *why.
extern "C" ZBWebPage* norvik_make_web_page(const ZBWebPageSetup& setup, std::string* why);

// Loads the web module on the first call and makes a page through it: null with the reason in
// *why when the module or the back end is missing. GUI thread.
std::unique_ptr<ZBWebPage> makeWebPage(const ZBWebPageSetup& setup, std::string* why);

// The module file makeWebPage loads; tests name one that does not exist to see the program
// without it. Null restores the real one. GUI thread.
void setWebModuleForTesting(const char* fileName);
