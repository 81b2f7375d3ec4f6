#pragma once

#include "dsp/analysis/ZBAudioDetection.h"
#include "dsp/effects/ZBStereoCutoffFilter.h"

// The first BPM detector, selectable in place of the default one. Its envelope is a narrow band
// (132 to 215 Hz) taken every 100 samples; its tempo comes from the windowed autocorrelation
// search and a search over whole-sample periods; its beats come from walkers that follow the
// strongest onsets forwards and backwards from the strongest onset of the track, re-estimating
// the period as they go and splitting the track into sections where the beat is lost. The
// first-beat result is always 0. The filter histories run on from one track into the next.
class ZBAudioDetectionZembra : public ZBAudioDetection {
public:
    explicit ZBAudioDetectionZembra(bool smoothEnvelope);
    ~ZBAudioDetectionZembra() override;

    void emptyHook() override {}
    float getBpm() const override { return bpm; }
    float getDetectedBpm() const override { return bpm; }

protected:
    void resetDetector() override {}
    void processEnvelope(const float* mono, int frames, float* envelopeOut,
                         ZBMonoGainRunWithCascade* loudness) override;
    int detectBpm(float* envelope, int count, int rangeOption, float* markers, int* firstBeat) override;

private:
    struct Walk {
        double total = 0.0;
        float tempo = -1.0f;
        long split = -1;
    };

    float estimateTempo(float* envelope, int count, int rangeOption, float* markers);
    void placeSection(const float* e, int count, float tempo, float start, float end, float* tempoOut,
                      float* markers);
    Walk walkForward(const float* e, int count, float tempo, float from, float end, float peak, bool mark,
                     float* markers);
    Walk walkBackward(const float* e, int count, float tempo, float from, float start, float peak, bool mark,
                      float* markers);

    ZBStereoCutoffFilter lowPassFilter;
    ZBStereoCutoffFilter highPassFilter;
    float bpm = 0.0f;
    double smoothingWeights[66];
    double walkTempoSum = 0.0;
    int32_t walkTempoCount = 0;
};
