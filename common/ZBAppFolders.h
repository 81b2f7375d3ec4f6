#pragma once

#include "common/ZBString.h"

// The two folder trees of the program.
//
// The program folder holds what is installed with the program and never written: "languages",
// "images", "skins", "controllers", "shortcuts" (the default keyboard map), first-run content
// ("samples", "demo_songs", "overlays", "shaders"). It is the folder of the executable when that
// holds "languages" (a build tree or an unpacked copy), else the installed data folder
// "<prefix>/share/norvikdecks". The working folder never counts: starting the program from some
// other folder must not change what it loads.
//
// The data folder is per user and holds everything the program writes: $XDG_DATA_HOME/KOVA-QUA3/
// (or ~/.local/share/KOVA-QUA3/ when XDG_DATA_HOME is unset or relative), with eleven
// subfolders. createAppDataFolders fixes every path at start-up; before it runs (tests, tools
// that use a lower library alone), the getters compute the data-folder paths from the
// environment on each call and the program folder is empty.
//
// Folder paths end with a separator, except the program folder and the Logs folder.

// Start-up, main thread, before the log file opens and before any other thread reads a path.
// programPath is the executable's own path (/proc/self/exe). Locates both trees, moves an older
// data folder from the documents folder after asking, creates the data folder (with missing
// parents) and its subfolders, and fills empty content folders from the program folder without
// replacing files the user has. False when the data folder cannot be created or the user
// declined the move; the program then stops. May be called again (tests): every path and flag
// is computed anew.
bool createAppDataFolders(const ZBString& programPath);

// Any thread.
ZBString getProgramFolder();
ZBString getUserHomeFolder();
ZBString getAppDataFolder();
ZBString getOldSettingsFolder();
ZBString getDatabaseFolder();
ZBString getSettingsFolder();
ZBString getControllersFolder();
ZBString getSkinsFolder();
ZBString getLogsFolder();
ZBString getOverlaysFolder();
ZBString getStripesFolder();
ZBString getShadersFolder();
ZBString getSamplesFolder();
ZBString getRecordingsFolder();
ZBString getDemoSongsFolder();

// A folder inside the program folder: one leading separator of relativePath is dropped and one
// trailing separator ensured, so "skins", "/skins" and "skins/" all give "<program>/skins/".
// An empty relativePath gives the program folder with a separator.
ZBString getProgramFilePath(const ZBString& relativePath);
// The same computation, for files shipped beside the program (shaders, helper tools).
ZBString getBundledFilePath(const ZBString& relativePath);

// True when this start created the data folder (a first run).
bool wasAppDataFolderCreated();

// The move of an old data folder is a plain folder move; tests put a failing one in its place.
// Null restores moveFolder.
using ZBFolderMover = bool (*)(const ZBString& source, const ZBString& target, bool copyThenDelete);
void setFolderMoverForTesting(ZBFolderMover mover);
// Forgets what createAppDataFolders fixed, so the getters follow the environment again (tests).
void resetAppDataFoldersForTesting();
