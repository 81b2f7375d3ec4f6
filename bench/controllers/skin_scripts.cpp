// Skin scripts on the real program (headless window, one fake sound card), with a small skin of
// its own loaded into a second skin:
// - the skin load without a script and with a 50 KB script (target: the script adds ≤ 10 ms);
// - a button press and release through its script handler, which asks for an action with call
//   (target: ≤ 50 µs);
// - one notification to every skin script (target: ≤ 20 µs per script).

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "bench/DecksProgram.h"
#include "controllers/ZBSkinScripts.h"
#include "gui/ZBSkin.h"
#include "gui/ZBDrawNode.h"

namespace {

const std::string kPicture = bench::sourceFile("resources/skins/NorvikDecks_1280x720.png");

// About 50 KB of script: many small functions, as a large skin's script has.
std::string largeScript()
{
    std::string code;
    for (int n = 0; code.size() < 50 * 1024; ++n)
        code += "function helper" + std::to_string(n) + "(a, b) { var c = a * " + std::to_string(n) +
                " + b; if (c > 100) { c = c - 100; } return c; } ";
    return code;
}

std::string skinXml(const std::string& code)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<skin targetversion=\"3\" skinname=\"Bench\" screenwidth=\"1280\" screenheight=\"720\" decks=\"2\"\n"
           "  jscode=\"" + code + "\"\n"
           "  onnotificationreceived=\"var heard = name;\">\n"
           "<window action=\"main\">\n"
           "  <button action=\"_pad\" posx=\"10\" posy=\"10\" width=\"60\" height=\"20\"\n"
           "    onmousedown=\"call('setCrossfader', 0);\" onmouseup=\"call('setCrossfader', 0);\"/>\n"
           "</window>\n</skin>\n";
}

struct Program : bench::DecksProgram {
    bool ready = false;
    std::string plainSkin = bench::tempFolder() + "bench_plain_skin.xml";
    std::string scriptedSkin = bench::tempFolder() + "bench_scripted_skin.xml";

    Program()
    {
        if (!running)
            return;
        std::ofstream(plainSkin) << skinXml("var small = 1;");
        std::ofstream(scriptedSkin) << skinXml(largeScript());
        ready = true;
    }
};

Program& program()
{
    return bench::startedProgram<Program>();
}

bool load(ZBSkin& skin, const std::string& path)
{
    return skin.loadSkin(ZBString(path), ZBString(kPicture), 1280, 720, 1);
}

void BM_SkinLoad(benchmark::State& state)
{
    if (!bench::programIsReady<Program>(state))
        return;
    Program& p = program();
    const std::string& path = state.range(0) ? p.scriptedSkin : p.plainSkin;
    ZBSkin skin(nullptr);
    for (auto _ : state)
        if (!load(skin, path)) {
            state.SkipWithError("the skin did not load");
            return;
        }
    state.SetLabel(state.range(0) ? "50 KB script" : "small script");
}
BENCHMARK(BM_SkinLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ButtonPressThroughScript(benchmark::State& state)
{
    if (!bench::programIsReady<Program>(state))
        return;
    ZBSkin skin(nullptr);
    ZBDrawNode* pad = load(skin, program().plainSkin) ? skin.findNamedNode("_pad", -2) : nullptr;
    if (!pad || !skinScriptExists(&skin)) {
        state.SkipWithError("the scripted skin did not load");
        return;
    }
    ZBSkin::LockGuard guard(skin);
    for (auto _ : state) {
        pad->processEvent(ZBNodeEventPointerDown, 0, 5, 5, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, pad->deck);
        pad->processEvent(ZBNodeEventPointerUp, 0, 5, 5, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, pad->deck);
    }
    state.SetLabel("press and release, two handlers");
}
BENCHMARK(BM_ButtonPressThroughScript)->Unit(benchmark::kMicrosecond);

void BM_NotificationToSkinScripts(benchmark::State& state)
{
    if (!bench::programIsReady<Program>(state))
        return;
    ZBSkin skin(nullptr);
    if (!load(skin, program().plainSkin)) {
        state.SkipWithError("the scripted skin did not load");
        return;
    }
    for (auto _ : state)
        skinScriptsNotify("play", 0, 1, 1.0, "");
    state.counters["scripts"] = double(skinScriptCount());
}
BENCHMARK(BM_NotificationToSkinScripts)->Unit(benchmark::kMicrosecond);

}  // namespace
