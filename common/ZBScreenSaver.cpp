/*
 * Asks the platform layer to hold the screen saver off and remembers whether it did, so that
 * restoring releases only what was obtained.
 */
#include "common/ZBScreenSaver.h"

#include <atomic>
#include <string>

#include "common/ZBLogging.h"
#include "platform/ZBPlatformScreenSaver.h"

namespace {

// Whether disableScreenSaver found a screen saver and switched it off.
std::atomic<bool> screenSaverWasActive{false};
std::atomic<bool> unavailableLogged{false};

}  // namespace

void disableScreenSaver()
{
    std::string detail;
    auto result = platform::inhibitScreenSaver("NorvikDecks", "playing music", detail);
    screenSaverWasActive = result == platform::ScreenSaverInhibit::inhibited;
    // The exchange runs only after a failure, so repeated failures log one warning.
    if (!screenSaverWasActive && !unavailableLogged.exchange(true))
        ZBLOG("warning: cannot keep the screen saver off (%s)", detail.c_str());
}

void restoreScreenSaver()
{
    // Clearing the flag while testing it makes a second call do nothing.
    if (screenSaverWasActive.exchange(false))
        platform::uninhibitScreenSaver();
}

void screenSaverTick() {}
