#pragma once

// Replaces the program's allocation functions with ones that count, so a benchmark can read off
// how much a piece of code allocates. Include from exactly one source file of a program.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace counting_allocator {

inline std::atomic<size_t> bytes{0};
inline std::atomic<size_t> calls{0};

}  // namespace counting_allocator

void* operator new(size_t size)
{
    counting_allocator::bytes.fetch_add(size, std::memory_order_relaxed);
    counting_allocator::calls.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

// The replaced new takes its memory from malloc, so free is the matching release; GCC cannot
// see that through the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop
