// Extra screens over a screen list the test controls, skin changes by pattern over a catalogue of
// the test's own, and the video window's state and enable button on the headless program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBAppFolders.h"
#include "common/ZBPreferences.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBRenderDeviceEnumerator.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ExtraScreens.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "main_dj/shell/WindowHooks.h"
#include "main_dj/video/VideoWindowState.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "tests/main_dj/HeadlessProgramTest.h"

namespace fs = std::filesystem;

namespace {

// Tests three parts of the program's shell without a real display. The extra-screen tests swap in
// a monitor table and window hooks that only record, then change the table and call
// displayMonitorsListChanged to see which windows open, close or are forgotten. The skin tests
// build a small catalogue in a temporary folder and read the chosen skin back from the
// preferences. The video tests catch posted tasks in a list, so a window opens only once the test
// runs them. Much of the state touched is shared by the whole program, so each fixture puts back
// what it replaced.
struct Monitor {
    std::string name;
    int32_t width, height, x, y;
};

// The screens the test says are connected, in its order.
class TableEnumerator : public ZBRenderDeviceEnumerator {
public:
    // Tests edit this directly. An edit alone notifies nobody, so displayMonitorsListChanged has
    // to follow it.
    std::vector<Monitor> monitors;
    // No adapters are offered, which is why getAdapterInfo refuses every index.
    int32_t getAdapterCount() override { return 0; }
    bool getAdapterInfo(int32_t, std::string&, bool&, bool&, bool&) override { return false; }
    int32_t getScreenCount() override { return int32_t(monitors.size()); }
    bool getScreenInfo(int32_t index, std::string& name, int32_t& width, int32_t& height, int32_t& x,
                       int32_t& y) override
    {
        // A negative index or one past the end gives false and leaves the output arguments
        // untouched.
        if (index < 0 || index >= getScreenCount())
            return false;
        const Monitor& m = monitors[size_t(index)];
        name = m.name, width = m.width, height = m.height, x = m.x, y = m.y;
        return true;
    }
    // Nothing to rescan: the table changes only when a test edits it.
    void rescanScreens() override {}
};

// The arguments of one call to the open hook, kept for as long as that window counts as open.
struct OpenedWindow {
    std::string title;
    int width, height, x, y;
};

// Replaces the screen enumerator and the window operations, so opening an extra screen only adds a
// record to windows.
class ExtraScreensTest : public ::testing::Test {
protected:
    // Not owned: the table belongs to the enumerator's instance slot and is valid until TearDown
    // installs another.
    TableEnumerator* screens = nullptr;
    std::vector<OpenedWindow> windows;   // open now, in the order they opened
    // Counts every open and never goes down, so it shows a second open that the size of windows
    // could hide after a close.
    int opens = 0;

    void SetUp() override
    {
        auto table = std::make_unique<TableEnumerator>();
        // Taken before the move below, which leaves table empty.
        screens = table.get();
        // The monitors stand side by side: the projector starts at x 2560, where the 2560 wide
        // first monitor ends.
        screens->monitors = {{"DEL U2719", 2560, 1440, 0, 0}, {"HDMI-1 Projector", 1280, 720, 2560, 0}};
        ZBRenderDeviceEnumerator::replaceInstance(std::move(table));
        clearExtraScreensForTesting();
        // Both hooks capture this fixture, so they must not stay installed after it is gone;
        // TearDown removes them.
        setExtraWindowOpsForTesting({[this](const std::string& title, int w, int h, int x, int y) {
                                         ++opens;
                                         windows.push_back({title, w, h, x, y});
                                         return true;
                                     },
                                     [this](const std::string& title) {
                                         // Returns straight after the erase, because erasing makes
                                         // the iterator unusable. A title that is not open gives
                                         // false.
                                         for (auto it = windows.begin(); it != windows.end(); ++it)
                                             if (it->title == title) {
                                                 windows.erase(it);
                                                 return true;
                                             }
                                         return false;
                                     }});
    }
    void TearDown() override
    {
        setExtraWindowOpsForTesting({});
        clearExtraScreensForTesting();
        // Later tests of this program find no screens rather than the table.
        ZBRenderDeviceEnumerator::replaceInstance(std::make_unique<TableEnumerator>());
    }

    // Gives a pointer into the list itself, or null for an unknown name. Look the name up again
    // after any call that may change the list instead of keeping the pointer.
    const ZBExtraScreen* entry(const std::string& name) const
    {
        for (const ZBExtraScreen& screen : getExtraScreens())
            if (screen.screenName == name)
                return &screen;
        return nullptr;
    }
};

TEST_F(ExtraScreensTest, TheSpecificationPicksTheFirstMatchingMonitorInScreenOrder)
{
    struct Case {
        const char* specification;
        const char* monitor;   // "" when none matches
    };
    // Alternatives are separated by ||| and *** is the wildcard. "Projector***" finds "HDMI-1
    // Projector", so the text before the wildcard need not begin the monitor's name. In the second
    // case both alternatives match a monitor, and the DEL wins because it is first in the table,
    // though it is named last.
    const Case cases[] = {
        {"HDMI-1 Projector", "HDMI-1 Projector"},
        {"HDMI-1 Projector|||DEL U2719", "DEL U2719"},   // screen order decides
        {"***", "DEL U2719"},
        {"Projector***", "HDMI-1 Projector"},
        {"hdmi***", ""},                                  // names compare byte for byte
        {"HDMI-1", ""},                                   // a plain alternative is exact
        {"", ""},
        {"|||", ""},
    };
    for (const Case& c : cases) {
        // Every case reuses the name "booth", which would be refused while still listed from the
        // case before.
        clearExtraScreensForTesting();
        windows.clear();
        // True means the screen was listed, not that a window opened: the cases without a match
        // expect it too.
        EXPECT_TRUE(openExtraScreen("booth", c.specification)) << c.specification;
        const ZBExtraScreen* screen = entry("booth");
        ASSERT_NE(screen, nullptr) << c.specification;
        EXPECT_EQ(screen->matchedMonitor, c.monitor) << c.specification;
        // The first character of the expected name is zero only for "", the cases where no window
        // may open.
        EXPECT_EQ(screen->opened, *c.monitor != 0) << c.specification;
        EXPECT_EQ(windows.size(), *c.monitor ? 1u : 0u) << c.specification;
    }
}

TEST_F(ExtraScreensTest, TheWindowCoversTheMatchedMonitor)
{
    ASSERT_TRUE(openExtraScreen("booth", "Projector***"));
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].title, "booth");
    EXPECT_EQ(windows[0].width, 1280);
    EXPECT_EQ(windows[0].height, 720);
    // The monitor's own offset; a window left at x 0 would land on the other monitor.
    EXPECT_EQ(windows[0].x, 2560);
    EXPECT_EQ(windows[0].y, 0);
}

TEST_F(ExtraScreensTest, ANameAlreadyListedOpensNoSecondWindowEvenWhenTheFirstFoundNoMonitor)
{
    EXPECT_TRUE(openExtraScreen("booth", "***"));
    // The specification differs and would match, but the name alone decides.
    EXPECT_FALSE(openExtraScreen("booth", "HDMI-1 Projector"));
    EXPECT_EQ(opens, 1);

    EXPECT_TRUE(openExtraScreen("lobby", "Absent TV"));
    // "***" would match a connected monitor right now, yet the waiting entry blocks the name, so
    // opens stays at 1.
    EXPECT_FALSE(openExtraScreen("lobby", "***"));
    EXPECT_EQ(opens, 1);
    ASSERT_EQ(getExtraScreens().size(), 2u);
    EXPECT_EQ(getExtraScreens()[0].screenName, "booth");   // insertion order
    EXPECT_EQ(getExtraScreens()[1].screenName, "lobby");
}

TEST_F(ExtraScreensTest, AnAbsentMonitorOpensWithTheNextDisplayChange)
{
    EXPECT_TRUE(openExtraScreen("lobby", "Lobby TV"));
    ASSERT_NE(entry("lobby"), nullptr);
    EXPECT_FALSE(entry("lobby")->opened);
    EXPECT_TRUE(windows.empty());

    displayMonitorsListChanged();   // nothing new yet
    EXPECT_FALSE(entry("lobby")->opened);

    // Placed right of the projector: 2560 + 1280 = 3840.
    screens->monitors.push_back({"Lobby TV", 1920, 1080, 3840, 0});
    displayMonitorsListChanged();
    ASSERT_NE(entry("lobby"), nullptr);
    EXPECT_TRUE(entry("lobby")->opened);
    EXPECT_EQ(entry("lobby")->matchedMonitor, "Lobby TV");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].x, 3840);
}

TEST_F(ExtraScreensTest, AVanishedMonitorClosesItsWindowAndForgetsTheScreen)
{
    ASSERT_TRUE(openExtraScreen("booth", "HDMI-1 Projector"));
    ASSERT_TRUE(openExtraScreen("desk", "DEL U2719"));
    // Removes the projector because it is last in the table; the DEL keeps its place.
    screens->monitors.pop_back();   // the projector is unplugged
    displayMonitorsListChanged();
    EXPECT_EQ(entry("booth"), nullptr);
    ASSERT_NE(entry("desk"), nullptr);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].title, "desk");

    // Plugged in again: the screen was forgotten, so nothing reopens it.
    screens->monitors.push_back({"HDMI-1 Projector", 1280, 720, 2560, 0});
    displayMonitorsListChanged();
    // The one window left is still "desk".
    EXPECT_EQ(windows.size(), 1u);
}

TEST_F(ExtraScreensTest, ClosingByScriptForgetsOnlyScreensWhoseWindowExists)
{
    ASSERT_TRUE(openExtraScreen("lobby", "Lobby TV"));   // never opened
    // With no window to close the call fails, and the entry stays listed, still waiting for its
    // monitor.
    EXPECT_FALSE(closeExtraScreen("lobby", true));
    EXPECT_NE(entry("lobby"), nullptr);

    ASSERT_TRUE(openExtraScreen("booth", "***"));
    EXPECT_TRUE(closeExtraScreen("booth", true));
    EXPECT_EQ(entry("booth"), nullptr);
    EXPECT_TRUE(windows.empty());
    EXPECT_TRUE(openExtraScreen("booth", "***"));   // free to be asked for again

    // Not a script's request: the window goes, the entry stays as it was.
    EXPECT_TRUE(closeExtraScreen("booth", false));
    ASSERT_NE(entry("booth"), nullptr);
    EXPECT_TRUE(entry("booth")->opened);
}

// --- Skin changes --------------------------------------------------------------------------------

std::string skinFile(const std::string& name)
{
    // The name goes into the XML without escaping, so it must not hold quotes, ampersands or angle
    // brackets.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skin targetversion=\"3\" skinname=\"" + name +
           "\" screenwidth=\"1280\" screenheight=\"720\">\n<aspectratios_supported>"
           "<aspectratio_supported name=\"16:9\" aspectratio=\"1.777\"><image name=\"a.png\" resolutionx=\"1280\" "
           "resolutiony=\"720\" images=\"1\"/></aspectratio_supported></aspectratios_supported>\n"
           "<window action=\"main\"/></skin>\n";
}

// Gives each test its own home, data and program folders with two skins, whose file names sort
// opposite to their skin names.
class ChangeSkinTest : public ::testing::Test {
protected:
    TempFolder temp;
    // Empty stands for "was not set", so a variable that was set but empty is unset afterwards.
    std::string oldHome, oldData;

    void SetUp() override
    {
        oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        // Both variables must point into the temporary folder before the data folders are created
        // and the preferences loaded below.
        setenv("HOME", (temp / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        fs::create_directories(temp / "home");
        // Key order puts the path match first: the file-name match must still win.
        temp.write("program/skins/aaa_club_wide.xml", skinFile("Aardvark"));
        // "club" occurs in both file names but is the whole name only here, so the pattern has a
        // better and a worse match.
        temp.write("program/skins/club.xml", skinFile("Zebra"));
        fs::create_directories(temp / "program/languages");   // what marks a program folder
        ASSERT_TRUE(createAppDataFolders(ZBString(temp / "program/norvikdecks")));
        resetSkinCatalogForTesting();
        setPreferenceChangeListener(nullptr);
        loadPreferences();
        // A value that neither skin has, so the first case can pass only if changeSkin really
        // wrote the preference.
        getPreferences()->setString("UserInterface", "before", false, ZBPreferences::Program);
    }
    void TearDown() override
    {
        // The environment is restored last, so the clean-up before it still sees the temporary
        // folders.
        deletePreferences();
        resetSkinCatalogForTesting();
        resetAppDataFoldersForTesting();
        oldHome.empty() ? unsetenv("HOME") : setenv("HOME", oldHome.c_str(), 1);
        oldData.empty() ? unsetenv("XDG_DATA_HOME") : setenv("XDG_DATA_HOME", oldData.c_str(), 1);
    }
    std::string userInterface()
    {
        ZBString value;
        getPreferences()->getStringZB("UserInterface", &value);
        return value.toStdString();
    }
};

TEST_F(ChangeSkinTest, AFileNameMatchBeatsAPathMatchAndAnUnknownSkinChangesNothing)
{
    // The order matters: "nowhere" matches nothing and must leave the "Aardvark" that "wide" set
    // just before.
    const std::pair<const char*, const char*> cases[] = {
        {"club", "Zebra"}, {"wide", "Aardvark"}, {"nowhere", "Aardvark"}};
    for (const auto& [pattern, expected] : cases) {
        // The result is 0 even for the unknown skin, so only the preference tells whether anything
        // changed.
        EXPECT_EQ(changeSkin(pattern), 0);
        EXPECT_EQ(userInterface(), expected) << pattern;
    }
}

// --- Video window ----------------------------------------------------------------------------------

struct PostedTask {
    std::function<void()> task;
    int64_t delay;
};

// Runs the headless program with video tasks held in posted, so a test can check the delay and
// choose when the work happens.
class VideoWindowTest : public HeadlessProgramTest {
protected:
    std::vector<PostedTask> posted;

    void SetUp() override
    {
        // Installed before the program starts, so requests made during the start are caught as
        // well.
        setVideoTaskPosterForTesting(
            [this](std::function<void()> task, int64_t delay) { posted.push_back({std::move(task), delay}); });
        ASSERT_NO_FATAL_FAILURE(startProgram());
    }
    void TearDown() override
    {
        // The program stops while the poster is still in place; the poster captures this fixture
        // and goes afterwards.
        stopProgram();
        setVideoTaskPosterForTesting({});
    }
    // Takes no lock itself; callers that use the node hold the skin's guard. Null when the skin
    // lacks the control.
    ZBDrawNode* enableVideo() { return window->getSkin()->getControl(getActionId("enable_video"), -1); }
    bool enableVideoShown()
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        return enableVideo() && enableVideo()->visible != 0;
    }
    // The fallback -1 keeps a missing preference apart from 0, switched off.
    int32_t videoEnabled() { return getPreferenceInt("VideoEnabled", -1); }
    void runPosted()
    {
        // The list is moved out first, so a task that posts another does not disturb the loop; the
        // new one waits for the next runPosted.
        auto tasks = std::move(posted);
        posted.clear();
        for (PostedTask& t : tasks)
            t.task();
    }
};

TEST_F(VideoWindowTest, TheWindowOpensAtItsDefaultPlaceAtOnceOnceTheEngineRuns)
{
    getPreferences()->setInt("VideoEnabled", 1, false, ZBPreferences::Load);
    posted.clear();   // the change itself asked already
    openVideoWindow();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].delay, 0);
    runPosted();
    ZBHeadlessMainWindow* video = window->getHeadlessVideoWindow();
    ASSERT_NE(video, nullptr);
    int x = 0, y = 0, w = 0, h = 0;
    video->getWindowRect(&x, &y, &w, &h);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 270);
}

TEST_F(VideoWindowTest, APlaceTheWindowWasMovedToIsWhereItOpensNextTimeAndAfterTheNextStart)
{
    // The window reports each move through the application's hook; the place lands in the
    // settings, which the next open and the next start read.
    installWindowHooks();
    struct HooksPutBack {
        // A destructor does this so that the hooks are also cleared when a failed ASSERT leaves
        // the test early.
        ~HooksPutBack() { ZBRenderWindow::appHooks() = {}; }
    } putBack;
    ASSERT_TRUE(ZBRenderWindow::appHooks().storeVideoWindowPlace) << "nothing takes the window's moves";
    // Each number differs from the default place of 16, 100, 480 by 270, so falling back to the
    // defaults cannot pass.
    ZBRenderWindow::appHooks().storeVideoWindowPlace(700, 420, 560, 315);
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, int32_t>>{{"VideoX", 700}, {"VideoY", 420}, {"VideoW2", 560}, {"VideoH2", 315}})
        EXPECT_EQ(getPreferenceInt(name, -1), value) << name;

    getPreferences()->setInt("VideoEnabled", 1, false, ZBPreferences::Load);
    posted.clear();
    openVideoWindow();
    runPosted();
    ZBHeadlessMainWindow* video = window->getHeadlessVideoWindow();
    ASSERT_NE(video, nullptr);
    int x = 0, y = 0, w = 0, h = 0;
    video->getWindowRect(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{700, 420, 560, 315}));
}

TEST_F(VideoWindowTest, BeforeTheEngineRunsTheWindowWaitsFourSeconds)
{
    posted.clear();
    // The flag is lowered only around the call, since the delay is chosen there, and is raised
    // again before an ASSERT could leave the test.
    engineInitialized = false;
    openVideoWindow();
    engineInitialized = true;
    ASSERT_EQ(posted.size(), 1u);
    // 40,000,000 units of 100 ns are 4 seconds.
    EXPECT_EQ(posted[0].delay, 40'000'000);   // 100-ns units
    runPosted();
    EXPECT_EQ(window->getVideoWindow(), nullptr);   // "VideoEnabled" is off
}

TEST_F(VideoWindowTest, TheEnableButtonAsksForTheWindowAndShowsWhileItIsNotOnScreen)
{
    posted.clear();
    ASSERT_NE(enableVideo(), nullptr) << "the default skin has no enable_video";
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        // The guard covers the slot call and is released at the end of this block, before
        // enableVideoShown takes it again.
        ASSERT_TRUE(callSlot(enableVideo(), ZBSlot::Release, 0));
    }
    EXPECT_EQ(videoEnabled(), 1);
    EXPECT_TRUE(enableVideoShown());   // the window opens from the queue, after the press
    ASSERT_EQ(posted.size(), 1u);
    runPosted();
    ASSERT_NE(window->getVideoWindow(), nullptr);

    // The window is now on screen, so the button hides and the preference stays on.
    updateVideoButtonState(true);
    EXPECT_FALSE(enableVideoShown());
    EXPECT_EQ(videoEnabled(), 1);

    // Hidden by the user: a skin load turns the preference off and offers the button again.
    window->getHeadlessVideoWindow()->show(false);
    // With false, a hidden window only brings the button back; the same call with true below also
    // sets the preference to 0.
    updateVideoButtonState(false);
    EXPECT_EQ(videoEnabled(), 1);
    EXPECT_TRUE(enableVideoShown());
    updateVideoButtonState(true);
    EXPECT_EQ(videoEnabled(), 0);
}

TEST_F(VideoWindowTest, WithoutAVideoWindowTheButtonStateLeavesThePreferenceAlone)
{
    getPreferences()->setInt("VideoEnabled", 1, false, ZBPreferences::Load);
    // The posted tasks are never run here, so no window exists. Unlike a window the user hid, that
    // must not switch the preference off.
    updateVideoButtonState(true);
    EXPECT_EQ(videoEnabled(), 1);
    EXPECT_TRUE(enableVideoShown());
}

}  // namespace
