/*
 * Builds the iTunes branch of the browser tree and fills each playlist's list on demand. If the
 * library already exists the rows are added at once; otherwise it is made in the background and
 * the rows follow from a task posted to the main thread. Each playlist row's list carries a data
 * object with the playlist number, which activation reads back to know what to load. A token that
 * dies with the plugin guards the delayed step.
 */
#include "database/ZBBrowserPluginiTunes.h"

#include <memory>

#include "common/ZBGlobalTaskDispatch.h"
#include "database/ZBBrowserHost.h"
#include "database/ZBBrowserListData_iTunes.h"
#include "database/ZBBrowserPluginMakers.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBBrowserTreeNode.h"
#include "database/ZBITunesLibrary.h"

namespace {

constexpr int32_t kITunesIcon = 7;

// A row of the plugin's branch, as the browser draws plugin rows.
ZBBrowserItem pluginRow(const ZBString& name, bool expandable, ZBBrowserPlugin* owner)
{
    ZBBrowserItem row;
    row.name = name;
    row.type = -1;
    row.childrenLoaded = 1;
    row.expandable = expandable;
    row.listSlot = -1;
    row.icon = kITunesIcon;
    row.expandedIcon = -1;
    row.owner = owner;
    return row;
}

}  // namespace

ZBBrowserPluginiTunes::ZBBrowserPluginiTunes(ZBBrowserHost* host) : ZBBrowserPlugin(host) {}

ZBString ZBBrowserPluginiTunes::getDescription()
{
    return ZBString("iTunes plugin");
}

int32_t ZBBrowserPluginiTunes::getTypeId()
{
    return kTypeITunes;
}

bool ZBBrowserPluginiTunes::supportsSearch()
{
    return false;
}

void ZBBrowserPluginiTunes::search(ZBString) {}

void ZBBrowserPluginiTunes::createRootNode(int32_t parentNodeId)
{
    if (!browser)
        return;
    if (ZBITunesLibrary::getInstanceIfMade()) {
        // Position -1 appends the branch as the parent's last child.
        addRows(parentNodeId, -1);
        return;
    }
    // The branch takes its place once the file is read: after the row that is last now.
    int32_t previousSibling = -1;
    // The loop ends with the id of the last child. The id is kept rather than a position, because
    // rows may come or go before the library is read.
    if (const ZBBrowserTreeNode* parent = browser->getTree().findNode(parentNodeId))
        for (const ZBBrowserTreeChildCell* cell = parent->children; cell; cell = cell->next)
            previousSibling = cell->node->id;
    // The plugin and its browser live on the GUI thread, where the result is handled: the token
    // is checked there, so a plugin gone meanwhile is never touched.
    std::weak_ptr<int> token = alive;
    // The background step only passes the captured this along; it is first used on the main
    // thread, after the token check.
    ZBITunesLibrary::makeInBackground([this, token, parentNodeId, previousSibling] {
        ZBGlobalTaskDispatch::getInstance()->postToMain([this, token, parentNodeId, previousSibling] {
            if (token.expired())
                return;
            browser->runLocked([&] {
                // The position is worked out now, against the tree as it stands under the lock,
                // not as it was when the read began.
                addRows(parentNodeId, positionAfter(parentNodeId, previousSibling));
                browser->setTreeChanged(true);
            });
        });
    });
}

int32_t ZBBrowserPluginiTunes::positionAfter(int32_t parentNodeId, int32_t siblingId)
{
    if (siblingId < 0)
        return 0;
    const ZBBrowserTreeNode* parent = browser->getTree().findNode(parentNodeId);
    // Counts from 1, as addNode does: with children 4, 9, 12 and sibling 9 the result is 2, and
    // the branch lands between 9 and 12.
    int32_t position = 1;
    for (const ZBBrowserTreeChildCell* cell = parent ? parent->children : nullptr; cell; cell = cell->next, ++position)
        if (cell->node->id == siblingId)
            return position;
    return -1;
}

void ZBBrowserPluginiTunes::addRows(int32_t parentNodeId, int32_t position)
{
    // Without playlists no root row appears either, and rootNodeId keeps its -1.
    if (!iTunesIsLoaded() || iTunesGetPlaylistCount() <= 0)
        return;
    // The root row must come first: its new id is the parent handed to every playlist row below.
    rootNodeId = browser->getTree().addNode(pluginRow(ZBString("iTunes"), true, this), true, parentNodeId, position);
    const int32_t count = iTunesGetPlaylistCount();
    for (int32_t playlist = 0; playlist < count; ++playlist) {
        ZBString name;
        iTunesGetPlaylistInfo(playlist, &name, nullptr);
        ZBBrowserItem row = pluginRow(name, false, this);
        // A browser with every list slot taken leaves this playlist without a row.
        browser->addList(name, false, rootNodeId, &row, true, nullptr, -1, -1, ZBBrowserHost::kListKindPlugin,
                         std::make_shared<ZBBrowserListData_iTunes>(playlist));
    }
}

void ZBBrowserPluginiTunes::onNodeActivated(int32_t row, bool rightClick, float, float)
{
    // A right click leaves the list unfilled, so the playlist is still loaded by a later plain
    // selection.
    if (rightClick || !browser)
        return;
    ZBBrowserItem item;
    if (!browser->getVisibleRow(row, &item, nullptr) || item.listSlot < 0 ||
        item.listSlot >= ZBBrowserHost::kListSlots)
        return;
    // The cast yields null for a slot without data or with another kind of data, and the row is
    // then left alone.
    const auto data = std::dynamic_pointer_cast<ZBBrowserListData_iTunes>(browser->getSlotCustomData(item.listSlot));
    if (!data || data->playlist < 0 || data->loaded)
        return;
    // Marked before the load starts, so activating the row again, even during the load, does not
    // add the tracks a second time.
    data->loaded = true;
    iTunesLoadPlaylist(data->playlist, browser->getListBySlot(item.listSlot));
}

const char* ZBBrowserPluginiTunes::getLogoFileName()
{
    return "music-logo-128.png";
}

bool ZBBrowserPluginiTunes::ownsTrackUrl(const ZBString&)
{
    return false;
}

bool ZBBrowserPluginiTunes::resolvesTrackUrls()
{
    return false;
}

bool ZBBrowserPluginiTunes::prepareTracks(const std::list<ZBString>&, bool)
{
    return true;
}

void registerITunesBrowserPlugin()
{
    // Only the maker is stored here; the plugin itself is made when a browser asks for its
    // plugins, once per host.
    setBrowserPluginMaker(kBrowserPluginPositionITunes, [](ZBBrowserHost& host) -> std::unique_ptr<ZBBrowserPlugin> {
        return std::make_unique<ZBBrowserPluginiTunes>(&host);
    });
}
