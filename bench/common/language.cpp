// Language and vocabulary hot paths: loading the shipped English file, resolving names to ids.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/HeadlessProgram.h"
#include "common/ZBLanguage.h"
#include "common/ZBVocabulary.h"

namespace {

void BM_LoadEnglishLanguageFile(benchmark::State& state)
{
    const ZBString path(bench::englishFile());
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
