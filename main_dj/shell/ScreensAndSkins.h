#pragma once

#include <string>

#include "common/ZBString.h"

class ZBSkinCatalog;

// Which skin the main window shows and how the window sits on its screen. GUI thread.

// The installed skins, made on first use: while it holds no skin it scans the program folder's
// "skins", "skins-kova" ("[kova]") and "skins-tolmo" ("[tolmo]") and the data folder's Skins
// ("[u]"). Null while the program folder is unknown (no installation to read skins from).
ZBSkinCatalog* getSkinCatalog();
// Forgets the catalogue, so the next use scans again (tests).
void resetSkinCatalogForTesting();

// The skin the catalogue picks for a screen of that size: the product's own skin, else the
// largest that fits; "" when none fits or there is no catalogue.
ZBString getDefaultSkin(int width, int height);

// Loads the skin of that key (the default skin when the key is unknown) in the image set that
// best fits the main window's screen: an exact fit goes full screen, anything else is centred.
// Failures are told to the user. Never called with the skin lock held: a caller inside a control
// callback posts it (postSkinLoad).
void loadSkinForResolution(const std::string& key);
// loadSkinForResolution once the current event has returned when this thread holds the main
// skin's lock or is not the GUI thread; at once otherwise.
void postSkinLoad(const std::string& key);

// A script's skin change: the first skin whose file name (without folder and extension) equals
// the pattern, else the first whose path contains it, becomes "UserInterface", whose listener
// loads it. Runs from the "main" queue, never under a skin lock. Always 0.
int changeSkin(const std::string& pattern);

// The tablet-mode notification: names the skin that would suit the mode. There are no tablet
// metrics here, so the mode is always off; no skin changes.
void updateTabletMode();

// After every successful load: restores the list layout the user left this skin file in
// (main_dj/shell/SkinLayoutSettings.cpp), or throws it away when it does not fit the skin; a skin of one
// deck sets the crossfader to 0.
void applySkinSettings(const ZBString& skinXmlPath);
