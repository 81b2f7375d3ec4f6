#pragma once

// A browser host and plugins that record what is asked of them, and a clock the test drives:
// enough to run the plugin interface without the skin's browser node.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/ZBBrowserClock.h"
#include "database/ZBBrowserHost.h"
#include "database/ZBBrowserPlugin.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBList.h"

// Sleeps pass at once and move the time on.
class ManualBrowserClock : public ZBBrowserClock {
public:
    int64_t nowMs() override { return now; }
    void sleepMs(int32_t ms) override
    {
        now += ms;
        ++sleeps;
    }
    int64_t now = 1000000;
    int32_t sleeps = 0;
};

// The host side of the plugin interface with a real tree and real lists; every call is written
// to calls as one text.
class RecordingBrowserHost : public ZBBrowserHost {
public:
    struct Slot {
        ZBList* list = nullptr;
        int32_t kind = kListKindPlugin;
        int32_t nodeId = -1;
        std::shared_ptr<ZBBrowserCustomData> customData;
        uint32_t generation = 0;
    };

    ~RecordingBrowserHost() override
    {
        for (Slot& slot : slots) {
            ZBList::unregister(slot.list);
            delete slot.list;
        }
    }

    ZBBrowserTree& getTree() override { return tree; }

    int32_t addList(ZBString name, bool persistent, int32_t parentId, ZBBrowserItem* row, bool expanded,
                    int32_t* nodeIdOut, int32_t listType, int32_t listSubtype, int32_t listKind,
                    std::shared_ptr<ZBBrowserCustomData> customData) override
    {
        calls.push_back("addList " + name.toStdString() + " kind " + std::to_string(listKind));
        if (nodeIdOut)
            *nodeIdOut = -1;
        // As a browser whose slots are all taken: no list and no row.
        if (addListCalls++ == refuseAddList)
            return -1;
        // The first free slot, as the browser takes it.
        int32_t index = 0;
        while (index < int32_t(slots.size()) && slots[size_t(index)].list)
            ++index;
        if (index == int32_t(slots.size()))
            slots.emplace_back();
        Slot& slot = slots[size_t(index)];
        slot.list = ZBList::create(name, persistent, listType, listSubtype);
        slot.kind = listKind;
        slot.customData = std::move(customData);
        if (parentId >= 0 && row) {
            row->listSlot = index;
            slot.nodeId = tree.addNode(*row, expanded, parentId, -1);
            if (nodeIdOut)
                *nodeIdOut = slot.nodeId;
        }
        return index;
    }
    uint32_t getSlotGeneration(int32_t slot) override
    {
        return slot >= 0 && slot < int32_t(slots.size()) ? slots[size_t(slot)].generation : 0;
    }
    // As the browser does it: the plugin lists of the removed rows leave their slots.
    bool removeChildRows(int32_t nodeId) override
    {
        calls.push_back("removeChildRows " + std::to_string(nodeId));
        if (!tree.findNode(nodeId))
            return false;
        tree.removeChildren(nodeId);
        for (Slot& slot : slots)
            if (slot.list && slot.nodeId >= 0 && !tree.findNode(slot.nodeId) &&
                (slot.kind == kListKindPlugin || slot.kind == kListKindPluginSearch)) {
                ZBList::unregister(slot.list);
                delete slot.list;
                const uint32_t generation = slot.generation + 1;
                slot = Slot();
                slot.generation = generation;
            }
        return true;
    }
    void runLocked(const std::function<void()>& work) override
    {
        ++lockedRuns;
        ++lockDepth;
        work();
        --lockDepth;
    }
    // Above 0 while work runs under the browser's lock.
    int32_t lockDepth = 0;
    // The number (from 0) of the addList call to refuse; -1 refuses none.
    int32_t refuseAddList = -1;
    int32_t addListCalls = 0;
    // Slots holding a list.
    int32_t slotsInUse() const
    {
        int32_t used = 0;
        for (const Slot& slot : slots)
            used += slot.list ? 1 : 0;
        return used;
    }
    ZBList* getListBySlot(int32_t slot) override
    {
        return slot >= 0 && slot < int32_t(slots.size()) ? slots[size_t(slot)].list : nullptr;
    }
    std::shared_ptr<ZBBrowserCustomData> getSlotCustomData(int32_t slot) override
    {
        return slot >= 0 && slot < int32_t(slots.size()) ? slots[size_t(slot)].customData : nullptr;
    }
    void setItemName(int32_t nodeId, const ZBString& name, bool refresh) override
    {
        calls.push_back("setItemName " + std::to_string(nodeId) + " " + name.toStdString());
        if (ZBBrowserTreeNode* node = tree.findNode(nodeId)) {
            ZBBrowserItem item = node->item;
            item.name = name;
            tree.setNodeItem(nodeId, item, node->expanded);
            if (refresh)
                treeChanged = true;
        }
    }
    void setTreeChanged(bool changed) override
    {
        calls.push_back(changed ? "treeChanged" : "treeUnchanged");
        treeChanged = changed;
    }
    bool isTreeChanged() override { return treeChanged; }
    int32_t getVisibleRowCount() override { return int32_t(rows.size()); }
    bool getVisibleRow(int32_t row, ZBBrowserItem* item, int32_t* nodeId) override
    {
        if (row < 0 || row >= int32_t(rows.size()))
            return false;
        if (ZBBrowserTreeNode* node = tree.findNode(rows[size_t(row)])) {
            if (item)
                *item = node->item;
            if (nodeId)
                *nodeId = node->id;
            return true;
        }
        return false;
    }
    void showPluginMenu(int32_t typeId, float x, float y) override
    {
        calls.push_back("menu " + std::to_string(typeId) + " at " + std::to_string(int(x)) + "," +
                        std::to_string(int(y)));
    }

    // The caption of a row ("(no row)" for an unknown id), the ids and captions of its children.
    std::string rowName(int32_t nodeId)
    {
        const ZBBrowserTreeNode* node = tree.findNode(nodeId);
        return node ? node->item.name.toStdString() : "(no row)";
    }
    std::vector<int32_t> childRows(int32_t nodeId)
    {
        std::vector<int32_t> ids;
        if (const ZBBrowserTreeNode* node = tree.findNode(nodeId))
            for (const ZBBrowserTreeChildCell* cell = node->children; cell; cell = cell->next)
                ids.push_back(cell->node->id);
        return ids;
    }
    std::vector<std::string> childNames(int32_t nodeId)
    {
        std::vector<std::string> names;
        for (int32_t id : childRows(nodeId))
            names.push_back(rowName(id));
        return names;
    }

    ZBBrowserTree tree{this};
    std::vector<Slot> slots;
    std::vector<int32_t> rows;   // node ids of the visible rows, as the test sets them
    std::vector<std::string> calls;
    bool treeChanged = false;
    int32_t lockedRuns = 0;
};

// A plugin whose answers the test sets and whose calls it reads back, in order, from a log
// that several plugins may share.
class RecordingBrowserPlugin : public ZBBrowserPlugin {
public:
    RecordingBrowserPlugin(ZBBrowserHost* host, std::string name, int32_t type,
                           std::shared_ptr<std::vector<std::string>> log = nullptr)
        : ZBBrowserPlugin(host), name(std::move(name)), type(type),
          calls(log ? std::move(log) : std::make_shared<std::vector<std::string>>())
    {
    }

    ZBString getDescription() override { return ZBString(name); }
    int32_t getTypeId() override { return type; }
    bool supportsSearch() override { return true; }
    void search(ZBString text) override { record("search " + text.toStdString()); }
    void createRootNode(int32_t parentNodeId) override
    {
        record("createRootNode " + std::to_string(parentNodeId));
        ZBBrowserItem root;
        root.name = ZBString(name);
        root.type = -1;
        root.childrenLoaded = 1;
        root.expandable = true;
        root.icon = 11;
        root.expandedIcon = 10;
        root.owner = this;
        rootNodeId = browser->getTree().addNode(root, true, parentNodeId, -1);
    }
    void deinit() override { record("deinit"); }
    void stop() override { record("stop"); }
    bool isInitDone() override
    {
        record("isInitDone");
        return initPolls < 0 || ++initPollsSeen > initPolls;
    }
    bool isDeinitDone() override
    {
        record("isDeinitDone");
        return deinitPolls < 0 || ++deinitPollsSeen > deinitPolls;
    }
    void onNodeActivated(int32_t row, bool rightClick, float x, float y) override
    {
        record("activated " + std::to_string(row) + (rightClick ? " right" : " left"));
        if (rightClick)
            browser->showPluginMenu(type, x, y);
    }
    const char* getLogoFileName() override { return logoFile.empty() ? nullptr : logoFile.c_str(); }
    bool ownsTrackUrl(const ZBString& url) override { return !prefix.empty() && url.contains(ZBString(prefix)); }
    bool resolvesTrackUrls() override { return resolves; }
    bool prepareTracks(const std::list<ZBString>&, bool) override { return true; }
    void onMenuCommand(int32_t value) override { record("menu " + std::to_string(value)); }

    void record(const std::string& what) { calls->push_back(name + " " + what); }
    void setRootNodeId(int32_t id) { rootNodeId = id; }

    std::string name;
    int32_t type;
    std::shared_ptr<std::vector<std::string>> calls;
    std::string prefix;
    bool resolves = false;
    std::string logoFile;
    // How many polls answer false before true; -1 answers true at once; a large number stalls.
    int32_t initPolls = -1;
    int32_t deinitPolls = -1;
    int32_t initPollsSeen = 0;
    int32_t deinitPollsSeen = 0;
};
