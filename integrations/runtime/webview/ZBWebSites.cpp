/*
 * Lists and removes the web engine's stored site data through WebKit's asynchronous calls. Both
 * public functions go through fetchSites, which keeps the caller's answer in a heap-allocated
 * Fetch until onFetched runs it once and frees everything. A removal then starts a second
 * asynchronous call, which onRemoved ends. The site list belongs to onFetched, so an answer may
 * use it only while it runs.
 */
#include "integrations/runtime/webview/ZBWebSites.h"

#include <utility>

#include <webkit2/webkit2.h>

#include "integrations/runtime/webview/ZBWebModuleLog.h"

namespace {

constexpr WebKitWebsiteDataTypes kRemovedTypes =
    static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_COOKIES | WEBKIT_WEBSITE_DATA_DISK_CACHE);

// One question to the manager, kept (with a reference to the manager) until it has answered.
struct Fetch {
    WebKitWebsiteDataManager* manager;
    std::function<void(WebKitWebsiteDataManager* manager, GList* sites)> answer;   // sites null when it failed
};

void onFetched(GObject* source, GAsyncResult* result, gpointer data)
{
    Fetch* fetch = static_cast<Fetch*>(data);
    GError* error = nullptr;
    GList* sites = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
    if (error) {
        webModuleLog("web page: the web engine did not list its site data: %s", error->message);
        g_clear_error(&error);
    }
    // Runs after a failure too: a null GList is an empty list, so the loops in the answers do
    // nothing and a listing still hands over an empty vector.
    fetch->answer(fetch->manager, sites);
    // Must follow the answer, which reads the sites through pointers that hold no reference of
    // their own.
    g_list_free_full(sites, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
    g_object_unref(fetch->manager);
    delete fetch;
}

// Asks the manager of view's context for its sites with data of types; answer runs on the GUI
// thread once it has answered. False without a manager.
bool fetchSites(WebKitWebView* view, WebKitWebsiteDataTypes types,
                std::function<void(WebKitWebsiteDataManager* manager, GList* sites)> answer)
{
    // On a false return the answer is never called and no Fetch exists, so a caller that owes
    // somebody a reply must give it itself.
    if (!view)
        return false;
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view));
    if (!manager)
        return false;
    g_object_ref(manager);
    webkit_website_data_manager_fetch(manager, types, nullptr, onFetched, new Fetch{manager, std::move(answer)});
    return true;
}

void onRemoved(GObject* source, GAsyncResult* result, gpointer manager)
{
    GError* error = nullptr;
    if (!webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
        webModuleLog("web page: the web engine did not remove the site data: %s", error ? error->message : "?");
        g_clear_error(&error);
    }
    g_object_unref(static_cast<GObject*>(manager));
}

}  // namespace

void removeWebSites(WebKitWebView* view, std::function<bool(const std::string& site)> chosen)
{
    fetchSites(view, kRemovedTypes, [chosen = std::move(chosen)](WebKitWebsiteDataManager* manager, GList* sites) {
        GList* removed = nullptr;
        int count = 0;
        for (GList* item = sites; item; item = item->next) {
            auto* site = static_cast<WebKitWebsiteData*>(item->data);
            if (chosen(webkit_website_data_get_name(site))) {
                // The site is borrowed from the fetched list, without a new reference; prepending
                // avoids walking the list each time, and the order does not matter.
                removed = g_list_prepend(removed, site);
                ++count;
            }
        }
        webModuleLog("web page: removing the cookies and cached pages of %d sites", count);
        if (removed) {
            // The removal needs its own reference, since onFetched drops the Fetch's one as soon
            // as this answer returns; onRemoved releases it.
            g_object_ref(manager);
            webkit_website_data_manager_remove(manager, kRemovedTypes, removed, nullptr, onRemoved, manager);
        }
        // Frees only the list cells: the sites in them are still owned by the fetched list. With
        // nothing chosen the list is null, which g_list_free accepts.
        g_list_free(removed);
    });
}

void listWebCookieSites(WebKitWebView* view, std::function<void(std::vector<std::string> sites)> done)
{
    // Captures a copy of done, because the original is still needed below when no fetch could be
    // started.
    auto answer = [done](WebKitWebsiteDataManager*, GList* sites) {
        std::vector<std::string> names;
        for (GList* item = sites; item; item = item->next)
            names.push_back(webkit_website_data_get_name(static_cast<WebKitWebsiteData*>(item->data)));
        done(std::move(names));
    };
    // In this case done runs before listWebCookieSites returns, not later from the event loop.
    if (!fetchSites(view, WEBKIT_WEBSITE_DATA_COOKIES, answer))
        done({});
}
