// The library browser node: its tree and rows, list slots, user lists, selection, branches,
// row painting, keys and taps, and the dragging of user lists. Headless, with a recording render
// context, an answer provider for its questions and a fake plugin.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBAttributeMap.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "common/ZBTextUtils.h"
#include "common/ZBVocabulary.h"
#include "common/ZBPreferences.h"
#include "database/ZBBrowserPluginMakers.h"
#include "database/ZBBrowserPluginiTunes.h"
#include "database/ZBITunesLibrary.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBKeyCodes.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTableView.h"
#include "gui_nodes/ZBDragDropBrowserList.h"
#include "gui_nodes/ZBDragDropTrack.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/database/ITunesPlist.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/HeadlessWindow.h"

namespace {

namespace fs = std::filesystem;

// Records what the row painter draws.
class RecordingBrowserPen : public ZBBrowserRowPen {
public:
    // One drawText() call, cut down to what the tests compare: the string, its start and its
    // alignment. The colour, font and size arguments are dropped.
    struct Text {
        std::string text;
        float x, y;
        int alignment;
    };
    // Where a bitmap was placed and how large it was. The source bytes are not kept, so a test can
    // check an icon's position but not its picture.
    struct Pixels {
        int destinationX, destinationY, columns, rows;
    };

    // Keeps just the first colour. A test can count the boxes and compare their fill, but the
    // second colour and the geometry go unchecked.
    void fillBox(const ZBRowColour& fill, const ZBRowColour&, float, float, float, float, bool) override
    {
        fills.push_back(fill);
    }
    void drawRectangle(const ZBRowColour& line, float, float, float, float) override { outlines.push_back(line); }
    // Swallowed on purpose: separate lines must not turn up among the outlines that the cursor
    // test counts.
    void drawLine(const ZBRowColour&, float, float, float, float) override {}
    void drawText(const ZBRowColour&, float x, float y, const ZBString& text, const ZBString&, float, int, int alignment,
                  int, int) override
    {
        texts.push_back({text.toStdString(), x, y, alignment});
    }
    // Both results have to be written because they are references the painter reads back. Zero
    // keeps the row layout independent of the fonts on the machine.
    void measureText(const ZBString&, const ZBString&, float, int, float& width, float& height) override
    {
        width = height = 0;
    }
    void drawPixels(const uint8_t*, int, int, int columns, int rows, int, int, int destinationX,
                    int destinationY) override
    {
        pixels.push_back({destinationX, destinationY, columns, rows});
    }

    std::vector<ZBRowColour> fills;
    std::vector<ZBRowColour> outlines;
    std::vector<Text> texts;
    std::vector<Pixels> pixels;
};

// A plugin whose rows all show a logo of the size asked for.
class LogoPlugin : public RecordingBrowserPlugin {
public:
    using RecordingBrowserPlugin::RecordingBrowserPlugin;
    // Fills the buffer with width × height × 4 bytes of the value 200, so 16 × 16 gives 1024
    // bytes. The returned pointer holds until the next call on the same plugin, since assign() may
    // move the buffer.
    const uint8_t* getLogo(int32_t width, int32_t height, bool, int32_t) override
    {
        logo.assign(size_t(width) * size_t(height) * 4, 200);
        return logo.data();
    }
    // Owned by the plugin, so the pointer handed out by getLogo() outlives that call.
    std::vector<uint8_t> logo;
};

// The text in the loaded language, or the key itself when the key has no id. A caption that is not
// in the language file is therefore compared as its plain key.
ZBString text(const char* name)
{
    const int32_t id = getTextId(name);
    return id >= 0 ? getLanguageText(id) : ZBString(name);
}

// Lets a test write skin attributes as name and value pairs in a single expression. The map is
// passed to make(), which reads it before the first frame.
ZBAttributeMap attributesOf(std::initializer_list<std::pair<const char*, const char*>> values)
{
    ZBAttributeMap attributes;
    for (const auto& [name, value] : values)
        attributes.setString(name, value);
    return attributes;
}

// Parses text such as "#102030" into the type the recording pen stores, so that a painted colour
// can be compared directly with the attribute it came from.
ZBRowColour colourOf(const char* value)
{
    ZBRowColour colour{};
    parseColour(value, colour.data());
    return colour;
}

// One call of the browser's listSelectedCallback. The two middle arguments are not kept.
struct Selected {
    int32_t slot;
    ZBDrawNode* node;
};
// Outside the fixture because recordSelection() is a free function that gets no fixture pointer.
// SetUp() clears it, so a test sees just its own selections.
std::vector<Selected> selections;
void recordSelection(int32_t slot, int32_t, int32_t, ZBDrawNode* node)
{
    selections.push_back({slot, node});
}

// Stands in for reading a folder from disk: puts one row called "inner" under the given node and
// marks that node as loaded. Returns false if the tree has no such node.
bool folderListed(ZBNodeBrowser& browser, int32_t treeId)
{
    ZBBrowserTree& tree = browser.getTree();
    const ZBBrowserTreeNode* node = tree.findNode(treeId);
    if (!node)
        return false;
    ZBBrowserItem child;
    child.name = ZBString("inner");
    child.type = ZBNodeBrowser::RowFolder;
    child.childrenLoaded = 1;
    // Paths end in a slash, so the two parts join without a separator: "/music/left/" gives
    // "/music/left/inner/".
    child.path = node->item.path + ZBString("inner/");
    tree.addNode(child, false, treeId, -1);
    // The item is copied, changed and written back, with the node's present expanded state passed
    // along so that marking it loaded does not open or close it. It reads node after addNode(), so
    // the tree must keep existing nodes in place when one is added.
    ZBBrowserItem item = node->item;
    item.childrenLoaded = 1;
    tree.setNodeItem(treeId, item, node->expanded);
    return true;
}

// Runs the action and returns what it wrote to stderr. GoogleTest allows one stderr capture at a
// time, so calls must not be nested.
std::string stderrOf(const std::function<void()>& action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

class BrowserNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Questions are answered from the queue in answers instead of opening a dialog, and they
        // are recorded there for the tests to inspect.
        setDialogHandler(&answers);
        // Loaded before a browser is made, because both the captions in the rows and the expected
        // ones from text() depend on it.
        ASSERT_TRUE(loadLanguageFile(ZBString(NORVIK_SOURCE_DIR "/resources/languages/english.xml")));
        selections.clear();
        // The folder branch holds "Desktop", "Documents" and the drive "/" only.
        if (const char* home = std::getenv("HOME"))
            oldHome = home;
        setenv("HOME", "/", 1);
        // The path does not exist, so drives mounted on the machine running the tests cannot add
        // rows and shift the expected row numbers.
        ZBNodeBrowser::setMountTable("/no-such-mount-table");
        window = makeHeadlessWindow("browser");
        skin = window->getSkin();
        // Every press comes a second after the one before: taps never pair into double clicks.
        skin->setClock([this] { return clockTicks += ZBSkin::clockFrequency; });
        // The root has to be visible, enabled and large enough to contain the browser at (10, 20),
        // since the taps go through the skin in window coordinates.
        root = skin->getRoot();
        root->visible = 1;
        root->enabled = 1;
        root->width = 1280;
        root->height = 720;
        context = makeRecordingContext();
    }

    // The order matters. The pointer leaves while the browser still exists; the browser goes
    // before the list views it has raw pointers to; and the window, which supplies the skin used
    // by them, goes last. The plugin makers, lister and mount table are shared settings that would
    // otherwise leak into the next test.
    void TearDown() override
    {
        forgetPointer();
        browser.reset();
        mainView.reset();
        sideView.reset();
        window.reset();
        clearBrowserPluginMakers();
        ZBNodeBrowser::setFolderLister(nullptr);
        ZBNodeBrowser::setMountTable("/proc/self/mounts");
        if (!oldHome.empty())
            setenv("HOME", oldHome.c_str(), 1);
        // The handler points at a member of this fixture, so it must be unset before the fixture
        // is destroyed.
        setDialogHandler(nullptr);
    }

    // The browser on the skin at (10, 20), 300 × height, read from the attributes.
    // The pointer leaves the window: the skin holds no hovered node that a test is about to free.
    void forgetPointer() { skin->processPointerEvent(20, -1, -1, -1, false, 0.0f, 0); }

    // Plugins have to be registered with addPlugin() before this call. A second call replaces the
    // browser: tree ids, slots and plugin pointers taken from the former one no longer hold, and
    // list views have to be attached again.
    ZBNodeBrowser& make(const ZBAttributeMap& attributes = ZBAttributeMap(), float height = 600)
    {
        forgetPointer();
        browser = std::make_unique<ZBNodeBrowser>(skin, nullptr, 1.0f, -1, -1);
        browser->readAttributes(&attributes);
        browser->x = 10;
        browser->y = 20;
        browser->visible = 1;
        browser->enabled = 1;
        browser->setParent(root);
        root->sortChildren();
        browser->setMinimumSize(300, height);
        // Rows are built while drawing. Without this first frame the tests could not read rows
        // straight after make().
        frame();
        return *browser;
    }

    // The maker keeps name as a bare pointer, so pass a literal or something that lives until the
    // browser is made. The log is captured as a shared pointer, so the fixture and the plugins
    // write to and read from the same vector.
    void addPlugin(int32_t position, const char* name, int32_t type)
    {
        setBrowserPluginMaker(position, [name, type, log = pluginLog](ZBBrowserHost& host) {
            return std::make_unique<LogoPlugin>(&host, name, type, log);
        });
    }

    // Call it after make(), as it uses the browser. The views get no parent: they serve as targets
    // for the selected list and are not drawn or tapped.
    void withListViews()
    {
        mainView = std::make_unique<ZBNodePlaylist>(skin, nullptr, 1.0f, -1, -1);
        sideView = std::make_unique<ZBNodePlaylist>(skin, nullptr, 1.0f, -1, -1);
        browser->setPlaylists(mainView.get(), sideView.get());
        frame();
    }

    // One update of the browser alone, at 1/30 of a second. Changes to the tree reach the rows
    // here, which is why the helpers end with it. key() calls this while it already holds the
    // skin's lock, so that lock must allow the same thread to take it again.
    void frame()
    {
        ZBSkin::LockGuard guard(*skin);
        browser->draw(1.0f / 30.0f, context.get(), browser->x, browser->y);
    }

    // The captions from top to bottom as last built. Children of a closed branch are missing, as
    // are tree changes made since the last rebuild.
    std::vector<std::string> captions() const
    {
        std::vector<std::string> out;
        for (int32_t row = 0; row < browser->getVisibleRowCount(); ++row)
            out.push_back(browser->getRow(row)->item.name.toStdString());
        return out;
    }

    // The first row with this caption, or -1. With equal captions the upper one wins, so tests
    // give their rows distinct names.
    int32_t rowOf(const char* caption) const
    {
        for (int32_t row = 0; row < browser->getVisibleRowCount(); ++row)
            if (browser->getRow(row)->item.name == ZBString(caption))
                return row;
        return -1;
    }

    // Hands the key straight to the browser, past the skin's focus handling, and returns whether
    // the browser took it. The frame afterwards brings cursor and rows up to date for the next
    // check.
    bool key(int32_t code)
    {
        ZBSkin::LockGuard guard(*skin);
        const bool handled = browser->processEvent(ZBNodeEventKey, 0, 0, 0, -1, code, 0, 0, 0, 0, kZBNodeEventTag, -1);
        frame();
        return handled;
    }

    // A tap with the pointer (0 left, 1 right) on the middle of a row, in skin coordinates.
    void tap(int32_t row, int32_t pointer)
    {
        // The point is found from the row number alone, so the browser must not be scrolled. Row 3
        // at a height of 28 is pressed at y = 20 + 84 + 5 = 109. The press (0) and the release (1)
        // use the same point, so no drag starts.
        const float atX = browser->x + 60;
        const float atY = browser->y + float(row * browser->getRowHeightPx()) + 5;
        skin->processPointerEvent(0, atX, atY, pointer, true, 0.0f, 0);
        skin->processPointerEvent(1, atX, atY, pointer, true, 0.0f, 0);
        frame();
    }

    // A user list made without a question; its tree id.
    int32_t userList(const char* name)
    {
        // Starts at -1 so that a failed creation does not return a plausible id. The check is an
        // EXPECT because GoogleTest's ASSERT macros cannot be used in a function that returns a
        // value.
        int32_t id = -1;
        EXPECT_GE(browser->createUserList(ZBString(name), &id), 0);
        frame();
        return id;
    }

    // A folder row under "Explorer" with the folder's path; its tree id.
    int32_t folderRow(const std::string& path, int32_t kind, int32_t loaded, bool expanded = false)
    {
        // The path must end in a slash. "/music/left/" has the parent path "/music/left" and so
        // the caption "left"; without the slash the caption would become "music".
        ZBBrowserItem item;
        item.name = ZBString(fs::path(path).parent_path().filename().string());
        item.path = ZBString(path);
        item.type = kind;
        item.childrenLoaded = loaded;
        item.expandable = true;
        item.icon = 11;
        item.expandedIcon = 10;
        const int32_t id = browser->getTree().addNode(item, expanded, browser->getExplorerId(), -1);
        // The node was put into the tree directly, so the browser has to be told that its rows are
        // out of date before the frame.
        browser->setTreeChanged(true);
        frame();
        return id;
    }

    ZBDialogAnswerProvider answers;
    std::string oldHome;
    // Moves on by one second's worth of ticks at every reading, so the time between two presses
    // does not depend on how fast the machine is.
    int64_t clockTicks = 0;
    std::unique_ptr<ZBHeadlessMainWindow> window;
    // Borrowed from the window, as root is borrowed from the skin. Neither may be used once the
    // window is reset.
    ZBSkin* skin = nullptr;
    ZBDrawNode* root = nullptr;
    std::shared_ptr<RecordingRenderContext> context;
    std::unique_ptr<ZBNodeBrowser> browser;
    std::unique_ptr<ZBNodePlaylist> mainView, sideView;
    // Shared with the plugins, one line per recorded call. It is not cleared by make(), so lines
    // from an earlier browser in the same test remain in it.
    std::shared_ptr<std::vector<std::string>> pluginLog = std::make_shared<std::vector<std::string>>();
};

// --- Tree, slots and lists ----------------------------------------------------------------------------------

TEST_F(BrowserNodeTest, AFreshBrowserShowsItsBranchesWithThePluginRootAfterTheUserLists)
{
    // Position 3 and type 2 are separate things: the position says which maker is set, the type is
    // handed to the plugin itself.
    addPlugin(3, "Fake", 2);
    make();
    const std::vector<std::string> expected = {text("txt_globalbrowser").toStdString(),
                                               text("txt_database").toStdString(),
                                               "Special Lists",
                                               text("txt_history").toStdString(),
                                               "Search results",
                                               "User Lists",
                                               "Fake",
                                               "Favorites",
                                               "Explorer",
                                               "Desktop",
                                               "Documents",
                                               "/"};
    EXPECT_EQ(captions(), expected);
    EXPECT_EQ(browser->getRow(3)->depth, 2);   // the history under "Special Lists"
    // Comparing the whole log also proves that the plugin was asked for its root once and for
    // nothing else that it records.
    EXPECT_EQ(*pluginLog, (std::vector<std::string>{"Fake createRootNode " + std::to_string(browser->getRootId())}));

    // The automix list and the karaoke rotation have slots but no rows.
    const int32_t automix = browser->getSpecialListSlot(ZBNodeBrowser::Automix);
    const int32_t rotation = browser->getSpecialListSlot(ZBNodeBrowser::KaraokeRotation);
    ASSERT_GE(automix, 0);
    ASSERT_GE(rotation, 0);
    // Slots are compared rather than captions, so a row for one of these lists would be found
    // whatever it was called.
    for (int32_t row = 0; row < browser->getVisibleRowCount(); ++row) {
        EXPECT_NE(browser->getRow(row)->item.listSlot, automix);
        EXPECT_NE(browser->getRow(row)->item.listSlot, rotation);
    }
    EXPECT_TRUE(browser->getListBySlot(rotation)->isSingerList());
    // The count goes by lists and not by rows, so the automix list and the rotation are included.
    EXPECT_EQ(browser->getListCount(), 6);

    // Numbers that match nothing give a neutral result: a fallback kind for slot -1 and null for
    // an unknown list.
    EXPECT_EQ(browser->getListKind(-1), ZBNodeBrowser::OtherList);
    EXPECT_EQ(browser->getListBySlot(-1), nullptr);
    EXPECT_EQ(browser->getSpecialList(4), nullptr);
    // Type 215 leads to the existing search list whatever name is passed, while 213 yields no list
    // at all.
    EXPECT_EQ(browser->getOrCreateList(ZBString("x"), 215, 0), browser->getSpecialList(ZBNodeBrowser::SearchResults));
    EXPECT_EQ(browser->getOrCreateList(ZBString("x"), 213, 0), nullptr);
    EXPECT_TRUE(browser->getHomeFolder().endsWith(ZBString("/")));
    // A negative id and an id that no node has both give -1, but with different messages, so the
    // log tells the two cases apart.
    std::string log = stderrOf([&] { EXPECT_EQ(browser->slotOfNode(-1), -1); });
    EXPECT_NE(log.find("ERROR: getnode nodeId=-1"), std::string::npos) << log;
    log = stderrOf([&] { EXPECT_EQ(browser->slotOfNode(9999), -1); });
    EXPECT_NE(log.find("ERROR: getnode stop (-1)"), std::string::npos) << log;
}

TEST_F(BrowserNodeTest, SlotsRunOutAtTheLimitAndAFreedSlotIsTakenAgain)
{
    make();
    // Made before the slots are filled up, so the slot it frees later is one from among the used
    // ones.
    const int32_t doomed = userList("doomed");
    const int32_t doomedSlot = browser->slotOfNode(doomed);
    // This must be an ASSERT: if addList() failed early, the count would stop rising and the loop
    // would not end.
    while (browser->getListCount() < ZBBrowserHost::kListSlots)
        ASSERT_GE(browser->addList(ZBString("filler"), false, -1, nullptr, false, nullptr, 210, -1, 11, nullptr), 0);
    int32_t slot = 0;
    const std::string log = stderrOf([&] {
        slot = browser->addList(ZBString("one too many"), false, -1, nullptr, false, nullptr, 210, -1, 11, nullptr);
    });
    EXPECT_EQ(slot, -1);
    EXPECT_NE(log.find("no empty space found"), std::string::npos) << log;

    browser->deleteList(doomed, false);
    frame();
    // With every other slot in use, the freed one is the sole place left, so the expected number
    // is exact.
    EXPECT_EQ(browser->addList(ZBString("again"), false, -1, nullptr, false, nullptr, 210, -1, 11, nullptr), doomedSlot);
}

TEST_F(BrowserNodeTest, RowsAPluginRemovesGiveBackTheirListSlotsAndAViewShowingOneShowsTheCollection)
{
    addPlugin(0, "Fake", 2);
    make();
    withListViews();
    // The plugin and its root belong to the browser made above, so they are looked up after
    // make().
    const int32_t pluginRoot = browser->getPlugin(0)->getRootNodeId();
    ZBBrowserItem folderRow;
    folderRow.name = ZBString("folder");
    folderRow.type = -1;
    const int32_t folder = browser->getTree().addNode(folderRow, true, pluginRoot, -1);
    // Taken after the folder row is added and before the two lists, so that the same count must
    // return when the lists go.
    const int32_t before = browser->getListCount();
    int32_t shownNode = -1;
    int32_t shownSlot = -1;
    // One list of each plugin kind, to show that both give their slots back. After the loop
    // shownNode and shownSlot describe the second, the search list.
    for (int32_t kind : {ZBBrowserHost::kListKindPlugin, ZBBrowserHost::kListKindPluginSearch}) {
        ZBBrowserItem row;
        row.type = -1;
        shownSlot = browser->addList(ZBString("plugin list"), false, folder, &row, true, &shownNode, -1, -1, kind,
                                     nullptr);
        ASSERT_GE(shownSlot, 0);
    }
    browser->selectNode(shownNode);
    frame();
    ASSERT_EQ(mainView->getList(), browser->getListBySlot(shownSlot));
    // Noted before the removal. Slot numbers are used again, so the number alone cannot tell an
    // old list from its successor; the generation can.
    const uint32_t generation = browser->getSlotGeneration(shownSlot);

    EXPECT_TRUE(browser->removeChildRows(folder));
    frame();
    EXPECT_EQ(browser->getListCount(), before);
    EXPECT_EQ(browser->getListBySlot(shownSlot), nullptr);
    // One removal raises the generation by exactly one, although the slot is empty again.
    EXPECT_EQ(browser->getSlotGeneration(shownSlot), generation + 1);
    EXPECT_EQ(mainView->getList(), browser->getSpecialList(ZBNodeBrowser::Collection));
    // Only what lies below the folder is removed; the folder row itself stays. An id without a
    // node, as in the next check, gives false.
    EXPECT_NE(browser->getTree().findNode(folder), nullptr);
    EXPECT_FALSE(browser->removeChildRows(1 << 30));
}

TEST_F(BrowserNodeTest, DefaultNamesOfNewListsCountUp)
{
    make();
    const ZBString defaultName = text("txt_newplaylist_default_name");
    // Both answers hand back the suggested name unchanged. That is the case in which a number is
    // appended, 1 for the first list and 2 for the second.
    for (int n = 0; n < 2; ++n)
        answers.queueAnswer({true, -1, defaultName.toStdString()});
    answers.queueAnswer({false, -1, ""});   // cancelled
    // The third id starts at 0 and not at -1, so the check below proves that a cancelled creation
    // writes -1 into it.
    int32_t first = -1, second = -1, third = 0;
    EXPECT_GE(browser->createUserList(ZBString(), &first), 0);
    EXPECT_GE(browser->createUserList(ZBString(), &second), 0);
    EXPECT_EQ(browser->createUserList(ZBString(), &third), -1);
    EXPECT_EQ(third, -1);
    frame();
    EXPECT_EQ(browser->getTree().findNode(first)->item.name, defaultName + ZBString("1"));
    EXPECT_EQ(browser->getTree().findNode(second)->item.name, defaultName + ZBString("2"));
    const auto questions = answers.questions();
    // The cancelled attempt counts too: the question was asked, it just led to no list.
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[0].kind, ZBDialogQuestion::Text);
    EXPECT_EQ(questions[0].caption, text("txt_enter_new_playlist_name").toStdString());
    // The newest list is selected at the next update.
    EXPECT_EQ(browser->getRow(browser->getCursorRow())->treeId, second);
}

TEST_F(BrowserNodeTest, OnlyUserListsAreDeletedAndTheCollectionIsShownInstead)
{
    addPlugin(0, "Fake", 2);
    make();
    withListViews();
    const int32_t friday = userList("Friday");
    browser->selectNode(friday);
    frame();
    ZBList* fridayList = browser->getListByNode(friday);
    ASSERT_EQ(mainView->getList(), fridayList);
    const int32_t count = browser->getListCount();
    // The collection, the history and a plugin's root are refused before any question. The call
    // passes true for asking, so the empty question list below means something.
    for (int32_t id : {browser->getCollectionId(), browser->getHistoryId(),
                       browser->getPlugin(0)->getRootNodeId()}) {
        browser->deleteList(id, true);
        frame();
    }
    EXPECT_EQ(browser->getListCount(), count);
    EXPECT_TRUE(answers.questions().empty()) << "no question for rows that cannot go";

    // A refusal must leave both the list and the cursor alone, because the deletion after it goes
    // by the cursor row.
    answers.queueAnswer({false});   // "no" keeps the list
    browser->deleteList(friday, true);
    EXPECT_EQ(browser->getListCount(), count);
    answers.queueAnswer({true});
    browser->deleteList(-1, true);   // the cursor row
    frame();
    EXPECT_EQ(browser->getListCount(), count - 1);
    EXPECT_EQ(mainView->getList(), browser->getSpecialList(ZBNodeBrowser::Collection));
    // Row 1 is the collection, directly below the top row, so the cursor and the view end up on
    // the same list.
    EXPECT_EQ(browser->getCursorRow(), 1);
    EXPECT_EQ(rowOf("Friday"), -1);
    // One question for the refusal and one for the consent. The three fixed rows added none.
    EXPECT_EQ(answers.questions().size(), 2u);
}

TEST_F(BrowserNodeTest, RenamedListsAndRowsShowTheirNewNames)
{
    make();
    const int32_t id = userList("Monday");
    // An empty new name makes renameList() ask for one, so the answer has to be queued first.
    answers.queueAnswer({true, -1, "Tuesday"});
    browser->renameList(id, ZBString());
    frame();
    EXPECT_GE(rowOf("Tuesday"), 0);
    // The list object is renamed as well as its row; otherwise the row and the list's own name
    // would drift apart.
    EXPECT_EQ(browser->getListByNode(id)->getName(), ZBString("Tuesday"));
    // Not redrawn: the tree has the name, the rows show it after the next rebuild.
    browser->setItemName(id, ZBString("Wednesday"), false);
    frame();
    EXPECT_EQ(browser->getTree().findNode(id)->item.name, ZBString("Wednesday"));
    EXPECT_EQ(rowOf("Wednesday"), -1);
    browser->setTreeChanged(true);
    frame();
    EXPECT_GE(rowOf("Wednesday"), 0);
}

TEST_F(BrowserNodeTest, SelectingHandsTheListOverWithItsMode)
{
    make();
    withListViews();
    browser->listSelectedCallback = recordSelection;
    // No frame follows selectNode() in this test, so the views and the callback must be served
    // within the call itself.
    browser->selectNode(browser->getCollectionId());
    EXPECT_EQ(mainView->getListMode(), 0);
    EXPECT_EQ(mainView->getList(), browser->getSpecialList(ZBNodeBrowser::Collection));
    browser->selectNode(browser->getHistoryId());
    // The collection is handed over with mode 0 and the history with -1, so the mode has to change
    // along with the list.
    EXPECT_EQ(mainView->getListMode(), -1);
    EXPECT_EQ(mainView->getList(), browser->getSpecialList(ZBNodeBrowser::History));
    // One callback for each selectNode(), also when the view changes from one list to another.
    ASSERT_EQ(selections.size(), 2u);
    EXPECT_EQ(selections[1].slot, browser->getSpecialListSlot(ZBNodeBrowser::History));
    EXPECT_EQ(selections[1].node, browser.get());
}

TEST_F(BrowserNodeTest, ANodeUnderACollapsedBranchIsRevealedAndAGoneOneIgnored)
{
    make();
    const int32_t id = userList("Hidden");
    // Number 0 is the branch of the user lists, so closing it takes the row of "Hidden" away while
    // its node stays in the tree.
    browser->setBranchExpanded(0, false);
    frame();
    EXPECT_EQ(rowOf("Hidden"), -1);
    browser->selectNode(id);
    frame();
    // Selecting a node that has no row opens the branch above it; the cursor can be put on the row
    // once the frame has rebuilt the rows.
    EXPECT_TRUE(browser->isBranchExpanded(0));
    EXPECT_EQ(browser->getRow(browser->getCursorRow())->treeId, id);
    const int32_t cursor = browser->getCursorRow();
    // No node has this id. The cursor must stay where it was instead of jumping to the first row
    // or to none.
    browser->selectNode(12345);
    frame();
    EXPECT_EQ(browser->getCursorRow(), cursor);
}

TEST_F(BrowserNodeTest, RowsPastTheLimitAreLeftOut)
{
    make();
    ZBBrowserItem item;
    item.name = ZBString("row");
    // The browser's own rows come on top of these, so the total is certain to pass the limit.
    for (int n = 0; n < ZBNodeBrowser::kMaxRows; ++n)
        browser->getTree().addNode(item, false, browser->getFavoritesId(), -1);
    browser->setTreeChanged(true);
    // Two rebuilds run inside the capture, both past the limit. The count below shows that the
    // message is written once and not at every rebuild.
    const std::string log = stderrOf([&] {
        frame();
        browser->setTreeChanged(true);
        frame();
    });
    EXPECT_EQ(browser->getVisibleRowCount(), ZBNodeBrowser::kMaxRows);
    // The height follows the rows that were kept, at 28 pixels each, and not the larger number of
    // nodes in the tree.
    EXPECT_EQ(browser->getTableView()->getContentHeight(), int64_t(ZBNodeBrowser::kMaxRows) * 28);
    size_t lines = 0;
    // Counts the occurrences by searching again one character past the last hit.
    for (size_t at = log.find("rows past"); at != std::string::npos; at = log.find("rows past", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

// --- Branches ---------------------------------------------------------------------------------------------------

TEST_F(BrowserNodeTest, BranchesOpenAndCloseByNumber)
{
    addPlugin(2, "Pulse", 2);
    make();
    EXPECT_TRUE(browser->isBranchExpanded(0));
    browser->setBranchExpanded(0, false);
    frame();
    EXPECT_FALSE(browser->isBranchExpanded(0));
    EXPECT_TRUE(browser->isBranchExpanded(4)) << "the plugin of type 2";
    // The state is read back before a frame is drawn, so it must come from the tree and not from
    // the rows.
    browser->setBranchExpanded(4, false);
    EXPECT_FALSE(browser->isBranchExpanded(4));
    EXPECT_FALSE(browser->isBranchExpanded(1)) << "no plugin of type 1";
    // Numbers outside the known branches, above or below, count as closed.
    EXPECT_FALSE(browser->isBranchExpanded(15));
    EXPECT_FALSE(browser->isBranchExpanded(-1));
    // Opening the branch of an absent plugin must pass without effect, just as asking about it
    // gives false.
    browser->setBranchExpanded(1, true);   // nothing to open
    browser->setBranchExpanded(3, false);
    frame();
    // Closing branch 3 must leave its neighbour open, which shows that the numbers do not run into
    // each other.
    EXPECT_FALSE(browser->isBranchExpanded(3));
    EXPECT_TRUE(browser->isBranchExpanded(2));
}

// --- Folders ----------------------------------------------------------------------------------------------------

TEST_F(BrowserNodeTest, AFolderRowFillsTheExplorerList)
{
    // mkdtemp() replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal. The slash added next is needed both for joining file names and by
    // folderRow().
    char pattern[] = "/tmp/norvik-browser-XXXXXX";
    const std::string folder = std::string(mkdtemp(pattern)) + "/";
    fs::create_directories(folder + "deeper");
    // The files are real tones of 0.2 seconds made with the sox command, which must be installed.
    // "deeper" has to exist before the third one is written into it.
    for (const char* name : {"one.wav", "two.wav", "deeper/three.wav"})
        ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 '" + folder + name + "' synth 0.2 sine 440").c_str()), 0);
    make();
    withListViews();
    browser->listSelectedCallback = recordSelection;
    // The row is marked as loaded already, so the test is about the files of the folder and not
    // about listing its subfolders.
    const int32_t id = folderRow(folder, ZBNodeBrowser::RowFolderWithSubfolders, 1);
    browser->selectNode(id);
    ZBList* explorer = browser->getSpecialList(ZBNodeBrowser::Explorer);
    // The view has the explorer list at once, before the files have been put into it.
    EXPECT_EQ(mainView->getList(), explorer);
    EXPECT_EQ(mainView->getListMode(), 0);
    ASSERT_FALSE(selections.empty());
    EXPECT_EQ(selections.back().slot, browser->getSpecialListSlot(ZBNodeBrowser::Explorer));
    // The list fills after selectNode() has returned, so the test polls until both files are
    // there. The deadline turns a fill that does not come into a failed check instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (explorer->getCount() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(explorer->getCount(), 2) << "the folder's own files, not its subfolder's";
    fs::remove_all(folder);
}

// --- Drawing ----------------------------------------------------------------------------------------------------

TEST_F(BrowserNodeTest, RowsPaintTheirLinesCursorTextAndIcon)
{
    addPlugin(0, "Fake", 2);
    make(attributesOf({{"iconx", "0"}, {"icony", "0"}, {"linecolor1", "#102030"}, {"linecolor2", "#405060"},
                       {"cursorcolor", "#111111"}, {"cursorcoloractive", "#EEEEEE"}}));
    // A plugin row at depth 2 asks the plugin for its logo.
    ZBBrowserItem item;
    // Type -1 with the plugin as owner marks a row the plugin answers for, which is what makes the
    // painter ask it for a logo.
    item.name = ZBString("deep");
    item.type = -1;
    item.owner = browser->getPlugin(0);
    browser->getTree().addNode(item, false, browser->getPlugin(0)->getRootNodeId(), -1);
    browser->setTreeChanged(true);
    frame();
    const int32_t row = rowOf("deep");
    ASSERT_EQ(browser->getRow(row)->depth, 2);

    RecordingBrowserPen pen;
    browser->paintRow(pen, row, 300, 28);
    ASSERT_EQ(pen.pixels.size(), 1u);
    // The logo starts at x = 28 for depth 2, and y = 6 is what centring 16 pixels in a row of 28
    // gives: (28 − 16) / 2. Its right edge is at 28 + 16 = 44, and the text starts 6 pixels
    // further on, at 50.
    EXPECT_EQ(pen.pixels[0].destinationX, 28);
    EXPECT_EQ(pen.pixels[0].destinationY, 6);
    EXPECT_EQ(pen.pixels[0].columns, 16);
    ASSERT_EQ(pen.texts.size(), 1u);
    EXPECT_EQ(pen.texts[0].x, 50);
    EXPECT_EQ(pen.texts[0].alignment, 7);

    // The line colours alternate by row number: even rows take linecolor2 and odd rows linecolor1.
    // Two adjacent rows are enough to show the order.
    for (int32_t line : {0, 1}) {
        RecordingBrowserPen linePen;
        browser->paintRow(linePen, line, 300, 28);
        ASSERT_EQ(linePen.fills.size(), 1u);
        EXPECT_EQ(linePen.fills[0], colourOf(line == 0 ? "#405060" : "#102030")) << line;
    }
    // The cursor is an outline, in its colour by focus.
    browser->selectNode(browser->getHistoryId());
    frame();
    for (bool focus : {false, true}) {
        // The focus event goes directly to the browser and not through the skin, so the lock that
        // key() and frame() normally take has to be taken here.
        ZBSkin::LockGuard guard(*skin);
        browser->processEvent(focus ? ZBNodeEventFocusGained : ZBNodeEventFocusLost, 0, 0, 0, -1, 0, 0, 0, 0, 0,
                              kZBNodeEventTag, -1);
        RecordingBrowserPen cursorPen;
        browser->paintRow(cursorPen, browser->getCursorRow(), 300, 28);
        // Exactly one outline: the cursor replaces its colour when the focus changes and does not
        // add a second frame.
        ASSERT_EQ(cursorPen.outlines.size(), 1u);
        EXPECT_EQ(cursorPen.outlines[0], colourOf(focus ? "#EEEEEE" : "#111111"));
    }
    // Without an icon strip nothing but the logo is drawn; a small line size becomes 10.
    make(attributesOf({{"linesize", "5"}}));
    // This make() has replaced the browser, so the row numbers and ids from above do not apply
    // here. Its attributes name no icon settings.
    EXPECT_EQ(browser->getRowHeightPx(), 10);
    RecordingBrowserPen plain;
    browser->paintRow(plain, 1, 300, 10);
    EXPECT_TRUE(plain.pixels.empty());
}

// --- Keys and taps ----------------------------------------------------------------------------------------------

TEST_F(BrowserNodeTest, KeysMoveTheCursorAndOpenRows)
{
    make();
    for (const char* name : {"a", "b", "c", "d"})
        userList(name);
    // The 11 rows of a browser without plugins plus the four lists. The row numbers below all rest
    // on this total.
    ASSERT_EQ(browser->getVisibleRowCount(), 15);
    // End goes to the last row, 14, and Up from there to 13.
    EXPECT_TRUE(key(ZBKeyEnd));
    EXPECT_TRUE(key(ZBKeyUp));
    EXPECT_EQ(browser->getCursorRow(), 13);
    EXPECT_TRUE(key(ZBKeyHome));
    EXPECT_EQ(browser->getCursorRow(), 0);
    for (int n = 0; n < 4; ++n)
        key(ZBKeyDown);
    EXPECT_EQ(browser->getCursorRow(), 4);
    // A page up from row 4 would go past the top, so it stops at row 0. The page down that follows
    // moves by 10 rows.
    key(ZBKeyPageUp);
    EXPECT_EQ(browser->getCursorRow(), 0);
    key(ZBKeyPageDown);
    EXPECT_EQ(browser->getCursorRow(), 10);

    // Enter works on the cursor row, so the user lists are selected first. Closing them hides four
    // rows, 15 − 4 = 11, and Backspace opens them again.
    browser->selectNode(browser->getUserListsId());
    frame();
    key(ZBKeyEnter);
    EXPECT_FALSE(browser->isBranchExpanded(0));
    EXPECT_EQ(browser->getVisibleRowCount(), 11);
    key(ZBKeyBackspace);
    EXPECT_TRUE(browser->isBranchExpanded(0));
    browser->selectNode(browser->getHistoryId());
    frame();
    key(ZBKeyEnter);
    EXPECT_EQ(browser->getVisibleRowCount(), 15) << "the history has no children";

    // A key the browser has no use for is offered to keyCallback, and the callback's answer
    // becomes the result. Without a callback the key counts as not handled.
    EXPECT_FALSE(key(ZBKeyLeft)) << "no key callback";
    browser->keyCallback = [](int32_t code, int32_t, ZBDrawNode*, int32_t) { return code == ZBKeyTab; };
    EXPECT_TRUE(key(ZBKeyTab));
}

TEST_F(BrowserNodeTest, ALeftTapOpensAFolderAndARightTapAsksForItsMenu)
{
    ZBNodeBrowser::setFolderLister(folderListed);
    make();
    // Loaded is 0 for both folders, so opening one has to call the lister first. "inner" appears
    // because folderListed() put it there.
    const int32_t left = folderRow("/music/left/", ZBNodeBrowser::RowFolderWithSubfolders, 0);
    const int32_t right = folderRow("/music/right/", ZBNodeBrowser::RowFolderWithSubfolders, 0);
    tap(browser->rowOfNode(left), 0);
    EXPECT_EQ(browser->getRow(browser->getCursorRow())->treeId, left);
    EXPECT_TRUE(browser->getTree().findNode(left)->expanded);
    EXPECT_GE(rowOf("inner"), 0);

    // Looked up after the left folder was opened: its new child lies above this row and has pushed
    // it down by one.
    const int32_t rightRow = browser->rowOfNode(right);
    const int32_t popups = window->getPopupCount();
    tap(rightRow, 1);
    EXPECT_EQ(browser->getRow(browser->getCursorRow())->treeId, right);
    // A right tap moves the cursor and shows the menu, but it must not open the folder as a left
    // tap does.
    EXPECT_FALSE(browser->getTree().findNode(right)->expanded);
    EXPECT_EQ(window->getPopupCount(), popups + 1) << "the folder menu";

    // The browser's own listing cannot list a folder that is not there: it stays closed.
    ZBNodeBrowser::setFolderLister(nullptr);
    browser->toggleExpand(right);
    frame();
    EXPECT_FALSE(browser->getTree().findNode(right)->expanded);
}

TEST_F(BrowserNodeTest, PluginRowsAreActivatedByTapsAndWheelValuesPassAsTheyAre)
{
    addPlugin(0, "Fake", 2);
    make();
    const int32_t pluginRow = rowOf("Fake");
    // The right tap comes first, and the last log line is compared after each tap, so the two
    // buttons cannot be mistaken for one another.
    tap(pluginRow, 1);
    ASSERT_FALSE(pluginLog->empty());
    EXPECT_EQ(pluginLog->back(), "Fake activated " + std::to_string(pluginRow) + " right");
    tap(pluginRow, 0);
    EXPECT_EQ(pluginLog->back(), "Fake activated " + std::to_string(pluginRow) + " left");

    make(ZBAttributeMap(), 100);   // rows beyond the view, so it can scroll
    ZBSkin::LockGuard guard(*skin);
    // The 12 rows need 12 × 28 = 336 pixels in a view of 100, so a scroll of 37 is within range.
    // The value arrives unscaled and is not rounded to whole rows.
    EXPECT_TRUE(browser->processEvent(ZBNodeEventWheel, 37, 5, 5, -1, 0, 0, 0, 0, 0, kZBNodeEventTag, -1));
    EXPECT_DOUBLE_EQ(browser->getTableView()->getTargetPosition(), 37.0);
    // An event the browser does not deal with must be reported as not handled.
    EXPECT_FALSE(browser->processEvent(ZBNodeEventShortcut, 0, 0, 0, -1, 0, 0, 0, 0, 0, kZBNodeEventTag, -1));
}

// The iTunes plugin in its position: a branch with the library's playlists in order, each list
// filled at its first selection; without a library file, no branch. The file is read in the
// background when the browser is made first, and the branch then takes the same place it has
// when the file was read before.
TEST_F(BrowserNodeTest, TheITunesBranchListsThePlaylistsAndFillsAListOnce)
{
    namespace plist = itunes_plist;
    TempFolder temp;
    // The numbers in braces are track ids. "Peak" names both tracks in reverse order, so a filled
    // "Peak" has two entries.
    const std::string library = temp.write(
        "iTunes Library.xml",
        plist::plist(plist::track(1, plist::text("Name", "One") + plist::text("Location", "file:///m/one.mp3")) +
                         plist::track(2, plist::text("Name", "Two") + plist::text("Location", "file:///m/two.mp3")),
                     plist::playlist(plist::text("Name", "Warm-up"), {1}) +
                         plist::playlist(plist::text("Name", "Peak"), {2, 1}) +
                         plist::playlist(plist::text("Name", "Close"), {2})));
    const std::string missing = temp / "none.xml";
    // Set before the preferences are loaded, so that they are kept in the temporary folder and not
    // among those of the user running the tests.
    setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    loadPreferences();
    struct Case {
        const char* name;
        std::string file;
        bool readFirst;   // the file is read before the browser is made
    };
    // The rows directly above and below the branch in the first case, kept for comparison with the
    // second.
    std::vector<std::string> rowsAroundBranch;
    for (const Case& c : {Case{"read first", library, true}, Case{"read in the background", library, false},
                          Case{"no library", missing, true}}) {
        SCOPED_TRACE(c.name);
        // The order counts: the path is set first, then the former library is dropped, so that the
        // next one made reads the file of this case.
        getPreferences()->setString("ITunesLibraryXml", c.file.c_str(), false, ZBPreferences::Program);
        ZBITunesLibrary::forgetInstanceForTesting();
        registerITunesBrowserPlugin();
        if (c.readFirst)
            ZBITunesLibrary::getInstance();
        make();
        if (c.file == missing) {
            EXPECT_EQ(rowOf("iTunes"), -1);
            continue;
        }
        // The background read delivers through the main queue, which nothing else runs here. Each
        // try therefore runs the queue and then draws a frame to rebuild the rows.
        ASSERT_TRUE(awaitCondition([&] {
            ZBGlobalTaskDispatch::getInstance()->runMainQueue();
            frame();
            return rowOf("iTunes") >= 0;
        })) << "the branch never came";
        const int32_t branch = rowOf("iTunes");
        const std::vector<std::string> rows = captions();
        // Three playlists and the row below them must exist before they are indexed, hence the
        // ASSERT.
        ASSERT_GT(rows.size(), size_t(branch) + 4);
        EXPECT_EQ(rows[size_t(branch) + 1], "Warm-up");
        EXPECT_EQ(rows[size_t(branch) + 2], "Peak");
        EXPECT_EQ(rows[size_t(branch) + 3], "Close");
        const std::vector<std::string> around = {rows[size_t(branch) - 1], rows[size_t(branch) + 4]};
        if (!rowsAroundBranch.empty()) {
            EXPECT_EQ(around, rowsAroundBranch) << "the branch keeps its place";
            continue;
        }
        rowsAroundBranch = around;
        // Filling is the same whichever way the file was read; a tapped browser keeps the skin's
        // focus, so it is tapped in the first case only.
        const int32_t peak = branch + 2;
        ZBList* list = browser->getListBySlot(browser->getRow(peak)->item.listSlot);
        ASSERT_NE(list, nullptr);
        // The first tap fills the list with its two tracks. Were the second tap to fill it again,
        // the count would rise to 4.
        tap(peak, 0);
        EXPECT_EQ(list->getCount(), 2);
        tap(peak, 0);
        EXPECT_EQ(list->getCount(), 2) << "filled once";
    }
    ZBITunesLibrary::forgetInstanceForTesting();
    deletePreferences();
    unsetenv("XDG_DATA_HOME");
}

// A browser gone before the file is read is left alone when the read ends.
TEST_F(BrowserNodeTest, TheITunesReadEndingAfterTheBrowserWentTouchesNothing)
{
    namespace plist = itunes_plist;
    TempFolder temp;
    const std::string library = temp.write(
        "iTunes Library.xml",
        plist::plist(plist::track(1, plist::text("Name", "One")), plist::playlist(plist::text("Name", "Only"), {1})));
    setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    loadPreferences();
    getPreferences()->setString("ITunesLibraryXml", library.c_str(), false, ZBPreferences::Program);
    ZBITunesLibrary::forgetInstanceForTesting();
    registerITunesBrowserPlugin();
    make();
    // Goes away without waiting, so that the read can end with neither the browser nor its plugin
    // there.
    browser.reset();
    // Waits until the library exists, which is the sign that the read has got that far without the
    // browser.
    ASSERT_TRUE(awaitCondition([] { return ZBITunesLibrary::getInstanceIfMade() != nullptr; }));
    // What the read posted runs now, with the plugin and its browser gone.
    for (int round = 0; round < 20; ++round) {
        // Twenty rounds of 5 milliseconds give a late task about 100 milliseconds to arrive and
        // run. There is no value to check: the test passes if nothing touches the freed browser.
        ZBGlobalTaskDispatch::getInstance()->runMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ZBITunesLibrary::forgetInstanceForTesting();
    deletePreferences();
    unsetenv("XDG_DATA_HOME");
}

// --- Dragging user lists ------------------------------------------------------------------------------------------

TEST_F(BrowserNodeTest, AListDraggedOntoAnotherUserListReordersRegistryAndRows)
{
    make();
    const int32_t a = userList("A");
    userList("B");
    userList("C");
    // The slot is kept because it stays the same through the reordering, while the tree id in a is
    // replaced when the rows are rebuilt.
    const int32_t slotA = browser->slotOfNode(a);
    // Picks out the test's own lists by their one-letter names. The drive "/" is a single
    // character too and has to be left out.
    const auto userRows = [this] {
        std::vector<std::string> names;
        for (const std::string& name : captions())
            if (name.size() == 1 && name != "/")
                names.push_back(name);
        return names;
    };
    ASSERT_EQ(userRows(), (std::vector<std::string>{"A", "B", "C"}));

    // A press on A that moves starts a list drag.
    const float atX = browser->x + 40;
    const float atY = browser->y + float(rowOf("A") * 28) + 10;
    skin->processPointerEvent(0, atX, atY, 0, true, 0.0f, 0);
    // A move of 6 pixels with the button down is enough to turn the press into a drag.
    skin->processPointerEvent(5, atX, atY + 6, 0, true, 0.0f, 0);
    EXPECT_TRUE(browser->dragStarted);
    skin->processPointerEvent(1, atX, atY + 6, 0, true, 0.0f, 0);
    frame();

    // Built by hand so that the drop can be tested at exact points, apart from the pointer path
    // above. It carries the slot of A, which is how a later drop finds the list or notices that it
    // is gone.
    auto payload = std::make_shared<ZBDragDropBrowserList>(browser.get(), browser->getSlot(slotA), slotA);
    EXPECT_STREQ(payload->getTypeName(), "list");
    // Onto the lower half of C: after it.
    const float lowerC = float(rowOf("C") * 28) + 20;
    // The last argument true only asks whether a drop would be taken. A row that is not a user
    // list refuses.
    EXPECT_FALSE(browser->dropCallback(payload, 10, float(rowOf("Explorer") * 28) + 20, true));
    EXPECT_TRUE(browser->dropCallback(payload, 10, lowerC, true));
    EXPECT_EQ(userRows(), (std::vector<std::string>{"A", "B", "C"})) << "a query changes nothing";
    EXPECT_TRUE(browser->dropCallback(payload, 10, lowerC, false));
    frame();
    EXPECT_EQ(userRows(), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(browser->getRow(browser->getCursorRow())->item.name, ZBString("A")) << "the moved list is selected";
    std::vector<std::string> registry;
    // The registry goes beyond this browser's rows, so it is narrowed to type 210 and one-letter
    // names before the order is compared.
    for (ZBList* list : ZBList::getRegisteredLists())
        if (list->getType() == 210 && list->getName().length() == 1)
            registry.push_back(list->getName().toStdString());
    EXPECT_EQ(registry, (std::vector<std::string>{"B", "C", "A"}));
    // Onto the upper half of B: before it.
    EXPECT_TRUE(browser->dropCallback(payload, 10, float(rowOf("B") * 28) + 4, false));
    frame();
    EXPECT_EQ(userRows(), (std::vector<std::string>{"A", "B", "C"}));
    // A list that is gone is not moved (its row has a new node since the rebuilds).
    EXPECT_EQ(browser->getTree().findNode(a), nullptr);
    // The current tree id is read from the slot, because the one returned by userList() is out of
    // date.
    browser->deleteList(browser->getSlot(slotA).treeId, false);
    EXPECT_EQ(browser->getListBySlot(slotA), nullptr);
    frame();
    EXPECT_FALSE(browser->dropCallback(payload, 10, float(rowOf("B") * 28) + 4, false));
}

TEST_F(BrowserNodeTest, TracksDropOntoUserListsTheViewIsNotShowing)
{
    make();
    withListViews();
    const int32_t friday = userList("Friday");
    const int32_t saturday = userList("Saturday");
    browser->selectNode(friday);
    frame();
    // The track need not be in the view's list: the payload has its own item, recognised below by
    // the id 77.
    ZBListItem item(77);
    auto payload = std::make_shared<ZBDragDropTrack>(mainView.get(), item, 0);
    const auto yOf = [this](int32_t id) { return float(browser->rowOfNode(id) * 28) + 10; };
    EXPECT_FALSE(browser->dropCallback(payload, 10, yOf(friday), true)) << "the list it is showing";
    EXPECT_FALSE(browser->dropCallback(payload, 10, yOf(browser->getHistoryId()), true));
    // This row is a branch without a list of its own, so there is nothing a track could be added
    // to.
    EXPECT_FALSE(browser->dropCallback(payload, 10, yOf(browser->getSpecialListsId()), true));
    EXPECT_TRUE(browser->dropCallback(payload, 10, yOf(saturday), true));
    EXPECT_TRUE(browser->dropCallback(payload, 10, yOf(saturday), false));
    ZBList* target = browser->getListByNode(saturday);
    // A count of 1 after a query and a real drop also shows that the query added nothing.
    ASSERT_EQ(target->getCount(), 1);
    EXPECT_EQ(target->getItems()[0].id, 77);
}

}  // namespace
