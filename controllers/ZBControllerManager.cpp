#include "controllers/ZBControllerManager.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "common/ZBAppFolders.h"
#include "common/ZBLogging.h"
#include "controllers/ZBControllerEnvironment.h"
#include "controllers/ZBControllerScriptCatalog.h"
#include "controllers/ZBHardwareController.h"
#include "controllers/ZBJavaScriptParam.h"
#include "platform/ZBHidBackend.h"
#include "platform/ZBPlatformThread.h"
#include "soundio/ZBMidiDevices.h"

#define CMLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

// The preferences page once read the table while a reconnect rebuilt it from another thread:
// every entry point belongs to the GUI thread.
#define ASSERT_GUI_THREAD() assert(platform::isMainThread())

namespace {

struct ManagerState {
    ZBHardwareController* slots[kControllerSlots] = {};   // owned
    ZBHidDeviceInfo hidRows[kHidDeviceRows];
    int32_t hidCount = 0;
    // Rows whose device went away while in use; connects skip them and the frames look for them
    // every kHidRecheckSeconds.
    bool hidRowLost[kHidDeviceRows] = {};
    float hidRecheckSeconds = 0;
    int32_t tickCounter = 0;
    // The MIDI half of a connect waits for frame time to pass.
    bool midiPending = false;
    float midiPendingSeconds = 0;
    // The frame that connected does not count towards the wait.
    bool connectedThisFrame = false;
    // A script may ask for a reconnect from inside its tick: the set is rebuilt after the tick
    // instead of under the controller that is running.
    bool ticking = false;
    bool reconnectAfterTick = false;
    // The same for the callbacks a frame's message drain and feedback pass run.
    int32_t callbackDepth = 0;
};

ManagerState state;
std::atomic<ZBControllerScriptCatalog*> processCatalog{nullptr};

void midiDevicesChanged(void*, int code)
{
    // Called by the device poll; the frame that drains the queue rebuilds the set.
    if (code != kZBMidiInputsChanged || !getControllerScriptCatalog())
        return;
    if (ZBControllerMessagePush push = controllerEnvironment().pushQueueMessage)
        push(ZBControllerRef(), kMidiKindDevicesChanged, -1, -1, -1, -1, -1);
}

int32_t firstFreeSlot()
{
    for (int32_t slot = 0; slot < kControllerSlots; ++slot)
        if (!state.slots[slot])
            return slot;
    return -1;
}

// The script's controllerDeinit runs while the controller still holds its slot, so the script
// functions it calls (lights off) still find their controller, and under the callback guard, so
// a reconnect it asks for waits instead of rebuilding the table under it. Then the slot is
// emptied and the controller destroyed.
void removeController(int32_t slot)
{
    ZBHardwareController* leaving = state.slots[slot];
    {
        const ZBControllerCallbackScope scope;
        leaving->callControllerDeinit();
    }
    state.slots[slot] = nullptr;
    delete leaving;
}

template <typename Match>
void deleteMatching(Match match)
{
    for (int32_t slot = 0; slot < kControllerSlots; ++slot)
        if (state.slots[slot] && match(*state.slots[slot]))
            removeController(slot);
}

// After a tick: a HID controller whose device stopped answering goes, and its row waits for the
// device to come back.
void dropLostHidControllers()
{
    for (int32_t slot = 0; slot < kControllerSlots; ++slot) {
        const ZBHardwareController* controller = state.slots[slot];
        if (!controller || !controller->hidDeviceLost)
            continue;
        const int32_t row = controller->hidRow;
        removeController(slot);
        if (row >= 0 && row < state.hidCount)
            state.hidRowLost[row] = true;
    }
}

void clearLostHidRows()
{
    std::fill(std::begin(state.hidRowLost), std::end(state.hidRowLost), false);
    state.hidRecheckSeconds = 0;
}

// Every kHidRecheckSeconds of frame time while a device is lost: a device listed again gets its
// controller back.
void findLostHidDevices(float dt)
{
    if (std::none_of(std::begin(state.hidRowLost), std::end(state.hidRowLost), [](bool lost) { return lost; }))
        return;
    state.hidRecheckSeconds += dt > 0 ? dt : 0;
    if (state.hidRecheckSeconds < kHidRecheckSeconds)
        return;
    state.hidRecheckSeconds = 0;
    for (int32_t row = 0; row < state.hidCount; ++row) {
        const ZBHidDeviceInfo& device = state.hidRows[row];
        if (!state.hidRowLost[row] || hidBackend().enumerate(device.vendorId, device.productId).empty() ||
            firstFreeSlot() < 0)
            continue;
        state.hidRowLost[row] = false;
        CMLOG("HID device %04X:%04X is back", unsigned(device.vendorId), unsigned(device.productId));
        createController(-1, row, nullptr);
    }
}

// A controller's answer for the preferences page: base deck, decks of its catalogue entry and
// whether its script is loaded.
bool describe(const ZBHardwareController* controller, int32_t* baseDeck, int32_t* decks)
{
    int32_t base = 0, count = 0;
    bool loaded = false;
    if (controller) {
        base = controller->baseDeck;
        ZBControllerScriptInfo entry;
        ZBControllerScriptCatalog* catalog = getControllerScriptCatalog();
        if (catalog && !controller->scriptPath.empty() && catalog->getScriptInfo(controller->scriptPath, entry))
            count = entry.decks;
        loaded = controller->script != nullptr;
    }
    if (baseDeck)
        *baseDeck = base;
    if (decks)
        *decks = count;
    return loaded;
}

void connectHidControllers()
{
    ZBControllerScriptCatalog* catalog = getControllerScriptCatalog();
    if (!catalog)
        return;
    for (int32_t row = 0; row < state.hidCount; ++row) {
        const ZBHidDeviceInfo& device = state.hidRows[row];
        // A lost device is looked for by the frames; opening it now would leave an idle controller.
        if (state.hidRowLost[row])
            continue;
        const std::string file = catalog->findByVidPid(ZBControllerScriptInfo::Hid, device.vendorId, device.productId);
        if (file.empty())
            continue;
        CMLOG("trying to connect to HID device %04X:%04X to '%s'", unsigned(device.vendorId),
              unsigned(device.productId), file.c_str());
        if (firstFreeSlot() >= 0)
            createController(-1, row, nullptr);
        else
            CMLOG("no free controller slot for HID device %04X:%04X", unsigned(device.vendorId),
                  unsigned(device.productId));
    }
}

void connectMidiControllers()
{
    state.midiPending = false;
    state.midiPendingSeconds = 0;
    const int32_t inputs = getMidiInputCount();
    for (int32_t input = 0; input < inputs; ++input) {
        setMidiInputTag(input, 1);
        if (firstFreeSlot() >= 0) {
            createController(input, -1, nullptr);
        } else {
            const char* name = getMidiInputName(input);
            CMLOG("no free controller slot for MIDI input %d '%s'", input, name ? name : "");
        }
    }
}

}  // namespace

int32_t fillControllerScriptCatalog(ZBControllerScriptCatalog& catalog, const std::string& programFolder,
                                    const std::string& userFolder)
{
    const std::string cachePath = userFolder + "_controllers.xml";
    if (!ZBControllerScriptCatalog::isCacheCurrent(cachePath)) {
        catalog.clear();
        catalog.scanFolder(programFolder);
        // A script stopped by a limit (a slow first start) is missing from this scan only: such a
        // scan is not cached, so the next start scans again instead of hiding it until an update.
        if (!catalog.hasScriptsStoppedByLimit())
            catalog.saveCache(cachePath, false);
        catalog.clear();
    }
    catalog.scanFolder(userFolder);
    if (catalog.loadCache(cachePath, programFolder) <= 0)
        catalog.scanFolder(programFolder);
    return catalog.count();
}

ZBControllerScriptCatalog* getControllerScriptCatalog()
{
    return processCatalog.load();
}

void controllersInit()
{
    ASSERT_GUI_THREAD();
    deleteControllersOfKind(-1);
    state.midiPending = false;
    state.tickCounter = 0;

    auto* catalog = new ZBControllerScriptCatalog(controllerEnvironment().registerScriptFunctions);
    const std::string programFolder = getProgramFilePath(ZBString("controllers")).toStdString();
    const std::string userFolder = getControllersFolder().toStdString();
    catalog->setScriptFolders({programFolder, userFolder});
    const int32_t known = fillControllerScriptCatalog(*catalog, programFolder, userFolder);
    CMLOG("controller scripts known: %d", known);
    delete processCatalog.exchange(catalog);

    enumerateMidiDevices(true, midiDevicesChanged);
    refreshHidDevices();
    controllersConnect(false);
}

void controllersConnect(bool rescanMidi)
{
    ASSERT_GUI_THREAD();
    // Before start-up and after shutdown there is no set to build.
    if (!getControllerScriptCatalog())
        return;
    if (state.ticking || state.callbackDepth > 0) {
        state.reconnectAfterTick = true;
        return;
    }
    deleteControllersOfKind(-1);
    // A reconnect that a leaving script asked for is this one.
    state.reconnectAfterTick = false;
    if (rescanMidi) {
        freeMidiDevices();
        enumerateMidiDevices(false, nullptr);
    }
    connectHidControllers();
    state.midiPending = true;
    state.midiPendingSeconds = 0;
    state.connectedThisFrame = true;
}

void controllersFrame(float dt)
{
    ASSERT_GUI_THREAD();
    if (state.reconnectAfterTick && !state.ticking && state.callbackDepth == 0)
        controllersConnect(true);
    findLostHidDevices(dt);
    if (!state.midiPending)
        return;
    if (state.connectedThisFrame)
        state.connectedThisFrame = false;
    else if (dt > 0)
        state.midiPendingSeconds += dt;
    if (state.midiPendingSeconds >= kMidiConnectDelaySeconds)
        connectMidiControllers();
}

bool controllersMidiPending()
{
    return state.midiPending;
}

void controllersDeinit()
{
    ASSERT_GUI_THREAD();
    deleteControllersOfKind(-1);
    state.midiPending = false;
    state.reconnectAfterTick = false;
    clearLostHidRows();
    freeMidiDevices();
    delete processCatalog.exchange(nullptr);
}

void controllersTick()
{
    ASSERT_GUI_THREAD();
    state.tickCounter = state.tickCounter >= 15 ? 0 : state.tickCounter + 1;
    state.ticking = true;
    for (ZBHardwareController* controller : state.slots)
        if (controller)
            controller->tick(state.tickCounter);
    state.ticking = false;
    dropLostHidControllers();
    if (state.reconnectAfterTick) {
        state.reconnectAfterTick = false;
        controllersConnect(true);
    }
}

ZBControllerCallbackScope::ZBControllerCallbackScope()
{
    ++state.callbackDepth;
}

ZBControllerCallbackScope::~ZBControllerCallbackScope()
{
    --state.callbackDepth;
}

bool controllersReconnectPending()
{
    return state.reconnectAfterTick;
}

int32_t controllersTickCounter()
{
    return state.tickCounter;
}

bool controllersGetMidiInfo(int32_t midiInNumber, int32_t* baseDeck, int32_t* decks)
{
    ASSERT_GUI_THREAD();
    const ZBHardwareController* found = nullptr;
    for (const ZBHardwareController* controller : state.slots)
        if (!found && controller && controller->midiInNumber == midiInNumber)
            found = controller;
    return describe(found, baseDeck, decks);
}

bool controllersGetHidInfo(int32_t hidRow, int32_t* baseDeck, int32_t* decks)
{
    ASSERT_GUI_THREAD();
    const ZBHardwareController* found = nullptr;
    for (const ZBHardwareController* controller : state.slots)
        if (!found && controller && controller->hidRow == hidRow)
            found = controller;
    return describe(found, baseDeck, decks);
}

int32_t controllersGetHidDeviceCount()
{
    ASSERT_GUI_THREAD();
    return state.hidCount;
}

void controllersGetHidDeviceName(int32_t row, char* destination)
{
    ASSERT_GUI_THREAD();
    if (!destination)
        return;
    std::memset(destination, 0, sizeof ZBHidDeviceInfo::name);
    if (row >= 0 && row < state.hidCount)
        std::memcpy(destination, state.hidRows[row].name, sizeof ZBHidDeviceInfo::name);
}

bool controllersGetHidDeviceIds(int32_t row, int32_t* vendorId, int32_t* productId)
{
    if (row < 0 || row >= state.hidCount)
        return false;
    if (vendorId)
        *vendorId = state.hidRows[row].vendorId;
    if (productId)
        *productId = state.hidRows[row].productId;
    return true;
}

bool controllersGetHidDevice(int32_t row, ZBHidDeviceInfo& info)
{
    ASSERT_GUI_THREAD();
    if (row < 0 || row >= state.hidCount)
        return false;
    info = state.hidRows[row];
    return true;
}

ZBHardwareController* getController(int32_t slot)
{
    return slot >= 0 && slot < kControllerSlots ? state.slots[slot] : nullptr;
}

ZBHardwareController* createController(int32_t midiInNumber, int32_t hidRow, int32_t* slot)
{
    ASSERT_GUI_THREAD();
    if (slot)
        *slot = -1;
    for (const ZBHardwareController* controller : state.slots) {
        if (!controller)
            continue;
        if ((midiInNumber != -1 && controller->midiInNumber == midiInNumber) ||
            (hidRow != -1 && controller->hidRow == hidRow))
            return nullptr;
    }
    const int32_t free = firstFreeSlot();
    if (free < 0)
        return nullptr;
    state.slots[free] = new ZBHardwareController(free, midiInNumber, hidRow, 0);
    if (slot)
        *slot = free;
    return state.slots[free];
}

void deleteController(int32_t slot)
{
    ASSERT_GUI_THREAD();
    if (slot < 0 || slot >= kControllerSlots || !state.slots[slot])
        return;
    removeController(slot);
}

void deleteControllersOfKind(int32_t kind)
{
    ASSERT_GUI_THREAD();
    deleteMatching([kind](const ZBHardwareController& controller) {
        // A HID controller whose device did not open keeps no row, but never has a MIDI input.
        const bool isHid = controller.midiInNumber < 0;
        return kind == -1 || (kind == 0 && !isHid) || (kind == 1 && isHid);
    });
}

void deleteControllerByHidRow(int32_t row)
{
    ASSERT_GUI_THREAD();
    deleteMatching([row](const ZBHardwareController& controller) { return controller.hidRow == row; });
}

void deleteControllerByMidiIn(int32_t midiInNumber)
{
    ASSERT_GUI_THREAD();
    deleteMatching(
        [midiInNumber](const ZBHardwareController& controller) { return controller.midiInNumber == midiInNumber; });
}

void refreshHidDevices()
{
    ASSERT_GUI_THREAD();
    state.hidCount = 0;
    clearLostHidRows();
    const std::vector<ZBHidDeviceDesc> devices = hidBackend().enumerate(0, 0);
    for (const ZBHidDeviceDesc& device : devices) {
        if (state.hidCount >= kHidDeviceRows) {
            CMLOG("HID device %04X:%04X not listed: the table holds %d devices", unsigned(device.vendorId),
                  unsigned(device.productId), kHidDeviceRows);
            continue;
        }
        ZBHidDeviceInfo& row = state.hidRows[state.hidCount++];
        row = ZBHidDeviceInfo();
        if (!device.product.empty())
            copyScriptText(row.name, int(sizeof row.name), device.product.c_str());
        else
            std::snprintf(row.name, sizeof row.name, "[%04hx:%04hx]", static_cast<unsigned short>(device.vendorId),
                          static_cast<unsigned short>(device.productId));
        row.vendorId = device.vendorId;
        row.productId = device.productId;
        copyScriptText(row.path, int(sizeof row.path), device.path.c_str());
        row.interfaceNumber = device.interfaceNumber;
    }
}
