#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/common/XvfbDisplay.h"
#include "tests/support/Screenshot.h"

// What the end-to-end test needs around the real program: child processes, the X server's
// picture of the screen, placed controls from the skin dump and recorded sound.
namespace apptest {

// Waits until the condition holds, checking every interval; false after the timeout (which grows
// under a sanitizer).
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
             std::chrono::milliseconds interval = std::chrono::milliseconds(20));

// Starts a program (looked up on PATH) with this process's environment; its stdout and stderr go
// to outputFile when given, else to /dev/null. -1 on failure.
pid_t spawnProgram(const std::vector<std::string>& args, const std::string& outputFile = "");
// Runs a program to its end and returns what it wrote on stdout (and stderr with withErrors);
// exitCode gets its exit code (-1 when it did not end within the timeout, after which it is killed).
std::string runProgram(const std::vector<std::string>& args, int* exitCode = nullptr,
                       std::chrono::seconds timeout = std::chrono::seconds(20), bool withErrors = false);
// The exit code once the child ended within the timeout; -1 when it is still running (left
// running) or ended by a signal.
int waitForExit(pid_t pid, std::chrono::milliseconds timeout);
// Ends a child that may still run, by its process id.
void stopProgram(pid_t pid);

// Sets an environment variable for the owner's life, and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// The program's home, settings and data folders below root, and the tests' fonts, for the
// owner's life: a run never reads or writes the user's own.
class ProgramEnvironment {
public:
    explicit ProgramEnvironment(const std::string& root);

private:
    ScopedEnv home_, config_, data_, fonts_, bridge_;
};

// Runs xdotool with these arguments; the lines it printed, empty ones left out.
std::vector<std::string> xdotool(const std::vector<std::string>& args);
// The windows whose title is exactly this.
std::vector<std::string> windowsNamed(const std::string& title);
void moveTo(int x, int y);
void clickAt(int x, int y);

// The window manager of the test display, running once it owns the screen's selection.
pid_t startWindowManager();

// A private X server (Xvfb with these screen arguments) and the window manager on it, for the
// life of the owner. Xlib is told first that the program's render threads talk to the server too.
// The first screen is 1360 x 1024 by default: narrower than the 1366 x 768 picture set, so the
// program shows its 1280 x 720 set in a window with room for its frame, the size the tests'
// coordinates and golden pictures hold.
inline constexpr int kTestScreenWidth = 1360, kTestScreenHeight = 1024;
inline constexpr const char* kTestScreen = "1360x1024x24";
class Desktop {
public:
    explicit Desktop(const std::vector<std::string>& screens = {"-screen", "0", kTestScreen});
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    // Empty when the server and its window manager run, else what did not start.
    std::string problem() const;

private:
    bool threadsKnown_;
    XvfbDisplay xvfb_;
    pid_t manager_ = -1;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

// Alt+F4 to the program's window through the window manager, and Return to the exit question
// it asks in a second window of the same title; false when no question came.
bool closeThroughExitQuestion(const std::string& title, const std::string& window);

// Closes the window of that title as a window manager's close button does, once it shows: the add
// dialog ("Add music") that an empty library opens just after start-up stands over the main window
// until then. False when no such window came within the timeout or it stayed open.
bool closeWindowOnceShown(const std::string& title, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Waits for the one window of that title whose drawable area is width x height (height 0: any)
// once started() also holds; its id and area. False after the timeout.
bool waitForWindow(const std::string& title, int width, int height, const std::function<bool()>& started,
                   std::string& window, Rect& area, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The placed controls of a skin as the skin dump lists them, by "name/deck" ("playlist/-1").
std::map<std::string, Rect> dumpSkinControls(const std::string& skindump, const std::string& skinFile);

// A part of the screen as the X server shows it: RGB, 3 bytes a pixel, top row first.
struct ScreenPart {
    Rect area;
    std::vector<unsigned char> rgb;
};
bool grabScreen(const Rect& area, ScreenPart& part);
// A window's drawable area on the screen (the window id as xdotool prints it).
bool windowArea(const std::string& window, Rect& area);
// The share of pixels whose red, green or blue differ by more than tolerance.
double changedShare(const ScreenPart& a, const ScreenPart& b, int tolerance = 8);
// The rows (relative to the part) where any pixel differs by more than tolerance; first and last,
// or -1 when none does.
std::pair<int, int> changedRows(const ScreenPart& a, const ScreenPart& b, int tolerance = 8);

// A part of the screen as a picture, with the hidden rectangles (relative to the part) black.
RgbaPicture pictureOf(const ScreenPart& part, const std::vector<Rect>& hidden = {});

// Holds what the screen shows to a golden picture, waiting up to limit for a match; empty when
// it matched, else the difference. With NORVIK_WRITE_GOLDEN set, the golden file is first
// written from the screen once the picture has stopped changing (look at it before committing).
std::string matchGolden(const std::function<RgbaPicture()>& picture, const std::string& golden,
                        std::chrono::seconds limit);

// A WAV file's samples, channels interleaved, as floats in -1..1 (PCM 16/24/32 or float 32).
bool readWav(const std::string& path, std::vector<float>& samples, int& channels, int& rate);

}  // namespace apptest
