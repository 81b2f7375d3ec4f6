#pragma once

#include <functional>
#include <string>
#include <vector>

#include "integrations/runtime/ZBWebPage.h"

class wxWebView;
class wxWebViewEvent;
typedef struct _WebKitWebView WebKitWebView;

// A web page on the toolkit's wxWebView, with its WebKitGTK view reached through
// GetNativeBackend() for what the toolkit does not offer: the owner's scheme, the page process's
// end, the website-data manager. GUI thread only.
class ZBWxWebPage : public ZBWebPage {
public:
    // A page in a new web view child of setup.parent filling its client area; null with *why when
    // the back end is missing.
    static ZBWxWebPage* make(const ZBWebPageSetup& setup, std::string* why);
    ~ZBWxWebPage() override;

    wxWindow* window() override;
    void loadURL(const std::string& url) override;
    std::string currentURL() const override;
    void clearHistory() override;
    void removeSiteData(std::function<bool(const std::string& site)> chosen) override;
    void listCookieSites(std::function<void(std::vector<std::string> sites)> done) override;
    void watchLoads(std::function<void(Load load, const std::string& url)> watcher) override;
    void endPageProcessForTesting() override;

    // The engine's view; null when the back end is not WebKit.
    WebKitWebView* nativeView() const;
    const std::string& scheme() const { return schemeName; }
    // A request of the page for an address of its scheme (from the scheme registry).
    void schemeRequested(const std::string& url);
    // The engine's page process ended (inside the engine's signal).
    void processEnded();
    // The engine could not load url, or the load was cut short (inside the engine's signal).
    void loadEnded(Load load, const std::string& url);

private:
    ZBWxWebPage(wxWebView* view, const ZBWebPageSetup& setup);
    void onNavigating(wxWebViewEvent& event);
    void onLoad(wxWebViewEvent& event);

    wxWebView* const view;
    const std::string schemeName;
    const Handlers handlers;
    std::vector<std::function<void(Load, const std::string&)>> loadWatchers;
    unsigned long processSignal = 0;
    unsigned long loadFailedSignal = 0;
};
