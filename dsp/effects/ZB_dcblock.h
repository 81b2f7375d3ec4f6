#pragma once

// First-order DC blocker; the gain puts the -3 dB point at the cutoff.
class ZB_dcblock {
public:
    void setCutoff(float fc, float fs);
    float process(float x)
    {
        const float y = x - lastInput + gain * lastOutput;
        lastInput = x;
        lastOutput = y;
        return y;
    }
    void clear() { lastInput = lastOutput = 0.0f; }
    float getGain() const { return gain; }

private:
    float gain = 0.9999f;
    float lastInput = 0.0f;
    float lastOutput = 0.0f;
};
