#pragma once

#include <cstdint>
#include <functional>

#include "controllers/ZBJavaScriptParam.h"

// A native function callable from a script: (argument count, arguments, result, user value).
// The arguments are the script's own, in order; result arrives as the integer 0. Returning true
// hands result to the script; false gives it undefined. The engine owns and frees both.
using ZBJavaScriptNative = bool (*)(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result,
                                    void* user);

class ZBJavaScript;
// Registers a set of native functions on one engine.
using ZBJavaScriptRegistration = std::function<void(ZBJavaScript* engine, void* user)>;

// One script text and the engine that runs it. The text runs once when the engine is built,
// defining the script's global functions; after that the engine answers calls by name.
//
// Threads: any thread may call; engines serialise their calls themselves. Script calls come from
// the GUI thread with the skin lock held, so native functions never take that lock.
class ZBJavaScript {
public:
    virtual ~ZBJavaScript() = default;

    // The text compiled and ran without error when the engine was built.
    virtual bool isOk() = 0;
    // Makes handler callable from the script as the global name; a later registration of the
    // same name replaces handler and user. minParams is the declared minimum of arguments.
    virtual bool registerFunction(const char* name, int32_t minParams, ZBJavaScriptNative handler, void* user) = 0;
    // The script's global of that name is a function.
    virtual bool functionExists(const char* name) = 0;
    // Calls the global function name with count params (params may be null when count is 0);
    // its return value is dropped. False when the function is missing.
    virtual bool callFunction(const char* name, int32_t count, const ZBJavaScriptParam* params,
                              bool checkExists) = 0;
    // The same, storing the result as an integer in out (defaultValue when missing).
    virtual bool callFunctionGetInt(const char* name, int32_t count, const ZBJavaScriptParam* params, int32_t* out,
                                    int32_t defaultValue, bool checkExists) = 0;
    // The same, copying the result as UTF-8 into dst (dstSize bytes, cut on a character boundary);
    // defaultText when no text result was obtained.
    virtual bool callFunctionGetString(const char* name, int32_t count, const ZBJavaScriptParam* params, char* dst,
                                       int32_t dstSize, const char* defaultText, bool checkExists) = 0;

    // True once the engine's text or one of its calls was stopped by the time budget or the heap
    // cap: what it answered (or failed to answer) then says nothing about the script, so it must
    // not be remembered as the script's own (a slow first start is no broken script). Asked on
    // the thread that made the calls.
    virtual bool wasStoppedByLimit() { return false; }

    // Set by whoever builds the engine (a skin script's engine holds its skin); not owned.
    void* owner = nullptr;
};

// Builds the engine every script runs on over the UTF-8 text, which is compiled and run at once.
// A text that fails still yields an engine, whose isOk is false.
ZBJavaScript* createJavaScriptEngine(const char* text);

// Logs "testIsOk thread = %X, this=%X" with the calling thread and the value.
void testIsOk(const void* value);
