/*
 * Drives the list buttons, keys and menus of a headless program and checks what happens to the
 * lists, the focus and the preferences. SetUp fills the collection with four made-up tracks and
 * shows it in the playlist; a test then presses a button, sends a key or calls a callback, and
 * looks at the outcome. Commands that ask the user something do so after the event, so a test
 * queues the answer first, triggers the command and then calls answers.runPending(). Control
 * callbacks are noted by an observer, which lets the menu test count commands by name and deck.
 * Node access goes through the skin's lock where the helpers or tests take it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/ZBLogging.h"
#include "common/ZBVocabulary.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui/ZBKeyCodes.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodeEditText.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/lists/ListControls.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/RowMenuPick.h"

namespace {

// The list commands, the search field and the list keys and menus on the running program's
// headless window, with the playlist showing a small library of made-up tracks.
class ListCommandsTest : public HeadlessProgramTest {
protected:
    // Two of the four contain "Song", which gives the search test its two results; the shared
    // artist name must not contain that word.
    static constexpr const char* kTitles[] = {"Alpha Song", "Bravo Beat", "Charlie Song", "Delta Groove"};

    void SetUp() override
    {
        // Earlier programs in this process leave their tracks in the library.
        ZBDatabase::getInstance()->removeAllTracks();
        ASSERT_NO_FATAL_FAILURE(startProgram());
        // The observer holds a pointer to this fixture, so TearDown removes it before anything
        // else. Without that, a callback during the program's end could still write to heard.
        setControlCallbackObserver([this](const char* name, int32_t value, int32_t, int32_t deck, ZBDrawNode*) {
            heard.push_back({name, value, deck});
        });
        // The window is live from here on, so the nodes are looked up and the list filled under
        // the lock, which is held to the end of SetUp.
        ZBSkin::LockGuard guard(skin());
        playlist = dynamic_cast<ZBNodePlaylist*>(invoker().node("playlist", -1));
        browser = dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1));
        search = dynamic_cast<ZBNodeEditText*>(invoker().node("et_search", -1));
        // A cast gives null for a node of another type, so this stops the test before any of the
        // three pointers is used.
        ASSERT_TRUE(playlist && browser && search);
        collection = browser->getSpecialList(ZBNodeBrowser::Collection);
        ASSERT_NE(collection, nullptr);
        collection->clear();
        for (const char* title : kTitles) {
            TZBDatabaseTrack record;
            // The path only has to be distinct for each record; nothing here writes the file
            // itself.
            record.tags[TAG_FILENAME] = ZBString((temp / (std::string(title) + ".mp3")).c_str());
            record.tags[TAG_TITLE] = ZBString(title);
            record.tags[TAG_ARTIST] = ZBString("Norvik Band");
            const int id = ZBDatabase::getInstance()->addTrack(&record);
            ASSERT_GE(id, 0);
            // Kept in the order of kTitles, so ids[1] is "Bravo Beat" wherever its row moves
            // later.
            ids.push_back(id);
            collection->insertItem(ZBListItem(id), collection->getCount(), true, true);
        }
        // The Escape test expects to come back to this list, so the playlist has to show it before
        // a search replaces it.
        playlist->setList(collection);
        activeListNode = playlist;
    }
    void TearDown() override
    {
        setControlCallbackObserver(nullptr);
        // The filter test ends with the video filter on. It is cleared while the lists still
        // exist, so that the next program starts without it.
        ZBList::clearAllFilters(true);
        stopProgram();
    }

    ZBSkin& skin() { return *window->getSkin(); }
    ZBDrawNode* control(const char* name) { return invoker().node(name, -1); }
    // The track ids in list order.
    static std::vector<int> order(ZBList* list)
    {
        std::vector<int> out;
        for (const ZBListItem& item : list->getItems())
            out.push_back(item.id);
        return out;
    }
    // Reads the record from the library and not the row, so it shows what a colour button has
    // really stored.
    int hidOf(int id)
    {
        TZBDatabaseTrack record;
        EXPECT_TRUE(ZBDatabase::getInstance()->getTrack(id, &record));
        return record.hid;
    }
    // Some commands act on the press and others on the release. Filter, drag and colour buttons
    // are tested with this one; "clear", "list_new" and "list_delete" need releaseButton.
    bool pressButton(const char* name)
    {
        ZBSkin::LockGuard guard(skin());
        return invoker().press(name, -1);
    }
    bool releaseButton(const char* name)
    {
        ZBSkin::LockGuard guard(skin());
        return invoker().release(name, -1);
    }
    bool switchOn(const char* name)
    {
        ZBSkin::LockGuard guard(skin());
        return getSwitchState(control(name));
    }
    // Takes no guard itself, unlike the button helpers. The tests that set the focus first close
    // their own guard before they call it.
    void key(int32_t code, int32_t modifiers = 0) { skin().processKeyEvent(code, modifiers); }
    ZBDrawNode* focus() { return skin().getFocusNode(); }
    ZBList* shownList() { return listOfListNode(playlist); }
    int heardCount(const std::string& name, int32_t deck) const
    {
        int count = 0;
        // The comparison gives 0 or 1, so adding it counts the calls that match both name and
        // deck. Commands without a deck are noted with -1.
        for (const auto& call : heard)
            count += call.name == name && call.deck == deck;
        return count;
    }
    // Queue the answer before the question is put: runPending takes it from there.
    void answerNext(bool ok)
    {
        ZBDialogAnswer answer;
        answer.ok = ok;
        answers.queueAnswer(answer);
    }

    struct Call {
        std::string name;
        int32_t value;
        int32_t deck;
    };
    std::vector<Call> heard;
    std::vector<int> ids;
    // These nodes and the list belong to the running program. They are valid from SetUp until
    // stopProgram, and the fixture deletes none of them.
    ZBNodePlaylist* playlist = nullptr;
    ZBNodeBrowser* browser = nullptr;
    ZBNodeEditText* search = nullptr;
    ZBList* collection = nullptr;
};

TEST_F(ListCommandsTest, OnlyTheActiveFilterButtonStaysOnAndASecondPressClearsThemAll)
{
    // The steps build on one another, since nothing resets the buttons in between. The second
    // press on karaoke turns it off because the step before turned it on, and "list_filter_all"
    // ends with the three buttons off.
    const struct {
        const char* button;
        bool audio, video, karaoke;
    } steps[] = {
        {"list_filter_audio", true, false, false},
        {"list_filter_video", false, true, false},
        {"list_filter_karaoke", false, false, true},
        {"list_filter_karaoke", false, false, false},   // pressed again: everything shows
        {"list_filter_video", false, true, false},
        {"list_filter_all", false, false, false},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(pressButton(step.button)) << step.button;
        EXPECT_EQ(switchOn("list_filter_audio"), step.audio) << step.button;
        EXPECT_EQ(switchOn("list_filter_video"), step.video) << step.button;
        EXPECT_EQ(switchOn("list_filter_karaoke"), step.karaoke) << step.button;
        // The list must filter exactly while one of the three buttons is on, so the buttons and
        // the list cannot drift apart.
        EXPECT_EQ(collection->isFilterActive(), step.audio || step.video || step.karaoke) << step.button;
    }
    // The automix list never filters.
    ASSERT_TRUE(pressButton("list_filter_video"));
    EXPECT_FALSE(browser->getSpecialList(ZBNodeBrowser::Automix)->isFilterActive());
}

TEST_F(ListCommandsTest, ClearingTheListAsksAndClearsOnlyOnYes)
{
    testing::internal::CaptureStderr();
    // The first round answers no and must leave the four rows; the second answers yes and must
    // empty the list.
    answerNext(false);
    ASSERT_TRUE(releaseButton("clear"));
    EXPECT_EQ(collection->getCount(), 4) << "the question waits for the event to end";
    answers.runPending();
    EXPECT_EQ(collection->getCount(), 4) << "cancelled";
    answerNext(true);
    ASSERT_TRUE(releaseButton("clear"));
    answers.runPending();
    EXPECT_EQ(collection->getCount(), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    // One question for each round. The count is taken as the base for the empty list below, which
    // must not add a third.
    ASSERT_EQ(answers.questions().size(), 2u);
    EXPECT_EQ(answers.questions()[0].kind, ZBDialogQuestion::Message);
    // An empty list is not asked about.
    ASSERT_TRUE(releaseButton("clear"));
    answers.runPending();
    EXPECT_EQ(answers.questions().size(), 2u);
}

TEST_F(ListCommandsTest, DragAndColourButtonsWorkOnTheCursorRow)
{
    // The cursor stands on "Bravo Beat" and has to travel with its row, because the steps below
    // move that same track without setting the cursor again.
    collection->setCursor(1, false);
    // The order carries over from step to step: from 0 1 2 3, down gives 0 2 1 3, bottom 0 2 3 1,
    // up 0 2 1 3 again, and top 1 0 2 3.
    const struct {
        const char* button;
        std::vector<int> order;   // indexes into ids
    } steps[] = {
        {"drag_down", {0, 2, 1, 3}},
        {"drag_bottom", {0, 2, 3, 1}},
        {"drag_up", {0, 2, 1, 3}},
        {"drag_top", {1, 0, 2, 3}},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(pressButton(step.button)) << step.button;
        std::vector<int> expected;
        for (const int index : step.order)
            expected.push_back(ids[size_t(index)]);
        EXPECT_EQ(order(collection), expected) << step.button;
    }
    // The stored number is one less than the one on the button, so "list_color_3" stores 2 and
    // "list_color_1" stores 0. Clearing stores -1, since 0 is a colour of its own.
    for (const auto& [button, hid] : std::vector<std::pair<const char*, int>>{
             {"list_color_3", 2}, {"list_color_7", 6}, {"list_color_1", 0}, {"list_color_clear", -1}}) {
        ASSERT_TRUE(pressButton(button)) << button;
        EXPECT_EQ(hidOf(ids[1]), hid) << button;
    }
    EXPECT_EQ(hidOf(ids[0]), -1) << "only the cursor row";
}

TEST_F(ListCommandsTest, DeletingAListAsksFirst)
{
    ASSERT_TRUE(releaseButton("list_delete"));
    EXPECT_TRUE(answers.questions().empty()) << "not inside the event";
    answers.runPending();
    // The cursor row is the collection: nothing to delete and nothing changed.
    EXPECT_EQ(collection->getCount(), 4);
    // Taken before the new list is made; creating it must give one more and deleting it must lead
    // back to this number.
    const int before = browser->getListCount();
    // The answer for "list_new" needs a text as well as the yes, because the text names the list.
    ZBDialogAnswer name;
    name.ok = true;
    name.text = "Warm-up";
    answers.queueAnswer(name);
    ASSERT_TRUE(releaseButton("list_new"));
    answers.runPending();
    {
        // The new list's row takes the cursor at the browser's next update.
        ZBSkin::LockGuard guard(skin());
        // Without this update the cursor would still be on the collection, and "list_delete" would
        // again find nothing to delete.
        browser->update();
    }
    ASSERT_EQ(browser->getListCount(), before + 1);
    // Counted after the new list was named, so that the question for its name is not taken for the
    // one about deleting.
    const size_t asked = answers.questions().size();
    answerNext(true);
    ASSERT_TRUE(releaseButton("list_delete"));
    answers.runPending();
    // Lets one frame of a thirtieth of a second pass before the lists are counted.
    window->advanceFrames(1, 1.0f / 30);
    EXPECT_GT(answers.questions().size(), asked) << "the delete asked";
    EXPECT_EQ(browser->getListCount(), before);
}

TEST_F(ListCommandsTest, FontKeysChangeTheListFontAndOthersGoOn)
{
    {
        ZBSkin::LockGuard guard(skin());
        // With no node in focus, the keys are not taken as typing by a field such as the search
        // and reach the font keys.
        skin().setFocusNode(nullptr);
    }
    // The adjustment adds up over the steps. Plus works with and without Shift, taking it to 2,
    // and plain "=" to 3, but Shift with "=" changes nothing. Minus takes it back to 2, where Ctrl
    // with minus and Alt with 0 leave it, and plain 0 resets it.
    const struct {
        int32_t code, modifiers, adjust;
    } steps[] = {
        {'+', 0, 1}, {'+', ZBModifierShift, 2}, {'=', 0, 3}, {'=', ZBModifierShift, 3},
        {'-', 0, 2}, {'-', ZBModifierCtrl, 2}, {'0', ZBModifierAlt, 2}, {'0', 0, 0},
    };
    for (const auto& step : steps) {
        key(step.code, step.modifiers);
        EXPECT_EQ(playlist->getFontAdjust(), step.adjust) << char(step.code) << " " << step.modifiers;
    }
    // Starts at a value that the last step does not produce, so the 0 below must come from the
    // stored preference.
    int32_t stored = -1;
    ASSERT_TRUE(getPreferences()->getInt("UserInterfaceFontAdjust", &stored));
    EXPECT_EQ(stored, 0);
    // Codes and modifiers beyond the tables are left alone.
    EXPECT_FALSE(adjustInterfaceFont(8000, 0, 0));
    EXPECT_FALSE(adjustInterfaceFont('+', 32, 0));
}

TEST_F(ListCommandsTest, SearchKeysTypingAndEscape)
{
    // Code 6 is what Ctrl+F gives as a control character, F being the sixth letter, so the
    // shortcut must work in that form as well as with either case of the letter.
    for (const auto& [code, modifiers] : std::vector<std::pair<int32_t, int32_t>>{
             {'f', ZBModifierCtrl}, {'F', ZBModifierCtrl}, {6, ZBModifierCtrl}, {' ', ZBModifierShift}}) {
        {
            ZBSkin::LockGuard guard(skin());
            // Cleared in each round, or the focus left by the previous shortcut would let the next
            // one pass.
            skin().setFocusNode(nullptr);
        }
        key(code, modifiers);
        EXPECT_EQ(focus(), search) << code;
    }
    // Typing searches the library as it goes.
    for (const char c : std::string("song"))
        key(c);
    // The last shortcut left the focus in the search field, so the letters typed above went there.
    EXPECT_EQ(search->getText(), ZBString("song"));
    ZBList* results = browser->getSpecialList(ZBNodeBrowser::SearchResults);
    ASSERT_NE(results, nullptr);
    // The results come in while frames run, so the playlist is not expected to switch at the last
    // key.
    ASSERT_TRUE(framesUntil([&] { return shownList() == results; }))
        << "shown " << shownList() << " collection " << collection << " results " << results->getCount();
    // "Alpha Song" and "Charlie Song": the small letters typed match the capital in the titles.
    EXPECT_EQ(results->getCount(), 2);
    // Escape goes back to the list shown before and leaves the field empty.
    key(ZBKeyEscape);
    EXPECT_EQ(shownList(), collection);
    EXPECT_TRUE(search->getText().isEmpty());
    EXPECT_EQ(focus(), playlist);
}

TEST_F(ListCommandsTest, UpDownAndEnterInTheSearchFieldMoveToThePlaylist)
{
    // The cursor carries over through the steps: from row 1, down gives 2 and 3, up gives 2, and
    // Enter and Tab leave it there.
    collection->setCursor(1, false);
    const struct {
        int32_t code, cursor;
    } steps[] = {{ZBKeyDown, 2}, {ZBKeyDown, 3}, {ZBKeyUp, 2}, {ZBKeyEnter, 2}, {ZBKeyTab, 2}};
    for (const auto& step : steps) {
        {
            ZBSkin::LockGuard guard(skin());
            // Each key hands the focus to the playlist, so it has to be put back in the field
            // before the next one.
            skin().setFocusNode(search);
        }
        key(step.code);
        EXPECT_EQ(collection->getCursor(), step.cursor) << step.code;
        EXPECT_EQ(focus(), playlist) << step.code;
    }
}

TEST_F(ListCommandsTest, ListKeysMoveTheFocusBetweenTheLists)
{
    ZBDrawNode* sidelist = control("sidelist");
    // The three lists form a row: browser, playlist, sidelist. Left and Right go to the neighbour,
    // and Tab goes on to the right and from the sidelist round to the browser.
    const struct {
        ZBDrawNode* from;
        int32_t code;
        ZBDrawNode* to;
    } steps[] = {
        {playlist, ZBKeyLeft, browser}, {playlist, ZBKeyRight, sidelist}, {playlist, ZBKeyTab, sidelist},
        {sidelist, ZBKeyLeft, playlist}, {sidelist, ZBKeyTab, browser},
    };
    for (const auto& step : steps) {
        ZBSkin::LockGuard guard(skin());
        skin().setFocusNode(step.from);
        auto* list = dynamic_cast<ZBNodePlaylist*>(step.from);
        // Called through the node's own callback, so the test also fails if the wrong function is
        // attached to a list. A true result means that the key was used.
        ASSERT_TRUE(list->keyCallback(step.code, 0, list, 0));
        EXPECT_EQ(skin().getFocusNode(), step.to);
    }
    ZBSkin::LockGuard guard(skin());
    // False tells the caller that the key was not used: a plain letter in the playlist, and Right
    // in the sidelist, which has no list beyond it.
    EXPECT_FALSE(playlistKeyCallback('x', 0, playlist, 0));
    EXPECT_FALSE(sidelistKeyCallback(ZBKeyRight, 0, sidelist, 0));
}

// The items are picked in the nodes' own menus, whose positions differ from the command numbers.
TEST_F(ListCommandsTest, MenuItemsLoadDecksAndUnknownItemsAreLogged)
{
    testing::internal::CaptureStderr();
    {
        ZBSkin::LockGuard guard(skin());
        EXPECT_TRUE(pickRowMenuCommand(*playlist, 200));
        EXPECT_TRUE(pickRowMenuCommand(*playlist, 201));
        // 999 is no command of these lists, so it must end in the log and not in a callback.
        OnMenuCommand_Playlist_or_Sidelist(playlist, 0, 999);
        // The same unknown number goes in twice, with a node and without one. Only the first may
        // leave a line, which the search for a second one below confirms.
        OnMenuCommand_Browser(browser, 0, 132);
        OnMenuCommand_Browser(nullptr, 0, 132);
        // A user list's menu holds the exports third and fourth.
        browser->menuItemCallback(2, 130);
        // The first argument is the position counted from 0, the second the command number, so
        // positions 2 and 3 are the third and fourth items.
        browser->menuItemCallback(3, 131);
    }
    // Ends the capture before the checks, so that their own messages are not caught in it.
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(heardCount("FDeckLoad", 0), 1);
    EXPECT_EQ(heardCount("FDeckLoad", 1), 1);
    EXPECT_EQ(heardCount("FListExport", -1), 1);
    EXPECT_EQ(heardCount("FListExportCsv", -1), 1);
    EXPECT_NE(log.find("menu command not understood (OnMenuCommand_Playlist_or_Sidelist)"), std::string::npos);
    const std::string browserLine = "menu command not understood (OnMenuCommand_Browser)";
    const size_t first = log.find(browserLine);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(browserLine, first + 1), std::string::npos) << "nothing without a node";
}

TEST_F(ListCommandsTest, TheSidelistChoiceShowsTheChosenBrowserList)
{
    auto* sidelist = dynamic_cast<ZBNodePlaylist*>(control("sidelist"));
    ASSERT_NE(sidelist, nullptr);
    ZBSkin::LockGuard guard(skin());
    // Choice 1 is tried first because it moves the sidelist away from the automix list, which
    // makes the return to it by choice 2 visible.
    FSidelistDropdownOnChange(1, 0, -1, nullptr);
    ZBList* rotation = browser->getSpecialList(ZBNodeBrowser::KaraokeRotation);
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(listOfListNode(sidelist), rotation);
    FSidelistDropdownOnChange(2, 0, -1, nullptr);
    EXPECT_EQ(listOfListNode(sidelist), browser->getSpecialList(ZBNodeBrowser::Automix))
        << "no catalogue: the automix list";
    FSidelistDropdownOnChange(0, 0, -1, nullptr);
    EXPECT_EQ(listOfListNode(sidelist), browser->getSpecialList(ZBNodeBrowser::Automix));
}

TEST_F(ListCommandsTest, APluginListSearchesOnEnterOnly)
{
    ZBSkin::LockGuard guard(skin());
    // The slot is asked for instead of written as a number, so the test does not depend on where
    // the browser places the collection.
    const int32_t collectionSlot = browser->getSpecialListSlot(ZBNodeBrowser::Collection);
    browserSearchCallback(collectionSlot, 0, -1, browser);
    EXPECT_FALSE(search->isAutoSubmit());
    // A slot the browser does not have counts as unknown and leaves the mode off.
    browserSearchCallback(-1, 0, -1, browser);
    EXPECT_FALSE(search->isAutoSubmit());
}

}  // namespace
