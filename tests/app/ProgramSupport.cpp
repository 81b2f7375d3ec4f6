/*
 * Starts and stops child processes, drives their windows through xdotool and Xlib, and turns what
 * they show or record into data a test can compare. Most waiting goes through one polling loop,
 * waitFor, which stretches its timeout by kSanitizerSlowdown. Xlib connections are opened from
 * DISPLAY and closed again within one call, so an X server must be running and DISPLAY set before
 * the window and screen functions are used. Screen pixels flow from grabScreen into the comparison
 * functions, or through pictureOf into matchGolden. Environment changes have to be in place before
 * a program is spawned, because the child receives the environment as it is at that moment.
 */
#include "tests/app/ProgramSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/common/Await.h"

extern char** environ;

namespace apptest {

// The condition is tested before the clock, so it runs at least once even with a zero timeout, and
// once more after the last sleep before the wait is given up.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
             std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout * kSanitizerSlowdown;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

namespace {

// The result points into the strings of args, so args must outlive the spawn call and stay
// unchanged. It needs at least the program name, which the callers pass on as argv[0].
std::vector<char*> argumentVector(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

// The caller owns the returned child and has to reap it through waitForExit or stopProgram, or it
// stays a zombie.
pid_t spawnProgram(const std::vector<std::string>& args, const std::string& outputFile)
{
    std::vector<char*> argv = argumentVector(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* target = outputFile.empty() ? "/dev/null" : outputFile.c_str();
    // O_APPEND keeps what an existing output file already holds.
    posix_spawn_file_actions_addopen(&actions, 1, target, O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Has to follow the open: file actions run in the order they were added, and this one copies
    // the new descriptor 1, so both streams share one file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Output read before a timeout is still returned. An empty string can mean a failed start as well
// as a silent program; exitCode, preset to -1, tells these apart.
std::string runProgram(const std::vector<std::string>& args, int* exitCode, std::chrono::seconds timeout,
                       bool withErrors)
{
    if (exitCode)
        *exitCode = -1;
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child. The copies made by dup2
    // below do not carry the flag, so the child's stdout stays open.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    std::vector<char*> argv = argumentVector(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (withErrors)
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or read would not report end of file after the child
    // has closed its own.
    close(fds[1]);
    std::string output;
    if (error != 0) {
        close(fds[0]);
        return {};
    }
    // The timeout bounds the whole run: a helper that hangs with its output open (xdotool waiting
    // for a pointer that never moves) must not hold the test until the suite's own limit.
    const auto deadline = std::chrono::steady_clock::now() + timeout * kSanitizerSlowdown;
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable{fds[0], POLLIN, 0};
        // One poll lasts at most a second, after which the loop looks at the deadline again. An
        // interrupted poll leaves revents at 0 and simply goes round once more.
        if (poll(&readable, 1, int(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR)
            break;
        // Tests for any event, not just POLLIN: a closed write end can arrive as POLLHUP alone,
        // and the read then returns 0 and ends the loop.
        if (readable.revents == 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, size_t(got));
        else if (got == 0 || errno != EINTR)
            ended = true;
    }
    close(fds[0]);
    // End of output is not yet the end of the process, so the exit is awaited separately. If the
    // loop left without reaching the end, -1 leads straight to stopProgram.
    const int code = ended ? waitForExit(pid, std::chrono::duration_cast<std::chrono::seconds>(timeout)) : -1;
    if (code == -1)
        stopProgram(pid);
    if (exitCode)
        *exitCode = code;
    return output;
}

// A successful wait also reaps the child, so its exit code can be fetched just once.
int waitForExit(pid_t pid, std::chrono::milliseconds timeout)
{
    int status = 0;
    pid_t ended = 0;
    // With WNOHANG, waitpid gives 0 while the child runs, its pid once it ended and -1 on an error
    // such as a pid that is not a child. Both non-zero results stop the polling; the check below
    // sorts out the error.
    if (!waitFor([&] { return (ended = waitpid(pid, &status, WNOHANG)) != 0; }, timeout,
                 std::chrono::milliseconds(5)))
        return -1;
    if (ended != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stopProgram(pid_t pid)
{
    // kill would take 0 as the caller's process group and -1 as every process it may signal, so
    // the "not started" value must not reach it.
    if (pid <= 0)
        return;
    if (waitpid(pid, nullptr, WNOHANG) == pid)
        return;
    kill(pid, SIGTERM);
    // A child ended by SIGTERM also yields -1 from waitForExit, but is reaped by then, so the
    // second waitpid does not return 0. A 0 means it still runs and needs SIGKILL.
    if (waitForExit(pid, std::chrono::seconds(5)) == -1 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        // Blocks until the killed child is reaped, leaving no zombie.
        waitpid(pid, nullptr, 0);
    }
}

// A positive result says that the process was spawned; the pid is returned even if the selection
// got no owner within the wait.
pid_t startWindowManager()
{
    const pid_t manager = spawnProgram({"openbox", "--sm-disable"});
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return manager;
    // The manager owns the screen's WM_S0 selection once it runs.
    const Atom selection = XInternAtom(display, "WM_S0", False);
    waitFor([&] { return XGetSelectionOwner(display, selection) != None; }, std::chrono::seconds(20),
            std::chrono::milliseconds(5));
    XCloseDisplay(display);
    return manager;
}

// Relies on the members' declaration order: XInitThreads has to come before other Xlib calls, and
// the window manager needs the server up. Without a server manager_ stays -1.
Desktop::Desktop(const std::vector<std::string>& screens)
    : threadsKnown_(XInitThreads() != 0), xvfb_(screens), manager_(xvfb_.ok() ? startWindowManager() : -1)
{
}

// The body runs before the members are destroyed, so the manager is stopped while xvfb_ still
// exists.
Desktop::~Desktop()
{
    if (manager_ > 0)
        stopProgram(manager_);
}

std::string Desktop::problem() const
{
    if (!threadsKnown_)
        return "Xlib does not take threads";
    // Checked before the manager, since a failed server leaves manager_ at -1 too and would
    // otherwise be reported as an openbox failure.
    if (!xvfb_.ok())
        return "Xvfb did not start";
    return manager_ > 0 ? "" : "openbox did not start";
}

// A line "4 playlist -1 list 10 20 300 400" becomes the key "playlist/-1" with the rectangle 10,
// 20, 300, 400. Lines that do not parse are skipped, and for a repeated key the first entry stays.
std::map<std::string, Rect> dumpSkinControls(const std::string& skindump, const std::string& skinFile)
{
    std::map<std::string, Rect> controls;
    std::istringstream lines(runProgram({skindump, skinFile}));
    std::string line;
    while (std::getline(lines, line)) {
        // "<index> <name> <deck> <class> <x> <y> <width> <height>"
        std::istringstream fields(line);
        int index = 0, deck = 0;
        std::string name, kind;
        Rect rect;
        if (fields >> index >> name >> deck >> kind >> rect.x >> rect.y >> rect.width >> rect.height)
            controls.emplace(name + "/" + std::to_string(deck), rect);
    }
    return controls;
}

// The area must lie wholly on the screen, or the X server answers XGetImage with an error, which
// Xlib's default handler turns into the end of the process.
bool grabScreen(const Rect& area, ScreenPart& part)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y, unsigned(area.width),
                              unsigned(area.height), AllPlanes, ZPixmap);
    bool ok = image != nullptr;
    if (ok) {
        part.area = area;
        part.rgb.resize(size_t(area.width) * size_t(area.height) * 3);
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                unsigned char* out = &part.rgb[(size_t(y) * size_t(area.width) + size_t(x)) * 3];
                // The fixed shifts assume a visual with red in bits 16 to 23, green in 8 to 15 and
                // blue in 0 to 7: 0x336699 gives 0x33, 0x66, 0x99.
                out[0] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
                out[1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
                out[2] = static_cast<unsigned char>(pixel & image->blue_mask);
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return ok;
}

bool windowArea(const std::string& window, Rect& area)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window id = Window(std::strtoul(window.c_str(), nullptr, 10));
    XWindowAttributes attributes{};
    Window child = 0;
    // The position in the attributes is relative to the parent, which can be the window manager's
    // frame. Translating the window's own corner 0,0 to the root gives its place on the screen.
    bool ok = XGetWindowAttributes(display, id, &attributes) != 0 &&
              XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &area.x, &area.y, &child) != 0;
    if (ok) {
        area.width = attributes.width;
        area.height = attributes.height;
    }
    XCloseDisplay(display);
    return ok;
}

namespace {

// The limit is inclusive: with tolerance 8, channel values 100 and 108 count as equal, 100 and 109
// as different. Both parts must hold the pixel; the callers compare sizes first.
bool pixelDiffers(const ScreenPart& a, const ScreenPart& b, size_t pixel, int tolerance)
{
    for (size_t c = 0; c < 3; ++c)
        if (std::abs(int(a.rgb[pixel * 3 + c]) - int(b.rgb[pixel * 3 + c])) > tolerance)
            return true;
    return false;
}

}  // namespace

double changedShare(const ScreenPart& a, const ScreenPart& b, int tolerance)
{
    // Parts that cannot be compared count as wholly changed, which also keeps the division below
    // from meeting zero pixels.
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty())
        return 1.0;
    const size_t pixels = a.rgb.size() / 3;
    size_t changed = 0;
    for (size_t p = 0; p < pixels; ++p)
        changed += pixelDiffers(a, b, p, tolerance);
    return double(changed) / double(pixels);
}

// Differences in rows 3 and 7 alone give {3, 7}; the rows between need not differ. Parts of
// unequal size give {-1, -1}, the same as no change, whereas changedShare reports 1.0 for them.
std::pair<int, int> changedRows(const ScreenPart& a, const ScreenPart& b, int tolerance)
{
    int first = -1, last = -1;
    if (a.rgb.size() != b.rgb.size())
        return {first, last};
    for (int y = 0; y < a.area.height; ++y)
        for (int x = 0; x < a.area.width; ++x)
            if (pixelDiffers(a, b, size_t(y) * size_t(a.area.width) + size_t(x), tolerance)) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

// Walks the chunks after the 12-byte header, taking the layout from "fmt " and returning at the
// first "data" chunk that follows it. A missing file reads as empty and fails the header check.
bool readWav(const std::string& path, std::vector<float>& samples, int& channels, int& rate)
{
    std::ifstream file(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0)
        return false;
    const auto u16 = [&](size_t at) { return uint16_t(uint8_t(data[at]) | uint8_t(data[at + 1]) << 8); };
    // WAV numbers are little-endian: the bytes 44 AC 00 00 give 0xAC44, which is 44100.
    const auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    int format = 0, bits = 0;
    channels = rate = 0;
    size_t at = 12;
    while (at + 8 <= data.size()) {
        const std::string id = data.substr(at, 4);
        const size_t size = u32(at + 4);
        const size_t body = at + 8;
        if (id == "fmt " && body + 16 <= data.size()) {
            format = u16(body);
            channels = u16(body + 2);
            rate = int(u32(body + 4));
            bits = u16(body + 14);
            // 0xFFFE marks the extensible header, where the actual format code stands in the first
            // two bytes of the sub-format field, 24 bytes into the chunk.
            if (format == 0xFFFE && body + 26 <= data.size())
                format = u16(body + 24);
        } else if (id == "data" && channels > 0) {
            // A chunk size reaching past the end of the file is cut to the bytes present. An
            // incomplete last sample is dropped by the loop condition.
            const size_t end = std::min(data.size(), body + size);
            const size_t bytes = size_t(bits / 8);
            // A zero step would keep the loop below from advancing.
            if (bytes == 0)
                return false;
            samples.clear();
            for (size_t p = body; p + bytes <= end; p += bytes) {
                if (format == 3 && bits == 32) {
                    float value;
                    std::memcpy(&value, &data[p], 4);
                    samples.push_back(value);
                } else if (format == 1) {
                    int32_t value = 0;
                    // Places the sample in the top bytes of the 32-bit value, so the sign bit
                    // lands right and one divisor serves every width. For 16 bits the shifts are
                    // 16 and 24: bytes 00 40 become 0x40000000, which is 0.5.
                    for (size_t b = 0; b < bytes; ++b)
                        value |= int32_t(uint8_t(data[p + b])) << (8 * (4 - bytes + b));
                    samples.push_back(float(double(value) / 2147483648.0));
                } else {
                    return false;
                }
            }
            return true;
        }
        // Chunks are padded to an even length, and the pad byte is not counted in size: a chunk of
        // 5 bytes moves on by 8 + 5 + 1.
        at = body + size + (size & 1);
    }
    return false;
}

// Keeps the name's pointer, not a copy, so the name must outlive the object; string literals do.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name)
{
    // The old value is copied before setenv, which may invalidate the pointer from getenv. had_
    // tells a variable that was empty from one that was not set.
    if (const char* old = std::getenv(name))
        had_ = true, old_ = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        setenv(name_, old_.c_str(), 1);
    else
        unsetenv(name_);
}

// The XDG variables are set beside HOME because they take precedence over the folders derived from
// it. No folder is created here.
ProgramEnvironment::ProgramEnvironment(const std::string& root)
    : home_("HOME", root + "/home"), config_("XDG_CONFIG_HOME", root + "/home/.config"),
      data_("XDG_DATA_HOME", root + "/data"),
      fonts_("FONTCONFIG_FILE", NORVIK_SOURCE_DIR "/tests/gui/data/fonts.conf"), bridge_("NO_AT_BRIDGE", "1")
{
}

// A failed or timed-out xdotool is not reported: the caller sees just the lines that were read,
// possibly none.
std::vector<std::string> xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    std::istringstream lines(runProgram(command));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            out.push_back(line);
    return out;
}

// xdotool reads the name as a regular expression. The anchors demand the whole title, and special
// characters in a title would act as a pattern.
std::vector<std::string> windowsNamed(const std::string& title)
{
    return xdotool({"search", "--name", "^" + title + "$"});
}

namespace {

bool pointerAt(int x, int y)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window root = 0, child = 0;
    int rootX = -1, rootY = -1, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    const bool known =
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask);
    XCloseDisplay(display);
    return known && rootX == x && rootY == y;
}

}  // namespace

// The step aside goes one column left, or right when x is 0 and there is no column to the left.
void moveTo(int x, int y)
{
    // xdotool's --sync waits for the pointer to leave where it was, which it never does when it
    // already rests on the target. A pointer already there steps aside and back instead: the
    // widget under it then sees the pointer arrive, as a toolkit button needs before a click
    // counts (a window that opened under a resting pointer has seen no such arrival).
    if (pointerAt(x, y))
        xdotool({"mousemove", "--sync", std::to_string(x > 0 ? x - 1 : x + 1), std::to_string(y)});
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

void clickAt(int x, int y)
{
    moveTo(x, y);
    xdotool({"click", "1"});
}

// True means that Return was sent, not that the program has ended; the caller still has to wait
// for the exit.
bool closeThroughExitQuestion(const std::string& title, const std::string& window)
{
    xdotool({"windowactivate", "--sync", window});
    xdotool({"key", "--clearmodifiers", "alt+F4"});
    std::string question;
    if (!waitFor(
            [&] {
                // The question shares the main window's title, so it is recognised by having a
                // different id.
                for (const std::string& found : windowsNamed(title))
                    if (found != window)
                        question = found;
                return !question.empty();
            },
            std::chrono::seconds(10), std::chrono::milliseconds(50)))
        return false;
    xdotool({"windowactivate", "--sync", question});
    xdotool({"key", "--clearmodifiers", "Return"});
    return true;
}

// The timeout applies to each of the two waits, for showing and for closing, so a call can take
// twice as long.
bool closeWindowOnceShown(const std::string& title, std::chrono::milliseconds timeout)
{
    std::vector<std::string> shown;
    if (!waitFor([&] { return !(shown = windowsNamed(title)).empty(); }, timeout, std::chrono::milliseconds(50)))
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    for (const std::string& window : shown) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(std::strtoul(window.c_str(), nullptr, 10));
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        // WM_DELETE_WINDOW asks the program to close the window itself, so its own close handling
        // runs, unlike a forced kill of the client.
        event.xclient.data.l[0] = long(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    }
    XFlush(display);
    XCloseDisplay(display);
    return waitFor([&] { return windowsNamed(title).empty(); }, timeout, std::chrono::milliseconds(50));
}

// A second window of the same title holds the wait back. window and area are written during
// polling, so after false they may hold a window that did not fit. started() is asked last, once
// the size is right.
bool waitForWindow(const std::string& title, int width, int height, const std::function<bool()>& started,
                   std::string& window, Rect& area, std::chrono::milliseconds timeout)
{
    return waitFor(
        [&] {
            const auto found = windowsNamed(title);
            if (found.size() != 1 || !windowArea(found[0], area))
                return false;
            window = found[0];
            return area.width == width && (height == 0 || area.height == height) && started();
        },
        timeout, std::chrono::milliseconds(50));
}

RgbaPicture pictureOf(const ScreenPart& part, const std::vector<Rect>& hidden)
{
    RgbaPicture picture;
    picture.width = part.area.width;
    picture.height = part.area.height;
    // Fills everything with 255, and the loop writes just the first three bytes of each pixel, so
    // alpha stays opaque.
    picture.rgba.assign(size_t(picture.width) * size_t(picture.height) * 4, 255);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            // Right and bottom edges are exclusive: a rectangle with x 10 and width 5 covers
            // columns 10 to 14.
            const bool blacked = std::any_of(hidden.begin(), hidden.end(), [&](const Rect& r) {
                return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
            });
            const size_t at = size_t(y) * size_t(picture.width) + size_t(x);
            for (size_t c = 0; c < 3; ++c)
                picture.rgba[at * 4 + c] = blacked ? 0 : part.rgb[at * 3 + c];
        }
    return picture;
}

std::string matchGolden(const std::function<RgbaPicture()>& picture, const std::string& golden,
                        std::chrono::seconds limit)
{
    if (std::getenv("NORVIK_WRITE_GOLDEN")) {
        // Still for two seconds: on a loaded machine decoding and analysis pause for a moment
        // with the overview half drawn, and that picture must not become the golden one.
        RgbaPicture previous = picture();
        int stillChecks = 0;
        const bool settled = waitFor(
            [&] {
                RgbaPicture now = picture();
                const bool still = compareScreenshots(now, previous, 0).matchingShare == 1.0;
                // One differing picture sets the count back to zero, so the seven equal
                // comparisons must be consecutive; with 300 ms between them they span at least 1.8
                // seconds.
                stillChecks = still ? stillChecks + 1 : 0;
                previous = std::move(now);
                return stillChecks >= 7;
            },
            std::chrono::seconds(40), std::chrono::milliseconds(300));
        // savePng runs only after a settled picture, so a failure with settled true means that the
        // file could not be saved.
        if (!settled || !savePng(golden, previous))
            return "the golden picture was not written: " + std::string(settled ? "no file" : "never still");
    }
    std::string mismatch;
    // Each try overwrites mismatch, so after the limit the caller gets the difference of the
    // latest picture. A freshly written golden file goes through this comparison too.
    waitFor([&] { return (mismatch = checkAgainstGolden(picture(), golden)).empty(); }, limit, std::chrono::milliseconds(100));
    return mismatch;
}

}  // namespace apptest
