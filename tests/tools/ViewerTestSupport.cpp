/*
 * Gives the viewer tests a private X display with the wx toolkit running on it, and ways to wait
 * that keep the toolkit's events moving. A global test environment starts both before the first
 * test and stops them after the last; a failed start is kept as text for the tests to check.
 * Running a program is built on the same pumping wait, so windows in this process go on answering
 * while the child runs.
 */
#include "tests/tools/ViewerTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "tests/common/Await.h"
#include "tests/gui/TextTestSetup.h"
#include "tests/common/XvfbDisplay.h"

NORVIK_TEXT_TEST_SETUP

extern char** environ;

namespace {

struct ViewerDisplay {
    // Ends with the test program even when a sanitizer stops it without clean-up.
    std::unique_ptr<XvfbDisplay> server;
    std::string error;
    bool toolkitStarted = false;

    void start()
    {
        server = std::make_unique<XvfbDisplay>();
        if (!server->ok()) {
            error = "Xvfb (package xvfb) did not report a display";
            return;
        }
        // Set before the toolkit starts, because the accessibility bridge reads it at start-up.
        setenv("NO_AT_BRIDGE", "1", 1);
        // wxEntryStart uses an application object that is already set, and wxEntryCleanup deletes
        // it.
        wxApp::SetInstance(new wxApp);
        static char name[] = "test_tools";
        static char* args[] = {name, nullptr};
        int argc = 1;
        toolkitStarted = wxEntryStart(argc, args);
        if (!toolkitStarted)
            error = "the toolkit did not start on the private display";
    }
    void stop()
    {
        // The toolkit goes first, while the server it is connected to is still there.
        if (toolkitStarted)
            wxEntryCleanup();
        toolkitStarted = false;
        server.reset();
    }
};

ViewerDisplay& display()
{
    // Never deleted, so no static destructor runs for it; the environment's TearDown ends the
    // server.
    static auto* instance = new ViewerDisplay;
    return *instance;
}

class ViewerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { display().start(); }
    void TearDown() override { display().stop(); }
};

// Registered during static initialisation, before the tests run. The test framework takes
// ownership of the object.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ViewerEnvironment);

} // namespace

const std::string& viewerDisplayError() { return display().error; }

bool pumpUntil(const std::function<bool()>& done, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * kSanitizerSlowdown);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (wxTheApp) {
            wxTheApp->ProcessPendingEvents();
            // With true, a call from within another yield returns quietly instead of reporting an
            // error.
            wxTheApp->Yield(true);
        }
        wxMilliSleep(1);
    }
    return true;
}

int runPumping(const std::vector<std::string>& arguments, std::string* output, double seconds)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    // Without this, reading an empty pipe would block and stop the event pumping.
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The pointers borrow from arguments, and the list has to end with a null.
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Only with this copy of the write end closed can a read report the end of the output.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return -1;
    }
    std::string text;
    int status = 0;
    bool ended = false;
    auto drain = [&] {
        char buffer[4096];
        for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(got));
    };
    const bool inTime = pumpUntil(
        [&] {
            // Emptying the pipe on each pass keeps a talkative child from blocking on a full pipe
            // and never ending.
            drain();
            ended = waitpid(child, &status, WNOHANG) == child;
            return ended;
        },
        seconds);
    if (!inTime) {
        kill(child, SIGKILL);
        // After the kill, this wait collects the child so that no zombie stays behind.
        waitpid(child, &status, 0);
    }
    // Picks up what the child wrote between the last read and its exit.
    drain();
    close(pipeEnds[0]);
    if (output)
        *output = text;
    // -1 stands for a timeout or an end by signal, as it does for a failed start above; real exit
    // codes are 0 to 255.
    return inTime && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
