// The track list's column view (columns, column files, header bar and menus), its row menu and
// list questions, the karaoke singer rows and the selection keys.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ZBLanguage.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBKeyCodes.h"
#include "gui/ZBMenu.h"
#include "gui/ZBTableView.h"
#include "tests/common/TempFolder.h"
#include "tests/gui_nodes/NodeTestSupport.h"
#include "tests/gui_nodes/PlaylistNodeTestSupport.h"

namespace {

using nodetest::attributesOf;

constexpr float kLeft = 100, kTop = 100, kWidth = 400, kHeight = 300;
constexpr int32_t kCtrl = 0x10;
constexpr int32_t kShift = ZBModifierShift;
// Built from a macro that the build defines, so the file is found whatever the working directory
// is.
const std::string kEnglish = std::string(NORVIK_SOURCE_DIR) + "/resources/languages/english.xml";
// The twelve default columns together, as all of them start visible. Hiding Genre, which is 73
// wide, leaves 948.
constexpr int32_t kDefaultHeaderWidth = 1021;

// Serves as input and as expected output, so the order of the attributes and the spacing must
// match what saveColumns() writes, character by character. The name is inserted as it stands; a
// caller that needs entities passes them already escaped.
std::string columnLine(const char* name, int visible, int allowhide, int width, int minwidth, int maxwidth,
                       int align, const char* code)
{
    return std::string("<column name=\"") + name + "\" visible=\"" + std::to_string(visible) + "\" allowhide=\"" +
           std::to_string(allowhide) + "\" width=\"" + std::to_string(width) + "\" minwidth=\"" +
           std::to_string(minwidth) + "\" maxwidth=\"" + std::to_string(maxwidth) + "\" align=\"" +
           std::to_string(align) + "\" actualColumn=\"" + code + "\" />";
}

// Begins with the same byte order mark and declaration that a saved file has. The escape \xBF ends
// at the "<" because that is no hex digit; a letter from a to f there would be taken into the
// number.
std::string columnFile(const std::string& body, const char* flags = "sortBlocked=\"0\" resizeBlocked=\"0\"")
{
    return std::string("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<columns "
                       "version=\"1\" ") +
           flags + ">\n" + body + "</columns>\n";
}

// Counts text that is closed by a line feed; a rest without one is dropped, so "a\nb" gives just
// "a". A count of 15 therefore also proves that the last line of a saved file is terminated.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// An item of a menu by its value, or -1.
int32_t itemOf(ZBMenu* menu, int64_t value)
{
    // A menu that was not opened yet gives -1 as well, so callers need no check of their own
    // before looking up an item.
    return menu ? menu->findValue(value) : -1;
}

class PlaylistColumnsTest : public PlaylistFixture {
protected:
    void SetUp() override
    {
        PlaylistFixture::SetUp();
        // Captions and questions are compared as English text. Loading the file before each test
        // also undoes the strings that a test before it may have loaded.
        ASSERT_TRUE(loadLanguageFile(ZBString(kEnglish)));
    }

    // Leaves the node ready for events: the mode is set first, then the list under the skin's
    // lock, and a frame is drawn once that lock is released so that cells exist to click on.
    // Despite the name, viewMode 0 gives the artwork view with rows of 42.
    ZBNodePlaylist* columnNode(ZBList* list, int32_t viewMode = 1,
                               const ZBAttributeMap& attributes = attributesOf({{"linesize", "42"}}))
    {
        ZBNodePlaylist* node = addNode(kLeft, kTop, kWidth, kHeight, attributes);
        node->setViewMode(viewMode);
        {
            ZBSkin::LockGuard guard(*skin);
            node->setList(list);
        }
        frame();
        return node;
    }

    // Hands the key straight to the node with the skin's lock held, and returns what the node
    // answered. There is no pointer in a key event, so the position is 0 and the pointer -1.
    bool key(ZBNodePlaylist* node, int32_t code, int32_t modifiers = 0)
    {
        ZBSkin::LockGuard guard(*skin);
        return node->processEvent(ZBNodeEventKey, 0, 0, 0, -1, code, modifiers, -1, -1, -1, kZBNodeEventTag, -1);
    }

    // Press and release at one point, so no drag can start. The fifth argument is true just for a
    // press of button 0; a right click (button 1) passes false for both events.
    void click(float x, float y, int32_t modifiers = 0, int32_t button = 0)
    {
        pointer(ZBNodeEventPointerDown, x, y, button, button == 0, modifiers);
        pointer(ZBNodeEventPointerUp, x, y, button, false, modifiers);
    }

    // Reads the selection from the ins flag of a copy of the items. The rows come out ascending,
    // whatever order they were selected in.
    static std::vector<int> selectedRows(ZBList* list)
    {
        std::vector<int> rows;
        const std::vector<ZBListItem> items = list->getItems();
        for (size_t n = 0; n < items.size(); ++n)
            if (items[n].ins)
                rows.push_back(int(n));
        return rows;
    }

    TempFolder temp;
};

// --- Columns and their file ----------------------------------------------------------------------------------

TEST_F(PlaylistColumnsTest, DefaultColumnsAreSavedAsTwelveLinesAndReadBackUnderAGermanLocale)
{
    ZBNodePlaylist* node = addNode(kLeft, kTop, kWidth, kHeight);
    EXPECT_EQ(node->getHeaderWidth(), kDefaultHeaderWidth);
    const std::string path = temp / "columns.xml";
    ASSERT_TRUE(node->saveColumns(ZBString(path)));
    const std::vector<std::string> lines = linesOf(TempFolder::read(path));
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>");
    EXPECT_EQ(lines[1], "<columns version=\"1\" sortBlocked=\"0\" resizeBlocked=\"0\">");
    EXPECT_EQ(lines[2], columnLine("#", 1, 0, 60, 60, 300, 3, "numb"));
    EXPECT_EQ(lines[13], columnLine("File", 1, 1, 200, 30, 300, 7, "fnam"));
    EXPECT_EQ(lines[14], "</columns>");

    // A German locale writes decimal commas; the file must not care.
    const std::string previous = setlocale(LC_ALL, nullptr);
    // The current name was copied into a string first, because the text that setlocale() returns
    // may be overwritten by the next call. The test needs this German locale installed and fails
    // without it.
    ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    ZBNodePlaylist* other = addNode(kLeft, kTop, kWidth, kHeight);
    // Swaps two columns so that this node differs from the defaults. Without that, the comparison
    // below would also pass if loading did nothing.
    ASSERT_TRUE(other->moveColumn(3, false));
    EXPECT_TRUE(other->loadColumns(ZBString(path)));
    // The old locale is back before the comparisons, since it applies to the whole process and not
    // to this node.
    setlocale(LC_ALL, previous.c_str());
    const std::vector<ZBPlaylistColumn> read = other->getColumns();
    const std::vector<ZBPlaylistColumn> defaults = node->getColumns();
    ASSERT_EQ(read.size(), defaults.size());
    for (size_t n = 0; n < read.size(); ++n) {
        EXPECT_EQ(read[n].actualColumn, defaults[n].actualColumn) << n;
        EXPECT_EQ(read[n].width, defaults[n].width) << n;
        EXPECT_EQ(read[n].name.toStdString(), defaults[n].name.toStdString()) << n;
    }
}

TEST_F(PlaylistColumnsTest, LoadingCorrectsEveryValueAndSkipsUnknownFields)
{
    // One row per file body, with what loading must return and leave behind. The check may be null
    // where the column count and the header width already say enough.
    struct Case {
        const char* name;
        std::string body;
        bool loaded;
        size_t count;
        int32_t headerWidth;
        std::function<void(const std::vector<ZBPlaylistColumn>&)> check;
    } cases[] = {
        {"limits corrected",
         "<column name=\"T\" visible=\"1\" allowhide=\"yes\" width=\"20\" minwidth=\"5\" maxwidth=\"2000\" "
         "actualColumn=\"titl\" />\n",
         true, 1, 100,
         [](const std::vector<ZBPlaylistColumn>& c) {
             // A width of 20 is replaced by 100, not raised to the minimum. The minimum 5 becomes
             // 30, the maximum 2000 becomes 300, the absent align becomes 7, and "yes" counts as
             // 1.
             EXPECT_EQ(c[0].width, 100);
             EXPECT_EQ(c[0].minwidth, 30);
             EXPECT_EQ(c[0].maxwidth, 300);
             EXPECT_EQ(c[0].align, 7);
             EXPECT_EQ(c[0].allowhide, 1);
             EXPECT_EQ(c[0].actualColumn, 2);
         }},
        {"max below min, missing name, kept align",
         "<column visible=\"1\" width=\"80\" minwidth=\"90\" maxwidth=\"50\" align=\"0\" actualColumn=\"bpmt\" />\n",
         true, 1, 80,
         [](const std::vector<ZBPlaylistColumn>& c) {
             // A maximum of 50 below the minimum of 90 is replaced by 300, while the width of 80
             // stays, as the header width of 80 shows. An align of 0 is a value and not taken for
             // a missing one; the missing name is filled in from the field.
             EXPECT_EQ(c[0].maxwidth, 300);
             EXPECT_EQ(c[0].minwidth, 90);
             EXPECT_EQ(c[0].align, 0);
             EXPECT_EQ(c[0].name.toStdString(), "BPM");
             EXPECT_EQ(c[0].allowhide, 0);
         }},
        {"unknown and missing fields dropped, others kept in order",
         columnLine("x", 1, 1, 50, 30, 300, 7, "nope") + "\n<other/>\n" +
             columnLine("Year", 1, 1, 40, 30, 300, 3, "year") + "\n<column name=\"n\" visible=\"1\" />\n" +
             columnLine("Art", 0, 0, 90, 30, 300, 7, "arti") + "\n",
         true, 2, 40,
         [](const std::vector<ZBPlaylistColumn>& c) {
             // Of five elements, the unknown code, the foreign element and the column without a
             // code are dropped. The header is 40 wide because the hidden Artist column, though
             // kept, adds nothing.
             EXPECT_EQ(c[0].actualColumn, 10);
             EXPECT_EQ(c[1].actualColumn, 1);
             EXPECT_EQ(c[1].visible, 0);
         }},
        {"all hidden keeps the header width", columnLine("A", 0, 1, 50, 30, 300, 7, "arti") + "\n", true, 1,
         kDefaultHeaderWidth, nullptr},
        {"nothing valid keeps the defaults", columnLine("A", 1, 1, 50, 30, 300, 7, "zzzz") + "\n", true, 12,
         kDefaultHeaderWidth, nullptr},
    };
    for (const Case& c : cases) {
        // A new node for each case, so that the header starts from its default width and no
        // columns remain from the case before.
        ZBNodePlaylist* node = addNode(kLeft, kTop, kWidth, kHeight);
        // The flags are expected in every case, even where no column is valid and the defaults
        // stay, so they are read independently of the columns.
        const std::string path = temp.write("case.xml", columnFile(c.body, "sortBlocked=\"yes\" resizeBlocked=\"0\""));
        // A file whose columns are all unknown still counts as loaded; false is for a file that
        // cannot be read as XML, is missing or the like.
        EXPECT_EQ(node->loadColumns(ZBString(path)), c.loaded) << c.name;
        const std::vector<ZBPlaylistColumn> columns = node->getColumns();
        ASSERT_EQ(columns.size(), c.count) << c.name;
        // With all columns hidden the visible widths add up to 0; the header then keeps the 1021
        // it had.
        EXPECT_EQ(node->getHeaderWidth(), c.headerWidth) << c.name;
        EXPECT_TRUE(node->isSortBlocked()) << c.name;
        EXPECT_FALSE(node->isResizeBlocked()) << c.name;
        if (c.check)
            c.check(columns);
    }
}

TEST_F(PlaylistColumnsTest, CaptionsAreEscapedAndAFileThatFailsToLoadIsKeptAside)
{
    ZBNodePlaylist* node = addNode(kLeft, kTop, kWidth, kHeight);
    const std::string path = temp.write("columns.xml", columnFile(columnLine("Rock &amp; &lt;Roll&gt; \"", 1, 1, 80,
                                                                             30, 300, 7, "genr") + "\n"));
    // The quote is not escaped in the file: it is read as an attribute end, so the file is broken.
    EXPECT_FALSE(node->loadColumns(ZBString(path)));
    // A failed load must leave the columns that were there before, here the twelve defaults.
    EXPECT_EQ(node->getColumns().size(), 12u);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the unreadable file is moved aside";
    bool keptAside = false;
    // Searching backwards from position 0 can match at the start only, so this is a test for the
    // prefix; whatever follows "bad-" is left open.
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
        keptAside |= entry.path().filename().string().rfind("columns.xml.bad-", 0) == 0;
    EXPECT_TRUE(keptAside);
    // Unchanged defaults are not written in its place; a change is.
    EXPECT_TRUE(node->saveColumns(ZBString(path)));
    EXPECT_FALSE(std::filesystem::exists(path));

    temp.write("good.xml", columnFile(columnLine("Rock &amp; &lt;Roll&gt;", 1, 1, 80, 30, 300, 7, "genr") + "\n"));
    ASSERT_TRUE(node->loadColumns(ZBString(temp / "good.xml")));
    EXPECT_EQ(node->getColumns()[0].name.toStdString(), "Rock & <Roll>");
    // The loaded file has a single column, so there is no neighbour to move to and the order
    // stays.
    ASSERT_TRUE(node->moveColumn(0, true) == false);
    // The one loaded column differs from the defaults, so this time the file is written.
    ASSERT_TRUE(node->saveColumns(ZBString(path)));
    // Looks at the raw text, because a name that was saved unescaped would not show in the node
    // that saved it.
    EXPECT_NE(TempFolder::read(path).find("name=\"Rock &amp; &lt;Roll&gt;\""), std::string::npos);
    ZBNodePlaylist* again = addNode(kLeft, kTop, kWidth, kHeight);
    ASSERT_TRUE(again->loadColumns(ZBString(path)));
    EXPECT_EQ(again->getColumns()[0].name.toStdString(), "Rock & <Roll>");

    // A path that does not exist gives false when loading, and so does a missing folder when
    // saving; the folder is not created on the way.
    EXPECT_FALSE(node->loadColumns(ZBString(temp / "missing.xml")));
    EXPECT_FALSE(node->saveColumns(ZBString(temp / "no/such/folder/columns.xml")));
}

TEST_F(PlaylistColumnsTest, MoveColumnStopsAtBothEnds)
{
    // The flag true moves a column towards the start, false towards the end. Indexes run from 0 to
    // 11, so -1 and 12 are refused in the same way as a move past either end.
    ZBNodePlaylist* node = addNode(kLeft, kTop, kWidth, kHeight);
    EXPECT_FALSE(node->moveColumn(0, true));
    EXPECT_FALSE(node->moveColumn(11, false));
    EXPECT_FALSE(node->moveColumn(-1, false));
    EXPECT_FALSE(node->moveColumn(12, true));
    EXPECT_TRUE(node->moveColumn(3, false));
    std::vector<ZBPlaylistColumn> columns = node->getColumns();
    // A move swaps two neighbours: columns 3 and 4 change places, and moving index 4 back restores
    // them. The order has no influence on the header width.
    EXPECT_EQ(columns[3].actualColumn, 4);
    EXPECT_EQ(columns[4].actualColumn, 3);
    EXPECT_TRUE(node->moveColumn(4, true));
    EXPECT_EQ(node->getColumns()[3].actualColumn, 3);
    EXPECT_EQ(node->getHeaderWidth(), kDefaultHeaderWidth);
}

// --- Header bar ----------------------------------------------------------------------------------------------

TEST_F(PlaylistColumnsTest, HeaderClicksSortAscendingThenDescendingAndTheNumberColumnRestores)
{
    ZBList* list = makeList();
    const double bpms[] = {128, 90, 174, 100};
    std::vector<int> ids;
    for (double bpm : bpms) {
        ids.push_back(addTrack("a", "t", [bpm](TZBDatabaseTrack& t) {
            t.tags[TAG_BPM] = ZBString(std::to_string(int(bpm)));
        }));
        list->insertItem(ZBListItem(ids.back()), -1, false, true);
    }
    ZBNodePlaylist* node = columnNode(list);
    // BPM begins at 60 + 110 + 150 = 320, so 340 is 20 inside it and clear of the edge at 320,
    // where a press would start a resize.
    const float bpmX = kLeft + 340, headerY = kTop + 8;   // # 60, Artist 110, Title 150, then BPM
    click(bpmX, headerY);
    EXPECT_EQ(list->getSortColumn(), 3);
    EXPECT_EQ(list->getSortDirection(), 1);
    // Ascending, 90, 100, 128, 174 are the tracks 1, 3, 0 and 2 in the order of insertion. The
    // second click on the same column reverses this.
    EXPECT_EQ(idsOf(list), (std::vector<int>{ids[1], ids[3], ids[0], ids[2]}));
    click(bpmX, headerY);
    EXPECT_EQ(list->getSortDirection(), -1);
    EXPECT_EQ(idsOf(list), (std::vector<int>{ids[2], ids[0], ids[3], ids[1]}));
    // The number column covers 0 to 60. A click there brings back the order in which the tracks
    // were inserted, without a sort by any tag.
    click(kLeft + 30, headerY);
    EXPECT_EQ(idsOf(list), ids);

    // Sorting locked: a click does nothing, an edge press still resizes.
    node->onColumnMenu(0, 0);   // no menu yet: ignored
    click(kLeft + 5, kTop + 8, 0, 1);
    ZBMenu* menu = node->getColumnMenu();
    ASSERT_NE(menu, nullptr);
    const int32_t lockSorting = itemOf(menu, 110);
    // The check mark has to be set before the selection is fired: the node takes the new state
    // from the item and does not flip it itself.
    menu->setChecked(lockSorting, true);
    menu->fireSelection(lockSorting);
    EXPECT_TRUE(node->isSortBlocked());
    click(bpmX, headerY);
    EXPECT_EQ(idsOf(list), ids);
    // Pressed on the right edge of Title and dragged by 10, so its width goes from 150 to 160
    // although sorting is locked.
    pointer(ZBNodeEventPointerDown, kLeft + 320, headerY);
    pointer(ZBNodeEventPointerMove, kLeft + 330, headerY);
    pointer(ZBNodeEventPointerUp, kLeft + 330, headerY, 0, false);
    EXPECT_EQ(node->getColumns()[2].width, 160);
}

TEST_F(PlaylistColumnsTest, DraggingAColumnEdgeStaysWithinItsLimits)
{
    ZBList* list = makeList();
    fill(list, 3);
    ZBNodePlaylist* node = columnNode(list);
    const float headerY = kTop + 8, titleEdge = kLeft + 320;
    // The pointer is 2 beside the edge and not pressed; coming this close is enough for the resize
    // cursor.
    pointer(ZBNodeEventPointerMove, titleEdge + 2, headerY, 0, false);
    EXPECT_EQ(skin->getCursorKind(), 4);
    pointer(ZBNodeEventPointerDown, titleEdge, headerY);
    pointer(ZBNodeEventPointerMove, titleEdge + 200, headerY);
    // Title is 150 wide. Dragging by 200 would make it 350, so it stops at 300 and the header
    // grows by 150.
    EXPECT_EQ(node->getColumns()[2].width, 300);
    EXPECT_EQ(node->getHeaderWidth(), kDefaultHeaderWidth + 150);
    pointer(ZBNodeEventPointerMove, titleEdge - 150, headerY);
    // Back to 150 left of the press the width would be 0, so it stops at the minimum of 30, which
    // is 120 less than at the start.
    EXPECT_EQ(node->getColumns()[2].width, 30);
    EXPECT_EQ(node->getHeaderWidth(), kDefaultHeaderWidth - 120);
    pointer(ZBNodeEventPointerUp, titleEdge - 150, headerY, 0, false);
    EXPECT_EQ(list->getSortColumn(), 0) << "an edge press does not sort";
    // The width of the rows is looked at after a frame, when the table has been laid out with the
    // new columns.
    frame();
    EXPECT_EQ(node->getTableView()->getContentWidth(), kDefaultHeaderWidth - 120) << "the rows follow the header";

    // Widths locked: the edge gives neither the cursor nor a resize.
    click(kLeft + 5, headerY, 0, 1);
    ZBMenu* menu = node->getColumnMenu();
    menu->setChecked(itemOf(menu, 120), true);
    menu->fireSelection(itemOf(menu, 120));
    EXPECT_TRUE(node->isResizeBlocked());
    // After the drag the edge of Title is at 60 + 110 + 30 = 200, so this is the very spot that
    // would give the cursor if widths were not locked.
    pointer(ZBNodeEventPointerMove, kLeft + 200, headerY, 0, false);
    EXPECT_EQ(skin->getCursorKind(), 0);
    pointer(ZBNodeEventPointerDown, kLeft + 200, headerY);
    pointer(ZBNodeEventPointerMove, kLeft + 260, headerY);
    pointer(ZBNodeEventPointerUp, kLeft + 260, headerY, 0, false);
    EXPECT_EQ(node->getColumns()[2].width, 30);
}

TEST_F(PlaylistColumnsTest, TheHeaderMenuShowsAndHidesColumns)
{
    ZBList* list = makeList();
    fill(list, 3);
    ZBNodePlaylist* node = columnNode(list);
    // Static, because the callback is a plain function pointer and its lambda can capture nothing.
    // It is set to 0 separately, as the initialiser runs once even if the test is repeated in the
    // same process.
    static int orderCalls = 0;
    orderCalls = 0;
    const int32_t popupsBefore = window->getPopupCount();
    click(kLeft + 50, kTop + 8, 0, 1);
    EXPECT_EQ(window->getPopupCount(), popupsBefore + 1);
    ZBMenu* menu = node->getColumnMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->getCount(), 16);
    EXPECT_EQ(menu->getItemText(0).toStdString(), "Change columns order");
    // The items 201 and 205 belong to the columns at index 1 and 5. Artist is checked but
    // disabled, so the user cannot hide it from here.
    const int32_t artist = itemOf(menu, 201);
    EXPECT_EQ(menu->getItemText(artist).toStdString(), "Artist");
    EXPECT_FALSE(menu->isEnabledCached(artist));
    EXPECT_TRUE(menu->isChecked(artist));
    EXPECT_EQ(node->getRowMenu(), nullptr) << "a right click on the header opens the header menu only";

    menu->fireSelection(0);   // no column-order dialog bound: nothing happens
    // The comparison binds tighter than the addition, so the count goes up by 1 just when the
    // three numbers add up to -3, as with -1 for each.
    node->columnOrderCallback = [](int32_t a, int32_t b, int32_t c, ZBDrawNode*) { orderCalls += a + b + c == -3; };
    menu->fireSelection(0);
    EXPECT_EQ(orderCalls, 1);

    const int32_t genre = itemOf(menu, 205);
    menu->setChecked(genre, false);
    menu->fireSelection(genre);
    EXPECT_EQ(node->getHeaderWidth(), kDefaultHeaderWidth - 73);
    // A hidden column stays in the list with its flag cleared; that is how it can be shown again
    // at its old place.
    EXPECT_FALSE(node->getColumns()[5].visible);
    menu->fireSelection(genre);   // same state again: no change
    EXPECT_EQ(node->getHeaderWidth(), kDefaultHeaderWidth - 73);

    // Reopened, the menu shows Genre unchecked.
    click(kLeft + 50, kTop + 8, 0, 1);
    // The menu is asked for again and not taken from the earlier pointer, so the test does not
    // depend on the same object being reopened.
    EXPECT_FALSE(node->getColumnMenu()->isChecked(itemOf(node->getColumnMenu(), 205)));
}

TEST_F(PlaylistColumnsTest, TheSortMenuSortsShufflesAndResets)
{
    ZBList* list = makeList();
    const std::vector<int> ids = fill(list, 6);
    ZBNodePlaylist* node = columnNode(list);
    node->showSortMenu(10, 10);
    ZBMenu* menu = node->getSortMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->getCount(), 14);
    EXPECT_EQ(menu->getItemText(0).toStdString(), "Artist");
    EXPECT_FALSE(menu->isEnabledCached(itemOf(menu, 490))) << "no saved order yet";
    // Title is column 2 and has the value 502. Choosing the same item twice turns the direction
    // round, like a second click on the header.
    menu->fireSelection(itemOf(menu, 502));   // Title
    EXPECT_EQ(list->getSortColumn(), 2);
    EXPECT_EQ(list->getSortDirection(), 1);
    menu->fireSelection(itemOf(menu, 502));
    EXPECT_EQ(list->getSortDirection(), -1);
    // Opening the menu again refreshes which items are enabled: the sort has saved the old order,
    // so item 490 can now restore it.
    node->showSortMenu(10, 10);
    EXPECT_TRUE(menu->isEnabledCached(itemOf(menu, 490)));
    menu->fireSelection(itemOf(menu, 490));
    EXPECT_EQ(idsOf(list), ids);
    menu->fireSelection(itemOf(menu, 495));
    // A shuffled order cannot be predicted, so the test checks that no track was lost or added.
    EXPECT_EQ(idsOf(list).size(), ids.size());
}

// --- Column rows ---------------------------------------------------------------------------------------------

TEST_F(PlaylistColumnsTest, ColumnRowsDrawEveryVisibleCellInItsColour)
{
    ZBList* list = makeList();
    // This track has the same tag as the next one, so a difference in colour can come from the
    // played flag alone.
    const int played = addTrack("Played", "P", [](TZBDatabaseTrack& t) {
        t.hid = 3;
        t.playedInThisSession = true;
    });
    const int tagged = addTrack("Tagged", "T", [](TZBDatabaseTrack& t) {
        t.hid = 3;
        t.pitch_key = 5;
        t.tags[TAG_BPM] = ZBString("128");
    });
    const int plain = addTrack("Plain", "N", [](TZBDatabaseTrack& t) { t.hid = -1; });
    for (int id : {played, tagged, plain})
        list->insertItem(ZBListItem(id), -1, false, true);
    ZBNodePlaylist* node = columnNode(list, 1,
                                      attributesOf({{"linesize", "42"}, {"fontcolor", "#ffffff"},
                                                    {"fontcolorsort", "#0000ff"}, {"fontcolorloaded", "#707070"}}));
    list->setCursor(0, false);
    // The tracks were inserted as Played, Tagged, Plain; by artist they become Plain, Played,
    // Tagged. The cursor is then put on row 1, the played track.
    list->sort(TAG_ARTIST, true);
    ASSERT_EQ(idsOf(list), (std::vector<int>{plain, played, tagged}));
    list->setCursor(1, false);

    RecordingRowPen first;
    // Rows are drawn straight into a recording pen, so that texts, boxes and colours can be
    // compared without a screen.
    node->drawColumnRow(first, 1, 1021, 19);
    ASSERT_EQ(first.texts.size(), 12u);
    // Numbers count from 1, so row 1 shows 2. Its text starts at 4 and is 52 wide: the 60 of the
    // column less 4 on either side. Artist follows at 60 + 4 = 64.
    EXPECT_EQ(first.texts[0].text, "2");
    EXPECT_EQ(first.texts[0].alignment, 3);
    EXPECT_EQ(first.texts[0].x, 4);
    EXPECT_EQ(first.texts[0].boxWidth, 52);
    EXPECT_EQ(first.texts[1].text, "Played");
    EXPECT_EQ(first.texts[1].x, 64);
    // Played wins over everything else: the row has a tag and its Artist column is the sorted one,
    // yet each text has the loaded colour.
    for (const auto& text : first.texts)
        EXPECT_EQ(text.colour, colourOf("#707070")) << "played: " << text.text;
    EXPECT_TRUE(first.lines.empty()) << "the cursor row has no separators";
    EXPECT_EQ(first.outlines.size(), 1u);

    RecordingRowPen second;
    node->drawColumnRow(second, 0, 1021, 19);
    EXPECT_EQ(second.texts[1].colour, colourOf("#0000ff")) << "sorted column";
    EXPECT_EQ(second.texts[2].colour, colourOf("#ffffff")) << "no tag";
    // Twelve columns have eleven separators between them, the first at 60, where the number column
    // ends.
    EXPECT_EQ(second.lines.size(), 11u);
    EXPECT_EQ(second.lines[0].first, 60);
    EXPECT_EQ(second.lines[0].second, colourOf("#707070"));

    RecordingRowPen third;
    node->drawColumnRow(third, 2, 1021, 19);
    EXPECT_EQ(third.texts[2].colour, colourOf("#8aff00")) << "tag 3";
    EXPECT_EQ(third.texts[3].text, "128");
    // Column 6 shows the musical key in a colour of its own, which here takes precedence over the
    // colour of tag 3.
    EXPECT_EQ(third.texts[6].text, getKeyText(5));
    EXPECT_EQ(third.texts[6].colour, ZBRowColour(getKeyColor(5)));
    // With this option off, the key falls back to the colour of the tag, like the rest of the row.
    node->setDisplayOption(false);
    RecordingRowPen plainKey;
    node->drawColumnRow(plainKey, 2, 1021, 19);
    EXPECT_EQ(plainKey.texts[6].colour, colourOf("#8aff00"));

    // Hidden columns leave the row.
    click(kLeft + 50, kTop + 8, 0, 1);
    ZBMenu* menu = node->getColumnMenu();
    menu->setChecked(itemOf(menu, 205), false);
    menu->fireSelection(itemOf(menu, 205));
    RecordingRowPen fewer;
    // The row is 1021 - 73 = 948 wide without Genre, and eleven texts are left.
    node->drawColumnRow(fewer, 0, 948, 19);
    EXPECT_EQ(fewer.texts.size(), 11u);
}

TEST_F(PlaylistColumnsTest, TheColumnViewDrawsAHeaderAndCompactRows)
{
    ZBList* list = makeList();
    fill(list, 40);
    ZBNodePlaylist* node = columnNode(list, 0);
    ZBTableView* view = node->getTableView();
    // 42 comes from the linesize attribute. The column view ignores it and uses its own 19.
    EXPECT_EQ(node->rowHeight(0, view), 42);
    node->setViewMode(1);
    frame();
    EXPECT_EQ(node->getViewMode(), 1);
    EXPECT_EQ(node->rowHeight(0, view), 19);
    EXPECT_EQ(view->getContentWidth(), kDefaultHeaderWidth);
    ASSERT_FALSE(view->getVisibleCells().empty());
    EXPECT_EQ(view->getVisibleCells().front()->imageState, 1) << "column rows ask for no picture";
    // The header scrolls sideways with the rows.
    view->scrollHorizontally(100);
    // Calls of earlier frames are dropped, so a match can come only from the frame drawn after the
    // scroll.
    context->calls.clear();
    frame();
    bool headerDrawn = false;
    // The header is recognised by a source that starts at 100, the distance scrolled, and a target
    // whose top is the top of the node.
    for (const auto& call : context->calls)
        headerDrawn |= std::string(call.what) == "drawTextureRect" && call.value(0) == 100 && call.value(5) == kTop;
    EXPECT_TRUE(headerDrawn);
    // The frame after the release has nothing to assert; it has to get by without the texture that
    // was dropped.
    node->releaseTexture();
    frame();
}

// --- Row menu and questions ----------------------------------------------------------------------------------

TEST_F(PlaylistColumnsTest, TheRowMenuTogglesTheViewSortsAndPassesTheRestOn)
{
    // Static for the same reason as any recorder behind a plain function pointer, and cleared
    // because it outlives the test.
    static std::vector<int64_t> passed;
    passed.clear();
    // Starts at 600, while the other node ends at 500, so the clicks for one cannot reach the
    // other.
    ZBNodePlaylist* empty = addNode(kLeft + 500, kTop, 300, 300);
    click(kLeft + 600, kTop + 50, 0, 1);
    ZBMenu* noList = empty->getRowMenu();
    ASSERT_NE(noList, nullptr);
    EXPECT_EQ(noList->getItemValue(3), 125);
    EXPECT_FALSE(noList->isEnabledCached(3)) << "no list shown";

    ZBList* list = makeList();
    fill(list, 10);
    ZBNodePlaylist* node = columnNode(list, 0);
    node->menuCallback = [](ZBDrawNode*, int32_t, int64_t value) { passed.push_back(value); };
    // Three rows of 42 and 5 more are inside row 3.
    click(kLeft + 50, kTop + 3 * 42 + 5, 0, 1);
    EXPECT_EQ(list->getCursor(), 3) << "the right press taps the row first";
    ZBMenu* menu = node->getRowMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getCount(), 21);
    EXPECT_FALSE(menu->isEnabledCached(3)) << "not the history";
    EXPECT_EQ(menu->getItemText(itemOf(menu, 200)).toStdString(), "Load on deck 1");

    // Item 600 switches between the two views, so firing it twice ends where it began. The new
    // mode is read after a frame.
    menu->fireSelection(itemOf(menu, 600));
    frame();
    EXPECT_EQ(node->getViewMode(), 1);
    menu->fireSelection(itemOf(menu, 600));
    frame();
    EXPECT_EQ(node->getViewMode(), 0);
    // The node opens the sort menu itself. Neither this value nor 600 may reach the callback,
    // which is why passed ends up with just 510 and 100.
    menu->fireSelection(itemOf(menu, 540));
    EXPECT_NE(node->getSortMenu(), nullptr);
    menu->fireSelection(itemOf(menu, 510));
    menu->fireSelection(itemOf(menu, 100));
    EXPECT_EQ(passed, (std::vector<int64_t>{510, 100}));

    ZBList* history = makeList(202);
    {
        ZBSkin::LockGuard guard(*skin);
        node->setList(history);
    }
    frame();
    // Item 3, the one with value 125, was disabled for the ordinary list. It is enabled when the
    // menu opens over list 202, the history.
    click(kLeft + 50, kTop + 5, 0, 1);
    EXPECT_TRUE(menu->isEnabledCached(3));

    // A view mode of 2 draws like the artwork view.
    node->setViewMode(2);
    frame();
    EXPECT_EQ(node->rowHeight(0, node->getTableView()), 42);
}

TEST_F(PlaylistColumnsTest, TheSideListsRowMenuHasItsOwnItems)
{
    // Made directly and not added to the window, so the menu is built by hand where a right click
    // would otherwise do it. The action given here is what makes it a side list.
    auto node = std::make_unique<ZBNodePlaylist>(skin, nullptr, 1.0f, getActionId("sidelist"), -1);
    node->buildRowMenu();
    ZBMenu* menu = node->getRowMenu();
    EXPECT_EQ(menu->getCount(), 19);
    EXPECT_EQ(menu->getItemValue(1), 130);
    // The items 120 and 125 are absent and not merely disabled; the lookup gives -1 for both.
    EXPECT_EQ(itemOf(menu, 120), -1);
    EXPECT_EQ(itemOf(menu, 125), -1);
}

TEST_F(PlaylistColumnsTest, RemovingDeadFilesReportsTheNumberRemoved)
{
    ZBList* list = makeList();
    fill(list, 3);   // none of the files exists
    ZBNodePlaylist* node = columnNode(list);
    // No answer is queued, and an unanswered question counts as cancelled.
    EXPECT_EQ(node->removeDeadFiles(), 0) << "cancelled";
    EXPECT_EQ(list->getCount(), 3);
    answers.queueAnswer({true});
    EXPECT_EQ(node->removeDeadFiles(), 3);
    const std::vector<ZBDialogQuestion> asked = answers.questions();
    // The first call asked once and was cancelled; the second asked once and then reported. So
    // index 1 is the question that was accepted and index 2 the report.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1].caption, "Do you want to continue?");
    EXPECT_EQ(asked[2].message, "3 missing tracks were removed from the library.");

    // Only the first %d is a number; any other conversion stays as written.
    temp.write("lang.xml", "<languagestrings language=\"x\" locale=\"x\" targetversion=\"100\">\n"
                           "  <string action=\"txt_deadfiles_removed\" value=\"%s gone: %d of %d%n\"/>\n"
                           "</languagestrings>\n");
    ASSERT_TRUE(loadLanguageFile(ZBString(temp / "lang.xml")));
    // This track is put into no list, yet it is counted as removed: the search goes through the
    // library and not through the list shown.
    addTrack("x", "y");
    answers.queueAnswer({true});
    EXPECT_EQ(node->removeDeadFiles(), 1);
    EXPECT_EQ(answers.questions().back().message, "%s gone: 1 of %d%n");
}

TEST_F(PlaylistColumnsTest, RemoveWithQuestionRemovesTheCursorOrTheSelection)
{
    ZBList* list = makeList();
    const std::vector<int> ids = fill(list, 5);
    ZBNodePlaylist* node = columnNode(list);
    list->setCursor(1, false);
    // Cancelled, so all five tracks stay.
    node->removeWithQuestion();
    EXPECT_EQ(list->getCount(), 5);
    answers.queueAnswer({true});
    node->removeWithQuestion();
    // Nothing is selected, so the cursor row 1 goes.
    EXPECT_EQ(idsOf(list), (std::vector<int>{ids[0], ids[2], ids[3], ids[4]}));
    // Rows count in the shortened list 0, 2, 3, 4: the selected rows 0 and 3 are the original
    // tracks 0 and 4, which leaves 2 and 3.
    list->selectItem(0, 1);
    list->selectItem(3, 1);
    answers.queueAnswer({true});
    node->removeWithQuestion();
    EXPECT_EQ(idsOf(list), (std::vector<int>{ids[2], ids[3]}));
}

// --- Singer rows ---------------------------------------------------------------------------------------------

// Names measure 80 wide, so that the name box is 82.
class NamePen : public RecordingRowPen {
public:
    // The base class measures first, so its own bookkeeping stays complete; then the width is
    // replaced for texts longer than two characters that end in ":.", the form in which a name is
    // measured.
    void measureText(const ZBString& text, const ZBString& face, float size, int style, float& width,
                     float& height) override
    {
        RecordingRowPen::measureText(text, face, size, style, width, height);
        const std::string s = text.toStdString();
        if (s.size() > 2 && s.compare(s.size() - 2, 2, ":.") == 0)
            width = 80;
    }
    // Gives the first text that contains the part, or null. The pointer leads into the pen's own
    // records, so use it before drawing with the same pen again.
    const Text* find(const std::string& part) const
    {
        for (const Text& text : texts)
            if (text.text.find(part) != std::string::npos)
                return &text;
        return nullptr;
    }
};

class SingerRowsTest : public PlaylistColumnsTest {
protected:
    // Four rows for four cases: Ann collapsed with one song, Bob expanded with three, Cy collapsed
    // and waiting for approval, and a current singer with neither name nor song. The tests address
    // them by these positions, 0 to 3.
    ZBNodePlaylist* singerNode(ZBList** listOut)
    {
        ZBList* list = makeList(215);
        list->setSingerList(true);
        const int first = addTrack("Queen", "Bohemian");
        const int second = addTrack("Abba", "Waterloo");
        const int third = addTrack("Muse", "Uprising");
        ZBListItem collapsed(first);
        collapsed.singerName = ZBString("Ann");
        collapsed.kadj = -1.5f;
        collapsed.coll = true;
        ZBListItem expanded(first);
        expanded.singerName = ZBString("Bob");
        expanded.kadj = 2.0f;
        expanded.moreSongs = {{second, 0}, {third, -1.0f}};
        ZBListItem single(second);
        single.singerName = ZBString("Cy");
        single.coll = true;
        single.needsApproval = true;
        ZBListItem noSong(-1);
        noSong.coll = true;
        noSong.currentSinger = true;
        for (const ZBListItem& item : {collapsed, expanded, single, noSong})
            list->insertItem(item, -1, false, true);
        *listOut = list;
        ZBNodePlaylist* node = columnNode(list);
        return node;
    }
};

TEST_F(SingerRowsTest, SingerRowsHaveTheirHeightsTextsAndMarks)
{
    ZBList* list = nullptr;
    ZBNodePlaylist* node = singerNode(&list);
    ZBTableView* view = node->getTableView();
    EXPECT_FALSE(node->hasUniformRowHeight(view));
    EXPECT_EQ(node->rowHeight(0, view), 25);
    EXPECT_EQ(node->rowHeight(1, view), 72);
    // A row that does not exist gets the plain line height and does not fail.
    EXPECT_EQ(node->rowHeight(99, view), 42);
    EXPECT_EQ(view->getContentWidth(), int32_t(kWidth)) << "no header bar for a singer list";

    NamePen collapsed;
    node->drawSingerRow(collapsed, 0, 600, 25);
    const RecordingRowPen::Text* name = collapsed.find("Ann: ");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->boxWidth, 82);
    // The name box starts at 32 and is 82 wide, so the song starts at 32 + 82 = 114. The key shift
    // is written with a sign and two decimals.
    EXPECT_EQ(name->x, 32);
    const RecordingRowPen::Text* song = collapsed.find("Queen - Bohemian [key -1.50]");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->boxWidth, 470);
    EXPECT_EQ(song->x, 114);
    ASSERT_NE(collapsed.find("1 song \u25B8"), nullptr);

    NamePen expanded;
    node->drawSingerRow(expanded, 1, 600, 72);
    ASSERT_NE(expanded.find("Queen - Bohemian [key +2.00]"), nullptr);
    ASSERT_NE(expanded.find("Abba - Waterloo"), nullptr);
    // Searching finds a part, so a suffix would go unnoticed; the whole text is compared to show
    // that a shift of 0 adds none.
    EXPECT_EQ(expanded.find("Abba - Waterloo")->text, "Abba - Waterloo") << "no suffix for 0";
    ASSERT_NE(expanded.find("Muse - Uprising [key -1.00]"), nullptr);
    // The main song and the two further ones make three. The arrow differs from that of a
    // collapsed row, and one song is written in the singular.
    ASSERT_NE(expanded.find("3 songs \u25BE"), nullptr);
    EXPECT_EQ(expanded.find("3 songs")->alignment, 2);

    NamePen approval;
    node->drawSingerRow(approval, 2, 600, 25);
    ASSERT_NE(approval.find("Approve | Deny"), nullptr);
    EXPECT_EQ(approval.find("Approve | Deny")->colour, colourOf("#ff0000"));
    ASSERT_NE(approval.find("1 song "), nullptr);

    NamePen performing;
    node->drawSingerRow(performing, 3, 600, 25);
    // An empty name is replaced by a placeholder, and an item without a track counts as 0 songs.
    ASSERT_NE(performing.find("[singer]: "), nullptr);
    ASSERT_NE(performing.find("0 songs"), nullptr);
    ASSERT_NE(performing.find("--no-songs--"), nullptr);
    ASSERT_NE(performing.find("- PERFORMING -"), nullptr);
    EXPECT_EQ(performing.find("- PERFORMING -")->colour, colourOf("#8aff00"));
}

TEST_F(SingerRowsTest, SingerTapsCollapseApproveAndMoveSongs)
{
    ZBList* list = nullptr;
    ZBNodePlaylist* node = singerNode(&list);
    ZBTableView* view = node->getTableView();
    // Does nothing, so that whatever changes below is done by the node itself.
    node->rowClickCallback = [](int32_t, float, float, ZBDrawNode*) {};
    ZBListItem item;

    // Right of 0.88 of the width toggles collapsing, cursor or not.
    list->setCursor(3, false);
    // 0.9 of 400 is 360, to the right of the limit at 352. The cursor was on row 3 and follows to
    // row 0 with the same tap.
    node->rowClicked(0, kWidth * 0.9f, 5, 0, view);
    ASSERT_TRUE(list->getItemAt(0, &item));
    EXPECT_FALSE(item.coll);
    EXPECT_EQ(list->getCursor(), 0);
    node->rowClicked(0, kWidth * 0.9f, 5, 0, view);
    ASSERT_TRUE(list->getItemAt(0, &item));
    EXPECT_TRUE(item.coll);

    // Song buttons answer only on the row that was already the cursor.
    node->rowClicked(1, 41, 30, 0, view);
    EXPECT_EQ(list->getCursor(), 1);
    ASSERT_TRUE(list->getItemAt(1, &item));
    EXPECT_EQ(item.singerName.toStdString(), "Bob") << "the first tap only moves the cursor";
    // Bob's row changes places with Ann's, so he is found at row 0 afterwards; Cy remains at row
    // 2.
    node->rowClicked(1, 41, 30, 0, view);   // line 0, button 0: the line moves up
    ASSERT_TRUE(list->getItemAt(0, &item));
    EXPECT_EQ(item.singerName.toStdString(), "Bob");

    // Approve and deny, left of the song count (measured when the row was drawn).
    frame();
    NamePen pen;
    // Drawing comes first because the tap is compared with the text widths measured here.
    node->drawSingerRow(pen, 2, int32_t(kWidth), 25);
    ASSERT_TRUE(list->getItemAt(2, &item));
    ASSERT_TRUE(item.needsApproval);
    // The pen measures half the font size per character, so 13 characters of size 12 make 78, and
    // 79 with the extra 1.
    const float countWidth = 0.5f * 12 * 13 + 1;          // "- 999 songs -"
    const float approveWidth = 0.5f * 12 * 14 + 1;        // "Approve | Deny"
    // 400 - 79 - 85 + 5 = 241, which is 5 inside the box of 85 and so on the word "Approve".
    const float approveX = kWidth - countWidth - approveWidth + 5;
    node->rowClicked(2, approveX, 3, 0, view);
    ASSERT_TRUE(list->getItemAt(2, &item));
    EXPECT_FALSE(item.needsApproval);
    // Approving clears the flag and keeps the singer in the list.
    EXPECT_EQ(list->getCount(), 4);
}

// --- Keys and clicks -----------------------------------------------------------------------------------------

TEST_F(PlaylistColumnsTest, SelectionKeysFollowTheirTable)
{
    ZBList* list = makeList();
    const std::vector<int> ids = fill(list, 8);
    ZBNodePlaylist* node = columnNode(list, 0);

    list->setCursor(7, false);
    // On the last row there is nowhere to go: the row is selected and the cursor stays.
    EXPECT_TRUE(key(node, ZBKeyDown, kShift));
    EXPECT_EQ(selectedRows(list), (std::vector<int>{7}));
    EXPECT_EQ(list->getCursor(), 7);
    // With true the call clears the selection, so the next step starts from an empty one.
    list->selectAll(true);

    list->setCursor(0, false);
    key(node, ZBKeyUp, kShift);
    EXPECT_EQ(selectedRows(list), (std::vector<int>{0}));
    list->selectAll(true);
    list->setCursor(4, false);
    // Shift selects the row that is left as well as the one that is reached, here 4 and 3.
    key(node, ZBKeyUp, kShift);
    EXPECT_EQ(selectedRows(list), (std::vector<int>{3, 4}));
    EXPECT_EQ(list->getCursor(), 3);
    // An arrow without a modifier ends the selection.
    key(node, ZBKeyDown);
    EXPECT_TRUE(selectedRows(list).empty());

    list->setCursor(5, false);
    // With Ctrl the keys carry the track under the cursor. Track 5 goes from row 5 to 0, then to
    // 1, to the last row, and back to 0; the arrows then move it to 1 and to 0 again.
    key(node, ZBKeyPageUp, kCtrl);
    EXPECT_EQ(idsOf(list)[0], ids[5]);
    key(node, ZBKeyPageDown, kCtrl);
    EXPECT_EQ(idsOf(list)[1], ids[5]);
    key(node, ZBKeyEnd, kCtrl);
    EXPECT_EQ(idsOf(list).back(), ids[5]);
    key(node, ZBKeyHome, kCtrl);
    EXPECT_EQ(idsOf(list).front(), ids[5]);
    key(node, ZBKeyDown, kCtrl);
    EXPECT_EQ(idsOf(list)[1], ids[5]);
    key(node, ZBKeyUp, kCtrl);
    EXPECT_EQ(idsOf(list)[0], ids[5]);

    EXPECT_TRUE(key(node, 'A', kCtrl));
    EXPECT_EQ(list->getSelectedCount(), 8);
    // Code 1 is the control character that Ctrl+A produces. It has to act like 'A' with Ctrl, and
    // since everything is selected already, it deselects.
    EXPECT_TRUE(key(node, 1, kCtrl));
    EXPECT_EQ(list->getSelectedCount(), 0);
    // Ctrl+Insert switches between everything and nothing in the same way, so it is pressed twice.
    key(node, ZBKeyInsert, kCtrl);
    EXPECT_EQ(list->getSelectedCount(), 8);
    key(node, ZBKeyInsert, kCtrl);
    list->setCursor(2, false);
    // Without Ctrl, Insert selects the cursor row 2 and the one below it.
    key(node, ZBKeyInsert);
    EXPECT_EQ(selectedRows(list), (std::vector<int>{2, 3}));
    list->selectAll(true);
}

TEST_F(PlaylistColumnsTest, DeleteAsksOnlyForASelectionAndCtrlDeleteRemovesNothing)
{
    ZBList* list = makeList();
    const std::vector<int> ids = fill(list, 6);
    ZBNodePlaylist* node = columnNode(list);
    list->setCursor(1, false);
    // With nothing selected the cursor row goes at once, without a question.
    EXPECT_TRUE(key(node, ZBKeyDelete));
    EXPECT_EQ(list->getCount(), 5);
    EXPECT_TRUE(answers.questions().empty());

    // Track 1 is gone, so rows 0, 2 and 3 are the original tracks 0, 3 and 4.
    for (int row : {0, 2, 3})
        list->selectItem(row, 1);
    key(node, ZBKeyDelete, kCtrl);
    // The question is queued by the key and asked when runPending() is called, which returns how
    // many were run.
    EXPECT_EQ(answers.runPending(), 1) << "the question waits until the key has been handled";
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].message, "Remove the selected tracks from this list?");
    answers.queueAnswer({true});
    key(node, ZBKeyDelete, kCtrl);
    answers.runPending();
    EXPECT_EQ(list->getCount(), 5) << "Ctrl+Delete asks and removes nothing";

    key(node, ZBKeyDelete);
    answers.runPending();   // cancelled
    EXPECT_EQ(list->getCount(), 5);
    answers.queueAnswer({true});
    key(node, ZBKeyDelete);
    answers.runPending();
    // Taking 0, 3 and 4 out of 0, 2, 3, 4, 5 leaves 2 and 5.
    EXPECT_EQ(idsOf(list), (std::vector<int>{ids[2], ids[5]}));
}

TEST_F(PlaylistColumnsTest, ShiftAndCtrlClicksSelectAndAPlainClickEndsIt)
{
    ZBList* list = makeList();
    fill(list, 10);
    columnNode(list, 0);
    // Two units inside the top of a row. Row 7 gives 100 + 294 + 2 = 396, just above the lower
    // edge of the node at 400.
    const auto rowY = [](int row) { return kTop + float(row) * 42 + 2; };
    click(kLeft + 50, rowY(2));
    ASSERT_EQ(list->getCursor(), 2);
    // The range goes from the cursor row to the clicked one and includes both.
    click(kLeft + 50, rowY(7), kShift);
    EXPECT_EQ(selectedRows(list), (std::vector<int>{2, 3, 4, 5, 6, 7}));
    // A plain click clears the selection and leaves the cursor on row 4, where the next step
    // starts.
    click(kLeft + 50, rowY(4));
    EXPECT_TRUE(selectedRows(list).empty());

    // The first Ctrl click takes in the cursor row 4 together with the clicked row 1.
    click(kLeft + 50, rowY(1), kCtrl);
    EXPECT_EQ(selectedRows(list), (std::vector<int>{1, 4}));
    // A Ctrl click on a selected row takes it out again.
    click(kLeft + 50, rowY(4), kCtrl);
    EXPECT_EQ(selectedRows(list), (std::vector<int>{1}));
    // The range starts from row 1, which is still selected, and not from row 4, the last one
    // clicked; otherwise 4 would be in the result.
    click(kLeft + 50, rowY(3), kShift);
    EXPECT_EQ(selectedRows(list), (std::vector<int>{1, 2, 3}));
}

}  // namespace
