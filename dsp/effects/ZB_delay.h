#pragma once

#include <cstdint>

// A ring-buffer delay of exactly length samples; length 0 passes the input through.
class ZB_delay {
public:
    ZB_delay() = default;
    ~ZB_delay();
    ZB_delay(const ZB_delay&) = delete;
    ZB_delay& operator=(const ZB_delay&) = delete;

    // Keeps pending samples across the change; 0 or less makes the line a pass-through.
    void setsize(int32_t newLength);
    // Sizes the line's memory once for lengths up to capacity, so that later setsize calls within
    // it allocate nothing (and a length of 0 keeps the memory). Call on an empty line.
    void reserve(int32_t capacity);
    void clear();

    float process(float x)
    {
        if (length == 0)
            return x;
        const float y = buffer[position];
        buffer[position] = x;
        if (++position >= length)
            position = 0;
        return y;
    }

    int32_t getLength() const { return length; }

private:
    float* buffer = nullptr;
    int32_t length = 0;
    int32_t position = 0;
    float* spare = nullptr; // second reserved array: the carried content is built in it
    int32_t capacity = 0;
};
