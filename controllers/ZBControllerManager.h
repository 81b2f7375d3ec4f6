#pragma once

#include <cstdint>
#include <string>

class ZBControllerScriptCatalog;
class ZBHardwareController;

// The controller set of the process: the catalogue of controller scripts, the HID devices found
// at start-up and one ZBHardwareController per MIDI input and per HID device a script knows, in
// a table of 16 slots (a controller's slot is the uniqueId its script receives).
//
// Threads: everything runs on the GUI thread (start-up, the per-frame update, shutdown, the
// preferences page); debug builds assert it. The MIDI driver's threads only push onto the
// controller message queue. The catalogue pointer may be read from any thread.

inline constexpr int32_t kControllerSlots = 16;
inline constexpr int32_t kHidDeviceRows = 64;
// After the HID controllers of a connect, the MIDI ones follow once this much frame time passed.
inline constexpr float kMidiConnectDelaySeconds = 0.2f;
// A HID device that went away (a failed read) is looked for again this often, in frame time.
inline constexpr float kHidRecheckSeconds = 1.0f;

// One HID device found at start-up.
struct ZBHidDeviceInfo {
    char name[128] = {};   // the product string (UTF-8), else "[vvvv:pppp]"
    int32_t vendorId = 0;
    int32_t productId = 0;
    char path[1024] = {};
    int32_t interfaceNumber = 0;
};

// Start-up: the catalogue (with the script functions of the controller environment), the MIDI
// device lists with the device-change callback, the HID device table, then controllersConnect.
void controllersInit();
// Destroys every controller and builds the set again: the HID controllers at once, the MIDI
// ones by controllersFrame once kMidiConnectDelaySeconds of frame time passed (the devices get
// that long to settle without the picture stopping). rescanMidi rebuilds the MIDI lists first.
void controllersConnect(bool rescanMidi);
// Once per frame: runs a reconnect that a script callback asked for, gives a lost HID device that
// is listed again its controller back (checked every kHidRecheckSeconds), then creates the MIDI
// controllers a connect left waiting when their time has come.
// The frame in which the connect ran does not count.
void controllersFrame(float dt);
// Whether MIDI controllers wait for controllersFrame.
bool controllersMidiPending();
// Shutdown: every controller (each script's controllerDeinit), the MIDI lists, the catalogue.
void controllersDeinit();
// Marks a script callback of a controller (a MIDI message, an action, a notification) while it
// runs: a reconnect that the script asks for meanwhile waits for the next frame, so the
// controller and its MIDI input are never destroyed under their own callback.
class ZBControllerCallbackScope {
public:
    ZBControllerCallbackScope();
    ~ZBControllerCallbackScope();
    ZBControllerCallbackScope(const ZBControllerCallbackScope&) = delete;
    ZBControllerCallbackScope& operator=(const ZBControllerCallbackScope&) = delete;
};
// Whether a reconnect waits for the next controllersFrame or the end of a tick.
bool controllersReconnectPending();

// Advances the tick counter (1..15, then 0) and ticks every controller in slot order; then drops
// the HID controllers whose device went away (their scripts get controllerDeinit).
void controllersTick();
// The counter the last tick used (0 after controllersInit).
int32_t controllersTickCounter();

// The first controller with that MIDI input (or HID row): its base deck, its catalogue entry's
// decks (0 without a script) and whether its script is loaded. false, 0, 0 when there is none.
bool controllersGetMidiInfo(int32_t midiInNumber, int32_t* baseDeck, int32_t* decks);
bool controllersGetHidInfo(int32_t hidRow, int32_t* baseDeck, int32_t* decks);
int32_t controllersGetHidDeviceCount();
// Clears destination (at least 128 bytes) and copies the row's name; a missing one is ignored.
void controllersGetHidDeviceName(int32_t row, char* destination);
// The ids of a HID row; false for a row out of range.
bool controllersGetHidDeviceIds(int32_t row, int32_t* vendorId, int32_t* productId);
// A copy of a HID row; false for a row out of range.
bool controllersGetHidDevice(int32_t row, ZBHidDeviceInfo& info);

// The controller in a slot; null for an empty slot or one outside 0..15.
ZBHardwareController* getController(int32_t slot);
// A controller of that MIDI input or HID row in the first free slot, base deck 0; null when one
// already has that input or row (-1 matches nothing), or when no slot is free (slot -1).
ZBHardwareController* createController(int32_t midiInNumber, int32_t hidRow, int32_t* slot);
// Deleting a controller runs its script's controllerDeinit while the controller still holds its
// slot (its last output reaches the device); a reconnect the script asks for meanwhile waits like
// one from any other callback, and one asked while a connect tears the set down is that connect.
void deleteController(int32_t slot);
// kind -1 every controller, 0 the MIDI ones, 1 the HID ones.
void deleteControllersOfKind(int32_t kind);
void deleteControllerByHidRow(int32_t row);
void deleteControllerByMidiIn(int32_t midiInNumber);
// Enumerates the HID devices into the table again.
void refreshHidDevices();

// Fills catalog as a start does: when the cache in the user's folder is not current, the
// program's scripts are scanned and the cache written anew (unless a script was stopped by the
// call budget or the heap cap, when the next start scans again); then the user's scripts are scanned
// (so they win every lookup), then the program's entries come from the cache, or from a direct
// scan when the cache yields none. Both folders end with a separator. Returns the entries.
int32_t fillControllerScriptCatalog(ZBControllerScriptCatalog& catalog, const std::string& programFolder,
                                    const std::string& userFolder);
// The process's catalogue between controllersInit and controllersDeinit; null otherwise.
ZBControllerScriptCatalog* getControllerScriptCatalog();
