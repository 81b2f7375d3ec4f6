#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/ZBString.h"

// The attributes of one skin element, carried from the skin loader to the node it describes.
// Names and values are UTF-8 texts owned by the map; names compare exactly and occur once.
// Values are stored as text and typed when read: every getter returns its default when the name
// is null or not in the map. Numbers are read independently of the process locale.
// Not thread-safe: one map, one thread at a time (the skin is built on the GUI thread).
class ZBAttributeMap {
public:
    // "YES" or "TRUE" in any case: true; any other value: false.
    bool getBool(const char* name, bool defaultValue) const;
    // The value's leading decimal number rounded to the nearest integer, ties to even; 0 when the
    // value does not start with a number.
    int32_t getInt(const char* name, int32_t defaultValue) const;
    float getFloat(const char* name, float defaultValue) const;
    // Red, green, blue, alpha in 0..1 from "#RRGGBB" or "#RRGGBBAA"; a value in any other form
    // gives opaque black. A null default stands for opaque black.
    void getColour(const char* name, float rgba[4], const float* defaultRgba) const;
    ZBString getStringZB(const char* name, const ZBString& defaultValue) const;
    // Copies the value (or the default text) with its terminating zero into destination, cut on
    // a character boundary to fit destinationSize bytes. Does nothing when name or destination
    // is null or the size is 0.
    void getString(const char* name, char* destination, size_t destinationSize,
                   const char* defaultValue) const;
    // Keyword getters (alignment and font style as the skin's text keywords, the rest as the
    // constraint layout's); an unknown keyword gives the parser's own result, not the default.
    int32_t getAlignment(const char* name, int32_t defaultValue) const;
    int32_t getFontStyle(const char* name, int32_t defaultValue) const;
    int32_t getLayoutAttribute(const char* name, int32_t defaultValue) const;
    int32_t getLayoutRelation(const char* name, int32_t defaultValue) const;
    int32_t getStackAxis(const char* name, int32_t defaultValue) const;
    int32_t getStackDistribution(const char* name, int32_t defaultValue) const;
    int32_t getStackAlignment(const char* name, int32_t defaultValue) const;

    // Stores (or replaces) the value; does nothing when name or value is null.
    void setString(const char* name, const char* value);
    void setInt(const char* name, int32_t value);
    void clear();

private:
    // The stored value, or null when the name is null or missing.
    const char* find(const char* name) const;

    // Lookups by const char* without building a std::string each time.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> values;
};
