#pragma once

// Start-up, before the skin loads: gives the browser plugins' base (database/) the picture
// decoder it needs for plugin logos. Idempotent.
void installBrowserLogoDecoder();
