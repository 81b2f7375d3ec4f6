/*
 * Tests loading pictures from memory and from files into raw pixel buffers: channel count and
 * order, resizing, animated GIFs, size limits and damaged input. Pictures are mostly encoded on
 * the spot, while a few byte strings are built by hand to claim sizes or frame counts that no real
 * picture here has. Two small wrappers call the loaders and gather their output parameters into a
 * struct, whose starting values differ from what a failed load must report. Errors are checked
 * through the text the loader writes to stderr.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include "gui/ZBImageLoading.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/ImageTestSupport.h"

namespace {

// Pixel (x, y) of the 2 × 2 picture: distinct colours and alphas, so order mistakes show.
std::array<uint8_t, 4> quadPixel(int x, int y)
{
    // i runs from 0 to 3 in row order. Pixel (1, 1) has i = 3 and becomes 13, 103, 203 with alpha
    // 220, so a swapped channel or a misplaced pixel gives a different value.
    const uint8_t i = uint8_t(y * 2 + x);
    return {uint8_t(10 + i), uint8_t(100 + i), uint8_t(200 + i), uint8_t(40 + 60 * i)};
}

// The numbers start at 9, a value no failed load may leave behind. A loader that returns early
// without resetting its outputs is caught by expectNothingLoaded.
struct MemoryLoad {
    bool ok = false;
    std::vector<uint8_t> pixels;
    uint8_t fourChannels = 9;
    uint32_t width = 9, height = 9;
    size_t byteCount = 9;
};

// The default scale of -1 means the picture keeps its own size.
MemoryLoad loadMemory(const std::string& bytes, bool force, bool swap, int32_t scaleW = -1, int32_t scaleH = -1)
{
    MemoryLoad result;
    result.ok = loadImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), force,
                                    result.pixels, result.fourChannels, result.width, result.height,
                                    result.byteCount, scaleW, scaleH, swap);
    return result;
}

// As in MemoryLoad, the 9s reveal outputs that were left unset. Each frame has a buffer of its
// own, and frames may hold more entries than frameCount says.
struct FileLoad {
    bool ok = false;
    std::vector<std::vector<uint8_t>> frames;
    int32_t frameCount = 9;
    uint8_t fourChannels = 9;
    uint32_t width = 9, height = 9;
};

FileLoad loadFile(const std::string& path, bool padRows, bool force, bool swap = false)
{
    FileLoad result;
    result.ok = loadImageFromFile(path.c_str(), padRows, force, result.frames, result.frameCount,
                                  result.fourChannels, result.width, result.height, swap);
    return result;
}

// A failure must clear the outputs as well as return false, so that a caller who reads the sizes
// finds zeros and no stale numbers.
void expectNothingLoaded(const MemoryLoad& load)
{
    EXPECT_FALSE(load.ok);
    EXPECT_TRUE(load.pixels.empty());
    EXPECT_EQ(load.fourChannels, 0);
    EXPECT_EQ(load.width, 0u);
    EXPECT_EQ(load.height, 0u);
    EXPECT_EQ(load.byteCount, 0u);
}

void expectNothingLoaded(const FileLoad& load)
{
    EXPECT_FALSE(load.ok);
    EXPECT_TRUE(load.frames.empty());
    EXPECT_EQ(load.frameCount, 0);
    EXPECT_EQ(load.fourChannels, 0);
    EXPECT_EQ(load.width, 0u);
    EXPECT_EQ(load.height, 0u);
}

// A PNG whose header claims a size; the rest is a chunk of garbage.
std::string pngClaiming(uint32_t width, uint32_t height)
{
    // The length is given because the text contains zero bytes; without it the string would end at
    // the first of them. The 16 bytes are the signature, the chunk length 13 and the chunk name.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores sizes with the high byte first: 100000 is 0x000186A0 and goes out as 00 01 86 A0.
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(char((value >> shift) & 0xFF));
    // Eight bits a channel with colour type 6, RGBA, complete the 13 header bytes. The filler
    // stands where the checksum and the picture data would be, so there is nothing here to decode.
    png += std::string("\x08\x06\0\0\0", 5) + std::string(64, 'x');
    return png;
}

// A GIF of 1 × 1 image blocks, frames times.
std::string gifWithFrames(int frames)
{
    // The GIF header is 13 bytes: the signature, a 1 x 1 screen with the low byte first, and flags
    // that announce a two-colour table.
    std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    gif += std::string("\0\0\0\xff\xff\xff", 6);   // two-colour global table
    // Each block is 15 bytes: a ten-byte descriptor for a 1 x 1 image, then its tiny compressed
    // data. Even a thousand frames make a file of about 15 KB.
    for (int i = 0; i < frames; ++i)
        gif += std::string("\x2c\0\0\0\0\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    gif += ';';
    return gif;
}

std::string fromBase64(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        // Characters outside the alphabet are skipped, which includes the '=' padding at the end.
        const size_t value = alphabet.find(c);
        if (value == std::string::npos)
            continue;
        bits = bits << 6 | uint32_t(value);
        // Each character adds six bits, and a byte is taken once eight are waiting. For "R0" the
        // values 17 and 52 make 1140 with 12 bits held; shifting right by 4 gives 71, the letter
        // G, and 4 bits remain. Older bits drop off the top of the 32-bit value without harm.
        if ((count += 6) >= 8)
            bytes.push_back(char((bits >> (count -= 8)) & 0xFF));
    }
    return bytes;
}

// A width × height GIF, interlaced, whose row r is grey r × 20, written with giflib.
std::string interlacedGif(int width, int height)
{
    std::string out;
    // giflib calls this for its output. UserData is the pointer given to EGifOpen, here the result
    // string, and returning the full length reports success.
    const auto write = [](GifFileType* gif, const GifByteType* data, int length) {
        static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(length));
        return length;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write, &error);
    if (!gif)
        return {};
    // giflib wants a colour count that is a power of two, so there are 16 entries. Row r uses
    // colour r, which limits the height to 16, and greys stay distinct in order up to row 12 (240)
    // before the byte wraps.
    GifColorType colours[16] = {};
    for (int i = 0; i < 16; ++i)
        colours[i].Red = colours[i].Green = colours[i].Blue = GifByteType(i * 20);
    ColorMapObject* map = GifMakeMapObject(16, colours);
    // The screen descriptor has to be written before the image descriptor, and the && keeps that
    // order and stops at the first error.
    bool ok = EGifPutScreenDesc(gif, width, height, 4, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, true, nullptr) == GIF_OK;
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    // giflib writes rows in the order it is given them, so the interlacing is done here. For
    // height 9 the passes are rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5 and 7.
    for (int pass = 0; pass < 4 && ok; ++pass)
        for (int row = kStart[pass]; row < height && ok; row += kStep[pass]) {
            std::fill(line.begin(), line.end(), GifPixelType(row));
            ok = EGifPutLine(gif, line.data(), width) == GIF_OK;
        }
    // The map can be freed before closing, because giflib keeps its own copy of it.
    GifFreeMapObject(map);
    // The close call stands first in the && so that it runs even after an earlier error; it also
    // frees the writer.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    return ok ? out : std::string();
}

}  // namespace

class ImageLoadingTest : public testing::Test {
protected:
    // The image handlers must be registered before a test encodes or loads a picture.
    void SetUp() override { initTestImageHandlers(); }
    TempFolder folder;
};

TEST_F(ImageLoadingTest, MemoryPicturesComeInTheChannelsAndOrderAsked)
{
    const std::string withAlpha = encodeImage(makeImage(2, 2, quadPixel, true), wxBITMAP_TYPE_PNG);
    const std::string opaque = encodeImage(makeImage(2, 2, quadPixel, false), wxBITMAP_TYPE_PNG);
    ASSERT_FALSE(withAlpha.empty());

    struct Case {
        const char* name;
        const std::string* bytes;
        bool force, swap;
        uint8_t flag;
    };
    // The flag tells whether pixels take four bytes. A picture with alpha gives 1, an opaque one
    // gives 0 unless four channels are forced.
    const Case cases[] = {
        {"alpha, swapped", &withAlpha, false, true, 1},
        {"alpha", &withAlpha, false, false, 1},
        {"opaque", &opaque, false, false, 0},
        {"opaque, swapped", &opaque, false, true, 0},
        {"opaque, forced, swapped", &opaque, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemoryLoad load = loadMemory(*c.bytes, c.force, c.swap);
        ASSERT_TRUE(load.ok);
        EXPECT_EQ(load.width, 2u);
        EXPECT_EQ(load.height, 2u);
        // The buffer is sized at four bytes a pixel in both layouts, 2 x 2 x 4 = 16. Three-byte
        // pixels use only the first 12.
        EXPECT_EQ(load.byteCount, 16u);
        ASSERT_EQ(load.pixels.size(), 16u);
        EXPECT_EQ(load.fourChannels, c.flag);
        const size_t stride = c.flag ? 4 : 3;
        for (int i = 0; i < 4; ++i) {
            const auto expected = quadPixel(i % 2, i / 2);
            const uint8_t* got = &load.pixels[size_t(i) * stride];
            // Swapping exchanges red and blue; green and alpha keep their places.
            EXPECT_EQ(got[0], c.swap ? expected[2] : expected[0]) << "pixel " << i;
            EXPECT_EQ(got[1], expected[1]) << "pixel " << i;
            EXPECT_EQ(got[2], c.swap ? expected[0] : expected[2]) << "pixel " << i;
            if (c.flag) {
                // A picture without alpha that is forced to four channels must come out fully
                // opaque.
                EXPECT_EQ(got[3], c.bytes == &withAlpha ? expected[3] : 255) << "pixel " << i;
            }
        }
        if (!c.flag) {
            for (size_t i = 12; i < 16; ++i)
                EXPECT_EQ(load.pixels[i], 0) << "the unused tail stays zero";
        }
    }
}

TEST_F(ImageLoadingTest, MemoryPictureResizedToTheExactSizeAsked)
{
    const std::string jpeg = encodeImage(makeImage(300, 300, solid(30, 140, 220), false), wxBITMAP_TYPE_JPEG);
    // The new shape is not square like the source, so it shows that the sizes are taken as given,
    // without keeping proportions. The buffer is 120 x 80 x 4 = 38400 bytes.
    const MemoryLoad load = loadMemory(jpeg, false, false, 120, 80);
    ASSERT_TRUE(load.ok);
    EXPECT_EQ(load.width, 120u);
    EXPECT_EQ(load.height, 80u);
    EXPECT_EQ(load.byteCount, 38400u);
    EXPECT_EQ(load.pixels.size(), 38400u);
    // This is the blue byte at row 40, column 60, in the three-byte layout. JPEG is lossy, hence
    // the tolerance of 4.
    EXPECT_NEAR(load.pixels[(40 * 120 + 60) * 3 + 2], 220, 4);

    // Only both sizes given resize.
    EXPECT_EQ(loadMemory(jpeg, false, false, 120, -1).width, 300u);
}

TEST_F(ImageLoadingTest, BadMemoryPicturesFailCleanly)
{
    std::string corrupt = encodeImage(makeImage(8, 8, solid(1, 2, 3), false), wxBITMAP_TYPE_PNG);
    corrupt.resize(corrupt.size() / 2);
    std::memset(corrupt.data() + 40, 0x5A, corrupt.size() - 40);

    // The second claim is too wide on one side only. At 16385 x 1 it has few pixels, so a check on
    // the pixel count alone would let it through.
    const std::string cases[] = {corrupt, pngClaiming(100000, 100000), pngClaiming(16385, 1),
                                 std::string("not a picture at all"), std::string()};
    for (const std::string& bytes : cases) {
        testing::internal::CaptureStderr();
        const MemoryLoad load = loadMemory(bytes, true, false);
        const std::string log = testing::internal::GetCapturedStderr();
        expectNothingLoaded(load);
        EXPECT_NE(log.find("- - - [ERROR offline] NOT loaded image from memory stream"), std::string::npos);
    }
    // A resize beyond the side limit is refused as well.
    const std::string good = encodeImage(makeImage(4, 4, solid(1, 2, 3), false), wxBITMAP_TYPE_PNG);
    // Zero is refused, while -1 means that no resize was asked for. The picture itself is good, so
    // the failure comes from the requested size.
    expectNothingLoaded(loadMemory(good, false, false, 20000, 10));
    expectNothingLoaded(loadMemory(good, false, false, 0, 10));
}

TEST_F(ImageLoadingTest, StillFileGivesOneFrameInATableOfTwo)
{
    const std::string path = folder.write("cover.jpg", encodeImage(makeImage(16, 8, solid(200, 10, 10), false),
                                                                   wxBITMAP_TYPE_JPEG));
    const FileLoad load = loadFile(path, false, false);
    ASSERT_TRUE(load.ok);
    EXPECT_EQ(load.frameCount, 1);
    // The table has a second, empty entry for a still picture. Callers must go by frameCount and
    // not by the size of the table.
    ASSERT_EQ(load.frames.size(), 2u);
    // Space is reserved for four bytes a pixel, 512 in all, although fourChannels is 0 and the
    // pixels take three.
    EXPECT_EQ(load.frames[0].size(), 16u * 8 * 4);
    EXPECT_TRUE(load.frames[1].empty());
    EXPECT_EQ(load.fourChannels, 0);
    EXPECT_EQ(load.width, 16u);
    EXPECT_EQ(load.height, 8u);
    EXPECT_NEAR(load.frames[0][0], 200, 6);
}

TEST_F(ImageLoadingTest, OnlyNamesEndingInGifTakeTheAnimationPath)
{
    const std::string gif = encodeGif({makeImage(6, 4, solid(255, 0, 0), false),
                                       makeImage(6, 4, solid(0, 0, 255), false),
                                       makeImage(6, 4, solid(0, 255, 0), false)});
    ASSERT_FALSE(gif.empty());
    // The extension is matched without regard to case.
    const FileLoad upper = loadFile(folder.write("logo.GIF", gif), false, false);
    ASSERT_TRUE(upper.ok);
    EXPECT_EQ(upper.frameCount, 3);
    EXPECT_EQ(upper.frames.size(), 3u);
    EXPECT_EQ(upper.frames[1][2], 255) << "second frame is blue";

    // The same bytes under a name ending in .png still decode, but as a still picture with one
    // frame. The end of the name chooses the path, not the content, and ".gif" in the middle does
    // not count.
    const FileLoad notGif = loadFile(folder.write("logo.gif.png", gif), false, false);
    ASSERT_TRUE(notGif.ok);
    EXPECT_EQ(notGif.frameCount, 1);
    EXPECT_EQ(notGif.frames.size(), 2u);
}

TEST_F(ImageLoadingTest, NarrowerFramesSitTopLeftWithOrWithoutPadRows)
{
    // The second frame has a red first row and a green second row.
    const auto rows = [](int, int y) {
        // Two row colours make the start of the second row visible, which is where the two layouts
        // differ.
        return y == 0 ? std::array<uint8_t, 4>{255, 0, 0, 255} : std::array<uint8_t, 4>{0, 255, 0, 255};
    };
    const std::string path = folder.write(
        "anim.gif", encodeGif({makeImage(100, 50, solid(0, 0, 255), false), makeImage(40, 20, rows, false)}));

    for (bool padRows : {true, false}) {
        SCOPED_TRACE(padRows ? "pad rows" : "packed rows");
        const FileLoad load = loadFile(path, padRows, true);
        ASSERT_TRUE(load.ok);
        ASSERT_EQ(load.frameCount, 2);
        EXPECT_EQ(load.width, 100u);
        EXPECT_EQ(load.height, 50u);
        EXPECT_EQ(load.fourChannels, 1);
        const std::vector<uint8_t>& frame = load.frames[1];
        ASSERT_EQ(frame.size(), 100u * 50 * 4);
        // Padded rows are as wide as the whole picture, 100 x 4 = 400 bytes; packed rows are as
        // wide as the frame, 40 x 4 = 160.
        const size_t secondRow = padRows ? 400 : 160;
        EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
        EXPECT_EQ(std::vector<uint8_t>(frame.begin() + long(secondRow), frame.begin() + long(secondRow) + 4),
                  (std::vector<uint8_t>{0, 255, 0, 255}));
        // Byte offset of the frame's last pixel, row 19 and column 39: 7756 when padded, 3196 when
        // packed. Its alpha must be 255, and the alpha of the pixel right after it must still be
        // 0.
        const size_t lastFrameByte = padRows ? (19 * 100 + 39) * 4 : (19 * 40 + 39) * 4;
        EXPECT_EQ(frame[lastFrameByte + 3], 255);
        EXPECT_EQ(frame[lastFrameByte + 4 + 3], 0) << "nothing written past the frame";
    }

    testing::internal::CaptureStderr();
    // Without forced channels a frame smaller than the picture is not copied: its buffer stays
    // zero and a line is logged, yet the load succeeds and counts both frames. fourChannels is 1
    // here even though it was not forced.
    const FileLoad unforced = loadFile(path, true, false);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(unforced.ok);
    EXPECT_EQ(unforced.frameCount, 2);
    EXPECT_EQ(unforced.frames[0][2], 255) << "the full-size first frame is copied";
    EXPECT_EQ(unforced.frames[1], std::vector<uint8_t>(100 * 50 * 4, 0));
    EXPECT_EQ(unforced.fourChannels, 1);
    EXPECT_NE(log.find("FATAL ERROR: can not get image data src="), std::string::npos);
}

TEST_F(ImageLoadingTest, TransparentGifPixelsBecomeClear)
{
    wxImage first = makeImage(4, 2, [](int x, int) {
        return x == 0 ? std::array<uint8_t, 4>{1, 2, 3, 255} : std::array<uint8_t, 4>{90, 90, 90, 255};
    }, false);
    // The mask colour makes the first column transparent in the encoded GIF.
    first.SetMaskColour(1, 2, 3);
    const std::string path =
        folder.write("clear.gif", encodeGif({first, makeImage(4, 2, solid(90, 90, 90), false)}));
    const FileLoad load = loadFile(path, false, true);
    ASSERT_TRUE(load.ok);
    // A transparent pixel loses its colour too and becomes four zeros, not 1, 2, 3 with alpha 0.
    // The pixel beside it stays opaque.
    EXPECT_EQ(std::vector<uint8_t>(load.frames[0].begin(), load.frames[0].begin() + 8),
              (std::vector<uint8_t>{0, 0, 0, 0, 90, 90, 90, 255}));
}

TEST_F(ImageLoadingTest, BadFilesFailCleanly)
{
    std::string corrupt = encodeImage(makeImage(8, 8, solid(1, 2, 3), false), wxBITMAP_TYPE_PNG);
    // The first 33 bytes are the PNG signature and the complete header chunk. They stay intact, so
    // the size can still be read and the failure has to come from the data behind it.
    std::memset(corrupt.data() + 33, 0x5A, corrupt.size() - 33);
    // The failures come from different stages: damaged data, a size too large, 1001 frames where
    // 1000 is the limit, a file that does not exist and one with no bytes.
    const std::string cases[] = {
        folder.write("corrupt.png", corrupt),
        folder.write("huge.png", pngClaiming(100000, 100000)),
        folder.write("frames.gif", gifWithFrames(1001)),
        folder / "missing.png",
        folder.write("empty.png", ""),
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStderr();
        const FileLoad load = loadFile(path, false, true);
        const std::string log = testing::internal::GetCapturedStderr();
        expectNothingLoaded(load);
        EXPECT_NE(log.find("- - - [ERROR offline] NOT loaded image '" + path + "'"), std::string::npos);
    }
    // At the frame limit the animation still loads.
    const FileLoad thousand = loadFile(folder.write("thousand.gif", gifWithFrames(1000)), false, true);
    ASSERT_TRUE(thousand.ok);
    EXPECT_EQ(thousand.frameCount, 1000);
}

// Cover art keeps to 4096 pixels a side: a larger JPEG is decoded at 1/2, 1/4 or 1/8 of its size
// (the first that fits), anything else beyond the limit, or too large even at 1/8, is refused
// from its header before a decoder allocates.
TEST_F(ImageLoadingTest, CoverArtBeyondItsLimitIsScaledDownWhileDecodingOrRefused)
{
    struct Case {
        wxBitmapType type;
        int width, height;
        bool loads;
        uint32_t loadedWidth, loadedHeight;
    };
    // 8200 halves to 4100, still over 4096, so it is decoded at a quarter: 2050 x 6. 9000 needs a
    // quarter as well, giving 2250. 40000 is 5000 even at an eighth and is refused. PNG and BMP
    // are not scaled while decoding, so one pixel over the limit is enough to refuse them.
    for (const Case& c : {Case{wxBITMAP_TYPE_JPEG, 4096, 16, true, 4096, 16},
                          Case{wxBITMAP_TYPE_JPEG, 8200, 24, true, 2050, 6},
                          Case{wxBITMAP_TYPE_JPEG, 16, 9000, true, 4, 2250},
                          Case{wxBITMAP_TYPE_JPEG, 40000, 8, false, 0, 0},
                          Case{wxBITMAP_TYPE_PNG, 4097, 2, false, 0, 0},
                          Case{wxBITMAP_TYPE_BMP, 2, 4097, false, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::string bytes = encodeImage(makeImage(c.width, c.height, solid(20, 200, 40), false), c.type);
        ASSERT_FALSE(bytes.empty());
        testing::internal::CaptureStderr();
        const MemoryLoad load = loadMemory(bytes, false, false);
        const std::string log = testing::internal::GetCapturedStderr();
        if (!c.loads) {
            expectNothingLoaded(load);
            // The message must name the limit, which shows that the size check refused the picture
            // and not a decoder error.
            EXPECT_NE(log.find("more than allowed here (4096 x 4096"), std::string::npos) << log;
            continue;
        }
        ASSERT_TRUE(load.ok) << log;
        EXPECT_EQ(load.width, c.loadedWidth);
        EXPECT_EQ(load.height, c.loadedHeight);
        // The green byte of the first pixel, with some tolerance for JPEG loss.
        EXPECT_NEAR(load.pixels[1], 200, 6) << "the picture itself, only smaller";
    }
    // Files keep the general limits: a 69-byte PNG claiming 16384 x 16384 is refused unread.
    const std::string claiming = pngClaiming(16384, 16384);
    testing::internal::CaptureStderr();
    const FileLoad load = loadFile(folder.write("claims.png", claiming), false, false);
    const std::string log = testing::internal::GetCapturedStderr();
    expectNothingLoaded(load);
    EXPECT_NE(log.find("claims 16384 x 16384 pixels in 1 frames: more than allowed here"), std::string::npos) << log;
}

// GIF goes through our own reader: hostile files that crashed or bloated the toolkit's decoder
// decode safely or not at all, and interlaced rows land where they belong.
TEST_F(ImageLoadingTest, GifFilesAreReadFrameByFrameWithinTheirLimits)
{
    // Its first image block embeds a second GIF header.
    const std::string nested = fromBase64(
        "R0lGODlhDgALAPABAP8AAMDAwCH5BAUAAAEALAAAAAAOAAsAR0lGODlhEAAQAPX6x9Mw/9QwNvrTOf/XOfnVPv/YOuzORf/aQf/bRP8E"
        "AAAATv/iVW7142/96Wr/PnSiP3alQHimQnuqLnVBADsAOw==");
    // Guards the test data itself: a damaged base64 text would otherwise quietly test something
    // else.
    ASSERT_EQ(nested.size(), 112u);
    const MemoryLoad fromMemory = loadMemory(nested, true, false);
    // Loading and refusing are both accepted. If it does load, the buffer must match the reported
    // size, since callers index by it.
    if (fromMemory.ok) {
        EXPECT_EQ(fromMemory.pixels.size(), size_t(fromMemory.width) * fromMemory.height * 4);
    }
    // The same bytes go through both routes, the animation path for .gif and the still picture
    // path for .png.
    for (const char* name : {"nested.gif", "nested.png"}) {
        const FileLoad load = loadFile(folder.write(name, nested), true, true);
        if (load.ok) {
            EXPECT_EQ(load.frames[0].size(), size_t(load.width) * load.height * 4);
        }
    }

    // A frame far larger than the screen, announced only in its own block, is refused from the
    // header; a screen-sized frame list past the frame limit likewise.
    std::string late = gifWithFrames(1);
    // Takes off the closing ';' so that another image block can follow; the appended bytes end
    // with a new one.
    late.pop_back();
    // The added frame claims 65535 x 65535 while the screen stays 1 x 1. Checking only the screen
    // size would miss it.
    late += std::string("\x2c\0\0\0\0\xff\xff\xff\xff\x00\x02\x02\x44\x01\x00;", 16);
    expectNothingLoaded(loadFile(folder.write("late.gif", late), false, true));

    // Interlaced rows come in four passes: rows 0, 8 / 4 / 2, 6 / 1, 3, 5, 7.
    const std::string interlaced = interlacedGif(1, 9);
    ASSERT_FALSE(interlaced.empty());
    const FileLoad load = loadFile(folder.write("interlaced.gif", interlaced), false, true);
    ASSERT_TRUE(load.ok);
    ASSERT_EQ(load.height, 9u);
    // The picture is one pixel wide with four channels, so row r starts at byte r x 4. Row 8, for
    // instance, must be grey 160, although it was stored second in the file.
    for (uint32_t row = 0; row < 9; ++row)
        EXPECT_EQ(load.frames[0][row * 4], uint8_t(row * 20)) << "row " << row;
}

TEST_F(ImageLoadingTest, HeaderProbeReadsTheSizeOfEveryFormatItKnows)
{
    // Width and height differ, so a probe that mixes them up fails.
    const wxImage picture = makeImage(37, 11, solid(10, 20, 30), false);
    struct Case {
        wxBitmapType type;
        const char* name;
    };
    for (const Case& c : {Case{wxBITMAP_TYPE_PNG, "png"}, Case{wxBITMAP_TYPE_JPEG, "jpeg"},
                          Case{wxBITMAP_TYPE_BMP, "bmp"}, Case{wxBITMAP_TYPE_GIF, "gif"}}) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = asBytes(encodeImage(picture, c.type));
        const ZBImageHeader header = probeImageHeader(bytes.data(), bytes.size());
        EXPECT_TRUE(header.recognised);
        EXPECT_EQ(header.width, 37u);
        EXPECT_EQ(header.height, 11u);
        EXPECT_EQ(header.frames, 1u);
    }
    const std::vector<uint8_t> gif = asBytes(gifWithFrames(7));
    // The probe counts image blocks by walking through the file, so frame limits can be applied
    // before anything is decoded.
    EXPECT_EQ(probeImageHeader(gif.data(), gif.size()).frames, 7u);
    const std::vector<uint8_t> tiff = asBytes(encodeImage(picture, wxBITMAP_TYPE_TIF));
    // TIFF is a valid picture here but not a format the probe knows, and it must say so instead of
    // reporting a size.
    EXPECT_FALSE(probeImageHeader(tiff.data(), tiff.size()).recognised);
    // A truncated header is not trusted.
    EXPECT_FALSE(probeImageHeader(gif.data(), 10).recognised);
}
