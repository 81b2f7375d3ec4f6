// The program on a private X server, driven by xdotool: a click on the browser's "User Lists" row
// closes that branch, and the closed branch is what the preferences keep at the exit.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/ProgramSupport.h"
#include "tests/app/SpawnedProgramTest.h"
#include "tests/common/TempFolder.h"
#include "tests/common/XvfbDisplay.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::Rect;
using apptest::ScreenPart;
using apptest::xdotool;

namespace {

// Rows of the default skin's browser, and where "User Lists" is in a fresh tree: the root, the
// collection, "Special Lists", the history, "Search results", then "User Lists".
constexpr int kRowHeight = 24;
constexpr int kUserListsRow = 5;

class BrowserOnScreen : public SpawnedProgramTest {};

TEST_F(BrowserOnScreen, AClickOnUserListsClosesItAndTheExitKeepsItClosed)
{
    std::string window;
    Rect area;
    ASSERT_TRUE(start(window, area)) << "no finished main window";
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

    ASSERT_EQ(close(window), "");
    const std::string saved = preferences();
    EXPECT_NE(saved.find("name=\"BrowserExpandedUserLists\" value=\"0\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("name=\"BrowserExpandedExplorer\" value=\"1\""), std::string::npos) << saved;
}

}  // namespace
