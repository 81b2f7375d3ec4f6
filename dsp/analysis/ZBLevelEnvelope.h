#pragma once

#include <cstdint>

#include "dsp/effects/ZBLargeBuffers.h"
#include "dsp/effects/ZBSectionCascade.h"

// Five level envelopes of a track for the waveform stripe, one value per 100 samples: 1 full
// band, 2 low (below 200 Hz), 3 mid (400 Hz to 4 kHz), 4 high (above 6.4 kHz), 5 outer (low and
// high together). The band filters keep their history from block to block, so a track is
// filtered as one continuous signal. One thread at a time; nothing allocates per block.
class ZBLevelEnvelope {
public:
    // capacity: the largest block in frames (44100 in both drivers). smooth1..5: smoothing of
    // each envelope.
    ZBLevelEnvelope(int capacity, bool smooth1, bool smooth2, bool smooth3, bool smooth4, bool smooth5);

    // Downmix interleaved frames (1..8 channels; frames ≤ capacity), then processMono.
    void processInterleavedInt16(const int16_t* samples, int frames, int channels, float* out1, float* out2,
                                 float* out3, float* out4, float* out5);
    void processInterleaved(const float* samples, int frames, int channels, float* out1, float* out2, float* out3,
                            float* out4, float* out5);
    // Each non-null output receives frames / 100 values; a null output skips its band, filter
    // included. Samples past the last whole group of 100 are filtered but give no value.
    void processMono(const float* samples, int frames, float* out1, float* out2, float* out3, float* out4,
                     float* out5);

    // The low band for a caller that runs its filter inside a loop of its own (beside the
    // loudness filter, see ZBAudioDetection::feedInt16WithLevels): the job filters the mono
    // samples into the envelope's band buffer; once it has run over all frames (≤ capacity),
    // writeLowBand writes the band's frames / 100 values, as processMono would have.
    ZBSectionCascadeJob lowBandJob(const float* samples);
    void writeLowBand(int frames, float* out2);

    int getCapacity() const { return capacity; }
    // Largest value written since the last reset.
    float getPeak() const { return peak; }
    // Zeroes the filter histories, the smoothing levels and the peak (at the start of a track).
    void reset();

private:
    void writeLevels(const float* signal, int groups, int band, float* out);

    int32_t capacity;
    ZBLargeVector<float> mixBuffer;
    ZBLargeVector<float> bandBuffer;
    float lowHistory[4] = {};
    float midHistory[8] = {};
    float highHistory[4] = {};
    float outerHistory[8] = {};
    bool smooth[5];
    float level[5] = {};
    float peak = 0.0f;
};
