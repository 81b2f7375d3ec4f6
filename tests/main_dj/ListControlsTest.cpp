/*
 * Tests which list receives files dropped on the main window, and how moving the focus changes the
 * active list. SetUp builds a headless window, publishes it through the global mainWindow, binds
 * the list controls and gives them known skin coordinates; TearDown clears the globals before the
 * window goes. A drop is passed to onFilesDropped in window pixels, which are scaled to skin units
 * and matched against those coordinates. Files are added in the background, so the tests wait for
 * a list's count before comparing its file names.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBVocabulary.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/lists/ListControls.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"

namespace {

// The list controls bound on a headless window whose skin is shown at 1.5 skin units per window
// pixel; the playlist and the sidelist sit side by side.
class ListControlsTest : public ::testing::Test {
protected:
    TempFolder temp;
    std::unique_ptr<ZBHeadlessMainWindow> window;
    ZBDrawNode* playlist = nullptr;
    ZBDrawNode* sidelist = nullptr;
    ZBDrawNode* browser = nullptr;
    ZBList* collection = nullptr;
    ZBList* automix = nullptr;

    void SetUp() override
    {
        registerNodeClasses();
        // The database is one instance for the whole process, so tracks left by an earlier test
        // are removed first.
        ZBDatabase::getInstance()->removeAllTracks();
        ZBDatabase::getInstance()->resumeWorker();   // an earlier program in this process ended it
        ZBMainWindowParams params;
        params.title = "lists";
        window = std::make_unique<ZBHeadlessMainWindow>(params);
        // The drop and focus functions take no window argument and go through this global, so it
        // must be set before they are called.
        mainWindow = window.get();
        ZBSkin& skin = *window->getSkin();
        bindListControls(skin);
        // The skin stays locked to the end of SetUp, while the ratios and the node positions are
        // written.
        ZBSkin::LockGuard guard(skin);
        skin.ratioWidth = skin.ratioHeight = 1.5f;
        playlist = control("playlist");
        sidelist = control("sidelist");
        browser = control("browser");
        place(playlist, 100, 100, 400, 300);
        // Its right edge, 801.9, counts as 801.
        place(sidelist, 600, 100, 201.9f, 300);
        place(browser, 100, 450, 300, 100);
        auto* lists = dynamic_cast<ZBNodeBrowser*>(browser);
        collection = lists->getSpecialList(ZBNodeBrowser::Collection);
        automix = lists->getSpecialList(ZBNodeBrowser::Automix);
    }
    void TearDown() override
    {
        // Both globals point into the window, so they are cleared before it is destroyed and do
        // not dangle into the next test.
        mainWindow = nullptr;
        activeListNode = nullptr;
        window->close(true);
        window.reset();
    }
    ZBDrawNode* control(const char* name) { return window->getSkin()->getControl(getActionId(name), -1); }
    static void place(ZBDrawNode* node, float x, float y, float width, float height)
    {
        node->setAbsolutePositionX(x);
        node->setAbsolutePositionY(y);
        node->width = width;
        node->height = height;
    }
    // Makes a 0.3 second tone with sox, creating parent folders for a name such as "F/sub/c.wav".
    // A failed sox run fails the test, but the path is still returned.
    std::string wav(const std::string& name)
    {
        const std::string path = temp / name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const std::string command = "sox -n -r 44100 -c 2 -b 16 '" + path + "' synth 0.3 sine 440 gain -6";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }
    // The file names of a list's entries, relative to the temporary folder.
    std::vector<std::string> names(ZBList* list)
    {
        std::vector<std::string> out;
        for (const ZBListItem& item : list->getItems()) {
            TZBDatabaseTrack rec;
            EXPECT_TRUE(ZBDatabase::getInstance()->getTrack(item.id, &rec));
            // Cuts the folder and the slash after it: "/tmp/t/F/a.wav" below "/tmp/t" becomes
            // "F/a.wav".
            out.push_back(rec.tags[TAG_FILENAME].toStdString().substr(temp.path().size() + 1));
        }
        return out;
    }
};

TEST_F(ListControlsTest, FocusMakesAListActiveAndLosingItKeepsIt)
{
    ZBSkin& skin = *window->getSkin();
    EXPECT_EQ(activeListNode, playlist);
    // The rows build on one another: where the focus goes to something other than a list, the
    // expected active list is the one left by the row before.
    struct {
        ZBDrawNode* focus;
        ZBDrawNode* active;
        int32_t focused;
    } steps[] = {
        {sidelist, sidelist, 2},
        {browser, sidelist, 1},    // the sidelist lost the focus: it stays active
        {nullptr, sidelist, 0},
        {playlist, playlist, 0},
        {control("et_search"), playlist, 0},
        {sidelist, sidelist, 2},
    };
    for (const auto& step : steps) {
        skin.setFocusNode(step.focus);
        EXPECT_EQ(activeListNode, step.active);
        ZBSkin::LockGuard guard(skin);
        EXPECT_EQ(getFocusedList(), step.focused);
    }
    // The sidelist still has the focus and gave 2 a moment ago; without a window the answer falls
    // back to 0.
    mainWindow = nullptr;
    EXPECT_EQ(getFocusedList(), 0);
}

TEST_F(ListControlsTest, DropsOnTheSidelistFillTheAutomixListAndAnywhereElseTheCollection)
{
    const std::string first = wav("one.wav");
    const std::string second = wav("two.wav");
    wav("F/b.wav");
    wav("F/a.wav");
    wav("F/sub/c.wav");
    // The position of a drop is checked through the log, so the capture has to span all five
    // drops.
    testing::internal::CaptureStderr();
    // Window pixels; times 1.5 gives skin units.
    onFilesDropped(534, 67, {first, temp / "F"});   // (801, 100): the sidelist's far edge counts
    onFilesDropped(400, 200, {second});             // (600, 300): its near edge too
    onFilesDropped(535, 200, {first});              // (802, 300): beside both lists
    onFilesDropped(67, 67, {second});               // (100, 100): the playlist's corner
    onFilesDropped(2000, 2000, {first});            // outside the skin
    const std::string log = testing::internal::GetCapturedStderr();
    // The sidelist's two drops bring one.wav, the three files of F and two.wav, hence 5; the other
    // three drops bring one file each to the collection.
    ASSERT_TRUE(awaitCondition([&] { return automix->getCount() >= 5 && collection->getCount() >= 3; },
                               std::chrono::seconds(60)));
    // F is expanded in place, its sub-folder first and then its own files by name: b.wav was
    // created before a.wav but follows it.
    EXPECT_EQ(names(automix), (std::vector<std::string>{"one.wav", "F/sub/c.wav", "F/a.wav", "F/b.wav", "two.wav"}));
    // one.wav is listed twice, so dropping a file again adds another entry instead of being
    // ignored.
    EXPECT_EQ(names(collection), (std::vector<std::string>{"one.wav", "two.wav", "one.wav"}));
    for (const char* line : {"dropped on app (from external app)", "dragging files over SIDELIST (x=801.0, y=100.0)",
                             "dragging files over SIDELIST (x=600.0, y=300.0)", "dragging files over (x=802.0, y=300.0)",
                             "dragging files over PLAYLIST (x=100.0, y=100.0)",
                             "dragging files over (x=3000.0, y=3000.0)"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(ListControlsTest, NothingHappensWithoutAWindowOrALockedList)
{
    const std::string file = wav("one.wav");
    mainWindow = nullptr;
    // Pixel (200, 200) is (300, 300) in skin units, well inside the playlist, so the position is
    // not what stops this drop.
    onFilesDropped(200, 200, {file});
    mainWindow = window.get();
    collection->setLocked(true);
    onFilesDropped(200, 200, {file});
    collection->setLocked(false);
    // A later drop is handled after the ones above: had they queued anything, it would be first.
    onFilesDropped(200, 200, {temp.path()});
    ASSERT_TRUE(awaitCondition([&] { return collection->getCount() >= 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(names(collection), (std::vector<std::string>{"one.wav"}));
}

}  // namespace
