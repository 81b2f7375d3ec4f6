#pragma once

#include <cstdint>

// Start-up, before the skin loads (GUI thread): registers a maker for each service plugin in the
// browser's plugin positions 0 to 8, by type id (type 4 in position 0 ... type 12 in position 8).
// A maker makes its plugin only when the service's base address is set and its "Disable…"
// preference is 0; otherwise the position stays empty.
void registerServiceBrowserPlugins();

// The browser position of a service plugin type (4 to 12), or -1.
int32_t serviceBrowserPluginPosition(int32_t typeId);
