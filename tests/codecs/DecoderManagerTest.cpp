#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>

#include "DecoderReading.h"
#include "MediaFixtures.h"
#include "codecs/ZBInt16Conversion.h"
#include "common/ZBMemoryIStream.h"

namespace {

// The bytes of a file in a memory stream, the way services hand over their downloads.
std::shared_ptr<std::istream> memoryStream(const std::string& path)
{
    const std::vector<char> bytes = fileBytes(path);
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    return std::make_shared<ZBMemoryIStream>(block, int64_t(bytes.size()), true);
}

// A decoder that serves a synthetic source in any sample format, for the conversion paths.
class FakeDecoder : public ZBCodecBase {
public:
    FakeDecoder(ZBAudioFormat format, std::vector<uint8_t> bytes, const char* name = "fake",
                bool bigEndian = false, bool streams = false)
        : ZBCodecBase(0), format(format), bytes(std::move(bytes)), name(name), bigEndian(bigEndian),
          streams(streams) {}

    bool open(ZBCodecParams& request) override
    {
        offeredPaths.push_back(request.path.toStdString());
        if (!accept)
            return false;
        request.format = format;
        return true;
    }
    int read(void* buffer, int frames, int position) override
    {
        const int frameBytes = format.channels * format.sampleBits / 8;
        const int available = std::max(0, deliverable - position);
        const int n = std::min(frames, available);
        if (n > 0)
            std::memcpy(buffer, bytes.data() + size_t(position) * frameBytes, size_t(n) * frameBytes);
        return n;
    }
    int write(const void*, int) override { return 0; }
    bool isBigEndian() override { return bigEndian; }
    float getSeconds() override { return 0; }
    void close() override {}
    const char* getName() override { return name; }
    bool canOpenStream() override { return streams; }

    ZBAudioFormat format;
    std::vector<uint8_t> bytes;
    const char* name;
    bool bigEndian;
    bool streams;
    bool accept = true;
    int deliverable = INT32_MAX;
    std::vector<std::string> offeredPaths;
};

template <typename T>
std::vector<uint8_t> asBytes(const std::vector<T>& values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Opens a manager (sampler owner) whose first decoder is the fake, on a path that needs no file.
bool openFake(ZBDecoderManager& manager, FakeDecoder* fake, ZBAudioFormat wanted = {44100, 2, 32, 32, 0, false},
              float seconds = 1.0f)
{
    manager.addDecoder(fake);
    ZBCodecParams request;
    request.path = ZBString("synthetic$");
    request.format = wanted;
    return manager.open(request, seconds);
}

std::vector<float> ramp(int count, float step)
{
    std::vector<float> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        values[size_t(i)] = float(i) * step;
    return values;
}

} // namespace

TEST(DecoderManager, ConvertsEverySampleSizeToFloat)
{
    struct Case {
        const char* what;
        int bits;
        std::vector<uint8_t> frame;  // one stereo frame, repeated
        bool bigEndian;
        float left, right;
    };
    const Case cases[] = {
        {"16-bit", 16, asBytes(std::vector<int16_t>{16384, -32768}), false, 16384 * 3.0518e-5f, -32768 * 3.0518e-5f},
        {"16-bit big-endian", 16, {0x40, 0x00, 0xC0, 0x00}, true, 16384 * 3.0518e-5f, -16384 * 3.0518e-5f},
        {"8-bit", 8, {192, 64}, false, 0.5f, -0.5f},
        {"24-bit", 24, {0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF}, false, 0.5f, -std::ldexp(1.0f, -23)},
        {"float", 32, asBytes(std::vector<float>{0.25f, -0.75f}), false, 0.25f, -0.75f},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 1000; ++i)
            bytes.insert(bytes.end(), c.frame.begin(), c.frame.end());
        ZBDecoderManager manager(50);
        ASSERT_TRUE(openFake(manager, new FakeDecoder({44100, 2, c.bits, c.bits, 1000, false}, bytes, "fake", c.bigEndian)))
            << c.what;
        std::vector<float> out(512 * 2);
        ASSERT_EQ(manager.readSamples(out.data(), 512, 100), 512) << c.what;
        EXPECT_EQ(out[0], c.left) << c.what;
        EXPECT_EQ(out[1], c.right) << c.what;
        EXPECT_EQ(out[1022], c.left) << c.what;
    }
}

TEST(DecoderManager, MapsChannelsAndResamplesToTheOutputFormat)
{
    // Mono: both sides take the source sample.
    {
        ZBDecoderManager manager(50);
        ASSERT_TRUE(openFake(manager, new FakeDecoder({44100, 1, 32, 32, 2000, false}, asBytes(ramp(2000, 1.0f)))));
        std::vector<float> out(300 * 2);
        ASSERT_EQ(manager.readSamples(out.data(), 300, 10), 300);
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(out[2 * i], float(10 + i));
            ASSERT_EQ(out[2 * i + 1], float(10 + i));
        }
    }
    // Three channels: the third is dropped.
    {
        std::vector<float> source;
        for (int i = 0; i < 2000; ++i)
            source.insert(source.end(), {float(i), -float(i), 99.0f});
        ZBDecoderManager manager(50);
        ASSERT_TRUE(openFake(manager, new FakeDecoder({44100, 3, 32, 32, 2000, false}, asBytes(source))));
        std::vector<float> out(300 * 2);
        ASSERT_EQ(manager.readSamples(out.data(), 300, 0), 300);
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(out[2 * i], float(i));
            ASSERT_EQ(out[2 * i + 1], -float(i));
        }
    }
    // 22050 Hz mono: positions and lengths scale by the rates, samples are interpolated.
    {
        ZBDecoderManager manager(50);
        ZBCodecParams request;
        manager.addDecoder(new FakeDecoder({22050, 1, 32, 32, 22050, false}, asBytes(ramp(22050, 1.0f))));
        request.path = ZBString("synthetic$");
        request.format = {44100, 2, 32, 32, 0, false};
        ASSERT_TRUE(manager.open(request, 1.0f));
        EXPECT_EQ(request.format.frames, 44100);
        EXPECT_EQ(manager.getSourceFrames(), 22050);
        std::vector<float> out(1000 * 2);
        ASSERT_EQ(manager.readSamples(out.data(), 1000, 2000), 1000);
        for (int j = 0; j < 999; ++j)
            ASSERT_FLOAT_EQ(out[2 * j], 1000.0f + 0.5f * j) << j;
        EXPECT_EQ(out[2 * 999], 1499.0f);  // the last output frame is the last source frame
    }
}

TEST(DecoderManager, ShortReadsAreTakenOnlyAtTheEndOfTheSource)
{
    ZBDecoderManager manager(50);
    ASSERT_TRUE(openFake(manager, new FakeDecoder({44100, 2, 32, 32, 10000, false}, asBytes(ramp(20000, 1.0f)))));
    std::vector<float> out(1000 * 2, -1.0f);
    EXPECT_EQ(manager.readSamples(out.data(), 255, 0), 0);
    EXPECT_EQ(out[0], -1.0f);  // refused reads leave the buffer alone
    EXPECT_EQ(manager.readSamples(out.data(), 256, 0), 256);
    // The last 100 frames of the source are delivered, not lost.
    EXPECT_EQ(manager.readSamples(out.data(), 100, 9900), 100);
    EXPECT_EQ(out[0], 19800.0f);
    EXPECT_EQ(out[199], 19999.0f);
    EXPECT_FALSE(manager.hasError());
}

TEST(DecoderManager, ASourceEndingEarlyIsReportedAndReadsSilenceFromThen)
{
    auto* fake = new FakeDecoder({44100, 2, 32, 32, 10000, false}, asBytes(std::vector<float>(20000, 0.5f)));
    fake->deliverable = 5000;
    ZBDecoderManager manager(50);
    ASSERT_TRUE(openFake(manager, fake));
    std::vector<float> out(1000 * 2, -1.0f);
    EXPECT_EQ(manager.readSamples(out.data(), 1000, 4500), 500);
    EXPECT_EQ(out[999], 0.5f);
    EXPECT_EQ(out[1000], 0.0f);  // the missing part is silence
    EXPECT_EQ(out[1999], 0.0f);
    EXPECT_TRUE(manager.hasError());
    EXPECT_DOUBLE_EQ(manager.getErrorFraction(), 0.45);
    std::fill(out.begin(), out.end(), -1.0f);
    EXPECT_EQ(manager.readSamples(out.data(), 1000, 0), 0);
    EXPECT_EQ(out[0], 0.0f);

    // A short delivery at the very end is the normal end of a source.
    auto* exact = new FakeDecoder({44100, 2, 32, 32, 10000, false}, asBytes(std::vector<float>(20000, 0.5f)));
    exact->deliverable = 9990;
    ZBDecoderManager atEnd(50);
    ASSERT_TRUE(openFake(atEnd, exact));
    EXPECT_EQ(atEnd.readSamples(out.data(), 1000, 9000), 990);
    EXPECT_FALSE(atEnd.hasError());
    EXPECT_EQ(atEnd.getErrorFraction(), -1.0);
}

// Every sample goes through the same conversion wherever it falls in a read: a source cycling
// through the cases below (an odd number of them), read from every offset of the cycle, puts each
// case in every place of the blocks converted together and in the samples left over after them.
// The conversion without AVX-512 (what other processors run) is held to the same table.
TEST(DecoderManager, Int16ReadsClampAndTruncate)
{
    struct Case {
        float sample;
        int16_t expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {std::nanf(""), 0},       // no 16-bit value: silence
        {inf, 32767},             {-inf, -32768},
        {3.4e38f, 32767},         // the product overflows to infinity
        {1.0f, 32767},            {-1.0f, -32767},
        {1.5f, 32767},            {-1.5f, -32768},
        {-1.00002f, -32767},      // -32767.66 truncates toward zero, inside the bounds
        {-1.00004f, -32768},      // -32768.3 is clamped
        {0.5f, 16383},            {-0.5f, -16383},     // 16383.5 truncates
        {-0.00002f, 0},           {-0.0f, 0},
        {6.2e-5f, 2},
    };
    constexpr int kCases = int(std::size(cases));
    constexpr int kFrames = 1000;
    std::vector<float> source(2 * kFrames);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = cases[i % kCases].sample;
    ZBDecoderManager manager(50);
    ASSERT_TRUE(openFake(manager, new FakeDecoder({44100, 2, 32, 32, kFrames, false}, asBytes(source))));
    constexpr int kReadFrames = 301;  // 602 samples: some are left over after the blocks of eight
    std::vector<int16_t> out(2 * kReadFrames);
    std::vector<int16_t> narrow(2 * kReadFrames);
    for (int position = 0; position < kCases; ++position) {
        ASSERT_EQ(manager.readSamplesInt16(out.data(), kReadFrames, position), kReadFrames);
        floatsToInt16WithoutAvx512(source.data() + 2 * position, narrow.data(), 2 * kReadFrames);
        for (int i = 0; i < 2 * kReadFrames; ++i) {
            const Case& c = cases[(2 * position + i) % kCases];
            ASSERT_EQ(out[size_t(i)], c.expected) << "sample " << c.sample << " at " << i << ", position " << position;
            ASSERT_EQ(narrow[size_t(i)], c.expected) << "without AVX-512: sample " << c.sample << " at " << i;
        }
    }
}

TEST(DecoderManager, ReadsAreBoundToTheSpanTheBuffersWereSizedFor)
{
    ZBDecoderManager manager(50);
    ASSERT_TRUE(openFake(manager, new FakeDecoder({44100, 1, 32, 32, 5 * kSecond, false}, asBytes(ramp(5 * kSecond, 0.0f))),
                         {44100, 2, 32, 32, 0, false}, 5.0f));
    std::vector<float> out(size_t(3 * kSecond) * 2);
    EXPECT_EQ(manager.readSamples(out.data(), 2 * kSecond, 0), 2 * kSecond);  // clamped to 2 s
    EXPECT_EQ(manager.readSamples(out.data(), 2 * kSecond + kSecond / 2, 0), 0);
}

TEST(DecoderManager, OpenRulesForPathsStreamsAndASecondOpen)
{
    // A plain path to a missing file is refused before any decoder is asked.
    {
        ZBDecoderManager manager(50);
        auto* fake = new FakeDecoder({44100, 2, 32, 32, 100, false}, {});
        manager.addDecoder(fake);
        ZBCodecParams request = requestFor("/nonexistent/folder/song.mp3");
        EXPECT_FALSE(manager.open(request, 1.0f));
        EXPECT_TRUE(fake->offeredPaths.empty());
        // A service track link needs no file.
        request.path = ZBString("tidal://track/1234");
        EXPECT_TRUE(manager.open(request, 1.0f));
        ASSERT_EQ(fake->offeredPaths.size(), 1u);
        // A second open fails and, with keepStream, lets go of the request's stream.
        ZBCodecParams second = requestFor("x$");
        second.stream = std::make_shared<std::istringstream>("data");
        second.keepStream = true;
        EXPECT_FALSE(manager.open(second, 1.0f));
        EXPECT_EQ(second.stream, nullptr);
    }
    // A request with a stream is never offered to a decoder that cannot read streams.
    {
        ZBDecoderManager manager(50);
        auto* fileOnly = new FakeDecoder({44100, 2, 32, 32, 100, false}, {});
        auto* streaming = new FakeDecoder({44100, 2, 32, 32, 100, false}, {}, "fake-stream", false, true);
        manager.addDecoder(fileOnly);
        manager.addDecoder(streaming);
        ZBCodecParams request = requestFor("track");
        request.stream = std::make_shared<std::istringstream>("data");
        request.keepStream = true;
        ASSERT_TRUE(manager.open(request, 1.0f));
        EXPECT_TRUE(fileOnly->offeredPaths.empty());
        EXPECT_EQ(streaming->offeredPaths.size(), 1u);
        EXPECT_EQ(request.stream.use_count(), 2);  // the manager holds it until close
        manager.close();
        EXPECT_EQ(request.stream.use_count(), 1);
    }
}

// A named pipe would hold the decoder until someone writes to it and /dev/zero never ends: they
// are refused with a line; a stop flag ends the reads of a long file at once.
TEST(DecoderManager, PipesAndDevicesAreRefusedAndAStopEndsLongReads)
{
    const std::string folder = makeTempFolder();
    const std::string pipe = folder + "pipe.mp3";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const std::string zero = folder + "zero.mp3";
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    ZBDecoderManager manager(60);
    for (const auto& [path, kind] : {std::pair{pipe, "a named pipe"}, std::pair{zero, "a device"}}) {
        ZBCodecParams request = requestFor(path);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(manager.open(request, 1.0f));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("refused to open media file '" + path + "': it is " + kind), std::string::npos) << log;
    }

    // Two minutes of MP3 with the flag already set: nothing is read.
    const std::string longFile = folder + "long.mp3";
    ASSERT_TRUE(runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "sine=duration=120", longFile}));
    std::atomic<bool> stop{true};
    ZBCodecParams request = requestFor(longFile);
    request.stopFlag = &stop;
    EXPECT_FALSE(manager.open(request, 1.0f));
    stop = false;
    request = requestFor(longFile);
    request.stopFlag = &stop;
    ASSERT_TRUE(manager.open(request, 1.0f)) << "the same file opens while the flag is clear";
    EXPECT_NEAR(double(manager.getSourceFrames()) / 44100.0, 120.0, 0.1);
    manager.close();
}

TEST(DecoderManager, CdgKaraokePairsGoToTheGraphicsDecoder)
{
    const std::string folder = makeTempFolder();
    const std::string audio = folder + "song.mp3";
    ASSERT_TRUE(runTool({"cp", fixture("sweep.mp3"), audio}));
    std::ofstream(folder + "SONG.CDG") << "graphics";

    // With a graphics decoder in the list, the .cdg of the same name (any letter case) is opened.
    // (Owner 50 has no real one, so the stand-in is the only graphics decoder.)
    {
        ZBDecoderManager manager(50);
        auto* video = new FakeDecoder({44100, 2, 32, 32, 100, false}, {}, "ffmpeg-video");
        manager.addDecoder(video);
        ZBCodecParams request = requestFor(audio);
        ASSERT_TRUE(manager.open(request, 1.0f));
        ASSERT_EQ(video->offeredPaths.size(), 1u);
        EXPECT_EQ(video->offeredPaths[0], folder + "SONG.CDG");
    }
    // Without one, the audio file itself plays; so does any request that comes as a stream.
    {
        ZBDecoderManager manager(50);
        ZBCodecParams request = requestFor(audio);
        ASSERT_TRUE(manager.open(request, 1.0f));
        EXPECT_EQ(request.path.toStdString(), audio);
    }
    runTool({"rm", "-rf", folder});
}

TEST(DecoderManager, MemoryStreamsDecodeLikeTheirFiles)
{
    for (const char* name : {"sweep.mp3", "tone.flac", "tone.m4a"}) {
        ZBDecoderManager fromFile(0);
        ZBCodecParams fileRequest = requestFor(fixture(name));
        ASSERT_TRUE(fromFile.open(fileRequest, 1.0f)) << name;
        ZBDecoderManager fromStream(0);
        ZBCodecParams streamRequest = requestFor("service track");
        streamRequest.stream = memoryStream(fixture(name));
        streamRequest.keepStream = true;
        ASSERT_TRUE(fromStream.open(streamRequest, 1.0f)) << name;
        EXPECT_EQ(streamRequest.format.frames, fileRequest.format.frames) << name;
        EXPECT_EQ(readWhole(fromStream), readWhole(fromFile)) << name;
    }
}

TEST(DecoderManager, DamagedPacketsAreSkippedAndDecodingGoesOn)
{
    struct Case {
        const char* name;
        const char* reference;  // decoded by a tool that goes on through the damage
        bool endsEarly;         // whether the skipped packets leave the source short of its announced length
        double shortBy;         // frames the decode may miss against the reference
    };
    // MP3 frames carry no position, so the skipped ones shorten the stream like the ffmpeg tool's
    // decode. FLAC frames do, so the source keeps its length; the format's own decoder silences a
    // damaged frame where ours drops it, and 1,500 damaged bytes touch at most two 4,608-frame blocks.
    const Case cases[] = {
        {"corrupted.mp3", "corrupted.mp3", true, 4608.0},
        {"corrupted.flac", "corrupted.flac.wav", false, 2 * 4608.0},
    };
    for (const Case& c : cases) {
        const char* name = c.name;
        const std::vector<float> reference = referenceSamples(c.reference);
        ZBDecoderManager manager(0);
        ZBCodecParams request = requestFor(fixture(name));
        ASSERT_TRUE(manager.open(request, 1.0f)) << name;
        const std::vector<float> decoded = readWhole(manager);
        // A short source is reported where the audio runs out (within the one-second read that
        // came up short), never from the damage at the middle on.
        EXPECT_EQ(manager.hasError(), c.endsEarly) << name;
        if (c.endsEarly) {
            const double endFrame = manager.getErrorFraction() * manager.getOutputFrames();
            EXPECT_LE(endFrame, double(decoded.size() / 2)) << name;
            EXPECT_GT(endFrame + kSecond, double(decoded.size() / 2)) << name;
        }
        // The damage costs a few frames at most, and the decode ends like the reference.
        ASSERT_NEAR(double(decoded.size() / 2), double(reference.size() / 2), c.shortBy) << name;
        const size_t tail = 2 * kSecond;
        float worst = 0;
        for (size_t i = 1; i <= tail; ++i)
            worst = std::max(worst, std::fabs(decoded[decoded.size() - i] - reference[reference.size() - i]));
        EXPECT_LE(worst, 1e-4f) << name;
        // And the last second is music, not silence.
        float peak = 0;
        for (size_t i = 1; i <= tail; ++i)
            peak = std::max(peak, std::fabs(decoded[decoded.size() - i]));
        EXPECT_GT(peak, 0.1f) << name;
    }
}

TEST(DecoderManager, ATruncatedFileReportsWhereItEnds)
{
    const std::vector<float> reference = referenceSamples("truncated.mp3");
    ZBDecoderManager manager(0);
    ZBCodecParams request = requestFor(fixture("truncated.mp3"));
    ASSERT_TRUE(manager.open(request, 1.0f));
    const std::vector<float> decoded = readWhole(manager);
    EXPECT_TRUE(manager.hasError());
    EXPECT_NEAR(manager.getErrorFraction(), 0.6, 0.15);
    const size_t common = std::min(decoded.size(), reference.size());
    ASSERT_GT(common, size_t(kSecond));
    float worst = 0;
    for (size_t i = 0; i < common; ++i)
        worst = std::max(worst, std::fabs(decoded[i] - reference[i]));
    EXPECT_LE(worst, 1e-4f);
}

TEST(DecoderManager, UnsafeOrUnusableSourcesAreRefused)
{
    const std::string folder = makeTempFolder();
    ASSERT_TRUE(runTool({"cp", fixture("tone16.wav"), folder + "a.wav"}));
    ASSERT_TRUE(runTool({"cp", fixture("tone16.wav"), folder + "b.wav"}));
    // A playlist disguised as an MP3 must not make FFmpeg open the files it lists.
    std::ofstream(folder + "list.mp3") << "ffconcat version 1.0\nfile 'a.wav'\nfile 'b.wav'\n";
    std::ofstream(folder + "stream.mp3") << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:3,\n"
                                         << folder << "a.wav\n#EXT-X-ENDLIST\n";
    struct Case {
        std::string path;
        bool skipFileCheck;
    };
    const Case cases[] = {
        {"concat:" + folder + "a.wav|" + folder + "b.wav", true},  // another protocol
        {folder + "list.mp3", false},
        {folder + "stream.mp3", false},
        {fixture("nolength.mkv"), false},           // no known length
        {folder + "a.xyz", true},                   // not a media file name
    };
    for (const Case& c : cases) {
        ZBDecoderManager manager(0);
        ZBCodecParams request = requestFor(c.path);
        request.skipFileCheck = c.skipFileCheck;
        EXPECT_FALSE(manager.open(request, 1.0f)) << c.path;
    }
    // The same unknown extension is fine when the bytes come as a stream.
    ZBDecoderManager manager(0);
    ZBCodecParams request = requestFor(folder + "a.xyz");
    request.stream = memoryStream(fixture("tone16.wav"));
    EXPECT_TRUE(manager.open(request, 1.0f));
    runTool({"rm", "-rf", folder});
}

// A PCM WAV file with the given header fields and `dataBytes` bytes of 8-bit samples.
void writeWav(const std::string& path, uint32_t rate, uint16_t channels, uint32_t dataBytes)
{
    std::string bytes;
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(char((value >> (8 * i)) & 0xff));
    };
    bytes += "RIFF";
    put(36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(channels, 2);
    put(rate, 4);
    put(rate * channels, 4);  // bytes per second, wrapping as a hostile header may
    put(channels, 2);         // block align
    put(8, 2);                // bits per sample
    bytes += "data";
    put(dataBytes, 4);
    bytes.append(dataBytes, char(0x90));
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(DecoderManager, HeadersWithImpossibleRatesChannelsOrNoLengthAreRefused)
{
    const std::string folder = makeTempFolder();
    struct Case {
        const char* name;
        uint32_t rate;
        uint16_t channels;
        uint32_t dataBytes;
        bool opens;
    };
    const Case cases[] = {
        {"huge-rate.wav", 0x7fffffffu, 1, 1, false},  // the 45-byte file
        {"above-768k.wav", 768001, 1, 7681, false},
        {"33-channels.wav", 44100, 33, 33 * 4410, false},
        {"rounds-to-no-frames.wav", 768000, 1, 1, false},  // 0.06 frames at 44.1 kHz
        {"one-hertz.wav", 1, 1, 1, true},                  // the lowest rate: one second
        {"fastest.wav", 768000, 2, 2 * 768, true},         // the highest rate
        {"widest.wav", 44100, 32, 32 * 441, true},         // the most channels
    };
    for (const Case& c : cases) {
        const std::string path = folder + c.name;
        writeWav(path, c.rate, c.channels, c.dataBytes);
        ZBDecoderManager manager(0);
        ZBCodecParams request = requestFor(path);
        EXPECT_EQ(manager.open(request, 0.05f), c.opens) << c.name;
        if (c.opens) {
            EXPECT_GT(manager.getOutputFrames(), 0) << c.name;
        }
    }
    runTool({"rm", "-rf", folder});
}

TEST(DecoderManager, TwoManagersInTwoThreadsGiveTheSingleThreadResults)
{
    auto decode = [](const std::string& path) {
        ZBDecoderManager manager(0);
        ZBCodecParams request = requestFor(path);
        if (!manager.open(request, 1.0f))
            return std::vector<float>();
        return readWhole(manager);
    };
    const std::string mp3 = fixture("long.mp3");
    const std::string flac = fixture("long.flac");
    const std::vector<float> mp3Alone = decode(mp3);
    const std::vector<float> flacAlone = decode(flac);
    ASSERT_FALSE(mp3Alone.empty());
    std::vector<float> mp3Together, flacTogether;
    std::thread first([&] { mp3Together = decode(mp3); });
    std::thread second([&] { flacTogether = decode(flac); });
    first.join();
    second.join();
    EXPECT_EQ(mp3Together, mp3Alone);
    EXPECT_EQ(flacTogether, flacAlone);
}
