#pragma once

#include <cstdarg>
#include <cstdint>

#include "controllers/ZBJavaScript.h"

// What the V8 engine module (libnorvik_v8.so, see ZBJavaScriptV8Module) reaches of the program that
// loaded it. The module links none of the project's libraries, whose singletons (the log, the
// settings store) must stay one per process, so it goes through these functions instead. The
// program fills the table once; every function may be called from any thread.
struct ZBJavaScriptV8Host {
    // Writes one line to the program's log (ZBLogging), formatted as vprintf does.
    void (*logV)(const char* format, va_list args);
    // The integer setting of that name, or its catalogue default.
    int32_t (*preferenceInt)(const char* name);
    // Gives the calling thread its OS name (platform::setCurrentThreadName).
    bool (*setThreadName)(const char* name);

    // The parts of ZBJavaScriptParam that live in the program's libraries.
    // new[] of count records (count above 0), and its delete[].
    ZBJavaScriptParam* (*newParams)(int32_t count);
    void (*deleteParams)(ZBJavaScriptParam* params);
    // The record's text as zero-terminated UTF-8 in utf8 (size bytes), cut on a character boundary.
    void (*paramTextToUTF8)(const ZBJavaScriptParam& param, char* utf8, int32_t size);
    void (*setParamText)(ZBJavaScriptParam& param, const char* utf8);
    void (*setParamArray)(ZBJavaScriptParam& param, int32_t count);
    void (*copyScriptText)(char* dst, int size, const char* text);
};

// The module's one entry point, found by name when the module is loaded: builds an engine over
// text as createJavaScriptEngine promises. host must outlive the module; the first call keeps it.
extern "C" __attribute__((visibility("default"))) ZBJavaScript* norvikCreateV8Engine(const ZBJavaScriptV8Host* host,
                                                                                     const char* text);
inline constexpr const char* kZBJavaScriptV8FactoryName = "norvikCreateV8Engine";

// The shared heap as the module measures it, for the tests of the heap cap.
struct ZBJavaScriptV8HeapUsage {
    uint64_t heapLimitBytes = 0;          // V8's heap limit at this moment
    uint64_t usedHeapBytes = 0;
    uint64_t arrayBufferBytes = 0;        // array buffers and typed arrays, held outside the heap
    uint64_t arrayBufferLimitBytes = 0;
};
// Fills usage; false before the first engine was made. Any thread.
extern "C" __attribute__((visibility("default"))) bool norvikV8HeapUsage(ZBJavaScriptV8HeapUsage* usage);
inline constexpr const char* kZBJavaScriptV8HeapUsageName = "norvikV8HeapUsage";
