#include <gtest/gtest.h>

#include "tests/support/CapturedLog.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBPreferences.h"
#include "controllers/ZBJavaScript.h"
#include "tests/support/ScriptSettings.h"

// What only the V8 engine does: the shared isolate's lock across threads, the watchdog that stops
// a runaway call and the cap on the shared heap.

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// V8 is not instrumented: its lock is invisible to ThreadSanitizer, so these tests run under the
// plain and address-sanitizer builds only.
class ScriptEngineV8 : public testing::Test {
protected:
    ScriptSettings settings;

    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "V8 runs without ThreadSanitizer";
#endif
    }
};

bool addOne(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void* user)
{
    static_cast<std::atomic<int64_t>*>(user)->fetch_add(1, std::memory_order_relaxed);
    result->intValue = count > 0 ? params[0].intValue + 1 : 0;
    return true;
}

} // namespace

TEST_F(ScriptEngineV8, ARunawayLoopIsStoppedWithinTwoBudgetsAndTheEngineAnswersAfterwards)
{
    settings.setBudget(100);
    std::unique_ptr<ZBJavaScript> engine(createJavaScriptEngine("function spin() { while (true) {} }\n"
                                                                "function answer() { return 42; }\n"));
    ASSERT_TRUE(engine->isOk());
    int32_t out = 0;
    std::string log = capturedLog([&] {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(engine->callFunctionGetInt("spin", 0, nullptr, &out, 7, true));
        EXPECT_LT(msSince(start), 200.0);
    });
    EXPECT_EQ(out, 0);
    EXPECT_NE(log.find("JS ERROR(v8): 'spin' ran longer than 100 ms and was stopped"), std::string::npos) << log;
    EXPECT_TRUE(engine->callFunctionGetInt("answer", 0, nullptr, &out, 7, true));
    EXPECT_EQ(out, 42);

    // The same function is reported once per engine; the call still ends.
    log = capturedLog([&] { EXPECT_TRUE(engine->callFunction("spin", 0, nullptr, true)); });
    EXPECT_EQ(log, "");
    EXPECT_TRUE(engine->callFunctionGetInt("answer", 0, nullptr, &out, 7, true));
    EXPECT_EQ(out, 42);
}

TEST_F(ScriptEngineV8, AScriptTextThatNeverEndsIsStoppedToo)
{
    settings.setBudget(100);
    std::unique_ptr<ZBJavaScript> engine;
    const std::string log = capturedLog([&] { engine.reset(createJavaScriptEngine("for (;;) {}\n")); });
    EXPECT_FALSE(engine->isOk());
    EXPECT_NE(log.find("JS ERROR(v8): running [line"), std::string::npos) << log;
    EXPECT_NE(log.find("'(script text)' ran longer than 100 ms"), std::string::npos) << log;
}

TEST_F(ScriptEngineV8, ARunawayAllocationIsStoppedNearTheHeapCapNotTheProcess)
{
    settings.setBudget(60000);   // only the heap may stop it
    std::unique_ptr<ZBJavaScript> engine(createJavaScriptEngine(
        "function grow() { var keep = []; while (true) keep.push(new Array(100000).fill(1.5)); }\n"
        "function answer() { return [1, 2, 3].length; }\n"));
    ASSERT_TRUE(engine->isOk());
    int32_t out = 0;
    const std::string log =
        capturedLog([&] { EXPECT_FALSE(engine->callFunctionGetInt("grow", 0, nullptr, &out, 7, true)); });
    EXPECT_NE(log.find("JS ERROR(v8): 'grow' filled the script heap (128 MiB) and was stopped"), std::string::npos)
        << log;
    EXPECT_TRUE(engine->callFunctionGetInt("answer", 0, nullptr, &out, 7, true));
    EXPECT_EQ(out, 3);
}

TEST_F(ScriptEngineV8, AScriptThatReplacesThispointerReachesNoNative)
{
    std::unique_ptr<ZBJavaScript> engine(createJavaScriptEngine(
        "function spoil() { thispointer = this; return typeof hook(); }\n"));
    std::atomic<int64_t> calls{0};
    ASSERT_TRUE(engine->registerFunction("hook", 0, addOne, &calls));
    char buffer[32];
    EXPECT_TRUE(engine->callFunctionGetString("spoil", 0, nullptr, buffer, sizeof buffer, "", true));
    EXPECT_STREQ(buffer, "undefined");
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(ScriptEngineV8, TestIsOkLogsTheThreadAndTheValue)
{
    const std::string log = capturedLog([] { testIsOk(reinterpret_cast<const void*>(0xBEEF)); });
    EXPECT_NE(log.find("testIsOk thread = "), std::string::npos) << log;
    EXPECT_NE(log.find(", this=BEEF"), std::string::npos) << log;
}

// Four threads call their own two engines, each call making a native call, while every thread
// keeps building and destroying engines of its own.
TEST_F(ScriptEngineV8, FourThreadsCallTheirEnginesWhileOthersAreBuiltAndDestroyed)
{
    const int calls = 10000;
    const char* script = "var total = 0;\nfunction step(x) { total = add(x); return total; }\n";
    std::atomic<int64_t> nativeCalls{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::unique_ptr<ZBJavaScript> engines[2];
            for (auto& engine : engines) {
                engine.reset(createJavaScriptEngine(script));
                engine->registerFunction("add", 1, addOne, &nativeCalls);
            }
            for (int n = 0; n < calls; ++n) {
                for (int e = 0; e < 2; ++e) {
                    ZBJavaScriptParam param;
                    param.intValue = n + t;
                    int32_t out = 0;
                    if (!engines[e]->callFunctionGetInt("step", 1, &param, &out, -1, true) || out != n + t + 1)
                        wrong.fetch_add(1);
                }
                if (n % 250 == 0) {
                    std::unique_ptr<ZBJavaScript> passing(createJavaScriptEngine("function f() { return 1; }\n"));
                    if (!passing->functionExists("f"))
                        wrong.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(nativeCalls.load(), int64_t(4) * 2 * calls);
}
