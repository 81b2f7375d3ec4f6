/*
 * Wraps a wxWidgets web view as a page and, when the back end is WebKitGTK, also connects to the
 * engine's own signals. Navigation events go to the owner's handler, which may veto them. Load
 * events from the toolkit and failures from the engine meet in loadEnded, which tells the
 * registered watchers. The native view is looked up through nativeView and may be null, so what
 * depends on WebKit does nothing on other back ends. The constructor's bindings carry a raw
 * pointer to the page, so the destructor has to undo them while the view still exists.
 */
#include "integrations/runtime/webview/ZBWxWebPage.h"

#include <wx/webview.h>

#include <webkit2/webkit2.h>

#include "integrations/runtime/webview/ZBWebModuleLog.h"
#include "integrations/runtime/webview/ZBWebSchemeRequests.h"
#include "integrations/runtime/webview/ZBWebSites.h"

namespace {

void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer page)
{
    static_cast<ZBWxWebPage*>(page)->processEnded();
}

// The toolkit reports a load cut short by a newer one or by a refused redirect like any other
// error; the engine's own error says which it was.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer page)
{
    // Both codes mean the load was given up rather than broken. g_error_matches also accepts a
    // null error and then returns false, which counts as Failed.
    const bool cutShort =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    static_cast<ZBWxWebPage*>(page)->loadEnded(cutShort ? ZBWebPage::Load::Cancelled : ZBWebPage::Load::Failed,
                                               uri ? uri : "");
    // FALSE lets the signal go on to the remaining handlers, so the toolkit still sees the
    // failure.
    return FALSE;
}

std::string utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

}  // namespace

ZBWxWebPage* ZBWxWebPage::make(const ZBWebPageSetup& setup, std::string* why)
{
    const wxString backend = setup.backend.empty() ? wxString(wxWebViewBackendDefault)
                                                   : wxString::FromUTF8(setup.backend);
    wxWebView* view = nullptr;
    // view stays null both when the back end is missing and when New fails, so the single check
    // below covers the two cases. why is written without a test and must not be null.
    if (wxWebView::IsBackendAvailable(backend))
        view = wxWebView::New(setup.parent, wxID_ANY, "about:blank", wxDefaultPosition,
                              setup.parent ? setup.parent->GetClientSize() : wxDefaultSize, backend, 0, "wxWebView");
    if (!view) {
        *why = "no web back end (" + utf8(backend) + ")";
        return nullptr;
    }
    return new ZBWxWebPage(view, setup);
}

ZBWxWebPage::ZBWxWebPage(wxWebView* view, const ZBWebPageSetup& setup)
    : view(view), schemeName(setup.scheme), handlers(setup.handlers)
{
    view->Bind(wxEVT_WEBVIEW_NAVIGATING, &ZBWxWebPage::onNavigating, this);
    // One handler serves the three load events and tells them apart by event type.
    for (const auto& type : {wxEVT_WEBVIEW_NAVIGATED, wxEVT_WEBVIEW_LOADED, wxEVT_WEBVIEW_ERROR})
        view->Bind(type, &ZBWxWebPage::onLoad, this);
    if (!schemeName.empty() && !attachSchemeRequests(this))
        webModuleLog("web page: the web view of '%s' is not WebKit; its scheme's addresses arrive only through "
                     "navigation", schemeName.c_str());
    // Both signal ids stay 0 on a back end other than WebKit; onLoad relies on that to decide who
    // reports failures.
    if (WebKitWebView* native = nativeView()) {
        processSignal = g_signal_connect(native, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
        loadFailedSignal = g_signal_connect(native, "load-failed", G_CALLBACK(onLoadFailed), this);
    }
}

ZBWxWebPage::~ZBWxWebPage()
{
    detachSchemeRequests(this);
    view->Unbind(wxEVT_WEBVIEW_NAVIGATING, &ZBWxWebPage::onNavigating, this);
    // Unbind finds a binding only by the same event type, method and object, so this list must
    // match the constructor's.
    for (const auto& type : {wxEVT_WEBVIEW_NAVIGATED, wxEVT_WEBVIEW_LOADED, wxEVT_WEBVIEW_ERROR})
        view->Unbind(type, &ZBWxWebPage::onLoad, this);
    if (WebKitWebView* native = nativeView()) {
        // 0 is no valid GLib handler id, so a signal that was not connected is skipped.
        for (unsigned long signal : {processSignal, loadFailedSignal})
            if (signal)
                g_signal_handler_disconnect(native, signal);
    }
}

wxWindow* ZBWxWebPage::window()
{
    return view;
}

void ZBWxWebPage::loadURL(const std::string& url)
{
    view->LoadURL(wxString::FromUTF8(url));
}

std::string ZBWxWebPage::currentURL() const
{
    return utf8(view->GetCurrentURL());
}

void ZBWxWebPage::clearHistory()
{
    view->ClearHistory();
    view->EnableHistory(false);
}

void ZBWxWebPage::removeSiteData(std::function<bool(const std::string& site)> chosen)
{
    removeWebSites(nativeView(), std::move(chosen));
}

void ZBWxWebPage::listCookieSites(std::function<void(std::vector<std::string> sites)> done)
{
    listWebCookieSites(nativeView(), std::move(done));
}

void ZBWxWebPage::watchLoads(std::function<void(Load load, const std::string& url)> watcher)
{
    // Watchers can be added but not removed, so whatever one captures must stay valid for as long
    // as the page reports loads.
    loadWatchers.push_back(std::move(watcher));
}

void ZBWxWebPage::endPageProcessForTesting()
{
    // WebKit answers this call with web-process-terminated, so processEnded runs as it does after
    // a real crash.
    if (WebKitWebView* native = nativeView())
        webkit_web_view_terminate_web_process(native);
}

WebKitWebView* ZBWxWebPage::nativeView() const
{
    void* native = view->GetNativeBackend();
    return native && WEBKIT_IS_WEB_VIEW(native) ? WEBKIT_WEB_VIEW(native) : nullptr;
}

void ZBWxWebPage::schemeRequested(const std::string& url)
{
    if (handlers.schemeRequested)
        handlers.schemeRequested(url);
}

void ZBWxWebPage::processEnded()
{
    if (handlers.processEnded)
        handlers.processEnded();
}

void ZBWxWebPage::onNavigating(wxWebViewEvent& event)
{
    // Without a navigating handler every address is allowed. A vetoed event is not skipped, so no
    // further handler gets it.
    if (handlers.navigating && !handlers.navigating(utf8(event.GetURL()))) {
        event.Veto();
        return;
    }
    event.Skip();
}

void ZBWxWebPage::loadEnded(Load load, const std::string& url)
{
    for (size_t i = 0; i < loadWatchers.size(); ++i)
        loadWatchers[i](load, url);
}

void ZBWxWebPage::onLoad(wxWebViewEvent& event)
{
    const wxEventType type = event.GetEventType();
    // Skipped before the early return, so other handlers receive the event in either case.
    event.Skip();
    // On WebKit the engine's own signal reports failures, with what kind they were.
    if (type == wxEVT_WEBVIEW_ERROR && loadFailedSignal)
        return;
    // Errors reach this point only without the engine's signal, and then count as Failed:
    // Cancelled comes from onLoadFailed alone.
    const Load load = type == wxEVT_WEBVIEW_NAVIGATED ? Load::Committed
                      : type == wxEVT_WEBVIEW_LOADED  ? Load::Finished
                                                      : Load::Failed;
    loadEnded(load, utf8(event.GetURL()));
}
