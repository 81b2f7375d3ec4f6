#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/window.h>

#include "common/ZBDialogAnswers.h"
#include "gui/ZBMainWindow.h"
#include "main_dj/shell/NorvikDecksApp.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "opengl_directx/ZBVideoMix.h"
#include "tests/app/ProgramSupport.h"
#include "tests/common/TempFolder.h"

// Questions are recorded and answered from the test's script; work posted after an event runs on
// the program's own event loop.
class LoopDialogAnswers : public ZBDialogAnswerProvider {
public:
    void callAfter(std::function<void()> action) override { wxTheApp->CallAfter(std::move(action)); }
};

// The real program started inside the test process as main() starts it, from a copy of its
// resources below the temporary folder, with its settings and data kept there too.
class InProcessProgram {
public:
    explicit InProcessProgram(const TempFolder& temp)
        : environment_(temp.path()), folder(temp / "program"), log(temp / "data/KOVA-QUA3/Logs/znd.log.txt")
    {
        std::filesystem::create_directories(temp / "home/.config");
        std::filesystem::copy(NORVIK_SOURCE_DIR "/resources", folder, std::filesystem::copy_options::recursive);
        temp.write("data/KOVA-QUA3/language.xml", TempFolder::read(folder + "/languages/english.xml"));
    }

    // The X server and window manager of every program started in this process. The toolkit and
    // the graphics layer each open their display once per process and keep it, so a later program
    // must find the server of the first. Two screens side by side under Xinerama, for the extra
    // screen's test. Started on first use; the server ends with the process, the window manager
    // with its server.
    static const apptest::Desktop& desktop()
    {
        static const auto* const shared =
            new apptest::Desktop({"-screen", "0", apptest::kTestScreen, "-screen", "1", apptest::kTestScreen, "+xinerama"});
        return *shared;
    }

    // The toolkit and the program started; false when either did not.
    bool start()
    {
        ZBRenderWindow::registerAsMainWindowFactory();
        app = new NorvikDecksApp(ZBString(folder + "/norvikdecks"));
        wxApp::SetInstance(app);
        static char name[] = "norvikdecks";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        return wxEntryStart(argc, argv) && app->CallOnInit() && app->mainWindow;
    }

    // Waits until the main window of the default skin (1280 pixels wide) shows and start-up has
    // finished, then for the add dialog the empty library opens just after: asked through answers
    // when given (which answer it), else closed as a window manager's close button does. The
    // window's id (as xdotool names it) and drawable area; empty when all came, else what did not.
    std::string waitUntilStarted(std::string& window, apptest::Rect& area,
                                 const ZBDialogAnswerProvider* answers = nullptr) const
    {
        if (!apptest::waitForWindow(
                kMainWindowTitle, 1280, 0,
                [this] { return TempFolder::read(log).find("dbg13 (init finished ok)") != std::string::npos; },
                window, area))
            return "no 1280 x 720 main window that finished its start";
        const bool added = answers ? apptest::waitFor([answers] { return !answers->questions().empty(); },
                                                      std::chrono::seconds(20))
                                   : apptest::closeWindowOnceShown("Add music");
        return added ? "" : "the empty library's add dialog did not come and go";
    }

    // Counts the menus the main window pops up (a drop-down's list, a button's menu).
    void countMenusOpened(std::atomic<int>& count)
    {
        if (wxWindow* window = app->mainWindow->getToolkitWindow())
            window->Bind(wxEVT_MENU_OPEN, [&count](wxMenuEvent& event) {
                ++count;
                event.Skip();
            });
    }

    // Runs the event loop until the main window closes, waits for the thread that played the
    // user and ends the program.
    void runUntilClosed(std::thread& user)
    {
        app->OnRun();
        user.join();
        app->OnExit();
        wxEntryCleanup();
        // What outlives the program in this process goes back to a fresh start's state for a later
        // program: the skin catalogue names files of this program's folder, which goes with its
        // test, and the video mix makes no layers again after its window closed.
        resetSkinCatalogForTesting();
        resetVideoMix();
    }

private:
    apptest::ProgramEnvironment environment_;

public:
    static constexpr const char* kMainWindowTitle = "SOLVO 3 RE x64";
    const std::string folder;
    const std::string log;
    NorvikDecksApp* app = nullptr;
};
