#include "common/ZBAttributeMap.h"

#include <cstdio>
#include <cstring>

#include "common/ZBLayoutKeywords.h"
#include "common/ZBNumberText.h"

namespace {

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsUpperCased(const char* value, const char* upperWord)
{
    for (; *value && *upperWord; ++value, ++upperWord) {
        if (upperAscii(*value) != *upperWord)
            return false;
    }
    return *value == *upperWord;
}

// --- Skin text keywords; to be replaced by the shared operating-system and colour helpers. ---
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = upperAscii(c);
    return (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 0;
}

void colourFromText(const char* text, float rgba[4])
{
    rgba[0] = rgba[1] = rgba[2] = 0.0f;
    rgba[3] = 1.0f;
    size_t length = text ? std::strlen(text) : 0;
    if (length < 7 || text[0] != '#')
        return;
    int channels = length >= 9 ? 4 : 3;
    for (int i = 0; i < channels; ++i)
        rgba[i] = static_cast<float>(hexValue(text[1 + 2 * i]) * 16 + hexValue(text[2 + 2 * i])) / 255.0f;
}

int32_t alignmentFromText(const char* text)
{
    static const char* const words[] = {"CENTER", "TOP", "TOPRIGHT", "RIGHT", "BOTTOMRIGHT",
                                        "BOTTOM", "BOTTOMLEFT", "LEFT", "TOPLEFT"};
    if (!text)
        return -1;
    for (int32_t code = 0; code < 9; ++code) {
        if (equalsUpperCased(text, words[code]))
            return code;
    }
    return -1;
}

int32_t fontStyleFromText(const char* text)
{
    if (!text)
        return -1;
    if (equalsUpperCased(text, "BOLD"))
        return 0;
    if (equalsUpperCased(text, "ITALIC"))
        return 1;
    if (equalsUpperCased(text, "ITALICBOLD") || equalsUpperCased(text, "BOLDITALIC"))
        return 2;
    if (equalsUpperCased(text, "UNDERLINE") || equalsUpperCased(text, "UNDERLINED"))
        return 3;
    return -1;
}
// --- end of skin text keywords ---

} // namespace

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
    return equalsUpperCased(value, "YES") || equalsUpperCased(value, "TRUE");
}

int32_t ZBAttributeMap::getInt(const char* name, int32_t defaultValue) const
{
    const char* value = find(name);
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
        colourFromText(value, rgba);
    } else if (defaultRgba) {
        std::memcpy(rgba, defaultRgba, 4 * sizeof(float));
    } else {
        colourFromText(nullptr, rgba);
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
    return value ? alignmentFromText(value) : defaultValue;
}

int32_t ZBAttributeMap::getFontStyle(const char* name, int32_t defaultValue) const
{
    const char* value = find(name);
    return value ? fontStyleFromText(value) : defaultValue;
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
    auto it = values.find(std::string_view(name));
    if (it != values.end())
        it->second = value;
    else
        values.emplace(name, value);
}

void ZBAttributeMap::setInt(const char* name, int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    setString(name, text);
}

void ZBAttributeMap::clear()
{
    values.clear();
}
