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
#include "controllers/ZBJavaScriptV8Module.h"
#include "tests/support/ScriptSettings.h"

// What only the V8 engine does: the shared isolate's lock across threads, the watchdog that stops
// a runaway call and the cap on the shared heap.

namespace {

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

int occurrences(const std::string& log, const std::string& line)
{
    int count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    return count;
}

ZBJavaScriptV8HeapUsage heapUsage()
{
    ZBJavaScriptV8HeapUsage usage;
    EXPECT_TRUE(ZBJavaScriptV8Module::shared().heapUsage(usage));
    return usage;
}

constexpr uint64_t kCapBytes = uint64_t(128) << 20;   // the default of "ScriptHeapLimitMB"

bool addOne(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void* user)
{
    static_cast<std::atomic<int64_t>*>(user)->fetch_add(1, std::memory_order_relaxed);
    result->intValue = count > 0 ? params[0].intValue + 1 : 0;
    return true;
}

} // namespace

// How soon the stop comes is measured by the benchmark BM_V8RunawayLoopStopped.
TEST_F(ScriptEngineV8, ARunawayLoopIsStoppedAndTheEngineAnswersAfterwards)
{
    settings.setBudget(100);
    std::unique_ptr<ZBJavaScript> engine(createJavaScriptEngine("function spin() { while (true) {} }\n"
                                                                "function answer() { return 42; }\n"));
    ASSERT_TRUE(engine->isOk());
    int32_t out = 0;
    std::string log = capturedLog([&] { EXPECT_FALSE(engine->callFunctionGetInt("spin", 0, nullptr, &out, 7, true)); });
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
    EXPECT_TRUE(engine->wasStoppedByLimit());
}

// An engine that fills the heap is stopped for good and what it held is given back, so the cap
// holds however often it is called: the room V8 is given to unwind a stop never adds up.
TEST_F(ScriptEngineV8, AnEngineThatFillsTheHeapIsStoppedOnceAndTheCapHoldsAcrossCalls)
{
    settings.setBudget(60000);   // only the heap may stop it
    const char* script = "var keep = [];\n"
                         "function grow() { while (true) keep.push(new Array(100000).fill(1.5)); }\n"
                         "function answer() { return [1, 2, 3].length; }\n";
    std::unique_ptr<ZBJavaScript> engine(createJavaScriptEngine(script));
    ASSERT_TRUE(engine->isOk());
    const ZBJavaScriptV8HeapUsage before = heapUsage();
    int32_t out = 0;
    const std::string log = capturedLog([&] {
        for (int n = 0; n < 12; ++n)
            EXPECT_FALSE(engine->callFunctionGetInt("grow", 0, nullptr, &out, 7, true)) << n;
    });
    EXPECT_EQ(occurrences(log, "JS ERROR(v8): 'grow' filled the script heap (128 MiB) and was stopped"), 1) << log;
    const ZBJavaScriptV8HeapUsage after = heapUsage();
    EXPECT_EQ(after.heapLimitBytes, before.heapLimitBytes);
    EXPECT_LT(after.usedHeapBytes, kCapBytes / 2);
    EXPECT_TRUE(engine->wasStoppedByLimit());
    EXPECT_FALSE(engine->callFunctionGetInt("answer", 0, nullptr, &out, 7, true));

    // Other engines run on, under the same cap.
    std::unique_ptr<ZBJavaScript> next(createJavaScriptEngine(script));
    EXPECT_TRUE(next->callFunctionGetInt("answer", 0, nullptr, &out, 7, true));
    EXPECT_EQ(out, 3);
    EXPECT_FALSE(next->wasStoppedByLimit());
    capturedLog([&] { EXPECT_FALSE(next->callFunctionGetInt("grow", 0, nullptr, &out, 7, true)); });
    EXPECT_EQ(heapUsage().heapLimitBytes, before.heapLimitBytes);
}

// Array buffers live outside V8's heap; they are counted and held to the cap too.
TEST_F(ScriptEngineV8, ArrayBuffersPastTheCapStopTheEngineOnce)
{
    settings.setBudget(60000);   // only the cap may stop it
    std::unique_ptr<ZBJavaScript> engine(createJavaScriptEngine(
        "var keep = [];\n"
        "function fill() { while (true) keep.push(new Uint8Array(16 * 1024 * 1024)); }\n"));
    ASSERT_TRUE(engine->isOk());
    const std::string log = capturedLog([&] {
        for (int n = 0; n < 3; ++n)
            engine->callFunction("fill", 0, nullptr, true);
    });
    EXPECT_EQ(occurrences(log, "JS ERROR(v8): 'fill' filled the script heap (128 MiB) and was stopped"), 1) << log;
    const ZBJavaScriptV8HeapUsage usage = heapUsage();
    EXPECT_EQ(usage.arrayBufferLimitBytes, kCapBytes);
    EXPECT_LE(usage.arrayBufferBytes, kCapBytes);
    EXPECT_TRUE(engine->wasStoppedByLimit());
}

// Time inside native functions is the program's: a script that waits in a native longer than its
// budget and then works a little completes, while a script that loops, itself or in another
// engine its native calls, is still stopped.
TEST_F(ScriptEngineV8, OnlyScriptTimeCountsAgainstTheCallBudget)
{
    settings.setBudget(100);
    std::unique_ptr<ZBJavaScript> other(createJavaScriptEngine("function spin() { while (true) {} }\n"));
    struct Natives {
        static bool wait(int32_t, const ZBJavaScriptParam*, ZBJavaScriptParam*, void*)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));   // what the script waits on
            return false;
        }
        static bool spinElsewhere(int32_t, const ZBJavaScriptParam*, ZBJavaScriptParam*, void* user)
        {
            static_cast<ZBJavaScript*>(user)->callFunction("spin", 0, nullptr, true);
            return false;
        }
    };
    const struct Case {
        const char* what;
        const char* body;
        bool completes;
    } cases[] = {
        {"waits, then works", "wait(); var s = 0; for (var n = 0; n < 1000; ++n) s += n; return s > 0 ? 1 : 2;", true},
        {"waits twice", "wait(); wait(); return 1;", true},
        {"waits, then loops", "wait(); while (true) {}", false},
        {"loops in another engine", "spinElsewhere(); return 1;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string script = std::string("function run() { ") + c.body + " }\n";
        std::unique_ptr<ZBJavaScript> engine(createJavaScriptEngine(script.c_str()));
        ASSERT_TRUE(engine->registerFunction("wait", 0, Natives::wait, nullptr));
        ASSERT_TRUE(engine->registerFunction("spinElsewhere", 0, Natives::spinElsewhere, other.get()));
        int32_t out = 0;
        const std::string log =
            capturedLog([&] { EXPECT_EQ(engine->callFunctionGetInt("run", 0, nullptr, &out, -1, true), c.completes); });
        EXPECT_EQ(out, c.completes ? 1 : 0);
        EXPECT_EQ(logContains(log, "JS ERROR(v8): 'run' ran longer than 100 ms and was stopped"), !c.completes) << log;
        EXPECT_EQ(engine->wasStoppedByLimit(), !c.completes);
    }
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
