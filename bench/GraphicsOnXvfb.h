#pragma once

// A private Xvfb display for the benchmarks that draw, started by the first of them that runs and
// shared by the rest of the program's benchmarks. Use as a benchmark's setup:
//   BENCHMARK(BM_Frame)->Setup(bench::graphicsOnXvfb);
// The log stays quiet unless BENCH_LOG is set.

#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "bench/SharedMain.h"
#include "common/ZBLogging.h"
#include "tests/platform/XvfbServer.h"

namespace bench {

// Starts the display on the first call; the program ends with status 1 when it does not start.
// The server stops after the benchmarks, and the process then ends at once, so the devices kept
// alive do not talk to the stopped server on the way out.
inline void startXvfbOnce()
{
    static XvfbServer* server = nullptr;
    if (server)
        return;
    server = new XvfbServer;
    if (!server->start()) {
        std::fprintf(stderr, "%s\n", server->error().c_str());
        std::_Exit(1);
    }
    atEnd([] { server->stop(); });
    endAtOnce();
}

inline void graphicsOnXvfb(const benchmark::State&)
{
    static const bool started = [] {
        startXvfbOnce();
        ZBLogging::getInstance()->setDebuggerOutput(std::getenv("BENCH_LOG") != nullptr);
        return true;
    }();
    (void)started;
}

}  // namespace bench
