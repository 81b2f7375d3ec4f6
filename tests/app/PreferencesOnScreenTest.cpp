// The program on a private X server, driven by xdotool: the skin's preferences button opens the
// options window, a click unticks "Show Hints", the window's close box closes it, and the choice
// is in the settings file once the program has ended.

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/init.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/PreferencesIds.h"
#include "gui/ZBPreferencesDialog.h"
#include "main_dj/preferences/PreferencesDialogLink.h"
#include "main_dj/preferences/PreferencesDialogPruning.h"
#include "tests/app/ProgramSupport.h"
#include "tests/app/SpawnedProgramTest.h"

using namespace std::chrono_literals;
using apptest::Rect;
using apptest::xdotool;

namespace {

std::vector<std::string> visibleWindowsNamed(const std::string& title)
{
    return xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
}

// Run only by the test below, as a process of its own (the toolkit starts once a process, on one
// display): where the "Show Hints" box sits in the options window, built and shown on the test's
// display with the same fonts and pruned as the program prunes it. Prints the box's centre
// relative to the window's drawable area, and that area's size.
TEST(DISABLED_PreferencesMeasure, PrintsWhereShowHintsSits)
{
    wxApp::SetInstance(new wxApp);
    static char name[] = "measure";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ZBPreferencesDialog* dialog = makePreferencesDialog(nullptr, nullptr, [](ZBPreferencesDialog& built) {
        adjustPreferencesDialog(built);
        if (auto* skins = dynamic_cast<wxChoice*>(built.FindWindow(kPrefsUserInterfaceId)))
            skins->Append("NorvikDecks");
    });
    dialog->Show();
    apptest::waitFor(
        [&] {
            wxTheApp->Yield(true);
            return dialog->IsShownOnScreen();
        },
        10s, 10ms);
    auto* box = dynamic_cast<wxCheckBox*>(dialog->FindWindow(kPrefsShowHintsId));
    ASSERT_NE(box, nullptr);
    const wxPoint origin = dialog->ClientToScreen(wxPoint(0, 0));
    const wxRect rect = box->GetScreenRect();
    int width = 0, height = 0;
    dialog->GetClientSize(&width, &height);
    // The box itself sits at the start of the control, before its label.
    std::printf("show hints at %d %d in %d %d\n", rect.x - origin.x + 8, rect.y - origin.y + rect.height / 2, width,
                height);
    std::fflush(stdout);
    dialog->Destroy();
    wxTheApp->ProcessIdle();
    wxEntryCleanup();
}

bool measureShowHints(int& x, int& y, int& width, int& height)
{
    int code = -1;
    const std::string output = apptest::runProgram(
        {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
         "--gtest_filter=DISABLED_PreferencesMeasure.*"},
        &code, std::chrono::seconds(60));
    const size_t at = output.find("show hints at ");
    return code == 0 && at != std::string::npos &&
           std::sscanf(output.c_str() + at, "show hints at %d %d in %d %d", &x, &y, &width, &height) == 4;
}

// A window just shown may not take a click yet, and a busy window manager may still move it: each
// attempt reads the window's place again, rests the pointer on the box and clicks. A click counts
// as landed when the window stayed where it was and the box settles on a picture other than the
// one it had before; a passing hover or press look that fades again does not count. Before a
// click is repeated, the box is compared with its first, ticked look, so a click that did land
// while the window moved is never undone. Empty when a click landed; else what went wrong.
std::string untickShowHints(const std::string& window, int boxX, int boxY)
{
    // Still: two grabs a poll apart show the same picture.
    auto settled = [](const Rect& box, apptest::ScreenPart& picture) {
        bool grabbed = false;
        return apptest::waitFor(
            [&] {
                apptest::ScreenPart now;
                if (!apptest::grabScreen(box, now))
                    return false;
                const bool still = grabbed && apptest::changedShare(picture, now) == 0.0;
                picture = now;
                grabbed = true;
                return still;
            },
            20s, 100ms);
    };
    apptest::ScreenPart tickedLook;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Rect area;
        if (!apptest::windowArea(window, area))
            return "the options window has no place";
        const int x = area.x + boxX, y = area.y + boxY;
        const Rect box{x - 8, y - 8, 16, 16};
        apptest::moveTo(x, y);
        apptest::ScreenPart before, after;
        if (!settled(box, before))
            return "the box's picture never held still";
        if (attempt == 0)
            tickedLook = before;
        else if (apptest::changedShare(tickedLook, before) > 0.0)
            return "";
        apptest::clickAt(x, y);
        apptest::waitFor([&] { return apptest::grabScreen(box, after) && apptest::changedShare(before, after) > 0.0; },
                         15s, 50ms);
        if (!settled(box, after))
            return "the box's picture never held still after the click";
        Rect areaAfter;
        const bool stayed = apptest::windowArea(window, areaAfter) && areaAfter.x == area.x && areaAfter.y == area.y;
        if (stayed && apptest::changedShare(before, after) > 0.0)
            return "";
    }
    return "three clicks left the box's picture as it was";
}

class PreferencesOnScreen : public SpawnedProgramTest {};

TEST_F(PreferencesOnScreen, AnOptionUntickedInTheWindowIsSavedWhenTheProgramEnds)
{
    int boxX = 0, boxY = 0, width = 0, height = 0;
    ASSERT_TRUE(measureShowHints(boxX, boxY, width, height)) << "the window could not be measured";

    std::string window;
    Rect area;
    ASSERT_TRUE(start(window, area)) << "no finished main window";
    const auto controls =
        apptest::dumpSkinControls(NORVIK_SKINDUMP, NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml");
    ASSERT_EQ(controls.count("cfg/-1"), 1u);
    const Rect button = controls.at("cfg/-1");
    xdotool({"windowactivate", "--sync", window});
    apptest::clickAt(area.x + button.centreX(), area.y + button.centreY());

    std::vector<std::string> shown;
    ASSERT_TRUE(apptest::waitFor([&] { return !(shown = visibleWindowsNamed("Preferences")).empty(); }, 20s, 50ms))
        << "the options window did not open";
    Rect options;
    ASSERT_TRUE(apptest::windowArea(shown[0], options));
    EXPECT_EQ(options.width, width) << "the window is laid out otherwise than measured";
    EXPECT_EQ(options.height, height);
    xdotool({"windowactivate", "--sync", shown[0]});
    ASSERT_EQ(untickShowHints(shown[0], boxX, boxY), "");

    // The close box, as the window manager gives it. A busy window manager may not yet have
    // given the window the focus the key needs, so the window is activated and the key sent again
    // while the window stays.
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        xdotool({"windowactivate", "--sync", shown[0]});
        xdotool({"key", "--clearmodifiers", "alt+F4"});
        closed = apptest::waitFor([&] { return visibleWindowsNamed("Preferences").empty(); }, 20s, 50ms);
    }
    ASSERT_TRUE(closed) << "the options window did not close";
    EXPECT_NE(preferences().find("<pref name=\"ShowHints\" value=\"0\""), std::string::npos)
        << "closing the window saves";

    ASSERT_EQ(close(window), "");
    EXPECT_NE(preferences().find("<pref name=\"ShowHints\" value=\"0\""), std::string::npos) << preferences();
}

}  // namespace
