#pragma once

#include <filesystem>
#include <string>
#include <thread>

#include <wx/app.h>
#include <wx/init.h>

#include "main_dj/NorvikDecksApp.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "tests/app/ProgramSupport.h"
#include "tests/common/TempFolder.h"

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

    // Runs the event loop until the main window closes, waits for the thread that played the
    // user and ends the program.
    void runUntilClosed(std::thread& user)
    {
        app->OnRun();
        user.join();
        app->OnExit();
        wxEntryCleanup();
    }

private:
    apptest::ProgramEnvironment environment_;

public:
    const std::string folder;
    const std::string log;
    NorvikDecksApp* app = nullptr;
};
