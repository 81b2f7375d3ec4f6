#include <gtest/gtest.h>

#include "tests/support/CapturedLog.h"

#include <dlfcn.h>
#include <zlib.h>

#include <memory>
#include <string>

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
