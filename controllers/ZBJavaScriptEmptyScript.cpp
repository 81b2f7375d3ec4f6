/*
 * Stands in for a script engine and puts off building the real one. Registrations are collected in
 * a list; the first query or call that names one of them makes engineFor build the real engine and
 * replay the list into it. From then on all registrations, queries and calls go straight to that
 * engine, while before that other names are answered with false and the caller's defaults.
 */
#include "controllers/ZBJavaScriptEmptyScript.h"

#include <algorithm>

ZBJavaScriptEmptyScript::ZBJavaScriptEmptyScript(Factory makeRealEngine) : makeRealEngine(makeRealEngine) {}

ZBJavaScriptEmptyScript::~ZBJavaScriptEmptyScript() = default;

bool ZBJavaScriptEmptyScript::registerFunction(const char* name, int32_t minParams, ZBJavaScriptNative handler,
                                               void* user)
{
    if (!name)
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    if (real)
        return real->registerFunction(name, minParams, handler, user);
    const auto same = std::find_if(registrations.begin(), registrations.end(),
                                   [&](const Registration& registration) { return registration.name == name; });
    // Overwriting keeps one entry per name, so the latest handler wins.
    if (same != registrations.end())
        *same = {name, minParams, handler, user};
    else
        registrations.push_back({name, minParams, handler, user});
    return true;
}

ZBJavaScript* ZBJavaScriptEmptyScript::engineFor(const char* name)
{
    if (!name)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (real)
        return real.get();
    const bool registered = std::any_of(registrations.begin(), registrations.end(),
                                        [&](const Registration& registration) { return registration.name == name; });
    if (!registered || !makeRealEngine)
        return nullptr;
    real.reset(makeRealEngine(""));
    // The list is still intact here, so the next call tries to build the engine again.
    if (!real)
        return nullptr;
    // Handed on before the natives, so the engine has its owner by the time it can be called.
    real->owner = owner;
    for (const Registration& registration : registrations)
        real->registerFunction(registration.name.c_str(), registration.minParams, registration.handler,
                               registration.user);
    // No longer needed: registerFunction passes later registrations directly to real.
    registrations.clear();
    // Used by the callers after the lock is released. That holds because real, once set, is not
    // replaced, and it is needed because a native that calls back in here would deadlock on a held
    // mutex.
    return real.get();
}

bool ZBJavaScriptEmptyScript::hasRealEngine()
{
    std::lock_guard<std::mutex> lock(mutex);
    return real != nullptr;
}

bool ZBJavaScriptEmptyScript::functionExists(const char* name)
{
    ZBJavaScript* engine = engineFor(name);
    return engine && engine->functionExists(name);
}

bool ZBJavaScriptEmptyScript::callFunction(const char* name, int32_t count, const ZBJavaScriptParam* params,
                                           bool checkExists)
{
    ZBJavaScript* engine = engineFor(name);
    return engine && engine->callFunction(name, count, params, checkExists);
}

bool ZBJavaScriptEmptyScript::callFunctionGetInt(const char* name, int32_t count, const ZBJavaScriptParam* params,
                                                 int32_t* out, int32_t defaultValue, bool checkExists)
{
    if (ZBJavaScript* engine = engineFor(name))
        return engine->callFunctionGetInt(name, count, params, out, defaultValue, checkExists);
    // The default is written here because no engine was there to do it.
    if (out)
        *out = defaultValue;
    return false;
}

bool ZBJavaScriptEmptyScript::callFunctionGetString(const char* name, int32_t count, const ZBJavaScriptParam* params,
                                                    char* dst, int32_t dstSize, const char* defaultText,
                                                    bool checkExists)
{
    if (ZBJavaScript* engine = engineFor(name))
        return engine->callFunctionGetString(name, count, params, dst, dstSize, defaultText, checkExists);
    copyScriptText(dst, dstSize, defaultText);
    return false;
}
