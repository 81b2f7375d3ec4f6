#include "controllers/ZBJavaScriptGoogleV8.h"

#include <libplatform/libplatform.h>
#include <v8.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controllers/ZBJavaScriptV8Host.h"
#include "controllers/ZBScriptArrayBufferAllocator.h"
#include "controllers/ZBScriptConversionBudget.h"
#include "controllers/ZBScriptWatchdog.h"

namespace {

// The program that loaded the module, kept from the first engine on.
const ZBJavaScriptV8Host* programHost = nullptr;
std::once_flag programHostOnce;

const ZBJavaScriptV8Host& host()
{
    return *programHost;
}

// A line in the program's log.
[[gnu::format(printf, 1, 2)]] void logLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    host().logV(format, args);
    va_end(args);
}

struct DeleteParams {
    void operator()(ZBJavaScriptParam* params) const { host().deleteParams(params); }
};
// Records made by the program (their text belongs to its libraries), freed by it.
using OwnedParams = std::unique_ptr<ZBJavaScriptParam[], DeleteParams>;

// Arrays longer than this reach a native function cut to this length, so a script's sparse
// array of billions of slots cannot exhaust memory.
constexpr uint32_t kMaxArrayItems = 1u << 16;
constexpr size_t kMiB = size_t(1) << 20;

// The one isolate all engines share, with what guards it. Made by the first engine and kept until
// the process ends. Fields below the isolate are used only while its lock is held.
struct SharedIsolate {
    std::unique_ptr<v8::Platform> platform;
    std::unique_ptr<ZBScriptArrayBufferAllocator> allocator;
    v8::Isolate* isolate = nullptr;
    std::unique_ptr<ZBScriptWatchdog> watchdog;
    int32_t heapLimitMiB = 0;
    v8::Eternal<v8::String> thisPointerKey;   // "thispointer", made once
    int callDepth = 0;          // nested calls (a native calling another engine) count once
    bool heapStopped = false;   // the outermost call was stopped near the heap's cap
    size_t initialHeapLimit = 0;   // V8's limit as configured, learnt at the first stop
    bool heapToRelease = false;    // an engine was stopped over the heap; collect and restore the limit
};

std::atomic<SharedIsolate*> sharedIsolate{nullptr};
std::once_flag sharedIsolateOnce;

size_t nearHeapLimit(void* data, size_t currentLimit, size_t initialLimit)
{
    // Stop the running call instead of letting V8 end the process, and give it room to unwind;
    // the configured limit is put back once the call is over (releaseStoppedHeap).
    auto* shared = static_cast<SharedIsolate*>(data);
    shared->heapStopped = true;
    shared->initialHeapLimit = initialLimit;
    shared->isolate->TerminateExecution();
    return currentLimit + std::max(initialLimit / 4, 16 * kMiB);
}

// After an engine was stopped over the heap and no script runs on this thread any more: collects
// what the stopped engine held and puts the configured limit back, so the room given to unwind
// never adds up across calls. The isolate is entered and locked; no handle scope is open.
void releaseStoppedHeap(SharedIsolate& shared)
{
    if (!shared.heapToRelease || shared.callDepth > 0)
        return;
    shared.heapToRelease = false;
    shared.isolate->LowMemoryNotification();
    if (shared.initialHeapLimit > 0) {
        // Removing the callback with a limit is V8's one way back to that limit.
        shared.isolate->RemoveNearHeapLimitCallback(nearHeapLimit, shared.initialHeapLimit);
        shared.isolate->AddNearHeapLimitCallback(nearHeapLimit, &shared);
    }
}

SharedIsolate& getSharedIsolate()
{
    std::call_once(sharedIsolateOnce, [] {
        auto* shared = new SharedIsolate;
        v8::V8::InitializeICU();
        shared->platform = v8::platform::NewDefaultPlatform();
        v8::V8::InitializePlatform(shared->platform.get());
        v8::V8::Initialize();
        shared->heapLimitMiB = std::max(16, host().preferenceInt("ScriptHeapLimitMB"));
        shared->allocator = std::make_unique<ZBScriptArrayBufferAllocator>(
            size_t(shared->heapLimitMiB) * kMiB, [shared] { shared->isolate->TerminateExecution(); });
        v8::Isolate::CreateParams params;
        params.array_buffer_allocator = shared->allocator.get();
        params.constraints.ConfigureDefaultsFromHeapSize(0, size_t(shared->heapLimitMiB) * kMiB);
        shared->isolate = v8::Isolate::New(params);
        shared->isolate->AddNearHeapLimitCallback(nearHeapLimit, shared);
        v8::Isolate* isolate = shared->isolate;
        {
            v8::Locker locker(isolate);
            v8::Isolate::Scope isolateScope(isolate);
            v8::HandleScope handles(isolate);
            shared->thisPointerKey.Set(isolate, v8::String::NewFromUtf8Literal(isolate, "thispointer",
                                                                               v8::NewStringType::kInternalized));
        }
        shared->watchdog =
            std::make_unique<ZBScriptWatchdog>([isolate] { isolate->TerminateExecution(); }, host().setThreadName);
        sharedIsolate.store(shared, std::memory_order_release);
    });
    return *sharedIsolate.load(std::memory_order_relaxed);
}

// While a native function runs, the script waits on the program: the call's clock stands.
class NativeRunning {
public:
    explicit NativeRunning(ZBScriptWatchdog& watchdog) : watchdog(watchdog) { watchdog.pause(); }
    ~NativeRunning() { watchdog.resume(); }
    NativeRunning(const NativeRunning&) = delete;
    NativeRunning& operator=(const NativeRunning&) = delete;

private:
    ZBScriptWatchdog& watchdog;
};

// A property write or a call that fails has already shown its failure in its result or a
// pending exception; the outcome itself is not needed.
template <typename T>
void ignoreResult(const T&)
{
}

v8::Local<v8::String> newString(v8::Isolate* isolate, const char* utf8)
{
    return v8::String::NewFromUtf8(isolate, utf8).FromMaybe(v8::String::Empty(isolate));
}

// Kept apart so the 4 KB buffer is not part of every frame of the recursive conversion.
[[gnu::noinline]] v8::Local<v8::Value> textToV8Value(v8::Isolate* isolate, const ZBJavaScriptParam& param)
{
    char utf8[kZBScriptTextBytes + 1];
    host().paramTextToUTF8(param, utf8, sizeof utf8);
    return newString(isolate, utf8);
}

v8::Local<v8::Value> paramToV8Value(v8::Isolate* isolate, v8::Local<v8::Context> context,
                                    const ZBJavaScriptParam& param, int depth)
{
    switch (param.type) {
    case ZBJavaScriptParam::Integer:
        return v8::Integer::New(isolate, param.intValue);
    case ZBJavaScriptParam::Float:
        return v8::Number::New(isolate, double(param.floatValue));
    case ZBJavaScriptParam::Boolean:
        return v8::Boolean::New(isolate, param.boolValue);
    case ZBJavaScriptParam::Text:
        return textToV8Value(isolate, param);
    case ZBJavaScriptParam::Array:
        if (param.itemCount > 0 && param.items && depth < kZBScriptArrayDepth) {
            v8::Local<v8::Array> array = v8::Array::New(isolate, param.itemCount);
            for (int32_t n = 0; n < param.itemCount; ++n)
                ignoreResult(array->Set(context, uint32_t(n), paramToV8Value(isolate, context, param.items[n], depth + 1)));
            return array;
        }
        break;
    default:
        break;
    }
    return v8::Integer::New(isolate, 0);
}

// Takes the UTF-8 bytes of text from the budget. The UTF-8 form is never shorter than the count
// of UTF-16 units, which V8 knows without walking the text, so a huge text is refused at once.
bool takeTextBytes(v8::Isolate* isolate, v8::Local<v8::String> text, ZBScriptConversionBudget& budget)
{
    if (!budget.takeTextBytes(size_t(text->Length())))
        return false;
    const size_t units = size_t(text->Length());
    const size_t bytes = size_t(text->Utf8Length(isolate));
    return bytes <= units || budget.takeTextBytes(bytes - units);
}

// Stops as soon as the budget is spent; the caller then drops what was made.
void paramFromV8Value(v8::Isolate* isolate, v8::Local<v8::Context> context, v8::Local<v8::Value> value,
                      ZBJavaScriptParam* param, int depth, ZBScriptConversionBudget& budget)
{
    if (value.IsEmpty())
        return;
    if (value->IsArray()) {
        v8::Local<v8::Array> array = value.As<v8::Array>();
        uint32_t length = array->Length();
        if (length == 0 || depth >= kZBScriptArrayDepth)
            return;
        if (length > kMaxArrayItems) {
            logLine("JS ERROR(v8): an array of %u items was cut to %u", length, kMaxArrayItems);
            length = kMaxArrayItems;
        }
        if (!budget.takeValues(length))
            return;
        host().setParamArray(*param, int32_t(length));
        for (uint32_t n = 0; n < length && !budget.isSpent(); ++n) {
            v8::Local<v8::Value> item;
            if (array->Get(context, n).ToLocal(&item))
                paramFromV8Value(isolate, context, item, &param->items[n], depth + 1, budget);
        }
        return;
    }
    if (value->IsString()) {
        if (!takeTextBytes(isolate, value.As<v8::String>(), budget))
            return;
        param->type = ZBJavaScriptParam::Text;
        v8::String::Utf8Value utf8(isolate, value);
        host().setParamText(*param, *utf8 ? *utf8 : "");
        return;
    }
    param->type = ZBJavaScriptParam::Float;
    param->intValue = value->Int32Value(context).FromMaybe(0);
    param->floatValue = float(value->NumberValue(context).FromMaybe(0));
    param->boolValue = value->BooleanValue(isolate);
}

// The message's line (from 1) and start column (from 0); zeros when V8 gave no message (a call
// stopped from outside has none).
void logScriptError(v8::Isolate* isolate, v8::Local<v8::Context> context, const v8::TryCatch& tryCatch,
                    const char* stage)
{
    int line = 0;
    int column = 0;
    v8::Local<v8::Message> message = tryCatch.Message();
    if (!message.IsEmpty()) {
        line = message->GetLineNumber(context).FromMaybe(0);
        column = message->GetStartColumn(context).FromMaybe(0);
    }
    std::string text = "execution was stopped";
    if (!tryCatch.HasTerminated()) {
        v8::String::Utf8Value exception(isolate, tryCatch.Exception());
        text = *exception ? *exception : "";
    }
    logLine("JS ERROR(v8): %s [line %d : column %d]:\n %s", stage, line, column, text.c_str());
}

} // namespace

struct ZBJavaScript_GoogleV8::Context {
    v8::Global<v8::Context> handle;
};

// What the module's free functions need of an engine.
struct ZBJavaScriptV8Access {
    // Calls name and hands its result (empty when it threw or was stopped) to readResult while the
    // call is still watched, since reading a result may run script (valueOf, toString). False when
    // the function is missing.
    template <typename ReadResult>
    static bool invoke(ZBJavaScript_GoogleV8& engine, v8::Local<v8::Context> context, const char* name,
                       int32_t count, const ZBJavaScriptParam* params, ReadResult readResult);
    static void nativeCallback(const v8::FunctionCallbackInfo<v8::Value>& info);
};

// The isolate's lock, the isolate, a handle scope and the engine's context, entered in that order
// and left in reverse. Once the handles are closed, what an engine stopped over the heap held can
// be collected.
class ZBJavaScript_GoogleV8::Entered {
public:
    explicit Entered(ZBJavaScript_GoogleV8& engine)
        : shared(getSharedIsolate()), isolate(shared.isolate), locker(isolate), isolateScope(isolate)
    {
        handles.emplace(isolate);
        if (engine.context)
            context = engine.context->handle.Get(isolate);
        if (!context.IsEmpty())
            contextScope.emplace(context);
    }
    ~Entered()
    {
        contextScope.reset();
        handles.reset();
        releaseStoppedHeap(shared);
    }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;

    SharedIsolate& shared;
    v8::Isolate* const isolate;
    v8::Locker locker;
    v8::Isolate::Scope isolateScope;
    std::optional<v8::HandleScope> handles;
    v8::Local<v8::Context> context;
    std::optional<v8::Context::Scope> contextScope;
};

// Arms the watchdog around the outermost script call of this thread; when the call was stopped,
// lets the isolate run scripts again and reports the stop. A nested call (a native calling into
// an engine) runs the clock its native had stopped, so the script it runs counts too.
class ZBJavaScript_GoogleV8::OutermostCall {
public:
    OutermostCall(ZBJavaScript_GoogleV8& engine, const char* name)
        : engine(engine), name(name), shared(getSharedIsolate()), outermost(shared.callDepth++ == 0)
    {
        if (!outermost) {
            shared.watchdog->resume();
            return;
        }
        shared.heapStopped = false;
        shared.allocator->takeRefusal();
        shared.watchdog->begin();
    }
    ~OutermostCall()
    {
        --shared.callDepth;
        if (!outermost) {
            shared.watchdog->pause();
            return;
        }
        const bool overBudget = shared.watchdog->end();
        const bool overHeap = shared.allocator->takeRefusal() || shared.heapStopped;
        shared.heapStopped = false;
        if (!overBudget && !overHeap)
            return;
        shared.isolate->CancelTerminateExecution();
        engine.stoppedByLimit = true;
        if (overHeap)
            engine.stopOverHeap(name);
        else
            engine.reportOverBudget(name);
    }
    OutermostCall(const OutermostCall&) = delete;
    OutermostCall& operator=(const OutermostCall&) = delete;

private:
    ZBJavaScript_GoogleV8& engine;
    const char* name;
    SharedIsolate& shared;
    const bool outermost;
};

ZBJavaScript* norvikCreateV8Engine(const ZBJavaScriptV8Host* table, const char* text)
{
    std::call_once(programHostOnce, [table] { programHost = table; });
    return new ZBJavaScript_GoogleV8(text);
}

bool norvikV8HeapUsage(ZBJavaScriptV8HeapUsage* usage)
{
    SharedIsolate* shared = sharedIsolate.load(std::memory_order_acquire);
    if (!shared || !usage)
        return false;
    v8::Locker locker(shared->isolate);
    v8::Isolate::Scope isolateScope(shared->isolate);
    v8::HeapStatistics statistics;
    shared->isolate->GetHeapStatistics(&statistics);
    usage->heapLimitBytes = statistics.heap_size_limit();
    usage->usedHeapBytes = statistics.used_heap_size();
    usage->arrayBufferBytes = shared->allocator->getAllocatedBytes();
    usage->arrayBufferLimitBytes = shared->allocator->getLimitBytes();
    return true;
}

ZBJavaScript_GoogleV8::ZBJavaScript_GoogleV8(const char* text)
{
    SharedIsolate& shared = getSharedIsolate();
    shared.watchdog->setBudget(host().preferenceInt("ScriptCallBudgetMs"));
    v8::Locker locker(shared.isolate);
    v8::Isolate::Scope isolateScope(shared.isolate);
    evaluate(text);
    releaseStoppedHeap(shared);
}

void ZBJavaScript_GoogleV8::evaluate(const char* text)
{
    v8::Isolate* isolate = getSharedIsolate().isolate;
    v8::HandleScope handles(isolate);
    v8::Local<v8::ObjectTemplate> globalTemplate = v8::ObjectTemplate::New(isolate);
    globalTemplate->SetInternalFieldCount(1);
    v8::Local<v8::Context> local = v8::Context::New(isolate, nullptr, globalTemplate);
    if (local.IsEmpty())
        return;
    context = std::make_unique<Context>();
    context->handle.Reset(isolate, local);
    v8::Context::Scope contextScope(local);

    // The native functions find their engine through this global.
    v8::Local<v8::Object> thisPointer;
    if (globalTemplate->NewInstance(local).ToLocal(&thisPointer)) {
        thisPointer->SetInternalField(0, v8::External::New(isolate, this));
        ignoreResult(local->Global()->Set(local, getSharedIsolate().thisPointerKey.Get(isolate), thisPointer));
    }

    v8::Local<v8::String> source;
    if (!text || !v8::String::NewFromUtf8(isolate, text).ToLocal(&source))
        return;
    // Compiling is the program's work, not the script's: only the run is watched, so a slow first
    // start on a busy machine is not taken for a script that never ends.
    v8::Local<v8::Script> script;
    {
        v8::TryCatch tryCatch(isolate);
        if (!v8::Script::Compile(local, source).ToLocal(&script)) {
            if (tryCatch.HasCaught())
                logScriptError(isolate, local, tryCatch, "compiling");
            return;
        }
    }
    OutermostCall call(*this, "(script text)");
    v8::TryCatch tryCatch(isolate);
    v8::Local<v8::Value> ignored;
    if (!script->Run(local).ToLocal(&ignored)) {
        if (tryCatch.HasCaught() || tryCatch.HasTerminated())
            logScriptError(isolate, local, tryCatch, "running");
        return;
    }
    evaluated = true;
}

ZBJavaScript_GoogleV8::~ZBJavaScript_GoogleV8()
{
    Entered entered(*this);
    context.reset();
    entered.isolate->ContextDisposedNotification();
}

bool ZBJavaScript_GoogleV8::isOk()
{
    return evaluated;
}

bool ZBJavaScript_GoogleV8::wasStoppedByLimit()
{
    return stoppedByLimit;
}

bool ZBJavaScript_GoogleV8::registerFunction(const char* name, int32_t, ZBJavaScriptNative handler, void* user)
{
    if (!name)
        return false;
    Entered entered(*this);
    if (entered.context.IsEmpty())
        return false;
    v8::Isolate* isolate = entered.isolate;
    v8::Local<v8::String> key = newString(isolate, name);
    v8::Local<v8::FunctionTemplate> functionTemplate =
        v8::FunctionTemplate::New(isolate, ZBJavaScriptV8Access::nativeCallback, key, v8::Local<v8::Signature>(), 0);
    v8::Local<v8::Function> function;
    if (!functionTemplate->GetFunction(entered.context).ToLocal(&function))
        return false;
    function->SetName(key);
    ignoreResult(entered.context->Global()->Set(entered.context, key, function));
    natives.insert_or_assign(std::string(name), Native{handler, user});
    return true;
}

bool ZBJavaScript_GoogleV8::functionExists(const char* name)
{
    if (!name)
        return false;
    Entered entered(*this);
    if (entered.context.IsEmpty())
        return false;
    v8::Local<v8::Value> value;
    return entered.context->Global()->Get(entered.context, newString(entered.isolate, name)).ToLocal(&value) &&
           value->IsFunction();
}

template <typename ReadResult>
bool ZBJavaScriptV8Access::invoke(ZBJavaScript_GoogleV8& engine, v8::Local<v8::Context> local, const char* name,
                                  int32_t count, const ZBJavaScriptParam* params, ReadResult readResult)
{
    if (!name || local.IsEmpty())
        return false;
    v8::Isolate* isolate = local->GetIsolate();
    v8::Local<v8::Object> global = local->Global();
    v8::Local<v8::Value> value;
    if (!global->Get(local, newString(isolate, name)).ToLocal(&value) || !value->IsFunction())
        return false;

    constexpr int32_t kOnStack = 8;
    v8::Local<v8::Value> onStack[kOnStack];
    std::vector<v8::Local<v8::Value>> onHeap;
    v8::Local<v8::Value>* arguments = onStack;
    if (count > kOnStack) {
        onHeap.resize(size_t(count));
        arguments = onHeap.data();
    }
    const int32_t argumentCount = params ? std::max(0, count) : 0;
    for (int32_t n = 0; n < argumentCount; ++n)
        arguments[n] = paramToV8Value(isolate, local, params[n], 0);

    // A script's exception ends its own call only; it must not reach a script further up the
    // stack (a native function of another engine that called this one).
    ZBJavaScript_GoogleV8::OutermostCall call(engine, name);
    v8::TryCatch tryCatch(isolate);
    v8::Local<v8::Value> result;
    ignoreResult(value.As<v8::Function>()->Call(local, global, argumentCount, argumentCount ? arguments : nullptr)
                     .ToLocal(&result));
    readResult(result);
    return true;
}

bool ZBJavaScript_GoogleV8::callFunction(const char* name, int32_t count, const ZBJavaScriptParam* params, bool)
{
    Entered entered(*this);
    return ZBJavaScriptV8Access::invoke(*this, entered.context, name, count, params, [](v8::Local<v8::Value>) {});
}

bool ZBJavaScript_GoogleV8::callFunctionGetInt(const char* name, int32_t count, const ZBJavaScriptParam* params,
                                               int32_t* out, int32_t defaultValue, bool)
{
    Entered entered(*this);
    int32_t value = defaultValue;
    bool obtained = false;
    auto readInteger = [&](v8::Local<v8::Value> result) {
        value = 0;
        if (result.IsEmpty())
            return;
        obtained = true;
        if (result->IsBoolean())
            value = result->IsTrue() ? 1 : 0;
        else
            value = result->Int32Value(entered.context).FromMaybe(0);   // valueOf may throw
    };
    ZBJavaScriptV8Access::invoke(*this, entered.context, name, count, params, readInteger);
    if (out)
        *out = value;
    return obtained;
}

bool ZBJavaScript_GoogleV8::callFunctionGetString(const char* name, int32_t count, const ZBJavaScriptParam* params,
                                                  char* dst, int32_t dstSize, const char* defaultText, bool)
{
    Entered entered(*this);
    bool obtained = false;
    auto readText = [&](v8::Local<v8::Value> result) {
        if (result.IsEmpty() || !result->IsString())
            return;
        ZBScriptConversionBudget budget;
        if (!takeTextBytes(entered.isolate, result.As<v8::String>(), budget)) {
            logLine("JS ERROR(v8): '%s' returned a text past the conversion budget (%lld MiB); the default was used",
                    name, static_cast<long long>(kZBScriptConversionTextBytes >> 20));
            return;
        }
        v8::String::Utf8Value utf8(entered.isolate, result);
        host().copyScriptText(dst, dstSize, *utf8 ? *utf8 : "");
        obtained = true;
    };
    ZBJavaScriptV8Access::invoke(*this, entered.context, name, count, params, readText);
    if (!obtained)
        host().copyScriptText(dst, dstSize, defaultText);
    return obtained;
}

void ZBJavaScript_GoogleV8::reportOverBudget(const char* name)
{
    // Once per function and engine: a runaway callback would otherwise fill the log every frame.
    if (!reportedStops.insert(name).second)
        return;
    logLine("JS ERROR(v8): '%s' ran longer than %d ms and was stopped", name, getSharedIsolate().watchdog->getBudget());
}

void ZBJavaScript_GoogleV8::stopOverHeap(const char* name)
{
    // Called once: the engine answers nothing from now on, so it cannot fill the heap again. Its
    // context goes now; the handles still open on it close with the call.
    SharedIsolate& shared = getSharedIsolate();
    logLine("JS ERROR(v8): '%s' filled the script heap (%d MiB) and was stopped; the script runs no more", name,
            shared.heapLimitMiB);
    context.reset();
    shared.heapToRelease = true;
}

void ZBJavaScript_GoogleV8::reportRefusedArguments(const char* native, const char* caller, int line)
{
    if (!refusedNatives.insert(native).second)
        return;
    logLine("JS ERROR(v8): '%s' called '%s' with arguments past the conversion budget (%lld values, %lld MiB of "
            "text); the call was refused [line %d]",
            caller, native, static_cast<long long>(kZBScriptConversionValues),
            static_cast<long long>(kZBScriptConversionTextBytes >> 20), line);
}

namespace {

// The script function running on the isolate's stack and its line, for messages.
std::string currentScriptFunction(v8::Isolate* isolate, int* line)
{
    *line = 0;
    v8::Local<v8::StackTrace> trace = v8::StackTrace::CurrentStackTrace(isolate, 1);
    if (trace.IsEmpty() || trace->GetFrameCount() < 1)
        return "(script text)";
    v8::Local<v8::StackFrame> frame = trace->GetFrame(isolate, 0);
    *line = frame->GetLineNumber();
    v8::Local<v8::String> function = frame->GetFunctionName();
    if (function.IsEmpty() || function->Length() == 0)
        return "(script text)";
    v8::String::Utf8Value utf8(isolate, function);
    return *utf8 ? *utf8 : "";
}

} // namespace

void ZBJavaScriptV8Access::nativeCallback(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    v8::Isolate* isolate = info.GetIsolate();
    v8::Locker locker(isolate);
    v8::HandleScope handles(isolate);
    info.GetReturnValue().SetUndefined();
    v8::Local<v8::Context> local = isolate->GetCurrentContext();

    // The engine, from the context's "thispointer"; a script that replaced it reaches nothing.
    v8::Local<v8::Value> holder;
    if (!local->Global()->Get(local, getSharedIsolate().thisPointerKey.Get(isolate)).ToLocal(&holder) ||
        !holder->IsObject())
        return;
    v8::Local<v8::Object> object = holder.As<v8::Object>();
    if (object->InternalFieldCount() < 1 || !object->GetInternalField(0)->IsExternal())
        return;
    auto* engine = static_cast<ZBJavaScript_GoogleV8*>(object->GetInternalField(0).As<v8::External>()->Value());

    // The function's own name, given to its template as data.
    char name[128] = "";
    if (info.Data()->IsString())
        info.Data().As<v8::String>()->WriteUtf8(isolate, name, int(sizeof name - 1), nullptr,
                                                v8::String::REPLACE_INVALID_UTF8);
    name[sizeof name - 1] = '\0';
    if (name[0] == '\0')
        return;
    auto found = engine->natives.find(std::string_view(name));
    if (found == engine->natives.end()) {
        logLine("function '%s' does not exist", name);
        return;
    }
    const ZBJavaScript_GoogleV8::Native native = found->second;

    const int count = info.Length();
    // The arguments and, after them, the result: one allocation per call.
    ZBScriptConversionBudget budget;
    OwnedParams records(budget.takeValues(count) ? host().newParams(count + 1) : nullptr);
    for (int n = 0; n < count && !budget.isSpent(); ++n)
        paramFromV8Value(isolate, local, info[n], &records[n], 0, budget);
    if (budget.isSpent()) {
        // The records made so far go with this frame; the script's call fails.
        int line = 0;
        const std::string caller = currentScriptFunction(isolate, &line);
        engine->reportRefusedArguments(name, caller.c_str(), line);
        isolate->ThrowException(v8::Exception::RangeError(
            newString(isolate, "arguments past the conversion budget of a native function")));
        return;
    }
    ZBJavaScriptParam* result = &records[count];
    bool answered;
    {
        NativeRunning running(*getSharedIsolate().watchdog);
        answered = native.handler(count, count > 0 ? records.get() : nullptr, result, native.user);
    }
    if (answered)
        info.GetReturnValue().Set(paramToV8Value(isolate, local, *result, 0));
}
