/*
 * Turns a stream of float samples into a musical key. feed copies samples into a byte ring,
 * complete segments are drawn from it in batches, projected onto the pitch kernels and accumulated
 * in the model, and after each segment debugKeyScores refreshes the running result. The order is
 * start, any number of feed calls, then getResult, which consumes the model and the result, so
 * another pass needs another start. analyzeSegment does the same projection for a single segment
 * without the ring.
 */
#include "dsp/analysis/ZBKeyDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "common/ZBLogging.h"
#include "dsp/analysis/PitchKernelBank.h"

namespace {

constexpr int kSegment = PitchKernelBank::segmentLength;

void logLine(const char* text)
{
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    ZBLogging::getInstance()->log(nullptr, 0, nullptr, "%s", text);
}

struct ScoredKey {
    const MusicalKey* key;
    double probability;
};

// Sort key that puts not-a-number probabilities (filters still empty) first, so the ordering
// stays well defined.
double sortValue(double probability)
{
    // A not-a-number value compares false with everything, which would break the ordering the sort
    // relies on; minus infinity puts it below every real probability.
    return std::isnan(probability) ? -INFINITY : probability;
}

} // namespace

void analyzeSegment(const float* samples, int step, int sampleRate, double profile[12], KeyModel* model,
                    double scratch[12])
{
    // A step below 1 returns before the profile is cleared, so the caller's array keeps its old
    // contents.
    if (step < 1)
        return;
    for (int n = 0; n < 12; ++n)
        profile[n] = 0.0;
    try {
        std::vector<float> work(kSegment);
        for (int k = 0; k < kSegment; ++k)
            work[k] = samples[static_cast<size_t>(k) * step];
        const PitchKernelBank& bank = PitchKernelBank::get(sampleRate / 2);
        for (int o = 0; o < PitchKernelBank::octaveCount; ++o) {
            for (int n = 0; n < 12; ++n) {
                double sum = 0.0;
                for (int k = 0; k < kSegment; ++k)
                    sum += work[k] * bank.value(o, k, n);
                scratch[n] = sum;
            }
            // The absolute value is taken per octave, after the signed sum over the samples.
            // Octaves therefore add up in the profile and cannot cancel each other.
            for (int n = 0; n < 12; ++n)
                profile[n] += std::fabs(scratch[n]);
        }
    } catch (const std::exception&) {
        logLine("analyzeSegment(): error");
        return;
    }
    // The weight is the segment's duration in seconds: 8192 / 44100 is about 0.186. After an
    // exception this line is not reached, so the model never receives a partial profile.
    model->accumulate(profile, static_cast<double>(kSegment) / sampleRate);
}

std::unique_ptr<KeyDetectionResult> debugKeyScores(const KeyModel* model)
{
    const auto& filters = model->getFilters();
    if (filters.empty())
        return nullptr;
    std::vector<ScoredKey> pairs;
    double largest = 0.0;
    // Starts far above any probability, so the first one compared replaces it.
    double smallest = 10000000000000.0;
    double sum = 0.0;
    try {
        pairs.reserve(filters.size() * 12);
        for (const auto& filter : filters) {
            const auto set = filter->getProbabilitySet();
            for (int t = 0; t < 12; ++t) {
                const double p = set->probabilities[t];
                pairs.push_back({&musicalKeyFromPitchClass(t, set->major), p});
                if (p > largest)
                    largest = p;
                if (p < smallest)
                    smallest = p;
                sum += p;
            }
        }
    } catch (const std::exception&) {
        logLine("debugKeyScores(): error creating debug output");
        return nullptr;
    }
    const double mean = sum / (12.0 * static_cast<double>(filters.size()));
    // Places the mean within the range of probabilities: with largest 0.5, mean 0.2 and smallest
    // 0.1 this is 0.3 / 0.4 = 0.75. A clear winner over many low values comes close to 1.
    double accuracy = (largest - mean) / (largest - smallest);
    // The negated test also catches not-a-number, which arises when all probabilities are equal (0
    // / 0) or when one of them is not a number and spoils the sum.
    if (!(accuracy >= 0.0))
        accuracy = 0.0;
    if (accuracy > 1.0)
        accuracy = 1.0;
    // Of equal probabilities the pair of the later filter wins.
    std::stable_sort(pairs.begin(), pairs.end(), [](const ScoredKey& a, const ScoredKey& b) {
        return sortValue(a.probability) < sortValue(b.probability);
    });
    auto result = std::make_unique<KeyDetectionResult>();
    const ScoredKey& best = pairs.back();
    result->secondKey = &MusicalKey::none();
    // A top probability of exactly 0 means there is no evidence for any key, so no key is
    // reported.
    if (best.probability == 0.0) {
        result->bestKey = &MusicalKey::none();
        result->accuracy = 0.0;
    } else {
        result->bestKey = best.key;
        result->accuracy = accuracy;
    }
    return result;
}

ZBKeyDetector::ZBKeyDetector()
    : ringData(kRingBytes), gather(kSegment), segments(static_cast<size_t>(PitchKernelBank::maxBatch) * kSegment)
{
}

ZBKeyDetector::~ZBKeyDetector() = default;

bool ZBKeyDetector::start(int analysisSamples, int rate)
{
    active = false;
    // A rate below 2 would make the halved rate passed to the kernel bank 0 or negative, so 44100
    // replaces it.
    sampleRate = rate >= 2 ? rate : 44100;
    announcedSeconds = static_cast<double>(analysisSamples) / sampleRate;
    readPosition = 0;
    writePosition = 0;
    // The free count tells a full ring from an empty one; the two positions are equal in both
    // cases.
    freeBytes = kRingBytes;
    result = std::make_unique<KeyDetectionResult>();
    elapsed = 0.0;
    std::fill(std::begin(segmentProfile), std::end(segmentProfile), 0.0);
    std::fill(std::begin(scratchProfile), std::end(scratchProfile), 0.0);
    segmentMilliseconds = static_cast<double>(kSegment) / sampleRate * 1000.0;
    model = std::make_unique<KeyModel>();
    halfway = false;
    return true;
}

bool ZBKeyDetector::writeRing(const void* source, int length)
{
    if (length < 1 || length > freeBytes)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(source);
    // A write that crosses the end is split. At position 350000 a write of 4000 bytes puts 2800 at
    // the end and 1200 at the start, and the position becomes 1200.
    const int first = std::min(length, kRingBytes - writePosition);
    memcpy(&ringData[writePosition], bytes, first);
    memcpy(&ringData[0], bytes + first, length - first);
    writePosition = (writePosition + length) % kRingBytes;
    freeBytes -= length;
    return true;
}

// Does not check the fill level: the caller must have made sure that length bytes are buffered.
void ZBKeyDetector::readRing(void* destination, int length)
{
    auto* bytes = static_cast<uint8_t*>(destination);
    const int first = std::min(length, kRingBytes - readPosition);
    memcpy(bytes, &ringData[readPosition], first);
    memcpy(bytes + first, &ringData[0], length - first);
    readPosition = (readPosition + length) % kRingBytes;
    freeBytes += length;
}

int ZBKeyDetector::feed(const float* samples, int frames, int step)
{
    // The model is also null after getResult, so samples fed between two passes are ignored but
    // still reported as taken.
    if (!model) // no start yet
        return frames;
    active = true;
    if (step <= 1) {
        writeRing(samples, frames * 4);
    } else {
        for (int done = 0; done < frames;) {
            const int chunk = std::min(kSegment, frames - done);
            for (int i = 0; i < chunk; ++i)
                gather[i] = samples[static_cast<size_t>(done + i) * step];
            writeRing(gather.data(), chunk * 4);
            done += chunk;
        }
    }
    analyzeBufferedSegments();
    return frames;
}

// The segments waiting in the ring are projected together (the kernels are read once for all of
// them), then handed to the model one by one in order, exactly as if analysed one at a time.
void ZBKeyDetector::analyzeBufferedSegments()
{
    // An incomplete segment stays in the ring for the next call. From an empty ring, 44100 samples
    // (176400 bytes) give five segments and leave 12560 bytes.
    while (kRingBytes - freeBytes >= kSegmentBytes) {
        const float* batch[PitchKernelBank::maxBatch];
        double profiles[PitchKernelBank::maxBatch][12];
        int count = 0;
        while (count < PitchKernelBank::maxBatch && kRingBytes - freeBytes >= kSegmentBytes) {
            float* segment = &segments[static_cast<size_t>(count) * kSegment];
            readRing(segment, kSegmentBytes);
            batch[count++] = segment;
        }
        bool projected = true;
        try {
            PitchKernelBank::get(sampleRate / 2).project(batch, count, profiles);
        } catch (const std::exception&) {
            logLine("analyzeSegment(): error");
            // The batch then adds nothing to the model, but its time still counts below, so the
            // midpoint does not shift.
            projected = false;
        }
        for (int s = 0; s < count; ++s) {
            if (projected) {
                std::copy(std::begin(profiles[s]), std::end(profiles[s]), segmentProfile);
                model->accumulate(segmentProfile, static_cast<double>(kSegment) / sampleRate);
            }
            elapsed += segmentMilliseconds / 1000.0;
            // Scores are taken before the model may be replaced, so the midpoint segment is still
            // scored with the old evidence.
            if (auto scores = debugKeyScores(model.get())) {
                result->bestKey = scores->bestKey;
                result->accuracy = scores->accuracy;
            }
            // With 441000 samples announced at 44100 Hz, 27 segments make about 5.016 s, the first
            // time past half of 10 s, so the new model starts with segment 28. The flag limits
            // this to once per pass.
            if (!halfway && 2.0 * elapsed > announcedSeconds) {
                halfway = true;
                model = std::make_unique<KeyModel>();
            }
        }
    }
}

bool ZBKeyDetector::getResult(char* text, int size, bool verbose)
{
    if (size > 0)
        text[0] = '\0';
    // Only feed sets active, and only when a model exists, so the model can be used without a null
    // check from here on.
    if (!active)
        return false;
    if (model->getElapsed() > 0.0)
        model->finish();
    const MusicalKey* best = &MusicalKey::none();
    const MusicalKey* second = &MusicalKey::none();
    double accuracy = 0.01;
    if (!model->isEmpty()) {
        accuracy = result->accuracy;
        if (auto scores = debugKeyScores(model.get())) {
            best = scores->bestKey;
            // The lower of the running and the finished accuracy is reported: 0.6 and 0.45 give
            // 0.45. A running accuracy of 0 is passed over, since it would always win the minimum.
            accuracy = result->accuracy == 0.0 ? scores->accuracy : std::min(result->accuracy, scores->accuracy);
        }
    }
    char bestText[16];
    char secondText[16];
    best->toText(bestText);
    second->toText(secondText);
    if (size > 0) {
        if (verbose)
            snprintf(text, size, "[key: %s->%s, accuracy: %f]", bestText, secondText, accuracy);
        else
            snprintf(text, size, "%s", bestText);
    }
    result.reset();
    model.reset();
    active = false;
    return true;
}
