#pragma once

// Counts every heap allocation of the program, the C libraries' own (Cairo, Pango, GLib) included,
// by standing in for malloc, calloc and realloc in front of the C library's. Several source files
// of a program may include it: the stand-ins are weak definitions, of which the program keeps one.
// Sanitizer builds keep their own allocator and count nothing.

#include <atomic>
#include <cstddef>

namespace counting_malloc {
inline std::atomic<long> calls{0};
// The calling thread's own calls, for benchmarks whose other threads allocate meanwhile.
inline thread_local long threadCalls = 0;
}

#if !defined(NORVIK_SANITIZED)

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* memory, size_t size);

extern "C" __attribute__((weak)) void* malloc(size_t size)
{
    counting_malloc::calls.fetch_add(1, std::memory_order_relaxed);
    ++counting_malloc::threadCalls;
    return __libc_malloc(size);
}

extern "C" __attribute__((weak)) void* calloc(size_t count, size_t size)
{
    counting_malloc::calls.fetch_add(1, std::memory_order_relaxed);
    ++counting_malloc::threadCalls;
    return __libc_calloc(count, size);
}

extern "C" __attribute__((weak)) void* realloc(void* memory, size_t size)
{
    counting_malloc::calls.fetch_add(1, std::memory_order_relaxed);
    ++counting_malloc::threadCalls;
    return __libc_realloc(memory, size);
}

#endif
