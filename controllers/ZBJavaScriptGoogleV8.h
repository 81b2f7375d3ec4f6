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
// A call that runs past its budget (setting "ScriptCallBudgetMs", 50 ms) is stopped by a watchdog,
// and a call that fills the shared heap near its cap (setting "ScriptHeapLimitMB", 128 MiB) is
// stopped too; either ends as if the function had thrown and the engine stays usable.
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

    void reportStop(const char* name, bool overBudget, bool overHeap);

    std::map<std::string, Native, std::less<>> natives;
    bool evaluated = false;
    std::unique_ptr<Context> context;   // the script's own context in the shared isolate
    std::set<std::string> reportedStops;   // functions whose stop was logged once already
};
