#pragma once

// The curl command line as the yardstick of the service clients' request routines: one run of
// curl with the given arguments, its wall time from start to exit.

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// Runs "curl" with words (the arguments after the program name); the milliseconds it took, or a
// negative value when it did not start or did not exit with 0.
inline double curlCommandLineMs(std::vector<std::string> words)
{
    words.insert(words.begin(), "curl");
    std::vector<char*> argv;
    for (std::string& word : words)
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
