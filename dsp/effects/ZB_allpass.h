#pragma once

#include <cstdint>

// A Schroeder allpass in the form the reverb kernel uses. Must be sized before the first process.
class ZB_allpass {
public:
    ZB_allpass() = default;
    ~ZB_allpass();
    ZB_allpass(const ZB_allpass&) = delete;
    ZB_allpass& operator=(const ZB_allpass&) = delete;

    // Keeps pending samples, carried over by the canonical allpass recurrence; below 1 ignored.
    void setsize(int32_t newLength);
    void clear();
    void setFeedback(float value) { feedback = value; }

    float process(float x)
    {
        const float b = buffer[position];
        buffer[position] = x + b * feedback;
        if (++position >= length)
            position = 0;
        return b - x;
    }

    int32_t getLength() const { return length; }

private:
    float feedback = 0.0f;
    float* buffer = nullptr;
    int32_t length = 0;
    int32_t position = 0;
};
