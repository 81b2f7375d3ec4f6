#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ZBWebPage;

// WebKit's page processes run in a bubblewrap sandbox when WebKit turns it on; in a container
// where bwrap cannot make its namespaces no page process starts. Then the calling test or
// benchmark process (never the program) turns the sandbox off through WebKit's documented
// variable and says so in one line on stderr. Call before the first web view is made.
void allowWebEngineInContainer();

// Runs the toolkit's events (and so the web engine's) on this thread until done() holds; false
// after the limit.
bool pumpToolkitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30));

// The names of the sites (host names) for which the web engine of page keeps cookies, asked of
// its website-data manager while the toolkit runs. Empty on a timeout too.
std::vector<std::string> webCookieSites(ZBWebPage* page);

// The URLs a web page finished loading, those it committed to showing and those whose load
// failed, in order, for tests that wait for a page or check what was shown.
class WebViewLoads {
public:
    explicit WebViewLoads(ZBWebPage* page);

    bool sawLoadOf(const std::string& url) const;
    const std::vector<std::string>& urls() const { return *loaded; }
    const std::vector<std::string>& committedUrls() const { return *committed; }
    const std::vector<std::string>& failedUrls() const { return *failed; }

private:
    std::shared_ptr<std::vector<std::string>> loaded = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::string>> committed = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::string>> failed = std::make_shared<std::vector<std::string>>();
};
