/*
 * Drives a singer rotation, a list whose lines each hold a singer and any number of songs, through
 * its line actions and checks the resulting order. The fixture adds four tracks and an empty
 * rotation on top of the library set-up, and small helpers reduce lines to names and track ids for
 * comparison. Approvals and denials leave the list through a hook, which the fixture points at a
 * recorder before each test and clears afterwards. Rows shift as lines go or move, so each step
 * depends on the order left by the one before.
 */
#include <gtest/gtest.h>

#include "database/songRequestApproval.h"
#include "tests/database/LibraryTestSupport.h"

namespace {

// One call of the approval hook. The defaulted comparison is exact even for the float, which works
// because the tests use values such as 0.5 and 1.0 that binary floats hold exactly.
struct Report {
    bool approved;
    int id;
    std::string file;
    std::string singer;
    float kadj;
    bool operator==(const Report&) const = default;
};
// Kept outside the fixture because the hook is a free function with no test object to reach; SetUp
// empties it for each test.
std::vector<Report> reports;

void recordReport(bool approved, int id, const ZBString& file, const ZBString& singer, float kadj)
{
    reports.push_back({approved, id, file.toStdString(), singer.toStdString(), kadj});
}

class SingerLinesTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // ids[i] is the library id of "/k<i>.mp3", so tests can name songs by small indexes.
        for (int i = 0; i < 4; ++i) ids.push_back(addTrack("/k" + std::to_string(i) + ".mp3"));
        rotation = makeList("rotation");
        rotation->setSingerList(true);
        reports.clear();
        setSongRequestApprovalHook(&recordReport);
    }
    void TearDown() override
    {
        // The hook is cleared before the library is taken down, so nothing reports into this
        // recorder after the test.
        setSongRequestApprovalHook(nullptr);
        LibraryTest::TearDown();
    }

    // A line for the singer with songs given as track indexes (-1: an empty line).
    void addLine(const char* singer, std::vector<int> songs)
    {
        // The first song is the line's own id and the others go to moreSongs. {0, 1} gives id
        // ids[0] with kadj 0.5 and one further song ids[1] with kadj 1.0; the differing values
        // show later whose kadj was reported.
        ZBListItem line(songs.empty() || songs[0] < 0 ? -1 : ids[songs[0]]);
        line.singerName = ZBString(singer);
        line.kadj = 0.5f;
        for (size_t k = 1; k < songs.size(); ++k) line.moreSongs.push_back({ids[songs[k]], static_cast<float>(k)});
        rotation->insertItem(line, -1, false, true);
    }

    std::vector<std::string> singers()
    {
        std::vector<std::string> names;
        ZBListItem item;
        // getItemAt returns false past the last row, which ends the loop.
        for (int row = 0; rotation->getItemAt(row, &item); ++row) names.push_back(item.singerName.toStdString());
        return names;
    }

    std::vector<int> songsOf(int row)
    {
        ZBListItem line;
        rotation->getItemAt(row, &line);
        // The line's own song comes first, so index 0 here is song 0 for lineAction; an empty line
        // gives just {-1}.
        std::vector<int> out = {line.id};
        for (const ZBSingerSong& song : line.moreSongs) out.push_back(song.id);
        return out;
    }

    std::vector<int> ids;
    ZBList* rotation = nullptr;
};

}  // namespace

TEST_F(SingerLinesTest, RemovingTheLastSongRemovesOrEmptiesTheLine)
{
    addLine("Ann", {0});
    addLine("Bob", {1});
    // The arguments are the row, the song's index in the line, the number of songs (1 for an empty
    // line too), the action and whether a line may stay without songs. Action 6 removes the song;
    // as the last argument is true, Ann keeps her place with id -1.
    rotation->lineAction(0, 0, 1, 6, true);
    EXPECT_EQ(songsOf(0), std::vector<int>({-1}));
    EXPECT_EQ(singers(), std::vector<std::string>({"Ann", "Bob"}));
    rotation->lineAction(0, 0, 1, 6, true);  // the empty line itself goes now
    EXPECT_EQ(singers(), std::vector<std::string>({"Bob"}));
    // Without keeping empties, Bob's line goes together with his only song.
    rotation->lineAction(0, 0, 1, 6, false);
    EXPECT_TRUE(singers().empty());
}

TEST_F(SingerLinesTest, TurnOverSendsTheSingerToTheBottom)
{
    addLine("Ann", {0});
    addLine("Bob", {1, 2});
    addLine("Cid", {3});
    rotation->lineAction(0, 0, 1, 7, false);  // one song, no keepEmpty: the line goes, nothing moves
    EXPECT_EQ(singers(), std::vector<std::string>({"Bob", "Cid"}));
    rotation->lineAction(0, 0, 2, 7, false);  // two songs: the first goes, the line to the bottom
    EXPECT_EQ(singers(), std::vector<std::string>({"Cid", "Bob"}));
    EXPECT_EQ(songsOf(1), std::vector<int>({ids[2]}));

    // An empty line whose turn is over goes; the next singer keeps their place.
    addLine("Dee", {-1});
    // Dee is appended as row 2 and brought to row 0, so the line whose turn ends next is the empty
    // one.
    rotation->moveItemToTop(2);
    // Although empties may be kept, an already empty line goes and is not sent to the bottom.
    rotation->lineAction(0, 0, 1, 7, true);
    EXPECT_EQ(singers(), std::vector<std::string>({"Cid", "Bob"}));
}

TEST_F(SingerLinesTest, SongsMoveWithinTheLineAndWholeLinesMove)
{
    addLine("Ann", {0, 1, 2});
    addLine("Bob", {3});
    // Songs 0 and 1 change places across the boundary between the line's own id and moreSongs: {0,
    // 1, 2} becomes {1, 0, 2}.
    rotation->lineAction(0, 1, 3, 3, false);  // song 1 up: becomes the line's own song
    EXPECT_EQ(songsOf(0), std::vector<int>({ids[1], ids[0], ids[2]}));
    rotation->lineAction(0, 1, 3, 4, false);  // song 1 down
    EXPECT_EQ(songsOf(0), std::vector<int>({ids[1], ids[2], ids[0]}));
    // Index 2 is the last of three, so there is no song to swap with and the move passes to the
    // line as a whole.
    rotation->lineAction(0, 2, 3, 4, false);  // the last song down: the whole line moves
    EXPECT_EQ(singers(), std::vector<std::string>({"Bob", "Ann"}));
    rotation->lineAction(1, 0, 3, 3, false);  // song 0 up: the whole line moves up
    EXPECT_EQ(singers(), std::vector<std::string>({"Ann", "Bob"}));
    rotation->lineAction(0, 7, 3, 3, false);  // no such song: nothing changes
    EXPECT_EQ(songsOf(0), std::vector<int>({ids[1], ids[2], ids[0]}));
    rotation->lineAction(0, 0, 3, 5, false);
    EXPECT_EQ(singers(), std::vector<std::string>({"Bob", "Ann"}));
}

TEST_F(SingerLinesTest, CollapseAndOnStageMarks)
{
    addLine("Ann", {0});
    addLine("Bob", {1});
    rotation->lineAction(-1, 0, 1, 0, false);  // no cursor: nothing
    ZBListItem line;
    rotation->getItemAt(0, &line);
    EXPECT_FALSE(line.coll);
    rotation->setCursor(1, false);
    // For this action -1 means the cursor row, now 1, so Bob's line is the one that collapses.
    rotation->lineAction(-1, 0, 1, 0, false);
    rotation->getItemAt(1, &line);
    EXPECT_TRUE(line.coll);

    rotation->lineAction(1, 0, 1, 8, false);
    // The cursor is still on row 1, so a mark on row 0 proves that -1 does not mean the cursor for
    // this action.
    rotation->lineAction(-1, 0, 1, 8, false);  // -1: the first line
    int marked = 0;
    for (int row = 0; rotation->getItemAt(row, &line); ++row) marked += line.currentSinger ? 1 : 0;
    // Bob was marked just before, so a count of 1 shows that marking one singer clears the other.
    EXPECT_EQ(marked, 1);
    rotation->getItemAt(0, &line);
    EXPECT_TRUE(line.currentSinger);
}

TEST_F(SingerLinesTest, ApprovalsAndDenialsAreReported)
{
    addLine("Ann", {0, 1});
    addLine("Bob", {2});
    addLine("Cid", {3});
    // Row 2 is selected so that the denial below has a different line to spare.
    rotation->selectItem(2, 1);
    rotation->setSingerInfo(0, ZBString("Ann"), 0.5f, true);
    EXPECT_TRUE(rotation->getNeedsApproval(0));

    // Song index -1 covers the whole line: each song gets its own report, the line's own first
    // with the line's kadj.
    rotation->lineAction(0, -1, 2, 10, false);
    EXPECT_FALSE(rotation->getNeedsApproval(0));
    EXPECT_EQ(reports, std::vector<Report>({{true, ids[0], "/k0.mp3", "Ann", 0.5f}, {true, ids[1], "/k1.mp3", "Ann", 1.0f}}));

    reports.clear();
    rotation->lineAction(1, -1, 1, 11, false);  // deny: the line goes, the selected line stays
    EXPECT_EQ(reports, std::vector<Report>({{false, ids[2], "/k2.mp3", "Bob", 0.5f}}));
    EXPECT_EQ(singers(), std::vector<std::string>({"Ann", "Cid"}));

    // A line whose own track is not in the library reports nothing.
    reports.clear();
    // No track has id 999. The further song is a known one, to show that a failed lookup of the
    // own track silences the whole line.
    ZBListItem ghost(999);
    ghost.singerName = ZBString("Ghost");
    ghost.moreSongs.push_back({ids[0], 0});
    rotation->insertItem(ghost, -1, false, true);
    // Ann and Cid are left at rows 0 and 1, so the ghost is row 2.
    rotation->reportApproval(2, true, -1);
    EXPECT_TRUE(reports.empty());
}

TEST_F(SingerLinesTest, FindingSingersAndAddingSongs)
{
    addLine("Annabel", {0});
    addLine("ann", {1});
    addLine("Empty", {-1});
    // A prefix match would stop at "Annabel" in row 0.
    EXPECT_EQ(rotation->findSinger(ZBString("ANN")), 1);  // whole names, any case
    EXPECT_EQ(rotation->findSinger(ZBString("Anna")), -1);
    EXPECT_EQ(rotation->getSingerName(0).toStdString(), "Annabel");
    EXPECT_TRUE(rotation->getSingerName(7).isEmpty());

    ZBListItem song(ids[3]);
    song.kadj = -1.0f;
    rotation->addSongToSinger(song, 2, true);  // an empty line takes it as its own
    EXPECT_EQ(songsOf(2), std::vector<int>({ids[3]}));
    // A line that already has a song keeps it as its own and gets the new one at the end.
    rotation->addSongToSinger(song, 1, true);
    EXPECT_EQ(songsOf(1), std::vector<int>({ids[1], ids[3]}));
}
