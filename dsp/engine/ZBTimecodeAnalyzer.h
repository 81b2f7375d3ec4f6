#pragma once

#include <memory>

class CEffect;

// Reads a timecode signal from a live input: the speed and direction of the record or CD that
// plays it, and the position values it carries.
//
// The signal: a stereo carrier with a period of 28 frames at normal speed (1575 Hz at 44100 Hz),
// the right channel a quarter period behind the left; the right channel's half-waves are
// amplitude-keyed (loud or soft) to carry code words. A code word is a sync of four half-waves
// (loud +, soft -, soft +, loud -) followed by 28 half-waves of which every second (the positive
// ones) carries a bit: 13 value bits, lowest first, then a parity bit that makes the number of
// ones even. One value step is 4480 frames of the track.
//
// Audio thread only; nothing is allocated per block.
class ZBTimecodeAnalyzer {
public:
    static constexpr int kMaxFrames = 4410;
    static constexpr int kCarrierPeriod = 28;
    static constexpr int kHistorySize = 400;

    ZBTimecodeAnalyzer();
    ~ZBTimecodeAnalyzer();
    ZBTimecodeAnalyzer(const ZBTimecodeAnalyzer&) = delete;
    ZBTimecodeAnalyzer& operator=(const ZBTimecodeAnalyzer&) = delete;

    // Processes count interleaved stereo frames in place (at most kMaxFrames; more are left
    // alone) and returns the signed speed, 1.0 being normal forward playback.
    double analyze(float* frames, int count);
    void decodeBits(const float* frames, int count, int sign);
    void findSync(int sign);

    // The last decoded value (-1: none or invalid) and the one before it.
    int getValue() const { return value; }
    int getPreviousValue() const { return previousValue; }
    double getSpeed() const { return speed; }
    int getDirection() const { return direction; }

private:
    void resetDecoder();
    void forgetReferenceLevel();
    int readWord(int first, int step) const;

    int value = -1;
    int previousValue = -1;
    // Kept for the filter an older signal chain ran here; it is never started, so it passes the
    // input unchanged.
    std::unique_ptr<CEffect> preFilter;
    int lastLeftSign = 0;
    float lastLeftSample = 0.0f;
    double speed = 1.0;
    float blockPeak = 0.0f;
    int direction = 1;
    int lastCrossing = -1;
    int lastRightSign = 0;
    float lastRightSample = 0.0f;
    float halfWavePeak = 0.0f;
    float referenceLevel = 0.0f;
    int symbols[kHistorySize] = {};
    int crossingGaps[kMaxFrames] = {};   // scratch of analyze()
    int symbolCount = 0;
};
