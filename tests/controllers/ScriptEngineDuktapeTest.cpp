/*
 * Checks behaviour specific to the Duktape engine: the value stack stays level, names are looked
 * up rather than run, and script errors stay inside the failing call. Each test builds an engine
 * from script text, registers the native where the script needs it, then calls in by name and
 * compares results, captured log text and counters. Registration comes after construction because
 * the text has already run by then; a function body may still name a native that is registered
 * later.
 */
#include <gtest/gtest.h>

#include "tests/support/CapturedLog.h"

#include <cstdio>
#include <string>

#include "controllers/ZBJavaScriptDuktape.h"
#include "tests/support/AllocationCounter.h"

namespace {

// Hands the first argument's intValue back to the script, or 0 when called without arguments.
// Returning true is what makes the script receive the result.
bool echo(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void*)
{
    result->intValue = count > 0 ? params[0].intValue : 0;
    return true;
}

} // namespace

TEST(ScriptEngineDuktape, ManyCallsLeaveTheValueStackLevel)
{
    ZBJavaScript_Duktape engine("function f(x) { return echo(x) + 1; }\nfunction g() { throw 1; }\n");
    ASSERT_TRUE(engine.isOk());
    ASSERT_TRUE(engine.registerFunction("echo", 1, echo, nullptr));
    const int32_t top = engine.getStackTop();
    char buffer[16];
    // The four ways into the engine take turns, 25,000 times each, so a single slot left behind by
    // one of them would move the top by thousands. With n = 1, f returns echo(1) + 1 = 2.
    for (int n = 0; n < 100000; ++n) {
        ZBJavaScriptParam param;
        param.intValue = n;
        int32_t out = 0;
        switch (n % 4) {
        case 0: engine.callFunction("f", 1, &param, false); break;
        case 1:
            engine.callFunctionGetInt("f", 1, &param, &out, 0, true);
            ASSERT_EQ(out, n + 1);
            break;
        case 2: engine.callFunctionGetString("f", 1, &param, buffer, sizeof buffer, "", false); break;
        case 3: engine.functionExists("f"); break;
        }
    }
    EXPECT_EQ(engine.getStackTop(), top);
    // The failing path has to restore the stack as well, so the top is compared again after g
    // throws.
    capturedLog([&] { EXPECT_FALSE(engine.callFunction("g", 0, nullptr, false)); });
    EXPECT_EQ(engine.getStackTop(), top);
}

TEST(ScriptEngineDuktape, AFunctionNameIsLookedUpNeverEvaluated)
{
    ZBJavaScript_Duktape engine("var touched = 0;\nfunction alert() { touched = 1; }\n"
                                "function wasTouched() { return touched; }\n");
    for (const char* name : {"x);alert(1", "alert(1)||x", "(alert(1))"}) {
        capturedLog([&] {
            EXPECT_FALSE(engine.functionExists(name)) << name;
            EXPECT_FALSE(engine.callFunction(name, 0, nullptr, true)) << name;
        });
    }
    int32_t out = -1;
    // Neither the initial value nor the default is 0, so reading 0 proves that the script answered
    // and that alert did not run.
    EXPECT_TRUE(engine.callFunctionGetInt("wasTouched", 0, nullptr, &out, -1, true));
    EXPECT_EQ(out, 0);
}

TEST(ScriptEngineDuktape, AThrowingGetterOnTheGlobalIsAnErrorNotACrash)
{
    // Merely reading the global runs the getter, so the lookup itself throws before there is
    // anything to call.
    ZBJavaScript_Duktape engine("Object.defineProperty(this, 'trap', { get: function () { throw 1; } });\n");
    ASSERT_TRUE(engine.isOk());
    const std::string log = capturedLog([&] {
        EXPECT_FALSE(engine.functionExists("trap"));
        EXPECT_FALSE(engine.callFunction("trap", 0, nullptr, false));
    });
    EXPECT_NE(log.find("error: duk: 'trap' '1'"), std::string::npos) << log;
}

// Duktape raises script errors with longjmp, which skips the destructors of any C++ frame it
// crosses: the records of a native call's arguments must all be freed when a getter throws while
// they are being read.
TEST(ScriptEngineDuktape, AGetterThrowingWhileArgumentsAreReadSkipsNoDestructor)
{
    // Text and a nested array come before the throwing element, so argument records already exist
    // when the getter throws.
    ZBJavaScript_Duktape engine("function trap() {\n"
                                "  var a = ['text', [1, 2], 3];\n"
                                "  Object.defineProperty(a, 2, { get: function () { throw new Error('boom'); } });\n"
                                "  try { echo('before', a); } catch (e) { return e.message === 'boom' ? 1 : 2; }\n"
                                "  return 3;\n"
                                "}\n");
    ASSERT_TRUE(engine.registerFunction("echo", 1, echo, nullptr));
    const int32_t top = engine.getStackTop();

    AllocationCounter counter;
    int32_t out = 0;
    EXPECT_TRUE(engine.callFunctionGetInt("trap", 0, nullptr, &out, -1, true));
    EXPECT_EQ(out, 1);   // the script sees its own error
    // Without this check, the comparison below would also pass if nothing had been counted, as 0
    // equals 0.
    EXPECT_GT(counter.allocations(), 0);
    EXPECT_EQ(counter.frees(), counter.allocations());
    EXPECT_EQ(engine.getStackTop(), top);
}

TEST(ScriptEngineDuktape, PlainBuffersArePlaceholdersAndEmptyTextsRefused)
{
    ZBJavaScript_Duktape engine("function f() { return echo(Uint8Array.allocPlain(2)); }\n");
    ASSERT_TRUE(engine.registerFunction("echo", 1, echo, nullptr));
    // The argument's type is printed to stdout while the placeholder message goes to the log, so
    // both are captured. The call still succeeds.
    testing::internal::CaptureStdout();
    const std::string log = capturedLog([&] { EXPECT_TRUE(engine.callFunction("f", 0, nullptr, true)); });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("type of argument 0: 7 = DUK_TYPE_BUFFER"), std::string::npos) << printed;
    EXPECT_NE(log.find("TODO: IMPLEMENT ME"), std::string::npos) << log;

    ZBJavaScript_Duktape empty("");
    // A refused engine object remains usable: registration and lookup answer false.
    EXPECT_FALSE(empty.isOk());
    EXPECT_FALSE(empty.registerFunction("echo", 0, echo, nullptr));
    EXPECT_FALSE(empty.functionExists("echo"));
}
