// The program in this process with its real window on a private X server: two clips of different
// colours play on the decks. While deck B is still empty, its side of the preview is black until a
// shader picked in the shader drop-down fills it, and black again with "No shader". The video crossfader, moved with the pointer, moves the mixed
// preview from the first deck's colour to the second's; half way the video window shows the blend
// of its golden picture, and a video recording started from the recording menu holds it too. The
// effect and the transition picked in their drop-downs give the window their golden pictures, an
// enabled red text of the overlay page shows over the preview, and closing writes the page back.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>

#include "main_dj/deck/DeckLoading.h"
#include "main_dj/shell/NorvikDecksApp.h"
#include "tests/app/InProcessProgram.h"
#include "tests/app/ProgramSupport.h"
#include "tests/common/TempFolder.h"
#include "tests/soundio/JackServer.h"
#include "tests/support/RunQuietly.h"
#include "tests/support/Screenshot.h"

using namespace std::chrono_literals;
using apptest::Rect;
using apptest::clickAt;
using apptest::moveTo;
using apptest::xdotool;

namespace {

// As xdotool's search pattern (a regular expression) names the video window's title.
constexpr const char* kVideoWindowTitle = "Video \\(double-click/ESC for full-screen\\)";
// The panel tabs of the top bar (the skin dump leaves the tabs out).
constexpr Rect panelTab(int index) { return Rect{10 + index * (72 + 6), 7, 72, 26}; }
constexpr Rect kVideoTab = panelTab(2), kRecordTab = panelTab(4);
// The video window where it covers none of the main window's controls the test uses.
constexpr int kVideoWindowX = 1400, kVideoWindowY = 790;
// The overlay page's only entry: a large red text in the middle of the picture.
constexpr const char* kOverlayPage =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    "<!-- as the test wrote it -->\n"
    "<overlays version=\"1\">\n"
    "<overlay index=\"1\" enabled=\"1\" type=\"text\" nametext=\"RED RED\" file=\"\" font=\"DejaVu Sans\" "
    "fontstyle=\"bold\" fontsize=\"96\" align=\"center\" cr=\"1\" cg=\"0\" cb=\"0\" opacity=\"1\" posx=\"0.5\" "
    "posy=\"0.5\" width=\"0.8\" height=\"0.4\" rotation=\"0\" />\n"
    "</overlays>\n";

// A clip of one flat colour with a tone under it, long enough to play through the test.
bool makeClip(const std::string& file, const std::string& colour)
{
    return runQuietly({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "color=c=" + colour + ":s=320x180:r=25:d=120",
                       "-f", "lavfi", "-i", "sine=frequency=440:duration=120", "-c:v", "mpeg4", "-q:v", "2", "-c:a",
                       "aac", "-shortest", file});
}

struct Colour {
    int r = 0, g = 0, b = 0;
};
Colour colourAt(const apptest::ScreenPart& part, int x, int y)
{
    const size_t at = (size_t(y) * size_t(part.area.width) + size_t(x)) * 3;
    return {part.rgb[at], part.rgb[at + 1], part.rgb[at + 2]};
}
// The colour at the centre of a part of the screen.
Colour centreColour(const Rect& area)
{
    apptest::ScreenPart part;
    if (!apptest::grabScreen(area, part) || part.rgb.empty())
        return {};
    return colourAt(part, area.width / 2, area.height / 2);
}
bool isRed(const Colour& c) { return c.r > 180 && c.g < 80 && c.b < 80; }
bool isBlue(const Colour& c) { return c.b > 180 && c.r < 80 && c.g < 80; }
std::string describe(const Colour& c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}
// How many pixels of a part of the screen have the colour; -1 when the screen cannot be read.
int pixelsWhere(const Rect& area, bool (*colour)(const Colour&))
{
    apptest::ScreenPart part;
    if (!apptest::grabScreen(area, part) || part.rgb.empty())
        return -1;
    int count = 0;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            count += colour(colourAt(part, x, y)) ? 1 : 0;
    return count;
}
bool isLit(const Colour& c) { return c.r + c.g + c.b > 60; }
// The share of a part of the screen's pixels that are not (nearly) black; not a number when the
// screen cannot be read, so that neither "black" nor "lit" holds then.
double litShare(const Rect& area)
{
    const int lit = pixelsWhere(area, isLit);
    return lit < 0 ? std::nan("") : double(lit) / double(area.width * area.height);
}
int redPixels(const Rect& area)
{
    return std::max(pixelsWhere(area, isRed), 0);
}

// The picture of a recorded video at a time, scaled to width x height by ffmpeg.
RgbaPicture recordedPicture(const std::string& file, double seconds, int width, int height)
{
    const std::string raw = file + ".rgba";
    RgbaPicture picture;
    if (!runQuietly({"ffmpeg", "-nostdin", "-y", "-ss", std::to_string(seconds), "-i", file, "-frames:v", "1", "-vf",
                     "scale=" + std::to_string(width) + ":" + std::to_string(height), "-f", "rawvideo", "-pix_fmt",
                     "rgba", raw}))
        return picture;
    const std::string bytes = TempFolder::read(raw);
    if (bytes.size() != size_t(width) * size_t(height) * 4)
        return picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(bytes.begin(), bytes.end());
    return picture;
}

std::string preferences(const std::string& overlayPage)
{
    const auto pref = [](const std::string& name, const std::string& value, int type) {
        return "\t<pref name=\"" + name + "\" value=\"" + value + "\" type=\"" + std::to_string(type) + "\" />\n";
    };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preferences version=\"100\">\n" +
           pref("AudioDevice", "system", 3) + pref("ShowHints", "0", 1) +
           pref("VideoX", std::to_string(kVideoWindowX), 1) + pref("VideoY", std::to_string(kVideoWindowY), 1) +
           pref("CurrentOverlaysFilename", overlayPage, 3) + pref("CurrentOverlaysVisible", "0", 1) +
           "</preferences>\n";
}

}  // namespace

TEST(VideoMixOnScreen, TheVideoCrossfaderEffectsTransitionsAndOverlaysReachTheVideoWindowAndTheRecording)
{
    ASSERT_EQ(InProcessProgram::desktop().problem(), "");
    TempFolder temp;
    const std::string red = temp / "red.mp4", blue = temp / "blue.mp4";
    ASSERT_TRUE(makeClip(red, "red")) << "ffmpeg could not make the red clip";
    ASSERT_TRUE(makeClip(blue, "blue")) << "ffmpeg could not make the blue clip";
    // The JACK server's dummy driver is the sound card: the decks' clocks run, and their pictures
    // with them.
    jacktools::DummyServer jack(44100, 128);
    ASSERT_TRUE(jack.ready) << "the JACK server did not start";
    const std::string overlayPage = temp / "pages/red.xml";
    temp.write("pages/red.xml", kOverlayPage);
    temp.write("data/KOVA-QUA3/Settings/preferences.xml", preferences(overlayPage));
    const std::string recording = temp / "recorded.mp4";
    InProcessProgram program(temp);
    ASSERT_TRUE(program.start());
    NorvikDecksApp* app = program.app;
    LoopDialogAnswers answers;
    setDialogHandler(&answers);
    std::atomic<int> menusOpened{0};
    program.countMenusOpened(menusOpened);

    std::string failure;
    std::string mismatch;
    std::thread user([&] {
        const auto fail = [&](const std::string& why) {
            failure = why;
            app->CallAfter([app] { app->mainWindow->close(true); });
        };
        std::string window;
        Rect area;
        if (const std::string why = program.waitUntilStarted(window, area, &answers); !why.empty())
            return fail(why);
        const auto controls =
            apptest::dumpSkinControls(NORVIK_SKINDUMP, NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml");
        for (const char* name : {"video_preview/-1", "cf_video/-1", "dropdown_video_fx/0", "dropdown_video_transition/-1", "dropdown_video_shader/-1",
                                 "enable_video/-1", "enable_video_overlays/-1", "recording/-1", "deck_play_pause/0",
                                 "deck_play_pause/1"})
            if (!controls.count(name))
                return fail(std::string(name) + " is missing from the skin dump");
        const auto onScreen = [&](const char* name) {
            const Rect control = controls.at(name);
            return Rect{area.x + control.x, area.y + control.y, control.width, control.height};
        };
        const auto click = [&](const Rect& target) {
            xdotool({"windowactivate", "--sync", window});
            clickAt(target.centreX(), target.centreY());
            moveTo(5, 5);
        };

        // A clip goes on a deck as a load from the library would put it there.
        const auto load = [&](const std::string& clip, int deck) {
            auto loaded = std::make_shared<std::atomic<bool>>(false);
            app->CallAfter([clip, deck, loaded] {
                loadTrackIntoDeck(ZBString(clip.c_str()), ZBString(), nullptr, deck, 0.0f);
                *loaded = true;
            });
            return apptest::waitFor([loaded] { return loaded->load(); }, 20s, 10ms);
        };
        // The pointer opens a drop-down's list; the keys pick the item that many steps down.
        const auto pick = [&](const char* dropDown, int downs) {
            const int before = menusOpened.load();
            click(onScreen(dropDown));
            if (!apptest::waitFor([&] { return menusOpened.load() > before; }, 20s, 20ms))
                return false;
            xdotool({"key", "--repeat", std::to_string(downs), "Down"});
            xdotool({"key", "Return"});
            return true;
        };

        // Deck A plays alone first; the video panel shows the preview and the video crossfader.
        if (!load(red, 0))
            return fail("the red clip was not loaded");
        click(onScreen("deck_play_pause/0"));
        click(Rect{area.x + kVideoTab.x, area.y + kVideoTab.y, kVideoTab.width, kVideoTab.height});
        const Rect preview = onScreen("video_preview/-1");
        const Rect fader = onScreen("cf_video/-1");
        // A click on the track away from the fader's cursor puts the cursor's middle under the
        // pointer: at either end of the track, the end; in the middle, half way.
        const Rect deckA{fader.x, fader.y, 4, fader.height}, deckB{fader.x + fader.width - 4, fader.y, 4, fader.height};
        // A second press on the fader within half a second is a double click, which puts it back
        // in the middle: presses come at most every 0.6 s until the preview shows the spot's mix.
        const auto moveFader = [&](const Rect& spot, const std::function<bool()>& arrived) {
            const auto pressAndLook = [&] {
                click(spot);
                return apptest::waitFor(arrived, 600ms, 50ms);
            };
            return apptest::waitFor(pressAndLook, 30s, 10ms);
        };

        // The panel shows once the tab's click is handled, the clip's colour once deck A plays.
        Colour seen;
        if (!apptest::waitFor([&] { return (seen = centreColour(preview)).r > 40; }, 30s, 50ms))
            return fail("the preview does not show deck A's clip: " + describe(seen));
        // The empty deck B's side is black until a shader, the first in its drop-down, fills it.
        if (!moveFader(deckB, [&] { return litShare(preview) < 0.001; }))
            return fail("with the video crossfader at the empty deck B the preview is not black");
        if (!pick("dropdown_video_shader/-1", 2))
            return fail("the click on the shader drop-down opened no menu");
        if (!apptest::waitFor([&] { return litShare(preview) > 0.01; }, 30s, 50ms))
            return fail("the shader does not fill the empty deck B's side");
        // "No shader" again: deck B's side goes black before its clip is loaded.
        if (!pick("dropdown_video_shader/-1", 1))
            return fail("the click on the shader drop-down opened no menu");
        if (!apptest::waitFor([&] { return litShare(preview) < 0.001; }, 30s, 50ms))
            return fail("with no shader the empty deck B's side is not black again");
        // Then deck B plays its clip too.
        if (!load(blue, 1))
            return fail("the blue clip was not loaded");
        click(onScreen("deck_play_pause/1"));
        const auto showsRed = [&] { return isRed(seen = centreColour(preview)); };
        const auto showsBlue = [&] { return isBlue(seen = centreColour(preview)); };
        if (!moveFader(deckA, showsRed))
            return fail("with the video crossfader at deck A the preview is not red: " + describe(seen));
        if (!moveFader(deckB, showsBlue))
            return fail("with the video crossfader at deck B the preview is not blue: " + describe(seen));
        if (!moveFader(deckA, showsRed))
            return fail("back at deck A the preview is not red again: " + describe(seen));

        // Half way; the screen button opens the video window beside the main window.
        const auto mixed = [&] {
            seen = centreColour(preview);
            return seen.r > 100 && seen.b > 30;
        };
        if (!moveFader(fader, mixed))
            return fail("half way the preview does not mix the clips: " + describe(seen));
        click(onScreen("enable_video/-1"));
        std::string videoWindow;
        Rect videoArea;
        if (!apptest::waitFor(
                [&] {
                    const std::vector<std::string> found = apptest::windowsNamed(kVideoWindowTitle);
                    return !found.empty() && apptest::windowArea(videoWindow = found.front(), videoArea) &&
                           videoArea.width > 0;
                },
                30s, 50ms))
            return fail("the screen button opened no video window");
        const auto videoPicture = [&] {
            apptest::ScreenPart part;
            apptest::grabScreen(videoArea, part);
            return apptest::pictureOf(part);
        };
        const std::string halfWay = NORVIK_TEST_DATA_DIR "/video_mix_half_way.png";
        if (!(mismatch = apptest::matchGolden(videoPicture, halfWay, 30s)).empty())
            return fail("half way the video window is not its golden picture");

        // A video recording from the recording menu (right-click on the record button) while the
        // picture stays half way; the record button stops it.
        click(Rect{area.x + kRecordTab.x, area.y + kRecordTab.y, kRecordTab.width, kRecordTab.height});
        const Rect record = onScreen("recording/-1");
        answers.queueAnswer({true, -1, recording, {}, {}});
        const int menusBefore = menusOpened.load();
        xdotool({"windowactivate", "--sync", window});
        moveTo(record.centreX(), record.centreY());
        xdotool({"click", "3"});
        if (!apptest::waitFor([&] { return menusOpened.load() > menusBefore; }, 20s, 20ms))
            return fail("the right-click on the record button opened no menu");
        // Record audio, Start broadcasting, (a line), then the video sizes: 1280 x 720 is the third.
        xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Return"});
        moveTo(5, 5);
        const auto recordedBytes = [&] {
            std::error_code error;
            const auto size = std::filesystem::file_size(recording, error);
            return error ? 0 : size;
        };
        if (!apptest::waitFor([&] { return recordedBytes() > 100'000; }, 60s, 100ms))
            return fail("the video recording did not grow (" + std::to_string(recordedBytes()) + " bytes)");
        click(record);
        RgbaPicture recorded;
        if (!apptest::waitFor(
                [&] {
                    recorded = recordedPicture(recording, 1.0, videoArea.width, videoArea.height);
                    return !recorded.rgba.empty();
                },
                30s, 200ms))
            return fail("ffmpeg decoded no picture of the recording");
        if (!(mismatch = checkAgainstGolden(recorded, halfWay)).empty())
            return fail("the recording does not hold the golden picture");

        // "Invert", the fourth effect, picked in deck A's drop-down; then "Cut", the second
        // transition. Each gives the window its golden picture (the cut's exact middle is a
        // matter of one step of the fader, so it is checked away from it).
        click(Rect{area.x + kVideoTab.x, area.y + kVideoTab.y, kVideoTab.width, kVideoTab.height});
        if (!pick("dropdown_video_fx/0", 4))
            return fail("the click on deck A's effect drop-down opened no menu");
        if (!(mismatch = apptest::matchGolden(videoPicture, NORVIK_TEST_DATA_DIR "/video_mix_invert.png", 30s))
                 .empty())
            return fail("with Invert on deck A the video window is not its golden picture");
        // Three quarters of the way to deck B: a fade would still show both clips, the cut deck B's alone.
        click(Rect{fader.x + fader.width * 3 / 4 - 2, fader.y, 4, fader.height});
        if (!pick("dropdown_video_transition/-1", 2))
            return fail("the click on the transition drop-down opened no menu");
        if (!(mismatch = apptest::matchGolden(videoPicture, NORVIK_TEST_DATA_DIR "/video_mix_cut.png", 30s)).empty())
            return fail("with the Cut transition the video window is not its golden picture");

        // At deck B the preview is blue; the overlays switch shows the page's red text over it.
        if (!moveFader(deckB, showsBlue))
            return fail("at deck B the preview is not blue: " + describe(seen));
        if (redPixels(preview) != 0)
            return fail("red shows over the preview before the overlays are switched on");
        click(onScreen("enable_video_overlays/-1"));
        if (!apptest::waitFor([&] { return redPixels(preview) > 50; }, 30s, 50ms))
            return fail("the overlay page's red text does not show over the preview");

        app->CallAfter([app] { app->mainWindow->close(true); });
    });
    program.runUntilClosed(user);
    setDialogHandler(nullptr);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(mismatch, "");
    // Closing wrote the page back: the test's comment is gone, the entry is kept.
    const std::string page = TempFolder::read(overlayPage);
    EXPECT_EQ(page.find("as the test wrote it"), std::string::npos) << page;
    EXPECT_NE(page.find("RED RED"), std::string::npos) << page;
}
