#pragma once

// The common ground of the service plugins' tests: a recording browser host with a real tree and
// real lists, a test-run "main" queue, recorded dialogs and login windows, and a language file
// in which every text reads "[its id]" (the counted ones "[total N]" and "[playlists N]").

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBList.h"
#include "integrations/runtime/ZBServiceBrowserPlugin.h"
#include "tests/support/BrowserPluginGround.h"
#include "tests/support/RecordingLoginWindow.h"

class ServicePluginFixture : public ::testing::Test, protected BrowserPluginGround {
public:
    // Entries of count library tracks, ids from first.
    static std::list<ZBListItem> tracks(int count, int first = 100)
    {
        std::list<ZBListItem> entries;
        for (int t = 0; t < count; ++t)
            entries.emplace_back(first + t);
        return entries;
    }

protected:
    std::shared_ptr<std::vector<std::string>> windowLog;
    int32_t browserRoot = -1;

    void SetUp() override
    {
        ASSERT_TRUE(loadLanguageFile(ZBString(temp.write("test.xml", languageFile()))));
        setDialogHandler(&dialogs);
        windowLog = RecordingLoginWindow::install();
        ZBBrowserItem root;
        root.name = ZBString("Library");
        browserRoot = host.tree.addNode(root, true, -1, -1);
    }
    void TearDown() override
    {
        mainQueue.runPending();
        if (ownPreferences)
            deletePreferences();
        ZBServiceBrowserPlugin::setLoginWindowMaker(nullptr);
        setDialogHandler(nullptr);
    }

    // A setting the plugin reads (the store lives in the test's data folder until tear-down).
    void setPreference(const char* preference, const std::string& value)
    {
        if (!getPreferences()) {
            loadPreferences();
            ownPreferences = true;
        }
        getPreferences()->setString(preference, value.c_str(), false, ZBPreferences::Program);
    }

    // Creates the plugin's root row and initialises it, as the browser does.
    void start(ZBServiceBrowserPlugin& plugin)
    {
        plugin.setCallbackQueue(&mainQueue);
        plugin.createRootNode(browserRoot);
        plugin.init(browserRoot);
    }

    std::string name(int32_t nodeId)
    {
        const ZBBrowserTreeNode* node = host.tree.findNode(nodeId);
        return node ? node->item.name.toStdString() : "(no row)";
    }
    std::vector<int32_t> children(int32_t nodeId)
    {
        std::vector<int32_t> ids;
        if (const ZBBrowserTreeNode* node = host.tree.findNode(nodeId))
            for (const ZBBrowserTreeChildCell* cell = node->children; cell; cell = cell->next)
                ids.push_back(cell->node->id);
        return ids;
    }
    std::vector<std::string> childNames(int32_t nodeId)
    {
        std::vector<std::string> names;
        for (int32_t id : children(nodeId))
            names.push_back(name(id));
        return names;
    }
    const ZBBrowserItem* itemOf(int32_t nodeId)
    {
        const ZBBrowserTreeNode* node = host.tree.findNode(nodeId);
        return node ? &node->item : nullptr;
    }
    ZBList* listOfRow(int32_t nodeId)
    {
        const ZBBrowserItem* item = itemOf(nodeId);
        return item ? host.getListBySlot(item->listSlot) : nullptr;
    }
    // The row selected, as the browser reports a click on it: to its owner, if it has one.
    void select(int32_t nodeId)
    {
        host.rows = {nodeId};
        if (const ZBBrowserItem* item = itemOf(nodeId); item && item->owner)
            item->owner->onNodeActivated(0, false, -1, -1);
    }

private:
    bool ownPreferences = false;

    static std::string languageFile()
    {
        const char* const ids[] = {
            "txt_pl_search", "txt_pl_playlists", "txt_my_playlists", "txt_postfix_rclick_to_connect",
            "txt_postfix_connected", "txt_postfix_connected_offline", "txt_postfix_not_available",
            "txt_postfix_playlists_updating", "txt_postfix_playlists_error", "txt_pl_confirm_logout",
            "txt_soundcloud_name_disconnected", "txt_soundcloud_name_connected", "txt_pl_playlists_updating",
            "txt_pl_playlists_error", "txt_musicworx_name", "txt_all_tracks", "txt_charts", "txt_beatport_name",
            "txt_beatsource_name", "txt_offline_locker", "txt_top_tracks", "txt_bpmsupreme_name",
            "txt_top_downloads", "txt_radio_charts", "txt_new_releases", "txt_tidal_name", "txt_featured",
            "txt_pl_genres", "txt_moods", "txt_tidal_rising"};
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<languagestrings language=\"test\">\n";
        for (const char* id : ids)
            xml += std::string("  <string action=\"") + id + "\" value=\"[" + id + "]\"/>\n";
        xml += "  <string action=\"txt_postfix_playlists_total\" value=\"[total %d]\"/>\n";
        xml += "  <string action=\"txt_pl_playlists_total\" value=\"[playlists %d]\"/>\n</languagestrings>\n";
        return xml;
    }
};
