// The program in this process on a private X server with two screens side by side: a script's
// request for the second monitor by name opens a real extra window full screen, its close
// removes it, and the main window's close and full-screen buttons take real clicks (the close
// asks first; "no" keeps the window).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "common/ZBDialogAnswers.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBRenderDeviceEnumerator.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/ExtraScreens.h"
#include "main_dj/shell/NorvikDecksApp.h"
#include "opengl_directx/ZBMonitorSource.h"
#include "opengl_directx/ZBRenderDeviceEnumeratorD3D11.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "tests/app/InProcessProgram.h"
#include "tests/app/ProgramSupport.h"
#include "tests/common/TempFolder.h"

using namespace std::chrono_literals;
using apptest::Rect;

namespace {

constexpr const char* kScreenName = "booth";

// The first window of exactly that title, as xdotool names it; "" when none.
std::string findWindow(const std::string& title)
{
    const std::vector<std::string> windows = apptest::windowsNamed(title);
    return windows.empty() ? std::string() : windows.front();
}

// The two screens the server joins, as GDK lists monitors that name no model.
class XineramaScreens : public ZBMonitorSource {
public:
    std::vector<ZBMonitorInfo> monitors() override
    {
        ZBMonitorInfo first, second;
        first.deviceName = "DISPLAY1", first.width = apptest::kTestScreenWidth;
        first.height = apptest::kTestScreenHeight, first.primary = true;
        second.deviceName = "DISPLAY2", second.x = apptest::kTestScreenWidth, second.width = apptest::kTestScreenWidth;
        second.height = apptest::kTestScreenHeight;
        return {first, second};
    }
};

class Heard {
public:
    void hear(const char* name)
    {
        std::lock_guard<std::mutex> guard(lock);
        names.emplace_back(name);
    }
    bool holds(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const std::string& n : names)
            if (n == name)
                return true;
        return false;
    }

private:
    std::mutex lock;
    std::vector<std::string> names;
};

Heard& heard()
{
    static Heard instance;
    return instance;
}

}  // namespace

TEST(ExtraScreenOnScreen, AScriptOpensAnExtraWindowAndTheWindowButtonsTakeClicks)
{
    ASSERT_EQ(InProcessProgram::desktop().problem(), "");
    TempFolder temp;
    InProcessProgram program(temp);

    setControlCallbackObserver([](const char* name, int32_t, int32_t, int32_t, ZBDrawNode*) { heard().hear(name); });
    ASSERT_TRUE(program.start());
    NorvikDecksApp* app = program.app;
    LoopDialogAnswers answers;
    setDialogHandler(&answers);

    // GDK 3 lists monitors through RandR only, and Xvfb gives RandR a single output however many
    // screens Xinerama joins, so GDK (and the window manager) see one monitor, the first screen.
    // The program's screen list is given Xinerama's two screens as GDK would list them on a
    // desktop that has two (no model names).
    ZBRenderDeviceEnumerator::replaceInstance(std::make_unique<ZBRenderDeviceEnumeratorD3D11>(
        ZBRenderDeviceEnumeratorD3D11::FactoryMaker{}, std::make_shared<XineramaScreens>()));
    ZBRenderDeviceEnumerator* screens = ZBRenderDeviceEnumerator::getInstance(1);
    ASSERT_NE(screens, nullptr);
    ASSERT_EQ(screens->getScreenCount(), 2);
    std::string second;
    int32_t width = 0, height = 0, x = 0, y = 0;
    ASSERT_TRUE(screens->getScreenInfo(1, second, width, height, x, y));
    ASSERT_EQ(second, "DISPLAY2");

    std::string failure;
    std::atomic<bool> opened{false};
    std::atomic<bool> closedByScript{false};
    std::thread user([&] {
        const auto fail = [&](const std::string& why) {
            failure = why;
            app->CallAfter([app] { app->mainWindow->close(true); });
        };
        std::string window;
        Rect area;
        if (const std::string why = program.waitUntilStarted(window, area, &answers); !why.empty())
            return fail(why);

        // A script asks for the second monitor by its name. The window manager knows one monitor
        // only (see above), so full screen covers that one.
        app->CallAfter([&] { opened = openExtraScreen(kScreenName, second); });
        std::string extra;
        Rect extraArea;
        if (!apptest::waitFor(
                [&] {
                    extra = findWindow(kScreenName);
                    return !extra.empty() && apptest::windowArea(extra, extraArea) && extraArea.width == apptest::kTestScreenWidth &&
                           extraArea.height == apptest::kTestScreenHeight;
                },
                30s, 50ms))
            return fail("the extra window did not open full screen (" + std::to_string(extraArea.width) + " x " +
                        std::to_string(extraArea.height) + ")");
        // Closed by the script: the window goes and the screen is forgotten.
        app->CallAfter([&] { closedByScript = closeExtraScreen(kScreenName, true) && getExtraScreens().empty(); });
        if (!apptest::waitFor([&] { return findWindow(kScreenName).empty(); }, 20s, 50ms))
            return fail("the script's close left the extra window open");

        const auto controls =
            apptest::dumpSkinControls(NORVIK_SKINDUMP, NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml");
        if (!controls.count("close/-1") || !controls.count("maximize/-1"))
            return fail("the default skin has no close or maximize button");
        const auto click = [&](const Rect& control) {
            apptest::xdotool({"windowactivate", "--sync", window});
            apptest::clickAt(area.x + control.centreX(), area.y + control.centreY());
        };

        // Close asks; the answer "no" keeps the program.
        answers.queueAnswer({});
        click(controls.at("close/-1"));
        if (!apptest::waitFor([&] { return answers.questions().size() > 1; }, 20s, 20ms))
            return fail("the close button asked nothing");
        if (!heard().holds("FClose"))
            return fail("the click did not reach FClose");
        if (findWindow(InProcessProgram::kMainWindowTitle).empty())
            return fail("the main window went although the answer was no");

        // Full screen as the toolkit holds it: the window manager here keeps a window of a fixed
        // skin size at that size.
        click(controls.at("maximize/-1"));
        // Shared: an asked state may arrive after this thread has gone.
        const auto state = std::make_shared<std::atomic<int>>(-1);
        const auto fullScreen = [&] {
            app->CallAfter([app, state] {
                if (app->mainWindow)
                    *state = app->mainWindow->setFullScreen(2) ? 1 : 0;
            });
            return state->load() == 1;
        };
        if (!apptest::waitFor(fullScreen, 20s, 100ms) || !heard().holds("FMaximize"))
            return fail("maximize did not make the main window full screen");
        app->CallAfter([app] { app->mainWindow->close(true); });
    });
    program.runUntilClosed(user);
    setDialogHandler(nullptr);
    setControlCallbackObserver(nullptr);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(opened);
    EXPECT_TRUE(closedByScript);
    const std::vector<ZBDialogQuestion> questions = answers.questions();
    ASSERT_GE(questions.size(), 2u);
    EXPECT_EQ(questions[0].kind, ZBDialogQuestion::Modal);
    EXPECT_EQ(questions[0].caption, "Add music");
    EXPECT_EQ(questions[1].kind, ZBDialogQuestion::Message);
}
