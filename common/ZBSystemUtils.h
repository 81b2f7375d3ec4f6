#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ZBString.h"

class wxWindow;

// Processes, machine readings, the registry stand-in and the modal dialogs.

// --- Processes ---------------------------------------------------------------------------------

// Runs a program with the given argument vector (arguments[0] is the program, looked up in PATH
// when it holds no '/'); no shell is involved, so no argument is ever interpreted. Waits for it
// to end and returns what it wrote to standard output and standard error, in one text. Empty
// when it cannot be started. Any thread; blocks the caller.
std::string runCommand(const std::vector<std::string>& arguments);

// Opens a URL or a file with the user's default application. True when a handler was started.
// Any thread.
bool openURL(const ZBString& url);

// --- The machine --------------------------------------------------------------------------------

// 1 on mains power or when the power status cannot be read, 0 when the battery's charge is
// unknown, else the charge 0..1. The root is a power-supply class folder (tests give their own).
void getBatteryLevel(float* level, const char* powerSupplyRoot = "/sys/class/power_supply");

// What getCPUUsage keeps between two calls; owned by the caller, one per reader.
struct ZBCPUUsageState {
    uint64_t idle = 0;            // microseconds, all processors together
    uint64_t kernel = 0;          // includes idle
    uint64_t user = 0;
    uint64_t processKernel = 0;
    uint64_t processUser = 0;
    bool hasPrevious = false;
};

// The machine's busy share and this process's share of all processors' time since the previous
// call on the same state (fractions 0..1); both 0 on the first call or when the times cannot be
// read. Returns the process share.
float getCPUUsage(ZBCPUUsageState* state, float* systemLoad, float* processLoad,
                  const char* procStatPath = "/proc/stat");

bool isPlatform64Bit();

// A new random identifier in the usual 36-character text form, lower case
// ("1b4e28ba-2fa1-11d2-883f-0016d3cca427"). Any thread.
std::string createUUIDString();

// Milliseconds since 1970 on the system clock. Any thread.
int64_t getUnixTimeMs();

// There is no registry here: every read finds nothing. Callers fall back to their defaults.
enum class ZBRegistryRoot { CurrentUser, LocalMachine, ClassesRoot };
bool readRegistryString(ZBRegistryRoot root, const ZBString& keyPath, const ZBString& valueName,
                        ZBString& value);

// --- Dialogs ------------------------------------------------------------------------------------
// Every modal dialog of the program goes through one handler, so that tests can answer them
// without a window. Showing a dialog is the GUI library's work: it installs a handler at
// start-up; until then a dialog logs its message and answers as if cancelled, and openURL starts
// xdg-open. A null parent means the application's top window.
//
// A dialog must never open while a control callback runs (the skin lock is held and a nested
// event loop would deadlock the drawing): inside a ZBNodeCallbackScope a message box is shown
// once the event has returned, and a question is refused (logged, answered as cancelled); the
// caller posts such work with runAfterEvent instead.

class wxDialog;

// The end codes of modal dialogs, as the toolkit numbers them (wxID_OK, wxID_CANCEL, ...).
inline constexpr int kDialogCodeOK = 5100;
inline constexpr int kDialogCodeCancel = 5101;
inline constexpr int kDialogCodeYes = 5103;
inline constexpr int kDialogCodeNo = 5104;

class ZBDialogHandler {
public:
    virtual ~ZBDialogHandler() = default;
    // GUI thread.
    virtual bool showMessageDialog(const ZBString& message, const ZBString& caption, wxWindow* parent) = 0;
    virtual void showMessageBox(const ZBString& message, const ZBString& caption, wxWindow* parent) = 0;
    virtual ZBString getTextFromUser(const ZBString& message, const ZBString& caption,
                                     const ZBString& defaultText, wxWindow* parent) = 0;
    // GUI thread. A karaoke singer's name and the song's key adjustment in semitones (keyAdjust,
    // may be null, is shown and receives the answer): the name, or an empty text when cancelled.
    // A handler without a dialog of its own asks it as a text request.
    virtual ZBString askSingerName(const ZBString& message, const ZBString& caption, const ZBString& defaultName,
                                   float* keyAdjust, wxWindow* parent)
    {
        return getTextFromUser(message, caption, defaultName, parent);
    }
    // Any thread: the default browser, then the default application. True when either started.
    virtual bool openURL(const ZBString& url) = 0;
    // GUI thread. One entry of a list, selected first at index selected; the chosen index, or -1
    // when the dialog was closed.
    virtual int showChoiceDialog(const ZBString& message, const ZBString& caption,
                                 const std::vector<ZBString>& choices, int selected, wxWindow* parent)
    {
        return -1;
    }
    // GUI thread. A file to open, or with forSaving a file to write; wildcard in the toolkit's
    // form ("Lists (*.m3u)|*.m3u"). False when cancelled.
    virtual bool chooseFile(const ZBString& message, const ZBString& folder, const ZBString& fileName,
                            const ZBString& wildcard, bool forSaving, ZBString* chosen, wxWindow* parent)
    {
        return false;
    }
    // GUI thread. Several files to open: every chosen path, in the order the chooser gives them;
    // false (and chosen left empty) when cancelled.
    virtual bool chooseFiles(const ZBString& message, const ZBString& folder, const ZBString& wildcard,
                             std::vector<ZBString>* chosen, wxWindow* parent)
    {
        return false;
    }
    virtual bool chooseFolder(const ZBString& message, const ZBString& folder, ZBString* chosen, wxWindow* parent)
    {
        return false;
    }
    // GUI thread. Runs a dialog the caller has built (a hosted layout) modally and returns the
    // code it ended with: kDialogCodeOK, kDialogCodeCancel or the id a handler passed to
    // EndModal. The dialog stays the caller's, who reads its controls afterwards and destroys it.
    // On screen this is ShowModal; the test handler lets a script act on the dialog instead.
    virtual int runModal(wxDialog& dialog) { return kDialogCodeCancel; }
    // GUI thread. Runs action after the event being handled has returned.
    virtual void callAfter(std::function<void()> action) { action(); }
};

// GUI thread, at start-up (null removes it). The handler must outlive every dialog call.
void setDialogHandler(ZBDialogHandler* handler);
ZBDialogHandler* getDialogHandler();

// An OK/Cancel dialog; an empty caption becomes the product title. True for OK (or Yes).
bool showMessageDialog(const ZBString& message, const ZBString& caption, wxWindow* parent = nullptr);
// A centred message box with an OK button.
void showMessageBox(const ZBString& message, const ZBString& caption, wxWindow* parent = nullptr);
// A centred text-entry dialog: the entered text, or an empty text when cancelled.
ZBString getTextFromUser(const ZBString& message, const ZBString& caption,
                         const ZBString& defaultText, wxWindow* parent = nullptr);
// A karaoke singer's name with the key adjustment (see ZBDialogHandler::askSingerName): the name,
// or an empty text when cancelled.
ZBString askSingerName(const ZBString& message, const ZBString& caption, const ZBString& defaultName,
                       float* keyAdjust = nullptr, wxWindow* parent = nullptr);
// The chosen index, or -1 when the dialog was closed.
int showChoiceDialog(const ZBString& message, const ZBString& caption, const std::vector<ZBString>& choices,
                     int selected, wxWindow* parent = nullptr);
bool chooseFile(const ZBString& message, const ZBString& folder, const ZBString& fileName,
                const ZBString& wildcard, bool forSaving, ZBString* chosen, wxWindow* parent = nullptr);
// Several files to open; chosen receives every path in order. False when cancelled.
bool chooseFiles(const ZBString& message, const ZBString& folder, const ZBString& wildcard,
                 std::vector<ZBString>* chosen, wxWindow* parent = nullptr);
bool chooseFolder(const ZBString& message, const ZBString& folder, ZBString* chosen, wxWindow* parent = nullptr);
// A custom dialog, modally: its end code. Refused inside a control callback (post the call with
// runAfterEvent) and without a handler: both answer kDialogCodeCancel with a log line.
int runModal(wxDialog& dialog);
// Runs action once the current event has returned (at once when no handler is installed).
void runAfterEvent(std::function<void()> action);

// Marks the span of a control callback on this thread (the skin's event routing opens one).
class ZBNodeCallbackScope {
public:
    ZBNodeCallbackScope();
    ~ZBNodeCallbackScope();
    ZBNodeCallbackScope(const ZBNodeCallbackScope&) = delete;
    ZBNodeCallbackScope& operator=(const ZBNodeCallbackScope&) = delete;
    static bool isActive();
};
