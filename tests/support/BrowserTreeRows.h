#pragma once

// A library-sized browser tree: a root with folders, each holding plain rows, as a plugin with
// many playlists builds it. Shared by the tree's tests and its benchmark.

#include <vector>

#include "database/ZBBrowserTree.h"

struct BrowserTreeRows {
    std::vector<int32_t> folders;   // node ids of the folders, in order
    std::vector<int32_t> rows;      // node ids of the rows, folder by folder
};

inline ZBBrowserItem browserRowItem(const char* name, bool expandable)
{
    ZBBrowserItem item;
    item.name = ZBString(name);
    item.type = -1;
    item.childrenLoaded = 1;
    item.expandable = expandable;
    item.icon = expandable ? 2 : 6;
    return item;
}

// Adds a root to an empty tree, then folderCount folders below it with rowsPerFolder rows each.
inline BrowserTreeRows addBrowserTreeRows(ZBBrowserTree& tree, int folderCount, int rowsPerFolder)
{
    BrowserTreeRows made;
    const int32_t root = tree.addNode(browserRowItem("library", true), true, -1, -1);
    for (int folder = 0; folder < folderCount; ++folder) {
        const int32_t id = tree.addNode(browserRowItem("folder", true), true, root, -1);
        made.folders.push_back(id);
        for (int row = 0; row < rowsPerFolder; ++row)
            made.rows.push_back(tree.addNode(browserRowItem("playlist", false), false, id, -1));
    }
    return made;
}
