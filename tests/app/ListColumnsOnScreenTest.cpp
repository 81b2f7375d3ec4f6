// The program on a private X server, driven by xdotool: the track list starts in the column view
// its preference asks for, a right click on its header opens the header menu, a column hidden
// there stays hidden after a restart, and a caption with "&" and "<" survives the saves.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/ProgramSupport.h"
#include "tests/app/SpawnedProgramTest.h"
#include "tests/common/TempFolder.h"
#include "tests/common/XvfbDisplay.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::Rect;
using apptest::ScreenPart;
using apptest::clickAt;
using apptest::moveTo;
using apptest::windowsNamed;
using apptest::xdotool;

namespace {


// The default layout with the comment column's caption changed, as a file of an earlier run.
std::string columnFileWithCaption()
{
    struct Column {
        const char* name;
        int allowhide, width, minwidth, align;
        const char* code;
    } columns[] = {{"#", 0, 60, 60, 3, "numb"},          {"Artist", 0, 110, 30, 7, "arti"},
                   {"Title", 0, 150, 30, 7, "titl"},     {"BPM", 1, 42, 30, 3, "bpmt"},
                   {"Length", 1, 42, 30, 3, "time"},     {"Genre", 1, 73, 30, 7, "genr"},
                   {"Key", 1, 60, 30, 7, "pkey"},        {"Notes &amp; &lt;Tips&gt;", 1, 100, 30, 7, "comm"},
                   {"Album", 1, 100, 30, 7, "albm"},     {"Track no.", 1, 42, 30, 3, "trck"},
                   {"Year", 1, 42, 30, 3, "year"},       {"File", 1, 200, 30, 7, "fnam"}};
    std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
                       "<columns version=\"1\" sortBlocked=\"0\" resizeBlocked=\"0\">\n";
    for (const Column& c : columns)
        text += std::string("<column name=\"") + c.name + "\" visible=\"1\" allowhide=\"" +
                std::to_string(c.allowhide) + "\" width=\"" + std::to_string(c.width) + "\" minwidth=\"" +
                std::to_string(c.minwidth) + "\" maxwidth=\"300\" align=\"" + std::to_string(c.align) +
                "\" actualColumn=\"" + c.code + "\" />\n";
    return text + "</columns>\n";
}

class ListColumnsOnScreen : public SpawnedProgramTest {
protected:
    void SetUp() override
    {
        SpawnedProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        writePreferences();
        temp.write("data/KOVA-QUA3/Database/columns_currentlist.xml", columnFileWithCaption());
    }

    // The playlist in the column view, and nothing else: the preferences a run saves name the
    // audio device it found, whose absence the next run would report in a message box.
    void writePreferences()
    {
        temp.write("data/KOVA-QUA3/Settings/preferences.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preferences version=\"100\">\n"
                   "\t<pref name=\"UserInterfaceDisplayModeCurrentList\" value=\"1\" type=\"1\" />\n"
                   "</preferences>\n");
    }

    std::string columnFile() { return TempFolder::read(data + "Database/columns_currentlist.xml"); }
};

TEST_F(ListColumnsOnScreen, AColumnHiddenFromTheHeaderMenuStaysHiddenAfterARestart)
{
    std::string window;
    Rect area;
    ASSERT_TRUE(start(window, area, 1)) << "no finished main window";
    const auto controls =
        apptest::dumpSkinControls(NORVIK_SKINDUMP, NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml");
    ASSERT_EQ(controls.count("playlist/-1"), 1u);
    const Rect list = controls.at("playlist/-1");
    // The header bar: the top 19 units of the list, which starts in the column view.
    const auto headerOf = [&list](const Rect& window) {
        return Rect{window.x + list.x, window.y + list.y, std::min(list.width, 900), 18};
    };
    Rect header = headerOf(area);
    const ScreenPart before = grab(header);

    // A right click on the header pops its menu up below and right of the pointer.
    const int clickX = header.x + 30, clickY = header.y + 8;
    const Rect belowPointer{clickX + 4, clickY + 4, 120, 120};
    const ScreenPart noMenu = grab(belowPointer);
    xdotool({"windowactivate", "--sync", window});
    xdotool({"mousemove", "--sync", std::to_string(clickX), std::to_string(clickY)});
    xdotool({"click", "3"});
    ASSERT_TRUE(apptest::waitFor([&] { return apptest::changedShare(noMenu, grab(belowPointer)) > 0.2; }, 20s, 50ms))
        << "no header menu";
    // Down goes through the enabled items: the column order, the two locks, BPM, Length, Genre.
    xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    // The menu reaches into the header, so the header differs while the menu shows and, once it
    // has gone, until a frame draws the new layout (a while when frames are slow): only a header
    // that differs with the menu gone holds the new layout.
    ScreenPart hidden;
    ASSERT_TRUE(apptest::waitFor(
        [&] {
            if (apptest::changedShare(noMenu, grab(belowPointer)) >= 0.2)
                return false;
            hidden = grab(header);
            return apptest::changedShare(before, hidden) > 0.02;
        },
        20s, 50ms))
        << "the header did not change";
    ASSERT_EQ(close(window), "");

    const std::string saved = columnFile();
    EXPECT_NE(saved.find("name=\"Genre\" visible=\"0\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("name=\"Notes &amp; &lt;Tips&gt;\" visible=\"1\""), std::string::npos) << saved;

    writePreferences();
    ASSERT_TRUE(start(window, area, 2)) << "no finished main window after the restart";
    xdotool({"mousemove", "--sync", "5", "5"});
    header = headerOf(area);
    EXPECT_TRUE(apptest::waitFor([&] { return apptest::changedShare(hidden, grab(header)) < 0.005; }, 20s, 50ms))
        << "the header after the restart differs from the one left";
    ASSERT_EQ(close(window), "");
    EXPECT_EQ(columnFile(), saved) << "an unchanged layout is written the same";
}

}  // namespace
