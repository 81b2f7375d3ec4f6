#pragma once

#include <cstdint>
#include <memory>

#include "common/ZBString.h"
#include "database/ZBBrowserCustomData.h"

class ZBBrowserPlugin;

// The complete description of one row of the library browser. A value type: the tree keeps its
// own copy of every item it is given. Copying copies both texts and takes a further share of
// customData; destruction releases the share, then frees path, then name (members go in the
// reverse of their order below).
//
// Every plugin row has type -1, childrenLoaded 1, an empty path and 0 in both reserved fields.
struct ZBBrowserItem {
    ZBString name;                // the row's caption
    ZBString path;                // full folder path of a file-explorer row; empty in plugin rows
    int32_t type = 0;             // the browser's row kind; -1 for every plugin row
    int32_t childrenLoaded = 0;   // 1 once the row's children are in the tree
    bool expandable = false;      // the row can be expanded and collapsed
    int32_t reserved1 = 0;        // always 0
    int32_t reserved2 = 0;        // always 0
    int32_t listSlot = -1;        // browser list slot (0..4095) shown when selected; -1 none
    int32_t icon = 0;             // picture in the browser's icon strip; 0 or less draws none
    int32_t expandedIcon = -1;    // picture while expanded; -1 uses icon
    ZBBrowserPlugin* owner = nullptr;                  // plugin that owns the row, not owned
    std::shared_ptr<ZBBrowserCustomData> customData;   // the owner's data; may be null
};
