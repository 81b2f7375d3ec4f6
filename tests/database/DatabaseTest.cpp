/*
 * Checks the track database: ids and the index of file names, the values that playing and analysis
 * write into a record, the searches, and the removal of tracks whose files are gone. A record is
 * read as a copy, changed and handed back, and the tests then read it again to see what was really
 * stored. Lists refer to tracks by id, so results are compared as lists of ids. The fixture
 * supplies the database, the lists and short ways to add tracks; ids start at 0, and some tests
 * count on that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/database/LibraryTestSupport.h"

namespace {

using DatabaseTest = LibraryTest;

// An id of -1 asks for a search by name alone. The result is -1 again when no record has that
// name.
int idFor(const char* name) { return ZBDatabase::getInstance()->findTrackId(-1, ZBString(name)); }

// Returns a copy, so changing it does nothing until it goes back through addTrack or
// mergeTrackDetails. For an unknown id the test is marked as failed and goes on with a default
// record.
TZBDatabaseTrack stored(int id)
{
    TZBDatabaseTrack rec;
    EXPECT_TRUE(ZBDatabase::getInstance()->getTrack(id, &rec));
    return rec;
}

}  // namespace

TEST_F(DatabaseTest, IdsAreHandedOutInOrderAndPresetIdsKept)
{
    TZBDatabaseTrack a, b, c;
    a.tags[TAG_FILENAME] = ZBString("/a.mp3");
    b.tags[TAG_FILENAME] = ZBString("/b.mp3");
    c.tags[TAG_FILENAME] = ZBString("/c.mp3");
    // The id is returned and also written into the record that was passed in, so adding the same
    // object again replaces the stored record.
    EXPECT_EQ(db().addTrack(&a), 0);
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(db().addTrack(&b), 1);
    c.id = 500;
    EXPECT_EQ(db().addTrack(&c), 500);
    EXPECT_EQ(db().getLastId(), 500);  // a later record never takes a preset id
    EXPECT_EQ(db().addTrack(nullptr), -1);

    EXPECT_EQ(db().findTrackId(7, ZBString("/a.mp3")), -1);  // an id given wins over the name
    EXPECT_EQ(db().findTrackId(-1, ZBString("/b.mp3")), 1);
    EXPECT_EQ(db().findTrackId(-1, ZBString("/B.mp3")), -1);  // names are matched exactly
    TZBDatabaseTrack out;
    // The name is known, so the refusal comes from the null output alone.
    EXPECT_FALSE(db().findTrack(-1, ZBString("/a.mp3"), nullptr));
    EXPECT_TRUE(db().findTrack(-1, ZBString("/c.mp3"), &out));
    EXPECT_EQ(out.id, 500);
}

TEST_F(DatabaseTest, ChangeFileNameMovesTheIndexEntry)
{
    const int id = addTrack("/old.mp3");
    // With -1 as the id the record is found by its old name, and the call returns the id, which
    // the renaming does not change. An unknown old name gives -1.
    EXPECT_EQ(db().changeFileName(-1, ZBString("/old.mp3"), ZBString("/new.mp3")), id);
    EXPECT_EQ(idFor("/old.mp3"), -1);
    EXPECT_EQ(idFor("/new.mp3"), id);
    EXPECT_EQ(db().changeFileName(-1, ZBString("/absent.mp3"), ZBString("/x.mp3")), -1);
}

TEST_F(DatabaseTest, UpdateTrackStoresAnalysisAndPlays)
{
    const int id = addTrack("/song.mp3");
    ZBList* history = makeList("history");
    db().setHistoryList(history);

    // A tempo of 40 is not accepted: neither the grid nor the BPM text may appear in the record.
    const std::vector<TZBGridSection> slowGrid = {{40.0, 0.0}};
    db().updateTrack(ZBString("/song.mp3"), &slowGrid, 0, false, -1, false, 0, ZBString(), 0, ZBString());
    EXPECT_TRUE(stored(id).bgs.empty());
    EXPECT_TRUE(stored(id).tags[TAG_BPM].isEmpty());

    // The BPM text comes from the first section and is rounded to one decimal, so 127.96 is stored
    // as 128.0. The second section is kept in the grid but does not change the text.
    const std::vector<TZBGridSection> grid = {{127.96, 100.0}, {130.0, 5000.0}};
    // One call carries a whole play: 61000 milliseconds become 01:01, key 13 becomes Am, and the
    // play flag raises the count, sets the time and adds one line to the history.
    db().updateTrack(ZBString("/song.mp3"), &grid, 61000, true, 13, true, -3.5f, ZBString(), 0, ZBString("ab-00000001"));
    TZBDatabaseTrack rec = stored(id);
    EXPECT_EQ(rec.bgs.size(), 2u);
    EXPECT_EQ(rec.tags[TAG_BPM].toStdString(), "128.0");
    EXPECT_EQ(rec.tags[TAG_TIME].toStdString(), "01:01");
    EXPECT_EQ(rec.playCount, 1);
    EXPECT_TRUE(rec.playedInThisSession);
    EXPECT_GT(rec.dtPlayed, 0);
    EXPECT_EQ(rec.pitch_key, 13);
    EXPECT_EQ(rec.tags[TAG_KEY].toStdString(), "Am");
    EXPECT_TRUE(rec.pgainValid);
    EXPECT_EQ(rec.stripe.toStdString(), "ab-00000001");
    EXPECT_EQ(idsOf(history), std::vector<int>({id}));

    db().updateTrack(ZBString("/song.mp3"), nullptr, -1, false, 0, false, 0, ZBString(), 0, ZBString());
    EXPECT_EQ(stored(id).pitch_key, 0);  // 0 clears the key here, unlike mergeTrackDetails

    // An unknown file changes nothing and adds nothing to the history.
    db().updateTrack(ZBString("/other.mp3"), nullptr, -1, true, 0, false, 0, ZBString(), 0, ZBString());
    EXPECT_EQ(history->getCount(), 1);
}

TEST_F(DatabaseTest, PlayForASingerReplacesTheirOlderHistoryEntries)
{
    const int id = addTrack("/k.mp3");
    const int other = addTrack("/other.mp3");
    ZBList* history = makeList("history");
    db().setHistoryList(history);
    // The history starts as the track for Ann, another track, and the track for Ann again. The
    // same line is inserted twice so that more than one old entry has to go.
    ZBListItem line(id);
    line.singerName = ZBString("Ann");
    history->insertItem(line, -1, false, true);
    history->insertItem(ZBListItem(other), -1, false, true);
    history->insertItem(line, -1, false, true);

    // The singer is compared without regard to case, so both entries for Ann make way for one new
    // line at the end.
    db().updateTrack(ZBString("/k.mp3"), nullptr, -1, true, -1, false, 0, ZBString("ANN"), 1.5f, ZBString());
    EXPECT_EQ(idsOf(history), std::vector<int>({other, id}));
    ZBListItem last;
    // The new line keeps the singer's name as this call spells it, along with the key adjustment
    // and the time of the play.
    ASSERT_TRUE(history->getItemAt(1, &last));
    EXPECT_EQ(last.singerName.toStdString(), "ANN");
    EXPECT_EQ(last.kadj, 1.5f);
    EXPECT_GT(last.added, 0);
}

TEST_F(DatabaseTest, MergeTrackDetailsCopiesTheDecksValues)
{
    const int id = addTrack("/m.mp3");
    // Starting from the stored copy keeps the id and the file name, so the merge reaches the same
    // record and the fields not set here stay equal.
    TZBDatabaseTrack deck = stored(id);
    deck.pitch_key = 7;
    deck.bgs = {{124.0, 12.0}};
    deck.cue[0] = 4410;
    deck.cue_in = 0;
    deck.cue_out = -1;
    deck.eql = -200.0f;  // not stored: -100 and below mean "no value"
    deck.eqm = 0.25f;
    deck.analysed = true;
    deck.ostatus = 4;
    // The last argument decides about ostatus: with false the deck's 4 is not taken over and the
    // record stays at 0.
    db().mergeTrackDetails(&deck, false);
    TZBDatabaseTrack rec = stored(id);
    EXPECT_EQ(rec.pitch_key, 7);
    EXPECT_EQ(rec.tags[TAG_BPM].toStdString(), "124.0");
    EXPECT_EQ(rec.cue[0], 4410);
    EXPECT_EQ(rec.eql, 0.0f);
    EXPECT_EQ(rec.eqm, 0.25f);
    EXPECT_EQ(rec.ostatus, 0);
    EXPECT_TRUE(rec.analysed);

    // The second merge shows two rules at once: a key of 0 leaves the stored 7 alone, and with
    // true the status 4 is now copied.
    deck.pitch_key = 0;
    db().mergeTrackDetails(&deck, true);
    EXPECT_EQ(stored(id).pitch_key, 7);
    EXPECT_EQ(stored(id).ostatus, 4);

    // The highest cue index that is taken over is 15; 16 is not stored and the record reads 0. The
    // value -1 is accepted as it is.
    const struct {
        int given, kept;
    } cues[] = {{16, 0}, {15, 15}, {-1, -1}, {3, 3}};
    for (const auto& row : cues) {
        deck.currentcue = row.given;
        db().mergeTrackDetails(&deck, false);
        EXPECT_EQ(stored(id).currentcue, row.kept) << row.given;
    }
}

TEST_F(DatabaseTest, SetOStatusNotifiesOnlyOnChange)
{
    const int id = addTrack("/s.mp3");
    ZBList* list = makeList();
    fill(list, {id});
    RecordingObserver observer;
    list->addObserver(&observer);

    // The record already has status 0, so nothing changes and the list's observer must hear
    // nothing.
    db().setOStatus(ZBString("/s.mp3"), 0, true);
    EXPECT_TRUE(observer.take().empty());
    db().setOStatus(ZBString("/s.mp3"), 5, true);
    EXPECT_EQ(observer.take(), std::vector<int>({0}));
    EXPECT_EQ(stored(id).ostatus, 5);
    // Going back to 0 also resets statusValue to -1.
    db().setOStatus(ZBString("/s.mp3"), 0, true);
    EXPECT_EQ(stored(id).statusValue, -1.0f);
    list->removeObserver(&observer);
}

// A shop's song keeps its price and preview while it is in the shop in any state; once it is an
// ordinary file they go with the other service values.
TEST_F(DatabaseTest, ShopFieldsLastUntilTheTrackIsAnOrdinaryFile)
{
    TZBDatabaseTrack record;
    record.tags[TAG_FILENAME] = ZBString("karnet://track/S1");
    record.ostatus = 5;
    record.shopPrice = 1.99f;
    record.previewUrl = ZBString("https://shop.test/preview/S1.mp4");
    const int id = db().addTrack(&record);
    ASSERT_GE(id, 0);
    // The steps run on the same record in this order. Going from 5 to 1 keeps both values, and
    // only the change to 0 clears them, with -1 as the price that means none.
    const struct {
        int status;
        float price;
        const char* preview;
    } steps[] = {
        {5, 1.99f, "https://shop.test/preview/S1.mp4"},
        {1, 1.99f, "https://shop.test/preview/S1.mp4"},
        {0, -1.0f, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.status);
        db().setOStatus(ZBString("karnet://track/S1"), step.status, false);
        const TZBDatabaseTrack now = stored(id);
        EXPECT_EQ(now.shopPrice, step.price);
        EXPECT_EQ(now.previewUrl.toStdString(), step.preview);
    }
}

TEST_F(DatabaseTest, SingerSearchListsMatchingSingerLines)
{
    ZBList* singers = makeList("singers");
    ZBList* result = makeList("results");
    const char* names[] = {"Anna", "Joanne", "Bob", "ANNIKA"};
    for (const char* name : names) {
        // All four lines use the same track id and no record is added for it, so the matches can
        // come only from the singer names in the list.
        ZBListItem line(1);
        line.singerName = ZBString(name);
        singers->insertItem(line, -1, false, true);
    }
    // The text after the prefix may stand anywhere in the name and case does not matter: ann is
    // found in Anna, Joanne and ANNIKA. The prefix has a long and a short form, also in any case.
    // Each search replaces the earlier results, or the counts would add up.
    const struct {
        const char* text;
        int count;
    } rows[] = {{"singer:", 4}, {"S:ann", 3}, {"Singer:bob", 1}, {"s:zz", 0}};
    for (const auto& row : rows) {
        EXPECT_TRUE(db().searchSingers(ZBString(row.text), result, singers)) << row.text;
        EXPECT_EQ(result->getCount(), row.count) << row.text;
    }
    // Without the prefix the text is not a singer search, and without a list of singers there is
    // nothing to look through; both are reported as false.
    EXPECT_FALSE(db().searchSingers(ZBString("ann"), result, singers));
    EXPECT_FALSE(db().searchSingers(ZBString("s:ann"), result, nullptr));
}

TEST_F(DatabaseTest, WordSearchMatchesWordStartsAndPrefixes)
{
    const int beat = addTrack("/1.mp3", "Michael", "Beat It");
    const int bohm = addTrack("/2.mp3", "Böhm", "Ärger");
    const std::vector<TZBGridSection> grid = {{128.3, 0.0}};
    // Gives the first track the tempo 128.3 and key 13, which is Am, so that the searches by b128
    // and kam have something to match.
    db().updateTrack(ZBString("/1.mp3"), &grid, -1, false, 13, false, 0, ZBString(), 0, ZBString());
    TZBDatabaseTrack rec = stored(bohm);
    rec.tags[TAG_YEAR] = ZBString("1999");
    // The copy carries its id, so this replaces the record of the second track and does not add a
    // third.
    db().addTrack(&rec);
    ZBList* result = makeList("results");

    auto found = [&](const char* text) {
        db().search(ZBString(text), result, nullptr, 10000);
        return idsOf(result);
    };
    EXPECT_EQ(found("be"), std::vector<int>({beat}));
    EXPECT_TRUE(found("eat").empty());
    // A letter in front selects the field: b for the tempo, k for the key, y for the year. The
    // rest has to match only the start of the value, so b128 finds 128.3.
    EXPECT_EQ(found("b128"), std::vector<int>({beat}));
    EXPECT_EQ(found("kam"), std::vector<int>({beat}));
    EXPECT_EQ(found("y1999"), std::vector<int>({bohm}));
    EXPECT_EQ(found("BÖHM ärg"), std::vector<int>({bohm}));
    EXPECT_EQ(found("michael it"), std::vector<int>({beat}));
    // Each word occurs in one of the tracks, but no track has both, and all words must match the
    // same record.
    EXPECT_TRUE(found("michael ärger").empty());
    EXPECT_EQ(found("").size(), 2u);

    // The same text found nothing above. With the setting on, the letters inside Beat count as a
    // match.
    db().setSearchInMiddleOfWords(true);
    EXPECT_EQ(found("eat"), std::vector<int>({beat}));
}

TEST_F(DatabaseTest, WordSearchUsesOnlyTheFirstEightWords)
{
    const int id = addTrack("/x.mp3", "a b c d e f g h", "");
    ZBList* result = makeList("results");
    // The last word is the ninth and is ignored, although it matches nothing. In the search below
    // it is the eighth, so it counts and rules the track out.
    db().search(ZBString("a b c d e f g h zzz"), result, nullptr, 100);
    EXPECT_EQ(idsOf(result), std::vector<int>({id}));
    db().search(ZBString("a b c d e f g zzz"), result, nullptr, 100);
    EXPECT_TRUE(idsOf(result).empty());
}

TEST_F(DatabaseTest, NewFindsMarkedTracksAndTextMatches)
{
    TZBDatabaseTrack marked;
    marked.tags[TAG_FILENAME] = ZBString("/marked.mp3");
    marked.isnew = true;
    const int markedId = db().addTrack(&marked);
    const int named = addTrack("/named.mp3", "New Order", "Blue Monday");
    addTrack("/other.mp3", "Other", "Song");
    ZBList* result = makeList("results");
    // One track is found by its mark and one by the word in its artist name; the third has
    // neither. Case does not matter for either way.
    db().search(ZBString("NEW"), result, nullptr, 100);
    EXPECT_EQ(idsOf(result), std::vector<int>({markedId, named}));
}

TEST_F(DatabaseTest, SearchesSkipServiceTracksAndStopAtMaxCount)
{
    for (int i = 0; i < 5; ++i) addTrack("/t" + std::to_string(i) + ".mp3", "Artist", "Title");
    TZBDatabaseTrack online;
    online.tags[TAG_FILENAME] = ZBString("https://service/track/1");
    online.tags[TAG_ARTIST] = ZBString("Artist");
    // This record has the same artist as the five files, so only its status as a service track can
    // keep it out of the results.
    online.ostatus = 4;
    db().addTrack(&online);
    ZBList* result = makeList("results");
    // Five files match, but the search stops after three, in the order of their ids.
    db().searchSimple(ZBString("ARTIST"), result, nullptr, 3);
    EXPECT_EQ(idsOf(result), std::vector<int>({0, 1, 2}));
    db().searchSimple(ZBString(""), result, nullptr, 10);
    EXPECT_EQ(result->getCount(), 5);
    db().search(ZBString(""), result, nullptr, 4);
    EXPECT_EQ(idsOf(result), std::vector<int>({0, 1, 2, 3}));
}

TEST_F(DatabaseTest, SimpleSearchIgnoresCaseBeyondAscii)
{
    const int a = addTrack("/a.mp3", "Ærøskøbing", "x");
    const int b = addTrack("/b.mp3", "y", "Straße");
    const int c = addTrack("/c.mp3", "Daft Punk", "One More Time");
    ZBList* result = makeList("results");
    // Both sides are folded beyond ASCII: ærø matches Ærø, and the capital ẞ matches the small ß
    // in Straße.
    const struct {
        const char* text;
        std::vector<int> ids;
    } rows[] = {{"ærø", {a}}, {"STRAẞE", {b}}, {"straße", {b}}, {"punk", {c}}, {"ONE more", {c}}};
    for (const auto& row : rows) {
        db().searchSimple(ZBString(row.text), result, nullptr, 100);
        EXPECT_EQ(idsOf(result), row.ids) << row.text;
    }
}

// The search text used to be built once per session: later analysis or edits were not found.
TEST_F(DatabaseTest, SearchTextFollowsChangesOfSearchableFields)
{
    const int id = addTrack("/late.mp3", "Someone", "Something");
    ZBList* result = makeList("results");
    auto found = [&](const char* text) {
        db().search(ZBString(text), result, nullptr, 100);
        return idsOf(result);
    };
    EXPECT_TRUE(found("b126").empty());  // builds the cached text

    const std::vector<TZBGridSection> grid = {{126.0, 0.0}};
    // The first of three ways to change a searchable field: an update after analysis. Both words
    // must match, so the tempo and the key have to be in the new search text.
    db().updateTrack(ZBString("/late.mp3"), &grid, -1, false, 1, false, 0, ZBString(), 0, ZBString());
    EXPECT_EQ(found("b126 ka"), std::vector<int>({id}));

    TZBDatabaseTrack deck = stored(id);
    deck.bgs = {{98.0, 0.0}};
    deck.pitch_key = 16;
    // The second way is a merge from the deck. Key 16 is written as Cm in this notation, which kcm
    // finds.
    db().mergeTrackDetails(&deck, false);
    EXPECT_EQ(found("b98 kcm"), std::vector<int>({id}));

    TZBDatabaseTrack edited = stored(id);
    edited.tags[TAG_GENRE] = ZBString("Deep House");
    // The third way is an edit that replaces the whole record through addTrack.
    db().addTrack(&edited);
    EXPECT_EQ(found("deep"), std::vector<int>({id}));

    // The searches follow the new notation at once, before keyNotationChanged is called. That call
    // is what rewrites the key text stored in the records, as the checks after it show.
    setKeyNotation(2, false);  // Open Key: Cm is 10m
    EXPECT_EQ(found("k10m"), std::vector<int>({id}));
    EXPECT_TRUE(found("kcm").empty());
    db().keyNotationChanged();
    EXPECT_EQ(stored(id).tags[TAG_KEY].toStdString(), "10m");
    setKeyNotation(1, false);
    db().keyNotationChanged();
    EXPECT_EQ(stored(id).tags[TAG_KEY].toStdString(), "Cm");
}

TEST_F(DatabaseTest, RemoveDeadFilesDropsRecordsAndListEntries)
{
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char pattern[] = "/tmp/norvik-dead-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string present = folder + "/present.mp3";
    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the database looks for it.
    std::ofstream(present) << "x";

    const int kept = addTrack(present);
    const int gone = addTrack(folder + "/gone.mp3");
    const int url = addTrack("https://example.invalid/track/9");
    // There is no such file, but the record must survive both removals: names with this ending are
    // not treated as dead.
    const int dollar = addTrack("/cd/track 1.cda$");
    ZBList* list = makeList();
    // The dead track is in the list twice, so one removed record has to take two list entries with
    // it.
    fill(list, {gone, kept, gone, url});
    list->sort(TAG_NUMBER, true);  // all texts equal: the order stays, a saved order appears
    list->setCursor(1, false);
    RecordingObserver observer;
    list->addObserver(&observer);

    // With true, URLs are left alone and only the track without a file goes. The result counts
    // records, not list entries, so it is 1. The cursor, the sort column and the saved order are
    // all reset, since they described the old rows.
    EXPECT_EQ(db().removeDeadFiles(true), 1);
    EXPECT_EQ(idsOf(list), std::vector<int>({kept, url}));
    EXPECT_EQ(list->getCursor(), -1);
    EXPECT_EQ(list->getSortColumn(), 0);
    EXPECT_FALSE(list->hasSavedOrder());
    EXPECT_EQ(observer.take(), std::vector<int>({1, 0}));
    EXPECT_EQ(idFor((folder + "/gone.mp3").c_str()), -1);
    EXPECT_EQ(db().findTrackId(dollar, ZBString()), dollar);

    EXPECT_EQ(db().removeDeadFiles(false), 1);  // now the URL goes too
    EXPECT_EQ(idsOf(list), std::vector<int>({kept}));
    list->removeObserver(&observer);
    std::filesystem::remove_all(folder);
}

TEST_F(DatabaseTest, IdsStopBelowTheLargestNumberInsteadOfOverflowing)
{
    TZBDatabaseTrack top, beyond, next;
    top.tags[TAG_FILENAME] = ZBString("/top.mp3");
    beyond.tags[TAG_FILENAME] = ZBString("/beyond.mp3");
    next.tags[TAG_FILENAME] = ZBString("/next.mp3");
    beyond.id = INT32_MAX;  // no room above it for the next record
    EXPECT_EQ(db().addTrack(&beyond), -1);
    // The largest id that is accepted, because the id after it can still be represented. That
    // leaves none to hand out, so the record below is refused.
    top.id = INT32_MAX - 1;
    EXPECT_EQ(db().addTrack(&top), INT32_MAX - 1);
    EXPECT_EQ(db().addTrack(&next), -1);  // no id left: refused, never negative or reused
    // The two refused records left nothing behind.
    EXPECT_EQ(db().getTrackCount(), 1);
    EXPECT_EQ(db().findTrackId(-1, ZBString("/top.mp3")), INT32_MAX - 1);
}

TEST_F(DatabaseTest, ReplacingARecordUnmapsItsOldName)
{
    TZBDatabaseTrack rec;
    rec.tags[TAG_FILENAME] = ZBString("/first.mp3");
    const int id = db().addTrack(&rec);
    rec.tags[TAG_FILENAME] = ZBString("/second.mp3");
    // The first call wrote the id into rec, so this one replaces the record. The old name must
    // leave the index, or it would still lead to a track that is now called something else.
    EXPECT_EQ(db().addTrack(&rec), id);
    EXPECT_EQ(idFor("/first.mp3"), -1);
    EXPECT_EQ(idFor("/second.mp3"), id);
}

// The name index keeps only hashes and finds a name through the record that holds it: a name
// shared by two records leads to the one stored last, and renames and replacements keep every
// other name where it was, also with thousands of names in shared buckets.
TEST_F(DatabaseTest, NameIndexFollowsSharedNamesRenamesAndReplacements)
{
    const int first = addTrack("/shared.mp3");
    const int second = addTrack("/shared.mp3");
    EXPECT_EQ(idFor("/shared.mp3"), second);
    // The name fits two records, and the id picks the one to rename.
    EXPECT_EQ(db().changeFileName(second, ZBString("/shared.mp3"), ZBString("/own.mp3")), second);
    EXPECT_EQ(idFor("/own.mp3"), second);
    EXPECT_EQ(idFor("/shared.mp3"), -1);  // the name's entry went with the record it led to
    // The first record still exists and can be reached by its id, but no longer by its name.
    EXPECT_EQ(db().findTrackId(first, ZBString()), first);

    std::vector<int> ids;
    for (int i = 0; i < 3000; ++i) ids.push_back(addTrack(("/many/" + std::to_string(i) + ".mp3").c_str()));
    // Renames every second track, so that moved and unmoved names lie side by side in the index.
    // Each call finds its record by name alone and must return the id given at the start.
    for (int i = 0; i < 3000; i += 2) {
        const std::string from = "/many/" + std::to_string(i) + ".mp3";
        const std::string to = "/moved/" + std::to_string(i) + ".mp3";
        ASSERT_EQ(db().changeFileName(-1, ZBString(from), ZBString(to)), ids[size_t(i)]);
    }
    for (int i = 0; i < 3000; ++i) {
        const bool moved = i % 2 == 0;
        const std::string now = (moved ? "/moved/" : "/many/") + std::to_string(i) + ".mp3";
        const std::string before = "/many/" + std::to_string(i) + ".mp3";
        // Moved tracks must answer to the new name only, and the 1500 others must still be found
        // where they were.
        EXPECT_EQ(idFor(now.c_str()), ids[size_t(i)]) << now;
        if (moved) {
            EXPECT_EQ(idFor(before.c_str()), -1) << before;
        }
    }
}

TEST_F(DatabaseTest, PrintDetailsLogsEveryTagOrTheMissingTrack)
{
    // The details are written to the error stream, so both calls have to happen before the
    // captured text is fetched.
    testing::internal::CaptureStderr();
    printDetails(nullptr);
    TZBDatabaseTrack rec;
    // The id is padded to five digits, so 42 is printed as 00042.
    rec.id = 42;
    rec.tags[TAG_ARTIST] = ZBString("Ärzte");
    printDetails(&rec);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("error: printDetails: track is NULL"), std::string::npos) << logged;
    EXPECT_NE(logged.find("--- track id=00042"), std::string::npos) << logged;
    // The line break in the expected text shows that the value ends the line, and the umlaut must
    // come through unchanged.
    EXPECT_NE(logged.find("/arti: Ärzte\n"), std::string::npos) << logged;
}
