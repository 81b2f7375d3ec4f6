#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include <v8.h>

// The memory of the scripts' array buffers and typed arrays. It lives outside V8's heap and so
// outside its limit; this allocator counts it and holds it to a cap of its own. Past the cap an
// allocation is refused (the script sees a RangeError) and stop is called, which ends the
// running call (V8's TerminateExecution).
//
// Part of the V8 module. Threads: any; V8 frees backing stores from its own threads too.
class ZBScriptArrayBufferAllocator final : public v8::ArrayBuffer::Allocator {
public:
    ZBScriptArrayBufferAllocator(size_t limitBytes, std::function<void()> stop);

    void* Allocate(size_t length) override;
    void* AllocateUninitialized(size_t length) override;
    void Free(void* data, size_t length) override;

    size_t getAllocatedBytes() const { return allocated.load(std::memory_order_relaxed); }
    size_t getLimitBytes() const { return limitBytes; }
    // Whether an allocation was refused since the last call.
    bool takeRefusal() { return refused.exchange(false); }

private:
    // Counts length in, or refuses it when it would pass the cap.
    bool reserve(size_t length);

    const size_t limitBytes;
    const std::function<void()> stop;
    std::atomic<size_t> allocated{0};
    std::atomic<bool> refused{false};
};
