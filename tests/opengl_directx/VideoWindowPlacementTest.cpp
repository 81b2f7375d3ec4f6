/*
 * Runs placeVideoWindow over a table of desktop layouts, each expecting either the wanted corner
 * back or a spot beside, below or least covered by the main window.
 */
#include <gtest/gtest.h>

#include <vector>

#include "opengl_directx/ZBVideoWindowPlacement.h"

namespace {

const wxRect kScreen(0, 0, 1920, 1080);
// Starts at x 1920, where kScreen ends, so the two screens touch without a gap.
const wxRect kSecondScreen(1920, 0, 1280, 720);
// Expected corners depend on this size: 1000 - 504 gives 496, and 1080 - 301 gives 779.
const wxSize kVideo(504, 301);

TEST(VideoWindowPlacement, ThePlaceAskedForStandsUnlessItCoversTheMainWindow)
{
    struct Case {
        const char* what;
        wxPoint wanted;
        wxRect main;
        std::vector<wxRect> screens;
        // Top-left corner. In the mostly covered row, the bottom spot overlaps 504 x 221 = 111384
        // pixels and the right edge 384 x 301 = 115584, so the bottom is expected.
        wxPoint expected;
    } cases[] = {
        {"clear of the main window: kept", {1300, 400}, {0, 0, 1280, 800}, {kScreen}, {1300, 400}},
        {"the old default over the main window's tabs: beside it", {16, 100}, {0, 0, 1280, 800}, {kScreen},
         {1280, 0}},
        {"no room to the right: to the left", {700, 100}, {1000, 0, 920, 800}, {kScreen}, {496, 0}},
        {"no room beside: below", {100, 100}, {0, 0, 1900, 700}, {kScreen}, {0, 700}},
        {"a second screen takes it first", {16, 100}, {0, 0, 1280, 800}, {kScreen, kSecondScreen}, {1920, 0}},
        {"kept on the second screen where the user put it", {2000, 300}, {0, 0, 1280, 800},
         {kScreen, kSecondScreen}, {2000, 300}},
        {"half over the screen's edge, where the user left it: kept", {1600, 400}, {0, 0, 1280, 800}, {kScreen},
         {1600, 400}},
        {"a place on a screen that is gone: beside the main window", {4000, 300}, {0, 0, 1280, 800}, {kScreen},
         {1280, 0}},
        {"a main window filling the screen: the place asked for (all overlap alike)", {16, 100},
         {0, 0, 1920, 1080}, {kScreen}, {16, 100}},
        {"mostly covered: the least overlap", {16, 100}, {0, 0, 1800, 1000}, {kScreen}, {0, 779}},
        {"no screens known: the place asked for", {16, 100}, {0, 0, 1280, 800}, {}, {16, 100}},
    };
    // EXPECT lets the remaining rows run after a mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(placeVideoWindow(wxRect(c.wanted, kVideo), c.main, c.screens), c.expected) << c.what;
}

}  // namespace
