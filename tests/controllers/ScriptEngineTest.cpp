/*
 * Runs the same scripts through the V8 and Duktape engines and pins down where their results agree
 * and where they differ. A test makes an engine from text, which runs at once, then registers
 * natives, then calls script functions by name. Values going from script to native are deep-copied
 * by a recorder, which the test inspects after the call has returned. Expectations that depend on
 * the engine are chosen from the test parameter. The later tests probe the limits on how much one
 * call may convert.
 */
#include <gtest/gtest.h>

#include "tests/support/CapturedLog.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controllers/ZBJavaScript.h"
#include "controllers/ZBJavaScriptDuktape.h"
#include "tests/support/ScriptSettings.h"

// Both engines stand behind one interface; every case here runs on both, with the result each
// engine gives (they differ where their libraries convert values differently).

namespace {

// The test parameter: each TEST_P below runs once per enumerator listed in the instantiation at
// the end.
enum class Engine { V8, Duktape };

// Both branches give the caller sole ownership; the V8 factory returns a raw pointer, which is
// wrapped here at once.
std::unique_ptr<ZBJavaScript> makeEngine(Engine engine, const char* text)
{
    if (engine == Engine::V8)
        return std::unique_ptr<ZBJavaScript>(createJavaScriptEngine(text));
    return std::make_unique<ZBJavaScript_Duktape>(text);
}

// A copy of what a native function received, kept after the engine freed the originals.
struct Seen {
    int32_t type = -1;
    int32_t intValue = 0;
    float floatValue = 0;
    bool boolValue = false;
    std::string text;
    // Nested arrays become nested vectors, so a copy has the same tree shape as the parameter it
    // came from.
    std::vector<Seen> items;
};

// Copies depth first, one recursion per array level. The initializer list is positional, so it
// must follow the order in which Seen declares its fields; items starts empty and is filled by the
// loop.
Seen copyOf(const ZBJavaScriptParam& p)
{
    Seen seen{p.type, p.intValue, p.floatValue, p.boolValue, p.text.toStdString(), {}};
    for (int32_t n = 0; n < p.itemCount; ++n)
        seen.items.push_back(copyOf(p.items[n]));
    return seen;
}

// Records the arguments of each call; answers with `answer` when set.
struct Recorder {
    std::vector<std::vector<Seen>> calls;
    // While this is false the native reports no result, and a script that uses the return value
    // sees undefined.
    bool answers = false;
    int32_t answer = 0;

    // Static so that it fits the plain callback signature; the recorder arrives through the user
    // pointer, and so must outlive every call that can reach it. The answer is written even when
    // answers is false, which lets a test show that the engine ignores it.
    static bool native(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void* user)
    {
        auto* self = static_cast<Recorder*>(user);
        std::vector<Seen> arguments;
        for (int32_t n = 0; n < count; ++n)
            arguments.push_back(copyOf(params[n]));
        self->calls.push_back(std::move(arguments));
        result->intValue = self->answer;
        return self->answers;
    }
};

class ScriptEngineTest : public testing::TestWithParam<Engine> {
protected:
    // As a fixture member it is constructed before the engines, which are locals of the test
    // bodies, and destroyed after them.
    ScriptSettings settings;

    // A skip issued here, rather than in a helper called by the test, keeps the test body from
    // running at all.
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        // V8 is not instrumented: its lock is invisible to ThreadSanitizer.
        if (isV8())
            GTEST_SKIP() << "V8 runs without ThreadSanitizer";
#endif
    }
    bool isV8() const { return GetParam() == Engine::V8; }
    // Both values share one type T. Because they are passed by value, string literals of different
    // lengths both decay to const char* and can be paired.
    template <typename T>
    T pick(T v8, T duktape) const { return isV8() ? v8 : duktape; }
    std::unique_ptr<ZBJavaScript> make(const char* text) { return makeEngine(GetParam(), text); }
};

} // namespace

TEST_P(ScriptEngineTest, ASyntaxErrorOnTheThirdLineIsLoggedAndTheEngineIsNotOk)
{
    // Declared outside the lambda so that the engine outlives the log capture and can be queried
    // afterwards.
    std::unique_ptr<ZBJavaScript> engine;
    // V8 counts lines from 1 and columns from 0 here: in "var x = 1 +* 2;" the plus sign is at
    // column 10 and the offending star at 11.
    const std::string log = capturedLog([&] { engine = make("function a() {}\nfunction b() {}\nvar x = 1 +* 2;\n"); });
    ASSERT_TRUE(engine);
    EXPECT_FALSE(engine->isOk());
    if (isV8())
        EXPECT_NE(log.find("JS ERROR(v8): compiling [line 3 : column 11]:\n SyntaxError: Unexpected token '*'"),
                  std::string::npos) << log;
    else
        EXPECT_NE(log.find("error: duk: evaluating js: SyntaxError"), std::string::npos) << log;
}

TEST_P(ScriptEngineTest, TheTopLevelCannotCallNativesBecauseTheyAreRegisteredAfterTheTextRan)
{
    std::unique_ptr<ZBJavaScript> engine;
    // Declaring f succeeds, yet the one failing statement after it is enough to leave the whole
    // engine not ok.
    const std::string log = capturedLog([&] { engine = make("function f() { return 1; }\ndebug('hello');\n"); });
    EXPECT_FALSE(engine->isOk());
    if (isV8())
        EXPECT_NE(log.find("JS ERROR(v8): running [line 2 : column 0]:\n ReferenceError: debug is not defined"),
                  std::string::npos) << log;
    else
        EXPECT_NE(log.find("error: duk: evaluating js: ReferenceError"), std::string::npos) << log;
}

TEST_P(ScriptEngineTest, IntegerResultsOfEveryKind)
{
    auto engine = make("function yes() { return true; }\n"
                       "function no() { return false; }\n"
                       "function seven() { return '7'; }\n"
                       "function nothing() {}\n"
                       "function fails() { throw new Error('no'); }\n"
                       "function half() { return 2.6; }\n"
                       "function big() { return 4294967297; }\n");
    ASSERT_TRUE(engine->isOk());
    // Index 0 of each pair is V8 and index 1 Duktape. For "big", 4294967297 is 2^32 + 1, so
    // wrapping leaves 1, while clamping stops at the largest int32_t.
    struct Case { const char* name; int32_t out[2]; bool ok[2]; } cases[] = {
        //                 V8    Duktape     V8    Duktape
        {"yes",          {1,  1},       {true,  true}},
        {"no",           {0,  0},       {true,  true}},
        {"seven",        {7,  0},       {true,  true}},   // Duktape reads only numbers
        {"nothing",      {0,  0},       {true,  true}},
        {"fails",        {0,  -5},      {false, false}},  // V8 stores 0, Duktape keeps the default
        {"half",         {2,  2},       {true,  true}},
        {"big",          {1,  2147483647}, {true, true}}, // ToInt32 wraps, Duktape clamps
        {"missing",      {-5, -5},      {false, false}},
    };
    const int e = isV8() ? 0 : 1;
    for (const Case& c : cases) {
        // 99 is not among the expected results, so a call that left out unwritten would be
        // noticed. The default passed below, -5, is just as distinct from what the functions
        // return.
        int32_t out = 99;
        const std::string log = capturedLog([&] {
            EXPECT_EQ(engine->callFunctionGetInt(c.name, 0, nullptr, &out, -5, true), c.ok[e]) << c.name;
        });
        EXPECT_EQ(out, c.out[e]) << c.name;
        // A missing function stays silent because the calls ask for the existence check. Duktape's
        // throwing call is the one combination whose log is not compared here.
        if (isV8() || std::string(c.name) != "fails") {
            EXPECT_EQ(log, "") << c.name;
        }
    }
}

TEST_P(ScriptEngineTest, TextResultsAreCopiedCutOnACharacterBoundaryOrGiveTheDefault)
{
    // The doubled backslash passes the escape through to the script, which turns it into é; in
    // UTF-8 that takes two bytes, so byte and character counts differ.
    auto engine = make("function name() { return 'Deck \\u00e9t\\u00e9'; }\n"
                       "function number() { return 42; }\n"
                       "function fails() { throw 1; }\n");
    char buffer[128];
    EXPECT_TRUE(engine->callFunctionGetString("name", 0, nullptr, buffer, sizeof buffer, "none", true));
    EXPECT_STREQ(buffer, "Deck \xc3\xa9t\xc3\xa9");
    // The size includes the terminator, so 8 leaves room for 7 bytes of text.
    EXPECT_TRUE(engine->callFunctionGetString("name", 0, nullptr, buffer, 8, "none", true));
    EXPECT_STREQ(buffer, "Deck \xc3\xa9");   // 7 bytes fit; the next é would be split
    // V8 accepts only a real string here and reports failure for 42, whereas Duktape converts the
    // number. The buffer still holds the earlier text, so "none" shows that the default was
    // written over it.
    EXPECT_EQ(engine->callFunctionGetString("number", 0, nullptr, buffer, sizeof buffer, "none", true), !isV8());
    EXPECT_STREQ(buffer, pick("none", "42"));
    capturedLog([&] {
        EXPECT_FALSE(engine->callFunctionGetString("fails", 0, nullptr, buffer, sizeof buffer, "none", true));
    });
    EXPECT_STREQ(buffer, "none");
    EXPECT_FALSE(engine->callFunctionGetString("missing", 0, nullptr, buffer, sizeof buffer, "none", true));
    EXPECT_STREQ(buffer, "none");
}

TEST_P(ScriptEngineTest, MissingFunctionsReturnFalseAndKeepTheDefaults)
{
    // Both names exist as globals, but only one is callable, so existence here means "is a
    // function" and not "is defined".
    auto engine = make("var notAFunction = 3;\nfunction present() { return 1; }\n");
    EXPECT_TRUE(engine->functionExists("present"));
    EXPECT_FALSE(engine->functionExists("notAFunction"));
    EXPECT_FALSE(engine->functionExists("missing"));
    // With checkExists set, an absent or uncallable name is an ordinary false with nothing logged,
    // which lets callers try optional functions quietly.
    const std::string quiet = capturedLog([&] {
        EXPECT_FALSE(engine->callFunction("missing", 0, nullptr, true));
        EXPECT_FALSE(engine->callFunction("notAFunction", 0, nullptr, true));
        EXPECT_TRUE(engine->callFunction("present", 0, nullptr, true));
    });
    EXPECT_EQ(quiet, "");
    // Without checkExists only Duktape tries the call, and logs its failure.
    const std::string log = capturedLog([&] { EXPECT_FALSE(engine->callFunction("missing", 0, nullptr, false)); });
    if (isV8())
        EXPECT_EQ(log, "");
    else
        EXPECT_NE(log.find("error: duk: 'missing' '"), std::string::npos) << log;
}

TEST_P(ScriptEngineTest, AThrowingFunctionEndsItsOwnCallOnly)
{
    auto engine = make("var calls = 0;\nfunction fails() { calls++; throw new Error('x'); }\n"
                       "function count() { return calls; }\n");
    // V8 reports true for a function that was found and then threw; Duktape reports false. A
    // caller cannot rely on this result alone to detect a script error on both engines.
    capturedLog([&] { EXPECT_EQ(engine->callFunction("fails", 0, nullptr, true), isV8()); });
    int32_t out = 0;
    // The increment made before the throw persists, and the engine still takes calls afterwards.
    EXPECT_TRUE(engine->callFunctionGetInt("count", 0, nullptr, &out, -1, true));
    EXPECT_EQ(out, 1);
}

TEST_P(ScriptEngineTest, ScriptValuesReachNativesConvertedByEachEnginesRules)
{
    // Each value of which makes exactly one native call, so the recorder's call index equals the
    // case number.
    auto engine = make("function run(which) {\n"
                       "  switch (which) {\n"
                       "  case 0: return setSetting('volume', 5);\n"
                       "  case 1: return probe(true, false);\n"
                       "  case 2: return probe(2.6, -2.6, 1e10);\n"
                       "  case 3: return probe([1, 'a', []]);\n"
                       "  case 4: return probe(null, undefined, {a: 1}, 'caf\\u00e9');\n"
                       "  case 5: return probe();\n"
                       "  }\n"
                       "}\n");
    Recorder recorder;
    ASSERT_TRUE(engine->registerFunction("setSetting", 2, Recorder::native, &recorder));
    // The registered parameter count does not limit what arrives: probe is registered with 0 and
    // still receives up to four arguments below.
    ASSERT_TRUE(engine->registerFunction("probe", 0, Recorder::native, &recorder));
    for (int32_t which = 0; which <= 5; ++which) {
        // Only intValue is set; the type a fresh parameter starts with makes it reach the script
        // as an integer, which the strict comparison of the switch needs.
        ZBJavaScriptParam param;
        param.intValue = which;
        EXPECT_TRUE(engine->callFunction("run", 1, &param, true));
    }
    // The indexing below relies on all six calls having arrived, so the test stops here if one is
    // missing.
    ASSERT_EQ(recorder.calls.size(), 6u);

    const std::vector<Seen>& setting = recorder.calls[0];
    ASSERT_EQ(setting.size(), 2u);
    EXPECT_EQ(setting[0].type, ZBJavaScriptParam::Text);
    EXPECT_EQ(setting[0].text, "volume");
    // A script number arrives as Float even when it is whole, with intValue filled in beside
    // floatValue, so a native may read either field.
    EXPECT_EQ(setting[1].type, ZBJavaScriptParam::Float);
    EXPECT_EQ(setting[1].floatValue, 5.0f);
    EXPECT_EQ(setting[1].intValue, 5);

    const std::vector<Seen>& booleans = recorder.calls[1];
    ASSERT_EQ(booleans.size(), 2u);
    EXPECT_EQ(booleans[0].type, pick(1, 2));   // V8 hands booleans over as numbers
    EXPECT_EQ(booleans[0].intValue, 1);
    EXPECT_EQ(booleans[0].floatValue, 1.0f);
    EXPECT_TRUE(booleans[0].boolValue);
    EXPECT_EQ(booleans[1].intValue, 0);
    EXPECT_FALSE(booleans[1].boolValue);

    const std::vector<Seen>& numbers = recorder.calls[2];
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers[0].type, ZBJavaScriptParam::Float);
    EXPECT_EQ(numbers[0].intValue, pick(2, 3));   // ToInt32 truncates, Duktape rounds
    EXPECT_EQ(numbers[1].intValue, pick(-2, -3));
    // 1e10 does not fit 32 bits. Wrapping subtracts 2 * 4294967296 and leaves 1410065408; Duktape
    // clamps to 2147483647.
    EXPECT_EQ(numbers[2].intValue, pick(1410065408, 2147483647));

    const std::vector<Seen>& array = recorder.calls[3];
    ASSERT_EQ(array.size(), 1u);
    EXPECT_EQ(array[0].type, ZBJavaScriptParam::Array);
    ASSERT_EQ(array[0].items.size(), 3u);
    EXPECT_EQ(array[0].items[0].type, ZBJavaScriptParam::Float);
    EXPECT_EQ(array[0].items[0].floatValue, 1.0f);
    EXPECT_EQ(array[0].items[1].type, ZBJavaScriptParam::Text);
    EXPECT_EQ(array[0].items[1].text, "a");
    // An empty array loses its array type on the way and arrives as the integer 0. A native that
    // expects a list must accept this form too.
    EXPECT_EQ(array[0].items[2].type, ZBJavaScriptParam::Integer);
    EXPECT_EQ(array[0].items[2].intValue, 0);
    EXPECT_TRUE(array[0].items[2].items.empty());

    const std::vector<Seen>& others = recorder.calls[4];
    ASSERT_EQ(others.size(), 4u);
    // Covers null, undefined and a plain object in turn. The type differs by engine, but intValue
    // is 0 on both.
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(others[size_t(n)].type, pick(1, 0)) << n;   // V8 gives every other value as a number
        EXPECT_EQ(others[size_t(n)].intValue, 0) << n;
    }
    EXPECT_EQ(others[3].text, "caf\xc3\xa9");

    EXPECT_TRUE(recorder.calls[5].empty());
}

TEST_P(ScriptEngineTest, NativeResultsReachTheScriptOrUndefinedWhenTheNativeSaysNo)
{
    // Undefined is mapped to -1, which cannot be mistaken for the recorder's 17 or for the default
    // 0.
    auto engine = make("function answer() { var r = native(); return typeof r === 'undefined' ? -1 : r; }\n");
    Recorder recorder;
    recorder.answer = 17;
    ASSERT_TRUE(engine->registerFunction("native", 0, Recorder::native, &recorder));
    int32_t out = 0;
    EXPECT_TRUE(engine->callFunctionGetInt("answer", 0, nullptr, &out, 0, true));
    EXPECT_EQ(out, -1);   // false: whatever the result holds, the script sees undefined
    // No new registration is needed: the native reads the recorder through its pointer at each
    // call, so the change applies to the next one.
    recorder.answers = true;
    EXPECT_TRUE(engine->callFunctionGetInt("answer", 0, nullptr, &out, 0, true));
    EXPECT_EQ(out, 17);
}

TEST_P(ScriptEngineTest, ALaterRegistrationReplacesHandlerAndUserValue)
{
    auto engine = make("function f() { hook(1); }\n");
    Recorder first, second;
    // Registering a name twice is not an error. The untouched first recorder shows that the
    // handlers are not chained, and the second that the new user pointer took effect.
    ASSERT_TRUE(engine->registerFunction("hook", 1, Recorder::native, &first));
    ASSERT_TRUE(engine->registerFunction("hook", 1, Recorder::native, &second));
    EXPECT_TRUE(engine->callFunction("f", 0, nullptr, true));
    EXPECT_EQ(first.calls.size(), 0u);
    EXPECT_EQ(second.calls.size(), 1u);
}

TEST_P(ScriptEngineTest, CallParametersBecomeScriptValues)
{
    // Each property of the arguments adds its own share to the sum, so a wrong total tells which
    // one failed. Here 3 * 1000 + 2 * 100 + 10 + 1 + 2 + 4 gives 3217.
    auto engine = make("function shape(a, b, c, d) {\n"
                       "  return a.length * 1000 + a[1].length * 100 + (a[1][1] === 'x' ? 10 : 0)\n"
                       "       + (b === true ? 1 : 0) + (c === 0 ? 2 : 0) + (d > 0.24 && d < 0.26 ? 4 : 0);\n"
                       "}\n"
                       "function count() { return arguments.length; }\n"
                       "function length(s) { return s.length; }\n");
    ZBJavaScriptParam params[4];
    // Items 0 and 2 stay as setArray leaves them; only the nested array in the middle is examined
    // by the script.
    params[0].setArray(3);
    params[0].items[1].setArray(2);
    params[0].items[1].items[1].type = ZBJavaScriptParam::Text;
    params[0].items[1].items[1].text = ZBString("x");
    params[1].type = ZBJavaScriptParam::Boolean;
    params[1].boolValue = true;
    params[2].type = ZBJavaScriptParam::Array;   // an array without items is the integer 0
    params[3].type = ZBJavaScriptParam::Float;
    // 0.25 is exact in binary, and the script compares against a range, so the widening from float
    // to double cannot upset the result.
    params[3].floatValue = 0.25f;
    int32_t out = 0;
    EXPECT_TRUE(engine->callFunctionGetInt("shape", 4, params, &out, 0, true));
    EXPECT_EQ(out, 3217);
    // A count of 0 with a null parameter pointer is valid, and the script sees an empty arguments
    // object.
    EXPECT_TRUE(engine->callFunctionGetInt("count", 0, nullptr, &out, -1, true));
    EXPECT_EQ(out, 0);

    // 3,000 two-byte characters: V8's conversion buffer keeps 4,095 bytes, cut between characters.
    std::string longText;
    // Builds 6,000 bytes. Of the 4,095 that V8 keeps, 2,047 whole characters use 4,094, and the
    // odd byte is dropped instead of splitting a character. Duktape passes all 3,000.
    for (int n = 0; n < 3000; ++n)
        longText += "\xc3\xa9";
    ZBJavaScriptParam text;
    text.type = ZBJavaScriptParam::Text;
    text.text = ZBString(longText.c_str());
    EXPECT_TRUE(engine->callFunctionGetInt("length", 1, &text, &out, 0, true));
    EXPECT_EQ(out, pick(2047, 3000));
}

TEST_P(ScriptEngineTest, RegistrationLimitsAndEmptyScripts)
{
    auto engine = make("function f() {}\n");
    // 31 parameters is the highest count both engines accept; one more is refused by Duktape
    // alone. The null user pointer would break Recorder::native if it were called, but no script
    // here calls it.
    EXPECT_TRUE(engine->registerFunction("a", 31, Recorder::native, nullptr));
    const std::string log = capturedLog([&] {
        EXPECT_EQ(engine->registerFunction("b", 32, Recorder::native, nullptr), isV8());
    });
    if (!isV8()) {
        EXPECT_NE(log.find("error: duk: too many js params!"), std::string::npos) << log;
    }

    auto empty = make("");
    EXPECT_EQ(empty->isOk(), isV8());   // an empty text runs fine on V8; Duktape refuses it
    EXPECT_EQ(empty->registerFunction("a", 0, Recorder::native, nullptr), isV8());
}

TEST_P(ScriptEngineTest, ANativeOfOneEngineMayCallIntoAnother)
{
    // inner is declared before outer and the bridge, so it is destroyed after both and the raw
    // pointer in the bridge stays valid throughout.
    auto inner = make("function twice(x) { return x * 2; }\nfunction fails() { throw 1; }\n");
    auto outer = make("function run() { var r = ask(); return r + 1; }\n");
    struct Bridge {
        ZBJavaScript* inner;
        static bool ask(int32_t, const ZBJavaScriptParam*, ZBJavaScriptParam* result, void* user)
        {
            auto* self = static_cast<Bridge*>(user);
            // A failure in the inner script must not reach the outer one.
            self->inner->callFunction("fails", 0, nullptr, true);
            ZBJavaScriptParam x;
            x.intValue = 20;
            // The inner result goes straight into the outer result record, and the inner success
            // flag decides whether the outer script sees it or undefined.
            return self->inner->callFunctionGetInt("twice", 1, &x, &result->intValue, 0, true);
        }
    } bridge{inner.get()};
    ASSERT_TRUE(outer->registerFunction("ask", 0, Bridge::ask, &bridge));
    int32_t out = 0;
    capturedLog([&] { EXPECT_TRUE(outer->callFunctionGetInt("run", 0, nullptr, &out, 0, true)); });
    // twice(20) gives 40 and run adds 1, which needs the inner engine to have recovered from its
    // failure and the outer call to be undisturbed by it.
    EXPECT_EQ(out, 41);
}

TEST_P(ScriptEngineTest, EnginesKeepTheirGlobalsApart)
{
    // Both engines are alive together and b is created last, so reading 1 from a shows that the
    // second script did not overwrite the first one's variable.
    auto a = make("var who = 1; function get() { return who; }\n");
    auto b = make("var who = 2; function get() { return who; }\n");
    int32_t out = 0;
    EXPECT_TRUE(a->callFunctionGetInt("get", 0, nullptr, &out, 0, true));
    EXPECT_EQ(out, 1);
    EXPECT_TRUE(b->callFunctionGetInt("get", 0, nullptr, &out, 0, true));
    EXPECT_EQ(out, 2);
}

// Script helpers for values of a given size, written without newer library functions so both
// engines run them.
constexpr const char* kSizedValues =
    "function filled(count, value) { var a = []; for (var n = 0; n < count; ++n) a.push(value); return a; }\n"
    "function text(bytes) { var s = 'x'; while (s.length < bytes) s += s; return s.substring(0, bytes); }\n"
    "function answer() { return 42; }\n";

TEST_P(ScriptEngineTest, ArgumentsPastTheConversionBudgetFailTheCallWithoutReachingTheNative)
{
    // An array that holds itself has no finite expansion, so only a limit ends its conversion. In
    // the second and fourth cases each argument fits by itself: 60,000 values twice pass 100,000,
    // and 3 MiB twice passes 4 MiB. The budget therefore covers all arguments of a call together.
    const struct Case {
        const char* what;
        const char* call;
    } cases[] = {
        {"an array holding itself twice", "var a = []; a.push(a); a.push(a); probe(a);"},
        {"more values than the budget", "probe(filled(60000, 1), filled(60000, 2));"},
        {"more text than the budget", "probe(text(5 * 1024 * 1024));"},
        {"text spread over arguments", "var s = text(3 * 1024 * 1024); probe(s, 1, s);"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The call under test is pasted into send, so each case needs its own script and engine. A
        // refused call raises an error in the script, so "return 1" is not reached and the outer
        // call fails.
        const std::string script = std::string(kSizedValues) + "function send() { " + c.call + " return 1; }\n";
        auto engine = make(script.c_str());
        ASSERT_TRUE(engine->isOk());
        Recorder recorder;
        ASSERT_TRUE(engine->registerFunction("probe", 0, Recorder::native, &recorder));
        int32_t out = 0;
        const std::string log =
            capturedLog([&] { EXPECT_FALSE(engine->callFunctionGetInt("send", 0, nullptr, &out, -1, true)); });
        EXPECT_TRUE(recorder.calls.empty());
        EXPECT_TRUE(logContains(log, "'send' called 'probe' with arguments past the conversion budget (100000 "
                                     "values, 4 MiB of text); the call was refused"))
            << log;
        // The refusal ends only that call; the same engine must still run other functions.
        EXPECT_TRUE(engine->callFunctionGetInt("answer", 0, nullptr, &out, -1, true));
        EXPECT_EQ(out, 42);
    }
}

TEST_P(ScriptEngineTest, ATextResultPastTheConversionBudgetGivesTheDefault)
{
    const std::string script = std::string(kSizedValues) + "function big() { return text(5 * 1024 * 1024); }\n"
                                                           "function fits() { return text(3 * 1024 * 1024); }\n";
    auto engine = make(script.c_str());
    // The budget applies to the whole returned text and not to the part that would fit here: 5 MiB
    // is refused although 15 characters would be copied, while 3 MiB passes and is cut to those 15
    // plus the terminator.
    char buffer[16];
    const std::string log = capturedLog(
        [&] { EXPECT_FALSE(engine->callFunctionGetString("big", 0, nullptr, buffer, sizeof buffer, "none", true)); });
    EXPECT_STREQ(buffer, "none");
    EXPECT_TRUE(logContains(log, "'big' returned a text past the conversion budget (4 MiB)")) << log;
    EXPECT_TRUE(engine->callFunctionGetString("fits", 0, nullptr, buffer, sizeof buffer, "none", true));
    EXPECT_STREQ(buffer, "xxxxxxxxxxxxxxx");
}

TEST_P(ScriptEngineTest, WideAndDeepValuesUnderTheConversionBudgetConvertWhole)
{
    // Stays below both limits at once: 65,536 numbers and some sixty nested arrays are well under
    // 100,000 values, and 3 MiB is under 4. The loop wraps [7] sixty times, giving 61 arrays
    // around the number.
    const std::string script = std::string(kSizedValues) +
                               "function send() {\n"
                               "  var deep = [7];\n"
                               "  for (var n = 0; n < 60; ++n) deep = [deep];\n"
                               "  probe(filled(65536, 1.5), deep, text(3 * 1024 * 1024));\n"
                               "  return 1;\n"
                               "}\n";
    auto engine = make(script.c_str());
    Recorder recorder;
    ASSERT_TRUE(engine->registerFunction("probe", 0, Recorder::native, &recorder));
    int32_t out = 0;
    EXPECT_TRUE(engine->callFunctionGetInt("send", 0, nullptr, &out, -1, true));
    EXPECT_EQ(out, 1);
    ASSERT_EQ(recorder.calls.size(), 1u);
    const std::vector<Seen>& arguments = recorder.calls[0];
    ASSERT_EQ(arguments.size(), 3u);

    // Fatal assertions, here and in the loop, stop at the first mismatch instead of printing up to
    // 65,536 failures.
    ASSERT_EQ(arguments[0].items.size(), 65536u);
    for (const Seen& item : arguments[0].items)
        ASSERT_EQ(item.floatValue, 1.5f);

    const Seen* level = &arguments[1];
    // Goes down one array per step. The fatal size check must come before items[0], which would be
    // out of bounds on an empty level.
    for (int n = 0; n < 61; ++n) {
        ASSERT_EQ(level->type, ZBJavaScriptParam::Array) << n;
        ASSERT_EQ(level->items.size(), 1u) << n;
        level = &level->items[0];
    }
    EXPECT_EQ(level->floatValue, 7.0f);

    // 3 << 20 is 3,145,728 bytes; comparing the full length shows that nothing was cut.
    EXPECT_EQ(arguments[2].text.size(), size_t(3) << 20);
}

INSTANTIATE_TEST_SUITE_P(Engines, ScriptEngineTest, testing::Values(Engine::V8, Engine::Duktape),
                         [](const testing::TestParamInfo<Engine>& info) {
                             // The returned text becomes part of the test name, so it must be
                             // unique for each parameter and hold only letters, digits or
                             // underscores.
                             return info.param == Engine::V8 ? std::string("V8") : std::string("Duktape");
                         });
