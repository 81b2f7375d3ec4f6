#pragma once

#include <cstdint>

// A feedback comb with a one-pole low-pass in its loop. Must be sized before the first process.
class ZB_comb {
public:
    ZB_comb() = default;
    ~ZB_comb();
    ZB_comb(const ZB_comb&) = delete;
    ZB_comb& operator=(const ZB_comb&) = delete;

    // Keeps pending samples (still fed back and damped while they are carried over); below 1 ignored.
    void setsize(int32_t newLength);
    void clear();
    void setDamp(float d)
    {
        damp1 = d;
        damp2 = 1.0f - d;
    }
    void setFeedback(float value) { feedback = value; }

    float process(float x)
    {
        const float y = buffer[position];
        filterStore = filterStore * damp1 + y * damp2;
        buffer[position] = filterStore * feedback + x;
        if (++position >= length)
            position = 0;
        return y;
    }

    float getFeedback() const { return feedback; }
    int32_t getLength() const { return length; }

private:
    float* buffer = nullptr;
    float feedback = 0.0f;
    float filterStore = 0.0f;
    float damp1 = 0.0f;
    float damp2 = 1.0f;
    int32_t length = 0;
    int32_t position = 0;
};
