/*
 * Works the karaoke rotation of a running headless program (next-singer button, adding, renaming,
 * dropping, removing) and checks what the list, deck A and the dialogs hold afterwards. The
 * fixture opens the side list on the rotation, with fixed rotation on and the keeping of empty
 * singers off; tests that need other settings set them per case. An action runs under the skin
 * lock, and the questions it raises are answered by answers.runPending() once the lock is gone, so
 * an answer has to be queued before that call. Dialogs pile up over a whole test, so checks
 * compare counts from before and after an action.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/ZBLanguage.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBKeyCodes.h"
#include "gui_nodes/ZBDragDropTrack.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/video/VideoControls.h"
#include "tests/main_dj/KaraokeShowFixture.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/RowMenuPick.h"

namespace {

constexpr const char* kNoSongsMessage = "Please add some songs in the Karaoke Singers Rotation list";
// Stand-ins for a line's song: its file is gone, or it lives in another platform's music library.
constexpr int kMissing = -1;
constexpr int kOtherLibrary = -2;

// Adds the rotation's own actions and readings to the running program of KaraokeShowTest. An
// ASSERT that fails inside one of these void helpers ends the helper, not the test that called it.
class KaraokeRotationTest : public KaraokeShowTest {
protected:
    // Turns a case's song number into a library track id. The two negative constants become tracks
    // with a location but nothing to play; other values index songs directly, so they must lie in
    // 0 to 3.
    int32_t songTrack(int song)
    {
        if (song == kMissing)
            return trackAt(temp / "gone.wav");
        if (song == kOtherLibrary)
            return trackAt("ipod-library://item/item.m4a?id=4711");
        return trackOf(songs[size_t(song)]);
    }
    // The inner block ends the skin lock before runPending(), which then handles the questions the
    // press left waiting.
    void pressNextSinger()
    {
        {
            ZBSkin::LockGuard guard(skin());
            ASSERT_TRUE(invoker().release("load_next_singer", -1));
        }
        answers.runPending();
    }
    // Counts over every question since the test began, each match adding 1 to the sum. A caller
    // therefore takes the count before a press and expects it to grow by one, or not at all.
    size_t noSongsMessages() const
    {
        size_t count = 0;
        for (const ZBDialogQuestion& question : answers.questions())
            count += question.kind == ZBDialogQuestion::Box && question.message == kNoSongsMessage;
        return count;
    }
    // Gives row numbers, not names, in ascending order. The result is a vector so that two lines
    // marked at once, or none, fail a comparison with a single expected row.
    static std::vector<int> onStageRows(ZBList* list)
    {
        std::vector<int> rows;
        const std::vector<ZBListItem> lines = list->getItems();
        for (size_t row = 0; row < lines.size(); ++row)
            if (lines[row].currentSinger)
                rows.push_back(int(row));
        return rows;
    }
    // Adds through the rotation as the list menu and drops do, the name answered first.
    void addForSinger(int32_t trackId, const std::string& answer)
    {
        // An empty answer stands for Cancel. The track is added with an empty singer name, so the
        // name on the line can come only from this queued answer.
        answerName(answer);
        {
            ZBSkin::LockGuard guard(skin());
            addTrackToKaraokeSingersRotationList(trackId, ZBString(), 1.5f, false, -1, -1, false, "test");
        }
        answers.runPending();
    }
};

// Each case fills the rotation, presses the button once and compares the song loaded, the row on
// stage and the order of the lines left.
TEST_F(KaraokeRotationTest, TheWalkLoadsTheFirstSingerThatCanSingAndDealsWithTheOthers)
{
    // "None" is -100 here because -1 and -2 already mean kMissing and kOtherLibrary, which
    // songTrack() would take as real entries for a further song.
    struct Line {
        const char* singer;
        int song;
        bool needsApproval = false;
        int nextSong = -100;   // a further song of the singer, when not -100
    };
    struct Case {
        const char* what;
        std::vector<Line> lines;
        int onDeck;             // the song deck A holds first; -100 none
        bool keepEmpty;
        int loads;              // the song that goes onto deck A; -100 none
        std::vector<std::string> after;
        int onStage = 0;        // the row marked as on stage and under the cursor once a song loads
    };
    // With keep-empty on, Ann's missing song sends her below Ben, so Ben sings from row 0 of {Ben,
    // Ann}. A line awaiting approval stays where it is, so there Ben sings from row 1. With two
    // missing songs, Ann moves down to give {Ben, Ann}, then Ben to give {Ann, Ben}: the order is
    // back where it began, and the walk has to stop there with the message instead of going round
    // again.
    const Case cases[] = {
        {"the song already on deck A is the first singer's: it loads again", {{"Ann", 0}, {"Ben", 1}}, 0, false,
         0, {"Ann", "Ben"}},
        {"a lone singer whose song is on deck A sings it", {{"Ann", 0}}, 0, false, 0, {"Ann"}},
        {"a line awaiting approval is never loaded", {{"Ann", 0, true}}, -100, false, -100, {"Ann"}},
        {"approval pending: the next singer sings", {{"Ann", 0, true}, {"Ben", 2}}, -100, false, 2, {"Ann", "Ben"},
         1},
        {"keep-empty off: the line of a missing song goes", {{"Ann", kMissing}, {"Ben", 1}}, -100, false, 1, {"Ben"}},
        {"keep-empty on: it moves to the bottom", {{"Ann", kMissing}, {"Ben", 2}}, -100, true, 2, {"Ben", "Ann"}},
        {"a missing first song gives way to the singer's next", {{"Ann", kMissing, false, 0}, {"Ben", 1}}, -100,
         false, 0, {"Ann", "Ben"}},
        {"another platform's library link counts as missing", {{"Ann", kOtherLibrary}, {"Ben", 1}}, -100, false, 1,
         {"Ben"}},
        {"only missing songs, kept: each moves once, then the message", {{"Ann", kMissing}, {"Ben", kMissing}},
         -100, true, -100, {"Ann", "Ben"}},
        {"an empty rotation", {}, -100, false, -100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setPreference("BMQKeepEmptySingers", c.keepEmpty ? 1 : 0);
        ZBList* list = rotation();
        list->clear();
        for (const Line& line : c.lines) {
            ZBListItem item = singerLine(line.singer, songTrack(line.song), line.needsApproval);
            if (line.nextSong != -100)
                item.moreSongs.push_back({songTrack(line.nextSong), 0});
            list->insertItem(item, -1, true, true);
        }
        // Starts the cursor on the last line. In the first case it stands on row 1, so finding it
        // on row 0 later shows that the press moved it. An empty list gives -1.
        list->setCursor(list->getCount() - 1, false);
        if (c.onDeck != -100) {
            ASSERT_TRUE(loadDeck(0, songs[size_t(c.onDeck)]));
            // Away from the start, so that loading the same file again shows.
            playFrom(0, 4 * kBlock);
            // Stops the deck 512 frames or a little more into the song; the pump lets the stop
            // take effect before the position is read.
            deckPlayers[0]->playPause(0);
            pump(kBlock);
            ASSERT_GT(deckPlayers[0]->getPosition(), 0.0);
        }
        // Deck A keeps what an earlier case loaded, so "nothing loads" is judged against the path
        // just before the press, not against an empty deck.
        const std::string before = loadedPath(0);
        const size_t messagesBefore = noSongsMessages();

        // The songs used here have at most 88,200 frames, far below the 882,000 above which the
        // program asks before replacing a playing song, so no answer needs queueing.
        pressNextSinger();
        if (c.loads == -100) {
            EXPECT_EQ(noSongsMessages(), messagesBefore + 1) << "the message";
            // The deck names a requested track at once, so the path can be compared right after
            // the press, without waiting for a load that should not come.
            EXPECT_EQ(loadedPath(0), before) << "nothing loads";
        } else {
            EXPECT_EQ(noSongsMessages(), messagesBefore);
            EXPECT_TRUE(awaitLoaded(0, songs[size_t(c.loads)])) << loadedPath(0);
            // Where the same song was already on the deck, path and length match the old load too.
            // Only the position, set above 0 before the press, tells that the file was loaded
            // again.
            EXPECT_TRUE(framesUntil([] { return deckPlayers[0]->getPosition() == 0.0; })) << "loaded afresh";
            EXPECT_EQ(onStageRows(list), std::vector<int>{c.onStage});
            EXPECT_EQ(list->getCursor(), c.onStage);
        }
        EXPECT_EQ(singers(list), c.after);
    }
}

// Presses the button through eight turns of four singers with two songs each, then once more with
// no song left.
TEST_F(KaraokeRotationTest, SingersTakeTurnsRoundAfterRoundAndTheTickerNamesWhoIsOnStage)
{
    getPreferences()->setStringZB("BMQCustomMessageNowAppearing", ZBString("Now appearing:"), false,
                                  ZBPreferences::Program);
    // Two songs each, chosen so that every press changes deck A's file.
    const std::vector<std::pair<const char*, std::vector<int>>> lines = {
        {"A", {0, 1}}, {"B", {1, 2}}, {"C", {2, 0}}, {"D", {0, 2}}};
    // The turns play songs 0, 1, 2, 0, 1, 2, 0, 2. No two neighbours are equal, so awaitLoaded(),
    // which goes by path and length, cannot be satisfied by the song of the turn before.
    for (const auto& [singer, songNumbers] : lines) {
        ZBListItem line = singerLine(singer, trackOf(songs[size_t(songNumbers[0])]));
        line.moreSongs.push_back({trackOf(songs[size_t(songNumbers[1])]), 0.0f});
        rotation()->insertItem(line, -1, true, true);
    }
    struct Turn {
        const char* onStage;
        int song;
        std::vector<std::string> rotationAfter;
    };
    // A singer's sung song leaves the line as the next singer is called; the line goes to the
    // bottom, or away once its last song is sung.
    const Turn turns[] = {
        {"A", 0, {"A", "B", "C", "D"}}, {"B", 1, {"B", "C", "D", "A"}}, {"C", 2, {"C", "D", "A", "B"}},
        {"D", 0, {"D", "A", "B", "C"}}, {"A", 1, {"A", "B", "C", "D"}}, {"B", 2, {"B", "C", "D"}},
        {"C", 0, {"C", "D"}},           {"D", 2, {"D"}},
    };
    const size_t messagesBefore = noSongsMessages();
    // On the second press A loses song 0 and moves down, which gives {B, C, D, A} with B on stage.
    // By the sixth, A has also sung song 1 and has nothing left, so the line goes and {B, C, D}
    // remains. The singer on stage is still in the list, at row 0, until the next press.
    for (const Turn& turn : turns) {
        SCOPED_TRACE(std::string("turn of ") + turn.onStage);
        pressNextSinger();
        EXPECT_TRUE(awaitLoaded(0, songs[size_t(turn.song)])) << loadedPath(0);
        EXPECT_EQ(singers(rotation()), turn.rotationAfter);
        EXPECT_EQ(onStageRows(rotation()), std::vector<int>{0});
        EXPECT_EQ(rotation()->getCursor(), 0) << "the highlight is on the singer on stage";
        const std::vector<ZBTickerItemSource> ticker = singerTickerItems(rotation());
        // Has to be an ASSERT: front() on an empty vector is undefined behaviour.
        ASSERT_FALSE(ticker.empty());
        // rfind() with position 0 can match only at the very start, so this tests a prefix. The "
        // (" after the name makes sure that the whole name has been compared.
        EXPECT_EQ(ticker.front().text.rfind(std::string("Now appearing: ") + turn.onStage + " (", 0), 0u)
            << ticker.front().text;
    }
    EXPECT_EQ(noSongsMessages(), messagesBefore);

    // The last song sung, nobody is left: the message, and nobody stays on stage.
    pressNextSinger();
    // The count was taken before the first turn, so this one message covers all nine presses. The
    // ninth also removes D, whose line was kept while the last song was on stage.
    EXPECT_EQ(noSongsMessages(), messagesBefore + 1);
    EXPECT_TRUE(singers(rotation()).empty());
}

// Covers a press that finishes one singer but finds no successor: the stage mark and the ticker
// must not stay with a line left in the list.
TEST_F(KaraokeRotationTest, NobodyLoadedLeavesNobodyOnStage)
{
    const int32_t song = trackOf(songs[0]);
    rotation()->insertItem(singerLine("Ann", song), -1, true, true);
    rotation()->insertItem(singerLine("Ben", song, true), -1, true, true);
    pressNextSinger();
    ASSERT_EQ(onStageRows(rotation()), std::vector<int>{0});
    // Ann's only song is sung and Ben still awaits approval: nobody sings next.
    const size_t messagesBefore = noSongsMessages();
    pressNextSinger();
    EXPECT_EQ(noSongsMessages(), messagesBefore + 1);
    // Ann's line goes although no song could be loaded after hers, while Ben's line stays in the
    // list, waiting for approval.
    EXPECT_EQ(singers(rotation()), std::vector<std::string>{"Ben"});
    EXPECT_TRUE(onStageRows(rotation()).empty());
    for (const ZBTickerItemSource& item : singerTickerItems(rotation()))
        EXPECT_EQ(item.text.find("Now appearing"), std::string::npos) << item.text;
}

// Pins the limit to the frame: 20 s at 44,100 Hz are 882,000 frames, and the question comes from
// 882,001 on.
TEST_F(KaraokeRotationTest, TheQuestionComesOnlyWithMoreThanTwentySecondsOnAirAndNoLeavesEverythingAsItWas)
{
    struct Case {
        const char* what;
        double framesLeft;
        bool asked;
        bool yes;
        bool loads;
    };
    const Case cases[] = {
        {"exactly 882,000 frames left: no question", 882000, false, false, true},
        {"882,001 left, no: nothing changes", 882001, true, false, false},
        {"882,001 left, yes: the singer loads", 882001, true, true, true},
    };
    const std::string longSong = songs[kLongSong];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rotation()->clear();
        rotation()->insertItem(singerLine("Ann", trackOf(songs[0])), -1, true, true);
        // A case that loaded Ann's song needs the long one put back. After the "no" case it is
        // still on the deck, so the last case goes straight to seeking.
        if (loadedPath(0) != longSong) {
            ASSERT_TRUE(loadDeck(0, longSong));
        }
        // The long song has 1,323,000 frames, so 882,001 left means position 440,999, and 882,000
        // left means 441,000.
        const double position = deckPlayers[0]->getLengthSamples() - c.framesLeft;
        playFrom(0, position);
        // Whole frame numbers of this size are exact in a double, so equality can be asked for.
        // playFrom() starts the deck without pumping afterwards, which keeps the position on this
        // frame until the press.
        ASSERT_EQ(deckPlayers[0]->getPosition(), position);
        ASSERT_TRUE(deckPlayers[0]->isPlaying());
        const size_t asked = questionsOf(ZBDialogQuestion::Message);
        // Queued only where a question is due, so no unused answer is left for a later case.
        if (c.asked)
            answers.queueAnswer({c.yes, -1, ""});

        pressNextSinger();
        EXPECT_EQ(questionsOf(ZBDialogQuestion::Message), asked + (c.asked ? 1 : 0));
        if (c.asked) {
            // The expected text is looked up by its id, so the check does not depend on the
            // language the program runs in.
            EXPECT_EQ(answers.questions().back().message,
                      getLanguageText(getTextId("txt_confirm_load_deck")).toStdString());
        }
        if (c.loads) {
            EXPECT_TRUE(awaitLoaded(0, songs[0])) << loadedPath(0);
        } else {
            EXPECT_EQ(loadedPath(0), longSong);
            EXPECT_TRUE(deckPlayers[0]->isPlaying());
            // The card is not pumped between the start and this check, so a deck left alone is
            // still on the same frame.
            EXPECT_EQ(deckPlayers[0]->getPosition(), position);
        }
        EXPECT_EQ(singers(rotation()), std::vector<std::string>{"Ann"});
        deckPlayers[0]->playPause(0);
        pump(kBlock);
    }
}

// Builds a rotation step by step and checks where each new singer lands, when a song joins an
// existing line and where the cursor ends.
TEST_F(KaraokeRotationTest, NewSingersFollowTheFixedRotationAndSongsJoinTheirSingersLine)
{
    // Add goes through the program and its name question, which makes the singer the last one
    // added. Older puts a line straight into the list, so the program does not count it as an
    // added singer.
    enum Kind { Add, Older, RemoveFirst };
    struct Step {
        Kind kind;
        const char* name;
        // Read for Add alone; an Older line is given song 0 whatever stands here.
        int song = 0;
    };
    struct Case {
        const char* what;
        bool fixed;
        std::vector<Step> steps;
        std::vector<std::string> singers;
        std::vector<size_t> moreSongs;
        int cursor;
    };
    // Fixed, the older lines give {Ann, Xia, Yan}; Ben goes in after Ann, the last singer added,
    // and Cid after Ben, so Cid ends at row 2 with the cursor. Not fixed, both go below Yan and
    // the cursor ends at row 4. Names match whatever their case, and the line keeps its first
    // spelling: "ANN" becomes a second song of "Ann".
    const Case cases[] = {
        {"a second song joins its singer's line", false, {{Add, "Ann", 0}, {Add, "ANN", 1}}, {"Ann"}, {1}, 0},
        {"also under fixed rotation", true, {{Add, "Ann", 0}, {Add, "Ben", 1}, {Add, "ann", 2}}, {"Ann", "Ben"},
         {1, 0}, 0},
        {"fixed: singers added in turn stay in that order after an older line", true,
         {{Add, "Ann", 0}, {Older, "Xia"}, {Older, "Yan"}, {Add, "Ben", 1}, {Add, "Cid", 2}},
         {"Ann", "Ben", "Cid", "Xia", "Yan"}, {0, 0, 0, 0, 0}, 2},
        {"not fixed: new singers go to the end", false,
         {{Add, "Ann", 0}, {Older, "Xia"}, {Older, "Yan"}, {Add, "Ben", 1}, {Add, "Cid", 2}},
         {"Ann", "Xia", "Yan", "Ben", "Cid"}, {0, 0, 0, 0, 0}, 4},
        {"the last new singer's line gone: the next goes to the end", true,
         {{Add, "Ann", 0}, {Older, "Xia"}, {RemoveFirst, ""}, {Older, "Yan"}, {Add, "Ben", 1}},
         {"Xia", "Yan", "Ben"}, {0, 0, 0}, 2},
        {"a cancelled name adds nothing", true, {{Add, "Ann", 0}, {Add, "", 1}}, {"Ann"}, {0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last added singer is remembered apart from the list, so clearing the rotation alone
        // could let one case decide where the next one's singers go.
        resetLastAddedSinger();
        rotation()->clear();
        setPreference("BMQEnableFixedRotation", c.fixed ? 1 : 0);
        for (const Step& step : c.steps) {
            if (step.kind == Add)
                addForSinger(trackOf(songs[size_t(step.song)]), step.name);
            else if (step.kind == Older)
                rotation()->insertItem(singerLine(step.name, trackOf(songs[0])), -1, true, true);
            else
                rotation()->removeItem(0, true);
        }
        EXPECT_EQ(singers(rotation()), c.singers);
        std::vector<size_t> more;
        for (const ZBListItem& line : rotation()->getItems()) {
            more.push_back(line.moreSongs.size());
            // addForSinger() passes 1.5f with each track, so the zero here is not simply a value
            // handed through. Older lines start at zero anyway.
            EXPECT_EQ(line.kadj, 0.0f) << "new lines start without key adjustment";
        }
        EXPECT_EQ(more, c.moreSongs);
        EXPECT_EQ(rotation()->getCursor(), c.cursor);
    }
}

// Runs the rename twice, first cancelled and then answered, and counts how often the overlays are
// refreshed.
TEST_F(KaraokeRotationTest, TheListMenuRenamesTheCursorLinesSingerAndRefreshesTheOverlays)
{
    int refreshes = 0;
    // The hook holds a reference to a local counter that ends with the test body. TearDown() takes
    // the hook away before it clears the lists, so no later change can reach the counter.
    setKaraokeOverlaysRefresh([&refreshes] { ++refreshes; });
    ZBListItem line = singerLine("Ann", trackOf(songs[0]));
    // Given a value other than 0 so that the rename can be seen to reset it.
    line.kadj = 2.0f;
    rotation()->insertItem(line, -1, true, true);
    rotation()->insertItem(singerLine("Ben", trackOf(songs[1])), -1, true, true);
    rotation()->setCursor(0, false);

    // The cancel comes first, so the second question must still offer "Ann"; had the empty answer
    // been stored, the offered name would show it.
    for (const std::string answer : {"", "Anne"}) {
        answerName(answer);
        {
            ZBSkin::LockGuard guard(skin());
            ASSERT_TRUE(pickRowMenuCommand(*dynamic_cast<ZBNodePlaylist*>(node("sidelist")), 130));
        }
        answers.runPending();
        const ZBDialogQuestion asked = answers.questions().back();
        EXPECT_EQ(asked.kind, ZBDialogQuestion::Text);
        EXPECT_EQ(asked.message, "Please enter the singer's name");
        EXPECT_EQ(asked.caption, "Singer's name");
        // Stops the test before choices[0] is read from an empty vector.
        ASSERT_EQ(asked.choices.size(), 1u);
        EXPECT_EQ(asked.choices[0], "Ann") << "the line's name is offered";
    }
    EXPECT_EQ(singers(rotation()), (std::vector<std::string>{"Anne", "Ben"}));
    EXPECT_EQ(rotation()->getItems().front().kadj, 0.0f);
    EXPECT_EQ(refreshes, 1) << "the cancelled rename changed nothing";
}

// Follows a dropped track from the side list through the name question to its new line, with the
// log showing which route it took.
TEST_F(KaraokeRotationTest, ARowDroppedOnTheSideListJoinsTheRotationWithTheAnsweredName)
{
    const int32_t id = trackOf(songs[1]);
    rotation()->insertItem(singerLine("Ann", trackOf(songs[0])), -1, true, true);
    auto* sidelist = dynamic_cast<ZBNodePlaylist*>(node("sidelist"));
    ASSERT_NE(sidelist, nullptr);
    answerName("Dee");
    // The capture spans both the drop and the answered question, since either may write the lines
    // looked for below.
    const std::string log = capturedLog([&] {
        {
            ZBSkin::LockGuard guard(skin());
            // Dropped below the rows: no line under the pointer lends its singer.
            ASSERT_TRUE(sidelist->onDrop(std::make_shared<ZBDragDropTrack>(nullptr, ZBListItem(id), 0), 20, 400,
                                         false));
        }
        answers.runPending();
    });
    // The singer is still empty in this entry: a drop below the rows brings no name, so the
    // program has to ask for it.
    EXPECT_TRUE(logContains(log, "addTrackToKaraokeSingersRotationList(playlistOnDrop) trackId=" + std::to_string(id) +
                                     ", singer='' keyAdjust=0.00, needsApproval=0, rowToEdit=-1"))
        << log;
    EXPECT_TRUE(logContains(log, "fixedRotation=1")) << log;
    EXPECT_EQ(singers(rotation()), (std::vector<std::string>{"Ann", "Dee"}));
    EXPECT_EQ(rotation()->getItems().back().id, id);
    // The answered name is also remembered as the last singer added, which is what places the next
    // new singer under fixed rotation.
    EXPECT_EQ(lastAddedSingerName().toStdString(), "Dee");
}

// Sends rows from the main list to the side list with Enter, first to the rotation and then to the
// Automix list, where the rules for asking differ.
TEST_F(KaraokeRotationTest, AddToSidelistAsksKaraokeSongsForTheirSinger)
{
    ZBList* collection = specialList(ZBNodeBrowser::Collection);
    ASSERT_NE(collection, nullptr);
    collection->clear();
    // Media type 2 is what makes this row ask for a singer. No file is created at the path; the
    // row is only copied between lists, not played.
    const int32_t karaoke = trackAt(temp / "karaoke.mp3", 2);
    const int32_t plain = trackOf(songs[0]);
    collection->insertItem(ZBListItem(karaoke), -1, true, true);
    collection->insertItem(ZBListItem(plain), -1, true, true);
    auto* playlist = dynamic_cast<ZBNodePlaylist*>(node("playlist"));
    ASSERT_NE(playlist, nullptr);
    ZBList* automix = specialList(ZBNodeBrowser::Automix);
    {
        ZBSkin::LockGuard guard(skin());
        playlist->setList(collection);
    }
    // Puts the cursor on a row, presses Enter and lets the queued answer through. Selected rows
    // take precedence over the cursor, as the last press below shows.
    auto enterOnRow = [&](int32_t row) {
        collection->setCursor(row, false);
        {
            ZBSkin::LockGuard guard(skin());
            ASSERT_TRUE(playlistKeyCallback(ZBKeyEnter, 0, playlist, 0));
        }
        answers.runPending();
    };

    // The rotation: the singer's name goes with a new line.
    answerName("Eve");
    enterOnRow(0);
    EXPECT_EQ(singers(rotation()), std::vector<std::string>{"Eve"});

    // A plain side list: karaoke rows ask for their singer (a cancel leaves the name empty), others
    // go as they are.
    {
        // Index 0 switches the side list to Automix; SetUp() chose the rotation with index 1.
        ZBSkin::LockGuard guard(skin());
        FSidelistDropdownOnChange(0, 0, -1, nullptr);
    }
    ASSERT_EQ(listOfListNode(node("sidelist")), automix);
    // Taken after Eve's question, so that only those raised by the Automix list are counted.
    const size_t asked = answers.questions().size();
    answerName("Fay");
    enterOnRow(0);
    answerName("");
    enterOnRow(0);
    enterOnRow(1);
    EXPECT_EQ(answers.questions().size(), asked + 2) << "only the karaoke rows asked";
    // A cancel still adds the row here, with an empty name, whereas in the rotation a cancelled
    // name adds nothing.
    EXPECT_EQ(singers(automix), (std::vector<std::string>{"Fay", "", ""}));
    std::vector<int32_t> ids;
    for (const ZBListItem& item : automix->getItems())
        ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<int32_t>{karaoke, karaoke, plain}));

    // Selected rows are copied as they are.
    collection->selectItem(0, 1);
    collection->selectItem(1, 1);
    enterOnRow(0);
    // Three lines were there and both selected rows are added, although the cursor is on just one.
    // The karaoke row among them raises no question this time.
    EXPECT_EQ(automix->getCount(), 5);
    EXPECT_EQ(answers.questions().size(), asked + 2);
}

// Presses Remove once with a cursor and no selection, then once with both.
TEST_F(KaraokeRotationTest, RemoveTakesTheSelectionElseTheCursorRowWithoutAPlaceholderLine)
{
    for (const char* singer : {"Ann", "Ben", "Cid", "Dee"})
        rotation()->insertItem(singerLine(singer, trackOf(songs[0])), -1, true, true);
    // Makes the side list the active list, so that Remove has the rotation to work on.
    activeListNode = node("sidelist");
    // Returns what the program logged during the press, so that each caller can look for the
    // placeholder line in it.
    auto pressRemove = [&] {
        return capturedLog([&] {
            ZBSkin::LockGuard guard(skin());
            ASSERT_TRUE(invoker().press("remove", -1));
        });
    };
    rotation()->setCursor(1, false);
    EXPECT_FALSE(logContains(pressRemove(), "TODO: IMPLEMENT ME"));
    EXPECT_EQ(singers(rotation()), (std::vector<std::string>{"Ann", "Cid", "Dee"}));
    rotation()->selectItem(0, 1);
    rotation()->selectItem(2, 1);
    // The cursor is put on Cid at row 1, between the selected Ann and Dee. Cid being the one left
    // shows that the selection wins and that the cursor row is not removed along with it.
    rotation()->setCursor(1, false);
    EXPECT_FALSE(logContains(pressRemove(), "TODO: IMPLEMENT ME"));
    EXPECT_EQ(singers(rotation()), std::vector<std::string>{"Cid"});
}

}  // namespace
