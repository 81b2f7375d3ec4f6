/*
 * Checks the basic behaviour of a list: inserting, removing, selecting, locking, iterating,
 * notifying observers and the registry of all lists. The fixture adds five tracks but leaves the
 * observed list empty, so each test fills in what it needs. Row arguments of -1 stand for the
 * cursor's row in several calls and for the end of the list in others, and many tests pin down
 * which. Codes are drained from the observer before an action, so that what is read afterwards
 * belongs to that action. Calls with a lock flag of false are meant for callers that already hold
 * the list's lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/database/LibraryTestSupport.h"

namespace {

class ListTest : public ObservedListTest {
protected:
    void SetUp() override
    {
        ObservedListTest::SetUp();
        for (int i = 0; i < 5; ++i) ids.push_back(addTrack("/t" + std::to_string(i) + ".mp3"));
        makeObservedList();
    }
};

}  // namespace

TEST_F(ListTest, EmptyListHasNoRows)
{
    // Any row is out of range in an empty list, so the cursor becomes -1 instead of keeping 5.
    list->setCursor(5, false);
    EXPECT_EQ(list->getCursor(), -1);
    EXPECT_FALSE(list->getItemAt(0, nullptr));
    EXPECT_EQ(list->getFirstSelectedIndex(), -1);
    EXPECT_EQ(list->getLastSelectedIndex(), -1);
}

TEST_F(ListTest, InsertingMovesThePlayingRowOnlyWhenBeforeIt)
{
    fill(list, {ids[0], ids[1]});
    list->setPlayingIndex(0);
    list->insertItem(ZBListItem(ids[2]), 2, true, true);  // row == count appends
    EXPECT_EQ(list->getPlayingIndex(), 0);
    // Inserting at or before the playing row pushes its entry down, so the playing index goes from
    // 0 to 1 and stays on ids[0].
    list->insertItem(ZBListItem(ids[3]), 0, true, true);
    EXPECT_EQ(list->getPlayingIndex(), 1);
    EXPECT_EQ(idsOf(list), std::vector<int>({ids[3], ids[0], ids[1], ids[2]}));
    ZBListItem selected(ids[4]);
    selected.ins = true;
    // A negative row appends, here as row 4. The entry keeps its ins mark and so arrives selected.
    list->insertItem(selected, -7, false, true);
    EXPECT_EQ(list->getSelectedCount(), 1);
    EXPECT_EQ(list->getLastSelectedIndex(), 4);
}

TEST_F(ListTest, RemovingTheOnlyEntryClearsCursorAndPlayingRow)
{
    fill(list, {ids[0]});
    list->setCursor(0, false);
    list->setPlayingIndex(0);
    observer.take();
    // Row -1 removes the cursor's entry.
    list->removeItem(-1, true);
    EXPECT_EQ(list->getCount(), 0);
    EXPECT_EQ(list->getCursor(), -1);
    EXPECT_EQ(list->getPlayingIndex(), -1);
    EXPECT_EQ(observer.take(), std::vector<int>({0, 2}));
}

TEST_F(ListTest, RemovingARowAdjustsThePlayingRowNotTheCursor)
{
    struct Case {
        // A cursor that keeps its number moves on to another entry: with cursor 3 and row 1
        // removed, it stands on the track that was at row 4.
        int playing, cursor, removed;
        int playingAfter, cursorAfter;
    };
    const Case cases[] = {
        {4, 3, 4, 3, 3},  // the playing last row goes to the new last row
        {2, 3, 1, 1, 3},  // rows before both: playing follows, the cursor keeps its number
        {2, 2, 2, 2, 2},  // the playing row itself, not last: stays on the next entry
        {1, 1, 3, 1, 1},
    };
    // Each case starts from the same five entries, so its row numbers do not depend on the
    // removals before it.
    for (const Case& c : cases) {
        list->clear();
        fill(list, ids);
        list->setPlayingIndex(c.playing);
        list->setCursor(c.cursor, false);
        list->removeItem(c.removed, true);
        EXPECT_EQ(list->getPlayingIndex(), c.playingAfter) << c.removed;
        EXPECT_EQ(list->getCursor(), c.cursorAfter) << c.removed;
    }
}

TEST_F(ListTest, RemovingWithASelectionRemovesTheSelectedEntries)
{
    fill(list, ids);
    list->selectItem(0, 1);
    list->selectItem(2, 1);
    list->selectItem(4, 1);
    list->setCursor(3, false);
    list->setPlayingIndex(1);
    // The selection takes precedence over the row given: rows 0, 2 and 4 go and row 1 stays. The
    // playing row is cleared as well, although its entry ids[1] survives, now at row 0.
    list->removeItem(1, true);
    EXPECT_EQ(idsOf(list), std::vector<int>({ids[1], ids[3]}));
    EXPECT_EQ(list->getSelectedCount(), 0);
    EXPECT_EQ(list->getCursor(), -1);
    EXPECT_EQ(list->getPlayingIndex(), -1);
}

TEST_F(ListTest, SelectionRules)
{
    fill(list, ids);
    list->setCursor(2, false);
    // Row -1 means the cursor's entry. A mode of 1 selects, 0 deselects and -1 toggles.
    list->selectItem(-1, 1);
    EXPECT_EQ(list->getSelectedCount(), 1);
    list->selectItem(-1, -1);  // toggling the cursor's entry off clears the cursor
    EXPECT_EQ(list->getCursor(), -1);
    EXPECT_EQ(list->getSelectedCount(), 0);
    observer.take();
    list->selectItem(-1, 1);  // no cursor: nothing happens, nothing notified
    EXPECT_TRUE(observer.take().empty());

    list->setCursor(1, false);
    // An end of -1 reaches to the last row, so rows 1..4 are selected. The next call clears up to
    // row 2 and leaves rows 3 and 4.
    list->selectRange(1, -1, 1);
    EXPECT_EQ(list->getSelectedCount(), 4);
    list->selectRange(-1, 2, 0);  // clearing by range leaves the cursor alone
    EXPECT_EQ(list->getCursor(), 1);
    EXPECT_EQ(list->getFirstSelectedIndex(), 3);
    list->selectItem(9, 1);  // past the end: nothing changes
    EXPECT_EQ(list->getSelectedCount(), 2);
    list->selectAll(false);
    EXPECT_EQ(list->getSelectedCount(), 5);
    list->selectAll(true);
    EXPECT_EQ(list->getSelectedCount(), 0);
}

TEST_F(ListTest, LockedListIgnoresEditsButFollowsCursorAndSelection)
{
    fill(list, ids);
    list->setLocked(true);
    list->insertItem(ZBListItem(ids[0]), -1, true, true);
    list->clear();
    list->removeItem(0, true);
    // The return value tells the caller that nothing was removed, although the track is in the
    // list.
    EXPECT_FALSE(list->removeTrack(ids[0]));
    list->setItems({});
    EXPECT_EQ(list->getCount(), 5);
    list->setCursor(3, false);
    list->selectAll(false);
    EXPECT_EQ(list->getCursor(), 3);
    EXPECT_EQ(list->getSelectedCount(), 5);
    list->setLocked(false);
}

TEST_F(ListTest, IterationVisitsSelectedEntriesWhenAsked)
{
    fill(list, ids);
    list->selectItem(1, 1);
    list->selectItem(3, 1);
    std::vector<int> seen;
    ZBListItem item;
    TZBDatabaseTrack rec;
    // With true the walk skips entries that are not selected. Each beginIteration is paired with
    // an endIteration once the walk has run out.
    list->beginIteration(true);
    while (list->nextTrack(&item, &rec)) seen.push_back(rec.id);
    list->endIteration();
    EXPECT_EQ(seen, std::vector<int>({ids[1], ids[3]}));

    // The list accepts an id without a record. It becomes row 5, where getTrackAt fails because
    // there is no track to deliver; a null record pointer makes it fail as well.
    list->insertItem(ZBListItem(999), -1, false, true);  // not in the database
    EXPECT_FALSE(list->getTrackAt(5, &item, &rec));
    EXPECT_TRUE(list->getTrackAt(0, &item, &rec));
    EXPECT_FALSE(list->getTrackAt(0, &item, nullptr));
}

// Each iteration walks the whole list, however many run on other threads at the same time.
TEST_F(ListTest, ConcurrentIterationsEachSeeEveryEntry)
{
    std::vector<int> entries;
    // Repeats the five ids 400 times. The long list makes it likely that the walks overlap, and
    // the fixed sequence reveals an entry that is skipped or seen twice.
    for (int i = 0; i < 2000; ++i) entries.push_back(ids[size_t(i) % ids.size()]);
    fill(list, entries);
    std::atomic<int> complete{0};
    std::vector<std::thread> walkers;
    for (int t = 0; t < 4; ++t) {
        walkers.emplace_back([&] {
            for (int round = 0; round < 100; ++round) {
                // Local to the round, so the threads share only the list and the counter. If they
                // also shared a walking position, each would miss the entries another had taken.
                std::vector<int> seen;
                ZBListItem item;
                list->beginIteration(false);
                while (list->nextItem(&item)) seen.push_back(item.id);
                list->endIteration();
                if (seen == entries) ++complete;
            }
        });
    }
    // The threads use entries, complete and list by reference, so they must all end before the
    // test reads the count or leaves. Four threads with 100 rounds each make 400.
    for (std::thread& walker : walkers) walker.join();
    EXPECT_EQ(complete, 400);
}

// Without the lock flag the caller holds the list's lock: an observer reading the list then would
// wait for it forever, so those calls leave the notifying to the caller.
TEST_F(ListTest, CallsMadeUnderTheCallersLockDoNotNotify)
{
    fill(list, ids);
    observer.take();
    // The last argument of these three calls is the lock flag. The changes themselves must still
    // take effect, as the checks on count, cursor and playing row show.
    list->insertItem(ZBListItem(ids[0]), -1, true, false);
    list->setCursor(1, true, false);
    list->setPlayingIndex(2, false);
    EXPECT_TRUE(observer.take().empty());
    EXPECT_EQ(list->getCount(), 6);
    EXPECT_EQ(list->getCursor(), 1);
    EXPECT_EQ(list->getPlayingIndex(), 2);
    list->setPlayingIndex(3);
    EXPECT_EQ(observer.take(), std::vector<int>{ZBNotifyListRefresh::kStateChanged});
}

TEST_F(ListTest, NotifyTrackChangedReachesListsShowingTheTrack)
{
    ZBList* other = makeList("other");
    RecordingObserver otherObserver;
    other->addObserver(&otherObserver);
    fill(list, {ids[0]});
    fill(other, {ids[1]});
    observer.take();
    ZBList::notifyTrackChanged(ids[0]);
    EXPECT_EQ(observer.take(), std::vector<int>({0}));
    EXPECT_TRUE(otherObserver.take().empty());

    // A list whose filter hides the track's only entry is not notified.
    TZBDatabaseTrack rec;
    db().getTrack(ids[0], &rec);
    // Storing the record with media type 1 makes the filter for type 0 hide the list's only entry.
    // The track is still in the list then, but no visible row would need redrawing.
    rec.mediatype = 1;
    db().addTrack(&rec);
    list->setFilter(nullptr, 0, -1, -1, -1, -1, ZBString(), ZBString(), false, -1, -1, false);
    observer.take();
    ZBList::notifyTrackChanged(ids[0]);
    EXPECT_TRUE(observer.take().empty());
    other->removeObserver(&otherObserver);
}

TEST_F(ListTest, UnregisteredListsAreNotReachedByRegistryWalks)
{
    fill(list, {ids[0]});
    ZBList::unregister(list);
    // Drains codes from filling and unregistering, so that an empty result means the walk passed
    // this list by.
    observer.take();
    ZBList::notifyTrackChanged(ids[0]);
    EXPECT_TRUE(observer.take().empty());
    const std::vector<ZBList*> lists = ZBList::getRegisteredLists();
    EXPECT_EQ(std::count(lists.begin(), lists.end(), list), 0);
}

TEST_F(ListTest, RegistryOrderCanBeChangedAndSorted)
{
    // Takes the fixture's list out, so that the registry holds just the three lists made here and
    // can be compared as a whole. It also serves below as a target that is not registered.
    ZBList::unregister(list);
    ZBList* b = makeList("beta");
    ZBList* a = makeList("Alpha");
    ZBList* c = makeList("charlie");
    // The flag chooses the side of the target: false puts c before b, true puts it after a. A list
    // cannot be moved relative to itself or to an unregistered one.
    EXPECT_TRUE(ZBList::moveInRegistry(c, b, false));
    EXPECT_EQ(ZBList::getRegisteredLists(), std::vector<ZBList*>({c, b, a}));
    EXPECT_TRUE(ZBList::moveInRegistry(c, a, true));
    EXPECT_EQ(ZBList::getRegisteredLists(), std::vector<ZBList*>({b, a, c}));
    EXPECT_FALSE(ZBList::moveInRegistry(c, c, true));
    EXPECT_FALSE(ZBList::moveInRegistry(c, list, true));
    ZBList::sortRegistryByName();
    EXPECT_EQ(ZBList::getRegisteredLists(), std::vector<ZBList*>({a, b, c}));
}

TEST_F(ListTest, ObserversAreCalledInOrderAndRemovedEverywhere)
{
    std::vector<int> order;
    // Writes its tag into the shared vector, which makes the order of calls visible across
    // observers.
    struct Tagged : ZBNotifyListRefresh {
        Tagged(std::vector<int>& out, int tag) : out(out), tag(tag) {}
        void notify(int) override { out.push_back(tag); }
        std::vector<int>& out;
        int tag;
    } first(order, 1), second(order, 2);
    list->addObserver(&first);
    list->addObserver(&second);
    // Adding an observer twice makes it called twice, but a single removal takes out both entries.
    list->addObserver(&first);
    list->notifyObservers(0);
    EXPECT_EQ(order, std::vector<int>({1, 2, 1}));
    list->removeObserver(&first);
    order.clear();
    list->notifyObservers(0);
    EXPECT_EQ(order, std::vector<int>({2}));
    list->removeObserver(&second);
}

TEST_F(ListTest, RemoveTrackForSingerIgnoresCaseOfTheName)
{
    ZBListItem line(ids[0]);
    line.singerName = ZBString("Ann");
    list->insertItem(line, -1, false, true);
    line.singerName = ZBString("Bob");
    list->insertItem(line, -1, false, true);
    line.singerName = ZBString("aNN");
    list->insertItem(line, -1, false, true);
    observer.take();
    // Matches both track and singer: Ann and aNN go, Bob stays. Two removals send one
    // notification, and a call that finds nothing sends none.
    EXPECT_EQ(list->removeTrackForSinger(ids[0], ZBString("ANN")), 2);
    EXPECT_EQ(observer.take(), std::vector<int>({0}));
    EXPECT_EQ(list->removeTrackForSinger(ids[1], ZBString("Bob")), 0);
    EXPECT_TRUE(observer.take().empty());
}

TEST_F(ListTest, SetHidMarksTheCursorOrTheSelection)
{
    fill(list, ids);
    list->setCursor(1, false);
    // The value goes into the track's database record, not into the list entry. With nothing
    // selected, row -1 means the cursor's track.
    list->setHid(7, -1);
    TZBDatabaseTrack rec;
    db().getTrack(ids[1], &rec);
    EXPECT_EQ(rec.hid, 7);
    list->selectItem(3, 1);
    list->selectItem(4, 1);
    // The row argument 0 is ignored while entries are selected, so the record of ids[0] keeps its
    // initial -1.
    list->setHid(9, 0);
    db().getTrack(ids[3], &rec);
    EXPECT_EQ(rec.hid, 9);
    db().getTrack(ids[0], &rec);
    EXPECT_EQ(rec.hid, -1);
}

TEST_F(ListTest, CallbackMayClaimClicks)
{
    // Without a callback no click is claimed.
    EXPECT_FALSE(list->invokeCallback(0, 1, 2, 3, 4, 5, nullptr));
    ZBList* seen = nullptr;
    // The callback's result is passed on to the caller, and its last argument is the list that was
    // clicked, so one callback can serve several lists.
    list->setCallback([&seen](int row, float, float, float, float, int, void*, ZBList* l) {
        seen = l;
        return row == 2;
    });
    EXPECT_TRUE(list->invokeCallback(2, 0, 0, 0, 0, 0, nullptr));
    EXPECT_FALSE(list->invokeCallback(1, 0, 0, 0, 0, 0, nullptr));
    EXPECT_EQ(seen, list);
}
