#pragma once

// Starts wxWidgets on a private Xvfb display for a benchmark program that opens windows.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include "common/ZBLogging.h"
#include "tests/platform/XvfbServer.h"

namespace bench {

// False, with the reason on stderr, when the display or the toolkit did not start.
inline bool startToolkitOnXvfb(XvfbServer& server, const char* programName)
{
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return false;
    }
    setenv("NO_AT_BRIDGE", "1", 1);
    ZBLogging::getInstance()->setDebuggerOutput(false);
    wxApp::SetInstance(new wxApp);
    static std::string name;
    name = programName;
    static char* args[] = {name.data(), nullptr};
    int argc = 1;
    if (!wxEntryStart(argc, args)) {
        std::fprintf(stderr, "the toolkit did not start on the private display\n");
        return false;
    }
    return true;
}

// The whole of a benchmark program on a private display: run() runs the benchmarks (closing
// whatever it started) and answers the exit status; then the process ends at once, so that the
// graphics layer's devices do not talk to the stopped server on the way out.
template <class Run>
[[noreturn]] void runOnXvfb(const char* programName, Run run)
{
    XvfbServer server;
    if (!startToolkitOnXvfb(server, programName))
        std::_Exit(1);
    const int result = run();
    wxTheApp->ProcessIdle();
    wxEntryCleanup();
    server.stop();
    std::_Exit(result);
}

// The same for a benchmark program that needs nothing but the toolkit.
[[noreturn]] inline void runBenchmarksOnXvfb(int argc, char** argv, const char* programName)
{
    runOnXvfb(programName, [&] {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    });
}

}  // namespace bench
