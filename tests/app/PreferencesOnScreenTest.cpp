// The program on a private X server, driven by xdotool: the skin's preferences button opens the
// options window, a click unticks "Show Hints", the window's close box closes it, and the choice
// is in the settings file once the program has ended.

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/init.h>

#include <string>
#include <vector>

#include "gui/PreferencesIds.h"
#include "gui/ZBPreferencesDialog.h"
#include "main_dj/PreferencesDialogLink.h"
#include "main_dj/PreferencesDialogPruning.h"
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

// Where the "Show Hints" box sits in the options window: the same window built and shown in this
// process, on the same display with the same fonts, pruned as the program prunes it. The box's
// centre relative to the window's drawable area, and that area's size.
bool measureShowHints(int& x, int& y, int& width, int& height)
{
    wxApp::SetInstance(new wxApp);
    static char name[] = "measure";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    if (!wxEntryStart(argc, argv))
        return false;
    bool found = false;
    {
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
        if (auto* box = dynamic_cast<wxCheckBox*>(dialog->FindWindow(kPrefsShowHintsId))) {
            const wxPoint origin = dialog->ClientToScreen(wxPoint(0, 0));
            const wxRect rect = box->GetScreenRect();
            // The box itself sits at the start of the control, before its label.
            x = rect.x - origin.x + 8;
            y = rect.y - origin.y + rect.height / 2;
            dialog->GetClientSize(&width, &height);
            found = true;
        }
        dialog->Destroy();
        wxTheApp->ProcessIdle();
    }
    wxEntryCleanup();
    return found;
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
    apptest::clickAt(options.x + boxX, options.y + boxY);

    // The close box, as the window manager gives it.
    xdotool({"key", "--clearmodifiers", "alt+F4"});
    ASSERT_TRUE(apptest::waitFor([&] { return visibleWindowsNamed("Preferences").empty(); }, 20s, 50ms))
        << "the options window did not close";
    EXPECT_NE(preferences().find("<pref name=\"ShowHints\" value=\"0\""), std::string::npos)
        << "closing the window saves";

    ASSERT_EQ(close(window), "");
    EXPECT_NE(preferences().find("<pref name=\"ShowHints\" value=\"0\""), std::string::npos) << preferences();
}

}  // namespace
