#pragma once

#include <string>
#include <vector>

#include <wx/defs.h>

class ZBMainWindow;

// What start-up and the process as a whole share. GUI thread unless noted.

// Set when the first argument is exactly "runFromIDE"; the version texts then end in " (IDE)".
void setRunFromIDE(bool on);
bool isRunFromIDE();
// Applies the command line: only "runFromIDE" as the very first argument counts.
void applyCommandLine(const std::vector<std::string>& arguments);

// Makes sure a language is loaded: the user's "language.xml" in the data folder, else the
// language the user picks from the program's "languages" folder (English selected first).
// False when the user closed the chooser (nothing shown) or the file cannot be loaded (a message
// says so); start-up then stops.
bool chooseLanguage();

// The crash-report hook: the program uploads nothing, so it only takes note of the values.
bool startCrashReporter(const char* handlerPath, const char* databaseFolder, const char* uploadAddress,
                        const char* releaseName);

// The toolkit's assertion handler: a failed toolkit assertion only leaves a log line.
void onWxAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                const wxString& message);

// Logs the graphics adapters and the screens ("%d screen(s):" and one line per screen).
void logGraphicsDevices();

// The main window's hooks: initApp once the window exists (engine start-up), deinitApp when it
// closes. With ra, initApp does nothing and deinitApp only takes the output tap off the engine;
// without, deinitApp runs the engine shutdown.
void initApp(ZBMainWindow* window, bool ra);
void deinitApp(ZBMainWindow* window, bool ra);
