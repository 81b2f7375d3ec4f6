// The constraint layout on the generated 300-node constraint skin (tests/support/ConstraintSkin.h,
// about 4,500 constraints and 600 edit variables): building the node equations plus the first
// layout, a relayout after a resize, the same system in the kiwi solver for Python as the
// reference, and the solver's memory.
//
// Targets: build plus first layout at most 30 ms; relayout at most 2 ms; our solve at most 1.5
// times kiwi's; solver memory at most 8 MB.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBLayoutKeywords.h"
#include "common/ZBLogging.h"
#include "gui/ZBConstraintLayout.h"
#include "gui/ZBSkin.h"
#include "tests/support/ConstraintSkin.h"
#include "tests/support/ConstraintSystem.h"

namespace {

using namespace constraint_skin;

struct LoadedSkin {
    ConstraintSkinFiles files;
    std::unique_ptr<ZBSkin> skin;
    bool loaded = false;

    LoadedSkin()
    {
        ZBLogging::getInstance()->setDebuggerOutput(false);
        if (!writeConstraintSkin(files))
            return;
        skin = std::make_unique<ZBSkin>(nullptr);
        loaded = skin->loadSkin(ZBString(files.xml), ZBString(files.picture), files.width, files.height, 1) &&
                 skin->getNamedNodes().size() == size_t(kRows * (kColumns + 1));
    }
    ZBConstraintLayout& layout() { return *dynamic_cast<ZBConstraintLayout*>(skin->getLayout()); }
};

LoadedSkin& loadedSkin()
{
    static LoadedSkin instance;
    return instance;
}

// What the skin's "constraint" elements hand over while it loads.
void addSkinConstraints(ZBConstraintLayout& layout, ZBSkin& skin)
{
    for (int row = 0; row < kRows; ++row)
        layout.addConstraint(skin.findNamedNode(cellName(row, 0).c_str(), -2), ZBLayoutAttributeWidth,
                             ZBLayoutRelationGreaterOrEqual, nullptr, ZBLayoutAttributeNone, 1.0f, 10.0f, 10000);
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

void BM_BuildTreeAndFirstLayout(benchmark::State& state)
{
    LoadedSkin& loaded = loadedSkin();
    if (!loaded.loaded) {
        state.SkipWithError("the generated skin did not load");
        return;
    }
    ZBSkin& skin = *loaded.skin;
    ZBDrawNode* root = skin.getRoot();
    size_t constraints = 0, edits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto layout = std::make_unique<ZBConstraintLayout>();
        root->setMinimumSize(1280, 720);
        addSkinConstraints(*layout, skin);
        state.ResumeTiming();
        layout->buildTree(root, true);
        layout->layout(root, false, false);
        state.PauseTiming();

        constraints = layout->getSolver().getConstraintCount();
        edits = layout->getSolver().getEditVariables().size();
        layout.reset();
        state.ResumeTiming();
    }
    state.counters["constraints"] = double(constraints);
    state.counters["edit_variables"] = double(edits);
}
BENCHMARK(BM_BuildTreeAndFirstLayout)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A window resize: the root takes the new width and the tree is laid out again (the skin's own
// relayout, under its lock).
void BM_RelayoutAfterResize(benchmark::State& state)
{
    LoadedSkin& loaded = loadedSkin();
    if (!loaded.loaded) {
        state.SkipWithError("the generated skin did not load");
        return;
    }
    ZBSkin& skin = *loaded.skin;
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        skin.relayout(wide ? 1920 : 1280, 720);
    }
    if (skin.getRoot()->width != (wide ? 1920.0f : 1280.0f))
        state.SkipWithError("the root did not follow the window");
}
BENCHMARK(BM_RelayoutAfterResize)->Unit(benchmark::kMicrosecond);

// The skin's system as the layout hands it to the solver, with a resize after the first update:
// every edit variable is suggested again, the root's width with 1920.
ConstraintSystem resizedSystem(ZBConstraintLayout& layout, ZBDrawNode* root)
{
    ConstraintSystem system = captureConstraintSystem(layout.getSolver());
    system.id = "skin";
    const ZBConstraintSolver::Variable rootWidth = layout.getVariable(root, ZBLayoutAttributeWidth);
    for (const ZBConstraintSolver::EditVariable& edit : layout.getSolver().getEditVariables()) {
        ConstraintSystem::Step suggest;
        suggest.kind = ConstraintSystem::Step::Suggest;
        suggest.variable = edit.variable;
        suggest.value = edit.variable == rootWidth ? 1920.0 : edit.value;
        system.steps.push_back(suggest);
    }
    system.steps.push_back({});
    return system;
}

// Ours against kiwi on the same system: the time up to the first update ("first") and the
// suggestions and update after it ("again"), least of several runs each; the counters carry
// kiwi's times and the ratios.
void BM_SolverAgainstKiwi(benchmark::State& state)
{
    LoadedSkin& loaded = loadedSkin();
    if (!loaded.loaded) {
        state.SkipWithError("the generated skin did not load");
        return;
    }
    loaded.skin->relayout(1280, 720);
    const ConstraintSystem system = resizedSystem(loaded.layout(), loaded.skin->getRoot());
    std::vector<KiwiTiming> kiwi;
    std::string error;
    if (!timeWithKiwi({system}, 5, kiwi, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Our solver plays the same steps; split at the first update as the reference does.
    size_t split = 0;
    while (split < system.steps.size() && system.steps[split].kind != ConstraintSystem::Step::Update)
        ++split;
    ConstraintSystem first = system, again = system;
    first.steps.assign(system.steps.begin(), system.steps.begin() + long(split) + 1);
    again.steps.assign(system.steps.begin() + long(split) + 1, system.steps.end());

    double bestFirst = 1e30, bestAgain = 1e30;
    for (auto _ : state) {
        ZBConstraintSolver solver;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(solveWithOurs(first, solver));
        const auto middle = std::chrono::steady_clock::now();
        // solveWithOurs starts from a fresh solver; the second part continues on this one.
        for (const ConstraintSystem::Step& step : again.steps) {
            if (step.kind == ConstraintSystem::Step::Suggest)
                solver.suggestValue(step.variable, step.value);
            else if (step.kind == ConstraintSystem::Step::Update)
                solver.updateVariables();
        }
        const auto end = std::chrono::steady_clock::now();
        bestFirst = std::min(bestFirst, std::chrono::duration<double, std::milli>(middle - start).count());
        bestAgain = std::min(bestAgain, std::chrono::duration<double, std::milli>(end - middle).count());
    }
    state.counters["ours_first_ms"] = bestFirst;
    state.counters["kiwi_first_ms"] = kiwi[0].firstMs;
    state.counters["first_ratio"] = bestFirst / kiwi[0].firstMs;
    state.counters["ours_again_ms"] = bestAgain;
    state.counters["kiwi_again_ms"] = kiwi[0].againMs;
    state.counters["again_ratio"] = bestAgain / kiwi[0].againMs;
}
BENCHMARK(BM_SolverAgainstKiwi)->Unit(benchmark::kMillisecond)->Iterations(10);

// Heap in use by a solver holding the skin's system, and by a whole layout of the skin (the
// variable table included).
void BM_SolverMemory(benchmark::State& state)
{
    LoadedSkin& loaded = loadedSkin();
    if (!loaded.loaded) {
        state.SkipWithError("the generated skin did not load");
        return;
    }
    loaded.skin->relayout(1280, 720);
    const ConstraintSystem system = resizedSystem(loaded.layout(), loaded.skin->getRoot());
    ZBSkin& skin = *loaded.skin;
    size_t solverBytes = 0, layoutBytes = 0;
    for (auto _ : state) {
        {
            const size_t before = heapInUse();
            auto solver = std::make_unique<ZBConstraintSolver>();
            benchmark::DoNotOptimize(solveWithOurs(system, *solver));
            solverBytes = heapInUse() - before;
        }
        {
            const size_t before = heapInUse();
            auto layout = std::make_unique<ZBConstraintLayout>();
            addSkinConstraints(*layout, skin);
            layout->buildTree(skin.getRoot(), true);
            layout->layout(skin.getRoot(), false, false);
            layoutBytes = heapInUse() - before;
        }
    }
    state.counters["solver_MB"] = double(solverBytes) / (1024.0 * 1024.0);
    state.counters["layout_MB"] = double(layoutBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SolverMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
