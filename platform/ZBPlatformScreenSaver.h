#pragma once

#include <string>

// Keeps the desktop's screen saver and screen blanking away while the program plays, through
// the session bus's org.freedesktop.ScreenSaver service.
namespace platform {

enum class ScreenSaverInhibit {
    inhibited,     // the screen saver stays off until uninhibitScreenSaver
    noSessionBus,  // no desktop session to ask
    refused,       // the session has no screen saver service, or it said no
};

// Asks the session's screen saver to stay off. detail receives the reason when it fails.
// Calling it again while inhibited changes nothing.
ScreenSaverInhibit inhibitScreenSaver(const char* application, const char* reason, std::string& detail);

// Lets the screen saver work again. Does nothing when nothing is inhibited.
void uninhibitScreenSaver();

}  // namespace platform
