// The TIDAL branch of the library browser node, as the GUI thread runs it: a 10,000-track list
// filled and its row renamed when the service answers (target: one 60 Hz frame, 16.7 ms), and a
// sign-out refresh that drops 500 playlist rows with their lists (target: 2 ms).

#include <benchmark/benchmark.h>

#include <list>
#include <memory>
#include <string>

#include "common/ZBDispatchQueueSimple.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBList.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "integrations/tidal/ZBBrowserPluginTidal.h"
#include "tests/common/TempFolder.h"
#include "tests/support/FakeTidalClient.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

// A plugin with its rows in a browser node (without a skin), its client scripted.
struct TidalBranch {
    TempFolder temp;
    // Members are built in declaration order and destroyed in reverse, so this variable is set
    // before the host, queue and plugin exist and its destructor runs after theirs. It needs temp,
    // which therefore comes first.
    ScopedEnvironment dataHome{"XDG_DATA_HOME", temp / "data"};
    ZBNodeBrowser host{nullptr, nullptr, 1.0f, -1, -1};
    ZBDispatchQueueSimple mainQueue{"main-bench", false};
    // Shared with the client maker. The benchmarks reach the scripted client through made->client
    // to switch its state.
    std::shared_ptr<FakeTidalClient::Made> made = std::make_shared<FakeTidalClient::Made>();
    std::unique_ptr<ZBBrowserPluginTidal> plugin;

    TidalBranch()
    {
        const int32_t rootId = host.getRootId();
        plugin = std::make_unique<ZBBrowserPluginTidal>(&host, FakeTidalClient::maker(made));
        plugin->setCallbackQueue(&mainQueue);
        plugin->createRootNode(rootId);
        plugin->init(rootId);
    }
    ~TidalBranch()
    {
        // The plugin goes first, then whatever still waits on the queue runs while the queue and
        // the host are alive. Member destructors start only after this body.
        plugin.reset();
        mainQueue.runPending();
    }
    // Hands the plugin a successful answer directly, with no request behind it. The ids start at
    // pl-0 on every call, so 500 playlists are pl-0 to pl-499.
    void addUserPlaylists(int count)
    {
        auto playlists = std::make_shared<std::list<ZBTidal::Playlist>>();
        for (int i = 0; i < count; ++i) {
            ZBTidal::Playlist playlist;
            playlist.uuid = "pl-" + std::to_string(i);
            playlist.title = "Playlist " + std::to_string(i);
            playlists->push_back(std::move(playlist));
        }
        plugin->onUserPlaylistsLoaded(true, ZBString(), playlists);
    }
};

void BM_TidalFill10000TrackList(benchmark::State& state)
{
    TidalBranch branch;
    branch.made->client->state = 1;
    branch.addUserPlaylists(1);
    const ZBBrowserTreeNode* folder = branch.host.getTree().findNode(branch.plugin->getMyPlaylistsNodeId());
    // The first child is the single playlist added above; its row supplies the list slot that the
    // answer is meant for.
    const int32_t slot = folder->children->node->item.listSlot;
    auto data = std::dynamic_pointer_cast<ZBBrowserListData_Tidal>(branch.host.getSlotCustomData(slot));
    const ZBBrowserListRef list{slot, branch.host.getSlotGeneration(slot)};
    auto tracks = std::make_shared<ZBTidal::Playlist>();
    for (int i = 0; i < 10000; ++i)
        tracks->tracks.emplace_back(i + 1);
    // The tracks are built once outside the timing, and the same answer is delivered to the same
    // list in every iteration.
    for (auto _ : state)
        branch.plugin->onPlaylistTracksLoaded(true, ZBString(), tracks, data, list);
    state.counters["tracks"] = double(branch.host.getListBySlot(slot)->getCount());
}

void BM_TidalSignOutDrops500Rows(benchmark::State& state)
{
    TidalBranch branch;
    for (auto _ : state) {
        // The refresh is meant to remove the rows, so they are added again untimed. State 1 is set
        // for the adding and 0 just before the refresh, which leaves refreshLists() alone in the
        // measurement.
        state.PauseTiming();
        branch.made->client->state = 1;
        branch.addUserPlaylists(500);
        branch.made->client->state = 0;
        state.ResumeTiming();
        branch.plugin->refreshLists();
    }
    // Lists left behind by the refreshes would show here, as a count that grows with the
    // iterations.
    int32_t slotsInUse = 0;
    for (int32_t slot = 0; slot < ZBBrowserHost::kListSlots; ++slot)
        slotsInUse += branch.host.getListBySlot(slot) ? 1 : 0;
    state.counters["slots"] = double(slotsInUse);
}

}  // namespace

BENCHMARK(BM_TidalFill10000TrackList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TidalSignOutDrops500Rows)->Unit(benchmark::kMillisecond);
