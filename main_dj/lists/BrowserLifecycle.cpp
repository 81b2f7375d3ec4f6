/*
 * Finds the browser control in a skin and forwards the steps of start-up and shutdown to it. Each
 * step accepts a null browser and then does nothing, so a skin without one needs no special case
 * in the caller.
 */
#include "main_dj/lists/BrowserLifecycle.h"

#include "common/ZBAppFolders.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/shell/WindowHooks.h"

namespace {

ZBString favoritesPath()
{
    // Loading and saving both take the path from here, so they use the same file.
    return getDatabaseFolder() + "favorites.xml";
}

}  // namespace

ZBNodeBrowser* mainBrowser(ZBSkin* skin)
{
    const int32_t id = getActionId("browser");
    if (!skin || id == kZBActionNone)
        return nullptr;
    // The lock covers only the lookup and is released on return; the browser calls in this file
    // run after that.
    ZBSkin::LockGuard guard(*skin);
    return dynamic_cast<ZBNodeBrowser*>(skin->getControl(id, -1));
}

void startBrowserPlugins(ZBNodeBrowser* browser)
{
    if (browser)
        browser->startPlugins();
}

void initBrowserServicesAndFavorites(ZBNodeBrowser* browser)
{
    if (!browser)
        return;
    browser->initServicePlugins();
    browser->loadFavorites(favoritesPath());
}

void waitBrowserPluginsInit(ZBNodeBrowser* browser)
{
    if (browser)
        browser->waitPluginsInit();
}

void saveBrowserFavorites(ZBNodeBrowser* browser)
{
    if (browser)
        browser->saveFavorites(favoritesPath());
}

void deinitBrowserPlugins(ZBNodeBrowser* browser)
{
    if (browser)
        browser->deinitPlugins();
}

void removeBrowserServiceBranch(int32_t pluginType)
{
    // With no main skin the lookup gives null and the call is skipped.
    if (ZBNodeBrowser* browser = mainBrowser(mainWindowSkin()))
        browser->removeSpecialListItem(pluginType);
}

// The drives changed (window event): the folder branch is built again.
void refreshBrowserFolders()
{
    if (ZBNodeBrowser* browser = mainBrowser(mainWindowSkin()))
        browser->buildExplorerTree();
}
