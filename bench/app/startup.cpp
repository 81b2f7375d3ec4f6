// Start-up time of the built program on a private X server: from launch to the splash window
// (the first log line after it is shown) and to the start-up hook ("initApp"). Each run has a
// fresh data folder with the language already chosen, as every start after the first has.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/XvfbDisplay.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The program beside this benchmark's build folder: <build>/bench/bench_app -> <build>/app.
std::string programPath()
{
    return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "app/norvikdecks").string();
}

void BM_LaunchToSplashAndInit(benchmark::State& state)
{
    XvfbDisplay display;
    const std::string program = programPath();
    if (!display.ok() || !fs::exists(program)) {
        state.SkipWithError("needs Xvfb and the built program");
        return;
    }
    const fs::path home = fs::temp_directory_path() / ("norvik-bench-start-" + std::to_string(getpid()));
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    double onInitSeconds = 0, splashSeconds = 0, initSeconds = 0;
    for (auto _ : state) {
        fs::remove_all(home);
        fs::create_directories(home / "data/KOVA-QUA3");
        fs::copy_file(fs::path(program).parent_path() / "languages/english.xml", home / "data/KOVA-QUA3/language.xml");
        int fds[2];
        if (pipe(fds) != 0)
            break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
        const auto launched = std::chrono::steady_clock::now();
        pid_t pid = -1;
        posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string output;
        char buffer[512];
        ssize_t got;
        bool onInitSeen = false, splashSeen = false;
        while (output.find("initApp") == std::string::npos && (got = read(fds[0], buffer, sizeof buffer)) > 0) {
            output.append(buffer, size_t(got));
            // The first line of the application object: what comes before it is the toolkit's start.
            if (!onInitSeen && output.find("-- znd: kernel ") != std::string::npos) {
                onInitSeen = true;
                onInitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
            }
            if (!splashSeen && output.find("render engine = ") != std::string::npos) {
                splashSeen = true;
                splashSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
            }
        }
        initSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        close(fds[0]);
    }
    state.counters["to_OnInit_s"] = onInitSeconds / double(state.iterations());
    state.counters["to_splash_s"] = splashSeconds / double(state.iterations());
    state.counters["to_initApp_s"] = initSeconds / double(state.iterations());
    fs::remove_all(home);
}
BENCHMARK(BM_LaunchToSplashAndInit)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
