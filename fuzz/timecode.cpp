// Timecode decoding: the bytes as a live input's stereo blocks (16-bit samples, or raw floats with
// infinities and NaNs when the first byte is odd) fed block by block, in sizes from the second
// byte, to one analyzer. Whatever the signal, the speed stays finite and within what the carrier
// allows, the direction is 0 or 1, the values are -1 or 13-bit, and nothing past the block given
// (or past the largest block) is touched.

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/engine/ZBTimecodeAnalyzer.h"
#include "fuzz/support/FuzzSupport.h"

namespace {

constexpr float kGuard = 12345.0f;
constexpr int kGuardFrames = 8;
// The fastest carrier the analyzer can see: a crossing at every frame.
constexpr double kFastest = ZBTimecodeAnalyzer::kCarrierPeriod / 2.0;

void checkState(const ZBTimecodeAnalyzer& analyzer, double speed)
{
    FUZZ_CHECK(std::isfinite(speed) && std::fabs(speed) <= kFastest, "a speed out of range");
    FUZZ_CHECK(speed == analyzer.getSpeed(), "the speed returned is not the one kept");
    FUZZ_CHECK(analyzer.getDirection() == 0 || analyzer.getDirection() == 1, "a direction out of range");
    for (int value : {analyzer.getValue(), analyzer.getPreviousValue()})
        FUZZ_CHECK(value >= -1 && value < (1 << 13), "a value out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const bool rawFloats = data[0] & 1;
    // 0 stands for a block longer than the analyzer takes at once.
    const int blockFrames = data[1] == 0 ? ZBTimecodeAnalyzer::kMaxFrames + 100 : data[1] * 17;
    std::vector<float> samples;
    if (rawFloats) {
        samples.resize((size - 2) / sizeof(float));
        if (!samples.empty())
            std::memcpy(samples.data(), data + 2, samples.size() * sizeof(float));
    } else {
        for (size_t i = 2; i + 1 < size; i += 2) {
            int16_t sample;
            std::memcpy(&sample, data + i, 2);
            samples.push_back(float(sample) / 32768.0f);
        }
    }

    ZBTimecodeAnalyzer analyzer;
    const size_t totalFrames = samples.size() / 2;
    // Loop the input so that sync words spread over many blocks are reached.
    for (int round = 0; round < 3; ++round) {
        for (size_t start = 0; start < totalFrames; start += size_t(blockFrames)) {
            const int frames = int(std::min<size_t>(size_t(blockFrames), totalFrames - start));
            std::vector<float> block(size_t(frames + kGuardFrames) * 2, kGuard);
            std::memcpy(block.data(), samples.data() + start * 2, size_t(frames) * 2 * sizeof(float));
            checkState(analyzer, analyzer.analyze(block.data(), frames));
            const int touched = std::min(frames, ZBTimecodeAnalyzer::kMaxFrames);
            for (size_t i = size_t(touched) * 2; i < block.size(); ++i) {
                const float original = i < size_t(frames) * 2 ? samples[start * 2 + i] : kGuard;
                FUZZ_CHECK(std::memcmp(&block[i], &original, sizeof(float)) == 0,
                           "a sample past the block was changed");
            }
        }
    }
    return 0;
}
