/*
 * Checks how dragged tracks travel from a source node to a receiver. A payload carries either a
 * copy of a whole list entry or just a track id, together with the node it came from. The skin
 * holds it while the drag runs and refuses a second one meanwhile; onDrop then puts it to the
 * receiver, first as a query and then as a real drop. The test receiver keeps a list of what it
 * loaded, which shows that a query leaves it unchanged.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "database/ZBList.h"
#include "gui/ZBDragDropCustomData.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBDragDropTrack.h"
#include "gui_nodes/ZBDragDropTrackId.h"

namespace {

// A payload kind no track receiver takes.
class OtherPayload : public ZBDragDropCustomData {
public:
    using ZBDragDropCustomData::ZBDragDropCustomData;
    // The receiver goes by the payload's class and not by this name, so this kind is refused
    // because neither cast fits.
    const char* getTypeName() const override { return "other"; }
};

// A receiver as the deck and list nodes are: tracks and track ids by their class, answered alike
// for a query and a drop, its own drags told apart by the source node.
class TrackReceiver : public ZBDrawNode {
public:
    explicit TrackReceiver(ZBSkin* owner) : ZBDrawNode(owner, nullptr, 1.0f, -1, -1, -1) {}

    bool dropCallback(ZBDropPayload payload, float, float, bool query) override
    {
        // The null test has to come first, since the source node is read through the payload. A
        // node's own drag is refused before its kind is looked at.
        if (!payload || payload->getSourceNode() == this)
            return false;
        int32_t id = -1;
        float keyAdjust = 0;
        if (auto track = std::dynamic_pointer_cast<ZBDragDropTrack>(payload)) {
            id = track->getItem()->id;
            keyAdjust = track->getItem()->kadj;
        } else if (auto trackId = std::dynamic_pointer_cast<ZBDragDropTrackId>(payload)) {
            // A bare id brings no entry with it, so the key adjustment stays at 0; only a full
            // track supplies one.
            id = trackId->getTrackId();
        } else {
            return false;
        }
        // A query takes the same path up to here, so its answer cannot differ from that of the
        // drop.
        if (!query)
            loaded.push_back({id, keyAdjust});
        return true;
    }

    struct Load {
        int32_t id;
        float keyAdjust;
    };
    std::vector<Load> loaded;
};

class DragDropPayload : public testing::Test {
protected:
    // Only a test that makes a list sets the pointer. The list is unregistered before it is
    // deleted, so the registry is not left with a dangling pointer.
    void TearDown() override
    {
        if (list) {
            ZBList::unregister(list);
            delete list;
        }
    }

    // Declared first because both nodes point to it; being destroyed last, it outlives them.
    ZBSkin skin{nullptr};
    ZBDrawNode source{&skin, nullptr, 1.0f, -1, -1, -1};
    TrackReceiver deck{&skin};
    ZBList* list = nullptr;
};

TEST_F(DragDropPayload, TrackKeepsTheEntryAsDraggedWhenItsListChanges)
{
    list = ZBList::create(ZBString("drag source"), false, 0, 0);
    ZBListItem entry(42);
    entry.kadj = -2;
    entry.singerName = ZBString("Ann");
    entry.moreSongs.push_back({43, 1});
    list->insertItem(entry, 0, false, true);
    list->insertItem(ZBListItem(7), 1, false, true);

    ZBListItem picked;
    ASSERT_TRUE(list->getItemAt(0, &picked));
    ZBDropPayload payload = std::make_shared<ZBDragDropTrack>(&source, picked, 0);
    // Row 0 now holds 99. A payload that looked its entry up by row would return that instead of
    // 42, so the checks below show it has its own copy.
    list->removeItem(0, false);
    list->insertItem(ZBListItem(99), 0, false, true);

    auto track = std::dynamic_pointer_cast<ZBDragDropTrack>(payload);
    ASSERT_NE(track, nullptr);
    EXPECT_STREQ(track->getTypeName(), "track");
    EXPECT_EQ(track->getSourceNode(), &source);
    EXPECT_EQ(track->getSourceRow(), 0);
    EXPECT_EQ(track->getItem()->id, 42);
    EXPECT_EQ(track->getItem()->kadj, -2);
    EXPECT_EQ(track->getItem()->singerName, ZBString("Ann"));
    ASSERT_EQ(track->copyItem().moreSongs.size(), 1u);
    EXPECT_EQ(track->copyItem().moreSongs[0].id, 43);
    EXPECT_EQ(std::dynamic_pointer_cast<ZBDragDropTrackId>(payload), nullptr);
}

TEST_F(DragDropPayload, OneDragAtATimeAndTheSkinHoldsItsPayload)
{
    auto first = std::make_shared<ZBDragDropTrack>(&source, ZBListItem(5), 3);
    ASSERT_TRUE(source.startDrag(first));
    auto second = std::make_shared<ZBDragDropTrackId>(&source, 6);
    // A weak pointer does not keep the payload alive, so it can show that the refused one was
    // destroyed.
    std::weak_ptr<ZBDragDropTrackId> watch = second;
    EXPECT_FALSE(skin.startDrag(std::move(second))) << "a second drag is refused";
    EXPECT_TRUE(watch.expired()) << "and its payload let go";
    EXPECT_EQ(skin.getDragPayload(), first);
    // The two owners are the local variable and the skin.
    EXPECT_EQ(first.use_count(), 2) << "the skin keeps the payload while the drag runs";
    skin.endDrag();
    EXPECT_FALSE(skin.isDragging());
    auto third = std::make_shared<ZBDragDropTrackId>(&source, 8);
    EXPECT_TRUE(skin.startDrag(third));
    EXPECT_EQ(first.use_count(), 1) << "the next drag replaces it";
    skin.endDrag();
}

TEST_F(DragDropPayload, ReceiversTellKindsApartAndAnswerQueriesAlike)
{
    struct Case {
        const char* what;
        ZBDropPayload payload;
        bool accepted;
        int32_t id;
    };
    ZBListItem entry(11);
    entry.kadj = 3;
    // The own drag has a kind the deck accepts, so its refusal comes from the source node alone.
    const Case cases[] = {
        {"track", std::make_shared<ZBDragDropTrack>(&source, entry, 0), true, 11},
        {"track id", std::make_shared<ZBDragDropTrackId>(&source, 12), true, 12},
        {"other kind", std::make_shared<OtherPayload>(&source), false, -1},
        {"own drag", std::make_shared<ZBDragDropTrackId>(&deck, 13), false, -1},
        {"nothing", nullptr, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deck.loaded.clear();
        EXPECT_EQ(deck.onDrop(c.payload, 1, 1, true), c.accepted);
        EXPECT_TRUE(deck.loaded.empty()) << "a query changes nothing";
        EXPECT_EQ(deck.onDrop(c.payload, 1, 1, false), c.accepted);
        // ASSERT stops the test on a wrong size, so loaded[0] is not read from an empty list.
        ASSERT_EQ(deck.loaded.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_EQ(deck.loaded[0].id, c.id);
        }
    }
    EXPECT_STREQ(std::make_shared<ZBDragDropTrackId>(&source, 1)->getTypeName(), "trackid");
}

} // namespace
