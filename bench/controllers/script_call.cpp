// Script calls as a controller makes them: messageReceived with five integers, the script making
// one native call. Our V8 engine runs beside the bare V8 API (same shared library, same lock and
// scope discipline, no conversions of our own), and our Duktape engine beside a bare duk_pcall,
// alternating call by call so the machine's load falls on both alike.
// Targets: median at most 10 µs, 99th percentile at most 50 µs, ratio to the bare call at most
// 1.3; 1,000 calls within a 16.7 ms frame. An engine over a 20 KB script built in at most 3 ms;
// 17 such engines add at most 40 MB resident. A runaway loop is stopped within two budgets
// (the default budget, 50 ms of the script's processor time) on a quiet machine.
#include <benchmark/benchmark.h>

#include <duktape.h>
#include <v8.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/Percentile.h"
#include "controllers/ZBJavaScript.h"
#include "controllers/ZBJavaScriptDuktape.h"
#include "tests/support/ProcessUsage.h"

namespace {

const char* const kScript =
    "var last = 0;\n"
    "function messageReceived(id, status, data1, data2, time) {\n"
    "  last = send(id, status + data1, data2 + time);\n"
    "}\n";

bool sendNative(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void*)
{
    int32_t sum = 0;
    for (int32_t n = 0; n < count; ++n)
        sum += params[n].intValue;
    result->intValue = sum;
    return true;
}

double microseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

ZBJavaScriptParam* fiveIntegers(int32_t seed)
{
    static ZBJavaScriptParam params[5];
    for (int32_t n = 0; n < 5; ++n)
        params[n].intValue = seed + n;
    return params;
}

// The same call through V8's API alone: its own isolate and context, the native reading its
// arguments as numbers.
class BareV8 {
public:
    BareV8()
    {
        params.array_buffer_allocator = allocator.get();
        isolate = v8::Isolate::New(params);
        v8::Locker locker(isolate);
        v8::Isolate::Scope isolateScope(isolate);
        v8::HandleScope handles(isolate);
        v8::Local<v8::ObjectTemplate> global = v8::ObjectTemplate::New(isolate);
        global->Set(isolate, "send", v8::FunctionTemplate::New(isolate, send));
        v8::Local<v8::Context> local = v8::Context::New(isolate, nullptr, global);
        context.Reset(isolate, local);
        v8::Context::Scope contextScope(local);
        v8::Local<v8::String> source = v8::String::NewFromUtf8(isolate, kScript).ToLocalChecked();
        v8::Script::Compile(local, source).ToLocalChecked()->Run(local).ToLocalChecked();
    }
    ~BareV8()
    {
        {
            v8::Locker locker(isolate);
            context.Reset();
        }
        isolate->Dispose();
    }

    void call(int32_t seed)
    {
        v8::Locker locker(isolate);
        v8::Isolate::Scope isolateScope(isolate);
        v8::HandleScope handles(isolate);
        v8::Local<v8::Context> local = context.Get(isolate);
        v8::Context::Scope contextScope(local);
        v8::Local<v8::Value> function =
            local->Global()->Get(local, v8::String::NewFromUtf8Literal(isolate, "messageReceived")).ToLocalChecked();
        v8::Local<v8::Value> arguments[5];
        for (int32_t n = 0; n < 5; ++n)
            arguments[n] = v8::Integer::New(isolate, seed + n);
        v8::TryCatch tryCatch(isolate);
        benchmark::DoNotOptimize(function.As<v8::Function>()->Call(local, local->Global(), 5, arguments));
    }

private:
    static void send(const v8::FunctionCallbackInfo<v8::Value>& info)
    {
        v8::Local<v8::Context> local = info.GetIsolate()->GetCurrentContext();
        int32_t sum = 0;
        for (int n = 0; n < info.Length(); ++n)
            sum += info[n]->Int32Value(local).FromMaybe(0);
        info.GetReturnValue().Set(sum);
    }

    std::unique_ptr<v8::ArrayBuffer::Allocator> allocator{v8::ArrayBuffer::Allocator::NewDefaultAllocator()};
    v8::Isolate::CreateParams params;
    v8::Isolate* isolate = nullptr;
    v8::Global<v8::Context> context;
};

class BareDuktape {
public:
    BareDuktape() : heap(duk_create_heap_default())
    {
        duk_push_c_function(heap, send, DUK_VARARGS);
        duk_put_global_string(heap, "send");
        duk_peval_string_noresult(heap, kScript);
    }
    ~BareDuktape() { duk_destroy_heap(heap); }

    void call(int32_t seed)
    {
        duk_get_global_string(heap, "messageReceived");
        for (int32_t n = 0; n < 5; ++n)
            duk_push_int(heap, seed + n);
        benchmark::DoNotOptimize(duk_pcall(heap, 5));
        duk_pop(heap);
    }

private:
    static duk_ret_t send(duk_context* ctx)
    {
        int32_t sum = 0;
        for (duk_idx_t n = 0; n < duk_get_top(ctx); ++n)
            sum += duk_get_int(ctx, n);
        duk_push_int(ctx, sum);
        return 1;
    }

    duk_context* heap;
};

template <typename Bare>
void compareWithBare(benchmark::State& state, ZBJavaScript& ours, Bare& bare)
{
    ours.registerFunction("send", 3, sendNative, nullptr);
    std::vector<double> oursUs, bareUs;
    int32_t seed = 0;
    for (auto _ : state) {
        ++seed;
        auto start = std::chrono::steady_clock::now();
        ours.callFunction("messageReceived", 5, fiveIntegers(seed), true);
        auto middle = std::chrono::steady_clock::now();
        bare.call(seed);
        auto end = std::chrono::steady_clock::now();
        oursUs.push_back(microseconds(middle - start));
        bareUs.push_back(microseconds(end - middle));
    }
    const double oursMedian = percentile(oursUs, 0.5);
    const double bareMedian = percentile(bareUs, 0.5);
    state.counters["median_us"] = oursMedian;
    state.counters["p99_us"] = percentile(oursUs, 0.99);
    state.counters["bare_median_us"] = bareMedian;
    state.counters["bare_p99_us"] = percentile(bareUs, 0.99);
    state.counters["ratio_to_bare"] = oursMedian / bareMedian;
    state.counters["ms_per_1000_calls"] = oursMedian;   // 1,000 calls of median µs each, in ms
}

void BM_V8MessageReceivedAgainstBareV8(benchmark::State& state)
{
    std::unique_ptr<ZBJavaScript> ours(createJavaScriptEngine(kScript));
    BareV8 bare;
    compareWithBare(state, *ours, bare);
}
BENCHMARK(BM_V8MessageReceivedAgainstBareV8)->Iterations(20000)->Unit(benchmark::kMicrosecond);

void BM_DuktapeMessageReceivedAgainstBareDuktape(benchmark::State& state)
{
    ZBJavaScript_Duktape ours(kScript);
    BareDuktape bare;
    compareWithBare(state, ours, bare);
}
BENCHMARK(BM_DuktapeMessageReceivedAgainstBareDuktape)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// About 20 KB of script in the shape of a controller mapping: many small handler functions.
std::string twentyKilobyteScript()
{
    std::string text;
    for (int n = 0; text.size() < 20 * 1024; ++n)
        text += "function handler" + std::to_string(n) +
                "(id, status, data1, data2) {\n  if (status == 0x90 && data1 == " + std::to_string(n % 128) +
                ") { return send(id, data2 > 0 ? 1 : 0, " + std::to_string(n) + "); }\n  return 0;\n}\n";
    return text;
}

void BM_V8EngineOver20KBScript(benchmark::State& state)
{
    const std::string text = twentyKilobyteScript();
    for (auto _ : state) {
        std::unique_ptr<ZBJavaScript> engine(createJavaScriptEngine(text.c_str()));
        benchmark::DoNotOptimize(engine->isOk());
    }
    state.counters["script_KB"] = double(text.size()) / 1024.0;
}
BENCHMARK(BM_V8EngineOver20KBScript)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_V8RunawayLoopStopped(benchmark::State& state)
{
    std::unique_ptr<ZBJavaScript> engine(createJavaScriptEngine("function spin() { while (true) {} }\n"));
    for (auto _ : state)
        benchmark::DoNotOptimize(engine->callFunction("spin", 0, nullptr, true));
}
BENCHMARK(BM_V8RunawayLoopStopped)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_V8SeventeenEnginesResident(benchmark::State& state)
{
    const std::string text = twentyKilobyteScript();
    { std::unique_ptr<ZBJavaScript> warm(createJavaScriptEngine(text.c_str())); }   // the isolate exists
    for (auto _ : state) {
        const double before = process_usage::residentMb();
        std::vector<std::unique_ptr<ZBJavaScript>> engines;
        for (int n = 0; n < 17; ++n) {
            engines.emplace_back(createJavaScriptEngine(text.c_str()));
            engines.back()->registerFunction("send", 3, sendNative, nullptr);
            engines.back()->callFunction("handler1", 0, nullptr, true);
        }
        state.counters["added_resident_MB"] = process_usage::residentMb() - before;
    }
}
BENCHMARK(BM_V8SeventeenEnginesResident)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
