#pragma once

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

class ZBList;

// The track list node ("list": the controls playlist, kv_playlist, sidelist). It shows one
// ZBList at a time, never owning it (lists belong to the browser and the library). This form
// keeps the list hand-over, the cursor and the callbacks; the table, columns and drawing come
// with the node's full form. A double click activates the cursor row; a tap only moves the
// cursor, and calls rowClickCallback when one is set. Under the skin lock.
class ZBNodePlaylist : public ZBDrawNode {
public:
    ZBNodePlaylist(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    // Hands a list over for display; it is taken at the next applyPendingList (or draw).
    void setList(ZBList* list) { pendingList = list; }
    void applyPendingList();
    ZBList* getList() const { return shownList; }
    ZBList* getPendingList() const { return pendingList; }
    // Moves the cursor by delta rows, clamped to the shown list.
    void moveCursor(int32_t delta);
    int32_t getCursorRow() const { return cursorRow; }
    void setTrackDropMode(bool on) { trackDropMode = on; }
    bool getTrackDropMode() const { return trackDropMode; }
    void setViewMode(int32_t mode) { viewMode = mode; }
    int32_t getViewMode() const { return viewMode; }
    float getRowHeight() const { return rowHeight; }

    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    bool acceptsFocus() override { return true; }
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;

    ZBNodeRowCallback rowClickCallback = nullptr;        // a tap on a row
    ZBControlCallback doubleClickCallback = nullptr;     // (cursor row, tag, deck, node)
    ZBControlCallback focusCallback = nullptr;           // (1 gained / 0 lost, tag, deck, node)
    ZBControlCallback columnOrderCallback = nullptr;     // (-1, -1, -1, node)
    ZBNodeKeyCallback keyCallback = nullptr;
    ZBNodeMenuCallback menuCallback = nullptr;

private:
    int32_t rowCount() const;

    ZBList* shownList = nullptr;
    ZBList* pendingList = nullptr;
    int32_t cursorRow = 0;
    int32_t viewMode = 0;
    bool trackDropMode = false;
    float rowHeight = 20.0f;
};
