#pragma once

#include <cstdint>

#include <libxml/tree.h>

#include "common/ZBDateTime.h"

// The time windows in which something may be shown (a timed overlay page). Without any window it
// is always allowed. A plain value type: copied with what it belongs to, read from any thread
// once filled.
class ZBSchedule {
public:
    static constexpr int32_t kMaxWindows = 30;

    // Reads the "schedule" elements of element's child "schedules" into schedule, replacing what
    // it held: "starttime" and "endtime" as 14-digit local date-times (YYYYMMDDhhmmss). A missing
    // start means "from always", a missing end "for ever"; a window with a malformed time or an
    // end not after its start is left out, and windows past kMaxWindows are ignored, each with a
    // log line. Returns the number of windows read.
    static int32_t loadFromXML(xmlNodePtr element, ZBSchedule* schedule);

    // True when no window is defined or now lies in one window [start, end).
    bool isActive(ZBDateTimeValue now) const;

    // Adds a window [start, end); false when the schedule is full.
    bool addWindow(ZBDateTimeValue start, ZBDateTimeValue end);
    int32_t getWindowCount() const { return windowCount; }
    void clear() { windowCount = 0; }

private:
    struct Window {
        ZBDateTimeValue start = 0;
        ZBDateTimeValue end = 0;
    };

    Window windows[kMaxWindows] = {};
    int32_t windowCount = 0;
};
