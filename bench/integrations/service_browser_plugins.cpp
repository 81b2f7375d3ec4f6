// The Beatport/Beatsource and BPM Supreme branches of the library browser node, as the GUI thread
// runs them: a genre answer of 40 genres (80 rows and 40 lists, target 2 ms) and a 5,000-track
// crate filled (target 8 ms).

#include <benchmark/benchmark.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBDispatchQueueSimple.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBList.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "integrations/bpmsupreme/ZBBrowserPluginBPMSupreme.h"
#include "integrations/beatlink/ZBBrowserPluginBeatLink.h"
#include "tests/common/TempFolder.h"
#include "tests/support/FakeServiceClients.h"
#include "tests/support/RecordingLoginWindow.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

// A plugin with its rows in a browser node (without a skin), its client scripted.
template <class Plugin, class Client>
struct Branch {
    TempFolder temp;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", temp / "data"};
    ZBNodeBrowser host{nullptr, nullptr, 1.0f, -1, -1};
    ZBDispatchQueueSimple mainQueue{"main-bench", false};
    std::shared_ptr<FakeMade<Client>> made = std::make_shared<FakeMade<Client>>();
    std::shared_ptr<std::vector<std::string>> windowLog = RecordingLoginWindow::install();  // no toolkit here
    std::unique_ptr<Plugin> plugin;

    template <class... Args>
    explicit Branch(Args... args)
    {
        const int32_t rootId = host.getRootId();
        plugin = std::make_unique<Plugin>(&host, args..., Client::maker(made));
        plugin->setCallbackQueue(&mainQueue);
        plugin->createRootNode(rootId);
        plugin->init(rootId);
    }
    ~Branch()
    {
        plugin.reset();
        mainQueue.runPending();
        ZBServiceBrowserPlugin::setLoginWindowMaker(nullptr);
    }
};

void BM_BeatLinkGenreAnswer40(benchmark::State& state)
{
    Branch<ZBBrowserPluginBeatLink, FakeBeatLinkClient> branch(false);
    auto genres = std::make_shared<std::list<ZBBeatLink::Genre>>();
    for (int i = 0; i < 40; ++i)
        genres->push_back({i + 1, "Genre " + std::to_string(i)});
    branch.made->client->state = 3;
    for (auto _ : state) {
        state.PauseTiming();
        branch.plugin->refreshLists();  // the rows of the last answer go
        branch.made->client->requests.clear();
        state.ResumeTiming();
        branch.plugin->onGenresLoaded(true, ZBString(), genres);
    }
    int rows = 0;
    for (auto* cell = branch.host.getTree().findNode(branch.plugin->getTopTracksNodeId())->children; cell; cell = cell->next)
        ++rows;
    state.counters["topLists"] = double(rows);
}

void BM_BPMSupremeFill5000TrackCrate(benchmark::State& state)
{
    Branch<ZBBrowserPluginBPMSupreme, FakeBPMSupremeClient> branch;
    auto crate = std::make_shared<ZBBPMSupreme::Playlist>();
    for (int i = 0; i < 5000; ++i)
        crate->tracks.emplace_back(i + 1);
    for (auto _ : state)
        branch.plugin->onCrateLoaded(true, ZBString(), crate);
    state.counters["tracks"] = double(branch.host.getListBySlot(branch.plugin->getCrateListSlot())->getCount());
}

}  // namespace

BENCHMARK(BM_BeatLinkGenreAnswer40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BPMSupremeFill5000TrackCrate)->Unit(benchmark::kMillisecond);
