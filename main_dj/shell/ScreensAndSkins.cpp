/*
 * Chooses a skin for the main window's screen, loads it in a fitting image set and places the
 * window. changeSkin only turns a name pattern into a key and stores it as a preference;
 * loadSkinForResolution turns a key into files and hands them to the main window. Every lookup
 * goes through the one catalogue that getSkinCatalog fills on demand. postSkinLoad stands in front
 * of the load for callers that may hold the skin lock.
 */
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/shell/ScreensAndSkins.h"

#include <algorithm>
#include <memory>

#include "common/ZBAppFolders.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui/ZBSkinCatalog.h"
#include "main_dj/shell/EngineGlobals.h"

#define APPLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// The default skin carries the program's own name, so it is picked on any screen size.
constexpr const char* kDefaultSkinName = "NorvikDecks";
constexpr size_t kMaxSkinKeyBytes = 255;
// The skin files the tablet notification names for the two modes.
constexpr const char* kNormalSkinFile = "solvo3re";
constexpr const char* kTouchSkinFile = "solvo3re_touch";

std::unique_ptr<ZBSkinCatalog>& catalogSlot()
{
    // The slot itself is never freed, so no static destructor takes the catalogue away during
    // exit. Resetting empties the slot but keeps it usable.
    static auto* slot = new std::unique_ptr<ZBSkinCatalog>;
    return *slot;
}

} // namespace

ZBSkinCatalog* getSkinCatalog()
{
    if (getProgramFolder().isEmpty())
        return nullptr;
    std::unique_ptr<ZBSkinCatalog>& catalog = catalogSlot();
    if (!catalog)
        catalog = std::make_unique<ZBSkinCatalog>();
    // An empty catalogue is scanned again at each call, so skins that appear later are found
    // without a restart. Once one skin is known, no folder is read again until a reset. The slot
    // keeps ownership of the returned catalogue, and a reset makes earlier pointers invalid.
    if (catalog->getSkinCount() == 0) {
        catalog->scanFolder(getProgramFilePath(ZBString("skins")), nullptr);
        catalog->scanFolder(getProgramFilePath(ZBString("skins-kova")), "[kova]");
        catalog->scanFolder(getProgramFilePath(ZBString("skins-tolmo")), "[tolmo]");
        catalog->scanFolder(getSkinsFolder(), "[u]");
    }
    return catalog.get();
}

void resetSkinCatalogForTesting()
{
    catalogSlot().reset();
}

ZBString getDefaultSkin(int width, int height)
{
    ZBSkinCatalog* catalog = getSkinCatalog();
    if (!catalog)
        return ZBString();
    APPLOG("getDefaultSkin for resolution %d x %d", width, height);
    std::string key;
    if (!catalog->findSkinFile(kDefaultSkinName, width, height, key))
        return ZBString();
    return ZBString(key);
}

void loadSkinForResolution(const std::string& requestedKey)
{
    ZBSkinCatalog* catalog = getSkinCatalog();
    if (!catalog || !mainWindow)
        return;
    // A key of more than 255 bytes is cut, not refused. If the cut key is unknown, the default
    // skin takes its place below.
    std::string key = requestedKey.substr(0, kMaxSkinKeyBytes);
    int screenWidth = 0, screenHeight = 0;
    mainWindow->getDisplaySize(&screenWidth, &screenHeight);

    std::string xmlPath, skinName;
    int32_t designWidth = 0, designHeight = 0;
    // Called only to learn whether the key exists: the name and design size are not used, and
    // findBestSkin below receives xmlPath again.
    if (!catalog->getSkinInfo(key, xmlPath, skinName, designWidth, designHeight))
        key = getDefaultSkin(screenWidth, screenHeight).toStdString();

    APPLOG("loading skin '%s' for resolution %d x %d", key.c_str(), screenWidth, screenHeight);
    std::string imagePath;
    int32_t imageWidth = 0, imageHeight = 0, imageCount = 0;
    // A failure here leaves the window and the skin it shows untouched.
    if (!catalog->findBestSkin(key, screenWidth, screenHeight, xmlPath, imagePath, imageWidth, imageHeight,
                               imageCount)) {
        showMessageBox(ZBString("error - cannot get a suitable skin image for the current resolution/aspect ratio"),
                       ZBString());
        return;
    }
    const bool exactFit = imageWidth == screenWidth && imageHeight == screenHeight;
    // A set that does not fit with its frame (the smallest set on a small screen) is shown smaller,
    // keeping its shape.
    float scale = 1.0f;
    // Worked example: a 1600 x 900 image on a screen 1280 wide with 1000 of height left gives
    // min(0.8, 1.11) = 0.8, so it is shown at 1280 x 720. An exact fit keeps scale 1 even though
    // it is higher than this room, because it goes full screen.
    const int32_t roomHeight = screenHeight - ZBSkinCatalog::kWindowFrameAllowance;
    if (!exactFit && imageWidth > 0 && imageHeight > 0 && roomHeight > 0 &&
        (imageWidth > screenWidth || imageHeight > roomHeight))
        scale = std::min(float(screenWidth) / float(imageWidth), float(roomHeight) / float(imageHeight));

    if (mainWindow->loadSkin(ZBString(xmlPath), ZBString(imagePath), imageWidth, imageHeight, imageCount, scale)) {
        mainWindow->show(true);
        if (exactFit)
            mainWindow->setFullScreen(1);
        else
            mainWindow->centreOnScreen();
        // Has to follow a successful load, because it works on the nodes of the skin that is now
        // in the main window.
        applySkinSettings(ZBString(xmlPath));
        return;
    }
    mainWindow->centreOnScreen();
    mainWindow->show(true);
    showMessageBox(ZBString("error - NO SKIN WAS LOADED"), ZBString());
}

void postSkinLoad(const std::string& key)
{
    ZBSkin* skin = mainWindowSkin();
    // The key is captured by copy, since the caller's string may be gone when the postponed load
    // runs.
    if (skin && skin->isLockedByThisThread())
        runAfterEvent([key] { loadSkinForResolution(key); });
    else
        loadSkinForResolution(key);
}

int changeSkin(const std::string& pattern)
{
    APPLOG("changeSkin to '%s'", pattern.c_str());
    ZBSkinCatalog* catalog = getSkinCatalog();
    if (!catalog)
        return 0;
    std::string key;
    // The pattern is resolved before anything is stored, so one that matches nothing leaves the
    // current preference as it was.
    if (!catalog->findSkinByPattern(pattern, key)) {
        APPLOG("ERROR - skin '%s' was NOT found", pattern.c_str());
        return 0;
    }
    // The preference's listener loads the skin.
    if (ZBPreferences* preferences = getPreferences())
        preferences->setString("UserInterface", key.c_str(), false, ZBPreferences::Program);
    APPLOG("yes, skin '%s' [%s] was found", pattern.c_str(), key.c_str());
    return 0;
}

void updateTabletMode()
{
    // Linux reports no tablet, slate or docking state: the normal skin always suits.
    const bool tabletPC = false, slateMode = false, docked = false;
    // With the three constants above this is false, so the log line names solvo3re and shows zeros
    // for all four flags.
    const bool tabletMode = tabletPC && slateMode && !docked;
    APPLOG("dynamic newKey=%s, isTabletPC=%d, bSlateMode=%d, bDocked=%d, enableTabletMode=%d",
           tabletMode ? kTouchSkinFile : kNormalSkinFile, tabletPC ? 1 : 0, slateMode ? 1 : 0, docked ? 1 : 0,
           tabletMode ? 1 : 0);
}
