#include "dsp/analysis/ZBTrackAnalysisJob.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/ZBLogging.h"
#include "database/ZBDatabase.h"
#include "database/ZBStripeFile.h"
#include "dsp/analysis/ZBAudioDetection.h"
#include "dsp/analysis/ZBLevelEnvelope.h"

namespace {

constexpr int kEnvelopeStep = 100;                              // frames per envelope value
constexpr int kValuesPerBlock = ZBTrackAnalysisJob::kBlockFrames / kEnvelopeStep;  // 441
constexpr float kBeatMarkerLevel = 55.0f;
constexpr float kBarMarkerLevel = 65.0f;

}  // namespace

ZBTrackAnalysisJob::ZBTrackAnalysisJob(const ZBString& stripesFolder, bool useFirstDetector, bool fixedBeatPeriod,
                                       const std::atomic<bool>* stopFlag)
    : stripesFolder(stripesFolder),
      bpmDetector(createBpmDetector(true, useFirstDetector, fixedBeatPeriod)),
      levelEnvelope(std::make_unique<ZBLevelEnvelope>(kRate, true, true, true, true, true)),
      block(std::make_unique<int16_t[]>(size_t(kBlockFrames) * 2)),
      stopFlag(stopFlag)
{
    bpmDetector->setBeatMarkerLevels(kBeatMarkerLevel, kBarMarkerLevel);
}

ZBTrackAnalysisJob::~ZBTrackAnalysisJob() = default;

void ZBTrackAnalysisJob::setKeyOptions(bool detect, bool overwrite)
{
    detectKey = detect;
    overwriteKey = overwrite;
}

bool ZBTrackAnalysisJob::decodeInto(int frames, bool feedKey, float* detectorEnvelope, float* levelValues,
                                    float* lowValues)
{
    const int blocks = frames / kBlockFrames + (frames % kBlockFrames != 0 ? 1 : 0);
    for (int i = 0; i < blocks; ++i) {
        if (stopRequested())
            return false;
        const int position = kBlockFrames * i;
        const int wanted = std::min(kBlockFrames, frames - position);
        // The manager takes a short read at the very end, so even a 1-frame last block is fed.
        const int n = decoder.readSamplesInt16(block.get(), wanted, position);
        const size_t at = size_t(kValuesPerBlock) * size_t(i);
        bpmDetector->feedInt16WithLevels(block.get(), n, 2, detectorEnvelope + at, feedKey, *levelEnvelope,
                                         levelValues + at, lowValues + at, nullptr, nullptr, nullptr);
    }
    return true;
}

bool ZBTrackAnalysisJob::analyzeFile(const ZBString& path, int32_t trackId)
{
    ZBCodecParams request;
    request.path = path;
    request.format = {kRate, 2, 32, 32, 0, false};
    if (!decoder.open(request, 1.0f)) {
        ZBLOG("error: cannot analyse '%s': the file does not open", path.toStdString().c_str());
        return false;
    }
    const int frames = request.format.frames;
    if (frames <= 0 || frames >= kMaxFrames) {
        decoder.close();
        return true;
    }
    const bool findKey = detectKey;
    const bool replaceKey = overwriteKey;

    const int points = int(std::lrint(frames * 0.01));
    // One spare value: the last short block can round one value past the count.
    std::vector<float> detectorEnvelope(size_t(points) + 1, 0.0f);
    std::vector<float> levelValues(size_t(points) + 1, 0.0f);
    std::vector<float> lowValues(size_t(points) + 1, 0.0f);
    // -1: the key detector hears the whole file.
    bpmDetector->startAnalysis(frames, findKey ? -1 : 0);
    levelEnvelope->reset();
    const bool complete =
        decodeInto(frames, findKey, detectorEnvelope.data(), levelValues.data(), lowValues.data());
    decoder.close();
    if (!complete)
        return true;

    int firstBeat = 0;
    if (bpmDetector->finishAnalysis(detectorEnvelope.data(), points, -1, lowValues.data(), &firstBeat) == 0) {
        ZBLOG("batch ended1");
        return true;
    }
    // A tempo of 0 or less means none was found (short or beatless tracks): no grid is stored
    // and nothing divides by it, but duration, gain and stripe still are.
    std::vector<TZBGridSection> grid;
    const double bpm = bpmDetector->getBpm();
    if (bpm > 0.0)
        grid.push_back({bpm, findDownbeatOffset(levelValues.data(), points, bpm, firstBeat, 4)});
    const bool gainValid = bpmDetector->hasGain();
    const float gain = gainValid ? bpmDetector->getGain() : 0.0f;
    const int durationMs = int(std::lrint(frames / 44.1));

    ZBDatabase* library = ZBDatabase::getInstance();
    TZBDatabaseTrack record;
    ZBString stripe;
    // The id only saves the name lookup; a record renamed meanwhile is found by its path.
    const bool known = (trackId >= 0 && library->findTrack(trackId, ZBString(), &record) &&
                        record.tag(TAG_FILENAME) == path) ||
                       library->findTrack(-1, path, &record);
    if (known && saveStripe(&record, stripesFolder, levelValues.data(), points))
        stripe = record.stripe;
    // A key found is stored over none, or over any with overwriting; -1 leaves the key alone.
    int32_t key = -1;
    if (findKey && bpmDetector->getKey() >= 1 && (replaceKey || !known || record.pitch_key < 1))
        key = bpmDetector->getKey();
    library->updateTrack(path, grid.empty() ? nullptr : &grid, durationMs, false, key, gainValid, gain, ZBString(),
                         0.0f, stripe);
    return true;
}
