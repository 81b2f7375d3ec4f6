#pragma once

// First-order IIR section, transposed direct form II.
class ZB_firstorder {
public:
    void setLowpass(float fc, float fs); // bilinear design
    float process(float x)
    {
        const float y = b1 * x + state;
        state = b2 * x + a2 * y;
        return y;
    }
    void clear() { state = 0.0f; }

    float a2 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float state = 0.0f;
};
