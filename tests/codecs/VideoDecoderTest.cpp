#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zip.h>

#include "DecoderReading.h"
#include "MediaFixtures.h"
#include "codecs/ZBDecoderManager.h"
#include "codecs/ZBDecoderVideo.h"
#include "codecs/ZBFFMpegSetup.h"
#include "codecs/ZBFFMpegVideo.h"
#include "common/ZBMemoryIStream.h"
#include "tests/support/OversizedVideo.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/QuadrantClip.h"
#include "tests/support/VideoClips.h"

namespace {

constexpr int kCdgWidth = 300;
constexpr int kCdgHeight = 216;
constexpr int kPacketsPerSecond = 300;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
constexpr Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// A CD+G subcode packet: command, instruction, two parity bytes, 16 data bytes, four parity bytes.
using Packet = std::array<uint8_t, 24>;

Packet cdgPacket(uint8_t instruction, std::initializer_list<uint8_t> data)
{
    Packet packet{};
    packet[0] = 0x09;
    packet[1] = instruction;
    std::copy(data.begin(), data.end(), packet.begin() + 4);
    return packet;
}

Packet colourTableLow(const std::array<Rgb, 8>& colours)
{
    Packet packet = cdgPacket(30, {});
    for (int i = 0; i < 8; ++i) {
        const int r = colours[size_t(i)].r / 17, g = colours[size_t(i)].g / 17, b = colours[size_t(i)].b / 17;
        packet[size_t(4 + 2 * i)] = uint8_t((r << 2) | (g >> 2));
        packet[size_t(5 + 2 * i)] = uint8_t(((g & 3) << 4) | b);
    }
    return packet;
}

Packet solidTile(uint8_t colour, uint8_t row, uint8_t column)
{
    Packet packet = cdgPacket(6, {0, colour, row, column});
    for (int i = 0; i < 12; ++i)
        packet[size_t(8 + i)] = 0x3F;
    return packet;
}

// Four seconds of graphics: a black screen with a white border at once, a red tile at 1 s, a
// green tile at 2 s and, at 3 s, a colour table that turns the red tile blue. Every other packet
// is a command that draws nothing, so that there is a picture at every time.
std::vector<char> cdgGraphics()
{
    std::vector<Packet> packets(4 * kPacketsPerSecond, cdgPacket(0, {}));
    packets[0] = colourTableLow({kBlack, kRed, kGreen, kWhite, kBlack, kBlack, kBlack, kBlack});
    packets[1] = cdgPacket(1, {0, 0});  // memory preset: colour 0
    packets[2] = cdgPacket(2, {3});     // border: colour 3
    packets[1 * kPacketsPerSecond] = solidTile(1, 5, 10);
    packets[2 * kPacketsPerSecond] = solidTile(2, 8, 20);
    packets[3 * kPacketsPerSecond] = colourTableLow({kBlack, kBlue, kGreen, kWhite, kBlack, kBlack, kBlack, kBlack});
    std::vector<char> bytes;
    for (const Packet& packet : packets)
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    return bytes;
}

// Equal within the rounding of a scaler.
bool near(const Rgb& a, const Rgb& b)
{
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

void writeFile(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Where the tiles are, in coded pixels: inside the red (later blue) and the green tile, and in
// the border.
constexpr int kFirstTileX = 62, kFirstTileY = 65, kSecondTileX = 122, kSecondTileY = 101;
constexpr int kBorderX = 2, kBorderY = 100;

// A picture buffer aligned as the decoder requires.
struct Picture {
    Picture(int width, int height, int bytesPerPixel, int rowBytes = 0)
        : width(width), height(height), bytesPerPixel(bytesPerPixel),
          rowBytes(rowBytes > 0 ? rowBytes : width * bytesPerPixel),
          storage(size_t(height) * size_t(this->rowBytes) + 32, 0)
    {
    }
    uint8_t* data()
    {
        auto address = reinterpret_cast<uintptr_t>(storage.data());
        return storage.data() + ((16 - address % 16) % 16);
    }
    // The colour at a pixel, reading the channel order of the format (4 RGBA, 3 BGR24, else BGRA).
    Rgb at(int x, int y, int format)
    {
        const uint8_t* p = data() + size_t(y) * size_t(rowBytes) + size_t(x) * size_t(bytesPerPixel);
        if (format == 4)
            return {p[0], p[1], p[2]};
        return {p[2], p[1], p[0]};
    }
    int width, height, bytesPerPixel, rowBytes;
    std::vector<uint8_t> storage;
};

int framesAt(double seconds)
{
    return int(std::lround(seconds * kSecond));
}

// A folder holding a CD+G file and its audio, removed afterwards.
struct KaraokeFolder {
    KaraokeFolder(const char* graphicsName, const char* audioName, const std::string& audioFixture)
        : folder(makeTempFolder())
    {
        writeFile(folder + graphicsName, cdgGraphics());
        graphics = folder + graphicsName;
        if (audioName) {
            audio = folder + audioName;
            runTool({"cp", fixture(audioFixture), audio});
        }
    }
    ~KaraokeFolder() { runTool({"rm", "-rf", folder}); }
    std::string folder, graphics, audio;
};

// The picture the ffmpeg tool shows at a time, as RGBA of the coded size.
std::vector<uint8_t> referencePicture(const std::string& path, double seconds)
{
    const std::string out = makeTempFolder() + "picture.rgba";
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", seconds);
    EXPECT_TRUE(runTool({"ffmpeg", "-v", "error", "-ss", time, "-i", path, "-frames:v", "1", "-f", "rawvideo",
                         "-pix_fmt", "rgba", out}));
    const std::vector<char> bytes = fileBytes(out);
    runTool({"rm", "-rf", out.substr(0, out.rfind('/'))});
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Share of colour values that differ by more than a conversion's rounding could explain.
double mismatch(const uint8_t* picture, const std::vector<uint8_t>& reference)
{
    size_t off = 0;
    for (size_t i = 0; i < reference.size(); ++i)
        if (i % 4 != 3 && std::abs(int(picture[i]) - int(reference[i])) > 24)
            ++off;
    return double(off) / double(reference.size());
}

// Stands in for the renderer of a deck: attaches to the decoder and takes note of the
// hand-over flags on its own thread, as the video layer does.
class TestRenderer {
public:
    explicit TestRenderer(ZBDecoderVideo* decoder) : decoder(decoder)
    {
        decoder->setPositionCallback(&TestRenderer::onPosition, this);
        thread = std::thread([this] { run(); });
    }
    ~TestRenderer()
    {
        stop.store(true);
        thread.join();
        decoder->setRendererGone();
    }
    std::vector<int32_t> seenFlags()
    {
        const std::lock_guard lock(mutex);
        return flags;
    }
    std::atomic<int> positions{0};
    std::atomic<float> lastPosition{-1.0f};
    std::atomic<int> pictures{0};
    std::atomic<bool> readPictures{false};

private:
    static void onPosition(void* self, float seconds, bool)
    {
        auto* renderer = static_cast<TestRenderer*>(self);
        renderer->lastPosition.store(seconds);
        renderer->positions.fetch_add(1);
    }
    void run()
    {
        Picture picture(640, 480, 4);
        while (!stop.load()) {
            const int32_t seen = decoder->getRendererFlags();
            if (seen != 0) {
                {
                    const std::lock_guard lock(mutex);
                    flags.push_back(seen);
                }
                decoder->clearRendererFlags(seen);
            } else if (readPictures.load()) {
                double seconds = 0.0;
                pictures.fetch_add(decoder->getVideoFrame(picture.data(), &seconds, -1));
            }
            std::this_thread::yield();
        }
    }
    ZBDecoderVideo* decoder;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<int32_t> flags;
    std::thread thread;
};

} // namespace

TEST(VideoDecoder, PlainAudioFilesAreDeclinedSilently)
{
    ZBDecoderVideo decoder(-1);
    ZBCodecParams request = requestFor(fixture("sweep.mp3"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(decoder.open(request));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(request.format.frames, 0);  // the request is left for the next decoder
}

// A video file loaded as it is (no linked video) gives the deck its pictures and its audio from
// the video decoder; an .mp4 that holds only audio still plays through the audio decoder.
TEST(VideoDecoder, APlainVideoFileOpensItsPicturesAndItsAudio)
{
    const std::string folder = makeTempFolder();
    const std::string audioOnly = folder + "tone.MP4";
    std::filesystem::copy_file(fixture("tone.m4a"), audioOnly);
    struct Case {
        std::string path;
        int width;  // -1: no pictures
    };
    for (const Case& c : {Case{fixture("testsrc.mp4"), 320}, Case{audioOnly, -1}}) {
        ZBDecoderManager plain(50);  // no video decoder: the audio alone
        ZBCodecParams plainRequest = requestFor(c.path);
        ASSERT_TRUE(plain.open(plainRequest, 1.0f)) << c.path;

        ZBDecoderManager deck(41);
        ZBCodecParams request = requestFor(c.path);
        ASSERT_TRUE(deck.open(request, 1.0f)) << c.path;
        ZBDecoderVideo* decoder = getVideoDecoder(41);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->getVideoWidth(), c.width) << c.path;
        EXPECT_EQ(request.format.frames, plainRequest.format.frames) << c.path;
        EXPECT_EQ(readWhole(deck), readWhole(plain)) << c.path;
    }
}

TEST(VideoDecoder, CdgAudioIsTheMp3ElseTheWavOfTheSameName)
{
    struct Case {
        const char* graphics;
        const char* audio;
        const char* fixtureName;
    };
    for (const Case& c : {Case{"SONG.CDG", "song.mp3", "sweep.mp3"}, Case{"Song.cdg", "SONG.WAV", "tone16.wav"}}) {
        KaraokeFolder folder(c.graphics, c.audio, c.fixtureName);
        ZBDecoderVideo decoder(-1);
        ZBCodecParams request = requestFor(folder.graphics);
        ASSERT_TRUE(decoder.open(request)) << c.audio;
        EXPECT_TRUE(decoder.isCdg());
        ZBDecoderManager plain(50);
        ZBCodecParams plainRequest = requestFor(folder.audio);
        ASSERT_TRUE(plain.open(plainRequest, 1.0f));
        EXPECT_EQ(request.format.frames, plain.getSourceFrames()) << c.audio;
        EXPECT_EQ(decoder.getVideoWidth(), kCdgWidth);
        EXPECT_EQ(decoder.getVideoHeight(), kCdgHeight);
        decoder.close();
        EXPECT_EQ(decoder.getVideoWidth(), -1);
    }
}

TEST(VideoDecoder, AVideoWithoutAudioPlaysSilenceOfItsLength)
{
    ZBDecoderManager manager(40);
    ZBCodecParams request = requestFor(fixture("testsrc_silent.mp4"));
    request.videoPath = request.path;
    ASSERT_TRUE(manager.open(request, 1.0f));
    EXPECT_EQ(manager.getSourceFormat().sampleRate, 44100);
    EXPECT_EQ(manager.getSourceFormat().channels, 2);
    EXPECT_EQ(manager.getSourceFormat().sampleBits, 16);
    EXPECT_EQ(manager.getSourceFrames(), 220500);
    std::vector<float> piece(size_t(kSecond) * 2, 1.0f);
    EXPECT_EQ(manager.readSamples(piece.data(), kSecond, 0), kSecond);
    EXPECT_EQ(std::count(piece.begin(), piece.end(), 0.0f), long(piece.size()));
    ZBDecoderVideo* decoder = getVideoDecoder(40);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->getSampleRate(), 44100);
    EXPECT_NEAR(decoder->getFrameRate(), 25.0, 1e-9);
}

TEST(VideoDecoder, PicturesMatchTheFfmpegToolAtTheirTimes)
{
    for (const char* name : {"testsrc_silent.mp4", "testsrc.avi"}) {
        const std::string path = fixture(name);
        ZBFFMpegVideo video(-1);
        video.setOutputSize(-1, -1, 4);
        ASSERT_TRUE(video.Open(ZBString(path), nullptr, false)) << name;
        ASSERT_EQ(video.getCodedWidth(), 320);
        Picture picture(320, 240, 4);
        double seconds = -1.0;
        // The first request after opening delivers the first picture.
        ASSERT_EQ(video.seekTo(picture.data(), &seconds, framesAt(3.0), kSecond, 0.0, false), 1);
        EXPECT_NEAR(seconds, 0.0, 1e-6);
        EXPECT_LT(mismatch(picture.data(), referencePicture(path, 0.0)), 0.01) << name;
        // Times between two pictures show the next one, as the tool does; so does the next request.
        for (double time : {3.42, 1.02, 4.62}) {
            ASSERT_EQ(video.seekTo(picture.data(), &seconds, framesAt(time), kSecond, 0.0, false), 1);
            EXPECT_NEAR(seconds, time + 0.02, 1e-6) << name << " at " << time;
            const std::vector<uint8_t> reference = referencePicture(path, time);
            ASSERT_EQ(reference.size(), 320u * 240u * 4u);
            EXPECT_LT(mismatch(picture.data(), reference), 0.01) << name << " at " << time;
        }
        // The comparison tells pictures apart.
        EXPECT_GT(mismatch(picture.data(), referencePicture(path, 4.02)), 0.01) << name;
        ASSERT_EQ(video.seekTo(picture.data(), &seconds, -1, kSecond, 0.0, false), 1);
        EXPECT_NEAR(seconds, 4.68, 1e-6);
    }
}

TEST(VideoDecoder, TheVideoLoopsUnderLongerAudio)
{
    const std::string path = fixture("testsrc_silent.mp4");
    ZBFFMpegVideo video(-1);
    ASSERT_TRUE(video.Open(ZBString(path), nullptr, false));
    ASSERT_NEAR(video.getDuration(), 5.0, 1e-6);
    Picture picture(320, 240, 4), direct(320, 240, 4);
    double seconds = 0.0;
    ASSERT_EQ(video.seekTo(direct.data(), &seconds, 0, kSecond, 0.0, false), 1);
    ASSERT_EQ(video.seekTo(direct.data(), &seconds, framesAt(2.5), kSecond, 0.0, false), 1);
    EXPECT_EQ(video.getLoopCount(), 0);

    // 2.5 lengths in: the picture of half the length (the first at or after it), two loops on.
    ASSERT_EQ(video.seekTo(picture.data(), &seconds, framesAt(12.5), kSecond, 0.0, false), 1);
    EXPECT_EQ(video.getLoopCount(), 2);
    EXPECT_NEAR(seconds, 12.52, 1e-6);
    EXPECT_EQ(std::memcmp(picture.data(), direct.data(), 320 * 240 * 4), 0);

    // Within one picture of the end: the video starts over.
    ASSERT_EQ(video.seekTo(picture.data(), &seconds, framesAt(4.99), kSecond, 0.0, false), 1);
    EXPECT_EQ(video.getLoopCount(), 1);
    EXPECT_NEAR(seconds, 5.0, 1e-6);

    // Reading on past the end restarts from the beginning as the next loop.
    ASSERT_EQ(video.seekTo(picture.data(), &seconds, framesAt(4.9), kSecond, 0.0, false), 1);
    EXPECT_NEAR(seconds, 4.92, 1e-6);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(video.seekTo(picture.data(), &seconds, -1, kSecond, 0.0, false), 1);
    EXPECT_EQ(video.getLoopCount(), 1);
    EXPECT_NEAR(seconds, 5.04, 1e-6);
}

// With B-frames the decode order differs from the presentation order and some B-frames are the
// references of others: a seek must deliver the very picture a straight decode shows at the time
// it reports, and that time must be the first picture's at or after the one asked for.
TEST(VideoDecoder, SeeksInAClipWithBFramesGiveTheStraightDecodesPictures)
{
    const std::string path = fixture("bframes.mp4");
    constexpr double kRate = 25.0;
    constexpr size_t kBytes = 320u * 240u * 4u;
    std::map<long, std::vector<uint8_t>> straight;   // by picture number
    {
        ZBFFMpegVideo video(-1);
        ASSERT_TRUE(video.Open(ZBString(path), nullptr, false));
        Picture picture(320, 240, 4);
        double seconds = 0.0;
        ASSERT_EQ(video.seekTo(picture.data(), &seconds, 0, kSecond, 0.0, false), 1);
        while (video.getLoopCount() == 0 && straight.size() < 200) {
            const long number = std::lround(seconds * kRate);
            straight[number].assign(picture.data(), picture.data() + kBytes);
            ASSERT_EQ(video.seekTo(picture.data(), &seconds, -1, kSecond, 0.0, false), 1);
        }
    }
    ASSERT_EQ(straight.size(), 125u);

    ZBFFMpegVideo video(-1);
    ASSERT_TRUE(video.Open(ZBString(path), nullptr, false));
    Picture picture(320, 240, 4);
    double seconds = 0.0;
    ASSERT_EQ(video.seekTo(picture.data(), &seconds, 0, kSecond, 0.0, false), 1);
    for (double time : {3.42, 1.02, 4.62, 0.5, 2.13, 3.9, 1.77, 4.06, 0.9, 2.66}) {
        SCOPED_TRACE(time);
        ASSERT_EQ(video.seekTo(picture.data(), &seconds, framesAt(time), kSecond, 0.0, false), 1);
        const long expected = long(std::ceil(time * kRate - 1e-6));
        EXPECT_NEAR(seconds, double(expected) / kRate, 1e-6) << "not the first picture at or after the time";
        // The picture of the seek and the pictures that follow it.
        for (int next = 0; next < 30 && video.getLoopCount() == 0; ++next) {
            const long number = std::lround(seconds * kRate);
            ASSERT_EQ(straight.count(number), 1u);
            ASSERT_EQ(std::memcmp(picture.data(), straight[number].data(), kBytes), 0) << "picture " << number;
            ASSERT_EQ(video.seekTo(picture.data(), &seconds, -1, kSecond, 0.0, false), 1);
        }
    }
}

// A deck that fell behind asks for a place ahead of the decoding: within the same key frame's
// pictures the decoder decodes on from where it is, and over a key frame it skips to that one;
// either way the picture is the one the tool shows there.
TEST(VideoDecoder, AForwardRequestDecodesOnOrSkipsToTheKeyFrameBetween)
{
    const std::string path = fixture("testsrc_silent.mp4");   // a key frame every second
    struct Case {
        const char* name;
        double from, to;
        int mostPackets;   // what reaching `to` may cost at most
    };
    const Case cases[] = {
        // Seeking back to the key frame at 1 s would decode 18 pictures again.
        {"within one key frame's pictures", 1.2, 1.7, 14},
        // Decoding every late picture would take 55.
        {"over a key frame", 0.3, 2.5, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZBFFMpegVideo video(-1);
        ASSERT_TRUE(video.Open(ZBString(path), nullptr, false));
        Picture picture(320, 240, 4);
        double seconds = 0.0;
        ASSERT_EQ(video.seekTo(picture.data(), &seconds, 0, kSecond, 0.0, false), 1);
        ASSERT_EQ(video.seekTo(picture.data(), &seconds, framesAt(c.from), kSecond, 0.0, false), 1);
        const int64_t before = video.getPacketsDecoded();
        ASSERT_EQ(video.seekTo(picture.data(), &seconds, framesAt(c.to), kSecond, 0.0, false), 1);
        EXPECT_LE(video.getPacketsDecoded() - before, c.mostPackets);
        EXPECT_NEAR(seconds, std::ceil(c.to * 25.0 - 1e-6) / 25.0, 1e-6);
        EXPECT_LT(mismatch(picture.data(), referencePicture(path, seconds)), 0.01);
        // The pictures after it follow on.
        ASSERT_EQ(video.seekTo(picture.data(), &seconds, -1, kSecond, 0.0, false), 1);
        EXPECT_LT(mismatch(picture.data(), referencePicture(path, seconds)), 0.01);
    }
}

// Pictures above 1280 x 720 decode on two threads, which must deliver the same pictures at the
// same times as one; 720p keeps one.
TEST(VideoDecoder, PicturesAbove720pDecodeOnASecondThreadAndStayInStep)
{
    const std::string path = videoClip(kClip1080p);
    ASSERT_FALSE(path.empty()) << "the ffmpeg tool could not make the clip";
    ZBFFMpegVideo video(-1);
    ASSERT_TRUE(video.Open(ZBString(path), nullptr, false));
    Picture picture(kClip1080p.width, kClip1080p.height, 4);
    double seconds = 0.0;
    // The first request comes from another thread than the open, as a deck's worker's does.
    std::thread worker([&] {
        ASSERT_EQ(video.seekTo(picture.data(), &seconds, 0, kSecond, 0.0, false), 1);
        EXPECT_NEAR(seconds, 0.0, 1e-6);
    });
    worker.join();
    EXPECT_EQ(video.getDecodingThreads(), 2);
    for (double time : {1.3, 0.42}) {
        ASSERT_EQ(video.seekTo(picture.data(), &seconds, framesAt(time), kSecond, 0.0, false), 1);
        EXPECT_NEAR(seconds, std::ceil(time * kClip1080p.rate - 1e-6) / kClip1080p.rate, 1e-6) << time;
        EXPECT_LT(mismatch(picture.data(), referencePicture(path, seconds)), 0.01) << time;
    }
    for (int next = 0; next < 3; ++next)
        ASSERT_EQ(video.seekTo(picture.data(), &seconds, -1, kSecond, 0.0, false), 1);
    EXPECT_NEAR(seconds, 0.44 + 3 / double(kClip1080p.rate), 1e-6);
    EXPECT_LT(mismatch(picture.data(), referencePicture(path, seconds)), 0.01) << "3 pictures on";

    const std::string smaller = videoClip(kClip720p);
    ASSERT_FALSE(smaller.empty()) << "the ffmpeg tool could not make the clip";
    ZBFFMpegVideo video720(-1);
    ASSERT_TRUE(video720.Open(ZBString(smaller), nullptr, false));
    EXPECT_EQ(video720.getDecodingThreads(), 1);
}

// A phone writes a display matrix for a video shot upright: the pictures are delivered turned as
// it asks, at the shown size and at a size set for the shown picture, in both four-byte formats.
TEST(VideoDecoder, PicturesAreTurnedAsTheDisplayMatrixAsks)
{
    const std::string folder = makeTempFolder();
    for (const QuarterTurnCase& turn : kQuarterTurnCases) {
        const int degrees = turn.degrees, shownWidth = turn.shownWidth, shownHeight = turn.shownHeight;
        SCOPED_TRACE(testing::Message() << degrees << " degrees");
        const std::string path = folder + "turned" + std::to_string(degrees) + ".mp4";
        ASSERT_TRUE(writeQuadrantClip(path, degrees));
        struct Output {
            int width, height, format;
        };
        for (const Output& output : {Output{-1, -1, 4}, Output{shownWidth / 2, shownHeight / 2, 4},
                                     Output{shownWidth * 2, shownHeight * 2, 1}}) {
            SCOPED_TRACE(testing::Message() << "output " << output.width << " format " << output.format);
            ZBFFMpegVideo video(-1);
            video.setOutputSize(output.width, output.height, output.format);
            ASSERT_TRUE(video.Open(ZBString(path), nullptr, false));
            EXPECT_EQ(video.getRotation(), degrees);
            EXPECT_EQ(video.getShownWidth(), shownWidth);
            EXPECT_EQ(video.getShownHeight(), shownHeight);
            const int width = output.width > 0 ? output.width : shownWidth;
            const int height = output.height > 0 ? output.height : shownHeight;
            Picture picture(width, height, 4);
            double seconds = 0.0;
            ASSERT_EQ(video.seekTo(picture.data(), &seconds, 0, kSecond, 0.0, false), 1);
            if (output.format == 1) {
                // BGRA: red and blue change places.
                for (int i = 0; i < width * height; ++i)
                    std::swap(picture.data()[i * 4], picture.data()[i * 4 + 2]);
            }
            EXPECT_EQ(redQuarter(picture.data(), width, height), turn.redQuarter);
        }
    }
    runTool({"rm", "-rf", folder});

    // What the deck's decoder reports is the shown size.
    const std::string path = makeTempFolder() + "turned90.mp4";
    ASSERT_TRUE(writeQuadrantClip(path, 90));
    ZBDecoderVideo decoder(-1);
    decoder.setOutputSize(-1, -1, 4);
    ZBCodecParams request = requestFor(path);
    request.videoPath = request.path;
    ASSERT_TRUE(decoder.open(request));
    EXPECT_EQ(decoder.getVideoWidth(), kQuadrantClipHeight);
    EXPECT_EQ(decoder.getVideoHeight(), kQuadrantClipWidth);
    runTool({"rm", "-rf", path.substr(0, path.rfind('/'))});
}

// A video from which no picture decodes starts over once per request and then gives up.
TEST(VideoDecoder, AVideoWithoutPicturesStartsOverOncePerRequest)
{
    ZBFFMpegVideo video(-1);
    ASSERT_TRUE(video.Open(ZBString(fixture("nopictures.avi")), nullptr, false));
    Picture picture(320, 240, 4);
    for (int request = 1; request <= 3; ++request) {
        double seconds = -1.0;
        EXPECT_EQ(video.seekTo(picture.data(), &seconds, request == 1 ? 0 : -1, kSecond, 0.0, false), 0);
        EXPECT_EQ(video.getLoopCount(), request);
    }
}

// A header may claim any picture size: beyond 8K the video is refused at its opening, before a
// buffer of that size is made.
TEST(VideoDecoder, PicturesLargerThan8KAreRefusedBeforeTheirBuffersAreMade)
{
    constexpr double kPeakGrowthLimitMb = 256.0;
    const struct {
        int width;
        int height;
        bool opens;
    } cases[] = {{16000, 16000, false}, {8193, 4320, false}, {4320, 8193, false}, {7680, 4320, true}};
    for (const auto& c : cases) {
        process_usage::resetPeakResident();
        const double residentBefore = process_usage::residentMb();
        {
            ZBFFMpegVideo video(-1);
            auto source = std::make_shared<std::istringstream>(videoClaimingSize(c.width, c.height));
            EXPECT_EQ(video.Open(ZBString("claimed.y4m"), source, false), c.opens) << c.width << " x " << c.height;
        }
        const double growthMb = process_usage::peakResidentMb() - residentBefore;
        EXPECT_LT(growthMb, kPeakGrowthLimitMb) << c.width << " x " << c.height << ": peak resident memory grew by "
                                                << growthMb << " MB";
    }
}

TEST(VideoDecoder, RequestsThatCannotBeServedGetNoPicture)
{
    ZBFFMpegVideo video(-1);
    Picture picture(320, 240, 4);
    double seconds = 0.0;
    EXPECT_EQ(video.seekTo(picture.data(), &seconds, 0, kSecond, 0.0, false), 0);  // closed
    ASSERT_TRUE(video.Open(ZBString(fixture("testsrc_silent.mp4")), nullptr, false));
    EXPECT_EQ(video.seekTo(picture.data() + 4, &seconds, 0, kSecond, 0.0, false), 0);
    EXPECT_EQ(video.seekTo(picture.data(), &seconds, 0, kSecond, 0.0, false), 1);
    EXPECT_FALSE(video.Open(ZBString(fixture("testsrc_silent.mp4")), nullptr, false));

    // Audio with a cover picture only, and files that are no media at all.
    ZBFFMpegVideo other(-1);
    EXPECT_FALSE(other.Open(ZBString(fixture("sweep.mp3")), nullptr, false));
    EXPECT_FALSE(other.Open(ZBString("/nonexistent/clip.mp4"), nullptr, false));
    EXPECT_FALSE(other.Open(ZBString("concat:" + fixture("testsrc_silent.mp4")), nullptr, false));
    EXPECT_FALSE(other.isOpen());
}

TEST(VideoDecoder, CdgPicturesHoldWhatWasDrawnByTheirTime)
{
    KaraokeFolder folder("song.cdg", "song.mp3", "sweep.mp3");
    struct Expectation {
        double time;
        Rgb first, second;
    };
    // Forward, forward, backward (the graphics are decoded again from the start), forward.
    const Expectation expectations[] = {{2.5, kRed, kGreen},  {3.5, kBlue, kGreen}, {1.5, kRed, kBlack},
                                        {0.5, kBlack, kBlack}, {3.9, kBlue, kGreen}};
    struct Output {
        int width, height, format, scale;
    };
    for (const Output& output : {Output{-1, -1, 4, 1}, Output{-1, -1, 3, 1}, Output{-1, -1, 1, 1},
                                 Output{600, 432, 4, 2}, Output{600, 432, 3, 2}}) {
        ZBFFMpegVideo video(-1);
        ASSERT_TRUE(video.Open(ZBString(folder.graphics), nullptr, true));
        video.setOutputSize(output.width, output.height, output.format);
        const int bytes = output.format == 3 ? 3 : 4;
        // Unscaled pictures have the rows of the internal picture: four bytes a pixel.
        const int rowBytes = output.width > 0 ? output.width * bytes : kCdgWidth * 4;
        Picture picture(kCdgWidth * output.scale, kCdgHeight * output.scale, bytes, rowBytes);
        double seconds = 0.0;
        ASSERT_EQ(video.seekTo(picture.data(), &seconds, 0, kSecond, 0.0, false), 1);
        for (const Expectation& e : expectations) {
            const std::string where = "format " + std::to_string(output.format) + " scale " +
                                      std::to_string(output.scale) + " at " + std::to_string(e.time);
            ASSERT_EQ(video.seekTo(picture.data(), &seconds, framesAt(e.time), kSecond, 0.0, false), 1) << where;
            EXPECT_NEAR(seconds, e.time, 2.0 / kPacketsPerSecond) << where;
            const int s = output.scale;
            const Rgb first = picture.at(kFirstTileX * s, kFirstTileY * s, output.format);
            const Rgb second = picture.at(kSecondTileX * s, kSecondTileY * s, output.format);
            const Rgb border = picture.at(kBorderX * s, kBorderY * s, output.format);
            EXPECT_TRUE(near(first, e.first)) << where << ": " << first;
            EXPECT_TRUE(near(second, e.second)) << where << ": " << second;
            EXPECT_TRUE(near(border, kWhite)) << where << ": " << border;
        }
    }
}

TEST(VideoDecoder, RegistryFindsDecodersByOwnerWhileTheyLive)
{
    EXPECT_EQ(getVideoDecoder(128), nullptr);
    EXPECT_EQ(getVideoDecoder(-1), nullptr);
    {
        ZBDecoderVideo first(77);
        EXPECT_EQ(getVideoDecoder(77), &first);
        {
            ZBDecoderVideo second(77);
            EXPECT_EQ(getVideoDecoder(77), &second);
            ZBDecoderVideo privateOne(-1);
        }
        // The later decoder cleared the entry it held; the earlier one does not take it back.
        EXPECT_EQ(getVideoDecoder(77), nullptr);
        ZBDecoderVideo third(77);
        EXPECT_EQ(getVideoDecoder(77), &third);
    }
    EXPECT_EQ(getVideoDecoder(77), nullptr);
}

TEST(VideoDecoder, DeckPlaysTheCdgAudioAndHandsOverToItsRenderer)
{
    KaraokeFolder folder("SONG.cdg", "song.mp3", "sweep.mp3");
    ZBDecoderManager plain(50);
    ZBCodecParams plainRequest = requestFor(folder.audio);
    ASSERT_TRUE(plain.open(plainRequest, 1.0f));
    const std::vector<float> expected = readWhole(plain);

    ZBDecoderManager deck(0);
    ZBDecoderVideo* decoder = getVideoDecoder(0);
    ASSERT_NE(decoder, nullptr);
    std::vector<int32_t> seen;
    {
        TestRenderer renderer(decoder);
        ZBCodecParams request = requestFor(folder.audio);
        ASSERT_TRUE(deck.open(request, 1.0f));
        EXPECT_TRUE(decoder->isCdg());
        EXPECT_EQ(request.format.frames, plainRequest.format.frames);
        EXPECT_EQ(readWhole(deck), expected);
        deck.notifyPlayPosition(kSecond * 2, false);
        EXPECT_EQ(renderer.positions.load(), 1);
        EXPECT_FLOAT_EQ(renderer.lastPosition.load(), 2.0f);
        deck.close();
        seen = renderer.seenFlags();
    }
    // A busy machine may let the renderer pick both flags up in one look; "opened" never comes
    // after "closing".
    int32_t seenSoFar = 0;
    for (int32_t flags : seen) {
        if (flags & ZBDecoderVideo::kFlagOpened) {
            EXPECT_EQ(seenSoFar & ZBDecoderVideo::kFlagClosing, 0);
        }
        seenSoFar |= flags;
    }
    EXPECT_EQ(seenSoFar, ZBDecoderVideo::kFlagOpened | ZBDecoderVideo::kFlagClosing);
}

TEST(VideoDecoder, KaraokeZipsOpenAsGraphicsWithTheirAudio)
{
    const std::string folder = makeTempFolder();
    const std::string archive = folder + "Song.zip";
    const std::vector<char> graphics = cdgGraphics();
    const std::vector<char> audio = fileBytes(fixture("sweep.mp3"));
    zipFile zip = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, bytes] : {std::pair{"Song.cdg", &graphics}, std::pair{"Song.mp3", &audio}}) {
        zip_fileinfo info = {};
        ASSERT_EQ(zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, bytes->data(), unsigned(bytes->size())), ZIP_OK);
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);

    ZBDecoderManager deck(1);
    ZBCodecParams request = requestFor(archive);
    ASSERT_TRUE(deck.open(request, 1.0f));
    ZBDecoderVideo* decoder = getVideoDecoder(1);
    ASSERT_NE(decoder, nullptr);
    EXPECT_TRUE(decoder->isCdg());
    Picture picture(kCdgWidth, kCdgHeight, 4);
    double seconds = 0.0;
    ASSERT_EQ(decoder->getVideoFrame(picture.data(), &seconds, 0), 1);
    ASSERT_EQ(decoder->getVideoFrame(picture.data(), &seconds, framesAt(2.5)), 1);
    EXPECT_EQ(picture.at(kFirstTileX, kFirstTileY, 4), kRed);
    std::vector<float> piece(size_t(kSecond) * 2);
    EXPECT_EQ(deck.readSamples(piece.data(), kSecond, 0), kSecond);
    deck.close();
    runTool({"rm", "-rf", folder});
}

TEST(VideoDecoder, MemoryRequestsFeedBothHalvesFromOneBlock)
{
    const std::vector<char> bytes = fileBytes(fixture("testsrc.mp4"));
    ZBDecoderManager fromFile(40);
    ZBCodecParams fileRequest = requestFor(fixture("testsrc.mp4"));
    fileRequest.videoPath = fileRequest.path;
    ASSERT_TRUE(fromFile.open(fileRequest, 1.0f));

    ZBDecoderManager fromMemory(41);
    ZBCodecParams request = requestFor("service clip");
    request.stream = std::make_shared<ZBMemoryIStream>(const_cast<char*>(bytes.data()), int64_t(bytes.size()), false);
    request.keepStream = true;
    ASSERT_TRUE(fromMemory.open(request, 1.0f));
    EXPECT_EQ(request.format.frames, fileRequest.format.frames);
    EXPECT_EQ(fromMemory.getSourceFormat().sampleBits, 32);  // the clip's own audio, not silence
    ZBDecoderVideo* decoder = getVideoDecoder(41);
    ASSERT_NE(decoder, nullptr);
    Picture picture(320, 240, 4);
    double seconds = 0.0;
    std::vector<float> piece(size_t(kSecond) * 2);
    std::vector<float> filePiece(size_t(kSecond) * 2);
    // Pictures and samples interleaved, each half at its own place in the block.
    for (int second = 0; second < 4; ++second) {
        ASSERT_EQ(decoder->getVideoFrame(picture.data(), &seconds, second * kSecond), 1);
        EXPECT_EQ(fromMemory.readSamples(piece.data(), kSecond, second * kSecond), kSecond);
        EXPECT_EQ(fromFile.readSamples(filePiece.data(), kSecond, second * kSecond), kSecond);
        EXPECT_EQ(piece, filePiece) << second;
    }
}

TEST(VideoDecoder, OpenAndCloseWaitForNoRendererBeyondTheirBound)
{
    KaraokeFolder folder("song.cdg", "song.mp3", "sweep.mp3");
    // No renderer has attached: nothing to wait for. With no renderer to answer, any wait would
    // run to its bound and log that it gave up; the log says so whatever the machine's speed
    // (a sanitizer build opens a file slower than the bound).
    {
        ZBDecoderManager deck(0);
        ZBCodecParams request = requestFor(folder.audio);
        testing::internal::CaptureStderr();
        bool opened = true;
        for (int round = 0; round < 2; ++round) {
            opened = opened && deck.open(request, 1.0f);
            deck.close();
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(opened);
        EXPECT_EQ(log.find("did not answer"), std::string::npos) << log;
    }
    // A renderer that never answers: the close gives up after its bound, and other managers
    // open, read and close meanwhile, since the wait holds no shared lock.
    {
        ZBDecoderManager deck(0);
        ZBDecoderVideo* decoder = getVideoDecoder(0);
        decoder->setPositionCallback([](void*, float, bool) {}, nullptr);
        ZBCodecParams request = requestFor(folder.audio);
        ASSERT_TRUE(deck.open(request, 1.0f));
        std::atomic<bool> closed{false};
        std::thread closer([&] {
            deck.close();
            closed.store(true);
        });
        while (!(decoder->getRendererFlags() & ZBDecoderVideo::kFlagClosing))
            std::this_thread::yield();
        {
            std::unique_lock lock(ffmpegSetupMutex(), std::try_to_lock);
            EXPECT_TRUE(lock.owns_lock());
        }
        ZBDecoderManager other(30);
        ZBCodecParams otherRequest = requestFor(fixture("tone16.wav"));
        ASSERT_TRUE(other.open(otherRequest, 1.0f));
        std::vector<float> piece(size_t(kSecond) * 2);
        EXPECT_EQ(other.readSamples(piece.data(), kSecond, 0), kSecond);
        other.close();
        closer.join();
        EXPECT_TRUE(closed.load());
        EXPECT_FALSE(deck.isOpen());
    }
}

TEST(VideoDecoder, RendererAndDeckWorkSideBySide)
{
    // Pictures of a looping clip read on the renderer's thread while the deck reads 10 s of its
    // audio; then analysis decoders (owner 30) made and destroyed on two threads.
    ZBDecoderManager deck(0);
    ZBDecoderVideo* decoder = getVideoDecoder(0);
    ASSERT_NE(decoder, nullptr);
    {
        TestRenderer renderer(decoder);
        ZBCodecParams request = requestFor(fixture("testsrc.mp4"));
        request.videoPath = request.path;
        ASSERT_TRUE(deck.open(request, 1.0f));
        renderer.readPictures.store(true);
        std::vector<float> piece(size_t(kSecond) * 2);
        for (int second = 0; second < 10; ++second) {
            deck.readSamples(piece.data(), kSecond, (second % 5) * kSecond);
            deck.notifyPlayPosition(second * kSecond, false);
        }
        while (renderer.pictures.load() < 10)
            std::this_thread::yield();
        deck.close();
    }
    auto churn = [] {
        for (int i = 0; i < 20; ++i) {
            ZBDecoderManager analysis(30);
            ZBDecoderVideo* found = getVideoDecoder(30);
            (void)found;
        }
    };
    std::thread a(churn), b(churn);
    a.join();
    b.join();
    EXPECT_EQ(getVideoDecoder(30), nullptr);
}

TEST(VideoDecoder, BothDecksOpenAndCloseOnTheirOwnThreadsWhileTheirRenderersReadPictures)
{
    // Each deck opens and closes a clip over and over on a thread of its own while its renderer
    // asks for pictures: closing takes the picture lock and the set-up lock in one order only,
    // which the thread sanitizer build checks across both decks.
    ZBDecoderManager left(0), right(1);
    TestRenderer leftRenderer(getVideoDecoder(0)), rightRenderer(getVideoDecoder(1));
    leftRenderer.readPictures.store(true);
    rightRenderer.readPictures.store(true);
    constexpr int kRounds = 4;
    auto cycle = [](ZBDecoderManager& deck, TestRenderer& renderer) {
        int opened = 0;
        for (int round = 0; round < kRounds; ++round) {
            ZBCodecParams request = requestFor(fixture("testsrc.mp4"));
            request.videoPath = request.path;
            if (!deck.open(request, 1.0f))
                continue;
            ++opened;
            const int before = renderer.pictures.load();
            std::vector<float> piece(size_t(kSecond) * 2);
            deck.readSamples(piece.data(), kSecond, 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (renderer.pictures.load() == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            deck.close();
        }
        return opened;
    };
    int leftOpened = 0, rightOpened = 0;
    std::thread leftThread([&] { leftOpened = cycle(left, leftRenderer); });
    std::thread rightThread([&] { rightOpened = cycle(right, rightRenderer); });
    leftThread.join();
    rightThread.join();
    EXPECT_EQ(leftOpened, kRounds);
    EXPECT_EQ(rightOpened, kRounds);
    EXPECT_GE(leftRenderer.pictures.load(), kRounds);
    EXPECT_GE(rightRenderer.pictures.load(), kRounds);
    EXPECT_EQ(getVideoDecoder(0)->getVideoWidth(), -1);
}

TEST(VideoDecoder, UnreadableGraphicsLeaveTheSongPlaying)
{
    const std::string folder = makeTempFolder();
    const std::string audio = folder + "song.mp3";
    ASSERT_TRUE(runTool({"cp", fixture("sweep.mp3"), audio}));
    ASSERT_TRUE(runTool({"mkdir", folder + "song.cdg"}));  // a name FFmpeg cannot read as graphics
    ZBDecoderManager plain(50);
    ZBCodecParams plainRequest = requestFor(audio);
    ASSERT_TRUE(plain.open(plainRequest, 1.0f));

    ZBDecoderManager deck(0);
    ZBCodecParams request = requestFor(audio);
    ASSERT_TRUE(deck.open(request, 1.0f));
    EXPECT_EQ(request.path.toStdString(), audio);
    EXPECT_EQ(request.format.frames, plainRequest.format.frames);
    EXPECT_FALSE(getVideoDecoder(0)->isCdg());
    runTool({"rm", "-rf", folder});
}

TEST(VideoDecoder, ServiceTracksBringTheirAudioAsTheStreamAndTheirVideoAsAFile)
{
    const std::vector<char> bytes = fileBytes(fixture("sweep.mp3"));
    ZBDecoderManager plain(50);
    ZBCodecParams plainRequest = requestFor(fixture("sweep.mp3"));
    ASSERT_TRUE(plain.open(plainRequest, 1.0f));

    ZBDecoderManager deck(1);
    ZBCodecParams request = requestFor("pulselocker://song/1234");
    request.videoPath = ZBString(fixture("testsrc_silent.mp4"));
    request.stream = std::make_shared<ZBMemoryIStream>(const_cast<char*>(bytes.data()), int64_t(bytes.size()), false);
    request.keepStream = true;
    ASSERT_TRUE(deck.open(request, 1.0f));
    EXPECT_EQ(request.format.frames, plainRequest.format.frames);
    EXPECT_EQ(readWhole(deck), readWhole(plain));
    ZBDecoderVideo* decoder = getVideoDecoder(1);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->getVideoWidth(), 320);
    EXPECT_FALSE(decoder->isCdg());
}

TEST(VideoDecoder, WithoutRestartTheEndOfAVideoDeliversNothingUntilASeek)
{
    constexpr int kPictures = 125;   // 5 s at 25 pictures per second
    for (const bool restart : {true, false}) {
        ZBDecoderVideo decoder(-1);
        decoder.setOutputSize(-1, -1, 4);
        decoder.setRestartAtEnd(restart);
        ZBCodecParams request = requestFor(fixture("testsrc_silent.mp4"));
        request.videoPath = request.path;
        ASSERT_TRUE(decoder.open(request));
        Picture picture(320, 240, 4);
        double seconds = -1.0;
        int delivered = 0;
        while (delivered < kPictures + 20 && decoder.getVideoFrame(picture.data(), &seconds, -1) == 1)
            ++delivered;
        if (restart) {
            EXPECT_EQ(delivered, kPictures + 20);   // a deck's video runs on under longer audio
            EXPECT_GT(seconds, 5.0);
            continue;
        }
        EXPECT_EQ(delivered, kPictures);
        EXPECT_EQ(decoder.getVideoFrame(picture.data(), &seconds, -1), 0);
        // A seek to the start still works after the end.
        ASSERT_EQ(decoder.getVideoFrame(picture.data(), &seconds, 0), 1);
        EXPECT_NEAR(seconds, 0.0, 1e-6);
    }
}
