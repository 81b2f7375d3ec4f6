#pragma once

#include <cstddef>
#include <cstdint>

// Values one conversion between a script and the program may make: all the arguments of one
// native call, or one value a script function returns to the program. A script value can hold
// itself (var a = []; a.push(a, a)), and the conversion expands what it reaches into records, so
// without a total such a value turns into 2^62 records in C++ code that no watchdog can stop.
inline constexpr int64_t kZBScriptConversionValues = 100000;
// UTF-8 bytes of text one conversion may copy.
inline constexpr int64_t kZBScriptConversionTextBytes = int64_t(4) << 20;

// What is left of one conversion's budget. Header-only: the V8 module uses it too, and links none
// of the project's libraries.
class ZBScriptConversionBudget {
public:
    // Takes count values (records about to be made); false, and the budget spent, when they do not
    // fit.
    bool takeValues(int64_t count)
    {
        if (spent || count > values) {
            spent = true;
            return false;
        }
        values -= count;
        return true;
    }
    // Takes the bytes of one text about to be copied; false, and the budget spent, when they do
    // not fit.
    bool takeTextBytes(size_t bytes)
    {
        if (spent || bytes > size_t(textBytes)) {
            spent = true;
            return false;
        }
        textBytes -= int64_t(bytes);
        return true;
    }
    // Once spent, the conversion is abandoned: what was made of it is dropped, never handed on.
    bool isSpent() const { return spent; }

private:
    int64_t values = kZBScriptConversionValues;
    int64_t textBytes = kZBScriptConversionTextBytes;
    bool spent = false;
};
