#pragma once

#include <functional>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

// What the web engine keeps of the sites a page visited, asked of the website-data manager of
// the view's context. GUI thread; the answers arrive while the toolkit runs its events.

// Removes the cookies and the disk cache of each site whose name chosen accepts; logs how many.
// Nothing without a view.
void removeWebSites(WebKitWebView* view, std::function<bool(const std::string& site)> chosen);

// Hands the names of the sites with cookies to done; an empty list without a view or when the
// engine failed.
void listWebCookieSites(WebKitWebView* view, std::function<void(std::vector<std::string> sites)> done);
