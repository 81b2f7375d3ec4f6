// The program on a private X server, driven by xdotool: dragging the default skin's browser
// splitter widens the browser, the layout is stored for the skin file, and the next start shows
// the lists where they were left.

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
using apptest::moveTo;
using apptest::xdotool;

namespace {

class ListSplittersOnScreen : public SpawnedProgramTest {
protected:
    // The setting's line as the store writes a float.
    static std::string floatSetting(const char* suffix, int value)
    {
        return std::string("name=\"__skin_NorvikDecks__") + suffix + "\" value=\"" + std::to_string(value) +
               ".00000\" type=\"2\"";
    }
};

TEST_F(ListSplittersOnScreen, ADraggedBrowserSplitterWidensTheBrowserAndStaysAfterARestart)
{
    // The splitter's hint would stay in the picture of the dragged lists until the next frame,
    // which comes late on a loaded machine; without hints the picture holds the lists alone.
    temp.write("data/KOVA-QUA3/Settings/preferences.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preferences version=\"100\">\n"
               "\t<pref name=\"ShowHints\" value=\"0\" type=\"1\" />\n</preferences>\n");
    std::string window;
    Rect area;
    ASSERT_TRUE(start(window, area, 1)) << "no finished main window";
    const auto controls =
        apptest::dumpSkinControls(NORVIK_SKINDUMP, NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml");
    ASSERT_EQ(controls.count("img_splitter_browser/-1"), 1u);
    ASSERT_EQ(controls.count("playlist/-1"), 1u);
    ASSERT_EQ(controls.count("browser/-1"), 1u);
    const Rect splitter = controls.at("img_splitter_browser/-1");
    const Rect browser = controls.at("browser/-1");
    const Rect playlist = controls.at("playlist/-1");
    // The three columns from the browser's left edge to the current list's right edge.
    const Rect lists{area.x + browser.x, area.y + playlist.y, playlist.x + playlist.width - browser.x,
                     playlist.height};
    // Where the grip is, and where it ends after the drag.
    const ScreenPart gripPicture = grab(Rect{area.x + splitter.x, area.y + splitter.y, splitter.width, splitter.height});
    const Rect grip{area.x + splitter.x + 40, area.y + splitter.y, splitter.width, splitter.height};

    // Press on the grip and move right by 40 in steps, as a hand would.
    xdotool({"windowactivate", "--sync", window});
    const int x = area.x + splitter.centreX(), y = area.y + splitter.centreY();
    moveTo(x, y);
    xdotool({"mousedown", "1"});
    for (int step = 1; step <= 8; ++step)
        moveTo(x + 5 * step, y);
    xdotool({"mouseup", "1"});
    moveTo(5, 5);
    // The whole grip at its end: a frame drawn on the way there would not be the layout left.
    EXPECT_TRUE(apptest::waitFor([&] { return apptest::changedShare(gripPicture, grab(grip)) < 0.02; }, 20s, 50ms))
        << "the splitter did not follow the pointer to its end";
    const ScreenPart dragged = grab(lists);
    ASSERT_EQ(close(window), "");

    const std::string saved = preferences();
    EXPECT_NE(saved.find(floatSetting("browser_w", browser.width + 40)), std::string::npos) << saved;
    EXPECT_NE(saved.find(floatSetting("splitt_b_x", splitter.x + 40)), std::string::npos) << saved;
    EXPECT_NE(saved.find(floatSetting("playlist_w", playlist.width - 40)), std::string::npos) << saved;
    EXPECT_NE(saved.find(floatSetting("playlist_x", playlist.x + 40)), std::string::npos) << saved;

    // The run stored the audio device it found; the next run would ask about its absence.
    std::string kept;
    for (size_t at = 0, end; at < saved.size(); at = end + 1) {
        end = saved.find('\n', at);
        if (end == std::string::npos)
            end = saved.size();
        const std::string line = saved.substr(at, end - at);
        if (line.find("name=\"AudioDevice") == std::string::npos)
            kept += line + "\n";
    }
    temp.write("data/KOVA-QUA3/Settings/preferences.xml", kept);

    ASSERT_TRUE(start(window, area, 2)) << "no finished main window after the restart";
    moveTo(5, 5);
    EXPECT_TRUE(apptest::waitFor([&] { return apptest::changedShare(dragged, grab(lists)) < 0.005; }, 20s, 50ms))
        << "the lists after the restart differ from the layout left";
    EXPECT_EQ(log().find("splitters invalidated"), std::string::npos);
    ASSERT_EQ(close(window), "");
}

}  // namespace
