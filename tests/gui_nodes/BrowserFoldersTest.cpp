// The browser's favourites and their file, the folder branch, searches, the plugins' life and the
// context menus. Headless: temporary folder trees, a made-up mount table, recording plugins, a
// test clock for the shutdown wait and an answer provider for the questions.

#include <gtest/gtest.h>

#include "tests/support/CapturedLog.h"
#include "tests/support/HeadlessWindow.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ZBDialogAnswers.h"
#include "common/ZBLanguage.h"
#include "common/ZBVocabulary.h"
#include "database/ZBBrowserPluginMakers.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBMenu.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "tests/common/TempFolder.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/gui/RecordingRender.h"

namespace {

namespace fs = std::filesystem;

// A plugin that also records its start and init, and owns a search list under its root.
class LifePlugin : public RecordingBrowserPlugin {
public:
    using RecordingBrowserPlugin::RecordingBrowserPlugin;
    void start(int32_t root) override { record("start " + std::to_string(root)); }
    void init(int32_t root) override { record("init " + std::to_string(root)); }
    void createRootNode(int32_t parent) override
    {
        // The base has to run first: it logs the call and provides rootNodeId, under which the
        // search list is hung below.
        RecordingBrowserPlugin::createRootNode(parent);
        ZBBrowserItem row;
        row.name = ZBString(name + " search");
        row.type = -1;
        row.childrenLoaded = 1;
        row.owner = this;
        // The list is added under the plugin's own root, and the id of its node is written to
        // searchNode, which a test then passes to selectNode().
        browser->addList(row.name, false, rootNodeId, &row, false, &searchNode, -1, -1,
                         ZBBrowserHost::kListKindPluginSearch, nullptr);
    }
    // The search list's row is selected through the browser; the base's tap answer is a log line.
    int32_t searchNode = -1;
};

// The fixture changes state of the whole process: the dialog handler, HOME and XDG_CONFIG_HOME,
// the mount table and the plugin makers. SetUp points these at temporary or recording replacements
// and TearDown puts them back. No browser exists until a test calls make(), so plugins can be
// registered before that.
class BrowserFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Questions go to this provider and wait there until runPending(). The handler is a bare
        // pointer to a member, so TearDown has to take it back before the fixture is destroyed.
        setDialogHandler(&answers);
        ASSERT_TRUE(loadLanguageFile(ZBString(NORVIK_SOURCE_DIR "/resources/languages/english.xml")));
        // The text is copied at once, because the pointer from getenv() may become invalid when
        // the variable is changed further down.
        if (const char* old = std::getenv("HOME"))
            oldHome = old;
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            oldConfigHome = old;
        // Without this variable the configuration folder is taken as .config under HOME, so the
        // user folders come from the temporary tree and not from the machine's own settings.
        unsetenv("XDG_CONFIG_HOME");
        home = temp / "home";
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        // The table holds a USB drive and a proc entry. The drive shows up in the explorer branch
        // as "usb", the proc entry does not.
        mounts = temp.write("mounts", "/dev/sdb1 /media/usb vfat rw 0 0\nproc /proc proc rw 0 0\n");
        // The path must be set before a browser is made, since the explorer branch already lists
        // the drives when make() returns.
        ZBNodeBrowser::setMountTable(mounts);
        window = makeHeadlessWindow("browser");
        skin = window->getSkin();
        context = makeRecordingContext();
    }

    void TearDown() override
    {
        // The browser goes first because it works with the skin that it got from the window; the
        // window follows, and the makers are cleared once no browser is left.
        browser.reset();
        window.reset();
        clearBrowserPluginMakers();
        ZBNodeBrowser::setMountTable("/proc/self/mounts");
        if (oldHome)
            setenv("HOME", oldHome->c_str(), 1);
        if (oldConfigHome)
            setenv("XDG_CONFIG_HOME", oldConfigHome->c_str(), 1);
        setDialogHandler(nullptr);
    }

    ZBNodeBrowser& make()
    {
        // The new browser is built before the assignment destroys the one it replaces. A second
        // make() in a test thus gives a fresh browser, and nodes, plugins and lists taken from the
        // earlier one are no longer valid.
        browser = std::make_unique<ZBNodeBrowser>(skin, nullptr, 1.0f, -1, -1);
        browser->visible = 1;
        browser->setMinimumSize(300, 600);
        // One frame is drawn right away, so a test starts with a browser that has been through a
        // draw.
        frame();
        return *browser;
    }

    void frame()
    {
        // The skin's lock is held for the whole draw.
        ZBSkin::LockGuard guard(*skin);
        browser->draw(1.0f / 30.0f, context.get(), 0, 0);
    }

    void addPlugin(int32_t position, const char* name, int32_t type)
    {
        // The maker is kept beyond this call, so it holds its own share of the log. The name is
        // kept as a bare pointer and must live as long as the maker, which string literals do.
        // Call this before make(), as the plugins are created with the browser.
        setBrowserPluginMaker(position, [name, type, log = pluginLog](ZBBrowserHost& host) {
            return std::make_unique<LifePlugin>(&host, name, type, log);
        });
    }

    // The child nodes of a node, in order.
    std::vector<const ZBBrowserTreeNode*> children(int32_t treeId)
    {
        std::vector<const ZBBrowserTreeNode*> out;
        // An unknown id gives an empty list, so a caller cannot tell a missing node from one
        // without children.
        const ZBBrowserTreeNode* node = browser->getTree().findNode(treeId);
        for (const ZBBrowserTreeChildCell* cell = node ? node->children : nullptr; cell; cell = cell->next)
            out.push_back(cell->node);
        return out;
    }

    std::vector<std::string> childCaptions(int32_t treeId)
    {
        std::vector<std::string> out;
        for (const ZBBrowserTreeNode* child : children(treeId))
            out.push_back(child->item.name.toStdString());
        return out;
    }

    // A row of that kind and path under "Favorites" (a stand-in for any branch), selected.
    int32_t selectNewRow(int32_t kind, const std::string& path = "/no-such-browser-folder", const char* caption = "row")
    {
        ZBBrowserItem item;
        item.name = ZBString(caption);
        item.path = ZBString(path);
        item.type = kind;
        item.childrenLoaded = 1;
        // The row goes straight into the tree and makes no favourite record: getFavorite() does
        // not see it, although it stands under "Favorites". It also stays there, so repeated calls
        // pile up rows.
        const int32_t id = browser->getTree().addNode(item, false, browser->getFavoritesId(), -1);
        // The tree was changed behind the browser's back, so it has to be told before the new row
        // can be selected.
        browser->setTreeChanged(true);
        browser->selectNode(id);
        return id;
    }

    int32_t cursorNode() const
    {
        // Without a selected row the answer is -1, the same value that getPreSearchNode() uses for
        // none.
        const ZBBrowserRow* row = browser->getRow(browser->getCursorRow());
        return row ? row->treeId : -1;
    }

    std::vector<int64_t> menuValues(const ZBMenu* menu) const
    {
        std::vector<int64_t> values;
        // A missing menu gives an empty vector. Separators are items too and appear as 0 in the
        // result.
        for (int32_t item = 0; menu && item < menu->getCount(); ++item)
            values.push_back(menu->getItemValue(item));
        return values;
    }

    ZBDialogAnswerProvider answers;
    TempFolder temp;
    std::string home;
    std::string mounts;
    std::optional<std::string> oldHome, oldConfigHome;
    std::unique_ptr<ZBHeadlessMainWindow> window;
    // The skin is borrowed from the window and is valid only while the window lives.
    ZBSkin* skin = nullptr;
    std::shared_ptr<RecordingRenderContext> context;
    std::unique_ptr<ZBNodeBrowser> browser;
    // The log is shared with the makers and with the plugins they make, so lines written while a
    // browser is being destroyed still have a place to go.
    std::shared_ptr<std::vector<std::string>> pluginLog = std::make_shared<std::vector<std::string>>();
};

// The three leading bytes are the UTF-8 byte order mark. Saved files are compared byte for byte,
// so the mark and the line break belong to the expected text.
const std::string kHeader = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";

// --- Favourites ------------------------------------------------------------------------------------------

TEST_F(BrowserFoldersTest, TheFavoritesFileGivesOneRowPerFavInFileOrder)
{
    // Folder b gets a subfolder while a is never created, which gives one row with an expander and
    // one without.
    fs::create_directories(temp / "b/inner");
    const std::string file = temp.write(
        "favorites.xml", "<?xml version=\"1.0\"?>\n<favorites version=\"1\">\n"
                         "<fav name=\"A\" path=\"" + (temp / "a") + "\" type=\"111\" />\n"
                         "<other name=\"skipped\" />\n"
                         "<fav name=\"B\" path=\"" + (temp / "b") + "\" type=\"121\" />\n"
                         "<fav name=\"C\" path=\"/nowhere\" />\n</favorites>\n");
    make();
    EXPECT_TRUE(browser->loadFavorites(ZBString(file)));
    frame();
    // The element "other" between the entries is skipped and leaves no gap or empty row.
    EXPECT_EQ(childCaptions(browser->getFavoritesId()), (std::vector<std::string>{"A", "B", "C"}));
    const auto rows = children(browser->getFavoritesId());
    EXPECT_EQ(rows[0]->item.type, 111);
    EXPECT_FALSE(rows[0]->item.expandable) << "a folder that does not exist has no subfolders";
    EXPECT_EQ(rows[1]->item.icon, 11) << "b has a subfolder";
    EXPECT_TRUE(rows[1]->item.expandable);
    EXPECT_EQ(rows[2]->item.type, -1) << "no type: kind -1";

    // A row of kind -1 has no menu.
    browser->selectNode(rows[2]->id);
    const int32_t popups = window->getPopupCount();
    browser->showContextMenu(10, 10);
    EXPECT_EQ(window->getPopupCount(), popups);

    // Missing and foreign files leave the branch empty, each with its line.
    make();
    EXPECT_NE(capturedLog([&] { browser->loadFavorites(ZBString(temp / "none.xml")); })
                  .find("loadFavorites xml file not found"),
              std::string::npos);
    // The root element decides: a "fav" inside "columns" is not taken over.
    const std::string foreign = temp.write("foreign.xml", "<columns><fav name=\"x\" /></columns>");
    EXPECT_NE(capturedLog([&] { browser->loadFavorites(ZBString(foreign)); }).find("loadFavorites xml file not loaded"),
              std::string::npos);
    EXPECT_TRUE(children(browser->getFavoritesId()).empty());
}

TEST_F(BrowserFoldersTest, SavingWritesTheFileFormatAndReadsBackTheSame)
{
    make();
    const std::string longName(3000, 'n');   // past any fixed buffer
    browser->addFavorite(ZBString("Rock & Roll"), ZBString("/music/r&r"), 121, 0, false);
    browser->addFavorite(ZBString(longName), ZBString("/music/\"quoted\""), 111, 0, false);
    // Names and paths are escaped, & as &amp; and a double quote as &quot;, and the long name must
    // come out uncut.
    const std::string expected = kHeader + "<favorites version=\"1\">\n" +
                                 "<fav name=\"Rock &amp; Roll\" path=\"/music/r&amp;r\" type=\"121\" />\n" +
                                 "<fav name=\"" + longName + "\" path=\"/music/&quot;quoted&quot;\" type=\"111\" />\n" +
                                 "</favorites>\n";
    EXPECT_EQ(browser->favoritesText(), expected);
    const std::string file = temp / "favorites.xml";
    ASSERT_TRUE(browser->saveFavorites(ZBString(file)));
    EXPECT_EQ(TempFolder::read(file), expected);
    EXPECT_NE(browser->getFavorite(0), nullptr) << "the favourites stay after a save";

    // A fresh browser reads the file, so equal text proves that escaping and reading undo each
    // other and that nothing was left over in memory.
    make();
    ASSERT_TRUE(browser->loadFavorites(ZBString(file)));
    EXPECT_EQ(browser->favoritesText(), expected);

    // Past 128 favourites nothing more is taken.
    for (int n = 2; n < ZBNodeBrowser::kMaxFavorites + 1; ++n)
        browser->addFavorite(ZBString("f" + std::to_string(n)), ZBString("/f"), 111, 0, true);
    // Two favourites came from the file, so f2 to f127 fill the remaining 126 places and f128
    // finds none. The last index, 127, therefore holds f127.
    EXPECT_EQ(children(browser->getFavoritesId()).size(), size_t(ZBNodeBrowser::kMaxFavorites));
    EXPECT_EQ(browser->getFavorite(ZBNodeBrowser::kMaxFavorites - 1)->name.toStdString(), "f127");
}

TEST_F(BrowserFoldersTest, AFailedSaveKeepsTheOldFileAndADamagedFileIsKeptAside)
{
    make();
    const std::string file = temp.write("favorites.xml", kHeader + "<favorites version=\"1\">\n</favorites>\n");
    const std::string old = TempFolder::read(file);
    ASSERT_TRUE(browser->loadFavorites(ZBString(file)));
    browser->addFavorite(ZBString("A"), ZBString("/a"), 111, 0, false);
    // The temporary file of the safe write cannot be made (a folder is in its place).
    fs::create_directories(file + ".tmp");
    // The save must report the failure and log it, and the existing file must keep its content,
    // since the new text is first written to the .tmp file.
    std::string log = capturedLog([&] { EXPECT_FALSE(browser->saveFavorites(ZBString(file))); });
    EXPECT_NE(log.find("could not be saved"), std::string::npos) << log;
    EXPECT_EQ(TempFolder::read(file), old);
    fs::remove(file + ".tmp");
    EXPECT_TRUE(browser->saveFavorites(ZBString(file))) << "the favourites were kept for the next try";
    EXPECT_NE(TempFolder::read(file).find("name=\"A\""), std::string::npos);

    // A damaged file is moved aside and not replaced by an unchanged (empty) state.
    const std::string damaged = temp.write("damaged/favorites.xml", "<favorites><fav");
    make();
    EXPECT_FALSE(browser->loadFavorites(ZBString(damaged)));
    // A save with nothing to write counts as a success. That is why the result is true although no
    // file appears.
    EXPECT_TRUE(browser->saveFavorites(ZBString(damaged)));
    EXPECT_FALSE(fs::exists(damaged)) << "nothing changed: nothing written";
    bool keptAside = false;
    for (const auto& entry : fs::directory_iterator(temp / "damaged"))
        keptAside |= entry.path().filename().string().rfind("favorites.xml.bad-", 0) == 0;
    EXPECT_TRUE(keptAside);
    // Adding a favourite makes the state changed again, and the next save creates the file anew.
    browser->addFavorite(ZBString("B"), ZBString("/b"), 111, 0, false);
    EXPECT_TRUE(browser->saveFavorites(ZBString(damaged)));
    EXPECT_TRUE(fs::exists(damaged));
}

TEST_F(BrowserFoldersTest, MenuCommandsAddAndRemoveFavorites)
{
    fs::create_directories(temp / "leaf");
    make();
    struct Case {
        int32_t kind;
        std::string path;
        int32_t stored;
    };
    // The stored type is 111 for a plain folder and 121 for one with subfolders; a drive is stored
    // as 121 as well. The kind of the selected row decides this.
    const Case cases[] = {{ZBNodeBrowser::RowFolder, temp / "leaf", 111},
                          {ZBNodeBrowser::RowFolderWithSubfolders, temp.path(), 121},
                          {ZBNodeBrowser::RowDrive, "/", 121}};
    int32_t position = 0;
    for (const Case& c : cases) {
        selectNewRow(c.kind, c.path);
        browser->menuItemCallback(0, 200);
        // Records are filled in the order of adding, so the position goes up by one with each case
        // and ends at 3.
        const ZBBrowserFavorite* favorite = browser->getFavorite(position++);
        ASSERT_NE(favorite, nullptr) << c.kind;
        EXPECT_EQ(favorite->type, c.stored) << c.kind;
        EXPECT_EQ(favorite->path.toStdString(), c.path);
    }
    // 200 on a row that is not a folder does nothing.
    selectNewRow(ZBNodeBrowser::RowUserList);
    browser->menuItemCallback(0, 200);
    // Three records take the positions 0 to 2, so position 3 must still be empty.
    EXPECT_EQ(browser->getFavorite(3), nullptr);

    // 210 on the second favourite's row removes the row and the record.
    frame();
    const auto rows = children(browser->getFavoritesId());
    const ZBBrowserTreeNode* second = nullptr;
    // The path alone would not single out the favourite, because selectNewRow() put a row with the
    // same path under the same branch; the type is compared as well.
    for (const ZBBrowserTreeNode* row : rows)
        if (row->item.type == 121 && row->item.path == ZBString(temp.path()))
            second = row;
    ASSERT_NE(second, nullptr);
    const int32_t secondId = second->id;
    browser->selectNode(secondId);
    browser->menuItemCallback(0, 210);
    EXPECT_EQ(browser->getTree().findNode(secondId), nullptr);
    // The record's place becomes empty and the others do not move up: favourite 2 is still found
    // at 2, so positions stay valid after a removal.
    EXPECT_EQ(browser->getFavorite(1), nullptr);
    EXPECT_NE(browser->getFavorite(0), nullptr);
    EXPECT_NE(browser->getFavorite(2), nullptr);
    EXPECT_EQ(browser->getCursorRow(), -1);
}

// --- Folders ---------------------------------------------------------------------------------------------

TEST_F(BrowserFoldersTest, AFolderIsListedOnceWithExpandersOnlyWhereThereAreSubfolders)
{
    // Alpha is created after beta but must be listed first, and only beta has a subfolder. The
    // file and the folder whose name holds the byte FF, which cannot occur in UTF-8, must both
    // stay out.
    fs::create_directories(temp / "tree/beta/deeper");
    fs::create_directories(temp / "tree/Alpha");
    temp.write("tree/file.mp3", "x");
    fs::create_directories(temp / "tree/bad\xff" "name");
    make();
    ZBBrowserItem item;
    item.name = ZBString("tree");
    item.path = ZBString(temp / "tree");
    item.type = ZBNodeBrowser::RowFolderWithSubfolders;
    item.expandable = true;
    const int32_t id = browser->getTree().addNode(item, false, browser->getExplorerId(), -1);
    browser->setTreeChanged(true);
    frame();

    // Opening the node for the first time is what reads the folder from disk, so the complaint
    // about the bad name appears during this call.
    const std::string log = capturedLog([&] { browser->toggleExpand(id); });
    EXPECT_NE(log.find("not UTF-8"), std::string::npos) << log;
    const auto listed = children(id);
    ASSERT_EQ(listed.size(), 2u) << "folders only, the name that is not UTF-8 left out";
    EXPECT_EQ(listed[0]->item.name.toStdString(), "Alpha");
    EXPECT_EQ(listed[0]->item.path.toStdString(), temp / "tree/Alpha");
    EXPECT_EQ(listed[0]->item.type, ZBNodeBrowser::RowFolder);
    EXPECT_FALSE(listed[0]->item.expandable);
    EXPECT_EQ(listed[0]->item.icon, 9);
    EXPECT_EQ(listed[1]->item.type, ZBNodeBrowser::RowFolderWithSubfolders);
    EXPECT_TRUE(listed[1]->item.expandable);
    EXPECT_EQ(listed[1]->item.icon, 11);
    EXPECT_EQ(listed[1]->item.expandedIcon, 10);

    // Closed and opened again: the folder is not listed again.
    fs::create_directories(temp / "tree/gamma");
    frame();
    // The first toggle closes the node and the second opens it. The new folder gamma does not
    // appear, since the children read the first time are kept.
    browser->toggleExpand(id);
    frame();
    browser->toggleExpand(id);
    frame();
    EXPECT_EQ(children(id).size(), 2u);
    EXPECT_TRUE(browser->getTree().findNode(id)->expanded);

    // A folder that cannot be listed stays closed.
    item.path = ZBString(temp / "missing");
    const int32_t missing = browser->getTree().addNode(item, false, browser->getExplorerId(), -1);
    browser->setTreeChanged(true);
    frame();
    browser->toggleExpand(missing);
    EXPECT_FALSE(browser->getTree().findNode(missing)->expanded);
}

TEST_F(BrowserFoldersTest, TheExplorerBranchFollowsTheUserFoldersAndTheDrives)
{
    make();
    // There is no user-dirs.dirs yet, so Desktop and Documents are taken directly under HOME; the
    // root folder, the home folder and the mounted drive follow.
    EXPECT_EQ(childCaptions(browser->getExplorerId()),
              (std::vector<std::string>{"Desktop", "Documents", "/", "home", "usb"}));
    auto rows = children(browser->getExplorerId());
    EXPECT_EQ(rows[0]->item.path.toStdString(), home + "/Desktop");
    EXPECT_EQ(rows[1]->item.path.toStdString(), home + "/Documents");
    EXPECT_EQ(rows[0]->item.type, ZBNodeBrowser::RowFolderWithSubfolders);
    EXPECT_EQ(rows[4]->item.path.toStdString(), "/media/usb/");
    EXPECT_EQ(rows[4]->item.type, ZBNodeBrowser::RowDrive);
    EXPECT_EQ(browser->getCursorRow(), 1);

    // $HOME is replaced and an absolute path is used as it stands. The comment and the music entry
    // add no row.
    temp.write("home/.config/user-dirs.dirs",
               "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
               "XDG_DOCUMENTS_DIR=\"/data/docs\"\nXDG_MUSIC_DIR=\"$HOME/\"\n");
    // The file is rewritten at the path given in SetUp, so the rebuild reads the new table without
    // another setMountTable().
    temp.write("mounts", "");
    browser->buildExplorerTree();
    // The rows are fetched again because the rebuild replaces the branch; the node pointers from
    // before must not be used any more.
    rows = children(browser->getExplorerId());
    ASSERT_EQ(rows.size(), 4u) << "the usb drive is gone";
    EXPECT_EQ(rows[0]->item.path.toStdString(), home + "/Schreibtisch");
    EXPECT_EQ(rows[1]->item.path.toStdString(), "/data/docs");
}

// --- Search ------------------------------------------------------------------------------------------------

TEST_F(BrowserFoldersTest, ALibrarySearchRemembersTheRowBeforeTheFirstSearch)
{
    // The library is one shared instance that this test does not empty, so the artist is an
    // unusual word that should match a single track. Searching for it in small letters must still
    // find it.
    ZBDatabase* library = ZBDatabase::getInstance();
    ASSERT_NE(library, nullptr);
    TZBDatabaseTrack track;
    track.tags[TAG_FILENAME] = ZBString("/browser-search/one.mp3");
    track.tags[TAG_ARTIST] = ZBString("Zyxwv");
    track.tags[TAG_TITLE] = ZBString("Song");
    library->addTrack(&track);
    make();
    int32_t listId = -1;
    ASSERT_GE(browser->createUserList(ZBString("Mine"), &listId), 0);
    frame();
    // This row is the one that both searches have to remember and that leaveSearch(false) returns
    // to.
    browser->selectNode(listId);

    ZBList* results = browser->getSpecialList(ZBNodeBrowser::SearchResults);
    browser->search(ZBString("zyxwv"), true, false);
    EXPECT_EQ(cursorNode(), browser->getSearchResultsId());
    EXPECT_EQ(browser->getPreSearchNode(), listId);
    EXPECT_EQ(results->getCount(), 1);
    browser->search(ZBString("song"), false, false);
    EXPECT_EQ(browser->getPreSearchNode(), listId) << "a second search keeps the first remembered row";
    browser->leaveSearch(false);
    EXPECT_EQ(cursorNode(), listId);
    // Going back also forgets the remembered row, so the next search can store a new one.
    EXPECT_EQ(browser->getPreSearchNode(), -1);

    browser->search(ZBString("zyxwv"), true, false);
    // With true the browser goes to the collection, not to the row selected before the search.
    browser->leaveSearch(true);
    EXPECT_EQ(cursorNode(), browser->getCollectionId());
}

TEST_F(BrowserFoldersTest, APluginSearchGoesOnlyToThePluginOfTheSelectedSearchList)
{
    addPlugin(2, "Service", 6);
    make();
    // The cast without a check holds because addPlugin() makes nothing but LifePlugin objects.
    auto* plugin = static_cast<LifePlugin*>(browser->getPlugin(2));
    browser->selectNode(browser->getCollectionId());
    // The log already has lines from creating the plugin, so it is emptied right before the
    // search. The same is done after selecting the search list.
    pluginLog->clear();
    browser->search(ZBString("beat"), true, true);
    EXPECT_TRUE(pluginLog->empty()) << "a plain row: nothing";

    browser->selectNode(plugin->searchNode);
    pluginLog->clear();
    browser->search(ZBString("beat"), true, true);
    EXPECT_EQ(*pluginLog, (std::vector<std::string>{"Service search beat"}));
}

// --- Plugins -----------------------------------------------------------------------------------------------

TEST_F(BrowserFoldersTest, PluginsLiveInPositionOrderFromStartUpToShutdown)
{
    // The later position is registered first, so the order in the log must come from the positions
    // and not from the registration.
    addPlugin(7, "Late", 6);
    addPlugin(1, "Early", 7);
    make();
    const std::string root = std::to_string(browser->getRootId());
    ManualBrowserClock clock;
    // The wait gets no function to call between its polls and a clock of the test, so no real time
    // has to pass.
    browser->setPluginWait({nullptr, &clock});
    browser->startPlugins();
    browser->initServicePlugins();
    browser->waitPluginsInit();
    browser->deinitPlugins();
    // Each phase runs through all plugins before the next begins. waitPluginsInit() polls
    // isInitDone and then sends deinit; deinitPlugins() adds stop and isDeinitDone. Both plugins
    // are ready at the first poll, so each question is logged once.
    const std::vector<std::string> expected = {
        "Early createRootNode " + root, "Late createRootNode " + root, "Early start " + root, "Late start " + root,
        "Early init " + root,           "Late init " + root,           "Early isInitDone",    "Late isInitDone",
        "Early deinit",                 "Late deinit",                 "Early stop",          "Late stop",
        "Early isDeinitDone",           "Late isDeinitDone"};
    EXPECT_EQ(*pluginLog, expected);

    // removeSpecialListItem takes the plugin's branch out.
    const int32_t lateRoot = browser->getPlugin(7)->getRootNodeId();
    // The argument is the plugin's type and not its position: 6 belongs to Late at position 7,
    // while Early has type 7 and must keep its branch.
    browser->removeSpecialListItem(6);
    EXPECT_EQ(browser->getTree().findNode(lateRoot), nullptr);
    EXPECT_EQ(browser->getCursorRow(), 1);
    EXPECT_NE(browser->getTree().findNode(browser->getPlugin(1)->getRootNodeId()), nullptr);
}

TEST_F(BrowserFoldersTest, APluginThatNeverFinishesHoldsTheShutdownForTenSecondsOfTheClock)
{
    addPlugin(0, "Stuck", 6);
    make();
    // So many polls are needed before the plugin reports itself ready that the wait must end by
    // the clock.
    static_cast<LifePlugin*>(browser->getPlugin(0))->initPolls = 1 << 30;
    ManualBrowserClock clock;
    const int64_t start = clock.now;
    int32_t pumped = 0;
    browser->setPluginWait({[&] { ++pumped; }, &clock});
    const std::string log = capturedLog([&] { browser->waitPluginsInit(); });
    // The clock counts milliseconds: the wait may end no earlier than 10000 and must end before
    // 10100, so a single step past the limit is allowed but no second long wait.
    EXPECT_GE(clock.now - start, 10000);
    EXPECT_LT(clock.now - start, 10100);
    EXPECT_GT(pumped, 0);
    EXPECT_NE(log.find("plugin 'Stuck' did not finish"), std::string::npos) << log;
    EXPECT_EQ(pluginLog->back(), "Stuck deinit") << "shutdown goes on";
}

// --- Menus -------------------------------------------------------------------------------------------------

TEST_F(BrowserFoldersTest, EachRowKindGetsItsMenuOrNone)
{
    make();
    const std::vector<int64_t> newList = {100};
    // A 0 is a separator. The folder and the favourite menus differ in their first command alone:
    // 200 adds a favourite and 210 removes one.
    const std::vector<int64_t> folder = {200, 0, 300, 400, 0, 100};
    const std::vector<int64_t> favorite = {210, 0, 300, 400, 0, 100};
    const std::vector<int64_t> userList = {110, 120, 130, 131, 0, 100, 0, 105};
    const std::vector<int64_t> none;
    const std::pair<int32_t, std::vector<int64_t>> cases[] = {
        {0, newList},   {10, newList},      {11, newList},   {205, newList}, {206, newList}, {212, newList},
        {218, newList}, {200, newList},     {202, newList},  {100, folder},  {101, folder},  {110, folder},
        {120, folder},  {111, favorite},    {121, favorite}, {210, userList}, {1, none},     {9, none},
        {102, none},    {119, none},        {201, none},     {211, none},    {219, none},    {-1, none},
        {-5, none}};
    for (const auto& [kind, values] : cases) {
        // Every case adds and selects a new row, so the menu depends on the row's kind and not on
        // its place.
        selectNewRow(kind);
        const int32_t popups = window->getPopupCount();
        const ZBMenu* before = browser->getLastMenu();
        browser->showContextMenu(40, 50);
        if (values.empty()) {
            EXPECT_EQ(window->getPopupCount(), popups) << kind;
            // A kind without a menu must open no popup and must also leave the last menu as it
            // was, so the pointer is compared as well.
            EXPECT_EQ(browser->getLastMenu(), before) << kind;
        } else {
            EXPECT_EQ(window->getPopupCount(), popups + 1) << kind;
            EXPECT_EQ(menuValues(browser->getLastMenu()), values) << kind;
        }
    }
    selectNewRow(110);
    browser->showContextMenu(40, 50);
    EXPECT_EQ(browser->getLastMenu()->getItemText(0), getLanguageText(getTextId("txt_menu_addtofavorites")));
    EXPECT_TRUE(browser->getLastMenu()->getItemText(1).isEmpty()) << "a separator";
}

TEST_F(BrowserFoldersTest, ServiceMenusCarryTheirValuesAndReachTheirPlugin)
{
    addPlugin(0, "Cloud", 6);
    addPlugin(1, "Shop", 5);
    make();
    // The key is a plugin type, and menus exist for types that have no plugin here, such as 4 and
    // 7 to 12.
    const std::pair<int32_t, std::vector<int64_t>> cases[] = {
        {4, {520, 0, 525}}, {5, {528, 0, 529}},       {6, {535, 0, 536}}, {7, {542, 0, 543}},
        {8, {552, 0, 553, 554}}, {9, {562, 0, 563, 564}}, {10, {570, 0, 571}}, {11, {580, 0, 581}},
        {12, {591}}};
    for (const auto& [type, values] : cases) {
        browser->showPluginMenu(type, 5, 5);
        EXPECT_EQ(menuValues(browser->getLastMenu()), values) << type;
    }
    browser->showPluginMenu(5, 5, 5);
    // Item 1 is the separator, so item 2 is the command with the value 529.
    EXPECT_EQ(browser->getLastMenu()->getItemText(2).toStdString(), "Order tracks (shopping cart)");
    const ZBMenu* shop = browser->getLastMenu();
    // Asking for the menu to be created once more must not replace it; the pointer taken before
    // has to stay valid and equal.
    browser->createKaraokeNetMenu();
    browser->showPluginMenu(5, 5, 5);
    EXPECT_EQ(browser->getLastMenu(), shop) << "built once";

    // The menu shown last decides where a value goes. After the menu for type 6, the value 536
    // reaches Cloud, which has that type, and Shop with type 5 hears nothing.
    browser->showPluginMenu(6, 5, 5);
    pluginLog->clear();
    browser->menuItemCallback(2, 536);
    EXPECT_EQ(*pluginLog, (std::vector<std::string>{"Cloud menu 536"}));

    // After the browser's own menu a service value goes nowhere.
    selectNewRow(ZBNodeBrowser::RowCollection);
    browser->showContextMenu(5, 5);
    pluginLog->clear();
    browser->menuItemCallback(2, 536);
    EXPECT_TRUE(pluginLog->empty());
}

TEST_F(BrowserFoldersTest, MenuCommandsActOnTheCursorRow)
{
    fs::create_directories(temp / "Crates");
    make();
    // The callback below captures nothing and so can reach only static variables. A static keeps
    // its content between runs in one process, hence the clear().
    static std::vector<int64_t> passedOn;
    passedOn.clear();
    browser->menuCallback = [](ZBDrawNode*, int32_t, int64_t value) { passedOn.push_back(value); };

    // 310 only logs.
    selectNewRow(ZBNodeBrowser::RowFolder, temp / "Crates", "Crates");
    const std::string before = browser->favoritesText();
    const int32_t lists = browser->getListCount();
    // The command must leave favourites and lists alone and ask nothing, which the lines below
    // compare with the values taken before.
    EXPECT_NE(capturedLog([&] { browser->menuItemCallback(0, 310); }).find("TODO: IMPLEMENT ME"), std::string::npos);
    EXPECT_EQ(browser->favoritesText(), before);
    EXPECT_EQ(browser->getListCount(), lists);
    EXPECT_TRUE(answers.questions().empty());

    // 400 makes a list named after the folder and says so.
    browser->menuItemCallback(0, 400);
    // The list is there before the message has been handled, so making it does not depend on an
    // answer.
    EXPECT_EQ(browser->getListCount(), lists + 1);
    // Messages wait until this call, so the question can be looked up only afterwards.
    answers.runPending();
    ASSERT_FALSE(answers.questions().empty());
    EXPECT_EQ(answers.questions().back().message,
              getLanguageText(getTextId("txt_anewplaylistwascreatedfromfolder")).toStdString());

    // 100 asks for a name; a cancelled question makes nothing.
    browser->menuItemCallback(0, 100);
    answers.runPending();
    EXPECT_EQ(browser->getListCount(), lists + 1);

    // Commands of rows of the wrong kind do nothing; others go to the menu callback.
    browser->menuItemCallback(0, 110);
    browser->menuItemCallback(0, 120);
    // A question raised by one of these commands would still be waiting, so it is run before the
    // lists are counted.
    answers.runPending();
    EXPECT_EQ(browser->getListCount(), lists + 1);
    browser->menuItemCallback(3, 130);
    browser->menuItemCallback(4, 131);
    // Just the two values that the browser does not handle itself arrive here, in order; 310, 400,
    // 100, 110 and 120 were not passed on.
    EXPECT_EQ(passedOn, (std::vector<int64_t>{130, 131}));
}

}  // namespace
