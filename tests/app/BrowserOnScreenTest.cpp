// The program on a private X server, driven by xdotool: a click on the browser's "User Lists" row
// closes that branch, and the closed branch is what the preferences keep at the exit.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/ProgramSupport.h"
#include "tests/common/TempFolder.h"
#include "tests/common/XvfbDisplay.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::Rect;
using apptest::ScreenPart;
using apptest::xdotool;

namespace {

constexpr const char* kWindowTitle = "SOLVO 3 RE x64";
// Rows of the default skin's browser, and where "User Lists" is in a fresh tree: the root, the
// collection, "Special Lists", the history, "Search results", then "User Lists".
constexpr int kRowHeight = 24;
constexpr int kUserListsRow = 5;

class BrowserOnScreen : public ::testing::Test {
protected:
    XvfbDisplay xvfb;
    TempFolder temp;
    std::string data = temp / "data/KOVA-QUA3/";
    apptest::ProgramEnvironment environment{temp.path()};
    pid_t manager = -1;
    pid_t program = -1;

    void SetUp() override
    {
        ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
        manager = apptest::startWindowManager();
        ASSERT_GT(manager, 0) << "openbox did not start";
        fs::create_directories(temp / "home/.config");
        temp.write("data/KOVA-QUA3/language.xml",
                   TempFolder::read(NORVIK_SOURCE_DIR "/resources/languages/english.xml"));
    }
    void TearDown() override
    {
        apptest::stopProgram(program);
        apptest::stopProgram(manager);
    }

    std::string log() { return TempFolder::read(data + "Logs/znd.log.txt"); }

    ScreenPart grab(const Rect& area)
    {
        ScreenPart part;
        EXPECT_TRUE(apptest::grabScreen(area, part));
        return part;
    }
};

TEST_F(BrowserOnScreen, AClickOnUserListsClosesItAndTheExitKeepsItClosed)
{
    program = apptest::spawnProgram({NORVIK_PROGRAM}, temp / "program.log");
    ASSERT_GT(program, 0);
    std::string window;
    Rect area;
    ASSERT_TRUE(apptest::waitForWindow(
        kWindowTitle, 1280, 0, [&] { return log().find("dbg13 (init finished ok)") != std::string::npos; }, window,
        area))
        << "no finished main window";
    ASSERT_TRUE(apptest::closeWindowOnceShown("Add music")) << "the empty library's add dialog did not come and go";
    const auto controls =
        apptest::dumpSkinControls(NORVIK_SKINDUMP, NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml");
    ASSERT_EQ(controls.count("browser/-1"), 1u);
    const Rect browser = controls.at("browser/-1");
    const Rect onScreen{area.x + browser.x, area.y + browser.y, browser.width, browser.height};
    xdotool({"mousemove", "--sync", "5", "5"});
    const ScreenPart before = grab(onScreen);

    xdotool({"windowactivate", "--sync", window});
    apptest::clickAt(onScreen.x + 60, onScreen.y + kUserListsRow * kRowHeight + kRowHeight / 2);
    // The cursor outline moves to the row.
    ASSERT_TRUE(apptest::waitFor([&] { return apptest::changedShare(before, grab(onScreen)) > 0.002; }, 20s, 50ms))
        << "the browser did not change";

    ASSERT_TRUE(apptest::closeThroughExitQuestion(kWindowTitle, window)) << "no exit question";
    const int code = apptest::waitForExit(program, 30s);
    if (code != -1)
        program = -1;
    ASSERT_EQ(code, 0);
    const std::string preferences = TempFolder::read(data + "Settings/preferences.xml");
    EXPECT_NE(preferences.find("name=\"BrowserExpandedUserLists\" value=\"0\""), std::string::npos) << preferences;
    EXPECT_NE(preferences.find("name=\"BrowserExpandedExplorer\" value=\"1\""), std::string::npos) << preferences;
}

}  // namespace
