/*
 * Holds the one process-wide set of hooks, built from the defaults on first use; a reset
 * overwrites it with fresh defaults.
 */
#include "controllers/ZBControllerEnvironment.h"

#include <ctime>

#include "controllers/ZBControllerScriptCatalog.h"
#include "controllers/ZBControllerBasicFunctions.h"
#include "controllers/ZBControllerManager.h"

namespace {

ZBControllerEnvironment defaults()
{
    ZBControllerEnvironment environment;
    environment.catalog = [] { return getControllerScriptCatalog(); };
    environment.controllerInSlot = [](int32_t slot) { return getController(slot); };
    environment.wallClockSeconds = [] { return int64_t(std::time(nullptr)); };
    environment.hidDeviceIds = [](int32_t row, int32_t* vendorId, int32_t* productId) {
        return controllersGetHidDeviceIds(row, vendorId, productId);
    };
    environment.registerScriptFunctions = registerBasicControllerScriptFunctions;
    environment.processMidiShortcutMessage = [](ZBHardwareController*, int32_t, int32_t, int32_t, int32_t,
                                                int32_t) {};
    environment.loadScript = [](const std::string& file, ZBHardwareController* owner) {
        // The hook is read when a script loads, not when the defaults are built, so a function set
        // installed later also reaches scripts loaded through this default.
        return ZBControllerScriptCatalog::loadScript(file, controllerEnvironment().registerScriptFunctions, owner);
    };
    // pushQueueMessage keeps its null initializer, so callers have to test it before pushing, as
    // midiDevicesChanged does.
    environment.registerQueueSource = [](ZBMidiMessageHandler*) { return ZBControllerRef(); };
    environment.unregisterQueueSource = [](ZBControllerRef) {};
    return environment;
}

}  // namespace

ZBControllerEnvironment& controllerEnvironment()
{
    static ZBControllerEnvironment environment = defaults();
    return environment;
}

void resetControllerEnvironment()
{
    // Assigns into the same object, so references taken earlier stay valid and see the defaults.
    controllerEnvironment() = defaults();
}
