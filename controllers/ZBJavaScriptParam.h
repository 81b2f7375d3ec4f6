#pragma once

#include <cstdint>

#include "common/ZBString.h"

// One typed value that crosses the script boundary: a call argument, a native function's
// argument or result, or an item of an array. A new record is the integer 0.
//
// A record owns its items, and each item its own, to any depth. Records are moved, never copied:
// moving hands the item array over, so exactly one record owns it at any time.
struct ZBJavaScriptParam {
    enum Type : int32_t { Integer = 0, Float = 1, Boolean = 2, Text = 3, Array = 4 };

    int32_t type = Integer;
    int32_t intValue = 0;
    float floatValue = 0;
    bool boolValue = false;
    ZBString text;
    ZBJavaScriptParam* items = nullptr;   // new[] of itemCount records, for type Array
    int32_t itemCount = 0;

    ZBJavaScriptParam() = default;
    ZBJavaScriptParam(const ZBJavaScriptParam&) = delete;
    ZBJavaScriptParam& operator=(const ZBJavaScriptParam&) = delete;
    ZBJavaScriptParam(ZBJavaScriptParam&& other) noexcept;
    ZBJavaScriptParam& operator=(ZBJavaScriptParam&& other) noexcept;
    ~ZBJavaScriptParam();

    // Makes the record an array of count new items (the integer 0 each); count above 0.
    void setArray(int32_t count);
};

// A record holding the integer value.
ZBJavaScriptParam integerScriptParam(int32_t value);

// Frees the record's items depth first and leaves it without items (itemCount 0).
void freeScriptParamItems(ZBJavaScriptParam* param);

// Logs a readable dump: a line "<title> (<count> params)", then one line per record, the items
// of an array below it two spaces deeper. Indentation stops growing at 62 nested arrays.
void dumpScriptParams(const char* title, int32_t count, const ZBJavaScriptParam* params);

// Text that crosses into a script is cut to this many UTF-8 bytes, on a character boundary.
inline constexpr int kZBScriptTextBytes = 4095;
// Arrays deeper than this reach the other side as the integer 0 (a script array that holds
// itself would otherwise recurse without end).
inline constexpr int kZBScriptArrayDepth = 62;

// Copies text into dst (size bytes, at least 1), cut on a character boundary, zero-terminated.
void copyScriptText(char* dst, int size, const char* text);
