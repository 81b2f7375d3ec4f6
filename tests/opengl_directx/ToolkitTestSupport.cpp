#include "tests/opengl_directx/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <X11/Xlib.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

extern char** environ;

namespace rendertest {

namespace {

// The manager owns the screen's WM_S0 selection once it runs.
void waitForWindowManager()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    const Atom selection = XInternAtom(display, "WM_S0", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (XGetSelectionOwner(display, selection) == None && std::chrono::steady_clock::now() < deadline)
        usleep(1000);
    XCloseDisplay(display);
}

class ToolkitEnvironment : public ::testing::Environment {
public:
    explicit ToolkitEnvironment(Toolkit& toolkit) : toolkit(toolkit) {}
    void TearDown() override { toolkit.stop(); }

private:
    Toolkit& toolkit;
};

} // namespace

Toolkit::Toolkit()
{
    setenv("NO_AT_BRIDGE", "1", 1);
    // The test display's software renderer (llvmpipe) rasterises on worker threads, which crash now
    // and then inside the driver when two windows' contexts, sharing their objects, draw at once.
    // The tests draw in the calling thread instead: same pictures, no driver crash.
    setenv("LP_NUM_THREADS", "0", 0);
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    // The window manager outlives a test program that crashes: it must not hold the test runner's
    // output pipe, or the runner waits for it for ever.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    manager = posix_spawnp(&pid, "openbox", &files, nullptr, const_cast<char**>(argv), environ) == 0 ? pid : 0;
    posix_spawn_file_actions_destroy(&files);
    waitForWindowManager();
    wxApp::SetInstance(new wxApp);
    static char name[] = "test_opengl_directx";
    static char* args[] = {name, nullptr};
    int argc = 1;
    started = wxEntryStart(argc, args);
    // The toolkit's own errors go to stderr: its default shows them in a modal box, which
    // nobody closes on a headless display.
    delete wxLog::SetActiveTarget(new wxLogStderr);
}

void Toolkit::stop()
{
    if (started)
        wxEntryCleanup();
    started = false;
    if (manager > 0) {
        kill(manager, SIGTERM);
        waitpid(manager, nullptr, 0);
    }
    manager = 0;
}

Toolkit& toolkit()
{
    static Toolkit instance;
    static bool registered = false;
    if (!registered) {
        // Registered after the display's own environment, so torn down before it.
        ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment(instance));
        registered = true;
    }
    return instance;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit)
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

}  // namespace rendertest
