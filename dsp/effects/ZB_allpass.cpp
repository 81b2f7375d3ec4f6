/*
 * Manages the memory of the allpass line, whose per-sample step is in the header.
 */
#include "dsp/effects/ZB_allpass.h"

#include <cstdio>
#include <cstring>

#include "dsp/effects/ZBReverbLine.h"

ZB_allpass::~ZB_allpass()
{
    if (buffer != nullptr && length != 0)
        delete[] buffer;
}

void ZB_allpass::setsize(int32_t newLength)
{
    std::fprintf(stderr, "allpass::setsize(%ld)\n", static_cast<long>(newLength));
    if (newLength < 1)
        return;
    // Drains the old line with its own recurrence instead of process(): at feedback 0.5 a stored 1
    // yields 0.75 and leaves 0.5 behind.
    resizeLine(buffer, length, position, newLength, "allpass", [this] {
        const float b = buffer[position];
        const float t = feedback * b;
        buffer[position] = t;
        if (++position >= length)
            position = 0;
        return b - feedback * t;
    });
}

void ZB_allpass::clear()
{
    if (buffer == nullptr)
        return;
    std::memset(buffer, 0, static_cast<size_t>(length) * sizeof(float));
    position = 0;
}
