/*
 * Runs one script in its own Duktape heap and carries calls both ways between it and the program.
 * The constructor evaluates the text and then stores the engine's address in the heap's stash;
 * registering and calling are refused unless both succeeded. A call from the program goes through
 * invoke, which pushes the arguments and calls the global under duk_safe_call; the public method
 * then reads the result at the stack's top and restores the stack. A call from the script lands in
 * nativeCallback, where runNative finds the engine through the stash and the handler by the
 * function's name.
 */
#include "controllers/ZBJavaScriptDuktape.h"

#include <duktape.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "common/ZBLogging.h"
#include "controllers/ZBScriptConversionBudget.h"

namespace {

// Where the trampoline finds its engine: a hidden key of the heap's stash, out of the scripts'
// reach.
const char* const kEngineKey = DUK_HIDDEN_SYMBOL("engine");
// Longer arrays are cut, not refused: a script can give an array a length of billions by writing a
// single high index.
constexpr uint32_t kMaxArrayItems = 1u << 16;
// Not a Duktape return code: runNative's word for "raise the error at the stack's top".
constexpr int kRaiseStackTop = -1000;

void logLine(const char* format, const char* a, const char* b = "")
{
    ZBLogging::getInstance()->log(nullptr, 0, nullptr, format, a, b);
}

// The text's UTF-8 form is written straight into a Duktape buffer: no C++ object holds the bytes
// while Duktape may raise an error.
void pushText(duk_context* ctx, const ZBString& text)
{
    // Four units reserve 13 bytes, the last for the terminating zero. A surrogate pair takes 4
    // bytes out of the 6 reserved for its two units.
    const int size = text.length() * 3 + 1;   // UTF-8 takes at most 3 bytes per UTF-16 unit
    char* bytes = static_cast<char*>(duk_push_fixed_buffer(ctx, duk_size_t(size)));
    const int written = text.toUTF8(bytes, size);
    // The count from toUTF8 is taken to include the terminating zero, so 5 written bytes make a
    // string of 4; zero or less makes an empty string. The buffer must stay on the stack until
    // this has copied it, or the collector could free it.
    duk_push_lstring(ctx, bytes, written > 0 ? duk_size_t(written - 1) : 0);
    duk_remove(ctx, -2);
}

// Runs under duk_safe_call.
void pushDukParam(duk_context* ctx, const ZBJavaScriptParam& param, int depth)
{
    // Each branch leaves exactly one value on the stack, which protectedCall relies on when it
    // passes its argument count to duk_call.
    switch (param.type) {
    case ZBJavaScriptParam::Integer:
        duk_push_int(ctx, param.intValue);
        return;
    case ZBJavaScriptParam::Float:
        duk_push_number(ctx, double(param.floatValue));
        return;
    case ZBJavaScriptParam::Boolean:
        if (param.boolValue)
            duk_push_true(ctx);
        else
            duk_push_false(ctx);
        return;
    case ZBJavaScriptParam::Text:
        pushText(ctx, param.text);
        return;
    case ZBJavaScriptParam::Array:
        // An empty array, one without items or one nested too deep reaches the script as the
        // number 0, not as an empty array.
        if (param.itemCount > 0 && param.items && depth < kZBScriptArrayDepth) {
            duk_push_array(ctx);
            for (int32_t n = 0; n < param.itemCount; ++n) {
                pushDukParam(ctx, param.items[n], depth + 1);
                // Storing the item also pops it, so the array is back at the stack's top for the
                // next round.
                duk_put_prop_index(ctx, -2, duk_uarridx_t(n));
            }
        } else {
            duk_push_int(ctx, 0);
        }
        return;
    default:
        ZBLogging::getInstance()->log(nullptr, 0, nullptr, "error: duk: unknown param input");
        duk_push_undefined(ctx);   // keeps the argument count
        return;
    }
}

int32_t roundToInt(double value)
{
    // Without this test a NaN would come out as the lowest integer, since fmax returns its other
    // operand when one is NaN.
    if (std::isnan(value))
        return 0;
    // The clamp comes before the cast because casting a double outside the int32_t range is
    // undefined. 1e10 gives 2147483647, and halves go away from zero: 2.5 gives 3 and -2.5 gives
    // -3.
    return int32_t(std::round(std::fmin(std::fmax(value, -2147483648.0), 2147483647.0)));
}

// Runs under duk_safe_call: reading an array's items runs the script's getters, which may throw.
// Stops as soon as the budget is spent; the caller then drops what was made.
void convertFromDUKParam(duk_context* ctx, duk_idx_t index, ZBJavaScriptParam* param, int argument, int depth,
                         ZBScriptConversionBudget& budget)
{
    // The recursion passes -1, which would name another value as soon as an item is pushed; the
    // absolute index keeps pointing at the array.
    index = duk_normalize_index(ctx, index);
    const duk_int_t type = duk_get_type(ctx, index);
    switch (type) {
    case DUK_TYPE_NONE:
    case DUK_TYPE_UNDEFINED:
    case DUK_TYPE_NULL:
        // The record keeps the state it was created with, and the conversion goes on with the next
        // value.
        return;
    case DUK_TYPE_BOOLEAN: {
        const bool value = duk_get_boolean(ctx, index) != 0;
        param->type = ZBJavaScriptParam::Boolean;
        param->boolValue = value;
        param->intValue = value ? 1 : 0;
        param->floatValue = value ? 1.0f : 0.0f;
        return;
    }
    case DUK_TYPE_NUMBER: {
        const double value = duk_get_number(ctx, index);
        param->type = ZBJavaScriptParam::Float;
        param->floatValue = float(value);
        param->intValue = roundToInt(value);
        // Follows the rounded integer, not JavaScript's truth rule: 0.4 rounds to 0 and is false
        // here, although a script counts it as true.
        param->boolValue = param->intValue != 0;
        return;
    }
    case DUK_TYPE_STRING: {
        duk_size_t bytes = 0;
        const char* text = duk_get_lstring(ctx, index, &bytes);
        // The bytes are charged before the copy is made, so a text that does not fit the budget is
        // never duplicated.
        if (!budget.takeTextBytes(bytes))
            return;
        param->type = ZBJavaScriptParam::Text;
        param->text = ZBString(text);
        return;
    }
    case DUK_TYPE_OBJECT: {
        // Plain objects, functions and arrays at the depth limit leave the record as it was; none
        // of them makes the call fail.
        if (!duk_is_array(ctx, index) || depth >= kZBScriptArrayDepth)
            return;
        duk_size_t length = duk_get_length(ctx, index);
        if (length == 0)
            return;
        if (length > kMaxArrayItems)
            length = kMaxArrayItems;
        // Charged after the cut and before the allocation: an array of 100000 items costs 65536
        // values, and a refused one allocates nothing.
        if (!budget.takeValues(int64_t(length)))
            return;
        // The items hang on the caller's record and not on a local of this frame, so a getter that
        // throws in the loop skips no destructor here.
        param->setArray(int32_t(length));
        for (duk_size_t n = 0; n < length && !budget.isSpent(); ++n) {
            // A hole in the array reads as undefined, so its record stays as setArray made it.
            duk_get_prop_index(ctx, index, duk_uarridx_t(n));
            convertFromDUKParam(ctx, -1, &param->items[n], argument, depth + 1, budget);
            duk_pop(ctx);
        }
        return;
    }
    case DUK_TYPE_BUFFER:
    case DUK_TYPE_POINTER:
    case DUK_TYPE_LIGHTFUNC: {
        const char* name = type == DUK_TYPE_BUFFER    ? "DUK_TYPE_BUFFER"
                           : type == DUK_TYPE_POINTER ? "DUK_TYPE_POINTER"
                                                      : "DUK_TYPE_LIGHTFUNC";
        std::printf("type of argument %d: %d = %s \n", argument, int(type), name);
        ZBLogging::getInstance()->log("controllers/ZBJavaScriptDuktape", __LINE__, "convertFromDUKParam",
                                      "TODO: IMPLEMENT ME");
        return;
    }
    default:
        ZBLogging::getInstance()->log(nullptr, 0, nullptr, "error: duk: unknown js type");
        return;
    }
}

// Reading a global runs the script's getters, which may throw: every step that touches script
// state runs protected, so an error can never reach Duktape's fatal handler (which aborts).
struct CallRequest {
    const char* name;
    int32_t count;
    const ZBJavaScriptParam* params;
    bool checkExists;
    // Set when checkExists found no function. The protected call itself succeeds in that case, so
    // this flag is how invoke tells a missing function from a finished call.
    bool missing;
};

duk_ret_t protectedCall(duk_context* ctx, void* data)
{
    auto* request = static_cast<CallRequest*>(data);
    // Without checkExists a missing global goes on to duk_call as undefined; the TypeError this
    // raises is caught by duk_safe_call and logged by invoke.
    duk_get_global_string(ctx, request->name);
    // The existence check shares the call's lookup.
    if (request->checkExists && !duk_is_function(ctx, -1)) {
        request->missing = true;
        return 1;
    }
    for (int32_t n = 0; n < request->count; ++n)
        pushDukParam(ctx, request->params[n], 0);
    // Takes the function and its arguments off the stack and leaves the result in their place,
    // which the return of 1 hands to the one result slot of duk_safe_call.
    duk_call(ctx, request->count);
    return 1;
}

duk_ret_t protectedIsFunction(duk_context* ctx, void* data)
{
    duk_get_global_string(ctx, static_cast<const char*>(data));
    duk_push_boolean(ctx, duk_is_function(ctx, -1));
    return 1;
}

// The engine and the name of the native being called, read from the stash and the function.
struct NativeIdentity {
    void* engine = nullptr;
    const char* name = nullptr;   // the function's own property, alive while it runs
};

duk_ret_t protectedIdentify(duk_context* ctx, void* data)
{
    auto* identity = static_cast<NativeIdentity*>(data);
    // A safe call shares its caller's stack frame and is no function call of its own, so the
    // current function read below is still the native the script called.
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kEngineKey);
    identity->engine = duk_get_pointer(ctx, -1);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, "name");
    identity->name = duk_get_string(ctx, -1);
    return 0;
}

struct ArgumentsRequest {
    duk_idx_t count;
    ZBJavaScriptParam* arguments;
    // One budget for the whole call: all arguments and their nested items draw on it together.
    ZBScriptConversionBudget* budget;
};

// The native's arguments are the values at the bottom of the stack.
duk_ret_t protectedReadArguments(duk_context* ctx, void* data)
{
    auto* request = static_cast<ArgumentsRequest*>(data);
    for (duk_idx_t n = 0; n < request->count && !request->budget->isSpent(); ++n)
        convertFromDUKParam(ctx, n, &request->arguments[n], int(n), 0, *request->budget);
    return 0;
}

duk_ret_t protectedPushResult(duk_context* ctx, void* data)
{
    pushDukParam(ctx, *static_cast<const ZBJavaScriptParam*>(data), 0);
    return 1;
}

duk_ret_t protectedRememberEngine(duk_context* ctx, void* engine)
{
    duk_push_heap_stash(ctx);
    duk_push_pointer(ctx, engine);
    duk_put_prop_string(ctx, -2, kEngineKey);
    return 0;
}

struct Registration {
    const char* name;
    duk_c_function function;
};

duk_ret_t protectedRegister(duk_context* ctx, void* data)
{
    const auto* registration = static_cast<const Registration*>(data);
    // With DUK_VARARGS the native finds just the arguments the script passed, neither padded nor
    // cut, so runNative can take the stack's height as their count.
    duk_push_c_function(ctx, registration->function, DUK_VARARGS);
    duk_push_string(ctx, "name");
    duk_push_string(ctx, registration->name);
    // Defined rather than assigned, because a function's name is read-only to a plain write. The
    // function lies at -3, under key and value; both are consumed, which leaves it on top for
    // duk_put_global_string.
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE);
    duk_put_global_string(ctx, registration->name);
    return 0;
}

} // namespace

ZBJavaScript_Duktape::ZBJavaScript_Duktape(const char* text)
{
    // Null or empty text creates no heap; evaluated stays false and the engine refuses calls and
    // registrations.
    if (!text || !*text)
        return;
    heap = duk_create_heap_default();
    if (!heap)
        return;
    // Leaves one value in either case, the script's result or the error, so both paths pop once.
    // After an error the heap stays until the destructor, but evaluated remains false.
    if (duk_peval_string(heap, text) != 0) {
        logLine("error: duk: evaluating js: %s \n", duk_safe_to_string(heap, -1));
        duk_pop(heap);
        return;
    }
    duk_pop(heap);
    const bool remembered = duk_safe_call(heap, protectedRememberEngine, this, 0, 1) == DUK_EXEC_SUCCESS;
    duk_pop(heap);
    evaluated = remembered;
}

ZBJavaScript_Duktape::~ZBJavaScript_Duktape()
{
    evaluated = false;
    // Destroying the heap may run script finalizers, which can still call natives. The natives map
    // is a member and so outlives this body.
    if (heap)
        duk_destroy_heap(heap);
}

bool ZBJavaScript_Duktape::isOk()
{
    return evaluated;
}

int32_t ZBJavaScript_Duktape::getStackTop() const
{
    return heap ? int32_t(duk_get_top(heap)) : 0;
}

bool ZBJavaScript_Duktape::registerFunction(const char* name, int32_t minParams, ZBJavaScriptNative handler,
                                            void* user)
{
    if (!evaluated || !name)
        return false;
    // 31 is accepted and 32 refused. The number is not kept: runNative passes on however many
    // arguments the script gave.
    if (minParams >= 32) {
        ZBLogging::getInstance()->log(nullptr, 0, nullptr, "error: duk: too many js params!");
        return false;
    }
    Registration registration{name, nativeCallback};
    const duk_idx_t top = duk_get_top(heap);
    const bool registered = duk_safe_call(heap, protectedRegister, &registration, 0, 1) == DUK_EXEC_SUCCESS;
    if (!registered)
        logLine("error: duk: '%s' '%s'", name, duk_safe_to_string(heap, -1));
    // Drops the slot of the safe call. The error text logged above lives in that slot, so this has
    // to come after the logging.
    duk_set_top(heap, top);
    // Entered only once the global is in place. Natives are looked up by name, so registering a
    // name again also redirects function objects the script saved earlier.
    if (registered)
        natives.insert_or_assign(std::string(name), Native{handler, user});
    return registered;
}

bool ZBJavaScript_Duktape::functionExists(const char* name)
{
    if (!evaluated || !name)
        return false;
    const duk_idx_t top = duk_get_top(heap);
    bool exists = false;
    if (duk_safe_call(heap, protectedIsFunction, const_cast<char*>(name), 0, 1) == DUK_EXEC_SUCCESS)
        exists = duk_get_boolean(heap, -1) != 0;
    else
        logLine("error: duk: evaluating js: %s \n", duk_safe_to_string(heap, -1));
    duk_set_top(heap, top);
    return exists;
}

bool ZBJavaScript_Duktape::invoke(const char* name, int32_t count, const ZBJavaScriptParam* params,
                                  bool checkExists)
{
    // Without params the count is taken as 0, whatever the caller passed.
    CallRequest request{name, params ? count : 0, params, checkExists, false};
    const char* caller = std::exchange(runningCall, name);   // a native may call in again
    const bool called = duk_safe_call(heap, protectedCall, &request, 0, 1) == DUK_EXEC_SUCCESS;
    // Reached after script errors too, since duk_safe_call returns normally. If a native called by
    // "a" calls "b", the name goes back to "a" here, so runNative's messages name the right
    // caller.
    runningCall = caller;
    if (called)
        return !request.missing;
    logLine("error: duk: '%s' '%s'", name, duk_safe_to_string(heap, -1));
    return false;
}

bool ZBJavaScript_Duktape::callFunction(const char* name, int32_t count, const ZBJavaScriptParam* params,
                                        bool checkExists)
{
    if (!evaluated || !name)
        return false;
    const duk_idx_t top = duk_get_top(heap);
    const bool called = invoke(name, count, params, checkExists);
    duk_set_top(heap, top);
    return called;
}

bool ZBJavaScript_Duktape::callFunctionGetInt(const char* name, int32_t count, const ZBJavaScriptParam* params,
                                              int32_t* out, int32_t defaultValue, bool checkExists)
{
    // Set before anything can fail, so each failing path leaves the default in place.
    if (out)
        *out = defaultValue;
    if (!evaluated || !name)
        return false;
    const duk_idx_t top = duk_get_top(heap);
    const bool called = invoke(name, count, params, checkExists);
    // Booleans are tested apart because duk_get_int gives 0 for anything but a number. Fractions
    // are cut, unlike in arguments: 2.7 gives 2. A function that returns nothing yields 0 and
    // true, not the default.
    if (called && out)
        *out = duk_is_boolean(heap, -1) ? (duk_get_boolean(heap, -1) ? 1 : 0) : int32_t(duk_get_int(heap, -1));
    duk_set_top(heap, top);
    return called;
}

bool ZBJavaScript_Duktape::callFunctionGetString(const char* name, int32_t count, const ZBJavaScriptParam* params,
                                                 char* dst, int32_t dstSize, const char* defaultText,
                                                 bool checkExists)
{
    if (!evaluated || !name) {
        copyScriptText(dst, dstSize, defaultText);
        return false;
    }
    const duk_idx_t top = duk_get_top(heap);
    bool obtained = invoke(name, count, params, checkExists);
    if (obtained) {
        duk_size_t bytes = 0;
        // Coerces whatever was returned, so 5 becomes "5" and undefined becomes "undefined". The
        // text belongs to the stack slot and must be copied before the stack is restored.
        const char* text = duk_safe_to_lstring(heap, -1, &bytes);
        if (ZBScriptConversionBudget().takeTextBytes(bytes)) {
            copyScriptText(dst, dstSize, text ? text : defaultText);
        } else {
            ZBLogging::getInstance()->log(nullptr, 0, nullptr,
                                          "error: duk: '%s' returned a text past the conversion budget (%lld MiB); "
                                          "the default was used",
                                          name, static_cast<long long>(kZBScriptConversionTextBytes >> 20));
            obtained = false;
        }
    }
    if (!obtained)
        copyScriptText(dst, dstSize, defaultText);
    duk_set_top(heap, top);
    return obtained;
}

int ZBJavaScript_Duktape::nativeCallback(duk_context* ctx)
{
    // runNative's C++ objects are gone once it returns; only then may an error be raised.
    const int answer = runNative(ctx);
    if (answer == kRaiseStackTop)
        return duk_throw(ctx);
    // 0 gives the script undefined, 1 gives it the value at the stack's top, and a negative
    // DUK_RET code makes Duktape raise the matching error after this return.
    return answer;
}

int ZBJavaScript_Duktape::runNative(duk_context* ctx)
{
    // Read before anything is pushed, while the stack holds nothing but the arguments.
    const duk_idx_t count = duk_get_top(ctx);
    NativeIdentity identity;
    if (duk_safe_call(ctx, protectedIdentify, &identity, 0, 1) != DUK_EXEC_SUCCESS)
        return kRaiseStackTop;
    // Removes the safe call's result slot, so that the arguments are alone on the stack again.
    duk_pop(ctx);
    auto* engine = static_cast<ZBJavaScript_Duktape*>(identity.engine);
    const std::string name = identity.name ? identity.name : "";

    // The empty iterator stands in when there is no engine; the test below checks engine first and
    // so never compares it.
    auto found = engine ? engine->natives.find(name) : decltype(engine->natives)::iterator();
    if (!engine || found == engine->natives.end()) {
        ZBLogging::getInstance()->log(nullptr, 0, nullptr, "error: duk: function '%s' does not exist", name.c_str());
        return DUK_RET_ERROR;
    }
    // A copy, since the handler may register the same name again and overwrite the entry while it
    // runs.
    const Native native = found->second;

    ZBScriptConversionBudget budget;
    std::unique_ptr<ZBJavaScriptParam[]> arguments;
    // A call without arguments allocates nothing, and its handler receives a null pointer.
    if (budget.takeValues(count) && count > 0)
        arguments.reset(new ZBJavaScriptParam[size_t(count)]);
    ArgumentsRequest request{count, arguments.get(), &budget};
    if (!budget.isSpent() && duk_safe_call(ctx, protectedReadArguments, &request, 0, 1) != DUK_EXEC_SUCCESS)
        return kRaiseStackTop;
    if (budget.isSpent()) {
        // The set's insert succeeds once per name, so a script that repeats the call each frame
        // logs one line, yet gets a RangeError each time.
        if (engine->refusedNatives.insert(name).second)
            ZBLogging::getInstance()->log(
                nullptr, 0, nullptr,
                "error: duk: '%s' called '%s' with arguments past the conversion budget (%lld values, %lld MiB of "
                "text); the call was refused",
                engine->runningCall ? engine->runningCall : "(script text)", name.c_str(),
                static_cast<long long>(kZBScriptConversionValues),
                static_cast<long long>(kZBScriptConversionTextBytes >> 20));
        return DUK_RET_RANGE_ERROR;
    }
    // Matches the safe call that read the arguments: a spent budget has already returned, so that
    // call did run and left its slot.
    duk_pop(ctx);

    ZBJavaScriptParam result;
    const bool answered = native.handler(int32_t(count), arguments.get(), &result, native.user);
    // Freed before the result is converted, so a handler must not leave the result pointing into
    // its arguments.
    arguments.reset();
    if (!answered)
        return 0;
    // On failure the error stays at the stack's top, where nativeCallback throws it once result
    // and name are destroyed.
    if (duk_safe_call(ctx, protectedPushResult, &result, 0, 1) != DUK_EXEC_SUCCESS)
        return kRaiseStackTop;
    return 1;
}
