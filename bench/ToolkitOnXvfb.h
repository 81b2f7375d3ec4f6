#pragma once

// wxWidgets on the program's private Xvfb display (bench/GraphicsOnXvfb.h) for the benchmarks that
// open windows, started by the first of them that runs: the toolkit binds to one display once per
// process. Use as a benchmark's setup:
//   BENCHMARK(BM_Dialog)->Setup(bench::toolkitOnXvfb);

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include "bench/GraphicsOnXvfb.h"
#include "bench/SharedMain.h"
#include "common/ZBLogging.h"

namespace bench {

// The program ends with status 1 when the display or the toolkit does not start. After the
// benchmarks the toolkit finishes its idle work and cleans up before the display stops.
inline void toolkitOnXvfb(const benchmark::State&)
{
    static const bool started = [] {
        startXvfbOnce();
        setenv("NO_AT_BRIDGE", "1", 1);
        ZBLogging::getInstance()->setDebuggerOutput(false);
        wxApp::SetInstance(new wxApp);
        static std::string name = program_invocation_short_name;
        static char* args[] = {name.data(), nullptr};
        int argc = 1;
        if (!wxEntryStart(argc, args)) {
            std::fprintf(stderr, "the toolkit did not start on the private display\n");
            std::_Exit(1);
        }
        atEnd([] {
            wxTheApp->ProcessIdle();
            wxEntryCleanup();
        });
        return true;
    }();
    (void)started;
}

// The same with every picture format's handler registered, as the program registers them.
inline void toolkitWithPicturesOnXvfb(const benchmark::State& state)
{
    toolkitOnXvfb(state);
    static const bool registered = (wxInitAllImageHandlers(), true);
    (void)registered;
}

}  // namespace bench
