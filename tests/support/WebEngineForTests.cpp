#include "tests/support/WebEngineForTests.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <wx/app.h>
#include <wx/utils.h>
#include <wx/webview.h>

#include <webkit2/webkit2.h>

extern char** environ;

namespace {

// True when bubblewrap can make the namespaces WebKit's sandbox asks for.
bool bubblewrapWorks(std::string* why)
{
    std::vector<std::string> arguments = {"bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
                                          "--unshare-all", "--die-with-parent", "true"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, "bwrap", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        *why = "bwrap cannot be started";
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = "bwrap cannot make its namespaces";
        return false;
    }
    return true;
}

struct CookieSites {
    bool answered = false;
    std::vector<std::string> names;
};

void onCookieSites(GObject* source, GAsyncResult* result, gpointer data)
{
    // The holder is the callback's own: the asker may have stopped waiting.
    std::unique_ptr<std::shared_ptr<CookieSites>> holder(static_cast<std::shared_ptr<CookieSites>*>(data));
    CookieSites& answer = **holder;
    GList* sites = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
    for (GList* item = sites; item; item = item->next)
        answer.names.push_back(webkit_website_data_get_name(static_cast<WebKitWebsiteData*>(item->data)));
    g_list_free_full(sites, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
    answer.answered = true;
}

} // namespace

void allowWebEngineInContainer()
{
    static bool checked = false;
    if (checked || std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"))
        return;
    checked = true;
    std::string why;
    if (bubblewrapWorks(&why))
        return;
    std::fprintf(stderr, "test: WebKit's sandbox cannot start here (%s); this test process sets "
                         "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1\n", why.c_str());
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
}

bool pumpToolkitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxMilliSleep(1);
    }
    return true;
}

std::vector<std::string> webCookieSites(wxWebView* view)
{
    void* native = view ? view->GetNativeBackend() : nullptr;
    if (!native || !WEBKIT_IS_WEB_VIEW(native))
        return {};
    WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(native));
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
    auto answer = std::make_shared<CookieSites>();
    webkit_website_data_manager_fetch(manager, WEBKIT_WEBSITE_DATA_COOKIES, nullptr, onCookieSites,
                                      new std::shared_ptr<CookieSites>(answer));
    pumpToolkitUntil([&answer] { return answer->answered; }, std::chrono::seconds(10));
    return answer->names;
}

WebViewLoads::WebViewLoads(wxWebView* view)
{
    // The binding shares the list, so either the view or the recorder may go first.
    if (!view)
        return;
    view->Bind(wxEVT_WEBVIEW_LOADED, [list = loaded](wxWebViewEvent& event) {
        list->push_back(std::string(event.GetURL().utf8_str()));
        event.Skip();
    });
    view->Bind(wxEVT_WEBVIEW_NAVIGATED, [list = committed](wxWebViewEvent& event) {
        list->push_back(std::string(event.GetURL().utf8_str()));
        event.Skip();
    });
    view->Bind(wxEVT_WEBVIEW_ERROR, [list = failed](wxWebViewEvent& event) {
        list->push_back(std::string(event.GetURL().utf8_str()));
        event.Skip();
    });
}

bool WebViewLoads::sawLoadOf(const std::string& url) const
{
    return std::find(loaded->begin(), loaded->end(), url) != loaded->end();
}
