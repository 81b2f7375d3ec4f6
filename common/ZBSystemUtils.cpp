/*
 * Connects the program to the operating system and to the user: it starts other programs, reads
 * power and processor figures, and passes questions to a dialog handler. Everything that asks the
 * user takes the same path: it is refused inside a control callback, otherwise given to the
 * registered handler, and without a handler logged and answered as cancelled. The handler pointer
 * is shared by all threads, while the callback depth is kept per thread. A plain message needs no
 * answer, so inside a callback it is postponed instead of refused.
 */
#include "common/ZBSystemUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <wx/dialog.h>

#include "common/ZBLogging.h"

// Handed to posix_spawnp so that started programs get the same environment as this one.
extern char** environ;

// --- Processes -------------------------------------------------------------------------------------

namespace {

// Starts a program with standard input from /dev/null and standard output and error on outFd
// (or /dev/null when outFd is -1). Descriptors of ours are not inherited.
bool spawnProgram(const std::vector<std::string>& arguments, int outFd, pid_t* pid)
{
    if (arguments.empty() || arguments[0].empty())
        return false;
    // The pointers borrow the caller's strings, which outlive the spawn call. The list has to end
    // with a null pointer, hence the one extra place reserved.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they are added. Output must be in place on
    // 1 before it is copied to 2 in the branch without outFd.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // Has to come last: outFd is normally above 2 and must be copied to 1 and 2 before it is
    // closed here.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The program is looked up in PATH and started without a shell, so arguments need no quoting
    // and wildcards are not expanded.
    const int result = posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0;
}

// Blocks until the child ends and removes its process entry. A signal may interrupt the wait,
// which is then repeated; after any other error the status returned is 0.
int waitForChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

// Runs the program to its end and returns what it printed, error output included. The exit status
// is not reported, and an empty result can mean either a failed start or a program that printed
// nothing.
std::string runCommand(const std::vector<std::string>& arguments)
{
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of programs that another thread starts meanwhile. The copies
    // made on 1 and 2 in our child do not inherit that flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    pid_t pid = 0;
    const bool started = spawnProgram(arguments, pipeFds[1], &pid);
    // Our copy of the write end must go before reading, or read would never report the end of the
    // output.
    close(pipeFds[1]);
    if (!started) {
        close(pipeFds[0]);
        return {};
    }
    std::string output;
    char chunk[4096];
    for (;;) {
        // Data is added as it comes, 0 means that the last writer has closed its end, and an
        // interrupted read is repeated. Another error ends the loop with the output so far.
        const ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
        if (got > 0)
            output.append(chunk, size_t(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(pipeFds[0]);
    // Waiting comes after the output is drained: a child that has filled the pipe stops until
    // somebody reads, so waiting first could block both sides.
    waitForChild(pid);
    return output;
}

namespace {

// Not owned here. Null, the initial state, means that there is no window to ask in.
std::atomic<ZBDialogHandler*> dialogHandler{nullptr};

} // namespace

bool openURL(const ZBString& url)
{
    if (url.isEmpty())
        return false;
    // A registered handler decides alone; xdg-open is used only without one.
    if (ZBDialogHandler* handler = dialogHandler.load(std::memory_order_acquire))
        return handler->openURL(url);
    pid_t pid = 0;
    if (!spawnProgram({"xdg-open", url.toStdString()}, -1, &pid)) {
        ZBLOG("error: cannot start xdg-open");
        return false;
    }
    // The handler may run for long; reap it without holding the caller.
    std::thread([pid] { waitForChild(pid); }).detach();
    // True says that the program was started, not that it opened the address.
    return true;
}

// --- The machine ---------------------------------------------------------------------------------------

namespace {

// A missing or unreadable file gives an empty line, which callers treat as an unknown value.
std::string readFirstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    if (file)
        std::getline(file, line);
    return line;
}

} // namespace

// Gives the charge from 0 to 1, averaged over the batteries that report one: 80 and 40 percent
// give 0.6. Every early return leaves the initial 1.0, so a machine on mains, without a battery,
// or with an unreadable folder counts as full. A discharging battery with no known charge gives 0.
void getBatteryLevel(float* level, const char* powerSupplyRoot)
{
    *level = 1.0f;
    DIR* dir = opendir(powerSupplyRoot ? powerSupplyRoot : "");
    if (!dir)
        return;
    bool onMains = false;
    bool discharging = false;
    int batteries = 0;
    int knownCharges = 0;
    double chargeSum = 0;
    while (const dirent* item = readdir(dir)) {
        if (item->d_name[0] == '.')
            continue;
        const std::string supply = std::string(powerSupplyRoot) + "/" + item->d_name + "/";
        const std::string type = readFirstLine(supply + "type");
        if (type == "Mains") {
            onMains = onMains || readFirstLine(supply + "online") == "1";
        } else if (type == "Battery") {
            // Skips an empty battery slot. A battery without this file reads as an empty line and
            // is counted as present.
            if (readFirstLine(supply + "present") == "0")
                continue;
            ++batteries;
            if (readFirstLine(supply + "status") == "Discharging")
                discharging = true;
            const std::string capacity = readFirstLine(supply + "capacity");
            if (!capacity.empty()) {
                chargeSum += std::strtod(capacity.c_str(), nullptr);
                // Counted apart from batteries, so that one without a reading does not pull the
                // average down.
                ++knownCharges;
            }
        }
    }
    closedir(dir);
    // A battery that is not discharging (charging, full) means the machine is on mains power,
    // even where the kernel lists no mains supply.
    if (onMains || batteries == 0 || !discharging)
        return;
    *level = knownCharges > 0 ? float(chargeSum / knownCharges / 100.0) : 0.0f;
}

// Measures the time between two calls with the same state, so the first call records the counters
// and reports 0. Loads run from 0 to 1 over all processors together: on four of them, one busy
// thread of ours gives about 0.25. The process load is also the return value.
float getCPUUsage(ZBCPUUsageState* state, float* systemLoad, float* processLoad, const char* procStatPath)
{
    *systemLoad = 0;
    *processLoad = 0;
    std::istringstream line(readFirstLine(procStatPath ? procStatPath : ""));
    std::string label;
    uint64_t field[8] = {};
    line >> label;
    for (uint64_t& value : field)
        line >> value;
    // Fewer than eight numbers, or an unreadable file, also end here. The state is left alone, so
    // the next good call measures from the last good one.
    if (label != "cpu" || line.fail())
        return 0;
    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;

    // /proc/stat counts clock ticks: user nice system idle iowait irq softirq steal.
    static const double microsPerTick = 1e6 / double(sysconf(_SC_CLK_TCK));
    // With 100 ticks per second a tick is 10,000 microseconds, the unit in which getrusage times
    // are compared below.
    auto micros = [](uint64_t ticks) { return uint64_t(double(ticks) * microsPerTick); };
    const uint64_t idle = micros(field[3] + field[4]);
    // Idle time is included on purpose, so that kernel plus user is the whole elapsed processor
    // time.
    const uint64_t kernel = micros(field[2] + field[5] + field[6] + field[7]) + idle;
    const uint64_t user = micros(field[0] + field[1]);
    auto toMicros = [](const timeval& time) { return uint64_t(time.tv_sec) * 1000000u + uint64_t(time.tv_usec); };
    const uint64_t processKernel = toMicros(usage.ru_stime);
    const uint64_t processUser = toMicros(usage.ru_utime);

    const bool hadPrevious = state->hasPrevious;
    // The differences must be taken before the state is overwritten below. If kernel grew by
    // 6,000,000, with 5,000,000 of it idle, and user by 4,000,000, the total is 10,000,000 and the
    // system load 0.5; 1,000,000 used by this process makes its load 0.1.
    const uint64_t total = (kernel - state->kernel) + (user - state->user);
    // If the idle counter steps back, this unsigned difference wraps to a huge value; limiting it
    // to total below turns that into a load of 0.
    const uint64_t idleDelta = idle - state->idle;
    const uint64_t processDelta = (processKernel - state->processKernel) + (processUser - state->processUser);
    *state = {idle, kernel, user, processKernel, processUser, true};
    // Two calls within one tick give a total of 0, which must not become a divisor.
    if (!hadPrevious || total == 0)
        return 0;
    *systemLoad = float(double(total - std::min(idleDelta, total)) / double(total));
    *processLoad = float(std::min(1.0, double(processDelta) / double(total)));
    return *processLoad;
}

std::string createUUIDString()
{
    uuid_t id;
    uuid_generate_random(id);
    // 36 characters of text and the terminator.
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

int64_t getUnixTimeMs()
{
    using namespace std::chrono;
    // This is wall-clock time, which jumps when the clock is set, so it suits timestamps better
    // than measuring intervals.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool isPlatform64Bit()
{
    // Tells the pointer size of this build, so a 32-bit build answers false on a 64-bit machine
    // too.
    return sizeof(void*) == 8;
}

bool readRegistryString(ZBRegistryRoot, const ZBString&, const ZBString&, ZBString& value)
{
    // The value is cleared as well, so a caller that ignores the result does not go on with an old
    // text.
    value = ZBString();
    return false;
}

// --- Dialogs ------------------------------------------------------------------------------------------

namespace {

// A depth and not a flag, because scopes can nest: leaving the inner one must not end the outer
// one. Being per thread, it does not affect questions asked by other threads.
thread_local int nodeCallbackDepth = 0;

// A question inside a control callback would open a nested event loop under the skin lock.
bool refuseInsideCallback(const char* kind, const ZBString& caption, const ZBString& message)
{
    // A true result tells the caller to return its cancel answer at once, without touching the
    // handler.
    if (!ZBNodeCallbackScope::isActive())
        return false;
    ZBLOG("error: %s asked inside a control callback was answered as cancelled: %s: %s", kind,
          caption.toStdString().c_str(), message.toStdString().c_str());
    return true;
}

} // namespace

ZBNodeCallbackScope::ZBNodeCallbackScope() { ++nodeCallbackDepth; }
ZBNodeCallbackScope::~ZBNodeCallbackScope() { --nodeCallbackDepth; }
bool ZBNodeCallbackScope::isActive() { return nodeCallbackDepth > 0; }

void setDialogHandler(ZBDialogHandler* handler)
{
    // Release pairs with the acquire loads, so a thread that sees the pointer also sees the
    // handler fully set up. Passing null returns to logged answers; the handler must outlive the
    // calls still using it.
    dialogHandler.store(handler, std::memory_order_release);
}

ZBDialogHandler* getDialogHandler()
{
    return dialogHandler.load(std::memory_order_acquire);
}

bool showMessageDialog(const ZBString& message, const ZBString& caption, wxWindow* parent)
{
    // The default title is chosen first, so that the log lines below carry it too.
    const ZBString title = caption.isEmpty() ? ZBString("SOLVO 3 RE x64") : caption;
    if (refuseInsideCallback("a question", title, message))
        return false;
    if (ZBDialogHandler* handler = dialogHandler.load(std::memory_order_acquire))
        return handler->showMessageDialog(message, title, parent);
    ZBLOG("dialog (no window, answered cancel): %s: %s", title.toStdString().c_str(),
          message.toStdString().c_str());
    return false;
}

void showMessageBox(const ZBString& message, const ZBString& caption, wxWindow* parent)
{
    if (ZBDialogHandler* handler = dialogHandler.load(std::memory_order_acquire)) {
        // The postponed call runs after this function has returned, so the lambda holds its own
        // copies of the texts. handler and parent are plain pointers and must still be valid by
        // then.
        if (ZBNodeCallbackScope::isActive())
            handler->callAfter([handler, message, caption, parent] { handler->showMessageBox(message, caption, parent); });
        else
            handler->showMessageBox(message, caption, parent);
        return;
    }
    ZBLOG("message (no window): %s: %s", caption.toStdString().c_str(), message.toStdString().c_str());
}

ZBString getTextFromUser(const ZBString& message, const ZBString& caption, const ZBString& defaultText,
                         wxWindow* parent)
{
    if (refuseInsideCallback("a text request", caption, message))
        return ZBString();
    if (ZBDialogHandler* handler = dialogHandler.load(std::memory_order_acquire))
        return handler->getTextFromUser(message, caption, defaultText, parent);
    ZBLOG("text request (no window, answered cancel): %s: %s", caption.toStdString().c_str(),
          message.toStdString().c_str());
    return ZBString();
}

ZBString askSingerName(const ZBString& message, const ZBString& caption, const ZBString& defaultName,
                       float* keyAdjust, wxWindow* parent)
{
    // A refusal, like a missing handler, returns an empty name and leaves *keyAdjust as it was.
    if (refuseInsideCallback("a singer's name", caption, message))
        return ZBString();
    if (ZBDialogHandler* handler = dialogHandler.load(std::memory_order_acquire))
        return handler->askSingerName(message, caption, defaultName, keyAdjust, parent);
    ZBLOG("singer's name (no window, answered cancel): %s: %s", caption.toStdString().c_str(),
          message.toStdString().c_str());
    return ZBString();
}

int showChoiceDialog(const ZBString& message, const ZBString& caption, const std::vector<ZBString>& choices,
                     int selected, wxWindow* parent)
{
    if (refuseInsideCallback("a choice", caption, message))
        return -1;
    if (ZBDialogHandler* handler = dialogHandler.load(std::memory_order_acquire))
        return handler->showChoiceDialog(message, caption, choices, selected, parent);
    ZBLOG("choice (no window, answered cancel): %s: %s", caption.toStdString().c_str(),
          message.toStdString().c_str());
    // The preselected index is not used as an answer: -1 tells the caller that nothing was chosen.
    return -1;
}

bool chooseFile(const ZBString& message, const ZBString& folder, const ZBString& fileName, const ZBString& wildcard,
                bool forSaving, ZBString* chosen, wxWindow* parent)
{
    if (refuseInsideCallback("a file choice", ZBString(), message))
        return false;
    if (ZBDialogHandler* handler = dialogHandler.load(std::memory_order_acquire))
        return handler->chooseFile(message, folder, fileName, wildcard, forSaving, chosen, parent);
    ZBLOG("file choice (no window, answered cancel): %s", message.toStdString().c_str());
    // *chosen is not written on this path, so its content means something only after a true
    // result.
    return false;
}

bool chooseFiles(const ZBString& message, const ZBString& folder, const ZBString& wildcard,
                 std::vector<ZBString>* chosen, wxWindow* parent)
{
    // Cleared before the refusal check, so a cancelled call cannot leave the files of an earlier
    // one in the list.
    if (chosen)
        chosen->clear();
    if (refuseInsideCallback("a file choice", ZBString(), message))
        return false;
    if (ZBDialogHandler* handler = dialogHandler.load(std::memory_order_acquire))
        return handler->chooseFiles(message, folder, wildcard, chosen, parent);
    ZBLOG("file choice (no window, answered cancel): %s", message.toStdString().c_str());
    return false;
}

int runModal(wxDialog& dialog)
{
    const ZBString title(std::string(dialog.GetTitle().utf8_str()));
    // A refused dialog is not shown at all; the caller sees the same code as for a cancelled one.
    if (refuseInsideCallback("a dialog", title, ZBString()))
        return kDialogCodeCancel;
    if (ZBDialogHandler* handler = dialogHandler.load(std::memory_order_acquire))
        return handler->runModal(dialog);
    ZBLOG("dialog (no window, answered cancel): %s", title.toStdString().c_str());
    return kDialogCodeCancel;
}

bool chooseFolder(const ZBString& message, const ZBString& folder, ZBString* chosen, wxWindow* parent)
{
    if (refuseInsideCallback("a folder choice", ZBString(), message))
        return false;
    if (ZBDialogHandler* handler = dialogHandler.load(std::memory_order_acquire))
        return handler->chooseFolder(message, folder, chosen, parent);
    ZBLOG("folder choice (no window, answered cancel): %s", message.toStdString().c_str());
    return false;
}

void runAfterEvent(std::function<void()> action)
{
    // With a handler the action is queued and this call returns first, so whatever the action
    // refers to must live on until then. Without one it runs right here, before the call returns.
    if (ZBDialogHandler* handler = dialogHandler.load(std::memory_order_acquire))
        handler->callAfter(std::move(action));
    else
        action();
}
