/*
 * Builds the process's one script catalogue and publishes it through an atomic pointer. It is
 * filled completely before the exchange, so getControllerScriptCatalog gives either null or a
 * finished catalogue, and whatever the exchange hands back is deleted.
 */
#include "controllers/ZBControllerScriptStartup.h"

#include <atomic>

#include "common/ZBAppFolders.h"
#include "common/ZBLogging.h"

namespace {

std::atomic<ZBControllerScriptCatalog*> processCatalog{nullptr};

} // namespace

int32_t fillControllerScriptCatalog(ZBControllerScriptCatalog& catalog, const std::string& programFolder,
                                    const std::string& userFolder)
{
    // The name is appended bare: "/u/ctl" without its separator would give
    // "/u/ctl_controllers.xml".
    const std::string cachePath = userFolder + "_controllers.xml";
    if (!ZBControllerScriptCatalog::isCacheCurrent(cachePath)) {
        // The catalogue serves as scratch space here: emptied first so the cache holds the
        // program's scripts alone, and emptied again so the user's entries can go in ahead of
        // them.
        catalog.clear();
        catalog.scanFolder(programFolder);
        catalog.saveCache(cachePath, false);
        catalog.clear();
    }
    catalog.scanFolder(userFolder);
    if (catalog.loadCache(cachePath, programFolder) <= 0)
        catalog.scanFolder(programFolder);
    return catalog.count();
}

void startControllerScriptCatalog(ZBJavaScriptRegistration registerNatives)
{
    auto* catalog = new ZBControllerScriptCatalog(std::move(registerNatives));
    const std::string programFolder = getProgramFilePath(ZBString("controllers")).toStdString();
    const std::string userFolder = getControllersFolder().toStdString();
    catalog->setScriptFolders({programFolder, userFolder});
    const int32_t known = fillControllerScriptCatalog(*catalog, programFolder, userFolder);
    ZBLogging::getInstance()->log(nullptr, 0, nullptr, "controller scripts known: %d", known);
    delete processCatalog.exchange(catalog);
}

ZBControllerScriptCatalog* getControllerScriptCatalog() { return processCatalog.load(); }

void stopControllerScriptCatalog() { delete processCatalog.exchange(nullptr); }
