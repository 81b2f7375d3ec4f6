#include "integrations/ZBOAuth2WebViewHandler.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "common/ZBLogging.h"
#include "common/ZBString.h"
#include "integrations/ZBOAuth2LoginDialog.h"

namespace {

// The engine's registrations and the handlers in service. Kept for the whole process: the
// engine holds the registration as long as its context lives, which is as long as the process.
struct SchemeRegistry {
    std::set<std::pair<WebKitWebContext*, std::string>> registered;
    std::vector<ZBOAuth2WebViewHandler*> live;
};

SchemeRegistry& schemeRegistry()
{
    static SchemeRegistry* registry = new SchemeRegistry;
    return *registry;
}

WebKitWebView* nativeViewOf(const ZBOAuth2LoginDialog* dialog)
{
    wxWebView* view = dialog ? dialog->getWebView() : nullptr;
    void* native = view ? view->GetNativeBackend() : nullptr;
    return native && WEBKIT_IS_WEB_VIEW(native) ? WEBKIT_WEB_VIEW(native) : nullptr;
}

// The engine's one entry point for every scheme a login dialog registered (GUI thread).
void onSchemeRequest(WebKitURISchemeRequest* request, gpointer)
{
    const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
    WebKitWebView* asking = webkit_uri_scheme_request_get_web_view(request);
    ZBOAuth2WebViewHandler* target = nullptr;
    for (ZBOAuth2WebViewHandler* handler : schemeRegistry().live)
        if (handler->GetName().utf8_string() == scheme && nativeViewOf(handler->dialog) == asking)
            target = handler;
    if (target)
        target->GetFile(wxString::FromUTF8(webkit_uri_scheme_request_get_uri(request)));
    else
        ZBLOG("oauth2: a '%s' address was asked for by no login window; ignored", scheme.c_str());
    // A cancelled load shows no error page: the program has taken the address over.
    GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED,
                                        "taken over by the program");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

} // namespace

ZBOAuth2WebViewHandler::ZBOAuth2WebViewHandler(const wxString& scheme, ZBOAuth2LoginDialog* dialog)
    : wxWebViewHandler(scheme), dialog(dialog)
{
}

ZBOAuth2WebViewHandler::~ZBOAuth2WebViewHandler()
{
    detach();
}

wxFSFile* ZBOAuth2WebViewHandler::GetFile(const wxString& uri)
{
    if (dialog)
        dialog->urlCalled(ZBString(std::string(uri.utf8_str())));
    return nullptr;
}

bool ZBOAuth2WebViewHandler::attach()
{
    WebKitWebView* view = nativeViewOf(dialog);
    if (!view)
        return false;
    SchemeRegistry& registry = schemeRegistry();
    WebKitWebContext* context = webkit_web_view_get_context(view);
    const std::string scheme = GetName().utf8_string();
    if (registry.registered.insert({context, scheme}).second)
        webkit_web_context_register_uri_scheme(context, scheme.c_str(), onSchemeRequest, nullptr, nullptr);
    if (std::find(registry.live.begin(), registry.live.end(), this) == registry.live.end())
        registry.live.push_back(this);
    return true;
}

void ZBOAuth2WebViewHandler::detach()
{
    std::vector<ZBOAuth2WebViewHandler*>& live = schemeRegistry().live;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}
