#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/analysis/KeyDetectionResult.h"
#include "dsp/analysis/KeyModel.h"

// Estimates the key of a track (twelve tonics, major or minor) from mono PCM. The audio is cut
// into segments of 8192 samples; each segment's pitch-class profile feeds six mode filters. Only
// the audio after the midpoint of the announced length decides: at the midpoint the evidence
// gathered so far is dropped and a fresh model starts.
//
// One thread at a time (the thread running its front end's analysis pass).
class ZBKeyDetector {
public:
    ZBKeyDetector();
    ~ZBKeyDetector();

    // Starts a pass over analysisSamples samples at sampleRate (44100 from the front end).
    bool start(int analysisSamples, int sampleRate);
    // Buffers the samples (16-bit scale) and analyses every complete segment. step 1 takes every
    // sample; a larger step takes the first sample of each frame of step samples. At most 88200
    // samples may be buffered at once: a call that does not fit is dropped whole (the front end's
    // blocks of at most 44100 samples always fit). Returns frames.
    int feed(const float* samples, int frames, int step);
    // Ends the pass and writes the best key's text ("A" … "G#", "Am" … "G#m", "" for no key) or,
    // when verbose, "[key: Am->, accuracy: 0.734512]" into text (size bytes, terminated). False,
    // with an empty text, when nothing was fed since start.
    bool getResult(char* text, int size, bool verbose);

    ZBKeyDetector(const ZBKeyDetector&) = delete;
    ZBKeyDetector& operator=(const ZBKeyDetector&) = delete;

private:
    static constexpr int kRingBytes = 352800; // two seconds of mono float samples at 44100 Hz
    static constexpr int kSegmentBytes = 8192 * 4;

    bool writeRing(const void* source, int length);
    void readRing(void* destination, int length);
    void analyzeBufferedSegments();

    bool active = false;
    bool halfway = false;
    int sampleRate = 44100;
    double announcedSeconds = 0.0;
    double segmentMilliseconds = 0.0;
    double elapsed = 0.0;
    double segmentProfile[12] = {};
    double scratchProfile[12] = {};
    std::unique_ptr<KeyModel> model;
    std::unique_ptr<KeyDetectionResult> result;

    // Byte ring of buffered samples.
    std::vector<uint8_t> ringData;
    int readPosition = 0;
    int writePosition = 0;
    int freeBytes = kRingBytes;

    std::vector<float> gather;   // step > 1: every step-th sample of a chunk
    std::vector<float> segments; // complete segments taken out of the ring, analysed as one batch
};

// Analyses 8192 samples (every step-th from the first) and adds their pitch-class profile to the
// model. profile receives the segment's profile, scratch is working storage.
void analyzeSegment(const float* samples, int step, int sampleRate, double profile[12], KeyModel* model,
                    double scratch[12]);

// The model's current best key and accuracy, or null when the model has no filters. The model is
// not changed.
std::unique_ptr<KeyDetectionResult> debugKeyScores(const KeyModel* model);
