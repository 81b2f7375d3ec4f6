#pragma once

#include <cstdint>
#include <cstdio>
#include <new>

// Length change of a ring-buffer line that keeps what the line holds. zeroStep runs the old line
// one step with zero input and returns the value read; the oldest samples are dropped when the
// line shrinks, zeros lead when it grows. On allocation failure the line stays as it was.
// carryLine writes the carried content into fresh, a zeroed array of newLength samples.
template <typename ZeroStep>
void carryLine(float* fresh, const float* buffer, int32_t old, int32_t newLength, ZeroStep&& zeroStep)
{
    if (old > 0 && buffer != nullptr) {
        if (newLength >= old) {
            for (int32_t i = 0; i < old; ++i)
                fresh[newLength - old + i] = zeroStep();
        } else {
            for (int32_t i = 0; i < old - newLength; ++i)
                zeroStep();
            for (int32_t i = 0; i < newLength; ++i)
                fresh[i] = zeroStep();
        }
    }
}

template <typename ZeroStep>
void resizeLine(float*& buffer, int32_t& length, int32_t& position, int32_t newLength, const char* name, ZeroStep&& zeroStep)
{
    float* fresh = new (std::nothrow) float[static_cast<size_t>(newLength)]();
    if (fresh == nullptr) {
        std::fprintf(stderr, "%s::setsize(%ld) bad_alloc\n", name, static_cast<long>(newLength));
        throw std::bad_alloc();
    }
    carryLine(fresh, buffer, length, newLength, zeroStep);
    delete[] buffer;
    buffer = fresh;
    position = 0;
    length = newLength;
}
