/*
 * Helps tests drive a web page from the GUI thread. The page's callbacks arrive while events are
 * processed, so webCookieSites() waits by way of pumpToolkitUntil(), and WebViewLoads fills its
 * lists while a test pumps. The sandbox check stands apart and has to come first, as it changes
 * the environment that web processes inherit.
 */
#include "tests/support/WebEngineForTests.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include <wx/app.h>
#include <wx/utils.h>

#include "integrations/runtime/ZBWebPage.h"

extern char** environ;

namespace {

// True when bubblewrap can make the namespaces WebKit's sandbox asks for.
bool bubblewrapWorks(std::string* why)
{
    // Runs "true" inside new namespaces: exit status 0 means that bwrap could set them up.
    std::vector<std::string> arguments = {"bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
                                          "--unshare-all", "--die-with-parent", "true"};
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, which must stay unchanged until the spawn;
    // the null ends the list.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends bwrap's own error text to /dev/null; the caller prints the reason instead.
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

} // namespace

void allowWebEngineInContainer()
{
    // The probe starts a process, so it runs at most once, and not at all when the variable is
    // already set.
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
    // done() is asked before the clock, so a condition that already holds succeeds even with a
    // limit of zero. An event handler that runs long can overrun the limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        // Keeps the wait from taking a whole processor core.
        wxMilliSleep(1);
    }
    return true;
}

std::vector<std::string> webCookieSites(ZBWebPage* page)
{
    if (!page)
        return {};
    // The answer is the callback's own: the asker may have stopped waiting.
    struct Answer {
        bool answered = false;
        std::vector<std::string> sites;
    };
    auto answer = std::make_shared<Answer>();
    page->listCookieSites([answer](std::vector<std::string> sites) {
        answer->sites = std::move(sites);
        answer->answered = true;
    });
    // The result can be ignored: after a timeout the list is still empty.
    pumpToolkitUntil([&answer] { return answer->answered; }, std::chrono::seconds(10));
    return answer->sites;
}

WebViewLoads::WebViewLoads(ZBWebPage* page)
{
    // The watcher shares the lists, so either the page or the recorder may go first.
    if (!page)
        return;
    page->watchLoads([loaded = loaded, committed = committed, failed = failed](ZBWebPage::Load load,
                                                                               const std::string& url) {
        switch (load) {
        case ZBWebPage::Load::Finished:
            loaded->push_back(url);
            break;
        case ZBWebPage::Load::Committed:
            committed->push_back(url);
            break;
        // A cancelled load counts as failed, so failedUrls() holds both kinds.
        case ZBWebPage::Load::Failed:
        case ZBWebPage::Load::Cancelled:
            failed->push_back(url);
            break;
        }
    });
}

// Looks at finished loads alone and compares the whole string, so a trailing slash makes a
// different URL.
bool WebViewLoads::sawLoadOf(const std::string& url) const
{
    return std::find(loaded->begin(), loaded->end(), url) != loaded->end();
}
