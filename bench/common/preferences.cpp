// The settings store: reading a value by name from any thread, loading and saving the whole file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ZBPreferenceCatalogue.h"
#include "common/ZBPreferences.h"

namespace {

namespace fs = std::filesystem;

// A store holding the whole catalogue with its defaults, plus skin layout values for a few skins,
// as a settings file of a program in use looks.
void fillFullCatalogue(ZBPreferences& store)
{
    insertPreferenceDefaults(store, ZBString("Built-in Audio Analog Stereo"), ZBString("deck.xml"));
    const char* keys[] = {"browser_w", "playlist_w", "playlist_x", "splitt_b_x", "sidelist_w", "sidelist_x", "splitt_l_x"};
    for (const char* skin : {"deck", "deck_wide", "karaoke"})
        for (const char* key : keys)
            store.setFloat(("__skin_" + std::string(skin) + "__" + key).c_str(), 412.5f, false, ZBPreferences::Program);
}

std::string scratchFile(const char* name)
{
    return (fs::temp_directory_path() / (std::string("norvik-bench-") + name)).string();
}

void BM_GetPreferenceInt(benchmark::State& state)
{
    const std::string path = scratchFile("prefs-int.xml");
    {
        ZBPreferences store(path.c_str(), nullptr);
        fillFullCatalogue(store);
        store.save(nullptr);
    }
    ZBPreferences* store = new ZBPreferences(path.c_str(), nullptr);
    store->load(nullptr, false);
    const char* names[] = {"AutoMixFadeTime", "VideoW2", "ShowHints", "RoutingOutZone5", "NoSuchName"};
    size_t next = 0;
    int32_t value = 0;
    for (auto _ : state) {
        store->getInt(names[next], &value);
        benchmark::DoNotOptimize(value);
        next = next == 4 ? 0 : next + 1;
    }
    delete store;
    fs::remove(path);
    fs::remove(path + ".bak");
}
BENCHMARK(BM_GetPreferenceInt)->Unit(benchmark::kNanosecond);

// The free function as callers use it, through the process-wide pointer.
void BM_GetPreferenceIntProcessWide(benchmark::State& state)
{
    const std::string folder = scratchFile("xdg");
    fs::create_directories(folder + "/KOVA-QUA3/Settings");
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    {
        ZBPreferences store((folder + "/KOVA-QUA3/Settings/preferences.xml").c_str(), nullptr);
        fillFullCatalogue(store);
        store.save(nullptr);
    }
    loadPreferences();
    const char* names[] = {"AutoMixFadeTime", "VideoW2", "ShowHints", "RoutingOutZone5", "NoSuchName"};
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(getPreferenceInt(names[next], -1));
        next = next == 4 ? 0 : next + 1;
    }
    deletePreferences();
    fs::remove_all(folder);
}
BENCHMARK(BM_GetPreferenceIntProcessWide)->Unit(benchmark::kNanosecond);

void BM_LoadFullCatalogueFile(benchmark::State& state)
{
    const std::string path = scratchFile("prefs-load.xml");
    {
        ZBPreferences store(path.c_str(), nullptr);
        fillFullCatalogue(store);
        store.save(nullptr);
    }
    ZBPreferences store(path.c_str(), nullptr);
    for (auto _ : state) {
        if (!store.load(nullptr, false)) {
            state.SkipWithError("the settings file did not load");
            break;
        }
    }
    fs::remove(path);
    fs::remove(path + ".bak");
}
BENCHMARK(BM_LoadFullCatalogueFile)->Unit(benchmark::kMicrosecond);

// Building the file's text and writing it out, without the disk sync that the real save adds
// (its cost is the disk's, not the program's).
void BM_SaveWithoutSync(benchmark::State& state)
{
    const std::string path = scratchFile("prefs-save.xml");
    ZBPreferences store(path.c_str(), nullptr);
    fillFullCatalogue(store);
    for (auto _ : state) {
        const std::string text = store.serialize();
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    fs::remove(path);
}
BENCHMARK(BM_SaveWithoutSync)->Unit(benchmark::kMicrosecond);

} // namespace
