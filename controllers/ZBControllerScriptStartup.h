#pragma once

#include <string>

#include "controllers/ZBControllerScriptCatalog.h"

// The process's catalogue of controller scripts: made and filled once at start-up, destroyed at
// shutdown, read-only between.

// Fills catalog as a start does: when the cache in the user's folder is not current, the
// program's scripts are scanned and the cache written anew; then the user's scripts are scanned
// (so they win every lookup), then the program's entries come from the cache, or from a direct
// scan when the cache yields none. Both folders end with a separator. Returns the entries.
int32_t fillControllerScriptCatalog(ZBControllerScriptCatalog& catalog, const std::string& programFolder,
                                    const std::string& userFolder);

// Start-up thread: creates the catalogue with registerNatives and fills it from the program's
// "controllers" folder and the user's controller folder.
void startControllerScriptCatalog(ZBJavaScriptRegistration registerNatives);
// Any thread between start and stop; null before and after.
ZBControllerScriptCatalog* getControllerScriptCatalog();
// Shutdown: destroys the catalogue.
void stopControllerScriptCatalog();
