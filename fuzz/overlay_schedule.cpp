// Overlay pages schedule: the bytes as an overlay pages document; the root element and each of
// its child elements (the pages) go to ZBSchedule::loadFromXML. The count it answers is the
// schedule's, at most kMaxWindows, and the same for the same element; what the schedule held
// before is replaced; a schedule without windows is always active, and every window lies within
// the 14-digit date-times.

#include <libxml/parser.h>

#include "common/ZBSchedule.h"
#include "common/ZBXMLHelpers.h"
#include "fuzz/support/FuzzSupport.h"

namespace {

void loadPage(xmlNodePtr page)
{
    ZBSchedule schedule;
    for (int32_t i = 0; i < ZBSchedule::kMaxWindows; ++i)
        schedule.addWindow(ZBDateTimeValue(i), ZBDateTimeValue(i + 1));
    const int32_t windows = ZBSchedule::loadFromXML(page, &schedule);
    FUZZ_CHECK(windows >= 0 && windows <= ZBSchedule::kMaxWindows, "a window count out of range");
    FUZZ_CHECK(schedule.getWindowCount() == windows, "the schedule holds another count than answered");
    if (windows == 0) {
        FUZZ_CHECK(schedule.isActive(ZBDateTimeValue(12345)), "a schedule without windows is not active");
    } else {
        // Every window lies within the 14-digit date-times: before the first and after the last
        // the page is never shown.
        FUZZ_CHECK(!schedule.isActive(ZBDateTimeValue(-1)), "a window before any date-time");
        FUZZ_CHECK(!schedule.isActive(ZBDateTimeValue(99999999999999) + 1), "a window past any date-time");
    }

    ZBSchedule again;
    FUZZ_CHECK(ZBSchedule::loadFromXML(page, &again) == windows, "the same page read twice differs");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xmlDocPtr document =
        xmlReadMemory(reinterpret_cast<const char*>(data), int(size), nullptr, nullptr, XML_PARSE_NONET);
    if (!document)
        return 0;
    if (xmlNodePtr root = xmlDocGetRootElement(document)) {
        loadPage(root);
        for (xmlNodePtr page = root->children; page; page = page->next)
            if (page->type == XML_ELEMENT_NODE)
                loadPage(page);
    }
    freeXMLDoc(document);
    return 0;
}
