#pragma once

// What this process and its children have used: resident memory from /proc/self/status, and
// processor time. For benchmarks that report memory peaks and compare with outside tools.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace process_usage {

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"), or -1.
inline long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

inline double residentMb() { return double(statusKb("VmRSS:")) / 1024.0; }
inline double peakResidentMb() { return double(statusKb("VmHWM:")) / 1024.0; }

// Lowers the peak resident size to the current one, so the next peak read is what came after.
inline void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Of the children waited for so far.
inline double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Processor seconds `xmllint [--stream] --noout path` takes reading a file, or a negative value:
// the yardstick the library readers are measured against.
inline double xmllintCpuSeconds(const std::string& path, bool streaming)
{
    const double before = childrenCpuSeconds();
    std::vector<std::string> args = {"/usr/bin/xmllint"};
    if (streaming)
        args.push_back("--stream");
    args.push_back("--noout");
    args.push_back(path);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return childrenCpuSeconds() - before;
}

} // namespace process_usage
