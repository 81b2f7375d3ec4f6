#include "integrations/runtime/webview/ZBWebSchemeRequests.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "integrations/runtime/webview/ZBWebModuleLog.h"
#include "integrations/runtime/webview/ZBWxWebPage.h"

namespace {

// The engine's registrations and the pages in service. Kept for the whole process: the engine
// holds the registration as long as its context lives, which is as long as the process.
struct SchemeRegistry {
    std::set<std::pair<WebKitWebContext*, std::string>> registered;
    std::vector<ZBWxWebPage*> live;
};

SchemeRegistry& schemeRegistry()
{
    static SchemeRegistry* registry = new SchemeRegistry;
    return *registry;
}

// The engine's one entry point for every scheme a page registered.
void onSchemeRequest(WebKitURISchemeRequest* request, gpointer)
{
    const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
    WebKitWebView* asking = webkit_uri_scheme_request_get_web_view(request);
    ZBWxWebPage* target = nullptr;
    for (ZBWxWebPage* page : schemeRegistry().live)
        if (page->scheme() == scheme && page->nativeView() == asking)
            target = page;
    if (target)
        target->schemeRequested(webkit_uri_scheme_request_get_uri(request));
    else
        webModuleLog("web page: a '%s' address was asked for by no page; ignored", scheme.c_str());
    // A cancelled load shows no error page.
    GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED,
                                        "taken over by the program");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

}  // namespace

bool attachSchemeRequests(ZBWxWebPage* page)
{
    WebKitWebView* view = page->nativeView();
    if (!view)
        return false;
    SchemeRegistry& registry = schemeRegistry();
    WebKitWebContext* context = webkit_web_view_get_context(view);
    if (registry.registered.insert({context, page->scheme()}).second)
        webkit_web_context_register_uri_scheme(context, page->scheme().c_str(), onSchemeRequest, nullptr, nullptr);
    if (std::find(registry.live.begin(), registry.live.end(), page) == registry.live.end())
        registry.live.push_back(page);
    return true;
}

void detachSchemeRequests(ZBWxWebPage* page)
{
    std::vector<ZBWxWebPage*>& live = schemeRegistry().live;
    live.erase(std::remove(live.begin(), live.end(), page), live.end());
}
