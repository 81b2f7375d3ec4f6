// The least forms of the node classes the control layer drives before their full forms exist:
// their state, setters and callback slots.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "database/ZBList.h"
#include "gui/ZBKeyCodes.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodeEditText.h"
#include "gui_nodes/ZBNodeGrid.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "gui_nodes/ZBNodeXYPad.h"

namespace {

struct LeastCall {
    int32_t value, tag, deck;
    bool operator==(const LeastCall&) const = default;
};
std::vector<LeastCall> before, after;

void recordBefore(int32_t value, int32_t tag, int32_t deck, ZBDrawNode*) { before.push_back({value, tag, deck}); }
void recordAfter(int32_t value, int32_t tag, int32_t deck, ZBDrawNode*) { after.push_back({value, tag, deck}); }

class LeastNodesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        before.clear();
        after.clear();
    }
};

bool sendKey(ZBDrawNode& node, int32_t keyCode)
{
    return node.processEvent(ZBNodeEventKey, 0, 0, 0, -1, keyCode, 0, 0, 0, 0, kZBNodeEventTag, node.deck);
}

TEST_F(LeastNodesTest, DropDownSelectsInsideItsItemsAndNotifiesOldThenNew)
{
    ZBNodeDropDown dropDown(nullptr, nullptr, 1.0f, 5, 1);
    dropDown.callbackParam = 7;
    dropDown.beforeChangeCallback = recordBefore;
    dropDown.changeCallback = recordAfter;
    EXPECT_EQ(dropDown.getSelectedValue(), 0);
    dropDown.addItem(ZBString("a"), 10);
    dropDown.addItem(ZBString("b"), 20);
    dropDown.setSelection(2, true);   // outside: nothing
    dropDown.setSelection(-1, true);
    EXPECT_TRUE(before.empty());
    dropDown.setSelection(1, true);
    EXPECT_EQ(before, (std::vector<LeastCall>{{-1, 7, 1}}));
    EXPECT_EQ(after, (std::vector<LeastCall>{{1, 7, 1}}));
    EXPECT_EQ(dropDown.getSelectedValue(), 20);
    EXPECT_EQ(dropDown.getCaption().toStdString(), "b");
    dropDown.setSelection(0, false);
    EXPECT_EQ(after.size(), 1u);
    // A value no item has clears the selection and the caption; the callbacks still run.
    dropDown.setSelectionByValue(99, true);
    EXPECT_EQ(dropDown.getSelection(), -1);
    EXPECT_TRUE(dropDown.getCaption().isEmpty());
    EXPECT_EQ(after.back(), (LeastCall{-1, 7, 1}));
    dropDown.clearItems();
    EXPECT_EQ(dropDown.getItemCount(), 0);
}

TEST_F(LeastNodesTest, EditTextReportsEditsFocusAndNavigationKeys)
{
    ZBNodeEditText field(nullptr, nullptr, 1.0f, 5, -1);
    field.changeCallback = recordAfter;
    field.releaseCallback = recordBefore;
    field.setText(ZBString("ab"));
    field.setText(ZBString("ab"));   // the same text reports nothing
    EXPECT_EQ(after, (std::vector<LeastCall>{{2, -1, -1}}));
    after.clear();
    EXPECT_TRUE(sendKey(field, 'c'));
    EXPECT_EQ(field.getText().toStdString(), "abc");
    EXPECT_TRUE(sendKey(field, ZBKeyBackspace));
    EXPECT_EQ(field.getText().toStdString(), "ab");
    EXPECT_EQ(after, (std::vector<LeastCall>{{1, -1, -1}, {2, -1, -1}, {1, -1, -1}, {2, -1, -1}}));
    EXPECT_TRUE(sendKey(field, ZBKeyEnter));
    EXPECT_EQ(before, (std::vector<LeastCall>{{ZBKeyEnter, -1, -1}}));
    EXPECT_FALSE(sendKey(field, ZBKeyF1));
    after.clear();
    field.processEvent(ZBNodeEventFocusGained, 0, 0, 0, -1, 0, 0, 0, 0, 0, kZBNodeEventTag, -1);
    field.processEvent(ZBNodeEventFocusLost, 0, 0, 0, -1, 0, 0, 0, 0, 0, kZBNodeEventTag, -1);
    EXPECT_EQ(after, (std::vector<LeastCall>{{16, -1, -1}, {32, -1, -1}}));
    EXPECT_FALSE(field.allowsShortcutKeys());
}

TEST_F(LeastNodesTest, GridIgnoresCellsOutsideAndReportsTheColumnForTheDeck)
{
    ZBNodeGrid grid(nullptr, nullptr, 1.0f, 5, 0);
    grid.setGridSize(4, 8);
    grid.callbackParam = 3;
    grid.onPress = recordAfter;
    grid.setCellState(4, 0, 1, true);
    grid.setCellState(0, -1, 1, true);
    grid.clickCell(0, 8);
    EXPECT_TRUE(after.empty());
    grid.setCellState(3, 7, 1, true);
    EXPECT_EQ(grid.getCellState(3, 7), 1);
    grid.clickCell(2, 5);
    EXPECT_EQ(after, (std::vector<LeastCall>{{3, 3, 7}, {2, 3, 5}}));
    EXPECT_EQ(grid.clickedRow, 2);
    EXPECT_EQ(grid.clickedColumn, 5);
}

TEST_F(LeastNodesTest, XYPadReportsBothAxesInThousandths)
{
    static std::vector<std::vector<int32_t>> moves;
    moves.clear();
    ZBNodeXYPad pad(nullptr, nullptr, 1.0f, 5, 1);
    pad.width = 200;
    pad.height = 100;
    pad.onPress = [](int32_t value, int32_t x, int32_t y, int32_t button, int32_t, int32_t deck, ZBDrawNode*) {
        moves.push_back({value, x, y, button, deck});
    };
    pad.onRelease = pad.onPress;
    pad.processEvent(ZBNodeEventPointerDown, 0, 50, 100, 0, 0, 0, 0, 0, 0, kZBNodeEventTag, 1);
    pad.processEvent(ZBNodeEventPointerUp, 0, 50, 100, 0, 0, 0, 0, 0, 0, kZBNodeEventTag, 1);
    EXPECT_EQ(moves, (std::vector<std::vector<int32_t>>{{1, 250, 1000, 0, 1}, {0, 250, 1000, 0, 1}}));
}

TEST_F(LeastNodesTest, BrowserOwnsItsListsAndHandsThemToTheListViews)
{
    ZBNodeBrowser browser(nullptr, nullptr, 1.0f, 5, -1);
    ZBNodePlaylist main(nullptr, nullptr, 1.0f, 6, -1), side(nullptr, nullptr, 1.0f, 7, -1);
    ZBList* collection = browser.getSpecialList(ZBNodeBrowser::Collection);
    ZBList* automix = browser.getSpecialList(ZBNodeBrowser::Automix);
    ASSERT_TRUE(collection && automix && browser.getSpecialList(ZBNodeBrowser::History));
    EXPECT_EQ(browser.getSpecialList(ZBNodeBrowser::SearchResults), nullptr);
    EXPECT_EQ(browser.getListKind(-1), ZBNodeBrowser::OtherList);
    ZBList* user = browser.getOrCreateList(ZBString("Friday"), 210, 0);
    ASSERT_NE(user, nullptr);
    EXPECT_NE(user, browser.getOrCreateList(ZBString("Friday"), 210, 0));   // each call makes one
    EXPECT_EQ(browser.getOrCreateList(ZBString("x"), 200, 0), collection);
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
    EXPECT_EQ(after, (std::vector<LeastCall>{{1, -1, -1}, {0, -1, -1}}));
    EXPECT_FALSE(sendKey(list, ZBKeyEnter));   // no key callback: not handled
    list.keyCallback = [](int32_t keyCode, int32_t, ZBDrawNode*, int32_t) { return keyCode == ZBKeyEnter; };
    EXPECT_TRUE(sendKey(list, ZBKeyEnter));
    EXPECT_TRUE(list.acceptsFocus());
}

}  // namespace
