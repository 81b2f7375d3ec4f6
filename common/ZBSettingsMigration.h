#pragma once

#include "common/ZBString.h"

// Whether this start-up moved the settings from an old data folder to the new one. The
// application shell records the move; the library file reader then rewrites track paths that
// pointed into the old folder. Any thread; set once at start-up before the library loads.

void setSettingsMigration(const ZBString& oldPath, const ZBString& newPath);
bool wasSettingsFolderMigrated();
// The old and new data folder paths of the move; false when there was none.
bool getSettingsMigration(ZBString* oldPath, ZBString* newPath);
