// The least forms of the node classes the control layer drives before their full forms exist:
// their state, setters and callback slots.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "database/ZBList.h"
#include "gui/ZBKeyCodes.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"

namespace {

// The defaulted comparison lets a whole vector of calls be checked in one expectation.
struct LeastCall {
    int32_t value, tag, deck;
    bool operator==(const LeastCall&) const = default;
};
// Kept outside the fixture because the callback is a plain function with no object to write to;
// SetUp empties it for each test.
std::vector<LeastCall> after;

void recordAfter(int32_t value, int32_t tag, int32_t deck, ZBDrawNode*) { after.push_back({value, tag, deck}); }

class LeastNodesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        after.clear();
    }
};

// Passes the node's own deck and the common event tag, and returns whether the node handled the
// key.
bool sendKey(ZBDrawNode& node, int32_t keyCode)
{
    return node.processEvent(ZBNodeEventKey, 0, 0, 0, -1, keyCode, 0, 0, 0, 0, kZBNodeEventTag, node.deck);
}

TEST_F(LeastNodesTest, BrowserOwnsItsListsAndHandsThemToTheListViews)
{
    // Declared before the two views, so it is destroyed after them. The views hold pointers to
    // lists that the browser owns.
    ZBNodeBrowser browser(nullptr, nullptr, 1.0f, 5, -1);
    ZBNodePlaylist main(nullptr, nullptr, 1.0f, 6, -1), side(nullptr, nullptr, 1.0f, 7, -1);
    ZBList* collection = browser.getSpecialList(ZBNodeBrowser::Collection);
    ZBList* automix = browser.getSpecialList(ZBNodeBrowser::Automix);
    ASSERT_TRUE(collection && automix && browser.getSpecialList(ZBNodeBrowser::History));
    EXPECT_NE(browser.getSpecialList(ZBNodeBrowser::SearchResults), nullptr);
    EXPECT_EQ(browser.getListKind(-1), ZBNodeBrowser::OtherList);
    ZBList* user = browser.getOrCreateList(ZBString("Friday"), 210, 0);
    ASSERT_NE(user, nullptr);
    EXPECT_NE(user, browser.getOrCreateList(ZBString("Friday"), 210, 0));   // each call makes one
    // Kind 200 yields the existing collection whatever name is given, while kind 210 made a new
    // list at each call above.
    EXPECT_EQ(browser.getOrCreateList(ZBString("x"), 200, 0), collection);
    // The lists are handed over as pending. Each view takes its list up in applyPendingList, so
    // getList is checked after that call.
    browser.setPlaylists(&main, &side);
    main.applyPendingList();
    side.applyPendingList();
    EXPECT_EQ(main.getList(), collection);
    EXPECT_EQ(side.getList(), automix);
    main.moveCursor(5);   // an empty list has no row for a cursor
    EXPECT_EQ(main.getCursorRow(), -1);
}

TEST_F(LeastNodesTest, ListViewFocusAndKeys)
{
    ZBNodePlaylist list(nullptr, nullptr, 1.0f, 5, -1);
    list.focusCallback = recordAfter;
    list.processEvent(ZBNodeEventFocusGained, 0, 0, 0, -1, 0, 0, 0, 0, 0, kZBNodeEventTag, -1);
    list.processEvent(ZBNodeEventFocusLost, 0, 0, 0, -1, 0, 0, 0, 0, 0, kZBNodeEventTag, -1);
    // Gaining focus reports 1 and losing it 0. The tag is -1 here and not the 5 given to the
    // constructor.
    EXPECT_EQ(after, (std::vector<LeastCall>{{1, -1, -1}, {0, -1, -1}}));
    EXPECT_FALSE(sendKey(list, ZBKeyEnter));   // no key callback: not handled
    // The callback's return value becomes the result of the event, so a callback that returns
    // false leaves the key unhandled.
    list.keyCallback = [](int32_t keyCode, int32_t, ZBDrawNode*, int32_t) { return keyCode == ZBKeyEnter; };
    EXPECT_TRUE(sendKey(list, ZBKeyEnter));
    EXPECT_TRUE(list.acceptsFocus());
}

}  // namespace
