#pragma once

// The curl command line as the reference a service client's request is measured against.

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// One run of "curl" with the arguments; its wall time in ms, negative when it failed.
inline double curlCommandLine(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    static char program[] = "curl";
    argv.push_back(program);
    for (std::string& word : arguments)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

}  // namespace bench
