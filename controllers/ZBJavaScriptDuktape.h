#pragma once

#include <map>
#include <set>
#include <string>

#include "controllers/ZBJavaScript.h"

struct duk_hthread;

// A second engine behind the same interface, over Duktape: one heap per engine, nothing shared,
// no lock (one thread at a time per engine). createJavaScriptEngine never builds it; it stands
// beside the V8 engine as a reference for the interface's behaviour.
//
// Unlike the V8 engine, script booleans reach native functions as booleans (type 2) and numbers
// carry intValue rounded to the nearest integer. Arguments of a native call, and a text returned
// to the program, are converted within the same budget as V8's (ZBScriptConversionBudget).
//
// Duktape raises script errors with longjmp, which skips the destructors of every C++ frame it
// crosses: every step that may raise one runs under duk_safe_call, and an error is raised again
// only once the C++ objects of the step are gone.
class ZBJavaScript_Duktape : public ZBJavaScript {
public:
    explicit ZBJavaScript_Duktape(const char* text);
    ~ZBJavaScript_Duktape() override;
    ZBJavaScript_Duktape(const ZBJavaScript_Duktape&) = delete;
    ZBJavaScript_Duktape& operator=(const ZBJavaScript_Duktape&) = delete;

    bool isOk() override;
    bool registerFunction(const char* name, int32_t minParams, ZBJavaScriptNative handler, void* user) override;
    bool functionExists(const char* name) override;
    bool callFunction(const char* name, int32_t count, const ZBJavaScriptParam* params, bool checkExists) override;
    bool callFunctionGetInt(const char* name, int32_t count, const ZBJavaScriptParam* params, int32_t* out,
                            int32_t defaultValue, bool checkExists) override;
    bool callFunctionGetString(const char* name, int32_t count, const ZBJavaScriptParam* params, char* dst,
                               int32_t dstSize, const char* defaultText, bool checkExists) override;

    // The heap's value stack depth (tests check that calls leave it level).
    int32_t getStackTop() const;

private:
    struct Native {
        ZBJavaScriptNative handler;
        void* user;
    };

    // Calls name with the params in a protected call; on success the result is at the stack's
    // top and true is returned; on an error it is logged. With checkExists a global that is no
    // function gives false quietly. The caller restores the stack.
    bool invoke(const char* name, int32_t count, const ZBJavaScriptParam* params, bool checkExists);
    static int nativeCallback(duk_hthread* ctx);
    // The native call with its C++ objects; what nativeCallback returns, or kRaiseStackTop.
    static int runNative(duk_hthread* ctx);

    std::map<std::string, Native, std::less<>> natives;
    bool evaluated = false;
    duk_hthread* heap = nullptr;
    const char* runningCall = nullptr;       // the function the program called, while it runs
    std::set<std::string> refusedNatives;    // natives whose refused arguments were logged once already
};
