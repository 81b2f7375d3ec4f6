#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controllers/ZBJavaScript.h"

// The engine over an empty script text. Such a script defines nothing, so the only functions it
// can ever have are the native ones registered on it; until one of those is called or asked
// for, no real engine is built. A skin without a script then costs nothing: V8 (its module,
// isolate and worker threads) is not loaded for it.
//
// Everything answers as the real engine over an empty text would; a registered native is
// reached through a real engine made on first need, with every registration handed on.
class ZBJavaScriptEmptyScript final : public ZBJavaScript {
public:
    using Factory = ZBJavaScript* (*)(const char* text);
    explicit ZBJavaScriptEmptyScript(Factory makeRealEngine);
    ~ZBJavaScriptEmptyScript() override;

    bool isOk() override { return true; }
    bool registerFunction(const char* name, int32_t minParams, ZBJavaScriptNative handler, void* user) override;
    bool functionExists(const char* name) override;
    bool callFunction(const char* name, int32_t count, const ZBJavaScriptParam* params, bool checkExists) override;
    bool callFunctionGetInt(const char* name, int32_t count, const ZBJavaScriptParam* params, int32_t* out,
                            int32_t defaultValue, bool checkExists) override;
    bool callFunctionGetString(const char* name, int32_t count, const ZBJavaScriptParam* params, char* dst,
                               int32_t dstSize, const char* defaultText, bool checkExists) override;

    // Whether a real engine has been built (for the tests).
    bool hasRealEngine();

private:
    struct Registration {
        std::string name;
        int32_t minParams;
        ZBJavaScriptNative handler;
        void* user;
    };
    // The real engine when name is a registered native, made on first need; null otherwise.
    ZBJavaScript* engineFor(const char* name);

    const Factory makeRealEngine;
    std::mutex mutex;   // guards registrations and real
    std::vector<Registration> registrations;
    std::unique_ptr<ZBJavaScript> real;
};
