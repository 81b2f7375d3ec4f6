#pragma once

#include <cstdint>
#include <vector>

#include "common/ZBSchedule.h"

struct ZBOverlayItem;

// A page of items with its own rectangle and opacity: one step of a timed overlay sequence.
// Items are owned by the page. The item draw routine reads only the rectangle, the opacity and
// the items; the rest belongs to the timed pages layer (ZBOverlayGraphics).
struct ZBOverlayPage {
    static constexpr int32_t kMaxItems = 300;
    // Longest trigger address in UTF-8 bytes (the layer refuses longer ones).
    static constexpr int32_t kMaxTriggerBytes = 259;
    static constexpr int32_t kDefaultReferenceWidth = 720;
    static constexpr int32_t kDefaultReferenceHeight = 576;

    float left = 0, top = 0, width = 1, height = 1;   // output units
    float opacity = 1;
    std::vector<ZBOverlayItem*> items;   // document order, at most kMaxItems
    int32_t id = 0;                      // at least 0
    int32_t syncid = -1;                 // -1: not given
    float duration = -1;                 // ms; -1: not given (the page is never shown)
    double elapsed = -1;                 // ms shown so far; -1 until the page becomes current
    int32_t referencewidth = kDefaultReferenceWidth;   // size the page was designed at; stored only
    int32_t referenceheight = kDefaultReferenceHeight;
    char trigger[kMaxTriggerBytes + 1] = {};   // fetched once when the page starts; empty: none
    ZBSchedule schedule;                       // windows in which the page may be shown
};
