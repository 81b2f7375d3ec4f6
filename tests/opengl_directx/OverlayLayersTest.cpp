/*
 * Checks the order in which a stack of overlay layers is drawn, changed, reset and deleted. The
 * layers write what happens to them into a shared journal, and a test compares the entries since
 * its last look with the expected list. Containers built with false only borrow their layers,
 * which is why the fixture can reuse its own members in them; one built with true deletes what it
 * was given. The last test uses a slow layer and a second thread to show that a change to the
 * stack waits for the running frame.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "opengl_directx/ZBOverlayGraphicsLayers.h"
#include "tests/gui/RecordingRender.h"

namespace {

// What the layers of one test did, in order: "A" for a draw of layer A, "~A" for its deletion,
// "reset A" for a reset.
struct Journal {
    // Guards the entries, because a layer may be drawn on a thread other than the one that reads
    // them.
    std::mutex lock;
    std::vector<std::string> entries;
    void add(const std::string& entry)
    {
        const std::lock_guard guard(lock);
        entries.push_back(entry);
    }
    std::vector<std::string> take()
    {
        const std::lock_guard guard(lock);
        // Hands over the entries and leaves the journal empty, so each look sees only what
        // happened since the one before.
        return std::exchange(entries, {});
    }
};

// A layer that notes its draws and honours its own visible flag, as every real layer does.
class NotingLayer : public ZBOverlayGraphicsLayerBase {
public:
    NotingLayer(Journal& journal, std::string name) : journal(journal), name(std::move(name)) {}
    // Writes to the journal while the layer is being destroyed, so the journal has to outlive
    // every layer that refers to it.
    ~NotingLayer() override { journal.add("~" + name); }
    void render(double, std::shared_ptr<ZBRenderContext> context, float, float) override
    {
        if (!isVisible())
            return;
        EXPECT_TRUE(context);
        journal.add(name);
    }
    void resetAllGraphicsResourcesInUse() override { journal.add("reset " + name); }

    Journal& journal;
    std::string name;
};

using Names = std::vector<std::string>;

struct LayersTest : testing::Test {
    Names drawn(ZBOverlayGraphicsLayers& layers)
    {
        layers.render(1.0 / 60, context, 1280, 720);
        // Entries noted before this draw and not yet taken come back too, so an unexpected
        // deletion or reset would show up in the compared list.
        return journal.take();
    }
    // Declared before the layers so that it is destroyed after them; their destructors still add
    // entries.
    Journal journal;
    std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    NotingLayer a{journal, "A"}, b{journal, "B"}, l{journal, "L"}, x{journal, "X"};
};

TEST_F(LayersTest, AddLayerInsertsAfterTheFirstOccurrenceOfItsAnchorElseAtTheEnd)
{
    struct Case {
        const char* what;
        ZBOverlayGraphicsLayerBase* anchor;
        Names expected;
    };
    // An anchor that is null or not in the stack puts the new layer at the end, the same place as
    // an anchor that is last.
    const Case cases[] = {
        {"no anchor", nullptr, {"A", "B", "L"}},
        {"after A", &a, {"A", "L", "B"}},
        {"after the last", &b, {"A", "B", "L"}},
        {"anchor not in the stack", &x, {"A", "B", "L"}},
    };
    for (const Case& c : cases) {
        ZBOverlayGraphicsLayers layers(false);
        layers.addLayer(&a, nullptr);
        layers.addLayer(&b, nullptr);
        layers.addLayer(&l, c.anchor);
        EXPECT_EQ(drawn(layers), c.expected) << c.what;
    }
    // With A twice, the layer goes after the first A.
    ZBOverlayGraphicsLayers layers(false);
    layers.addLayer(&a, nullptr);
    layers.addLayer(&b, nullptr);
    layers.addLayer(&a, nullptr);
    layers.addLayer(&l, &a);
    EXPECT_EQ(drawn(layers), (Names{"A", "L", "B", "A"}));
}

TEST_F(LayersTest, ALayerAddedTwiceDrawsTwiceAndOneRemoveTakesBoth)
{
    ZBOverlayGraphicsLayers layers(false);
    layers.addLayer(&a, nullptr);
    layers.addLayer(&b, nullptr);
    layers.addLayer(&a, nullptr);
    EXPECT_EQ(drawn(layers), (Names{"A", "B", "A"}));
    // Works by pointer and takes out each occurrence. Had it deleted the layer, "~A" would stand
    // in the next list.
    layers.removeLayer(&a);
    EXPECT_EQ(drawn(layers), (Names{"B"}));
    layers.removeLayer(&x);   // not in the stack: nothing happens
    EXPECT_EQ(drawn(layers), (Names{"B"}));
    layers.removeAllLayers();
    EXPECT_EQ(drawn(layers), Names{});
    EXPECT_TRUE(journal.take().empty());   // taking layers out never deletes them
}

TEST_F(LayersTest, NullEntriesAreSkippedByDrawsAndResets)
{
    ZBOverlayGraphicsLayers layers(false);
    layers.render(0.01, context, 1280, 720);   // empty: nothing to draw
    layers.resetAllGraphicsResourcesInUse();
    EXPECT_TRUE(journal.take().empty());

    // Null is accepted as a layer and takes a place in the stack, so draws and resets have to step
    // over it.
    layers.addLayer(nullptr, nullptr);
    layers.addLayer(&a, nullptr);
    layers.addLayer(nullptr, nullptr);
    layers.addLayer(&b, nullptr);
    EXPECT_EQ(drawn(layers), (Names{"A", "B"}));
    layers.resetAllGraphicsResourcesInUse();
    EXPECT_EQ(journal.take(), (Names{"reset A", "reset B"}));
}

TEST_F(LayersTest, TheContainersOwnFlagDoesNotHideItsLayersButALayersFlagHidesIt)
{
    ZBOverlayGraphicsLayers layers(false);
    EXPECT_EQ(layers.isVisible(), 1);
    layers.addLayer(&a, nullptr);
    layers.addLayer(&b, nullptr);
    // Changes only what the container answers about itself; its render goes on drawing the layers.
    layers.setVisible(false);
    EXPECT_EQ(layers.isVisible(), 0);
    EXPECT_EQ(drawn(layers), (Names{"A", "B"}));
    b.setVisible(false);
    EXPECT_EQ(drawn(layers), (Names{"A"}));
}

TEST_F(LayersTest, AnOwningContainerDeletesEachDistinctLayerOnce)
{
    {
        ZBOverlayGraphicsLayers layers(true);
        layers.addLayer(new NotingLayer(journal, "P"), nullptr);
        auto* twice = new NotingLayer(journal, "Q");
        layers.addLayer(twice, nullptr);
        layers.addLayer(nullptr, nullptr);
        // The same pointer now stands in the stack twice with a null between. It is drawn twice,
        // but deleting it per entry would free it twice, so the container must delete per distinct
        // layer when the block ends.
        layers.addLayer(twice, nullptr);
        EXPECT_EQ(drawn(layers), (Names{"P", "Q", "Q"}));
    }
    EXPECT_EQ(journal.take(), (Names{"~P", "~Q"}));
    {
        // Layer A is a member of the fixture and not made with new, so a borrowing container must
        // leave it alone.
        ZBOverlayGraphicsLayers borrowed(false);
        borrowed.addLayer(&a, nullptr);
    }
    EXPECT_TRUE(journal.take().empty());
}

// Draws for about 20 ms, telling the test when it starts and ends.
class SlowLayer : public ZBOverlayGraphicsLayerBase {
public:
    void render(double, std::shared_ptr<ZBRenderContext>, float, float) override
    {
        // Set before the wait, so the test knows the container is inside its frame when it goes on
        // to change the stack.
        entered.store(true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        finishedAt.store(order.fetch_add(1));
    }
    void resetAllGraphicsResourcesInUse() override {}

    std::atomic<bool> entered{false};
    // Hands out tickets: each fetch_add answers the old value, so whoever comes first gets 0 and
    // the next gets 1.
    std::atomic<int> order{0};
    std::atomic<int> finishedAt{-1};
};

TEST_F(LayersTest, ChangingTheStackWaitsForTheFrameInProgress)
{
    ZBOverlayGraphicsLayers layers(false);
    SlowLayer slow;
    layers.addLayer(&slow, nullptr);
    std::thread renderThread([&] { layers.render(0.01, context, 1280, 720); });
    // The limit on the spins turns a draw that never starts into a failed check instead of an
    // endless wait.
    for (int spins = 0; !slow.entered.load() && spins < 10'000'000; ++spins)
        std::this_thread::yield();
    ASSERT_TRUE(slow.entered.load());
    layers.addLayer(&a, nullptr);
    // Had addLayer returned during the draw, this would take ticket 0 and the draw would end with
    // 1.
    const int addedAt = slow.order.fetch_add(1);
    renderThread.join();
    EXPECT_EQ(slow.finishedAt.load(), 0);
    EXPECT_EQ(addedAt, 1);   // addLayer returned only after the draw had finished
    layers.removeLayer(&slow);
    // A appears once, from this draw alone, so the frame that was running did not pick up the new
    // layer.
    EXPECT_EQ(drawn(layers), (Names{"A"}));
}

} // namespace
