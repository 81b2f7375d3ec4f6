#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/effects/ZBGainAnalysis.h"
#include "dsp/effects/ZBLargeBuffers.h"
#include "dsp/effects/ZBMonoGainRun.h"

class ZBKeyDetector;
class ZBLevelEnvelope;
struct ZBSectionCascadeJob;

// The detection front end and the base of the BPM detectors. A driver feeds a track in blocks of
// at most one second (44100 frames) of interleaved 16-bit or float samples with 1 to 8 channels;
// each block is downmixed to mono, turned into onset-envelope values by the detector, measured
// for loudness and, when asked, handed to the key detector. finishAnalysis then estimates tempo
// and beats over the whole envelope.
//
// Envelopes hold one value per 100 frames (441 per second); a driver advances its envelope
// position by 441 per block. A detector belongs to one thread at a time (the deck's loading
// worker or the "analyze" thread) and takes no locks; nothing allocates per block.
//
// A pass: startAnalysis → feedInt16 / feedFloat per block → finishAnalysis; the getters then
// return the pass's results until the next startAnalysis. The detectors carry state from one
// pass to the next (see the default detector's sample ring).
class ZBAudioDetection {
public:
    static constexpr int maxBlockFrames = 44100;

    explicit ZBAudioDetection(bool smoothEnvelope);
    virtual ~ZBAudioDetection();

    virtual void emptyHook() {}

    // Starts a pass over trackFrames frames. keyFrames > 0 turns key analysis on for that many
    // frames; a negative keyFrames means the whole track; 0 turns it off.
    virtual void startAnalysis(int trackFrames, int keyFrames);
    // One block; a block of more than 44100 frames is ignored entirely. envelopeOut receives the
    // detector's envelope values for the block (none when null). keyFlag: feed the key detector.
    virtual void feedInt16(const int16_t* samples, int frames, int channels, float* envelopeOut, bool keyFlag);
    virtual void feedFloat(const float* samples, int frames, int channels, float* envelopeOut, bool keyFlag);
    // One block for the detector and for a level envelope (out1..out5 as its processInterleaved
    // takes them), with the same results as feeding each: the block is downmixed once, and the
    // low band's filter runs in the loudness filter's loop, two independent recursions side by
    // side. A block either would not take whole goes to each on its own.
    void feedInt16WithLevels(const int16_t* samples, int frames, int channels, float* envelopeOut, bool keyFlag,
                             ZBLevelEnvelope& levels, float* out1, float* out2, float* out3, float* out4, float* out5);
    void feedFloatWithLevels(const float* samples, int frames, int channels, float* envelopeOut, bool keyFlag,
                             ZBLevelEnvelope& levels, float* out1, float* out2, float* out3, float* out4, float* out5);

    // Amounts added to a stripe value at a beat and at the first beat of a bar (55 and 65 in both
    // drivers); 0 until set.
    virtual void setBeatMarkerLevels(float beat, float bar);
    // Takes beat and bar marks out of a stripe envelope.
    virtual void removeBeatMarkers(float* values, int count);
    // Marks beats[i] (envelope positions) from..to in a stripe envelope; the beat whose index i
    // gives (i mod beatsPerBar) + 1 == barBeat gets the bar level.
    virtual void addBeatMarkers(float* values, int count, int from, int to, const std::vector<int32_t>& beats,
                                int barBeat, int beatsPerBar);
    // Appends the positions of the marks in a stripe envelope; returns how many.
    virtual int findBeatMarkers(const float* values, int count, std::vector<int32_t>& out);

    // Ends the pass: gain, key, then tempo and beats. envelope: the detector envelope of count
    // values (modified in place). markers: a stripe envelope of count values that receives the
    // beat marks. *firstBeat: the first beat in envelope units (100 frames). rangeOption: -1
    // default tempo range, -2 slow, -3 fast, 50 or more a tempo. Always returns 1; a BPM of 0
    // means no tempo was found.
    virtual int finishAnalysis(float* envelope, int count, int rangeOption, float* markers, int* firstBeat);

    // Loudness gain of the last finished pass in dB.
    virtual float getGain() const { return gainDb; }
    // Key index 1..24 of the last pass, 0 when the key text named no key, -1 when none.
    virtual int getKey() const { return key; }
    virtual float getBpm() const = 0;
    virtual float getAlternativeBpm() const { return -1.0f; }
    virtual float getDetectedBpm() const = 0;
    virtual bool usesFixedBeatPeriod() const { return false; }

    // RMS of each whole group of 100 samples (smoothed when built with smoothEnvelope).
    virtual void computeEnvelope(const float* samples, int count, float* out);

    // Whether the last finished pass measured a gain: samples were fed and at least one whole
    // loudness window was complete. A driver applies getGain only when this is true.
    bool hasGain() const { return gainMeasured; }

    ZBAudioDetection(const ZBAudioDetection&) = delete;
    ZBAudioDetection& operator=(const ZBAudioDetection&) = delete;

protected:
    // The block's envelope values, loudness and key. lowBand, when given, runs in the loudness
    // filter's loop over the block's mono samples, and the two step inside the envelope's loops
    // where the detector takes them.
    void feedEnvelopeLoudnessAndKey(const float* mono, int frames, float* envelopeOut, bool keyFlag,
                                    const ZBSectionCascadeJob* lowBand);
    virtual void resetDetector() = 0;
    // loudness, when given, is the block's loudness filter, which the detector may step inside its
    // own loops (see ZBMonoGainRun); the caller finishes it afterwards.
    virtual void processEnvelope(const float* mono, int frames, float* envelopeOut,
                                 ZBMonoGainRunWithCascade* loudness) = 0;
    virtual int detectBpm(float* envelope, int count, int rangeOption, float* markers, int* firstBeat) = 0;

    int getTrackFrames() const { return trackFrames; }
    float* getWorkBuffer() { return workBuffer.data(); }

private:
    struct LevelOutputs {
        ZBLevelEnvelope* levels;
        float* out[5];
    };
    // Both joint feeding calls: a block the detector or the level envelope would not take whole
    // goes to each on its own.
    template <typename Sample>
    void feedWithLevels(const Sample* samples, int frames, int channels, float* envelopeOut, bool keyFlag,
                        const LevelOutputs& outputs);
    void finishBlock(int frames, float* envelopeOut, bool keyFlag, const LevelOutputs* levelOutputs);

    float beatMarkerLevel = 0.0f;
    float barMarkerLevel = 0.0f;
    ZBLargeVector<float> mixBuffer;
    ZBLargeVector<float> workBuffer;
    ZBLargeVector<float> loudnessBuffer; // the mono block at 16-bit scale
    bool smoothEnvelope;
    float envelopeLevel = 0.0f;
    bool samplesFed = false;
    float gainDb = 0.0f;
    bool gainTaken = false;
    bool gainMeasured = false;
    ZBGainAnalysis gainAnalysis;
    int32_t key = -1;
    bool keyEnabled = false;
    bool keyTaken = false;
    std::unique_ptr<ZBKeyDetector> keyDetector;
    int32_t trackFrames = 0;
    int32_t keyFrames = 0;
};

// The BPM detector both drivers use: the band-envelope detector when useFirstDetector is true,
// otherwise the default spectral-flux detector. Owned by the caller.
ZBAudioDetection* createBpmDetector(bool smoothEnvelope, bool useFirstDetector, bool fixedBeatPeriod);

// Downmixes frames of interleaved samples (1..8 channels) to mono; other channel counts give
// silence. Shared by the front end and the level envelope.
void downmixInt16(const int16_t* samples, int frames, int channels, float* mono);
void downmixFloat(const float* samples, int frames, int channels, float* mono);

// The sample position (44100 Hz) of the first downbeat: the beat slot of a bar whose onsets are
// strongest, from the full-band stripe envelope (count values, one per 100 frames), the tempo and
// the first beat in envelope units. A bpm of 0 or less (no tempo) gives firstBeat × 100.
double findDownbeatOffset(const float* envelope, int count, double bpm, int firstBeat, int beatsPerBar);
