// The browser's searches (the library into "Search results", a service through its plugin) and
// the life of its plugins from start-up to shutdown.

#include <wx/app.h>
#include <wx/thread.h>

#include "common/ZBLogging.h"
#include "database/ZBBrowserPlugin.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeSkinLock.h"

// --- Search -------------------------------------------------------------------------------------------

void ZBNodeBrowser::search(const ZBString& text, bool wordSearch, bool pluginSearch)
{
    if (pluginSearch) {
        ZBBrowserPlugin* plugin = nullptr;
        {
            ZBNodeSkinLock lock(skin);
            const ZBBrowserRow* row = getRow(cursorRow);
            if (!row || getListKind(row->item.listSlot) != PluginSearch || !getListBySlot(row->item.listSlot))
                return;
            plugin = row->item.owner;
        }
        if (plugin && plugin->supportsSearch())
            plugin->search(text);
        return;
    }

    ZBList* results = nullptr;
    ZBList* history = nullptr;
    {
        ZBNodeSkinLock lock(skin);
        results = getListBySlot(slotOfNode(searchResultsId));
        history = getListBySlot(slotOfNode(historyId));
    }
    ZBDatabase* library = ZBDatabase::getInstance();
    if (!results || !library)
        return;
    // The library searches under its own lock; the drawing goes on meanwhile. Only this thread
    // frees list slots, so both lists outlive the search.
    if (wordSearch)
        library->search(text, results, history, kMaxSearchResults);
    else
        library->searchSimple(text, results, history, kMaxSearchResults);

    ZBNodeSkinLock lock(skin);
    if (preSearchNode == -1) {
        const ZBBrowserRow* row = getRow(cursorRow);
        preSearchNode = row ? row->treeId : -1;
    }
    selectNode(searchResultsId);
}

void ZBNodeBrowser::leaveSearch(bool toCollection)
{
    ZBNodeSkinLock lock(skin);
    // A row removed meanwhile (a deleted list) cannot be gone back to.
    const bool back = !toCollection && preSearchNode != -1 && tree->findNode(preSearchNode);
    const int32_t target = back ? preSearchNode : collectionId;
    preSearchNode = -1;
    selectNode(target);
}

// --- Plugins ------------------------------------------------------------------------------------------

namespace {

// Lets the toolkit handle pending events between two polls of the shutdown wait (service
// results arrive as events). Never under the skin lock: a handler that takes it, or draws,
// would wait for this thread.
void pumpToolkitEvents(ZBSkin* skin)
{
    if (skin && skin->isLockedByThisThread()) {
        static bool logged = false;
        if (!logged)
            ZBLOG("browser: the plugin wait runs under the skin lock; events are not handled meanwhile");
        logged = true;
        return;
    }
    if (wxTheApp && wxThread::IsMain())
        wxTheApp->Yield(true);
}

}  // namespace

void ZBNodeBrowser::startPlugins()
{
    ZBNodeSkinLock lock(skin);
    for (auto& plugin : plugins)
        if (plugin)
            plugin->start(rootId);
}

void ZBNodeBrowser::initServicePlugins()
{
    ZBNodeSkinLock lock(skin);
    for (auto& plugin : plugins)
        if (plugin)
            plugin->init(rootId);
}

void ZBNodeBrowser::waitPluginsInit()
{
    ZBBrowserPluginWait wait = pluginWait;
    if (!wait.yieldToToolkit)
        wait.yieldToToolkit = [this] { pumpToolkitEvents(skin); };
    finishBrowserPluginsInit(browserPluginList(plugins), wait);
}

void ZBNodeBrowser::deinitPlugins()
{
    ZBBrowserPluginWait wait = pluginWait;
    if (!wait.yieldToToolkit)
        wait.yieldToToolkit = [this] { pumpToolkitEvents(skin); };
    finishBrowserPluginsDeinit(browserPluginList(plugins), wait);
}

void ZBNodeBrowser::removeSpecialListItem(int32_t typeId)
{
    ZBNodeSkinLock lock(skin);
    for (auto& plugin : plugins) {
        if (!plugin || plugin->getTypeId() != typeId)
            continue;
        tree->removeNode(plugin->getRootNodeId());
        cursorRow = 1;
        rowsDirty = 1;
        return;
    }
}

bool ZBNodeBrowser::prepareTracks(const std::list<ZBString>& links, bool keep)
{
    if (links.empty())
        return true;
    ZBBrowserPlugin* plugin = ZBBrowserPlugin::findByTrackUrl(links.front());
    return plugin ? plugin->prepareTracks(links, keep) : true;
}
