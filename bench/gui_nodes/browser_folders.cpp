// The browser's folder branch, library search and favourites file: opening a folder of 2,000
// subfolders beside `find <dir> -mindepth 1 -maxdepth 2 -type d` on the same tree (target: at
// most 1.5 times find's wall time), a library search of 100,000 tracks shown in the main list
// (target: at most 30 ms) and saving 128 favourites (target: at most 5 ms).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "database/ZBBrowserTree.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "tests/common/TempFolder.h"
#include "tests/database/SyntheticLibrary.h"

extern char** environ;

namespace {

constexpr int kSubfolders = 2000;
constexpr int kSearchTracks = 100000;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 2,000 subfolders; every other one holds a subfolder of its own, and every one a few files.
void makeFolderTree(const std::string& root)
{
    for (int n = 0; n < kSubfolders; ++n) {
        const std::string folder = root + "/folder" + std::to_string(n);
        std::filesystem::create_directories(n % 2 ? folder + "/inner" : folder);
        for (int file = 0; file < 3; ++file) {
            const int fd = ::open((folder + "/track" + std::to_string(file) + ".mp3").c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0)
                ::close(fd);
        }
    }
}

// Wall time of one run of find over the tree, its output thrown away.
double findSeconds(const std::string& root)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {"find", root, "-mindepth", "1", "-maxdepth", "2", "-type", "d"};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    double seconds = -1;
    if (posix_spawnp(&child, "find", &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        seconds = secondsSince(start);
    }
    posix_spawn_file_actions_destroy(&actions);
    return seconds;
}

void BM_OpenFolderOf2000Subfolders(benchmark::State& state)
{
    TempFolder temp;
    makeFolderTree(temp.path());
    ZBNodeBrowser browser(nullptr, nullptr, 1.0f, -1, -1);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ZBBrowserItem item;
        item.name = ZBString("tree");
        item.path = ZBString(temp.path());
        item.type = ZBNodeBrowser::RowFolderWithSubfolders;
        item.expandable = true;
        const int32_t id = browser.getTree().addNode(item, false, browser.getExplorerId(), -1);
        browser.setTreeChanged(true);
        browser.update();   // the folder's row is shown before it is opened
        const auto start = std::chrono::steady_clock::now();
        browser.toggleExpand(id);
        browser.update();
        ours += secondsSince(start);
        state.PauseTiming();
        theirs += findSeconds(temp.path());
        browser.getTree().removeNode(id);
        state.ResumeTiming();
    }
    state.counters["folders"] = kSubfolders;
    state.counters["rows"] = browser.getVisibleRowCount();
    state.counters["open_ms"] = 1000.0 * ours / double(state.iterations());
    state.counters["find_ms"] = 1000.0 * theirs / double(state.iterations());
    state.counters["ratio_to_find"] = theirs > 0 ? ours / theirs : -1.0;
}
BENCHMARK(BM_OpenFolderOf2000Subfolders)->Unit(benchmark::kMillisecond)->Iterations(20);

void fillLibrary()
{
    static const bool filled = [] {
        ZBDatabase* library = ZBDatabase::getInstance();
        std::mt19937 random(11);
        for (int n = 0; n < kSearchTracks; ++n) {
            TZBDatabaseTrack track = synthetic::makeTrack(random, n);
            library->addTrack(&track);
        }
        return true;
    }();
    (void)filled;
}

void BM_LibrarySearchShown(benchmark::State& state)
{
    fillLibrary();
    ZBNodeBrowser browser(nullptr, nullptr, 1.0f, -1, -1);
    ZBNodePlaylist mainList(nullptr, nullptr, 1.0f, -1, -1);
    ZBNodePlaylist sideList(nullptr, nullptr, 1.0f, -1, -1);
    browser.setPlaylists(&mainList, &sideList);
    browser.update();
    const char* texts[] = {"night", "moon", "daft", "beat"};
    const bool word = state.range(0) != 0;
    // The first word search builds every record's search text once; that belongs to the library
    // load, not to a search.
    browser.search(ZBString("zzzz"), true, false);
    browser.leaveSearch(true);
    browser.update();
    size_t next = 0;
    for (auto _ : state) {
        browser.search(ZBString(texts[next++ % 4]), word, false);
        browser.update();
        benchmark::DoNotOptimize(mainList.getList());
    }
    state.counters["tracks"] = kSearchTracks;
    state.counters["shown"] = browser.getSpecialList(ZBNodeBrowser::SearchResults)->getCount();
    browser.forgetListView(&mainList);
    browser.forgetListView(&sideList);
}
BENCHMARK(BM_LibrarySearchShown)->Arg(1)->Arg(0)->ArgName("word")->Unit(benchmark::kMillisecond);

void BM_Save128Favorites(benchmark::State& state)
{
    TempFolder temp;
    ZBNodeBrowser browser(nullptr, nullptr, 1.0f, -1, -1);
    for (int n = 0; n < ZBNodeBrowser::kMaxFavorites; ++n)
        browser.addFavorite(ZBString("Favourite folder & number " + std::to_string(n)),
                            ZBString(temp.path() + "/music/collection/" + std::to_string(n)), 111, 0, true);
    // Two files in turn: an unchanged file would not be written again.
    const ZBString paths[2] = {ZBString(temp / "favorites-a.xml"), ZBString(temp / "favorites-b.xml")};
    size_t next = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(browser.saveFavorites(paths[next++ % 2]));
    state.counters["bytes"] = double(browser.favoritesText().size());
}
BENCHMARK(BM_Save128Favorites)->Unit(benchmark::kMillisecond);

}  // namespace
