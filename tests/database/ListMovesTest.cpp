/*
 * Checks how reordering and copying entries affect a list's order, cursor, playing row and
 * selection, and which codes its observers receive. The fixture adds five tracks with media types
 * alternating between 0 and 1 and fills an observed list with them. Expected orders are written as
 * row numbers of that first filling and turned into track ids for the comparison. Draining the
 * observer right before an action ties the codes read afterwards to that action.
 */
#include <gtest/gtest.h>

#include "tests/database/LibraryTestSupport.h"

namespace {

class ListMovesTest : public ObservedListTest {
protected:
    void SetUp() override
    {
        ObservedListTest::SetUp();
        for (int i = 0; i < 5; ++i) ids.push_back(addTrack("/m" + std::to_string(i) + ".mp3", "", "", i % 2));
        makeObservedList(ids);
    }
    // Turns row numbers of the first filling into track ids, so rows({1, 0, 2, 3, 4}) is the id
    // list with its first two entries exchanged. Each number must lie in 0..4, as ids[row] has no
    // range check.
    std::vector<int> rows(std::initializer_list<int> order)
    {
        std::vector<int> out;
        for (int row : order) out.push_back(ids[row]);
        return out;
    }
};

}  // namespace

TEST_F(ListMovesTest, FourMovesKeepCursorAndPlayingRowOnTheirEntries)
{
    enum Move { Top, Bottom, Up, Down };
    const struct {
        const char* name;
        Move move;
        int row, cursor, playing;
        std::vector<int> order;
        int cursorAfter, playingAfter;
        // When cursor and playing row both get new numbers, codes 1 and 2 arrive before the 0. A
        // row already at its destination sends nothing, while a row past the end still sends 0.
        std::vector<int> codes;
    } cases[] = {
        {"top", Top, 3, 3, 1, {3, 0, 1, 2, 4}, 0, 2, {1, 2, 0}},
        {"top of row 0 does nothing", Top, 0, 0, 0, {0, 1, 2, 3, 4}, 0, 0, {}},
        {"top, no cursor", Top, 3, -1, -1, {3, 0, 1, 2, 4}, -1, -1, {0}},
        {"top past the end moves nothing", Top, 9, 2, 2, {0, 1, 2, 3, 4}, 2, 2, {0}},
        {"bottom of the cursor", Bottom, -1, 1, 4, {0, 2, 3, 4, 1}, 4, 3, {1, 2, 0}},
        {"bottom of the last row does nothing", Bottom, 4, 4, 4, {0, 1, 2, 3, 4}, 4, 4, {}},
        {"up under the cursor", Up, 2, 1, 2, {0, 2, 1, 3, 4}, 2, 1, {1, 2, 0}},
        {"down", Down, 1, 1, 2, {0, 2, 1, 3, 4}, 2, 1, {1, 2, 0}},
        {"down elsewhere", Down, 3, 0, -1, {0, 1, 2, 4, 3}, 0, -1, {0}},
    };
    for (const auto& c : cases) {
        list->clear();
        fill(list, ids);
        list->setCursor(c.cursor, false);
        list->setPlayingIndex(c.playing);
        observer.take();
        switch (c.move) {
        case Top: list->moveItemToTop(c.row); break;
        case Bottom: list->moveItemToBottom(c.row); break;
        case Up: list->moveItemUp(c.row); break;
        case Down: list->moveItemDown(c.row); break;
        }
        std::vector<int> expected;
        for (int row : c.order) expected.push_back(ids[row]);
        EXPECT_EQ(idsOf(list), expected) << c.name;
        EXPECT_EQ(list->getCursor(), c.cursorAfter) << c.name;
        EXPECT_EQ(list->getPlayingIndex(), c.playingAfter) << c.name;
        EXPECT_EQ(observer.take(), c.codes) << c.name;
    }
}

TEST_F(ListMovesTest, MoveItemMovesOneEntryWhateverTheSelection)
{
    list->selectItem(1, 1);
    list->selectItem(2, 1);
    list->selectItem(3, 1);
    observer.take();
    list->moveItem(1, 0);
    EXPECT_EQ(idsOf(list), rows({1, 0, 2, 3, 4}));
    EXPECT_EQ(list->getSelectedCount(), 3);
    EXPECT_EQ(observer.take(), std::vector<int>({2, 0}));
    list->moveItem(0, 4);  // the target row counts rows after the removal
    EXPECT_EQ(idsOf(list), rows({0, 2, 3, 4, 1}));
    list->setLocked(true);
    list->moveItem(0, 1);
    EXPECT_EQ(idsOf(list), rows({0, 2, 3, 4, 1}));
    list->setLocked(false);
}

TEST_F(ListMovesTest, CopyIntoOtherLists)
{
    ZBList* target = makeList("target");
    RecordingObserver targetObserver;
    target->addObserver(&targetObserver);

    list->copyItemsTo(target, true);  // nothing selected, no cursor: nothing, still notified
    EXPECT_EQ(target->getCount(), 0);
    EXPECT_EQ(targetObserver.take(), std::vector<int>({0}));

    list->setCursor(2, false);
    // With nothing selected, a copy of the selection falls back to the cursor's entry, here row 2.
    list->copyItemsTo(target, true);
    EXPECT_EQ(idsOf(target), rows({2}));

    list->selectItem(1, 1);
    list->selectItem(4, 1);
    list->copyItemsTo(target, true);
    EXPECT_EQ(idsOf(target), rows({2, 1, 4}));
    EXPECT_EQ(target->getSelectedCount(), 0);  // copies arrive deselected

    // A filtered target keeps the hidden copies aside.
    target->setFilter(nullptr, 0, -1, -1, -1, -1, ZBString(), ZBString(), false, -1, -1, false);
    // Copies all five entries. The target then holds 3 + 5 = 8, but media filter 0 shows just the
    // even-numbered tracks: 2, 4 from before and 0, 2, 4 from this copy.
    list->copyItemsTo(target, false);
    EXPECT_EQ(idsOf(target), rows({2, 4, 0, 2, 4}));
    EXPECT_EQ(target->getSelectedCount(), 1);  // a plain copy keeps the selection
    target->clearFilter(false);
    EXPECT_EQ(target->getCount(), 8);

    target->setLocked(true);
    targetObserver.take();
    list->copyItemsTo(target, false);
    EXPECT_EQ(target->getCount(), 8);
    EXPECT_EQ(targetObserver.take(), std::vector<int>({0}));
    target->setLocked(false);
    // The observer is a local variable, so it must leave the list before it goes out of scope.
    target->removeObserver(&targetObserver);
}
