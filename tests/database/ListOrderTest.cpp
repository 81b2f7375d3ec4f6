/*
 * Checks filtering, sorting and shuffling of a list, and how each of them can be undone. The
 * fixture stores four tracks whose artist, BPM, key, year, media type and genre differ enough that
 * each criterion picks a recognisable set of rows. A filter hides entries without losing them, and
 * a sort remembers the earlier order, so many tests end by clearing or restoring and comparing
 * with the original ids. Filters set for all lists also wait for lists made later, which is why
 * tests that use them clear them again.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/database/LibraryTestSupport.h"

namespace {

class ListOrderTest : public ObservedListTest {
protected:
    // Tracks: artist, title, BPM text, key, year, media type, genre id, track number text.
    struct Row {
        const char* artist;
        const char* bpm;
        int key;
        const char* year;
        int mediatype;
        int genre;
        const char* track;
    };

    void SetUp() override
    {
        ObservedListTest::SetUp();
        const Row rows[] = {
            {"beta", "128.0", 13, "1999", 0, 17, "9"},
            {"Alpha", "95.5", 0, "2005", 1, 3, "10"},
            {"Ärger", "140.0", 2, "", 2, 17, "1"},
            {"alpha", "", 24, "1980", 0, -1, "2"},
        };
        for (const Row& row : rows) {
            TZBDatabaseTrack rec;
            // The path comes from the artist, so the four artists must stay different. Alpha and
            // alpha give paths that differ in case alone and still become two tracks.
            rec.tags[TAG_FILENAME] = ZBString(std::string("/") + row.artist + ".mp3");
            rec.tags[TAG_ARTIST] = ZBString(row.artist);
            rec.tags[TAG_BPM] = ZBString(row.bpm);
            rec.pitch_key = row.key;
            rec.tags[TAG_YEAR] = ZBString(row.year);
            rec.mediatype = row.mediatype;
            rec.gnr1 = row.genre;
            rec.tags[TAG_TRACK] = ZBString(row.track);
            ids.push_back(db().addTrack(&rec));
        }
        makeObservedList(ids);
    }

    // Filters by media type alone: -1, a null genre list and empty texts switch the other criteria
    // off. A forced filter yields only to forced calls.
    void filterMedia(ZBList* target, int mediaType, bool force = false)
    {
        target->setFilter(nullptr, mediaType, -1, -1, -1, -1, ZBString(), ZBString(), false, -1, -1, force);
    }
};

}  // namespace

TEST_F(ListOrderTest, FiltersByEachCriterion)
{
    // Genre lists end with -1. A list holding nothing but the end mark filters nothing, so even
    // the track whose own genre is -1 stays visible.
    const int32_t rock[] = {17, -1};
    const int32_t none[] = {-1};
    const struct {
        const char* name;
        const int32_t* genres;
        // The upper year counts only together with a lower one: 0..1990 keeps even 2005. The BPM
        // limits work separately, and an empty BPM text passes "to 130" but fails "from 100".
        int media, yearFrom, yearTo, bpmFrom, bpmTo;
        const char* artist;
        std::vector<int> rows;
    } cases[] = {
        {"media audio", nullptr, 0, -1, -1, -1, -1, "", {0, 3}},
        {"media karaoke", nullptr, 2, -1, -1, -1, -1, "", {2}},
        {"genre 17", rock, -1, -1, -1, -1, -1, "", {0, 2}},
        {"no genres", none, -1, -1, -1, -1, -1, "", {0, 1, 2, 3}},
        {"years from 1990", nullptr, -1, 1990, -1, -1, -1, "", {0, 1}},
        {"years 1990..2000", nullptr, -1, 1990, 2000, -1, -1, "", {0}},
        {"year to alone rejects nothing", nullptr, -1, 0, 1990, -1, -1, "", {0, 1, 2, 3}},
        {"bpm from 100", nullptr, -1, -1, -1, 100, -1, "", {0, 2}},
        {"bpm to 130", nullptr, -1, -1, -1, -1, 130, "", {0, 1, 3}},
        {"artist whole, any case", nullptr, -1, -1, -1, -1, -1, "ALPHA", {1, 3}},
        {"artist not a prefix", nullptr, -1, -1, -1, -1, -1, "alp", {}},
    };
    for (const auto& c : cases) {
        // Each filter replaces the one before without a clear in between. The expected rows hold
        // only because matching starts from the full list and not from the rows still visible.
        list->setFilter(c.genres, c.media, c.yearFrom, c.yearTo, c.bpmFrom, c.bpmTo, ZBString(c.artist), ZBString(),
                        false, -1, -1, false);
        std::vector<int> expected;
        for (int row : c.rows) expected.push_back(ids[row]);
        EXPECT_EQ(idsOf(list), expected) << c.name;
    }
    list->clearFilter(false);
    EXPECT_EQ(idsOf(list), ids);
}

TEST_F(ListOrderTest, DateWindowSparesEntriesWithoutATime)
{
    list->clear();
    ZBListItem early(ids[0]), late(ids[1]), unknown(ids[2]);
    early.added = 1000;
    late.added = 100000;
    list->insertItem(early, -1, false, true);
    list->insertItem(late, -1, false, true);
    list->insertItem(unknown, -1, false, true);
    // The window runs from 50000 to 136399: 1000 falls outside, 100000 inside, and the entry whose
    // time was never set is kept.
    list->setFilter(nullptr, -1, -1, -1, -1, -1, ZBString(), ZBString(), false, 50000, 50000 + 86399, true);
    EXPECT_EQ(idsOf(list), std::vector<int>({ids[1], ids[2]}));
}

TEST_F(ListOrderTest, ForcedFilterResistsUnforcedCalls)
{
    filterMedia(list, 1, true);
    EXPECT_EQ(idsOf(list), std::vector<int>({ids[1]}));
    // Neither an unforced filter for all lists nor an unforced clear touches the forced filter;
    // only the forced clear below removes it.
    ZBList::setFilterAll(nullptr, 0, -1, -1, -1, -1, ZBString(), ZBString(), false, -1, -1, false);
    EXPECT_EQ(idsOf(list), std::vector<int>({ids[1]}));
    ZBList::clearAllFilters(false);
    EXPECT_TRUE(list->isFilterActive());
    ZBList::clearAllFilters(true);
    EXPECT_FALSE(list->isFilterActive());
    EXPECT_EQ(idsOf(list), ids);
}

TEST_F(ListOrderTest, DisabledListIsNeverFilteredButStillDeselected)
{
    list->setFilterEnabled(false);
    list->selectAll(false);
    filterMedia(list, 1);
    ZBList::setFilterAll(nullptr, 1, -1, -1, -1, -1, ZBString(), ZBString(), false, -1, -1, false);
    EXPECT_EQ(list->getCount(), 4);
    EXPECT_EQ(list->getSelectedCount(), 4);
    // Clearing drops the selection even though no filter was ever applied here, whereas the two
    // filter calls above left all four entries selected.
    list->clearFilter(false);
    EXPECT_EQ(list->getSelectedCount(), 0);
    // The call for all lists left its filter waiting for new lists, although this list ignored it.
    // Without this clear, lists made afterwards would start out filtered.
    ZBList::clearAllFilters(false);
}

TEST_F(ListOrderTest, PendingMediaFilterAppliesToNewLists)
{
    ZBList::setFilterAll(nullptr, 0, -1, -1, -1, -1, ZBString(), ZBString(), false, -1, -1, false);
    ZBList* later = makeList("later");
    EXPECT_TRUE(later->isFilterActive());
    // Entries added to a list that is already filtered are sorted out on arrival: the audio tracks
    // 0 and 3 show, and the other two come back with the clear.
    fill(later, ids);
    EXPECT_EQ(idsOf(later), std::vector<int>({ids[0], ids[3]}));
    ZBList::clearAllFilters(false);
    EXPECT_EQ(idsOf(later), ids);
    EXPECT_FALSE(makeList("after")->isFilterActive());
}

TEST_F(ListOrderTest, SecondFilterKeepsTheFirstSavedRows)
{
    list->setCursor(3, false);
    list->setPlayingIndex(2);
    filterMedia(list, 0);
    EXPECT_EQ(list->getCursor(), -1);
    // Filtering again while a filter is active must not save the rows anew. The cursor is -1 by
    // now, and saving that would lose row 3, which the clear below has to bring back.
    filterMedia(list, 2);
    EXPECT_EQ(idsOf(list), std::vector<int>({ids[2]}));
    observer.take();
    list->clearFilter(false);
    EXPECT_EQ(list->getCursor(), 3);
    EXPECT_EQ(list->getPlayingIndex(), 2);
    EXPECT_EQ(observer.take(), std::vector<int>({1, 1, 1, 2, 1}));

    // Saved rows are clamped into the restored list.
    list->setCursor(3, false);
    filterMedia(list, 0);
    // The active filter is applied to the new entries too, so only ids[0] shows. The cursor stays
    // at -1 after the clear because the replaced contents took the saved row 3 with them.
    list->setItems({ZBListItem(ids[0]), ZBListItem(ids[2])});  // cursor and saved rows reset
    EXPECT_EQ(idsOf(list), std::vector<int>({ids[0]}));
    list->clearFilter(false);
    EXPECT_EQ(list->getCursor(), -1);
    EXPECT_EQ(idsOf(list), std::vector<int>({ids[0], ids[2]}));
}

TEST_F(ListOrderTest, EditsDuringAFilterReachHiddenEntries)
{
    filterMedia(list, 0);
    list->insertItem(ZBListItem(ids[1]), -1, true, true);  // video: hidden
    list->insertItem(ZBListItem(ids[3]), 0, true, true);   // audio: shown at row 0
    list->insertItem(ZBListItem(12345), -1, true, true);   // no record: never matches
    EXPECT_EQ(idsOf(list), std::vector<int>({ids[3], ids[0], ids[3]}));
    EXPECT_TRUE(list->containsTrack(ids[1], true));
    EXPECT_FALSE(list->containsTrack(ids[1], false));
    EXPECT_TRUE(list->removeTrack(ids[0]));
    list->clearFilter(false);
    // Row 0 was a position among the visible rows only. In the full list the new ids[3] went to
    // the end, behind the hidden ids[1], and ids[0] is gone from both.
    EXPECT_EQ(idsOf(list), std::vector<int>({ids[1], ids[2], ids[3], ids[1], ids[3], 12345}));
}

TEST_F(ListOrderTest, SortsEachKindOfColumn)
{
    const struct {
        int column;
        bool ascending;
        std::vector<int> rows;
    } cases[] = {
        {TAG_ARTIST, true, {1, 3, 2, 0}},     // locale order, case ignored, stable for Alpha/alpha
        {TAG_ARTIST, false, {0, 2, 1, 3}},
        {TAG_BPM, true, {3, 1, 0, 2}},        // numbers; an empty text counts as 0
        {TAG_BPM, false, {2, 0, 1, 3}},
        {TAG_KEY, true, {1, 2, 0, 3}},        // by key index, no key first
        {TAG_TRACK, true, {2, 1, 3, 0}},      // track numbers compare as texts: 10 before 9
        {TAG_YEAR, true, {2, 3, 0, 1}},
    };
    for (const auto& c : cases) {
        // Back to the first order, so that ties fall the same way in each case. Alpha stays before
        // alpha in both directions: a descending sort is not the ascending one reversed.
        list->restoreSavedOrder();
        list->sort(c.column, c.ascending);
        std::vector<int> expected;
        for (int row : c.rows) expected.push_back(ids[row]);
        EXPECT_EQ(idsOf(list), expected) << "column " << c.column << (c.ascending ? " up" : " down");
        EXPECT_EQ(list->getSortColumn(), c.column);
        EXPECT_EQ(list->getSortDirection(), c.ascending ? 1 : -1);
    }
}

TEST_F(ListOrderTest, SortKeepsCursorAndPlayingEntryAndRestores)
{
    list->setCursor(0, false);       // beta
    list->setPlayingIndex(2);        // Ärger
    list->sort(TAG_ARTIST, true);    // Alpha alpha Ärger beta
    EXPECT_EQ(list->getCursor(), 3);
    EXPECT_EQ(list->getPlayingIndex(), 2);
    // A second sort keeps the order saved by the first, so restoring leads back to the original
    // rows and not to the artist order.
    list->sort(TAG_BPM, true);
    observer.take();
    list->restoreSavedOrder();
    EXPECT_EQ(idsOf(list), ids);
    EXPECT_FALSE(list->hasSavedOrder());
    EXPECT_EQ(observer.take(), std::vector<int>({0}));

    ZBListItem item;
    // Ends at the first row past the list, where getItemAt returns false.
    for (int row = 0; list->getItemAt(row, &item); ++row) EXPECT_EQ(item.sortMark, 0);

    ZBList* empty = makeList("empty");
    RecordingObserver emptyObserver;
    empty->addObserver(&emptyObserver);
    empty->sort(TAG_ARTIST, true);
    EXPECT_TRUE(emptyObserver.take().empty());
    empty->removeObserver(&emptyObserver);
}

TEST_F(ListOrderTest, ShuffleKeepsEntriesAndSnapshotRules)
{
    list->shuffle();
    // Unlike a sort, a shuffle without a saved order saves none, so it cannot be undone.
    EXPECT_FALSE(list->hasSavedOrder());
    std::vector<int> shuffled = idsOf(list);
    std::sort(shuffled.begin(), shuffled.end());
    // Sorting the shuffled ids gives back ids only because the tracks received ascending ids when
    // they were added.
    EXPECT_EQ(shuffled, ids);

    list->sort(TAG_ARTIST, true);
    const std::vector<int> sorted = idsOf(list);
    // A saved order already exists here, so this shuffle replaces it with the sorted rows instead
    // of keeping the one from before the sort.
    list->shuffle();
    list->restoreSavedOrder();  // back to the order before this shuffle
    EXPECT_EQ(idsOf(list), sorted);

    ZBList* single = makeList("single");
    fill(single, {ids[0]});
    RecordingObserver singleObserver;
    single->addObserver(&singleObserver);
    single->shuffle();
    // A single entry cannot change places, yet the shuffle notifies; a locked list stays silent.
    EXPECT_EQ(singleObserver.take(), std::vector<int>({0}));
    single->setLocked(true);
    single->shuffle();
    EXPECT_TRUE(singleObserver.take().empty());
    single->setLocked(false);
    single->removeObserver(&singleObserver);
}
