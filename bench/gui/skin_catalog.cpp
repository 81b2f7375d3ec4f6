// The skin catalogue and menu: scanning 100 head-only skins against xmllint --noout on the same
// files (one process for all of them), picking the best image set, and filling a menu with 256
// items (on an Xvfb display of the benchmark's own).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "bench/ToolkitOnXvfb.h"
#include "common/ZBLogging.h"
#include "gui/ZBMenu.h"
#include "gui/ZBSkin.h"
#include "gui/ZBSkinCatalog.h"
#include "gui/ZBSkinWindow.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Owns the folder of generated skins for the life of the process. The process id in the folder's
// name keeps two runs at the same time apart.
struct Skins {
    fs::path folder;
    std::vector<std::string> files;

    Skins()
    {
        ZBLogging::getInstance()->setDebuggerOutput(false);
        folder = fs::temp_directory_path() / ("norvik-catalog-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        for (int i = 0; i < 100; ++i) {
            const std::string path = (folder / ("skin" + std::to_string(i) + ".xml")).string();
            // The stream is a temporary, so it is flushed and closed at the end of this statement
            // and the file is complete before its path is handed out.
            std::ofstream(path) << "<skin targetversion=\"3\" skinname=\"Skin " << i
                                << "\" screenwidth=\"1920\" screenheight=\"1080\"><aspectratios_supported>"
                                   "<aspectratio_supported name=\"16:9\" aspectratio=\"1.778\">"
                                   "<image name=\"a.png\" resolutionx=\"1920\" resolutiony=\"1080\" images=\"2\"/>"
                                   "<image name=\"b.png\" resolutionx=\"1280\" resolutiony=\"720\"/>"
                                   "</aspectratio_supported><aspectratio_supported aspectratio=\"1.6\">"
                                   "<image name=\"c.png\" resolutionx=\"1920\" resolutiony=\"1200\"/>"
                                   "</aspectratio_supported></aspectratios_supported><window action=\"w\"/></skin>";
            files.push_back(path);
        }
    }
    ~Skins()
    {
        // The overload with an error code does not throw on a file system error; an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Skins& skins()
{
    // Built on the first call, so the files are written only if a benchmark that needs them runs,
    // and removed at exit.
    static Skins instance;
    return instance;
}

void BM_ScanFolder(benchmark::State& state)
{
    const ZBString folder(skins().folder.string());
    for (auto _ : state) {
        // A new catalogue for each iteration makes every scan start from nothing; its construction
        // and destruction are timed with it.
        ZBSkinCatalog catalog;
        catalog.scanFolder(folder, "[u]");
        if (catalog.getSkinCount() != 100) {
            state.SkipWithError("not every skin was read");
            break;
        }
    }
}
BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond);

void BM_XmllintSameFiles(benchmark::State& state)
{
    std::vector<std::string> arguments{"xmllint", "--noout"};
    for (const std::string& file : skins().files)
        arguments.push_back(file);
    // These pointers lead into the strings of arguments, so that vector must be complete first: a
    // later push_back could move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawnp(&child, "xmllint", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("xmllint is not installed");
            break;
        }
        int status = 0;
        // Waiting makes the time cover the child up to its exit, and reaps it so that finished
        // processes do not pile up.
        waitpid(child, &status, 0);
    }
}
BENCHMARK(BM_XmllintSameFiles)->Unit(benchmark::kMillisecond);

void BM_FindBestSkin(benchmark::State& state)
{
    ZBSkinCatalog catalog;
    // The scan stays outside the loop, so only the lookup is timed. The 1600 × 900 asked for below
    // equals none of the resolutions in the files, so no image set fits exactly.
    catalog.scanFolder(ZBString(skins().folder.string()), nullptr);
    std::string xmlPath, imagePath;
    int32_t x = 0, y = 0, count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(catalog.findBestSkin("Skin 50", 1600, 900, xmlPath, imagePath, x, y, count));
}
BENCHMARK(BM_FindBestSkin)->Unit(benchmark::kMicrosecond);

class CountingWindow : public ZBSkinWindow {
public:
    int32_t getWindowKind() const override { return Main; }
    ZBSkin* getOwnerSkin() const override { return nullptr; }
    void setFullScreenState(int32_t) override {}
    // Ids run from 6000 to 10095 and then start again, so 4,096 calls in a row give different ids.
    int32_t allocMenuCommandId(ZBMenu*, int32_t) override { return 6000 + next++ % 4096; }
    int32_t next = 0;
};

void BM_Append256Items(benchmark::State& state)
{
    CountingWindow window;
    ZBSkin skin(&window);
    // The texts are made beforehand to keep string building out of the time.
    std::vector<ZBString> texts;
    for (int i = 0; i < 256; ++i)
        texts.emplace_back("Item " + std::to_string(i));
    for (auto _ : state) {
        ZBMenu menu(&skin);
        for (int i = 0; i < 256; ++i)
            menu.append(texts[size_t(i)], i, i % 2 == 0);
        state.PauseTiming();   // tearing the menu down is not part of the figure
        // The menu's destructor runs after timing resumes, so the items have to go here, while the
        // clock is stopped.
        menu.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Append256Items)->Unit(benchmark::kMillisecond)->Setup(bench::toolkitOnXvfb);

}  // namespace
