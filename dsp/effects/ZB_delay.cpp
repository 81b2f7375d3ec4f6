/*
 * Resizes a delay line in one of two ways. After reserve(), the new content is built in a second
 * array and the two are swapped; without a reservation, or past it, resizeLine does the work.
 */
#include "dsp/effects/ZB_delay.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "dsp/effects/ZBReverbLine.h"

ZB_delay::~ZB_delay()
{
    delete[] buffer;
    delete[] spare;
}

void ZB_delay::reserve(int32_t newCapacity)
{
    // Accepted only on an empty line with no reservation, so a second call cannot replace the
    // arrays.
    if (newCapacity <= 0 || length != 0 || capacity != 0)
        return;
    delete[] buffer;
    buffer = new float[static_cast<size_t>(newCapacity)]();
    spare = new float[static_cast<size_t>(newCapacity)]();
    capacity = newCapacity;
}

void ZB_delay::setsize(int32_t newLength)
{
    std::fprintf(stderr, "delay::setsize(%ld)\n", static_cast<long>(newLength));
    if (capacity > 0 && newLength <= capacity) {
        if (newLength <= 0) {
            length = position = 0;
            return;
        }
        // After an earlier swap this array still holds old samples.
        std::memset(spare, 0, static_cast<size_t>(newLength) * sizeof(float));
        // process() reads the old buffer through the old length and position, so these change only
        // afterwards.
        carryLine(spare, buffer, length, newLength, [this] { return process(0.0f); });
        std::swap(buffer, spare);
        length = newLength;
        position = 0;
        return;
    }
    if (capacity > 0) { // past the reservation: back to plain allocation
        delete[] spare;
        spare = nullptr;
        capacity = 0;
    }
    if (newLength <= 0) {
        delete[] buffer;
        buffer = nullptr;
        length = 0;
        position = 0;
        return;
    }
    resizeLine(buffer, length, position, newLength, "delay", [this] { return process(0.0f); });
}

void ZB_delay::clear()
{
    if (buffer == nullptr || length == 0)
        return;
    std::memset(buffer, 0, static_cast<size_t>(length) * sizeof(float));
    position = 0;
}
