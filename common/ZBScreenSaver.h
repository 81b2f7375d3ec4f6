#pragma once

// Keeps the screen saver away while the engine runs. Main thread, at engine start and shutdown.

// Remembers whether a screen saver was active and, when it was, switches it off for this
// program's lifetime (the user's settings are not changed). Without a desktop session it logs
// once and changes nothing.
void disableScreenSaver();

// Switches the screen saver on again when disableScreenSaver switched it off.
void restoreScreenSaver();

// Nothing to do on this system; the main window calls it now and then.
void screenSaverTick();
