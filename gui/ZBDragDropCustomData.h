#pragma once

#include "gui/ZBDrawNode.h"

// The base of what a drag carries from one node to another (a track row, a user list). Always
// held in shared ownership (ZBDropPayload): the node that starts the drag makes it, the skin keeps
// it while the drag runs, and the node under the pointer examines it and decides.
//
// The rules every drag follows:
// 1. A drag starts only from a press of pointer 0 that moved more than 2 units, once per press.
// 2. The payload holds a copy of what is dragged, never a reference to a row that may change.
// 3. A receiver answers a query without changing anything, by the same rules as the real drop.
// 4. A receiver recognises its own drags by comparing getSourceNode with itself.
// Receivers tell the kinds apart with std::dynamic_pointer_cast to the class they accept;
// getTypeName names the kind as text ("track", "list").
class ZBDragDropCustomData {
public:
    explicit ZBDragDropCustomData(ZBDrawNode* source) : sourceNode(source) {}
    virtual ~ZBDragDropCustomData() = default;
    ZBDragDropCustomData(const ZBDragDropCustomData&) = delete;
    ZBDragDropCustomData& operator=(const ZBDragDropCustomData&) = delete;

    virtual const char* getTypeName() const = 0;
    // The node the drag started from; not owned, and only compared (it may be gone by the drop).
    virtual ZBDrawNode* getSourceNode() const { return sourceNode; }

protected:
    ZBDrawNode* sourceNode;
};
