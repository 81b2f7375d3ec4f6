// Language and vocabulary hot paths: loading the shipped English file, resolving names to ids.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ZBLanguage.h"
#include "common/ZBVocabulary.h"

namespace {

// The program's own resources: NORVIK_SOURCE_DIR when set, else the source tree that holds the
// build folder (<root>/<build>/bench/bench_language).
std::string englishFile()
{
    namespace fs = std::filesystem;
    const char* root = std::getenv("NORVIK_SOURCE_DIR");
    fs::path base = root ? fs::path(root) : fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path();
    return (base / "resources/languages/english.xml").string();
}

void BM_LoadEnglishLanguageFile(benchmark::State& state)
{
    const ZBString path(englishFile());
    for (auto _ : state) {
        if (!loadLanguageFile(path)) {
            state.SkipWithError("english.xml did not load");
            break;
        }
    }
}
BENCHMARK(BM_LoadEnglishLanguageFile)->Unit(benchmark::kMillisecond);

// Every action name in turn, plus misses, so the figure is an average over the whole table.
void BM_ActionNameLookup(benchmark::State& state)
{
    std::vector<std::string> names;
    for (int id = 0; id < kZBActionCount; ++id)
        names.emplace_back(getActionName(id));
    names.emplace_back("no_such_action");
    names.emplace_back("Deck_play_pause");
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(getActionId(names[next].c_str()));
        next = next + 1 == names.size() ? 0 : next + 1;
    }
}
BENCHMARK(BM_ActionNameLookup)->Unit(benchmark::kNanosecond);

void BM_TextNameLookup(benchmark::State& state)
{
    const char* names[] = {"txt_ok", "txt_sd_menu_exit", "txt_cfg_latency", "txt_unknown"};
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(getTextId(names[next]));
        next = (next + 1) & 3;
    }
}
BENCHMARK(BM_TextNameLookup)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
