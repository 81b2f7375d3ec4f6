/*
 * Keeps attribute values as text and converts them on reading. Getters share one path: find looks
 * the name up, then the text goes to a parser or is copied out. The default stands in for a
 * missing name only, so a value that is present but malformed yields whatever the parser makes of
 * it. Writes go through setString, which setInt reaches after formatting its number.
 */
#include "common/ZBAttributeMap.h"

#include <cstdio>
#include <cstring>

#include "common/ZBLayoutKeywords.h"
#include "common/ZBNumberText.h"
#include "common/ZBTextUtils.h"

// The result points into the map's own string. It holds until that entry is replaced or the map is
// cleared, so callers convert or copy it at once.
const char* ZBAttributeMap::find(const char* name) const
{
    if (!name)
        return nullptr;
    auto it = values.find(std::string_view(name));
    return it == values.end() ? nullptr : it->second.c_str();
}

bool ZBAttributeMap::getBool(const char* name, bool defaultValue) const
{
    const char* value = find(name);
    if (!value)
        return defaultValue;
    // A present value decides alone: with defaultValue true, the text "NO" still gives false.
    return equalsUpperCased(value, "YES") || equalsUpperCased(value, "TRUE");
}

int32_t ZBAttributeMap::getInt(const char* name, int32_t defaultValue) const
{
    const char* value = find(name);
    // Parsed as a double first, so fractions are rounded, not cut: "3.5" gives 4 and "2.5" gives
    // 2.
    return value ? roundToInt32(parseDoubleC(value)) : defaultValue;
}

float ZBAttributeMap::getFloat(const char* name, float defaultValue) const
{
    const char* value = find(name);
    return value ? static_cast<float>(parseDoubleC(value)) : defaultValue;
}

void ZBAttributeMap::getColour(const char* name, float rgba[4], const float* defaultRgba) const
{
    if (const char* value = find(name)) {
        // A malformed colour does not fall back on defaultRgba; the parser's own result stands.
        parseColour(value, rgba);
    } else if (defaultRgba) {
        std::memcpy(rgba, defaultRgba, 4 * sizeof(float));
    } else {
        // The parser also supplies the colour for a null text, so opaque black is defined in one
        // place.
        parseColour(static_cast<const char*>(nullptr), rgba);
    }
}

ZBString ZBAttributeMap::getStringZB(const char* name, const ZBString& defaultValue) const
{
    const char* value = find(name);
    return value ? ZBString(value) : defaultValue;
}

void ZBAttributeMap::getString(const char* name, char* destination, size_t destinationSize,
                               const char* defaultValue) const
{
    if (!name || !destination || destinationSize == 0)
        return;
    const char* value = find(name);
    if (!value)
        value = defaultValue ? defaultValue : "";
    size_t length = std::strlen(value);
    if (length >= destinationSize) {
        // One byte is kept for the terminator. With "aé" (61 C3 A9) and 3 bytes of room, length
        // starts at 2; value[2] is a continuation byte, so it drops to 1 and only "a" is copied.
        length = destinationSize - 1;
        // Never leave half a UTF-8 sequence at the end.
        while (length > 0 && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(destination, value, length);
    destination[length] = '\0';
}

int32_t ZBAttributeMap::getAlignment(const char* name, int32_t defaultValue) const
{
    const char* value = find(name);
    return value ? parseAlignment(value) : defaultValue;
}

int32_t ZBAttributeMap::getFontStyle(const char* name, int32_t defaultValue) const
{
    const char* value = find(name);
    return value ? parseFontStyle(value) : defaultValue;
}

int32_t ZBAttributeMap::getLayoutAttribute(const char* name, int32_t defaultValue) const
{
    const char* value = find(name);
    return value ? parseLayoutAttribute(value) : defaultValue;
}

int32_t ZBAttributeMap::getLayoutRelation(const char* name, int32_t defaultValue) const
{
    const char* value = find(name);
    return value ? parseLayoutRelation(value) : defaultValue;
}

int32_t ZBAttributeMap::getStackAxis(const char* name, int32_t defaultValue) const
{
    const char* value = find(name);
    return value ? parseStackAxis(value) : defaultValue;
}

int32_t ZBAttributeMap::getStackDistribution(const char* name, int32_t defaultValue) const
{
    const char* value = find(name);
    return value ? parseStackDistribution(value) : defaultValue;
}

int32_t ZBAttributeMap::getStackAlignment(const char* name, int32_t defaultValue) const
{
    const char* value = find(name);
    return value ? parseStackAlignment(value) : defaultValue;
}

void ZBAttributeMap::setString(const char* name, const char* value)
{
    if (!name || !value)
        return;
    // Looked up first because emplace leaves an existing entry unchanged, which would keep the old
    // value.
    auto it = values.find(std::string_view(name));
    if (it != values.end())
        it->second = value;
    else
        values.emplace(name, value);
}

void ZBAttributeMap::setInt(const char* name, int32_t value)
{
    // The longest text, "-2147483648", takes 11 characters and a terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    setString(name, text);
}

void ZBAttributeMap::clear()
{
    values.clear();
}
