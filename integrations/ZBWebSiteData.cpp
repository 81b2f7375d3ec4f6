/*
 * Deletes the cookies and disk cache that WebKit keeps for a set of hosts, and parses and matches
 * the host names this needs. Removal is asynchronous: removeWebSiteData asks for the list of
 * stored sites, onFetched picks the matching ones and requests their deletion, and onRemoved logs
 * a failure. A heap record and counted references to the data manager carry the work from one
 * callback to the next. Host matching is case-sensitive, so splitWebHost lowers the case of the
 * hosts it returns.
 */
#include "integrations/ZBWebSiteData.h"

#include <algorithm>
#include <cctype>

#include <webkit2/webkit2.h>

#include "common/ZBLogging.h"

namespace {

std::string lowerCase(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// One removal: the hosts it looks for and the manager it asked, kept alive until it has answered.
struct Removal {
    WebKitWebsiteDataManager* manager;
    std::vector<std::string> hosts;
};

// Used for both the listing and the deletion, so the two steps cover the same kinds of data. Other
// kinds, such as local storage, are left in place.
constexpr WebKitWebsiteDataTypes kRemovedTypes =
    static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_COOKIES | WEBKIT_WEBSITE_DATA_DISK_CACHE);

void onRemoved(GObject* source, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    if (!webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
        ZBLOG("oauth2: the web engine did not remove the site data: %s", error ? error->message : "?");
        g_clear_error(&error);
    }
    // Releases the manager reference that onFetched took for this deletion.
    g_object_unref(static_cast<GObject*>(data));
}

void onFetched(GObject* source, GAsyncResult* result, gpointer data)
{
    Removal* removal = static_cast<Removal*>(data);
    GError* error = nullptr;
    GList* all = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
    // After an error the list is null, so the loop below does nothing and control still reaches
    // the cleanup at the end, which must run on every path.
    if (error) {
        ZBLOG("oauth2: the web engine did not list its site data: %s", error->message);
        g_clear_error(&error);
    }
    GList* chosen = nullptr;
    int count = 0;
    for (GList* item = all; item; item = item->next) {
        auto* site = static_cast<WebKitWebsiteData*>(item->data);
        const std::string name = lowerCase(webkit_website_data_get_name(site));
        const bool listed = std::any_of(removal->hosts.begin(), removal->hosts.end(),
                                        [&name](const std::string& host) { return webHostBelongsToSite(host, name); });
        if (listed) {
            chosen = g_list_prepend(chosen, site);
            ++count;
        }
    }
    ZBLOG("oauth2: removing the cookies and cached pages of %d sites", count);
    if (chosen) {
        // The deletion outlives this function, so it gets a reference of its own; the one held by
        // the Removal record is dropped below.
        g_object_ref(removal->manager);
        webkit_website_data_manager_remove(removal->manager, kRemovedTypes, chosen, nullptr, onRemoved,
                                           removal->manager);
    }
    // The chosen list only borrows its elements from the full list. Its links alone are freed
    // here, and the site objects are released once, with the full list.
    g_list_free(chosen);
    g_list_free_full(all, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
    g_object_unref(removal->manager);
    delete removal;
}

} // namespace

bool splitWebHost(const std::string& address, bool bareAllowed, ZBWebHost* out)
{
    size_t start = 0;
    const size_t separator = address.find("://");
    if (separator != std::string::npos)
        start = separator + 3;
    else if (!bareAllowed)
        return false;
    const size_t end = address.find_first_of("/?#", start);
    std::string authority = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    ZBWebHost host;
    // An IPv6 address contains colons itself, so its brackets mark where it ends: "[::1]:8080"
    // gives host "::1" and port "8080". After the closing bracket only a colon or the end of the
    // text is accepted.
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        host.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return false;
            host.port = authority.substr(close + 2);
        }
    } else {
        const size_t colon = authority.find(':');
        host.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            host.port = authority.substr(colon + 1);
    }
    // An empty port passes, whether the colon is missing or nothing follows it. The port stays
    // text and its numeric range is not checked. On a false return the caller's out is left
    // unchanged.
    if (host.host.empty() || !std::all_of(host.port.begin(), host.port.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    host.host = lowerCase(host.host);
    *out = host;
    return true;
}

std::vector<ZBWebHost> parseWebHostList(const std::string& text)
{
    std::vector<ZBWebHost> hosts;
    size_t position = 0;
    while (position < text.size()) {
        const size_t end = text.find_first_of(",; \t\r\n", position);
        const std::string entry = text.substr(position, end == std::string::npos ? std::string::npos : end - position);
        ZBWebHost host;
        // Neighbouring separators, as in "a.com, b.com", produce an empty entry between them,
        // which is skipped. Entries that do not parse are dropped without a message, and
        // duplicates are kept.
        if (!entry.empty() && splitWebHost(entry, true, &host))
            hosts.push_back(host);
        if (end == std::string::npos)
            break;
        position = end + 1;
    }
    return hosts;
}

bool webHostBelongsToSite(const std::string& host, const std::string& siteName)
{
    if (host.empty() || siteName.empty())
        return false;
    if (host == siteName)
        return true;
    // The character before the suffix must be a dot, so that only whole labels match. For
    // login.example.com and example.com the lengths are 17 and 11, and index 5 holds the dot.
    // badexample.com ends in the same text but has a "d" at index 2, so it does not match.
    return host.size() > siteName.size() && host.compare(host.size() - siteName.size(), siteName.size(), siteName) == 0 &&
           host[host.size() - siteName.size() - 1] == '.';
}

void removeWebSiteData(void* webKitWebView, const std::vector<std::string>& hosts)
{
    if (!webKitWebView || !WEBKIT_IS_WEB_VIEW(webKitWebView) || hosts.empty())
        return;
    WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(webKitWebView));
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
    if (!manager)
        return;
    // This reference and the Removal record pass to onFetched, which releases both. The function
    // returns before anything has been deleted.
    g_object_ref(manager);
    webkit_website_data_manager_fetch(manager, kRemovedTypes, nullptr, onFetched, new Removal{manager, hosts});
}
