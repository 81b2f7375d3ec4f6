/*
 * Connects the program to the V8 engine module: it looks up the module's functions by name, hands
 * the factory a table of host callbacks, and falls back to an inert engine when the factory is not
 * found. Callers enter through createJavaScriptEngine, which sends script text straight to the
 * shared module object and gives empty text a light engine holding a callback that can ask for the
 * real one later. The lookups run in the module object's constructor, so their outcome holds for
 * every engine made through it.
 */
#include "controllers/ZBJavaScriptV8Module.h"

#include <string>

#include "common/ZBLogging.h"
#include "common/ZBPreferenceCatalogue.h"
#include "common/ZBString.h"
#include "controllers/ZBJavaScriptEmptyScript.h"
#include "controllers/ZBJavaScriptParam.h"
#include "platform/ZBPlatformThread.h"
#include "platform/ZBSharedModule.h"

namespace {

[[gnu::format(printf, 1, 0)]] void logLine(const char* format, va_list args)
{
    ZBLogging::getInstance()->logV(nullptr, 0, nullptr, format, args);
}

// The module keeps the pointer to this table from its first call, so the table has static
// lifetime. Records are created and deleted by the pair of lambdas here, which keeps new[] and
// delete[] together on the program's side.
const ZBJavaScriptV8Host kHost = {
    .logV = logLine,
    .preferenceInt = getPreferenceIntOrDefault,
    .setThreadName = platform::setCurrentThreadName,
    .newParams = [](int32_t count) { return new ZBJavaScriptParam[size_t(count)]; },
    .deleteParams = [](ZBJavaScriptParam* params) { delete[] params; },
    .paramTextToUTF8 =
        [](const ZBJavaScriptParam& param, char* utf8, int32_t size) {
            // toUTF8 writes nothing when the whole text does not fit; the cut copy does.
            if (param.text.toUTF8(utf8, size) == 0 && !param.text.isEmpty())
                copyScriptText(utf8, size, param.text.toStdString().c_str());
        },
    .setParamText = [](ZBJavaScriptParam& param, const char* utf8) { param.text = ZBString(utf8); },
    .setParamArray = [](ZBJavaScriptParam& param, int32_t count) { param.setArray(count); },
    .copyScriptText = copyScriptText,
};

// Stands in for the engine when the module did not load: the script never ran, so nothing exists
// to call.
class UnavailableEngine final : public ZBJavaScript {
public:
    bool isOk() override { return false; }
    bool registerFunction(const char*, int32_t, ZBJavaScriptNative, void*) override { return false; }
    bool functionExists(const char*) override { return false; }
    bool callFunction(const char*, int32_t, const ZBJavaScriptParam*, bool) override { return false; }
    bool callFunctionGetInt(const char*, int32_t, const ZBJavaScriptParam*, int32_t* out, int32_t defaultValue,
                            bool) override
    {
        if (out)
            *out = defaultValue;
        return false;
    }
    bool callFunctionGetString(const char*, int32_t, const ZBJavaScriptParam*, char* dst, int32_t dstSize,
                               const char* defaultText, bool) override
    {
        // A null default leaves dst an empty string; a null dst or a size below 1 writes nothing.
        copyScriptText(dst, dstSize, defaultText);
        return false;
    }
};

} // namespace

ZBJavaScriptV8Module::ZBJavaScriptV8Module(const std::string& path)
{
    std::string why;
    factory = reinterpret_cast<decltype(factory)>(platform::findModuleSymbol(path, kZBJavaScriptV8FactoryName, &why));
    if (!factory) {
        ZBLogging::getInstance()->log(nullptr, 0, nullptr, "JS ERROR(v8): the script engine could not be loaded: %s",
                                      why.c_str());
        return;
    }
    // A failed lookup here is not logged and does not stop engines from being created; heapUsage
    // then answers false.
    heapUsageFunction =
        reinterpret_cast<decltype(heapUsageFunction)>(platform::findModuleSymbol(path, kZBJavaScriptV8HeapUsageName, &why));
}

ZBJavaScriptV8Module& ZBJavaScriptV8Module::shared()
{
    // Initialised once even when threads race for the first call; a load that failed is not tried
    // again through this object.
    static ZBJavaScriptV8Module module(defaultPath());
    return module;
}

std::string ZBJavaScriptV8Module::defaultPath()
{
    return platform::sharedModuleFolder() + "/libnorvik_v8.so";
}

ZBJavaScript* ZBJavaScriptV8Module::createEngine(const char* text) const
{
    // The caller gets an object whose calls all report failure, rather than a null pointer to
    // check for.
    if (!factory)
        return new UnavailableEngine;
    return factory(&kHost, text);
}

bool ZBJavaScriptV8Module::heapUsage(ZBJavaScriptV8HeapUsage& usage) const
{
    return heapUsageFunction && heapUsageFunction(&usage);
}

// The free functions of ZBJavaScript.h stay with the program; only the engine is in the module.
ZBJavaScript* createJavaScriptEngine(const char* text)
{
    // An empty script (a skin without one) loads V8 only if a native is ever called through it.
    if (!text || !text[0])
        return new ZBJavaScriptEmptyScript(
            [](const char* empty) { return ZBJavaScriptV8Module::shared().createEngine(empty); });
    return ZBJavaScriptV8Module::shared().createEngine(text);
}

void testIsOk(const void* value)
{
    // The pointer is printed, not read, and the cast to unsigned keeps its low 32 bits:
    // 0x7F12345678 shows as 12345678, so two different objects can print alike.
    ZBLogging::getInstance()->log(nullptr, 0, nullptr, "testIsOk thread = %X, this=%X",
                                  unsigned(platform::currentThreadId()), unsigned(reinterpret_cast<uintptr_t>(value)));
}
