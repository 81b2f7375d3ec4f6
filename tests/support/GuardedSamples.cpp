/*
 * Places a float array right against an inaccessible page, so touching the sample just past the
 * end faults at once.
 */
#include "tests/support/GuardedSamples.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

GuardedSamples::GuardedSamples(size_t count) : count(count)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = count * sizeof(float);
    // Rounds up to whole pages; one more is added as the guard.
    const size_t dataPages = (bytes + page - 1) / page;
    mappedBytes = (dataPages + 1) * page;
    mapping = mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::bad_alloc();
    char* guard = static_cast<char*>(mapping) + dataPages * page;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        munmap(mapping, mappedBytes);
        throw std::bad_alloc();
    }
    // With 4096-byte pages, 100 floats start at byte 3696 and end at the guard.
    first = reinterpret_cast<float*>(guard - bytes);
}

GuardedSamples::~GuardedSamples() { munmap(mapping, mappedBytes); }
