#include <gtest/gtest.h>

#include "tests/support/CapturedLog.h"

#include <dlfcn.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "controllers/ZBJavaScriptEmptyScript.h"
#include "controllers/ZBJavaScriptParam.h"
#include "controllers/ZBJavaScriptV8Module.h"

// The V8 engine is loaded from its module with the first engine. A module that cannot be loaded
// leaves the program running, without scripts.

namespace {

// A library the test already has loaded that is not the module: it has no factory to find.
std::string loadedLibraryWithoutFactory()
{
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(&zlibVersion), &info) && info.dli_fname ? info.dli_fname : "";
}

int errorLines(const std::string& log)
{
    int count = 0;
    for (size_t at = log.find("JS ERROR"); at != std::string::npos; at = log.find("JS ERROR", at + 1))
        ++count;
    return count;
}

} // namespace

TEST(ScriptModule, AProgramOfTheBuildTreeLoadsTheModuleBuiltWithIt)
{
    std::unique_ptr<ZBJavaScriptV8Module> module;
    const std::string log =
        capturedLog([&] { module = std::make_unique<ZBJavaScriptV8Module>(ZBJavaScriptV8Module::defaultPath()); });
    EXPECT_TRUE(module->isLoaded()) << ZBJavaScriptV8Module::defaultPath();
    EXPECT_EQ(errorLines(log), 0) << log;
}

TEST(ScriptModule, WithoutTheModuleEnginesAreNotOkAndTheReasonIsLoggedOnce)
{
    const std::string zlib = loadedLibraryWithoutFactory();
    ASSERT_FALSE(zlib.empty());
    const struct {
        std::string path;
        std::string reason;   // part of the loader's own words
    } cases[] = {
        {"/nonexistent/libnorvik_v8.so", "/nonexistent/libnorvik_v8.so: cannot open shared object file"},
        {zlib, "undefined symbol: norvikCreateV8Engine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::unique_ptr<ZBJavaScriptV8Module> module;
        const std::string log = capturedLog([&] { module = std::make_unique<ZBJavaScriptV8Module>(c.path); });
        EXPECT_FALSE(module->isLoaded());
        EXPECT_EQ(errorLines(log), 1) << log;
        EXPECT_TRUE(logContains(log, "JS ERROR(v8): the script engine could not be loaded: " + c.path)) << log;
        EXPECT_TRUE(logContains(log, c.reason)) << log;

        // Engines made without the module answer every call with the caller's defaults, quietly.
        const std::string callLog = capturedLog([&] {
            std::unique_ptr<ZBJavaScript> engine(module->createEngine("function answer() { return 42; }\n"));
            EXPECT_FALSE(engine->isOk());
            EXPECT_FALSE(engine->registerFunction("hook", 0, nullptr, nullptr));
            EXPECT_FALSE(engine->functionExists("answer"));
            EXPECT_FALSE(engine->callFunction("answer", 0, nullptr, true));
            int32_t out = 0;
            EXPECT_FALSE(engine->callFunctionGetInt("answer", 0, nullptr, &out, 7, true));
            EXPECT_EQ(out, 7);
            char text[8] = "x";
            EXPECT_FALSE(engine->callFunctionGetString("answer", 0, nullptr, text, sizeof text, "none", true));
            EXPECT_STREQ(text, "none");
        });
        EXPECT_EQ(errorLines(callLog), 0) << callLog;
    }
}

namespace {

int realEnginesMade = 0;

ZBJavaScript* countedRealEngine(const char* text)
{
    ++realEnginesMade;
    return ZBJavaScriptV8Module::shared().createEngine(text);
}

struct Answering {
    int32_t calls = 0;
    int32_t lastArgument = 0;
    static bool native(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void* user)
    {
        auto* self = static_cast<Answering*>(user);
        ++self->calls;
        self->lastArgument = count > 0 ? params[0].intValue : -1;
        result->intValue = 42;
        return true;
    }
};

} // namespace

// A skin without a script gets an engine that builds nothing until one of its natives is
// reached, and that answers every call as the real engine over an empty text does.
TEST(ScriptModule, AnEmptyScriptBuildsTheRealEngineOnlyWhenANativeIsReached)
{
    realEnginesMade = 0;
    ZBJavaScriptEmptyScript empty(countedRealEngine);
    std::unique_ptr<ZBJavaScript> reference(ZBJavaScriptV8Module::shared().createEngine(""));
    Answering answering, referenceAnswering;
    int owner = 0;
    empty.owner = &owner;

    // What both answer before any native exists, and for names that are not natives after.
    const auto expectSameAnswers = [&](const char* name) {
        SCOPED_TRACE(name);
        EXPECT_EQ(empty.isOk(), reference->isOk());
        EXPECT_EQ(empty.functionExists(name), reference->functionExists(name));
        EXPECT_EQ(empty.callFunction(name, 0, nullptr, false), reference->callFunction(name, 0, nullptr, false));
        int32_t ours = 0, theirs = 0;
        EXPECT_EQ(empty.callFunctionGetInt(name, 0, nullptr, &ours, 7, true),
                  reference->callFunctionGetInt(name, 0, nullptr, &theirs, 7, true));
        EXPECT_EQ(ours, theirs);
        char ourText[8] = "x", theirText[8] = "x";
        EXPECT_EQ(empty.callFunctionGetString(name, 0, nullptr, ourText, sizeof ourText, "none", true),
                  reference->callFunctionGetString(name, 0, nullptr, theirText, sizeof theirText, "none", true));
        EXPECT_STREQ(ourText, theirText);
    };
    expectSameAnswers("skinInit");
    EXPECT_TRUE(empty.registerFunction("answer", 1, Answering::native, &answering));
    ASSERT_TRUE(reference->registerFunction("answer", 1, Answering::native, &referenceAnswering));
    expectSameAnswers("skinInit");
    expectSameAnswers("notificationReceived");
    EXPECT_FALSE(empty.hasRealEngine());
    EXPECT_EQ(realEnginesMade, 0);

    // A native is a function of the script: asking for it builds the real engine, once.
    expectSameAnswers("answer");
    EXPECT_TRUE(empty.hasRealEngine());
    EXPECT_EQ(realEnginesMade, 1);
    ZBJavaScriptParam argument;
    argument.intValue = 5;
    int32_t out = 0;
    EXPECT_TRUE(empty.callFunctionGetInt("answer", 1, &argument, &out, 0, true));
    EXPECT_EQ(out, 42);
    EXPECT_EQ(answering.lastArgument, 5);
    EXPECT_EQ(answering.calls, referenceAnswering.calls + 1);
    EXPECT_EQ(realEnginesMade, 1);
}
