/*
 * Runs the drop-down node against a recording window, skin and render context and checks what it
 * selects, draws, pops up and reports. The fixture builds a node from skin attributes and binds
 * two plain callback functions, which append to one shared list that is emptied before each test.
 * Pointer events and direct calls drive the selection; a drawn frame hands back the uploaded
 * texture, whose ink is measured by column range and colour. No menu is really shown: the window
 * notes where a pop-up was asked for and whether the skin lock was held.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ZBDialogAnswers.h"
#include "common/ZBSystemUtils.h"
#include "gui/ZBMenu.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "tests/gui_nodes/EditNodesTestSupport.h"
#include "tests/gui_nodes/NodeTestSupport.h"

using namespace nodetest;

namespace {

// One callback as it arrived: slot 0 comes from before, slot 1 from after. The two differ in
// value, as before gets the old selection and after the new one, so going from nothing to item 1
// gives {0, -1, 7, 1} and {1, 1, 7, 1}.
struct Change {
    int32_t slot, value, param, deck;
    bool operator==(const Change&) const = default;
};
// Global because the callbacks are plain functions with no object to hold state. SetUp empties it,
// and a loop inside a test has to do so itself.
std::vector<Change> changes;

void before(int32_t value, int32_t param, int32_t deck, ZBDrawNode*) { changes.push_back({0, value, param, deck}); }
void after(int32_t value, int32_t param, int32_t deck, ZBDrawNode*) { changes.push_back({1, value, param, deck}); }

// Black, red and green lie so far apart that near(), with its tolerance of 40 per channel, cannot
// take one for another.
const Rgb kBack{0, 0, 0};
const Rgb kSelected{255, 0, 0};
const Rgb kInactive{0, 255, 0};

class DropDownTest : public testing::Test {
protected:
    void SetUp() override
    {
        changes.clear();
        // popupMenu asks this skin whether the lock is held; left null, it would record false
        // every time.
        window.skin = &skin;
        context = makeRecordingContext();
    }

    // A drop-down of the test's skin with the attributes and items given, bound to the recorders.
    std::unique_ptr<ZBNodeDropDown> make(std::initializer_list<std::pair<const char*, const char*>> values,
                                         std::vector<const char*> items = {})
    {
        auto node = std::make_unique<ZBNodeDropDown>(&skin, nullptr, 1.0f, 5, 1);
        const ZBAttributeMap attributes = attributesOf(values);
        node->readAttributes(&attributes);
        node->visible = 1;
        node->callbackParam = 7;
        node->beforeChangeCallback = before;
        node->changeCallback = after;
        // The values run 10, 20, 30 and so on and do not equal their indices, so mixing the two up
        // makes a check fail.
        for (size_t n = 0; n < items.size(); ++n)
            node->addItem(ZBString(items[n]), int64_t(10 * (n + 1)));
        return node;
    }

    // One frame; the node's texture as it was uploaded.
    RecordingTexture* frame(ZBNodeDropDown& node)
    {
        // Old calls go first, so that callsNamed(...).back() finds a call of this frame.
        context->calls.clear();
        node.draw(0.0f, context.get(), node.x, node.y);
        // Null when the node made no texture, which the dontshowcaption check relies on.
        return dynamic_cast<RecordingTexture*>(node.texture.get());
    }

    // Declared before the skin, which is built on its address and is destroyed ahead of it.
    MenuTestWindow window;
    ZBSkin skin{&window};
    std::shared_ptr<RecordingRenderContext> context;
};

}  // namespace

TEST_F(DropDownTest, TheAllOptionsCellsLeanTowardsTheTextsAndPackRightAlignedItemsAtTheEnd)
{
    // x runs across a node 200 wide, and selected is -1 where the click should find an empty cell.
    // The other cases follow the same sums: right-aligned, 110 gives floor(2.2 - 0.15) = 2, which
    // is item 0, and 60 gives floor(1.2 - 0.15) = 1, a cell before the first item. Centred text
    // has no lean, so 49 and 50 part exactly at the cell border.
    struct Case {
        const char* align;
        const char* divisions;
        int items;
        float x;
        int32_t selected;
    };
    // Cells of 50 for four items: floor(0.9 + 0.15) = 1 and floor(0.8 + 0.15) = 0. Two items in
    // four right-aligned cells sit in cells 2 and 3: floor(3.8 - 0.15) = 3 is item 3 + 2 - 4 = 1.
    for (const Case& c : {Case{"left", "-1", 4, 45, 1}, Case{"left", "-1", 4, 40, 0}, Case{"right", "4", 2, 190, 1},
                          Case{"right", "4", 2, 110, 0}, Case{"right", "4", 2, 60, -1}, Case{"center", "-1", 4, 49, 0},
                          Case{"center", "-1", 4, 50, 1}}) {
        SCOPED_TRACE(std::string(c.align) + " x=" + std::to_string(c.x));
        // SetUp runs once for the whole test, not for each case.
        changes.clear();
        std::vector<const char*> items(size_t(c.items), "item");
        auto node = make({{"width", "200"}, {"height", "20"}, {"showalloptions", "true"}, {"fontalign", c.align},
                          {"divisions", c.divisions}},
                         items);
        // Only the release is sent: it picks the cell without a press before it.
        sendPointer(*node, ZBNodeEventPointerUp, c.x, 5, 0);
        EXPECT_EQ(node->getSelection(), c.selected);
        if (c.selected >= 0)
            EXPECT_EQ(changes, (std::vector<Change>{{0, -1, 7, 1}, {1, c.selected, 7, 1}})) << "a click notifies";
        else
            EXPECT_TRUE(changes.empty()) << "an empty cell selects nothing";
        EXPECT_TRUE(window.popups.empty()) << "no menu in the all-options mode";
    }
}

TEST_F(DropDownTest, SelectionByIndexTextAndValue)
{
    auto node = make({{"width", "100"}, {"height", "20"}}, {"Prepare", "Singers", "Catalog"});
    // Three items have the indices 0 to 2, so 3 is just past the end; -1 is what a node without a
    // selection already holds. Neither may notify.
    node->setSelection(3, true);
    node->setSelection(-1, true);
    node->setSelectionByText(ZBString("singers"), true);   // texts compare exactly
    EXPECT_TRUE(changes.empty());
    node->setSelectionByText(ZBString("Singers"), true);
    EXPECT_EQ(node->getSelection(), 1);
    EXPECT_EQ(node->getCaption(), ZBString("Singers"));
    EXPECT_EQ(node->getSelectedValue(), 20);
    node->setSelection(2, false);
    // This is the pair left by choosing "Singers", from -1 to 1. The silent step to 2 is absent
    // here but shows up as the old value in the next pair.
    EXPECT_EQ(changes, (std::vector<Change>{{0, -1, 7, 1}, {1, 1, 7, 1}})) << "without notify no callback";

    // A value no item has: no selection, an empty caption, and both callbacks all the same.
    changes.clear();
    node->setSelectionByValue(99, true);
    EXPECT_EQ(node->getSelection(), -1);
    EXPECT_TRUE(node->getCaption().isEmpty());
    EXPECT_EQ(changes, (std::vector<Change>{{0, 2, 7, 1}, {1, -1, 7, 1}}));
    node->setSelectionByValue(30, false);
    EXPECT_EQ(node->getSelection(), 2);

    // Clearing keeps the index; the value of nothing is 0.
    node->clearItems();
    EXPECT_EQ(node->getSelection(), 2);
    EXPECT_EQ(node->getItemCount(), 0);
    EXPECT_EQ(node->getSelectedValue(), 0);
    EXPECT_EQ(node->getItemText(0), ZBString());
}

// The node's count goes on where the menu's stops. Of 300 items, 0 to 255 can be read back; the
// other 44 are counted but give an empty text and the value 0.
TEST_F(DropDownTest, ItemsBeyondWhatTheMenuHoldsCountButReadEmpty)
{
    auto node = make({{"width", "100"}, {"height", "20"}});
    // Values start at 1, so a 0 read back can only mean that there is no item to read.
    for (int n = 0; n < 300; ++n)
        node->addItem(ZBString("item " + std::to_string(n)), n + 1);
    EXPECT_EQ(node->getItemCount(), 300);
    EXPECT_EQ(node->getMenu()->getCount(), ZBMenu::kMaxItems);
    EXPECT_EQ(node->getItemText(255), ZBString("item 255"));
    EXPECT_EQ(node->getItemValue(255), 256);
    for (int32_t index : {256, 299, 300, -1}) {
        EXPECT_EQ(node->getItemText(index), ZBString()) << index;
        EXPECT_EQ(node->getItemValue(index), 0) << index;
    }
    // Still inside itemCount: selectable, with nothing to show.
    node->setSelection(280, true);
    EXPECT_EQ(node->getSelection(), 280);
    EXPECT_TRUE(node->getCaption().isEmpty());
    EXPECT_EQ(node->getSelectedValue(), 0);
}

TEST_F(DropDownTest, AClickPopsTheMenuUpAfterTheEventWithTheSkinLockFree)
{
    auto node = make({{"posx", "300"}, {"posy", "150"}, {"width", "120"}, {"height", "24"}}, {"a", "b", "c"});
    node->setParent(skin.getRoot());
    skin.getRoot()->width = 1280;
    skin.getRoot()->height = 720;
    skin.getRoot()->visible = 1;
    // The node's corner at 300, 150 becomes 300 / 1.5 = 200 and 150 / 1.5 = 100 in the window. The
    // menu goes to that corner and not to the pointer, which is at 310, 160 inside the node.
    skin.ratioWidth = skin.ratioHeight = 1.5f;

    // Through the skin's routing, as a real click comes.
    skin.processPointerEvent(ZBNodeEventPointerDown, 310, 160, 0, false, 0, 0);
    EXPECT_TRUE(window.popups.empty()) << "a press does not open it";
    skin.processPointerEvent(ZBNodeEventPointerUp, 310, 160, 0, false, 0, 0);
    ASSERT_EQ(window.popups.size(), 1u);
    EXPECT_EQ(window.popups[0], (MenuTestWindow::Popup{200, 100, false})) << "top left, in window pixels";
    skin.processPointerEvent(20, -1, -1, -1, false, 0, 0);   // the pointer leaves the window

    // With the toolkit's event loop standing in: only once the event has returned.
    ZBDialogAnswerProvider answers;
    setDialogHandler(&answers);
    {
        // The click is made with the lock held, as during an event; the inner block releases it
        // before the queue is run.
        ZBSkin::LockGuard guard(skin);
        node->clickAt(10);
    }
    EXPECT_EQ(window.popups.size(), 1u);
    EXPECT_EQ(answers.runPending(), 1);
    ASSERT_EQ(window.popups.size(), 2u);
    EXPECT_FALSE(window.popups[1].underSkinLock);
    // A posted pop-up finds nothing once its node is gone.
    node->clickAt(10);
    // The node dies between posting and running. The task still counts as run, so runPending gives
    // 1, but it has to notice that the node is gone and open nothing.
    node.reset();
    EXPECT_EQ(answers.runPending(), 1);
    EXPECT_EQ(window.popups.size(), 2u);
    // answers is a local, so the handler must be taken off before the test ends.
    setDialogHandler(nullptr);

    // The user's pick arrives as the window's menu command and always notifies.
    auto picked = make({{"width", "100"}, {"height", "20"}}, {"a", "b"});
    picked->getMenu()->fireSelection(1);
    EXPECT_EQ(picked->getSelection(), 1);
    // The list has not been cleared since SetUp, so this also shows that the clicks that opened
    // menus notified nothing.
    EXPECT_EQ(changes, (std::vector<Change>{{0, -1, 7, 1}, {1, 1, 7, 1}}));
    // Other pointers and kinds: handled without a click up to kind 5, not handled beyond.
    EXPECT_TRUE(sendPointer(*picked, ZBNodeEventPointerUp, 5, 5, 1));
    EXPECT_TRUE(sendPointer(*picked, ZBNodeEventPointerMove, 5, 5, 0));
    EXPECT_FALSE(sendPointer(*picked, ZBNodeEventWheel, 5, 5, 0));
    EXPECT_EQ(window.popups.size(), 2u);
}

TEST_F(DropDownTest, TheCaptionSitsInItsBoxWithTheArrowAtTheRightEnd)
{
    auto node = make({{"width", "160"}, {"height", "24"}, {"caption", "Deck"}, {"fontoffsetx", "6"},
                      {"fontalign", "left"}, {"showdownarrow", "true"}, {"fontcolor", "#FF0000"},
                      {"fontcolorinactive", "#00FF00"}, {"backcolor", "#000000"}});
    RecordingTexture* texture = frame(*node);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getWidth(), 160);
    EXPECT_EQ(texture->getHeight(), 24);
    // Column 80 halves the node: the caption is looked for on its left, the arrow on its right.
    const Ink caption = inkOf(*texture, kBack, 0, 80);
    ASSERT_TRUE(caption.any());
    EXPECT_GE(caption.left, 6) << "after the font offset";
    EXPECT_LE(caption.left, 9);
    EXPECT_GT(caption.top, 2) << "centred in height";
    EXPECT_LT(caption.bottom, 21);
    EXPECT_TRUE(near(strongestInk(*texture, kBack, 0, 80), kSelected));
    const Ink arrow = inkOf(*texture, kBack, 80, 160);
    ASSERT_TRUE(arrow.any());
    EXPECT_GE(arrow.right, 150) << "right-aligned";
    EXPECT_TRUE(near(strongestInk(*texture, kBack, 80, 160), kInactive));
    EXPECT_EQ(texture->pixel(0, 0), (std::array<uint8_t, 4>{0, 0, 0, 255})) << "the back colour";
    const RecordedCall* drawn = context->callsNamed("drawTextureRect").back();
    // Source rectangle, then destination rectangle: the whole texture at its own size, at the
    // node's position.
    EXPECT_EQ((std::vector<float>(drawn->values.begin(), drawn->values.begin() + 8)),
              (std::vector<float>{0, 0, 160, 24, node->x, node->y, 160, 24}));

    // Nothing changed: no repaint.
    const int32_t uploads = texture->uploads;
    frame(*node);
    EXPECT_EQ(texture->uploads, uploads);

    // The all-options mode shows no arrow, even when asked for one.
    auto cells = make({{"width", "160"}, {"height", "24"}, {"showalloptions", "true"}, {"showdownarrow", "true"},
                       {"fontcolor", "#FF0000"}, {"fontcolorinactive", "#00FF00"}});
    EXPECT_FALSE(cells->showDownArrow);
    EXPECT_FALSE(inkOf(*frame(*cells), kBack).any()) << "no items, no arrow";

    // Transparent: nothing under the text; dontshowcaption: nothing of its own at all.
    auto clear = make({{"width", "160"}, {"height", "24"}, {"caption", "Deck"}, {"transparent", "true"}});
    EXPECT_EQ(frame(*clear)->pixel(0, 0)[3], 0);
    auto none = make({{"width", "160"}, {"height", "24"}, {"caption", "Deck"}, {"dontshowcaption", "true"}});
    EXPECT_EQ(frame(*none), nullptr);
}

TEST_F(DropDownTest, RightAlignedOptionsAreDrawnInTheLastCellsTheSelectedOneInTheFontColour)
{
    // 200 / 4 gives cells of 50, and two items take the last two: "A" is in cell 2, columns 100 to
    // 149, and "B" in cell 3, columns 150 to 199.
    auto node = make({{"width", "200"}, {"height", "20"}, {"showalloptions", "true"}, {"divisions", "4"},
                      {"fontalign", "right"}, {"fontcolor", "#FF0000"}, {"fontcolorinactive", "#00FF00"}},
                     {"A", "B"});
    node->setSelection(1, false);
    RecordingTexture* texture = frame(*node);
    ASSERT_NE(texture, nullptr);
    EXPECT_FALSE(inkOf(*texture, kBack, 0, 100).any()) << "cells 0 and 1 stay empty";
    const Ink second = inkOf(*texture, kBack, 100, 150), third = inkOf(*texture, kBack, 150, 200);
    ASSERT_TRUE(second.any());
    ASSERT_TRUE(third.any());
    EXPECT_GE(second.right, 140) << "right-aligned in its cell";
    EXPECT_GE(third.right, 190);
    EXPECT_TRUE(near(strongestInk(*texture, kBack, 100, 150), kInactive));
    EXPECT_TRUE(near(strongestInk(*texture, kBack, 150, 200), kSelected));
    // A new selection repaints the cells.
    node->setSelection(0, false);
    texture = frame(*node);
    EXPECT_TRUE(near(strongestInk(*texture, kBack, 100, 150), kSelected));
}

// Draws "deck a" with uppercase set and "DECK A" without it, in nodes of equal size, and wants the
// same pixels from both.
TEST_F(DropDownTest, UppercaseChangesWhatIsShownNotTheCaption)
{
    auto lower = make({{"width", "120"}, {"height", "20"}, {"caption", "deck a"}, {"uppercase", "true"}});
    auto upper = make({{"width", "120"}, {"height", "20"}, {"caption", "DECK A"}});
    EXPECT_EQ(lower->getCaption(), ZBString("deck a"));
    RecordingTexture* shown = frame(*lower);
    RecordingTexture* capitals = frame(*upper);
    ASSERT_TRUE(shown && capitals);
    EXPECT_TRUE(shown->lastPixels == capitals->lastPixels);
    // Asked again after drawing, which must not write the capitals back.
    EXPECT_EQ(lower->getCaption(), ZBString("deck a"));
}

TEST_F(DropDownTest, AttributesInTheirOrderAndTheirDefaults)
{
    auto node = make({{"fontoffsetx", "-1"}, {"fontoffsety", "3"}, {"fontcolor", "#102030"},
                      {"fontsize", "15"}, {"fontname", "Sans"}, {"fontstyle", "bold"}, {"divisions", "3"}});
    EXPECT_EQ(node->fontOffsetX, 0) << "-1 stands for none";
    EXPECT_EQ(node->fontOffsetY, 3);
    EXPECT_EQ(node->fontColourInactive, node->fontColour) << "the inactive colour defaults to the font colour";
    EXPECT_EQ(node->backColour, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(node->fontSize, 15.0f);
    EXPECT_EQ(node->fontName, ZBString("Sans"));
    // "bold" is stored as 0, while the missing fontalign leaves -1.
    EXPECT_EQ(node->fontStyle, 0);
    EXPECT_EQ(node->fontAlign, -1);
    EXPECT_EQ(node->divisions, 3);
    EXPECT_TRUE(node->captionDirty);
    EXPECT_TRUE(node->isMappable());
    // A caption from the skin replaces the shown text; an empty one leaves it.
    node->setCaption(ZBString("kept"));
    const ZBAttributeMap none = attributesOf({{"caption", ""}});
    node->readAttributes(&none);
    EXPECT_EQ(node->getCaption(), ZBString("kept"));
}

TEST_F(DropDownTest, MirrorsTakeItemsSelectionCaptionAndCallbacks)
{
    // The items and the selection are set before addMirror, so the first checks show what is
    // copied on joining; the later ones show what is passed on afterwards.
    auto master = make({{"width", "100"}, {"height", "20"}}, {"one", "two"});
    master->setSelection(1, false);
    MenuTestWindow otherWindow;
    ZBSkin otherSkin(&otherWindow);
    ZBNodeDropDown mirror(&otherSkin, nullptr, 1.0f, 5, 1);
    ZBDrawNode::addMirror(master.get(), &mirror);
    EXPECT_EQ(mirror.getItemCount(), 2);
    EXPECT_EQ(mirror.getItemText(1), ZBString("two"));
    EXPECT_EQ(mirror.getSelection(), 1);
    EXPECT_EQ(mirror.getCaption(), ZBString("two"));
    EXPECT_EQ(mirror.changeCallback, after);
    EXPECT_EQ(mirror.callbackParam, 7);

    master->addItem(ZBString("three"), 30);
    master->setSelection(2, true);
    EXPECT_EQ(mirror.getItemCount(), 3);
    EXPECT_EQ(mirror.getSelection(), 2);
    // The mirror holds the same after callback, so a notifying mirror would add to the master's
    // two entries.
    EXPECT_EQ(changes.size(), 2u) << "the mirror follows without callbacks";
    master->setCaption(ZBString("free text"));
    EXPECT_EQ(mirror.getCaption(), ZBString("free text"));
    // 10 is the value of the first item, so the selection becomes 0, which clearItems then leaves
    // as it is.
    master->setSelectionByValue(10, false);
    EXPECT_EQ(mirror.getSelection(), 0);
    master->clearItems();
    EXPECT_EQ(mirror.getItemCount(), 0);
    EXPECT_EQ(mirror.getSelection(), 0);
}
