#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "codecs/ZBDecoderManager.h"
#include "common/ZBString.h"

class ZBAudioDetection;
class ZBLevelEnvelope;

// Analyses whole audio files away from the decks: decodes a file in one-second blocks, measures
// tempo, downbeat, loudness gain and duration, writes the track's waveform stripe and stores the
// results in the library. The shell's "analyze" thread owns one job and hands it queued paths;
// several jobs can run on several threads, each with its own decoder and detector.
class ZBTrackAnalysisJob {
public:
    static constexpr int kRate = 44100;
    static constexpr int kBlockFrames = 44100;
    // 20 minutes and 1 second: longer files (mixes, recordings) are not analysed.
    static constexpr int kMaxFrames = 52964100;
    static constexpr int kDecoderOwner = 30;

    // useFirstDetector picks the band-envelope detector; fixedBeatPeriod goes to the default one.
    // stopFlag (may be null) is checked before each block: when it is raised the file is given up
    // and nothing is stored (the shell raises it when shutting down).
    ZBTrackAnalysisJob(const ZBString& stripesFolder, bool useFirstDetector, bool fixedBeatPeriod,
                       const std::atomic<bool>* stopFlag = nullptr);
    ~ZBTrackAnalysisJob();

    ZBTrackAnalysisJob(const ZBTrackAnalysisJob&) = delete;
    ZBTrackAnalysisJob& operator=(const ZBTrackAnalysisJob&) = delete;

    // With detectKey a pass also finds the track's key over the whole file and stores it when
    // the track has none yet, or always with overwriteKey. Read at the start of each file.
    void setKeyOptions(bool detectKey, bool overwriteKey);

    // Analyses one file and updates its library record (trackId: the record's id when the caller
    // knows it, else -1). False when the file does not open (logged: it may have gone since it
    // was queued); empty or too long files are skipped silently.
    bool analyzeFile(const ZBString& path, int32_t trackId = -1);

    // The job's decoder (tests add their own decoders; the benchmark reads its lock wait).
    ZBDecoderManager& getDecoder() { return decoder; }

private:
    // Decodes every block into the three envelopes; false when the stop flag ended it.
    bool decodeInto(int frames, bool feedKey, float* detectorEnvelope, float* levelValues, float* lowValues);
    bool stopRequested() const { return stopFlag && stopFlag->load(std::memory_order_relaxed); }

    ZBString stripesFolder;
    ZBDecoderManager decoder{kDecoderOwner};
    std::unique_ptr<ZBAudioDetection> bpmDetector;
    std::unique_ptr<ZBLevelEnvelope> levelEnvelope;
    std::unique_ptr<int16_t[]> block;  // one block of interleaved 16-bit stereo, reused
    const std::atomic<bool>* stopFlag;
    bool detectKey = false;
    bool overwriteKey = false;
};
