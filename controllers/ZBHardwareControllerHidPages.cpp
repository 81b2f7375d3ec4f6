// The HID pages of a controller: definitions made by its script, output pages filled by the
// script and sent on the next tick, input reports decoded into actionReceived calls.

#include <cmath>
#include <cstdio>

#include "common/ZBLogging.h"
#include "common/ZBNumberText.h"
#include "controllers/ZBHardwareController.h"

namespace {

// Output fields count from the byte after the report number.
constexpr size_t kOutputFieldBytes = kZBHidOutputBytes - 1;

float defaultMin(int32_t type)
{
    switch (type) {
    case ZBHidByte:
        return -128.0f;
    case ZBHidWord:
        return -32768.0f;
    case ZBHidDWord:
        return -2147483648.0f;
    default:
        return 0.0f;
    }
}

// Upper end used when max arrives as -1. For number types it divides a plain value and sets the
// wrap range of a relative one, so it must fit what readHidField returns for the type.
float defaultMax(int32_t type)
{
    switch (type) {
    case ZBHidBit:
        return 1.0f;
    case ZBHidByte:
        return 127.0f;
    case ZBHidUByte:
        return 255.0f;
    case ZBHidWord:
        return 32767.0f;
    case ZBHidUWord:
        return 65535.0f;
    case ZBHidDWord:
        return 2147483648.0f;
    default:
        return -1.0f;
    }
}

// The number a plain field reports for raw value v: 0 to 1, signed types centred on 0.5.
float scaledValue(const ZBHidField& field, float v)
{
    switch (field.type) {
    case ZBHidBit:
        return v != 0.0f ? 1.0f : 0.0f;
    case ZBHidUByte:
    case ZBHidUWord:
        return v / field.max;
    case ZBHidByte:
    case ZBHidWord:
    case ZBHidDWord:
        // Each half is divided by its own limit because signed ranges are lopsided: with the byte
        // defaults, -128 gives (128 / -128 + 1) * 0.5 = 0, -64 gives 0.25, 0 gives 0.5 and 127
        // gives 1.
        return v < 0.0f ? (-v / field.min + 1.0f) * 0.5f : (v / field.max + 1.0f) * 0.5f;
    default:
        return 0.0f;
    }
}

}  // namespace

// The search order does not matter, since defineHidPage refuses a name that either map already
// holds.
ZBHidPage* ZBHardwareController::findPage(const std::string& pageName)
{
    auto in = inPages.find(pageName);
    if (in != inPages.end())
        return &in->second;
    auto out = outPages.find(pageName);
    if (out != outPages.end())
        return &out->second;
    ZBLOG("error: HID page name='%s' does NOT exist (looked in both in/out pages)", pageName.c_str());
    return nullptr;
}

bool ZBHardwareController::defineHidPage(const std::string& pageName, bool isInput)
{
    if (inPages.count(pageName)) {
        ZBLOG("error: HID page name='%s' already exists (defined as an 'IN' page)", pageName.c_str());
        return false;
    }
    if (outPages.count(pageName)) {
        ZBLOG("error: HID page name='%s' already exists (defined as an 'OUT' page)", pageName.c_str());
        return false;
    }
    (isInput ? inPages : outPages)[pageName] = ZBHidPage();
    return true;
}

// Adds a constant that marks the page. On an input page it is a condition decodeHidReport tests;
// on an output page it is written into the report image at once and goes out when an action next
// marks the page dirty.
bool ZBHardwareController::defineHidPageDetect(const std::string& pageName, const char* typeName, int32_t offset,
                                               int32_t size, int32_t value)
{
    ZBHidPage* page = findPage(pageName);
    if (!page)
        return false;
    const bool isOutput = outPages.count(pageName) != 0;
    const int32_t type = hidFieldTypeFromName(typeName);
    if (!hidFieldFits(type, offset, size, isOutput ? kOutputFieldBytes : kZBHidInputBytes)) {
        ZBLOG("error: HID detect field of page '%s' lies outside the report (type %d, offset %d)", pageName.c_str(),
              type, offset);
        return false;
    }
    // The key is built from the field's place alone, under deck -1, so defining the same type,
    // offset and size again replaces the required value instead of adding a second condition.
    char name[64];
    std::snprintf(name, sizeof name, "type%d-offset%d-size%d", type, offset, size);
    ZBHidField& field = page->detectFields[{-1, name}];
    field = ZBHidField{ZBHidPlain, type, offset, size, value, -1.0f, -1.0f, 1};
    if (isOutput)
        writeHidField(page->report + 1, kOutputFieldBytes, type, offset, size, value);
    return true;
}

bool ZBHardwareController::defineHidPageAction(const std::string& pageName, const std::string& actionName,
                                               int32_t deck, const char* typeName, int32_t offset, int32_t size,
                                               float min, float max, const char* specialName)
{
    ZBHidPage* page = findPage(pageName);
    if (!page)
        return false;
    // Decks from the script are relative to baseDeck: with baseDeck 2, deck 1 is stored as 3.
    // Negative decks are kept as they are. callHidPageAction shifts the same way, or its lookups
    // would miss.
    if (deck >= 0)
        deck += baseDeck;
    const ZBHidFieldKey key{deck, actionName};
    if (page->actionFields.count(key)) {
        ZBLOG("error: HID action name='%s' already exists", actionName.c_str());
        return false;
    }
    const bool isOutput = outPages.count(pageName) != 0;
    const int32_t type = hidFieldTypeFromName(typeName);
    if (!hidFieldFits(type, offset, size, isOutput ? kOutputFieldBytes : kZBHidInputBytes)) {
        ZBLOG("error: HID action '%s' of page '%s' lies outside the report (type %d, offset %d)", actionName.c_str(),
              pageName.c_str(), type, offset);
        return false;
    }
    ZBHidField field;
    field.special = hidSpecialFromName(specialName);
    field.type = type;
    field.offset = offset;
    field.size = size;
    field.value = 0;
    field.min = min == -1.0f ? defaultMin(type) : min;
    field.max = max == -1.0f ? defaultMax(type) : max;
    // A bit starts as if 0 had been reported, so a bit that stays clear reports nothing.
    field.initialised = type == ZBHidBit ? 1 : 0;
    page->actionFields.emplace(key, field);
    return true;
}

// Writes value as an integer into every output page that has this action and deck; min and max
// play no part. The page is marked dirty even when the value is unchanged, and flushHidOutPages
// does the sending.
void ZBHardwareController::callHidPageAction(const std::string& actionName, int32_t deck, float value)
{
    if (deck >= 0)
        deck += baseDeck;
    const ZBHidFieldKey key{deck, actionName};
    bool found = false;
    for (auto& [name, page] : outPages) {
        auto field = page.actionFields.find(key);
        if (field == page.actionFields.end())
            continue;
        found = true;
        field->second.value = truncateToInt32(value);
        writeHidField(page.report + 1, kOutputFieldBytes, field->second.type, field->second.offset,
                      field->second.size, field->second.value);
        page.dirty = 1;
    }
    if (!found)
        ZBLOG("error: action NOT found - callHidPageAction actionName=%s, deck=%d, value=%f", actionName.c_str(), deck,
              double(value));
}

void ZBHardwareController::flushHidOutPages()
{
    for (auto& [name, page] : outPages) {
        if (!page.dirty)
            continue;
        // Actions set since the last flush share one report per page. Byte 0 stays 0 because field
        // writes start at report + 1.
        page.dirty = 0;
        SendHID(page.report, hidOutReportSize);
    }
}

void ZBHardwareController::decodeHidReport(const uint8_t* report)
{
    ZBHidPage* matched = nullptr;
    // The first page in name order whose detect fields all match takes the report; later pages are
    // not tried. A page without detect fields matches any report. A bit is compared by its weight,
    // so at offset 0 a set bit is 128, not 1.
    for (auto& [name, page] : inPages) {
        bool matches = true;
        for (const auto& [key, detect] : page.detectFields) {
            int32_t raw = 0;
            if (detect.size > 1 || !readHidField(report, kZBHidInputBytes, detect.type, detect.offset, detect.size, raw) ||
                raw != detect.value) {
                matches = false;
                break;
            }
        }
        if (matches) {
            matched = &page;
            break;
        }
    }
    if (!matched)
        return;
    for (auto& [key, field] : matched->actionFields) {
        int32_t raw = 0;
        if (field.size > 1 || !readHidField(report, kZBHidInputBytes, field.type, field.offset, field.size, raw))
            continue;
        if (raw == field.value && field.initialised)
            continue;
        // The first report gives a relative field its starting point: value becomes raw, the step
        // below is 0 and nothing is sent. A plain field still sends its first reading.
        if (!field.initialised) {
            field.value = raw;
            field.initialised = 1;
        }
        const float v = float(raw);
        if (field.special == ZBHidPlain) {
            field.value = raw;
            sendActionReceived(key.second.c_str(), key.first, scaledValue(field, v));
            continue;
        }
        float step = v - float(field.value);
        const float range = field.max - field.min + 1.0f;
        // A counter running past its end jumps by almost the whole range, so a step over half of
        // it is taken the short way round. With ubyte defaults the range is 256: from 250 to 4,
        // -246 becomes 10; from 4 to 250, 246 becomes -10.
        if (std::fabs(step) > range * 0.5f)
            step = std::trunc(step > 0.0f ? step - range : step + range);
        field.value = raw;
        if (step != 0.0f)
            sendActionReceived(key.second.c_str(), key.first, step);
    }
}
