/*
 * Turns schedule elements into a fixed array of time windows and tests a moment against them.
 * Missing times become 0 or kForever, so isActive compares open-ended windows like the others.
 */
#include "common/ZBSchedule.h"

#include <cstring>

#include "common/ZBLogging.h"
#include "common/ZBXMLHelpers.h"

#define SCHEDULELOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// Later than any 14-digit date-time.
constexpr ZBDateTimeValue kForever = 99999999999999 + 1;

// The type is tested first because libxml2 also lists text and comments among an element's
// children.
bool isElement(xmlNodePtr node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The attribute as a date-time; fallback when missing, -1 when malformed.
ZBDateTimeValue readTime(xmlNodePtr node, const char* name, ZBDateTimeValue fallback)
{
    bool found = false;
    xmlChar* value = getXMLProp(node, name, &found);
    const ZBDateTimeValue time = found ? parseDateTimeDigits(reinterpret_cast<const char*>(value)) : fallback;
    if (value)
        xmlFree(value);
    return time;
}

}  // namespace

int32_t ZBSchedule::loadFromXML(xmlNodePtr element, ZBSchedule* schedule)
{
    if (!schedule)
        return 0;
    // Cleared before element is checked, so a null element leaves no windows, which isActive takes
    // as always allowed.
    schedule->clear();
    if (!element)
        return 0;
    for (xmlNodePtr list = element->children; list; list = list->next) {
        if (!isElement(list, "schedules"))
            continue;
        for (xmlNodePtr node = list->children; node; node = node->next) {
            if (!isElement(node, "schedule"))
                continue;
            const ZBDateTimeValue start = readTime(node, "starttime", 0);
            const ZBDateTimeValue end = readTime(node, "endtime", kForever);
            // Catches the -1 of a malformed time, and also a window whose end equals its start,
            // which could contain no moment.
            if (start < 0 || end < 0 || end <= start) {
                SCHEDULELOG("schedule window left out: starttime and endtime must be YYYYMMDDhhmmss, start before end");
                continue;
            }
            // Windows left out above take no slot, so this fails at the 31st valid one and the
            // first 30 stay in use.
            if (!schedule->addWindow(start, end)) {
                SCHEDULELOG("schedule holds %d windows: the others are ignored", int(kMaxWindows));
                return schedule->windowCount;
            }
        }
    }
    return schedule->windowCount;
}

bool ZBSchedule::isActive(ZBDateTimeValue now) const
{
    if (windowCount == 0)
        return true;
    // Windows may overlap and need no order, as one match is enough. A window from 20250101200000
    // to 20250101230000 is active at 20250101225959 but no longer at 20250101230000.
    for (int32_t i = 0; i < windowCount; ++i)
        if (windows[i].start <= now && now < windows[i].end)
            return true;
    return false;
}

bool ZBSchedule::addWindow(ZBDateTimeValue start, ZBDateTimeValue end)
{
    if (windowCount >= kMaxWindows)
        return false;
    windows[windowCount++] = Window{start, end};
    return true;
}
