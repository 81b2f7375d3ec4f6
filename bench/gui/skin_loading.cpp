// Building a skin engine's control table and reading a large skin file into it, against the time
// xmllint needs to merely parse the same file, and the memory one engine's nodes take.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <spawn.h>
#include <sys/wait.h>

#include <wx/image.h>

#include "common/ZBLogging.h"
#include "gui/ZBSkin.h"
#include "tests/support/AllocationCounter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Holds one skin file and its picture on disk for the benchmarks that read them, and deletes both
// at exit.
struct BenchFiles {
    fs::path folder;
    std::string skin;
    std::string image;

    BenchFiles()
    {
        folder = fs::temp_directory_path() / ("norvik-skin-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        image = (folder / "skin.png").string();
        // A small real picture: loading decodes it with the skin.
        wxInitAllImageHandlers();
        wxImage(64, 64).SaveFile(image, wxBITMAP_TYPE_PNG);
        skin = (folder / "skin.xml").string();
        // The stream stays open until the constructor ends, and its closing there flushes the
        // rest, so the file is complete once files() returns.
        std::ofstream out(skin);
        out << "<skin screenwidth=\"1920\" screenheight=\"1080\" oninit=\"start();\">\n<window action=\"w\">\n";
        // 2,000 elements: deck controls, global controls and named nodes in groups.
        const char* deckActions[] = {"deck_play_pause", "deck_cue", "deck_sync", "deck_pitch"};
        // Counts groups as well as buttons. A group and its 19 buttons make 20 elements, so 100
        // groups reach 2,000 exactly.
        int written = 0;
        for (int group = 0; written < 2000; ++group) {
            out << "<group action=\"_g" << group << "\" posx=\"" << group << "\" posy=\"10\" width=\"300\""
                << " height=\"200\" zorder=\"" << (group % 7) << "\">\n";
            ++written;
            for (int i = 0; i < 19 && written < 2000; ++i, ++written) {
                // The first eight buttons are deck controls: i = 5 gives deck_cue on deck 1, the
                // same pair as i = 1, so every group holds four pairs twice. The other eleven get
                // names of their own from group and i.
                if (i < 8)
                    out << "<button action=\"" << deckActions[i % 4] << "\" deck=\"" << (i & 1) << "\"";
                else
                    out << "<button action=\"_b" << group << "_" << i << "\" onmousedown=\"go(" << i << ");\"";
                // The z-order falls from 19 to 1 as i rises, so the buttons stand in the file in
                // the reverse of their z-order.
                out << " posx=\"" << i * 10 << "\" posy=\"" << i * 5 << "\" width=\"40\" height=\"40\""
                    << " upx=\"" << i * 40 << "\" upy=\"100\" overx=\"" << i * 40 << "\" overy=\"140\""
                    << " hint=\"control " << i << "\" zorder=\"" << (19 - i) << "\"/>\n";
            }
            out << "</group>\n";
        }
        out << "</window>\n</skin>\n";
    }
    ~BenchFiles()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

BenchFiles& files()
{
    static BenchFiles instance;
    return instance;
}

// Called by each benchmark that builds an engine, since BenchFiles does not set this and some of
// them never touch files().
void quietLog() { ZBLogging::getInstance()->setDebuggerOutput(false); }

void BM_CreateControls(benchmark::State& state)
{
    quietLog();
    for (auto _ : state) {
        auto skin = std::make_unique<ZBSkin>(nullptr);
        benchmark::DoNotOptimize(skin->getRoot());
        state.PauseTiming();   // the destruction is not part of the figure
        // Released by hand because the end of the scope comes after timing has resumed.
        skin.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateControls)->Unit(benchmark::kMillisecond);

void BM_EngineNodeMemory(benchmark::State& state)
{
    quietLog();
    size_t bytes = 0;
    for (auto _ : state) {
        // Made anew before each engine and read right after its construction, so the figure is the
        // bytes allocated for one engine, not a sum over the iterations; the last one is reported.
        const AllocationCounter counter;
        auto skin = std::make_unique<ZBSkin>(nullptr);
        bytes = size_t(counter.bytes());
        benchmark::DoNotOptimize(skin.get());
    }
    state.counters["allocatedMB"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_EngineNodeMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LoadGeneratedSkin(benchmark::State& state)
{
    quietLog();
    // One engine serves all iterations, so its construction is not timed, and every load after the
    // first replaces a skin that is already loaded.
    ZBSkin skin(nullptr);
    // The first call of files() writes the skin and picture, which happens here, ahead of the
    // timed loop.
    const ZBString path(files().skin);
    const ZBString image(files().image);
    for (auto _ : state) {
        if (!skin.loadSkin(path, image, 1280, 720, 1)) {
            state.SkipWithError("the generated skin did not load");
            break;
        }
    }
}
BENCHMARK(BM_LoadGeneratedSkin)->Unit(benchmark::kMillisecond);

// The same file through xmllint --noout, timed from start to exit.
void BM_XmllintSameFile(benchmark::State& state)
{
    // The argument array wants writable char pointers, so the words are kept in strings that
    // outlive every spawn.
    std::string program = "xmllint";
    std::string noout = "--noout";
    std::string file = files().skin;
    char* arguments[] = {program.data(), noout.data(), file.data(), nullptr};
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawnp(&child, "xmllint", nullptr, nullptr, arguments, environ) != 0) {
            state.SkipWithError("xmllint is not installed");
            break;
        }
        int status = 0;
        waitpid(child, &status, 0);
        // The exit code means something only after a normal exit, so that is tested first; a child
        // ended by a signal counts as a refusal too.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("xmllint refused the file");
            break;
        }
    }
}
BENCHMARK(BM_XmllintSameFile)->Unit(benchmark::kMillisecond);

}  // namespace
