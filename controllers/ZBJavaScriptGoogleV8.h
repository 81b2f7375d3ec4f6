#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "controllers/ZBJavaScript.h"

// The engine every controller and skin script runs on. It lives in the V8 module, which the
// program loads with its first engine (ZBJavaScriptV8Module) and reaches through the module's
// factory only; the module reaches the program through ZBJavaScriptV8Host.
//
// All engines share one V8 isolate, made by the first engine and kept until the process ends;
// each engine has a context of its own in it, so scripts never see each other's globals. Every
// operation holds the isolate's lock (a v8::Locker), so at most one script runs at a time, from
// whichever thread.
//
// A call whose script time runs past its budget (setting "ScriptCallBudgetMs", 50 ms; time inside
// native functions is the program's and does not count) is stopped by a watchdog; it ends as if
// the function had thrown and the engine stays usable. A call that fills the shared heap near its
// cap (setting "ScriptHeapLimitMB", 128 MiB; array buffers are held to the same cap apart from the
// heap) stops its engine for good: its context is dropped, so what the script held is given back
// and the cap holds for the calls that follow. Arguments of a native call, and a text returned to
// the program, are converted within a budget (ZBScriptConversionBudget); past it the call fails.
class ZBJavaScript_GoogleV8 : public ZBJavaScript {
public:
    explicit ZBJavaScript_GoogleV8(const char* text);
    ~ZBJavaScript_GoogleV8() override;
    ZBJavaScript_GoogleV8(const ZBJavaScript_GoogleV8&) = delete;
    ZBJavaScript_GoogleV8& operator=(const ZBJavaScript_GoogleV8&) = delete;

    bool isOk() override;
    bool registerFunction(const char* name, int32_t minParams, ZBJavaScriptNative handler, void* user) override;
    bool functionExists(const char* name) override;
    bool callFunction(const char* name, int32_t count, const ZBJavaScriptParam* params, bool checkExists) override;
    bool callFunctionGetInt(const char* name, int32_t count, const ZBJavaScriptParam* params, int32_t* out,
                            int32_t defaultValue, bool checkExists) override;
    bool callFunctionGetString(const char* name, int32_t count, const ZBJavaScriptParam* params, char* dst,
                               int32_t dstSize, const char* defaultText, bool checkExists) override;
    bool wasStoppedByLimit() override;

private:
    struct Native {
        ZBJavaScriptNative handler;
        void* user;
    };
    // V8's types stay inside the engine's source file.
    struct Context;
    class Entered;
    class OutermostCall;
    friend struct ZBJavaScriptV8Access;

    // Compiles and runs the text in the new context; the isolate is entered and locked.
    void evaluate(const char* text);
    void reportOverBudget(const char* name);
    // Drops the context of an engine that filled the heap; it answers no call from then on.
    void stopOverHeap(const char* name);
    // Logs a native call refused for its arguments, once per native.
    void reportRefusedArguments(const char* native, const char* caller, int line);

    std::map<std::string, Native, std::less<>> natives;
    bool evaluated = false;
    bool stoppedByLimit = false;
    std::unique_ptr<Context> context;   // the script's own context in the shared isolate; none once stopped
    std::set<std::string> reportedStops;     // functions whose stop was logged once already
    std::set<std::string> refusedNatives;    // natives whose refused arguments were logged once already
};
