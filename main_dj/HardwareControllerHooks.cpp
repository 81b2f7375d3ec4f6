/*
 * Sets the controller environment's MIDI shortcut callback to a lambda that drops the controller
 * pointer and forwards the other five values unchanged.
 */
#include "main_dj/HardwareControllerHooks.h"

#include "controllers/ZBControllerEnvironment.h"
#include "main_dj/ShortcutControls.h"

void installHardwareControllerHooks()
{
    controllerEnvironment().processMidiShortcutMessage = [](ZBHardwareController*, int32_t status, int32_t channel,
                                                            int32_t data1, int32_t data2, int32_t time) {
        processMidiShortcutMessage(status, channel, data1, data2, time);
    };
}
