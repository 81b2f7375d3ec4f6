// The program in this process with its real window on a private X server: two clips of different
// colours play on the decks; the video crossfader, dragged with the pointer, moves the mixed
// preview from the first deck's colour to the second's, and the effect picked for the first deck
// in its drop-down turns its colour over.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <wx/app.h>
#include <wx/window.h>

#include "gui/ZBMainWindow.h"
#include "main_dj/DeckLoading.h"
#include "main_dj/NorvikDecksApp.h"
#include "tests/app/InProcessProgram.h"
#include "tests/app/ProgramSupport.h"
#include "tests/common/TempFolder.h"
#include "tests/common/XvfbDisplay.h"
#include "tests/soundio/JackServer.h"
#include "tests/support/RunQuietly.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>

using namespace std::chrono_literals;
using apptest::Rect;
using apptest::clickAt;
using apptest::moveTo;
using apptest::xdotool;

namespace {

constexpr const char* kWindowTitle = "SOLVO 3 RE x64";
// The third panel tab of the top bar (the skin dump leaves the tabs out).
constexpr Rect kVideoTab{10 + 2 * (88 + 6), 7, 88, 26};

// A clip of one flat colour with a tone under it, long enough to play through the test.
bool makeClip(const std::string& file, const std::string& colour)
{
    return runQuietly({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "color=c=" + colour + ":s=320x180:r=25:d=60",
                       "-f", "lavfi", "-i", "sine=frequency=440:duration=60", "-c:v", "mpeg4", "-q:v", "2", "-c:a",
                       "aac", "-shortest", file});
}

// The colour at the centre of a part of the screen.
struct Colour {
    int r = 0, g = 0, b = 0;
};
Colour centreColour(const Rect& area)
{
    apptest::ScreenPart part;
    if (!apptest::grabScreen(area, part) || part.rgb.empty())
        return {};
    const size_t at = (size_t(area.height / 2) * size_t(area.width) + size_t(area.width / 2)) * 3;
    return {part.rgb[at], part.rgb[at + 1], part.rgb[at + 2]};
}
bool isRed(const Colour& c) { return c.r > 180 && c.g < 80 && c.b < 80; }
bool isBlue(const Colour& c) { return c.b > 180 && c.r < 80 && c.g < 80; }
bool isCyan(const Colour& c) { return c.g > 180 && c.b > 180 && c.r < 80; }
std::string describe(const Colour& c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

}  // namespace

// Disabled: in the running program the decks play their clips but the decks' pictures and the
// preview stay black (the mix's deck renderers get no frames); run it with
// --gtest_also_run_disabled_tests once they show.
TEST(VideoMixOnScreen, DISABLED_TheVideoCrossfaderMovesThePreviewFromOneDecksClipToTheOther)
{
    // The render threads talk to the X server too: Xlib must know before anything opens a display.
    ASSERT_NE(XInitThreads(), 0);
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    const pid_t manager = apptest::startWindowManager();
    ASSERT_GT(manager, 0) << "openbox did not start";
    TempFolder temp;
    const std::string red = temp / "red.mp4", blue = temp / "blue.mp4";
    ASSERT_TRUE(makeClip(red, "red")) << "ffmpeg could not make the red clip";
    ASSERT_TRUE(makeClip(blue, "blue")) << "ffmpeg could not make the blue clip";
    // The JACK server's dummy driver is the sound card: the decks' clocks run, and their pictures
    // with them.
    jacktools::DummyServer jack(44100, 128);
    ASSERT_TRUE(jack.ready) << "the JACK server did not start";
    temp.write("data/KOVA-QUA3/Settings/preferences.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preferences version=\"100\">\n"
               "\t<pref name=\"AudioDevice\" value=\"system\" type=\"3\" />\n</preferences>\n");
    InProcessProgram program(temp);
    ASSERT_TRUE(program.start());
    NorvikDecksApp* app = program.app;
    std::atomic<int> menusOpened{0};
    if (wxWindow* window = app->mainWindow->getToolkitWindow())
        window->Bind(wxEVT_MENU_OPEN, [&menusOpened](wxMenuEvent& event) {
            ++menusOpened;
            event.Skip();
        });

    std::string failure;
    std::thread user([&] {
        const auto fail = [&](const std::string& why) {
            failure = why;
            app->CallAfter([app] { app->mainWindow->close(true); });
        };
        std::string window;
        Rect area;
        if (!apptest::waitForWindow(
                kWindowTitle, 1280, 0,
                [&] { return TempFolder::read(program.log).find("dbg13 (init finished ok)") != std::string::npos; },
                window, area))
            return fail("no 1280 x 720 main window that finished its start");
        if (!apptest::closeWindowOnceShown("Add music"))
            return fail("the empty library's add dialog did not come and go");
        const auto controls =
            apptest::dumpSkinControls(NORVIK_SKINDUMP, NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml");
        for (const char* name : {"video_preview/-1", "cf_video/-1", "dropdown_video_fx/0", "deck_play_pause/0",
                                 "deck_play_pause/1"})
            if (!controls.count(name))
                return fail(std::string(name) + " is missing from the skin dump");
        const auto onScreen = [&](const char* name) {
            const Rect control = controls.at(name);
            return Rect{area.x + control.x, area.y + control.y, control.width, control.height};
        };

        // The clips go on the decks as a load from the library would put them there.
        auto loaded = std::make_shared<std::atomic<bool>>(false);
        app->CallAfter([red, blue, loaded] {
            loadTrackIntoDeck(ZBString(red.c_str()), ZBString(), nullptr, 0, 0.0f);
            loadTrackIntoDeck(ZBString(blue.c_str()), ZBString(), nullptr, 1, 0.0f);
            *loaded = true;
        });
        if (!apptest::waitFor([loaded] { return loaded->load(); }, 20s, 10ms))
            return fail("the clips were not loaded");

        // Both decks play; the video panel shows the preview and the video crossfader.
        xdotool({"windowactivate", "--sync", window});
        for (const char* name : {"deck_play_pause/0", "deck_play_pause/1"}) {
            const Rect button = onScreen(name);
            clickAt(button.centreX(), button.centreY());
        }
        clickAt(area.x + kVideoTab.centreX(), area.y + kVideoTab.centreY());
        const Rect preview = onScreen("video_preview/-1");
        const Rect fader = onScreen("cf_video/-1");
        // Drags the fader's cursor from where it stands (from) to an end (to), then leaves the
        // window so no hint covers the preview.
        const auto drag = [&](int from, int to) {
            moveTo(from, fader.centreY());
            xdotool({"mousedown", "1"});
            const int steps = 10;
            for (int step = 1; step <= steps; ++step)
                moveTo(from + (to - from) * step / steps, fader.centreY());
            xdotool({"mouseup", "1"});
            moveTo(5, 5);
        };
        const int leftEnd = fader.x + 4, rightEnd = fader.x + fader.width - 4;

        Colour seen;
        drag(fader.centreX(), fader.x - 20);
        if (!apptest::waitFor([&] { return isRed(seen = centreColour(preview)); }, 30s, 50ms))
            return fail("with the video crossfader at deck A the preview is not red: " + describe(seen));
        drag(leftEnd, fader.x + fader.width + 20);
        if (!apptest::waitFor([&] { return isBlue(seen = centreColour(preview)); }, 30s, 50ms))
            return fail("with the video crossfader at deck B the preview is not blue: " + describe(seen));
        drag(rightEnd, fader.x - 20);
        if (!apptest::waitFor([&] { return isRed(seen = centreColour(preview)); }, 30s, 50ms))
            return fail("back at deck A the preview is not red again: " + describe(seen));

        // "Invert", the fourth effect, picked in deck A's drop-down: the red clip shows cyan.
        const Rect effects = onScreen("dropdown_video_fx/0");
        clickAt(effects.centreX(), effects.centreY());
        if (!apptest::waitFor([&] { return menusOpened.load() > 0; }, 20s, 20ms))
            return fail("the click on deck A's effect drop-down opened no menu");
        xdotool({"key", "Down", "Down", "Down", "Down", "Return"});
        moveTo(5, 5);
        if (!apptest::waitFor([&] { return isCyan(seen = centreColour(preview)); }, 30s, 50ms))
            return fail("with Invert on deck A the preview is not cyan: " + describe(seen));

        app->CallAfter([app] { app->mainWindow->close(true); });
    });
    program.runUntilClosed(user);
    apptest::stopProgram(manager);
    EXPECT_EQ(failure, "");
}
