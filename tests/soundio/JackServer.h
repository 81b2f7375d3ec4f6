#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "tests/common/Await.h"

extern char** environ;

// Child processes of the JACK tests: the server with its dummy driver and the JACK tools.
namespace jacktools {

// The program's JACK client, as jack_lsp lists it, and its ports ("out_0", "in_1").
constexpr const char* kProgramClient = "NorvikDecks";
inline std::string port(const char* name)
{
    return std::string(kProgramClient) + ":" + name;
}

// Starts argv[0] (looked up on PATH) with the environment of this process; -1 on failure.
inline pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tools chatter on stdout; keep the test output readable.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Waits for the child to end; its exit status, or -1 when it did not end in time (it is then
// killed).
inline int finish(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(20))
{
    int status = 0;
    const bool ended = awaitCondition([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int run(const std::vector<std::string>& args)
{
    const pid_t pid = spawn(args);
    return pid < 0 ? -1 : finish(pid);
}

// A JACK server with the dummy driver under a name of this run's own; stopped by its pid.
class DummyServer {
public:
    DummyServer(int rate, int period) : rate(rate), period(period)
    {
        static std::atomic<int> serial{0};
        name = "norvik-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        start();
        if (ready)
            setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    }
    ~DummyServer()
    {
        unsetenv("JACK_DEFAULT_SERVER");
        stop();
    }
    // The server goes away and comes back under the same name: every client must join anew.
    bool restart()
    {
        stop();
        start();
        return ready;
    }
    DummyServer(const DummyServer&) = delete;
    DummyServer& operator=(const DummyServer&) = delete;

    std::string name;
    pid_t pid = -1;
    bool ready = false;

private:
    void start()
    {
        pid = spawn({"jackd", "-n", name, "-t", "10000", "-d", "dummy", "-r", std::to_string(rate), "-p",
                     std::to_string(period)});
        ready = pid > 0 && run({"jack_wait", "-w", "-t", "15", "-s", name}) == 0;
    }
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            finish(pid, std::chrono::seconds(10));   // kills it when it does not end in time
        }
        pid = -1;
        ready = false;
    }
    int rate;
    int period;
};

}  // namespace jacktools
