#pragma once

#include <cstdint>

#include "gui/ZBDragDropCustomData.h"

// A dragged track known only by its id. Receivers that take tracks accept it beside
// ZBDragDropTrack (with no key adjustment); no node of this application starts such a drag.
class ZBDragDropTrackId : public ZBDragDropCustomData {
public:
    ZBDragDropTrackId(ZBDrawNode* source, int32_t id) : ZBDragDropCustomData(source), trackId(id) {}

    const char* getTypeName() const override { return "trackid"; }
    // -1 when the payload holds no track.
    int32_t getTrackId() const { return trackId; }

private:
    int32_t trackId;
};
