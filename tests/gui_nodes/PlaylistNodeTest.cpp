/*
 * Exercises the playlist node through its public calls, with real lists and library tracks and
 * mostly with no window of its own: rows are either painted by frame() or recorded by a pen that
 * keeps texts and colours. A typical test builds a node and a list through the fixture, binds them
 * under the skin lock, draws a frame so that the table view takes the content over, then sends
 * input or a drop and reads back list, cursor and scroll position. Callbacks write into
 * function-local static vectors, which outlive a single test and so have to be emptied before each
 * one. Several tests delete a list on purpose while a node has only just let go of it, and count
 * on AddressSanitizer to report a late read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cmath>
#include <thread>

#include "common/ZBAppFolders.h"
#include "gui/ZBDragDropCustomData.h"
#include "gui/ZBKeyCodes.h"
#include "gui/ZBSingerNameDialog.h"
#include "gui/ZBSingersList.h"
#include "gui/ZBTableView.h"
#include "gui_nodes/ZBDragDropTrack.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "tests/common/TempFolder.h"
#include "tests/gui_nodes/NodeTestSupport.h"
#include "tests/gui_nodes/PlaylistNodeTestSupport.h"

namespace {

using nodetest::attributesOf;

// Place and size of the main node within the skin. Pointer events are sent in skin coordinates and
// therefore add kLeft and kTop, while onDrop and processEvent are called on the node itself and
// take positions relative to its corner.
constexpr float kLeft = 100, kTop = 100, kWidth = 400, kHeight = 300;

// A payload that is not a track.
class OtherPayload : public ZBDragDropCustomData {
public:
    using ZBDragDropCustomData::ZBDragDropCustomData;
    // The type name differs from that of a track payload, and the object is not a ZBDragDropTrack
    // either, so the node has to turn it down even where tracks are welcome.
    const char* getTypeName() const override { return "other"; }
};

// One call of rowClickCallback. The position is relative to the tapped row vertically and to the
// node horizontally, which the tap test checks.
struct RowTap {
    int32_t row;
    float x, y;
    ZBDrawNode* node;
};
std::vector<RowTap>& rowTaps()
{
    // The recorder below is a free function without captures, so its results need storage it can
    // reach by itself. The static lives as long as the process, so the entries of one test would
    // show up in the next without the clearing in SetUp.
    static std::vector<RowTap> taps;
    return taps;
}
void recordRowTap(int32_t row, float x, float y, ZBDrawNode* node)
{
    rowTaps().push_back({row, x, y, node});
}

struct ControlCall {
    int32_t value, param, deck;
};
std::vector<ControlCall>& controlCalls()
{
    static std::vector<ControlCall> calls;
    return calls;
}
// Serves both doubleClickCallback and focusCallback, which share this signature. The value is the
// cursor row for a double click and 1 or 0 for focus gained or lost, so the tests tell the calls
// apart by their order.
void recordControl(int32_t value, int32_t param, int32_t deck, ZBDrawNode*)
{
    controlCalls().push_back({value, param, deck});
}

std::vector<int32_t>& keysPassedOn()
{
    static std::vector<int32_t> keys;
    return keys;
}
// Answers true so that a key passed on counts as handled; the result of processEvent then shows
// whether the callback was reached.
bool recordKey(int32_t keyCode, int32_t, ZBDrawNode*, int32_t)
{
    keysPassedOn().push_back(keyCode);
    return true;
}

// Adds to the shared playlist fixture the emptied recorders and three helpers that take the skin
// lock around a direct call on the node. A caller that already holds a LockGuard calls the node
// itself instead, as the focus test does.
class PlaylistNodeTest : public PlaylistFixture {
protected:
    void SetUp() override
    {
        PlaylistFixture::SetUp();
        rowTaps().clear();
        controlCalls().clear();
        keysPassedOn().clear();
    }

    // A node showing a list of count tracks, drawn once.
    ZBNodePlaylist* shownList(int count, ZBList** listOut = nullptr, std::vector<int>* idsOut = nullptr)
    {
        // Rows of exactly 42 pixels are what the tests' arithmetic rests on: row n starts at n *
        // 42, so a tap at 3 * 42 + 14 lies 14 pixels into row 3.
        ZBNodePlaylist* node = addNode(kLeft, kTop, kWidth, kHeight, attributesOf({{"linesize", "42"}}));
        ZBList* list = makeList();
        const std::vector<int> ids = fill(list, count);
        {
            // The list is handed over under the skin lock, and the inner scope releases the lock
            // before the frame is drawn.
            ZBSkin::LockGuard guard(*skin);
            node->setList(list);
        }
        // The table view has its content height and cells only after a draw, so a test can use
        // both as soon as this helper returns.
        frame();
        if (listOut)
            *listOut = list;
        if (idsOut)
            *idsOut = ids;
        return node;
    }

    bool drop(ZBNodePlaylist* node, ZBDropPayload payload, float y, bool query)
    {
        // The y given here is relative to the node, with x fixed at 20. With query set, the node
        // only answers whether it would accept the payload and leaves the lists as they are;
        // callers keep their own shared pointer and can pass the same payload again for the real
        // drop.
        ZBSkin::LockGuard guard(*skin);
        return node->onDrop(std::move(payload), 20, y, query);
    }

    bool key(ZBNodePlaylist* node, int32_t code, int32_t modifiers = 0)
    {
        ZBSkin::LockGuard guard(*skin);
        // Only the key code and the modifiers carry information here; the pointer and MIDI
        // arguments stay at neutral values. The result tells whether the node or its key callback
        // handled the key.
        return node->processEvent(ZBNodeEventKey, 0, 0, 0, -1, code, modifiers, -1, -1, -1, kZBNodeEventTag, -1);
    }
};

// --- Sizes ---------------------------------------------------------------------------------------------

TEST_F(PlaylistNodeTest, LineSizeAndFontAdjustGiveTheRowHeights)
{
    // Without a linesize attribute a row is 42 pixels high. The compact height is 0.45 of the row
    // height, rounded: 42 * 0.45 = 18.9 gives 19. For the small node a linesize of 8 is raised to
    // 10 first, and 10 * 0.45 = 4.5.
    ZBNodePlaylist* standard = addNode(0, 0, 400, 300, attributesOf({{"fontsize", "12"}}));
    EXPECT_EQ(standard->getRowHeightPx(), 42);
    EXPECT_EQ(standard->getCompactRowHeight(), 19);   // lrintf(18.9)
    ZBNodePlaylist* small = addNode(0, 0, 400, 300, attributesOf({{"linesize", "8"}}));
    EXPECT_EQ(small->getRowHeightPx(), 10);
    EXPECT_EQ(small->getCompactRowHeight(), 4);   // 4.5 rounds to the even neighbour

    // The cases run in order on one node, so a relative step starts from the adjustment the case
    // before left behind: -4 and then -3 would be -7 and is held at -5, and -5 followed by +2
    // gives -3. Each step changes the factor by a tenth, so -3 means 0.7: the row is 42 * 0.7 =
    // 29.4, thus 29, and the font 12 * 0.7 = 8.4.
    struct Case {
        int32_t step;
        bool relative;
        int32_t adjust, rowHeight, compact;
        float fontSize;
    } cases[] = {
        {7, false, 5, 63, 28, 18.0f},     // factor 1.5
        {-4, false, -4, 25, 11, 7.2f},    // factor 0.6
        {-3, true, -5, 21, 9, 6.0f},      // kept within -5..5
        {0, true, 0, 42, 19, 12.0f},      // 0 resets, relative or not
        {-5, false, -5, 21, 9, 6.0f},
        {2, true, -3, 29, 13, 8.4f},
    };
    for (const Case& c : cases) {
        standard->setFontAdjust(c.step, c.relative);
        EXPECT_EQ(standard->getFontAdjust(), c.adjust) << c.step;
        EXPECT_EQ(standard->getRowHeightPx(), c.rowHeight) << c.step;
        EXPECT_EQ(standard->getCompactRowHeight(), c.compact) << c.step;
        // The font size stays a fraction and is not rounded as the heights are, so the comparison
        // allows for float error.
        EXPECT_NEAR(standard->getFontSizePx(), c.fontSize, 1e-4) << c.step;
    }
    ZBList* list = makeList();
    fill(list, 3);
    {
        ZBSkin::LockGuard guard(*skin);
        standard->setList(list);
    }
    frame();
    // The last case left the adjustment at -3, hence rows of 29 pixels and 87 in all; this shows
    // that the table view uses the adjusted height and not the skin's 42.
    EXPECT_EQ(standard->getTableView()->getContentHeight(), 3 * 29);
}

TEST_F(PlaylistNodeTest, ColoursDefaultAsTheSkinLeavesThem)
{
    // Only the font colour is given. Tags 0 and 10 fall back to it, while tag 4 has a colour of
    // its own that the font colour does not replace.
    ZBNodePlaylist* node = addNode(0, 0, 400, 300, attributesOf({{"fontcolor", "#102030"}}));
    EXPECT_EQ(node->getTagColour(0), colourOf("#102030"));
    EXPECT_EQ(node->getTagColour(4), colourOf("#8aff00"));
    EXPECT_EQ(node->getTagColour(10), colourOf("#102030"));
    EXPECT_EQ(node->getFontName().toStdString(), "Arial");
    EXPECT_TRUE(node->getDisplayOption());
    // No list has been handed over yet, and -1 stands for that state.
    EXPECT_EQ(node->getListMode(), -1);
}

// --- List binding ----------------------------------------------------------------------------------------

TEST_F(PlaylistNodeTest, TheLastListHandedOverIsShownAndAloneObserved)
{
    ZBNodePlaylist* node = addNode(kLeft, kTop, kWidth, kHeight, attributesOf({{"linesize", "42"}}));
    ZBList* first = makeList();
    ZBList* second = makeList();
    fill(first, 3);
    fill(second, 5);
    {
        // Both lists are set under one lock with no frame between them, so the first is replaced
        // before it was ever drawn.
        ZBSkin::LockGuard guard(*skin);
        node->setList(first);
        node->setList(second);
    }
    EXPECT_EQ(node->getList(), second);
    EXPECT_EQ(node->getPendingList(), nullptr);
    frame();
    EXPECT_EQ(node->getTableView()->getContentHeight(), 5 * 42);
    // The count is taken after the frame that showed the second list, so that only reloads caused
    // by the inserts below are measured.
    const int64_t reloads = node->getReloadCount();
    first->insertItem(ZBListItem(addTrack("a", "b")), -1, true, true);
    frame();
    EXPECT_EQ(node->getReloadCount(), reloads);   // no longer told
    // The same insert on the list now shown must cost exactly one reload, which proves that the
    // silence of the first list comes from the unbinding and not from inserts being ignored.
    second->insertItem(ZBListItem(addTrack("a", "b")), -1, true, true);
    frame();
    EXPECT_EQ(node->getReloadCount(), reloads + 1);
    EXPECT_EQ(node->getTableView()->getContentHeight(), 6 * 42);
}

TEST_F(PlaylistNodeTest, AListDeletedRightAfterItsReplacementIsNeverReadAgain)
{
    ZBList* old = nullptr;
    // Eight rows against two in the replacement: row 5, tapped below, exists only in the old list,
    // so a tap that still went by the old content would be recorded.
    ZBNodePlaylist* node = shownList(8, &old);
    node->rowClickCallback = recordRowTap;
    ZBList* replacement = makeList();
    fill(replacement, 2);
    {
        // The browser's order: the new list is handed over, then the old one is deleted.
        ZBSkin::LockGuard guard(*skin);
        node->setList(replacement);
    }
    // No frame is drawn between the handover and this delete. The node must therefore have dropped
    // every pointer to the old list within setList and cannot leave that to the next draw.
    deleteList(old);
    // Input before the next frame and the frame itself; AddressSanitizer sees any read of the
    // deleted list.
    pointer(ZBNodeEventPointerDown, kLeft + 50, kTop + 5 * 42 + 5);
    pointer(ZBNodeEventPointerUp, kLeft + 50, kTop + 5 * 42 + 5, 0, false);
    frame();
    EXPECT_EQ(node->getTableView()->getContentHeight(), 2 * 42);
    EXPECT_TRUE(rowTaps().empty()) << "row 5 is gone with the old list";
    {
        ZBSkin::LockGuard guard(*skin);
        node->setList(nullptr);   // null empties the view
    }
    // The same order as before, this time with no successor: once setList(nullptr) has returned,
    // the list may go at once.
    deleteList(replacement);
    pointer(ZBNodeEventPointerDown, kLeft + 50, kTop + 5);
    pointer(ZBNodeEventPointerUp, kLeft + 50, kTop + 5, 0, false);
    frame();
    EXPECT_EQ(node->getTableView()->getContentHeight(), 0);
    // With no list there is no cursor to ask for, and the node answers -1 instead of reading a
    // list.
    EXPECT_EQ(node->getCursorRow(), -1);
    EXPECT_TRUE(rowTaps().empty());
}

TEST_F(PlaylistNodeTest, NotificationsOfAFrameGiveOneReloadAndTheScroll)
{
    ZBList* list = nullptr;
    ZBNodePlaylist* node = shownList(100, &list);
    // Moving the cursor with false does not scroll: the position checked after the frame is still
    // 0. That leaves the scroll below to the notifications alone.
    list->setCursor(60, false);
    frame();
    const int64_t reloads = node->getReloadCount();
    EXPECT_EQ(node->getTableView()->getVerticalPosition(), 0);
    // Three different notifications arrive before a single draw. They are remembered and worked
    // off together in the next frame, so the reload is counted once and the scroll to the cursor
    // is not lost by it.
    node->notify(2);
    node->notify(0);
    node->notify(1);
    frame();
    EXPECT_EQ(node->getReloadCount(), reloads + 1);
    // Row 60 starts at 60 * 42 = 2520 and the view is 300 high, so any position above 2220 brings
    // the top of that row into sight. The test leaves open where in the view the row ends up.
    EXPECT_GT(node->getTableView()->getVerticalPosition(), 60 * 42 - kHeight);
    node->notify(7);   // unknown: logged, nothing set
    frame();
    EXPECT_EQ(node->getReloadCount(), reloads + 1);
}

TEST_F(PlaylistNodeTest, AWorkerFillingTheListCostsAtMostOneReloadPerFrame)
{
    ZBList* list = nullptr;
    ZBNodePlaylist* node = shownList(0, &list);
    const int id = addTrack("Worker", "Song");
    std::atomic<bool> done{false};
    // The worker inserts without taking the skin lock while this thread draws, so the list has to
    // bear being changed during a frame, and its notifications arrive from a foreign thread.
    std::thread worker([&] {
        for (int n = 0; n < 10000; ++n)
            list->insertItem(ZBListItem(id), -1, true, true);
        done.store(true);
    });
    int frames = 0;
    bool atMostOne = true;
    // The second condition makes the loop run at least once, even if the worker is done before the
    // first check; otherwise nothing would be measured.
    while (!done.load() || frames == 0) {
        const int64_t before = node->getReloadCount();
        frame();
        atMostOne = atMostOne && node->getReloadCount() - before <= 1;
        ++frames;
    }
    // Inserts may have landed after the last frame of the loop. Joining first and drawing once
    // more makes sure that the final height covers all 10000 rows.
    worker.join();
    frame();
    EXPECT_TRUE(atMostOne);
    // Besides the frames counted in the loop there is one in shownList and one after the join,
    // which gives the 2 on top.
    EXPECT_LE(node->getReloadCount(), frames + 2);
    EXPECT_EQ(node->getTableView()->getContentHeight(), 10000 * 42);
}

TEST_F(PlaylistNodeTest, TheBrowserAndItsListViewsGoInEitherOrder)
{
    for (bool viewsFirst : {true, false}) {
        // These nodes are built directly and owned by the test, because the order of destruction
        // is the very thing under test.
        auto browser = std::make_unique<ZBNodeBrowser>(nullptr, nullptr, 1.0f, -1, -1);
        auto main = std::make_unique<ZBNodePlaylist>(nullptr, nullptr, 1.0f, -1, -1);
        auto side = std::make_unique<ZBNodePlaylist>(nullptr, nullptr, 1.0f, -1, -1);
        browser->setPlaylists(main.get(), side.get());
        // setPlaylists binds the browser's own collection list to the main view, so from here on
        // the view points at something the browser owns.
        EXPECT_EQ(main->getList(), browser->getSpecialList(ZBNodeBrowser::Collection));
        if (viewsFirst) {
            // The skin destroys its controls in table order: the lists' nodes before the browser.
            main.reset();
            side.reset();
            // A view that goes first has to sign off from the browser, or the browser's destructor
            // would reach into a dead node.
            EXPECT_EQ(browser->getMainList(), nullptr);
            browser.reset();
        } else {
            browser.reset();
            // In the other order the browser takes its lists out of the views before they go, so
            // the views are left without a list and can be destroyed later.
            EXPECT_EQ(main->getList(), nullptr);
            main.reset();   // AddressSanitizer sees any use of the browser's lists, now gone
            side.reset();
        }
    }
}

// --- Drops -------------------------------------------------------------------------------------------------

TEST_F(PlaylistNodeTest, ARowDraggedWithinTheListMovesToTheHalfItIsDroppedOn)
{
    // The middle of a 42 pixel row decides: the upper 21 pixels insert before it, the rest after
    // it. Row 2 is dragged each time, and taking it out moves the later rows up by one. So 5 * 42
    // + 30 means before row 6 and ends at 5, 5 * 42 + 10 means before row 5 and ends at 4, while 1
    // * 42 + 5 lies above the source and stays 1.
    struct Case {
        float y;
        int32_t landsAt;
    } cases[] = {{5 * 42 + 30, 5}, {5 * 42 + 10, 4}, {1 * 42 + 5, 1}, {0 + 5, 0}};
    // Every case gets a fresh node and list, since the move changes the order that the expected
    // positions are counted in.
    for (const Case& c : cases) {
        ZBList* list = nullptr;
        std::vector<int> ids;
        ZBNodePlaylist* node = shownList(8, &list, &ids);
        ZBListItem item;
        ASSERT_TRUE(list->getItemAt(2, &item));
        // The payload names the node it is dropped on as its source; this is what makes the drop a
        // move within the list and not an insert.
        auto payload = std::make_shared<ZBDragDropTrack>(node, item, 2);
        EXPECT_TRUE(drop(node, payload, c.y, true));
        EXPECT_EQ(idsOf(list), ids) << "a query changes nothing";
        EXPECT_TRUE(drop(node, payload, c.y, false));
        EXPECT_EQ(idsOf(list)[size_t(c.landsAt)], ids[2]) << c.y;
        // The cursor goes along with the moved row to its new place.
        EXPECT_EQ(list->getCursor(), c.landsAt) << c.y;
    }
}

TEST_F(PlaylistNodeTest, SelectedRowsDroppedOnTheSideListAreAppended)
{
    ZBList* source = nullptr;
    std::vector<int> ids;
    ZBNodePlaylist* playlist = shownList(6, &source, &ids);
    ZBNodePlaylist* sidelist = addNode(600, 100, 300, 300);
    // The queue starts with two tracks, so appending can be told from inserting at the top.
    ZBList* automix = makeList(212);
    const std::vector<int> queued = fill(automix, 2);
    {
        ZBSkin::LockGuard guard(*skin);
        sidelist->setList(automix);
        sidelist->setTrackDropMode(true);
    }
    frame();
    for (int row : {1, 3, 4})
        source->selectItem(row, 1);
    ZBListItem item;
    ASSERT_TRUE(source->getItemAt(0, &item));
    // The row under the pointer is row 0, which is not selected. The selected rows 1, 3 and 4 are
    // taken in its place and in list order, and row 0 itself is not added.
    auto payload = std::make_shared<ZBDragDropTrack>(playlist, item, 0);
    EXPECT_TRUE(drop(sidelist, payload, 5, true));
    EXPECT_EQ(idsOf(automix), queued);
    EXPECT_TRUE(drop(sidelist, payload, 5, false));   // dropped on the first row, appended all the same
    // Nothing is removed from or inserted between the queued tracks; the three selected ones
    // follow behind them.
    EXPECT_EQ(idsOf(automix), (std::vector<int>{queued[0], queued[1], ids[1], ids[3], ids[4]}));
}

TEST_F(PlaylistNodeTest, ASingleTrackFromAnotherNodeIsInsertedWhereItIsDropped)
{
    ZBList* source = nullptr;
    std::vector<int> ids;
    ZBNodePlaylist* playlist = shownList(4, &source, &ids);
    ZBNodePlaylist* sidelist = addNode(600, 100, 300, 300);
    ZBList* target = makeList(212);
    const std::vector<int> before = fill(target, 3);
    {
        ZBSkin::LockGuard guard(*skin);
        sidelist->setList(target);
    }
    frame();
    ZBListItem item;
    ASSERT_TRUE(source->getItemAt(2, &item));
    // Nothing is selected in the source list, so the payload's own item is what gets inserted.
    auto payload = std::make_shared<ZBDragDropTrack>(playlist, item, 2);

    // Refused while the track-drop mode is off, and for a payload that is no track.
    EXPECT_FALSE(drop(sidelist, payload, 50, true));
    EXPECT_FALSE(drop(sidelist, payload, 50, false));
    sidelist->setTrackDropMode(true);
    EXPECT_FALSE(drop(sidelist, std::make_shared<OtherPayload>(playlist), 50, false));
    EXPECT_FALSE(drop(sidelist, nullptr, 50, false));
    // None of the four refused drops may have left a trace, whether the cause was the mode, the
    // type or an empty payload.
    EXPECT_EQ(idsOf(target), before);

    // 42 + 30 = 72 lies 30 pixels into row 1, past its middle, so the track goes in before row 2
    // and becomes the new row 2. The cursor follows it there.
    EXPECT_TRUE(drop(sidelist, payload, 42 + 30, false));   // lower half of row 1
    EXPECT_EQ(idsOf(target), (std::vector<int>{before[0], before[1], ids[2], before[2]}));
    EXPECT_EQ(target->getCursor(), 2);

    // A track the library no longer has is refused, for a query too.
    ZBListItem gone(999999);
    // The payload is a proper track payload this time, and only the lookup of its id in the
    // library fails.
    auto missing = std::make_shared<ZBDragDropTrack>(playlist, gone, 0);
    EXPECT_FALSE(drop(sidelist, missing, 5, true));
    EXPECT_FALSE(drop(sidelist, missing, 5, false));
    EXPECT_EQ(target->getCount(), 4);
}

TEST_F(PlaylistNodeTest, AKaraokeTrackAsksForItsSingerAfterTheDrop)
{
    ZBNodePlaylist* playlist = addNode(kLeft, kTop, kWidth, kHeight);
    ZBNodePlaylist* sidelist = addNode(600, 100, 300, 300);
    ZBList* target = makeList(212);
    {
        ZBSkin::LockGuard guard(*skin);
        sidelist->setList(target);
        sidelist->setTrackDropMode(true);
    }
    frame();
    const int karaoke = addTrack("Band", "Song", [](TZBDatabaseTrack& record) { record.mediatype = 2; });
    // The answer is queued before the drop, ready for the dialog that opens later from runPending.
    answers.queueAnswer({true, -1, "Ann"});
    EXPECT_TRUE(drop(sidelist, std::make_shared<ZBDragDropTrack>(playlist, ZBListItem(karaoke), 0), 5, false));
    EXPECT_TRUE(answers.questions().empty()) << "no question while the drop holds the skin lock";
    // The drop has already reported success although the list is still empty: true means accepted
    // here, and the track follows once the name is known.
    EXPECT_EQ(target->getCount(), 0);
    // The postponed work runs now, outside the skin lock: it asks the question and then inserts
    // the track with the answered name.
    answers.runPending();
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].message, "Singer's name");
    EXPECT_EQ(answers.questions()[0].caption, "Please enter the singer's name");
    ZBListItem added;
    ASSERT_TRUE(target->getItemAt(0, &added));
    EXPECT_EQ(added.id, karaoke);
    EXPECT_EQ(added.singerName.toStdString(), "Ann");
    // The answered name joins the singers the name dialog offers.
    const auto& remembered = ZBSingerNameDialog::getSingersList().getEntries();
    EXPECT_TRUE(std::any_of(remembered.begin(), remembered.end(),
                            [](const ZBSingerEntry& entry) { return entry.name.toStdString() == "Ann"; }));

    // The list went before the question was answered: nothing is touched.
    ASSERT_TRUE(drop(sidelist, std::make_shared<ZBDragDropTrack>(playlist, ZBListItem(karaoke), 0), 5, false));
    {
        ZBSkin::LockGuard guard(*skin);
        sidelist->setList(nullptr);
    }
    // The question is still waiting while its target list is taken from the view and deleted. The
    // postponed step must notice this and not use the pointer it was started for; there is nothing
    // left to compare afterwards, so a wrong access shows only as a memory error.
    deleteList(target);
    answers.queueAnswer({true, -1, "Bob"});
    answers.runPending();

    // Written now into this test program's data folder, so that the end of the process has
    // nothing left to write.
    std::filesystem::create_directories(getDatabaseFolder().toStdString());
    EXPECT_TRUE(saveSingersListIfChanged());
}

// The arguments of one call to the rotation service. Singer and caller are copied into strings
// because they arrive as a reference and a bare pointer, which need not be valid after the call.
struct RotationAdd {
    int32_t trackId;
    std::string singer;
    float keyAdjust;
    bool needsApproval;
    int32_t addBefore;
    std::string caller;
};
std::vector<RotationAdd>& rotationAdds()
{
    static std::vector<RotationAdd> adds;
    return adds;
}

TEST_F(PlaylistNodeTest, ATrackDroppedOnASingerListGoesToTheRotationForThatLinesSinger)
{
    // SetUp does not know this recorder, so it is emptied here.
    rotationAdds().clear();
    playlistServices().addTrackToKaraokeSingersRotationList =
        [](int32_t id, const ZBString& singer, float keyAdjust, bool approval, int32_t, int32_t before, bool,
           const char* caller) { rotationAdds().push_back({id, singer.toStdString(), keyAdjust, approval, before, caller}); };
    ZBNodePlaylist* playlist = addNode(kLeft, kTop, kWidth, kHeight);
    ZBNodePlaylist* rotation = addNode(600, 100, 300, 300);
    ZBList* singers = makeList(217);
    // This flag sends the drop to the rotation service; without it the track would be inserted
    // into the list as in the tests above.
    singers->setSingerList(true);
    ZBListItem line(addTrack("x", "y"));
    // Spelled differently from the dragged item's "Ann" on purpose: the comparison ignores case,
    // but the spelling passed on is that of the line.
    line.singerName = ZBString("ann");
    line.needsApproval = true;
    singers->insertItem(line, -1, false, true);
    {
        ZBSkin::LockGuard guard(*skin);
        rotation->setList(singers);
        rotation->setTrackDropMode(true);
    }
    frame();
    ZBListItem dragged(addTrack("Band", "Song"));
    dragged.singerName = ZBString("Ann");
    dragged.kadj = -2.0f;
    // At y 30 the drop is in the lower half of row 0, so the new entry is to go before row 1, the
    // value expected for addBefore. Singer and approval come from the line dropped on, the key
    // adjustment from the dragged item.
    EXPECT_TRUE(drop(rotation, std::make_shared<ZBDragDropTrack>(playlist, dragged, 0), 30, false));
    ASSERT_EQ(rotationAdds().size(), 1u);
    EXPECT_EQ(rotationAdds()[0].trackId, dragged.id);
    EXPECT_EQ(rotationAdds()[0].singer, "ann");
    EXPECT_EQ(rotationAdds()[0].keyAdjust, -2.0f);   // the same singer, ignoring case, keeps it
    EXPECT_TRUE(rotationAdds()[0].needsApproval);
    EXPECT_EQ(rotationAdds()[0].addBefore, 1);
    EXPECT_EQ(rotationAdds()[0].caller, "playlistOnDrop");
    EXPECT_EQ(singers->getCount(), 1);
}

// --- Rows ----------------------------------------------------------------------------------------------------

struct RowCase {
    // One kind of row: track edits the library record before it is added, keyColours goes to
    // setDisplayOption, and check looks at what the pen recorded.
    const char* name;
    std::function<void(TZBDatabaseTrack&)> track;
    bool keyColours;
    std::function<void(const RecordingRowPen&, ZBNodePlaylist&)> check;
};

TEST_F(PlaylistNodeTest, ArtworkRowsShowTheirTextsInTheirColours)
{
    // In the checks below, pen.at(8) finds the title, 6 the artist, 4 the line of time, BPM and
    // key, and 2 the details. A second argument picks one of several texts at the same place,
    // counted from 0 in drawing order, and a null result means there is none.
    const ZBRowColour normal = colourOf("#ffffff");
    const RowCase cases[] = {
        {"tag 3", [](TZBDatabaseTrack& t) { t.hid = 3; }, true,
         [](const RecordingRowPen& pen, ZBNodePlaylist&) {
             ASSERT_NE(pen.at(8), nullptr);
             EXPECT_EQ(pen.at(8)->colour, colourOf("#8aff00"));   // title
             EXPECT_EQ(pen.at(6)->colour, colourOf("#8aff00"));   // artist
             EXPECT_EQ(pen.at(6)->text, "Band");
             EXPECT_EQ(pen.at(6)->style, 0);
         }},
        {"played", [](TZBDatabaseTrack& t) { t.hid = 3; t.playedInThisSession = true; }, true,
         [](const RecordingRowPen& pen, ZBNodePlaylist&) { EXPECT_EQ(pen.at(8)->colour, colourOf("#707070")); }},
        {"no tag", [](TZBDatabaseTrack& t) { t.hid = -1; }, true,
         [&normal](const RecordingRowPen& pen, ZBNodePlaylist&) { EXPECT_EQ(pen.at(8)->colour, normal); }},
        {"coloured key", [](TZBDatabaseTrack& t) {
             // Time, BPM and key are all present, so the line is drawn as two texts: time and BPM
             // first in one piece, then the key in its own colour.
             t.tags[TAG_TIME] = ZBString("03:45");
             t.tags[TAG_BPM] = ZBString("128");
             t.pitch_key = 5;
         }, true,
         [](const RecordingRowPen& pen, ZBNodePlaylist&) {
             // The 16 in the width check below is the 15 characters of "03:45 - 128 BPM" and one
             // for the dash, each taken as half the font size wide.
             const RecordingRowPen::Text* rest = pen.at(4, 0);
             const RecordingRowPen::Text* key = pen.at(4, 1);
             ASSERT_TRUE(rest && key);
             EXPECT_EQ(rest->text, "03:45 - 128 BPM");
             EXPECT_EQ(key->text, getKeyText(5));
             EXPECT_EQ(key->colour, getKeyColor(5));
             // The key ends where "03:45 - 128 BPM" begins: its box is narrower by that text and a dash.
             EXPECT_EQ(key->boxWidth, int(float(rest->boxWidth) - (0.5f * rest->size * 16 + 1)));
         }},
        {"BPM alone", [](TZBDatabaseTrack& t) { t.tags[TAG_BPM] = ZBString("128"); }, true,
         [](const RecordingRowPen& pen, ZBNodePlaylist&) {
             // The unit is left out when the BPM stands alone; with a time before it the same
             // value reads "128 BPM".
             EXPECT_EQ(pen.at(4)->text, "128");
             EXPECT_EQ(pen.at(4, 1), nullptr) << "no key, no coloured key";
         }},
        {"key as text", [](TZBDatabaseTrack& t) { t.pitch_key = 4; }, false,
         [](const RecordingRowPen& pen, ZBNodePlaylist&) {
             // With key colours off, the key becomes part of the ordinary text and no second text
             // is drawn.
             EXPECT_EQ(pen.at(4)->text, getKeyText(4));
             EXPECT_EQ(pen.at(4, 1), nullptr);
         }},
        {"unknown status", [](TZBDatabaseTrack& t) {
             t.ostatus = 9;
             t.tags[TAG_ALBUM] = ZBString("Album");
             t.tags[TAG_YEAR] = ZBString("1999");
             t.tags[TAG_GENRE] = ZBString("House");
         }, true,
         [](const RecordingRowPen& pen, ZBNodePlaylist& node) {
             // A status the node has no symbol for is shown as a question mark and drawn before
             // the details.
             const RecordingRowPen::Text* symbol = pen.at(2, 0);
             const RecordingRowPen::Text* details = pen.at(2, 1);
             ASSERT_TRUE(symbol && details);
             EXPECT_EQ(symbol->text, "?");
             EXPECT_FLOAT_EQ(symbol->size, node.getFontSizePx() * 1.25f);
             EXPECT_EQ(details->text, "Album (1999) | House");
             // The details make room for the symbol by 1.6 times the font size, cut to whole
             // pixels. With a 12 pixel font the symbol would be 15 pixels in size and the details
             // 19 pixels narrower.
             EXPECT_EQ(details->boxWidth, symbol->boxWidth - int(node.getFontSizePx() * 1.6f));
         }},
        {"explicit", [](TZBDatabaseTrack& t) { t.isExplicit = true; t.tags[TAG_GENRE] = ZBString("Pop"); }, true,
         [](const RecordingRowPen& pen, ZBNodePlaylist&) {
             // The mark for explicit tracks goes in front of the title itself, while the details
             // line stays free of it.
             EXPECT_EQ(pen.at(8)->text, "[E] Song");
             EXPECT_EQ(pen.at(2)->text, "Pop");
         }},
    };
    ZBNodePlaylist* node = addNode(0, 0, 600, 300, attributesOf({{"fontcolor", "#ffffff"}}));
    for (const RowCase& c : cases) {
        ZBList* list = makeList();
        list->insertItem(ZBListItem(addTrack("Band", "Song", c.track)), -1, false, true);
        {
            ZBSkin::LockGuard guard(*skin);
            node->setList(list);
        }
        node->setDisplayOption(c.keyColours);
        RecordingRowPen pen;
        // The row is drawn straight into the recording pen, with no frame before it: a list is
        // readable for drawing as soon as setList has returned.
        node->drawArtworkRow(pen, 0, 600, 42);
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(pen.texts.empty());
        EXPECT_EQ(pen.texts[0].text, "1");   // the row number first
        c.check(pen, *node);
    }
}

TEST_F(PlaylistNodeTest, ColourMarksAtTheIntLimitsFromALibraryFileAreDrawnAsRows)
{
    // Marks as a damaged or foreign library file may hold them, read by the library's own reader.
    TempFolder folder;
    // Both ends of the 32-bit range, a mark outside the coloured ones and, last, a valid one. A
    // lookup that used the number unchecked as an index, or did arithmetic on it first, would read
    // far outside its table or overflow.
    const char* const marks[] = {"2147483647", "-2147483648", "9", "3"};
    std::string tracks;
    for (int i = 0; i < 4; ++i)
        tracks += "<track id=\"" + std::to_string(i) + "\" fnam=\"/marks/" + std::to_string(i) +
                  ".mp3\" arti=\"Band\" titl=\"Song\" hid=\"" + marks[i] + "\" />\n";
    // The three leading bytes are the UTF-8 byte order mark, so the reader sees a file that begins
    // with it.
    const std::string file = folder.write("database.xml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                                                          "<database version=\"1\"><tracks>\n" +
                                                              tracks + "</tracks></database>\n");
    ZBDatabase* library = ZBDatabase::getInstance();
    ASSERT_TRUE(library->load(ZBString(file), nullptr, nullptr));
    // A mark set at run time goes straight to the record: the lookup bounds it as well.
    const int32_t setAtRunTime = addTrack("Band", "Song");
    library->setHid(setAtRunTime, 2147483647);

    ZBNodePlaylist* node = addNode(0, 0, 600, 300, attributesOf({{"fontcolor", "#ffffff"}}));
    ZBList* list = makeList();
    // The ids 0 to 3 are those written into the file above, in the order of the marks; the fifth
    // row is the track whose mark was set at run time.
    for (int id : {0, 1, 2, 3, setAtRunTime})
        list->insertItem(ZBListItem(id), -1, false, true);
    {
        ZBSkin::LockGuard guard(*skin);
        node->setList(list);
    }
    frame();   // every row painted as the drawing thread paints it
    // Five rows of 42 pixels are 210 and fit into the 300 of the node, so each of them has really
    // been painted.
    ASSERT_EQ(node->getTableView()->getVisibleCells().size(), 5u);

    const ZBRowColour white = colourOf("#ffffff");
    // Only the mark 3 has a colour; the other four rows fall back to the font colour.
    const ZBRowColour expected[] = {white, white, white, colourOf("#8aff00"), white};
    for (int row = 0; row < 5; ++row) {
        RecordingRowPen pen;
        node->drawArtworkRow(pen, row, 600, 42);
        ASSERT_NE(pen.at(8), nullptr) << "row " << row;
        EXPECT_EQ(pen.at(8)->colour, expected[row]) << "row " << row;
    }
}

TEST_F(PlaylistNodeTest, HistoryRowsSayWhenTheTrackWasLoaded)
{
    ZBNodePlaylist* node = addNode(0, 0, 600, 300);
    ZBList* history = makeList(202);
    const int id = addTrack("Band", "Song", [](TZBDatabaseTrack& t) { t.tags[TAG_ALBUM] = ZBString("Album"); });
    ZBListItem loaded(id);
    // The load time is kept in the list item and not in the track, so the same track can appear
    // once with a time and once without.
    loaded.added = 1700000000;
    loaded.singerName = ZBString("Ann");
    history->insertItem(loaded, -1, false, true);
    history->insertItem(ZBListItem(id), -1, false, true);
    {
        ZBSkin::LockGuard guard(*skin);
        node->setList(history);
    }
    const time_t when = 1700000000;
    // The expected text depends on the time zone and locale of the machine, so it is built at run
    // time in the same format and not written down as a constant.
    struct tm local {};
    char text[128];
    ASSERT_TRUE(localtime_r(&when, &local));
    ASSERT_GT(strftime(text, sizeof text, "%c", &local), 0u);
    RecordingRowPen withTime, without;
    node->drawArtworkRow(withTime, 0, 600, 42);
    node->drawArtworkRow(without, 1, 600, 42);
    EXPECT_EQ(withTime.at(2)->text, std::string("loaded on ") + text + " (Ann)");
    // Without a load time a history row shows the same details as a row of any other list.
    EXPECT_EQ(without.at(2)->text, "Album");
    // Row 0 is the cursor's: outlined; row 1 is not.
    history->setCursor(0, false);
    RecordingRowPen cursorRow;
    node->drawArtworkRow(cursorRow, 0, 600, 42);
    // The first fill is the row's background, which alternates between even and odd rows; the
    // cursor adds an outline and leaves that fill as it is.
    EXPECT_EQ(cursorRow.outlines.size(), 1u);
    EXPECT_EQ(cursorRow.fills[0], colourOf("#191919"));   // even rows
    RecordingRowPen odd;
    node->drawArtworkRow(odd, 1, 600, 42);
    EXPECT_TRUE(odd.outlines.empty());
    EXPECT_EQ(odd.fills[0], colourOf("#000000"));
}

// --- Input ------------------------------------------------------------------------------------------------------

TEST_F(PlaylistNodeTest, ATapOrARightPressPutsTheCursorOnTheRow)
{
    ZBList* list = nullptr;
    ZBNodePlaylist* node = shownList(10, &list);
    node->rowClickCallback = recordRowTap;
    // Sent in skin coordinates: 50 to the right of the node's edge and 14 pixels into row 3. The
    // callback is given exactly those two offsets.
    pointer(ZBNodeEventPointerDown, kLeft + 50, kTop + 3 * 42 + 14);
    pointer(ZBNodeEventPointerUp, kLeft + 50, kTop + 3 * 42 + 14, 0, false);
    EXPECT_EQ(list->getCursor(), 3);
    ASSERT_EQ(rowTaps().size(), 1u);
    EXPECT_EQ(rowTaps()[0].row, 3);
    EXPECT_EQ(rowTaps()[0].x, 50);
    EXPECT_EQ(rowTaps()[0].y, 14);
    EXPECT_EQ(rowTaps()[0].node, node);

    // Button 1 is the right button. It moves the cursor and reaches the row callback just as a tap
    // does.
    pointer(ZBNodeEventPointerDown, kLeft + 60, kTop + 5 * 42 + 2, 1, false);
    pointer(ZBNodeEventPointerUp, kLeft + 60, kTop + 5 * 42 + 2, 1, false);
    EXPECT_EQ(list->getCursor(), 5);
    ASSERT_EQ(rowTaps().size(), 2u);
    EXPECT_EQ(rowTaps()[1].row, 5);

    // A plain tap ends a selection.
    list->selectItem(7, 1);
    pointer(ZBNodeEventPointerDown, kLeft + 50, kTop + 10);
    pointer(ZBNodeEventPointerUp, kLeft + 50, kTop + 10, 0, false);
    EXPECT_EQ(list->getSelectedCount(), 0);
    EXPECT_EQ(list->getCursor(), 0);
}

TEST_F(PlaylistNodeTest, TheListOwnerOrTheKaraokeShopMayTakeATapFirst)
{
    static int shopTaps = 0;
    // The initialiser of a static runs only once per process, so a repeated run of this test would
    // otherwise start with the old count. The static also lets the lambda below count without a
    // capture.
    shopTaps = 0;
    // Returning true claims the tap, so the node's own row callback is not called afterwards.
    playlistServices().karaokeShopRowClicked = [](int32_t, float, float, float, float, int32_t, ZBDrawNode*,
                                                  ZBList*) {
        ++shopTaps;
        return true;
    };
    ZBList* list = nullptr;
    ZBNodePlaylist* node = shownList(3, &list);
    node->rowClickCallback = recordRowTap;
    // A shop entry is made up of this status and a file name with the karnet scheme. The other
    // three rows have neither, and their taps do not reach the shop.
    const int shopTrack = addTrack("Shop", "Song", [](TZBDatabaseTrack& t) {
        t.ostatus = 5;
        t.tags[TAG_FILENAME] = ZBString("karnet://track/42");
    });
    list->insertItem(ZBListItem(shopTrack), -1, true, true);
    frame();
    const auto tap = [this](int32_t row) {
        pointer(ZBNodeEventPointerDown, kLeft + 50, kTop + float(row) * 42 + 5);
        pointer(ZBNodeEventPointerUp, kLeft + 50, kTop + float(row) * 42 + 5, 0, false);
    };
    tap(3);
    EXPECT_EQ(shopTaps, 1);
    EXPECT_TRUE(rowTaps().empty());
    // The cursor moves even when somebody else has claimed the tap.
    EXPECT_EQ(list->getCursor(), 3);
    // Captured by reference, so the same callback can first claim a tap and later decline it.
    bool ownerAnswers = true;
    int ownerTaps = 0;
    list->setCallback([&](int row, float, float, float rowWidth, float rowHeight, int, void* view, ZBList*) {
        ++ownerTaps;
        EXPECT_EQ(row, 1);
        EXPECT_EQ(rowWidth, kWidth);
        EXPECT_EQ(rowHeight, 42);
        EXPECT_EQ(view, node);
        return ownerAnswers;
    });
    tap(1);
    EXPECT_EQ(ownerTaps, 1);
    EXPECT_TRUE(rowTaps().empty());
    // When the owner declines, the tap goes on to the row callback as if there were no owner. The
    // shop count stays at 1 because row 1 is an ordinary track.
    ownerAnswers = false;
    tap(1);
    ASSERT_EQ(rowTaps().size(), 1u);
    EXPECT_EQ(shopTaps, 1);
}

TEST_F(PlaylistNodeTest, DoubleClickFocusAndWheelReachTheirPlaces)
{
    ZBList* list = nullptr;
    ZBNodePlaylist* node = shownList(40, &list);
    node->doubleClickCallback = recordControl;
    node->focusCallback = recordControl;
    node->callbackParam = 7;
    list->setCursor(4, false);
    // Held to the end of the test, since all events below go straight to the node and no frame is
    // drawn.
    ZBSkin::LockGuard guard(*skin);
    // The click at 5, 5 lies in row 0, yet the value reported is 4: a double click answers with
    // the cursor row and not with the row under the pointer.
    node->processEvent(ZBNodeEventDoubleClick, 0, 5, 5, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
    node->processEvent(ZBNodeEventFocusGained, 0, 0, 0, -1, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
    EXPECT_TRUE(node->isFocused());
    node->processEvent(ZBNodeEventFocusLost, 0, 0, 0, -1, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
    EXPECT_FALSE(node->isFocused());
    ASSERT_EQ(controlCalls().size(), 3u);
    EXPECT_EQ(controlCalls()[0].value, 4);
    EXPECT_EQ(controlCalls()[0].param, 7);
    EXPECT_EQ(controlCalls()[1].value, 1);
    EXPECT_EQ(controlCalls()[2].value, 0);
    EXPECT_TRUE(node->processEvent(ZBNodeEventWheel, 30, 5, 5, -1, -1, 0, -1, -1, -1, kZBNodeEventTag, -1));
    // The wheel sets the target of the scroll; the position shown is not checked here because
    // nothing has been drawn since.
    EXPECT_DOUBLE_EQ(node->getTableView()->getTargetPosition(), 30);
    EXPECT_FALSE(node->processEvent(ZBNodeEventMidi, 0, 0, 0, -1, -1, 0, 0, 1, 1, kZBNodeEventTag, -1));
}

TEST_F(PlaylistNodeTest, MoveCursorStepsAndJumps)
{
    // Small steps are held within the list: 1 + 5 ends at 2 and 1 - 3 at 0, and without a cursor a
    // step down begins at row 0. The deltas 100 and -100 jump to the last and first row. 250 keeps
    // an existing cursor and otherwise sets it to row 0. In an empty list the cursor stays -1.
    struct Case {
        int32_t rows, cursor, delta, expected;
    } cases[] = {
        {3, 1, 5, 2},   {3, 1, -3, 0},   {3, -1, 1, 0},  {3, 1, 250, 1}, {3, -1, 250, 0},
        {3, 0, 100, 2}, {3, 2, -100, 0}, {0, -1, 1, -1}, {0, -1, 100, -1},
    };
    for (const Case& c : cases) {
        ZBList* list = nullptr;
        ZBNodePlaylist* node = shownList(c.rows, &list);
        list->setCursor(c.cursor, false);
        ASSERT_EQ(list->getCursor(), c.cursor);
        node->moveCursor(c.delta);
        EXPECT_EQ(list->getCursor(), c.expected) << c.rows << " rows, cursor " << c.cursor << ", delta " << c.delta;
    }
}

TEST_F(PlaylistNodeTest, NavigationKeysMoveTheCursorAndEndASelection)
{
    ZBList* list = nullptr;
    ZBNodePlaylist* node = shownList(30, &list);
    list->setCursor(0, false);
    // Each step continues from the cursor of the one before. A page is ten rows whatever the
    // height of the view, so page down goes from 1 to 11 and page up back to 1.
    struct Step {
        int32_t key, cursor;
    } steps[] = {{ZBKeyDown, 1},     {ZBKeyDown, 2}, {ZBKeyUp, 1},  {ZBKeyPageDown, 11},
                 {ZBKeyPageUp, 1},   {ZBKeyEnd, 29}, {ZBKeyUp, 28}, {ZBKeyHome, 0}};
    for (const Step& step : steps) {
        // The selection is made anew for each key, since the key before has already ended it.
        list->selectItem(5, 1);
        EXPECT_TRUE(key(node, step.key));
        EXPECT_EQ(list->getCursor(), step.cursor) << step.key;
        EXPECT_EQ(list->getSelectedCount(), 0) << step.key;
    }
    EXPECT_FALSE(key(node, 'x'));   // no key callback: not handled
    node->keyCallback = recordKey;
    EXPECT_TRUE(key(node, 'x'));
    EXPECT_TRUE(key(node, 'A'));   // A without Ctrl is not the list's
    EXPECT_EQ(list->getCursor(), 0);
    // Just the two keys sent after the callback was set are recorded; the first 'x' was turned
    // down before that.
    EXPECT_EQ(keysPassedOn(), (std::vector<int32_t>{'x', 'A'}));
}

TEST_F(PlaylistNodeTest, APressMovedInTheLeftThreeQuartersDragsItsRowElsewhereItScrolls)
{
    ZBList* list = nullptr;
    std::vector<int> ids;
    ZBNodePlaylist* node = shownList(100, &list, &ids);
    // x 50 is within the left 300 of the node's 400 pixels, the part from which a row can be
    // dragged.
    pointer(ZBNodeEventPointerDown, kLeft + 50, kTop + 3 * 42 + 10);
    pointer(ZBNodeEventPointerMove, kLeft + 50, kTop + 3 * 42 + 20);
    ASSERT_TRUE(skin->isDragging());
    // The plain pointer belongs to the payload the skin holds during the drag, so it is used only
    // before the release below.
    auto* payload = dynamic_cast<ZBDragDropTrack*>(skin->getDragPayload().get());
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->getItem()->id, ids[3]);
    EXPECT_EQ(payload->getSourceRow(), 3);
    EXPECT_EQ(payload->getSourceNode(), node);
    EXPECT_EQ(list->getCursor(), 3);
    EXPECT_EQ(node->getTableView()->getVerticalPosition(), 0) << "a drag does not scroll";
    // The release is 20 pixels into row 3, still in its upper half, so the row would go in before
    // itself and the order stays as it was.
    pointer(ZBNodeEventPointerUp, kLeft + 50, kTop + 3 * 42 + 20, 0, false);
    EXPECT_FALSE(skin->isDragging());
    EXPECT_EQ(idsOf(list), ids) << "dropped where it came from";

    // 0.8 of the width is 320, right of the 300 where dragging ends. The same kind of movement now
    // scrolls: from 200 up to 150 moves the content by 50.
    pointer(ZBNodeEventPointerDown, kLeft + kWidth * 0.8f, kTop + 200);
    pointer(ZBNodeEventPointerMove, kLeft + kWidth * 0.8f, kTop + 150);
    EXPECT_FALSE(skin->isDragging());
    EXPECT_EQ(node->getTableView()->getVerticalPosition(), 50);
    pointer(ZBNodeEventPointerUp, kLeft + kWidth * 0.8f, kTop + 150, 0, false);
}

TEST_F(PlaylistNodeTest, ADraggedRowNearTheBottomScrollsHalfWayDownButNotAtTheTop)
{
    ZBList* list = nullptr;
    ZBNodePlaylist* node = shownList(100, &list);
    ZBTableView* view = node->getTableView();

    // At the very top the list does not scroll by itself.
    pointer(ZBNodeEventPointerDown, kLeft + 50, kTop + 20);
    pointer(ZBNodeEventPointerMove, kLeft + 50, kTop + 30);
    ASSERT_TRUE(skin->isDragging());
    pointer(ZBNodeEventPointerMove, kLeft + 50, kTop + kHeight - 10);
    EXPECT_DOUBLE_EQ(view->getTargetPosition(), 0);
    // Released 500 pixels from the left edge, outside the node's width of 400, so the drag ends
    // without moving a row.
    pointer(ZBNodeEventPointerUp, kLeft + 500, kTop + 20, 0, false);

    {
        ZBSkin::LockGuard guard(*skin);
        // Brings the list to a place strictly between its ends, which the two fraction checks
        // confirm, so that there is room to scroll in both directions.
        view->scrollToRow(50);
    }
    frame();
    const double fraction = view->getScrollFraction();
    ASSERT_GT(fraction, 0.0);
    ASSERT_LT(fraction, 1.0);
    const double position = view->getVerticalPosition();
    pointer(ZBNodeEventPointerDown, kLeft + 50, kTop + 20);
    pointer(ZBNodeEventPointerMove, kLeft + 50, kTop + 30);
    ASSERT_TRUE(skin->isDragging());
    pointer(ZBNodeEventPointerMove, kLeft + 50, kTop + kHeight - 10);
    EXPECT_DOUBLE_EQ(view->getTargetPosition() - position, 54);
    pointer(ZBNodeEventPointerMove, kLeft + 50, kTop + 10);
    // Both targets are measured from the position before the drag. The upward move ends 54 above
    // it and not back at it, so a target is worked out from the position shown and not added to
    // the target before.
    EXPECT_DOUBLE_EQ(view->getTargetPosition() - position, -54);
    pointer(ZBNodeEventPointerUp, kLeft + 500, kTop + 20, 0, false);
}

TEST_F(PlaylistNodeTest, RowsAreDrawnIntoTheTableView)
{
    ZBList* list = nullptr;
    ZBNodePlaylist* node = shownList(20, &list);
    const auto& cells = node->getTableView()->getVisibleCells();
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells.front()->row, 0);
    EXPECT_EQ(cells.front()->height, 42);
    EXPECT_EQ(cells.front()->width, int32_t(kWidth));
    {
        ZBSkin::LockGuard guard(*skin);
        node->setViewMode(1);
    }
    EXPECT_EQ(node->getViewMode(), 0) << "applied at the next draw";
    frame();
    EXPECT_EQ(node->getViewMode(), 1);
    // With rows of 42 pixels the compact height is 19. In this mode the table view gives up one
    // such height, 300 - 19 = 281, and its 20 rows need 380 pixels.
    EXPECT_EQ(node->getTableView()->getHeight(), int32_t(kHeight) - node->getCompactRowHeight());
    EXPECT_EQ(node->getTableView()->getContentHeight(), 20 * node->getCompactRowHeight());
    {
        ZBSkin::LockGuard guard(*skin);
        // Releasing the texture drops the painted cells as well; list and view mode stay, so the
        // next frame can build them again.
        node->releaseTexture();
    }
    EXPECT_TRUE(node->getTableView()->getVisibleCells().empty());
    frame();
    EXPECT_FALSE(node->getTableView()->getVisibleCells().empty());
}

TEST_F(PlaylistNodeTest, AMirrorTakesTheMastersListAtOnceNoListIncluded)
{
    ZBList* list = nullptr;
    ZBNodePlaylist* master = shownList(5, &list);
    master->doubleClickCallback = recordControl;
    ZBNodePlaylist* mirror = addNode(0, 500, 300, 200);
    // Linking copies the master's current list and callbacks into the mirror at once, with no
    // frame needed.
    ZBDrawNode::addMirror(master, mirror);
    EXPECT_EQ(mirror->getList(), list);
    EXPECT_EQ(mirror->doubleClickCallback, recordControl);
    ZBList* other = makeList();
    fill(other, 2);
    {
        ZBSkin::LockGuard guard(*skin);
        master->setList(other);
    }
    EXPECT_EQ(mirror->getList(), other);
    frame();
    // The mirror has no linesize of its own and uses the default of 42, so two rows are 84 pixels.
    EXPECT_EQ(mirror->getTableView()->getContentHeight(), 2 * 42);

    // No list reaches the mirror as well: the old list may go as soon as the call returns.
    {
        ZBSkin::LockGuard guard(*skin);
        master->setList(nullptr);
    }
    // Deleted before another frame is drawn, so a mirror that heard of the change only at its next
    // draw would still hold the pointer.
    deleteList(other);
    EXPECT_EQ(mirror->getList(), nullptr);
    frame();
    EXPECT_EQ(mirror->getTableView()->getContentHeight(), 0);
}

}  // namespace
