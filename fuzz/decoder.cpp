// The decoder manager on damaged media: each input is opened from a file and from a memory
// stream, then read at the start, in the middle, at the end and as 16-bit samples. Seeds are
// small MP3, FLAC, WAV and M4A files; the name's extension follows the content.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "codecs/ZBDecoderManager.h"
#include "codecs/ZBFFMpegSetup.h"
#include "common/ZBMemoryIStream.h"
#include "fuzz/support/FuzzSupport.h"

namespace {

constexpr int kFrames = 4096;
// The longest read, in seconds: the manager sizes its buffers by it, and a tenth of a second
// (above kFrames at 44.1 kHz) keeps each run to the work the input asks for.
constexpr float kLongestRead = 0.1f;

const char* extensionFor(const uint8_t* data, size_t size)
{
    auto startsWith = [&](size_t at, const char* magic) {
        const size_t length = std::strlen(magic);
        return size >= at + length && std::memcmp(data + at, magic, length) == 0;
    };
    if (startsWith(0, "RIFF"))
        return ".wav";
    if (startsWith(0, "fLaC"))
        return ".flac";
    if (startsWith(4, "ftyp"))
        return ".m4a";
    if (startsWith(0, "FORM"))
        return ".aiff";
    if (startsWith(0, "OggS"))
        return ".ogg";
    return ".mp3";
}

void readEverywhere(ZBDecoderManager& manager, size_t seed)
{
    const int frames = manager.getOutputFrames();
    FUZZ_CHECK(frames > 0, "an open source has no length");
    std::vector<float> samples(size_t(kFrames) * 2);
    std::vector<int16_t> shorts(size_t(kFrames) * 2);
    const int positions[] = {0, frames / 2, frames > kFrames ? frames - kFrames / 3 : 0};
    for (int position : positions) {
        const int got = manager.readSamples(samples.data(), kFrames, position);
        FUZZ_CHECK(got >= 0 && got <= kFrames, "a read delivered more than asked");
    }
    const int position = int(seed % size_t(frames));
    const int got = manager.readSamplesInt16(shorts.data(), kFrames, position);
    FUZZ_CHECK(got >= 0 && got <= kFrames, "a 16-bit read delivered more than asked");
}

ZBCodecParams stereoRequest(const std::string& path)
{
    ZBCodecParams request;
    request.path = ZBString(path);
    request.format = ZBAudioFormat{44100, 2, 32, 32, 0, false};
    return request;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    initFFmpeg();
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzsupport::scratchPath(std::string("media") + extensionFor(data, size));
    fuzzsupport::writeFile(path, data, size);
    // Like a deck's, each manager lives on and opens one source after the other.
    static ZBDecoderManager fromFile(50);
    static ZBDecoderManager fromMemory(50);
    {
        ZBCodecParams request = stereoRequest(path);
        if (fromFile.open(request, kLongestRead)) {
            FUZZ_CHECK(request.format.frames == fromFile.getOutputFrames(), "the request was told another length");
            readEverywhere(fromFile, size);
            fromFile.close();
        }
    }
    std::remove(path.c_str());
    {
        void* copy = std::malloc(size ? size : 1);
        std::memcpy(copy, data, size);
        ZBCodecParams request = stereoRequest("memory" + std::string(extensionFor(data, size)));
        request.stream = std::make_shared<ZBMemoryIStream>(copy, int64_t(size), true);
        request.keepStream = true;
        if (fromMemory.open(request, kLongestRead)) {
            readEverywhere(fromMemory, size / 3);
            fromMemory.close();
        }
    }
    return 0;
}
