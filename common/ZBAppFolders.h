#pragma once

#include "common/ZBString.h"

// The per-user data folder and the few subfolders that the lower libraries need before the
// application shell exists. The data folder is $XDG_DATA_HOME/KOVA-QUA3/ (or
// ~/.local/share/KOVA-QUA3/ when XDG_DATA_HOME is unset or relative). The paths are read from
// the environment on every call, so tests can point HOME and XDG_DATA_HOME elsewhere; the
// shell creates the folders at start-up. Any thread.

// The data folder, with a trailing separator.
ZBString getAppDataFolder();
// The "Logs" folder, without a trailing separator.
ZBString getLogsFolder();
// The "Samples" folder, with a trailing separator.
ZBString getSamplesFolder();
// The "Database" folder, with a trailing separator: the library file is "database.xml" in it.
ZBString getDatabaseFolder();
// The "Stripes" folder, with a trailing separator.
ZBString getStripesFolder();
