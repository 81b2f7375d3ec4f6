#pragma once

#include <cstddef>

// Samples whose last one ends where readable memory ends: the page after it is mapped without
// access, so code that reads past the end faults on every run, in any build, and not only now
// and then (as it does with an ordinary heap block, whose neighbour is usually readable). The
// samples start zeroed. Not copyable.
class GuardedSamples {
public:
    explicit GuardedSamples(size_t count);
    ~GuardedSamples();
    GuardedSamples(const GuardedSamples&) = delete;
    GuardedSamples& operator=(const GuardedSamples&) = delete;

    float* data() { return first; }
    const float* data() const { return first; }
    size_t size() const { return count; }
    float& operator[](size_t i) { return first[i]; }

private:
    void* mapping = nullptr;
    size_t mappedBytes = 0;
    float* first = nullptr;
    size_t count = 0;
};
