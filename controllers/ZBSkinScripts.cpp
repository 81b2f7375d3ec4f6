/*
 * Keeps one script engine per skin in a process-wide map and carries the program's calls and
 * notifications into those engines. Script code runs only with the registry's mutex released:
 * callers copy a shared pointer under it and then call the engine, so a script may come back into
 * these functions without blocking on itself. Creating an engine and running its init function are
 * separate steps, which the installed hook joins.
 */
#include "controllers/ZBSkinScripts.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/ZBLogging.h"
#include "controllers/ZBControllerValue.h"
#include "controllers/ZBJavaScriptParam.h"
#include "gui/ZBSkinScriptHook.h"

#define SKINLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

struct Registry {
    std::mutex mutex;
    std::map<const ZBSkin*, std::shared_ptr<ZBJavaScript>> engines;
    ZBJavaScriptRegistration functions;
};

Registry& registry()
{
    static Registry* instance = new Registry();   // kept to exit: late notifications find it
    return *instance;
}

std::shared_ptr<ZBJavaScript> engineOf(const ZBSkin* skin)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.engines.find(skin);
    return found == r.engines.end() ? nullptr : found->second;
}

// Moves the engine out and erases its entry under the mutex, but leaves the release to the caller,
// so the engine's destructor does not run while the mutex is held.
std::shared_ptr<ZBJavaScript> take(const ZBSkin* skin)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.engines.find(skin);
    if (found == r.engines.end())
        return nullptr;
    std::shared_ptr<ZBJavaScript> engine = std::move(found->second);
    r.engines.erase(found);
    return engine;
}

}  // namespace

bool skinScriptCreate(ZBSkin* skin, const char* text)
{
    if (!skin)
        return false;
    // The old engine goes first (a failed build must not leave it behind).
    take(skin).reset();
    const bool empty = !text || !text[0];
    std::shared_ptr<ZBJavaScript> engine(createJavaScriptEngine(empty ? "" : text));
    if (!engine || !engine->isOk()) {
        if (!empty)
            SKINLOG("error - skin script object was not created/evaluated ok");
        return false;
    }
    engine->owner = skin;
    Registry& r = registry();
    // A copy, so that the registration runs without the mutex, which one thread cannot take twice.
    ZBJavaScriptRegistration functions;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        functions = r.functions;
    }
    if (functions)
        functions(engine.get(), engine.get());
    // Entered in the map only now, so a notification from another thread cannot reach an engine
    // that still lacks its owner or functions.
    std::lock_guard<std::mutex> lock(r.mutex);
    r.engines[skin] = std::move(engine);
    return true;
}

void skinScriptInit(ZBSkin* skin)
{
    if (std::shared_ptr<ZBJavaScript> engine = engineOf(skin)) {
        ZBJavaScriptParam id = integerScriptParam(-1);
        engine->callFunction("skinInit", 1, &id, true);
    }
}

void skinScriptDeinit(ZBSkin* skin)
{
    // The entry stays in the map during the call, so functions the script uses here can still find
    // its skin.
    if (std::shared_ptr<ZBJavaScript> engine = engineOf(skin)) {
        ZBJavaScriptParam id = integerScriptParam(-1);
        engine->callFunction("skinDeinit", 1, &id, true);
    }
    take(skin).reset();
}

void skinScriptDrop(ZBSkin* skin)
{
    take(skin).reset();
}

bool skinScriptCall(ZBSkin* skin, const char* function, int32_t a, int32_t b, int32_t c)
{
    std::shared_ptr<ZBJavaScript> engine = engineOf(skin);
    if (!engine || !function)
        return false;
    ZBJavaScriptParam params[3] = {integerScriptParam(a), integerScriptParam(b), integerScriptParam(c)};
    return engine->callFunction(function, 3, params, true);
}

void skinScriptsNotify(const char* name, int32_t deck, int32_t state, double value, const char* text)
{
    // Works from a copied list: engines may come and go during the calls without upsetting the
    // loop, and one dropped after the copy still gets this notification.
    std::vector<std::shared_ptr<ZBJavaScript>> engines;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const auto& [skin, engine] : r.engines)
            engines.push_back(engine);
    }
    for (const std::shared_ptr<ZBJavaScript>& engine : engines) {
        ZBJavaScriptParam params[6];
        params[0] = integerScriptParam(-1);
        params[1].type = ZBJavaScriptParam::Text;
        params[1].text = ZBString(name ? name : "");
        params[2] = integerScriptParam(deck);
        params[3] = integerScriptParam(state);
        params[4].type = ZBJavaScriptParam::Float;
        // The value travels in both forms, the whole number cut toward zero: 2.75 gives floatValue
        // 2.75 and intValue 2.
        params[4].floatValue = float(value);
        params[4].intValue = int32_t(value);
        params[5].type = ZBJavaScriptParam::Text;
        params[5].text = ZBString(text ? text : "");
        engine->callFunction("notificationReceived", 6, params, true);
    }
}

ZBSkin* skinScriptOwnerSkin(const void* engine)
{
    if (!engine)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The pointer passed in is only compared as an address; the owner is read from the registered
    // engine that matches it.
    for (const auto& [skin, registered] : r.engines)
        if (registered.get() == engine)
            return static_cast<ZBSkin*>(registered->owner);
    return nullptr;
}

bool skinScriptExists(const ZBSkin* skin)
{
    return engineOf(skin) != nullptr;
}

int32_t skinScriptCount()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return int32_t(r.engines.size());
}

// Engines already built keep the functions they were given; a new registration reaches only those
// created later.
void setSkinScriptFunctions(ZBJavaScriptRegistration registration)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.functions = std::move(registration);
}

void installSkinScriptHooks()
{
    ZBSkinScriptHook& hook = skinScriptHook();
    hook.deinit = skinScriptDeinit;
    hook.createAndInit = [](ZBSkin* skin, const std::string& text) {
        if (skinScriptCreate(skin, text.c_str()))
            skinScriptInit(skin);
    };
    hook.call = skinScriptCall;
    hook.drop = skinScriptDrop;
    setSkinScriptNotifier(skinScriptsNotify);
}
