#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "controllers/ZBControllerMessage.h"
#include "controllers/ZBJavaScript.h"

class ZBControllerScriptCatalog;
class ZBHardwareController;

// What a hardware controller needs of the rest of the program, as hooks: the layers above fill
// them at start-up, tests replace them. Set on the GUI thread before controllers exist.
struct ZBControllerEnvironment {
    // The script catalogue; null when there is none. Default: the process's catalogue.
    std::function<ZBControllerScriptCatalog*()> catalog;
    // The controller table; null for an empty slot. Default: the controller manager's table.
    std::function<ZBHardwareController*(int32_t slot)> controllerInSlot;
    // The wall-clock time in whole seconds. Default: the system clock.
    std::function<int64_t()> wallClockSeconds;
    // The vendor and product id of a row of the HID device table; false for an unknown row.
    // Default: the controller manager's table.
    std::function<bool(int32_t row, int32_t* vendorId, int32_t* productId)> hidDeviceIds;
    // MIDI messages of a controller without a script: the learned MIDI shortcuts.
    std::function<void(ZBHardwareController* controller, int32_t status, int32_t channel, int32_t data1,
                       int32_t data2, int32_t time)>
        processMidiShortcutMessage;
    // The script functions every controller script gets; the owner is the controller. Default:
    // the basic ones (debug, alert) until the full set is installed.
    ZBJavaScriptRegistration registerScriptFunctions;
    // Builds the engine of a controller's script file; null when it fails. Default: the
    // catalogue's loader with registerScriptFunctions.
    std::function<ZBJavaScript*(const std::string& file, ZBHardwareController* owner)> loadScript;
    // The controller message queue of the per-frame update. A MIDI controller names itself to it
    // when it opens its input and withdraws before it goes; its input's thread pushes through
    // pushQueueMessage, which never blocks. Defaults: no queue (nothing is delivered).
    std::function<ZBControllerRef(ZBMidiMessageHandler* handler)> registerQueueSource;
    std::function<void(ZBControllerRef source)> unregisterQueueSource;
    ZBControllerMessagePush pushQueueMessage = nullptr;
};

ZBControllerEnvironment& controllerEnvironment();
// Back to the defaults (tests).
void resetControllerEnvironment();
