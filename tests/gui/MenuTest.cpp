/*
 * Checks the skin's menus against real wxWidgets menus, with a fake window that hands out command
 * identifiers and records pop-ups instead of opening them. Tests append items, change the native
 * menu or fire a selection, then compare the menu's cached state with the native one and with what
 * the window recorded. wxWidgets needs a running display, so the fixture first asks for the shared
 * toolkit. The last test turns to the skin catalog, which fills a choice control from scanned skin
 * files.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include "gui/ZBMenu.h"
#include "gui/ZBSkinCatalog.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/SkinEngineTestSupport.h"
#include "tests/gui/XvfbToolkit.h"

namespace {

// Hands out identifiers from 6000 until a limit, and records the pop-ups.
class MenuWindow : public FakeSkinWindow {
public:
    // Refuses with -1 once refuseAfter identifiers are out. It stores the item index it was asked
    // for, which shows which items needed an identifier at all.
    int32_t allocMenuCommandId(ZBMenu*, int32_t item) override
    {
        if (refuseAfter >= 0 && allocated >= refuseAfter)
            return -1;
        ++allocated;
        items.push_back(item);
        // The counter has already been raised, so the first identifier is 5999 + 1 = 6000.
        return 5999 + allocated;
    }
    void popupMenu(wxMenu* menu, int32_t x, int32_t y) override { popups.push_back({menu, x, y}); }

    struct Popup {
        wxMenu* menu;
        int32_t x, y;
    };
    // A negative value means no limit.
    int32_t refuseAfter = -1;
    int32_t allocated = 0;
    std::vector<int32_t> items;
    std::vector<Popup> popups;
};

struct Selection {
    void* userData;
    int32_t index;
    int64_t value;
};

// The user data is the list itself, so a plain function without captures can record the call, and
// the stored pointer shows that it was passed through unchanged.
void recordSelection(void* userData, int32_t index, int64_t value)
{
    static_cast<std::vector<Selection>*>(userData)->push_back({userData, index, value});
}

}  // namespace

class MenuTest : public testing::Test {
protected:
    // An empty string means the toolkit is running; otherwise the text is the reason, and the
    // failed assertion keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(sharedXvfbToolkit().empty()) << sharedXvfbToolkit(); }

    RecordingMakers makers;
    MenuWindow window;
    // Takes the window's address, so it is declared after the window and destroyed before it.
    ZBSkin skin{&window};
};


TEST_F(MenuTest, AppendKeepsAtMost256ItemsAndSeparatorsTakeAPlace)
{
    ZBMenu menu(&skin);
    menu.append(ZBString("first"), 10, false);
    // An empty text makes a separator, which keeps its index and its value 11 but asks the window
    // for no identifier.
    menu.append(ZBString(""), 11, false);
    menu.append(ZBString("third"), 12, true);
    EXPECT_EQ(menu.findText(ZBString("third")), 2);
    EXPECT_EQ(menu.findValue(11), 1);
    EXPECT_EQ(menu.getCommandId(1), -1) << "a separator has no identifier";
    EXPECT_EQ(window.items, (std::vector<int32_t>{0, 2}));
    // Indexes 3 to 256 are tried. With the three items above, number 255 fills the last of the 256
    // places and number 256 is dropped.
    for (int i = 3; i < 257; ++i)
        menu.append(ZBString("item " + std::to_string(i)), i, false);
    EXPECT_EQ(menu.getCount(), 256);
    EXPECT_EQ(menu.getItemText(255), ZBString("item 255"));
    EXPECT_EQ(menu.findText(ZBString("item 256")), -1);
    EXPECT_EQ(int(menu.getNativeMenu()->GetMenuItemCount()), 256);
    // Indexes outside the menu give an empty text or the value 0.
    EXPECT_EQ(menu.getItemText(256), ZBString());
    EXPECT_EQ(menu.getItemValue(-1), 0);
    EXPECT_EQ(menu.findText(ZBString("First")), -1) << "texts compare with case";

    menu.clear();
    EXPECT_EQ(menu.getCount(), 0);
    EXPECT_EQ(int(menu.getNativeMenu()->GetMenuItemCount()), 0) << "separators go too";
}

TEST_F(MenuTest, CheckedStateFollowsTheNativeMenu)
{
    ZBMenu menu(&skin);
    menu.append(ZBString("loop"), 1, true);
    menu.append(ZBString("plain"), 2, false);
    wxMenu* native = menu.getNativeMenu();
    const int id = menu.getCommandId(0);
    native->Check(id, true);   // as if the user had ticked it
    // setChecked compares with the cached state and touches the native menu only when that
    // differs.
    menu.setChecked(0, false);
    EXPECT_TRUE(native->IsChecked(id)) << "the cached state was already off: the menu is left alone";
    // Asking reads the native menu and brings the cache up to date, which is why the same
    // setChecked call below now clears the tick.
    EXPECT_TRUE(menu.isChecked(0));
    menu.setChecked(0, false);
    EXPECT_FALSE(native->IsChecked(id));
    EXPECT_FALSE(menu.isChecked(1));
    menu.setChecked(1, true);
    EXPECT_TRUE(menu.isChecked(1)) << "a plain item keeps its cached state";

    menu.setEnabled(0, false);
    EXPECT_FALSE(native->IsEnabled(id));
    EXPECT_FALSE(menu.isEnabledCached(0));
    // There is no item 7, and the answer is simply false.
    EXPECT_FALSE(menu.isChecked(7));
}

TEST_F(MenuTest, RefusedIdentifiersDropTheItem)
{
    // Only the first item gets an identifier; the second is refused.
    window.refuseAfter = 1;
    ZBMenu menu(&skin);
    menu.append(ZBString("one"), 1, false);
    testing::internal::CaptureStderr();
    menu.append(ZBString("two"), 2, false);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error: cannot allocate menu item"), std::string::npos);
    // A separator needs no identifier, so it is still added and takes index 1, the place the
    // refused item did not use.
    menu.append(ZBString(""), 3, false);
    EXPECT_EQ(menu.getCount(), 2);
    EXPECT_EQ(menu.getItemValue(1), 3);
}

TEST_F(MenuTest, SelectionsReachTheCallback)
{
    ZBMenu menu(&skin);
    std::vector<Selection> chosen;
    menu.fireSelection(0);   // no callback: nothing
    menu.append(ZBString("a"), 40, false);
    menu.append(ZBString("b"), 41, false);
    menu.setCallback(recordSelection, &chosen);
    menu.fireSelection(1);
    // An index without an item is still reported to the callback, with 0 as its value.
    menu.fireSelection(5);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].userData, &chosen);
    EXPECT_EQ(chosen[0].index, 1);
    EXPECT_EQ(chosen[0].value, 41);
    EXPECT_EQ(chosen[1].index, 5);
    EXPECT_EQ(chosen[1].value, 0);
}

TEST_F(MenuTest, PopupTurnsSkinCoordinatesIntoWindowPixelsAfterTheEvent)
{
    ZBMenu menu(&skin);
    menu.popup(300, 150);
    EXPECT_TRUE(window.popups.empty()) << "an empty menu does not open";
    menu.append(ZBString("a"), 1, false);
    // Pop-up positions are divided by the ratio: 300 / 1.5 = 200 and 150 / 1.5 = 100.
    skin.ratioWidth = 1.5f;
    skin.ratioHeight = 1.5f;
    menu.popup(300, 150);
    ASSERT_EQ(window.popups.size(), 1u);
    EXPECT_EQ(window.popups[0].x, 200);
    EXPECT_EQ(window.popups[0].y, 100);
    EXPECT_EQ(window.popups[0].menu, menu.getNativeMenu());

    // From a node's event handler the menu opens once the event is done, without the lock.
    ZBDrawNode* root = skin.getRoot();
    root->visible = 1;
    root->width = 1000;
    root->height = 1000;
    std::vector<NodeEvent> events;
    EventNode node(&skin, "n", &events);
    node.width = node.height = 100;
    node.setParent(root);
    bool openedInside = false;
    node.hook = [&](int32_t kind) {
        // Only the press opens the menu, so other events reaching the node add no pop-up.
        if (kind != 0)
            return;
        menu.popup(30, 30);
        openedInside = window.popups.size() > 1;
    };
    window.popups.clear();
    skin.processPointerEvent(0, 10, 10, 0, false, 0, 0);
    EXPECT_FALSE(openedInside);
    ASSERT_EQ(window.popups.size(), 1u);
    EXPECT_FALSE(skin.isLockedByThisThread());
    // 30 / 1.5 = 20, so the postponed pop-up is converted in the same way as a direct one.
    EXPECT_EQ(window.popups[0].x, 20);
    skin.processPointerEvent(20, -1, -1, -1, false, 0, 0);   // the pointer leaves before the node goes
    // The node is local and goes away before the skin does, so it has to leave the tree first.
    node.setParent(nullptr);
}

TEST_F(MenuTest, TheSkinChoiceListsEverySkinButControllerSkins)
{
    TempFolder folder;
    const auto head = [](const std::string& name, const std::string& extra) {
        return "<skin targetversion=\"3\" skinname=\"" + name + "\" " + extra +
               "><aspectratios_supported><aspectratio_supported aspectratio=\"1.78\"><image name=\"a.png\" "
               "resolutionx=\"1920\" resolutiony=\"1080\"/></aspectratio_supported></aspectratios_supported></skin>";
    };
    folder.write("b.xml", head("Bühne", ""));
    folder.write("a.xml", head("Arena", ""));
    folder.write("c.xml", head("Pad", "controllerskin=\"1\""));
    ZBSkinCatalog catalog;
    catalog.scanFolder(ZBString(folder.path()), nullptr);

    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "skins");
    wxChoice* choice = new wxChoice(frame, wxID_ANY);
    // An entry from before, which the first fill has to remove.
    choice->Append("stale");
    catalog.fillSkinList(choice, true);
    ASSERT_EQ(choice->GetCount(), 2u);
    EXPECT_EQ(choice->GetString(0), "Arena");
    EXPECT_EQ(choice->GetString(1).utf8_string(), "Bühne");
    // With false the list is not emptied first, so the same two skins are added again: 2 + 2 = 4.
    catalog.fillSkinList(choice, false);
    EXPECT_EQ(choice->GetCount(), 4u);
    // Destroy() is how wxWidgets disposes of a top-level window; the choice is its child and goes
    // with it.
    frame->Destroy();
}
