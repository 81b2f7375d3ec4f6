#pragma once

// What the application does for the skin windows' menu commands and window events. The tablet
// and display notifications live with the skins (ScreensAndSkins.h) and the extra screens
// (ExtraScreens.h).

// Window event 23: reopens the audio devices with the current settings (GUI thread).
void reopenAudioDevice();
// Window event 24: rebuilds the browser's folder tree after a drive came or went.
void refreshBrowserFolders();
// Window event 25: switches between the normal and the touch skin when the tablet mode changed.
void updateTabletMode();
// Window event 26: closes the windows whose monitor is gone and reopens the extra screens.
void displayMonitorsListChanged();

// Start-up, before the main window is made: the render windows' hooks point at the above and at
// the about and preferences commands.
void installWindowHooks();
