#pragma once

// The whole of a benchmark program that draws through the graphics layer on a private Xvfb
// display (no toolkit). The log stays quiet unless BENCH_LOG is set.

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <benchmark/benchmark.h>

#include "common/ZBLogging.h"
#include "tests/platform/XvfbServer.h"

namespace bench {

// `prepare` runs on the display before the first benchmark (e.g. work no benchmark should time).
// The process ends at once afterwards, so the devices kept alive do not talk to the stopped server
// on the way out.
[[noreturn]] inline void runGraphicsBenchmarksOnXvfb(int argc, char** argv,
                                                      const std::function<void()>& prepare = {})
{
    XvfbServer server;
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        std::_Exit(1);
    }
    ZBLogging::getInstance()->setDebuggerOutput(std::getenv("BENCH_LOG") != nullptr);
    if (prepare)
        prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.stop();
    std::_Exit(0);
}

}  // namespace bench
