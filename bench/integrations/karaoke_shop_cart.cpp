// The song shop's Shopping Cart with a 30,000-song catalogue in the library: a tap that moves a
// song into the cart and back (target: 1 ms each), and the walk an order makes over a 500-song
// cart before it asks for the total (target: 5 ms).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "codecs/TagField.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBSystemUtils.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "integrations/karaokenet/ZBBrowserPluginKaraokeNet.h"
#include "tests/common/TempFolder.h"
#include "tests/support/FakeKaraokeClients.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

constexpr int kCatalogueSongs = 30000;

// The shop's branch in a browser node (without a skin), its catalogue filled, its client
// scripted. The card window is never reached: the order's question is declined.
struct ShopBranch {
    TempFolder temp;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", temp / "data"};
    ZBNodeBrowser host{nullptr, nullptr, 1.0f, -1, -1};
    ZBDispatchQueueSimple mainQueue{"main-bench", false};
    ZBDialogAnswerProvider dialogs;   // every question is declined
    std::shared_ptr<FakeKaraokeNetClient::Made> made = std::make_shared<FakeKaraokeNetClient::Made>();
    std::unique_ptr<ZBBrowserPluginKaraokeNet> plugin;

    ShopBranch()
    {
        setDialogHandler(&dialogs);
        ZBDatabase::getInstance()->removeAllTracks();
        const int32_t rootId = host.getRootId();
        plugin = std::make_unique<ZBBrowserPluginKaraokeNet>(&host, FakeKaraokeNetClient::maker(made));
        plugin->setCallbackQueue(&mainQueue);
        plugin->createRootNode(rootId);
        plugin->init(rootId);
        ZBList* catalog = host.getListBySlot(plugin->getCatalogListSlot());
        for (int i = 0; i < kCatalogueSongs; ++i) {
            TZBDatabaseTrack record;
            record.tags[TAG_FILENAME] = ZBString("karnet://track/" + std::to_string(100000 + i));
            record.tags[TAG_ALBUM] = ZBString(std::to_string(100000 + i));
            record.shopPrice = 1.99f;
            record.ostatus = ZBBrowserPluginKaraokeNet::kInCatalogue;
            catalog->insertItem(ZBListItem(ZBDatabase::getInstance()->addTrack(&record)), -1, false, true);
        }
    }
    ~ShopBranch()
    {
        plugin.reset();
        mainQueue.runPending();
        setDialogHandler(nullptr);
    }
    ZBList* catalog() { return host.getListBySlot(plugin->getCatalogListSlot()); }
    ZBList* cart() { return host.getListBySlot(plugin->getCartListSlot()); }
    bool tap(ZBList* list, int32_t row) { return plugin->onListRowClicked(row, 498, 10, 500, 40, 0, nullptr, list); }
};

void BM_ShopTapTogglesASongInTheCart(benchmark::State& state)
{
    ShopBranch branch;
    const int32_t row = kCatalogueSongs / 2;
    for (auto _ : state) {
        branch.tap(branch.catalog(), row);   // into the cart
        branch.tap(branch.cart(), 0);        // and out again
    }
    state.counters["taps"] = benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate);
}

void BM_ShopOrderWalksA500SongCart(benchmark::State& state)
{
    ShopBranch branch;
    for (int row = 0; row < 500; ++row)
        branch.tap(branch.catalog(), row);
    // Logged in: the walk runs, then the question is declined.
    branch.made->client->connection.state = ZBKaraokeNet::kLoggedIn;
    for (auto _ : state)
        branch.plugin->orderShoppingCart();
    state.counters["cart"] = double(branch.cart()->getCount());
}

}  // namespace

BENCHMARK(BM_ShopTapTogglesASongInTheCart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShopOrderWalksA500SongCart)->Unit(benchmark::kMicrosecond);
