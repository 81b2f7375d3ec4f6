/*
 * Checks how overlay items are prepared, drawn, stepped and released, against a context that
 * records draw calls instead of showing them. A test typically prepares an item from a text or a
 * file in a temporary folder, draws it, then compares the recorded calls with the item's fields.
 * Preparing gets no render context and fills the pixel frames; the textures come with drawing, so
 * checks on them have to follow a drawn frame. The fixture releases the items left in its list
 * after each test, so a test that releases an item itself or hands it to a page must empty that
 * list.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "gui/ZBDrawContext.h"
#include "gui/ZBImageLoading.h"
#include "opengl_directx/ZBOverlayItem.h"
#include "opengl_directx/ZBVideoSimpleRenderer.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/ImageTestSupport.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/CapturedLog.h"

namespace {

constexpr float kOutputWidth = 1280, kOutputHeight = 720;
constexpr double kFrame = 1.0 / 60.0;

int countLines(const std::string& text, const std::string& line)
{
    int count = 0;
    // The search resumes behind the whole match, so matches never overlap. The line must not be
    // empty, because the position would then stop advancing.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
        ++count;
    return count;
}

struct OverlayItemTest : testing::Test {
    void TearDown() override
    {
        // Bound by reference because the release call takes the address of the pointer and sets it
        // to null once the record is deleted.
        for (ZBOverlayItem*& item : items)
            releaseOverlayItem(&item, true, true, true);
    }

    std::string writePng(const std::string& name, int width, int height, bool withAlpha,
                         const PixelMaker& maker = solid(200, 100, 50, 180))
    {
        return folder.write(name, encodeImage(makeImage(width, height, maker, withAlpha), wxBITMAP_TYPE_PNG));
    }

    // An animation whose frame i is a solid colour (red = 10 × (i mod 25) + 5).
    std::string writeGif(const std::string& name, int frameCount, int side = 4)
    {
        std::vector<wxImage> frames;
        // The remainder keeps red between 5 and 245, inside a byte. Frame 25 has the colour of
        // frame 0 again, so colour alone tells apart only frames less than 25 apart.
        for (int i = 0; i < frameCount; ++i)
            frames.push_back(makeImage(side, side, solid(uint8_t(10 * (i % 25) + 5), 40, 0), false));
        const std::string gif = encodeGif(frames);
        // A fatal ASSERT would not compile here, since it returns without a value and this method
        // has to return a path.
        EXPECT_FALSE(gif.empty());
        return folder.write(name, gif);
    }

    // A prepared item of the type with that text (or path), owned by the test.
    ZBOverlayItem* prepared(int32_t type, const std::string& text)
    {
        auto* item = new ZBOverlayItem;
        // Listed before it is prepared, so TearDown releases the item whatever happens later in
        // the test.
        items.push_back(item);
        item->type = type;
        item->width = 0.5;
        item->height = 0.5;
        copyOverlayItemText(item->text, sizeof item->text, text.c_str());
        copyOverlayItemText(item->fontName, sizeof item->fontName, "Arial");
        item->fontSize = 40;
        // Values that go into the pixels, such as the font colour, must be set before this call.
        // Position, size and page are read when drawing, so tests can still change them on the
        // item they get back.
        prepareOverlayItem(item, false, false, &canvas);
        return item;
    }

    // Draws the item once and answers the draws of that frame.
    std::vector<const RecordedCall*> frame(ZBOverlayItem* item, ZBOverlayPage* page = nullptr, double dt = kFrame)
    {
        // Leaves only the coming frame's calls in the record, so look at the answered draws before
        // calling this again. The list of textures made is not cleared and keeps counting over the
        // whole test.
        context->calls.clear();
        renderOverlayItem(item, page, nullptr, dt, context, kOutputWidth, kOutputHeight);
        return context->callsNamed("drawTextureWithEffect");
    }

    TempFolder folder;
    // Handed to each preparation by address, so the canvas made for one text can serve the
    // following ones.
    std::unique_ptr<ZBDrawContext> canvas;
    // Raw pointers, each released once by TearDown.
    std::vector<ZBOverlayItem*> items;
    std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
};

TEST_F(OverlayItemTest, AStillImageDrawsItsOnlyTextureEveryFrame)
{
    ZBOverlayItem* item = prepared(kOverlayItemImage, writePng("still.png", 20, 10, true));
    ASSERT_EQ(item->textureCount, 1);
    for (int k = 0; k < 4; ++k) {
        const auto draws = frame(item);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0]->texture, item->textures[0]);
        EXPECT_EQ(item->frameNumber, 0);
    }
    EXPECT_EQ(context->texturesMade.size(), 1u) << "textures are made once";
    // One upload after four draws shows that the pixels are not sent again for each frame.
    EXPECT_EQ(context->texturesMade[0]->uploads, 1);
}

// Twelve draws over five frames wrap twice. Draw 7, for example, has to show texture 7 % 5 = 2,
// whose red is 10 × 2 + 5 = 25. The capital letters in the file ending must not keep it from being
// read as an animation.
TEST_F(OverlayItemTest, AnAnimationAdvancesOneFramePerDrawnFrame)
{
    ZBOverlayItem* item = prepared(kOverlayItemImage, writeGif("five.GIF", 5));
    ASSERT_EQ(item->textureCount, 5);
    ASSERT_EQ(item->pixelFrameCount, 5);
    for (int k = 0; k < 12; ++k) {
        const auto draws = frame(item);
        ASSERT_EQ(draws.size(), 1u);
        const auto* texture = static_cast<RecordingTexture*>(draws[0]->texture);
        EXPECT_EQ(texture, item->textures[k % 5]) << k;
        const uint8_t red = texture->lastPixels[0];
        EXPECT_EQ(red, 10 * (k % 5) + 5) << "frame " << k << " shows the animation's own frame";
    }
}

TEST_F(OverlayItemTest, AnAnimationKeepsAtMostThreeHundredFrames)
{
    const std::string path = writeGif("long.gif", 301);
    ZBOverlayItem* item = nullptr;
    // The capture gives back the log text, so the item leaves the lambda through the outer
    // variable.
    const std::string log = capturedLog([&] { item = prepared(kOverlayItemImage, path); });
    EXPECT_EQ(item->textureCount, 300);
    EXPECT_EQ(item->pixelFrameCount, 300);
    EXPECT_EQ(countLines(log, "only the first 300 are shown"), 1) << log;
    // The first draw shows frame 0 and each draw steps by one, so 301 draws leave the number at
    // 301 % 300 = 1. The last draw uses the first texture again, which keeps the count of textures
    // made at 300.
    for (int k = 0; k < 301; ++k)
        frame(item);
    EXPECT_EQ(context->texturesMade.size(), 300u);
    EXPECT_EQ(item->frameNumber, 1) << "frame 300 wraps to 0";
}

TEST_F(OverlayItemTest, WideOpaquePicturesAreScaledDownAndPicturesWithAlphaKeepTheirSize)
{
    // Both files are 2048 x 512. The opaque one is halved on both sides, which keeps its 4:1
    // shape, and has three bytes per pixel; the one with alpha keeps its size and has four.
    const struct {
        bool alpha;
        int32_t width, height;
        bool fourBytes;
    } cases[] = {{false, 1024, 256, false}, {true, 2048, 512, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        ZBOverlayItem* item =
            prepared(kOverlayItemImage, writePng(c.alpha ? "alpha.png" : "opaque.png", 2048, 512, c.alpha));
        EXPECT_EQ(item->pixelWidth, c.width);
        EXPECT_EQ(item->pixelHeight, c.height);
        EXPECT_EQ(item->fourBytePixels, c.fourBytes);
        // The texture does not exist until the item has been drawn once.
        frame(item);
        auto* texture = static_cast<RecordingTexture*>(item->textures[0]);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), c.width);
        EXPECT_EQ(texture->format, c.fourBytes ? ZBTexture::kFormatRGBA : ZBTexture::kFormatRGB);
        EXPECT_EQ(texture->lastPixels[0], 200);   // the picture's red, red first either way
    }
}

TEST_F(OverlayItemTest, APictureThatDoesNotLoadIsLoggedAndNeverDrawn)
{
    // The ending promises a PNG but the bytes are plain text, so the file is found and the
    // decoding fails.
    const std::string path = folder.write("broken.png", "not a picture");
    ZBOverlayItem* item = nullptr;
    const std::string log = capturedLog([&] { item = prepared(kOverlayItemImage, path); });
    EXPECT_TRUE(logContains(log, "- - - [ERROR offline] NOT loaded image '" + path + "'")) << log;
    EXPECT_EQ(item->pixelFrames, nullptr);
    // An item left without pixels can still be given to the renderer; it makes no draw and no
    // texture.
    EXPECT_TRUE(frame(item).empty());
    EXPECT_TRUE(context->texturesMade.empty());
}

TEST_F(OverlayItemTest, TextTakesTheItemColourWithTheGreyLevelAsAlpha)
{
    // Built by hand instead of with prepared(), because the colour goes into the pixels during
    // preparation and has to be set before it. Only red is set; the checks below rely on green and
    // blue starting at 0.
    auto* item = new ZBOverlayItem;
    items.push_back(item);
    item->type = kOverlayItemText;
    copyOverlayItemText(item->text, sizeof item->text, "Hello");
    copyOverlayItemText(item->fontName, sizeof item->fontName, "Arial");
    item->fontSize = 40;
    item->fontRed = 1;
    prepareOverlayItem(item, false, false, &canvas);
    ASSERT_EQ(item->pixelFrameCount, 1);
    ASSERT_TRUE(item->fourBytePixels);

    // The same text white on black, as the canvas gave it.
    ZBDrawContext reference(4096, 512, 1.0f);
    reference.setTextColor(1, 1, 1, 1);
    reference.clear();
    reference.drawText(0, 0, ZBString("Hello"), ZBString("Arial"), 40.0f, -1, -1, 0, 0);
    std::vector<uint8_t> grey(size_t(item->pixelWidth) * size_t(item->pixelHeight) * 4);
    // Reads the item's own size from the same corner, so byte i means the same pixel and channel
    // in both buffers.
    ASSERT_TRUE(reference.putPixels(0, 0, item->pixelWidth, item->pixelHeight, grey.data()));

    const std::vector<uint8_t>& pixels = item->pixelFrames[0];
    int covered = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], 255);
        ASSERT_EQ(pixels[i + 1], 0);
        ASSERT_EQ(pixels[i + 2], 0);
        // The colour stays full even at the soft edges of the letters, and only alpha carries the
        // coverage. It is a whole-number mean: reference bytes 255, 255, 0 would give 510 / 3 =
        // 170.
        ASSERT_EQ(pixels[i + 3], (grey[i] + grey[i + 1] + grey[i + 2]) / 3) << i;
        covered += pixels[i + 3] == 255;
    }
    // Without this, an empty text would pass, since a blank reference and an item with alpha 0
    // everywhere agree in every pixel.
    EXPECT_GT(covered, 20);
    EXPECT_NE(canvas, nullptr) << "the canvas stays for the next text";
    EXPECT_EQ(canvas->getPixelWidth(), 4096);
    EXPECT_EQ(canvas->getPixelHeight(), 512);
}

TEST_F(OverlayItemTest, KeepAspectSizesTheFreeSideFromThePicture)
{
    // The picture is 2:1, so the drawn size must be 2:1 in output pixels: 0.28125 × 1280 = 360 by
    // 0.25 × 720 = 180, and 640 by 320 in the second case. The side that is not the reference
    // holds 0.9, which would show up if the draw used it.
    const struct {
        bool useHeight;
        double width, height;
        float drawnWidth, drawnHeight;
    } cases[] = {
        // 0.25 × 2 / (1280 / 720)
        {true, 0.9, 0.25, 0.28125f, 0.25f},
        // 0.5 / 2 × (1280 / 720)
        {false, 0.5, 0.9, 0.5f, 0.444444f},
    };
    const std::string path = writePng("wide.png", 40, 20, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.useHeight);
        ZBOverlayItem* item = prepared(kOverlayItemImage, path);
        item->keepAspectRatio = true;
        item->useHeightAsReference = c.useHeight;
        item->width = c.width;
        item->height = c.height;
        const auto draws = frame(item);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_NEAR(draws[0]->value(2), c.drawnWidth, 1e-5);
        EXPECT_NEAR(draws[0]->value(3), c.drawnHeight, 1e-5);
        EXPECT_EQ(item->width, c.width) << "the item's own size stays";
    }
}

// The rate is the distance from start to final value over the duration, here 0.6 per 1000 ms,
// while the step is given in seconds. From 0.2 the four steps lead to 0.5, 0.65, 0.95 and 1.55, so
// the third one already passes the final 0.8 without being held there.
TEST_F(OverlayItemTest, AnimatedValuesMoveAtTheirRateAndGoPastTheFinalValue)
{
    ZBOverlayItem* item = prepared(kOverlayItemImage, writePng("dot.png", 4, 4, true));
    item->duration = 1000;
    item->animateX = true;
    item->startX = 0.2f;
    item->finalX = 0.8f;
    item->x = 0.2;
    const double dts[] = {0.5, 0.25, 0.5, 1.0};
    double expected = 0.2;
    for (double dt : dts) {
        const auto draws = frame(item, nullptr, dt);
        ASSERT_EQ(draws.size(), 1u);
        // Positions run from 0 to 1 on the item and from -1 to 1 in the draw, so 0.2 becomes 2 ×
        // (0.2 - 0.5) = -0.6.
        EXPECT_NEAR(draws[0]->value(0), 2 * (expected - 0.5), 1e-5) << "drawn where it was before the step";
        expected += 0.6 * dt;
        EXPECT_NEAR(item->x, expected, 1e-6);
    }
    EXPECT_NEAR(item->x, 1.55, 1e-6);
    EXPECT_EQ(item->y, 0.5) << "properties not animated stay";
}

TEST_F(OverlayItemTest, OnlyUnknownTypesAreLoggedEveryFrame)
{
    // Type 5 stands for an unknown type and gives one line in each of three frames. The known
    // types have nothing to show here and must stay silent.
    const struct {
        int32_t type;
        int lines;
    } cases[] = {{5, 3}, {kOverlayItemNone, 0}, {kOverlayItemLiveInput, 0}, {kOverlayItemVideo, 0},
                 {kOverlayItemTicker, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ZBOverlayItem* item = prepared(c.type, "x");
        // The item was prepared outside the capture, so only messages from the three draws are
        // counted.
        const std::string log = capturedLog([&] {
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(frame(item).empty());
        });
        EXPECT_EQ(countLines(log, "unknown item type"), c.lines) << log;
    }
}

TEST_F(OverlayItemTest, AVideoItemAsksForItsFileOnceEvenWhenItDoesNotOpen)
{
    // Opening takes the worker longer than a frame and may fail; asking again every frame
    // reopened the file over and over and never showed it.
    const std::string missing = folder.path() + "/missing.mp4";
    ZBOverlayItem* item = prepared(kOverlayItemVideo, missing);
    auto* video = new ZBVideoSimpleRenderer(-1, false);
    item->videoRenderer = video;
    const std::string log = capturedLog([&] {
        for (int k = 0; k < 5; ++k) {
            EXPECT_TRUE(frame(item).empty());
            // Runs the worker's step on the test thread after each frame, so the failed opening is
            // already known when the next frame comes. A second request would add a second log
            // line.
            video->decodeLoop();
        }
    });
    EXPECT_EQ(countLines(log, "can not open video file '" + missing + "'"), 1) << log;
    EXPECT_FALSE(video->isOpen());
}

TEST_F(OverlayItemTest, APageMovesScalesAndFadesItsItems)
{
    ZBOverlayItem* item = prepared(kOverlayItemImage, writePng("dot.png", 4, 4, true));
    item->x = 0.5;
    item->y = 0.5;
    item->width = 0.2;
    item->height = 0.4;
    item->opacity = 1;
    ZBOverlayPage page;
    page.left = 0.5f;
    page.top = 0;
    page.width = 0.5f;
    page.height = 0.5f;
    page.opacity = 0.5f;
    // The page is only passed along for the draw. The item is not in its list, so it stays with
    // the fixture.
    const auto draws = frame(item, &page);
    ASSERT_EQ(draws.size(), 1u);
    // Centre (0.75, 0.25) in -1..1 units, size halved, alpha halved.
    const std::array<float, 6> expected = {0.5f, -0.5f, 0.1f, 0.2f, 0.0f, 0.5f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(draws[0]->value(i), expected[size_t(i)], 1e-6) << i;
}

TEST_F(OverlayItemTest, AlwaysOnTopMusicModeSkipsTheDrawButNotTheFrameStep)
{
    ZBOverlayItem* item = prepared(kOverlayItemImage, writeGif("three.gif", 3));
    item->alwaysOnTopMode = 1;
    // The number is read after the step, so the four calls give 1, 2, 0, 1 although nothing is
    // drawn.
    for (int k = 1; k <= 4; ++k) {
        EXPECT_TRUE(frame(item).empty());
        EXPECT_EQ(item->frameNumber, k % 3);
    }
}

TEST_F(OverlayItemTest, ReleaseTellsGraphicsThenContentsAndDeletesTheRecord)
{
    ZBOverlayItem* item = prepared(kOverlayItemImage, writeGif("two.gif", 2));
    items.clear();   // released here
    std::vector<int32_t> events;
    item->onEvent = [&](ZBOverlayItem* told, int32_t event) {
        EXPECT_EQ(told, item);
        events.push_back(event);
    };
    frame(item);
    // One draw showed only the first frame, yet the second frame's texture exists too.
    ASSERT_NE(item->textures[1], nullptr);

    ZBOverlayItem* slot = item;
    // The three flags select graphics, contents and the record itself. With only the first one set
    // the record lives on, so its fields may still be read below.
    releaseOverlayItem(&slot, true, false, false);
    EXPECT_EQ(events, (std::vector<int32_t>{kOverlayItemGraphicsReleased}));
    EXPECT_EQ(item->textures[0], nullptr);
    EXPECT_EQ(item->textureCount, 0);
    EXPECT_EQ(item->pixelFrameCount, 2) << "the frames stay until the contents go";

    // The record is gone after this call, so only the events and the slot are looked at.
    releaseOverlayItem(&slot, false, true, true);
    EXPECT_EQ(events, (std::vector<int32_t>{kOverlayItemGraphicsReleased, kOverlayItemContentsReleased}));
    EXPECT_EQ(slot, nullptr);

    ZBOverlayItem* none = nullptr;
    // A slot holding null and a null slot address are both accepted and do nothing.
    releaseOverlayItem(&none, true, true, true);
    releaseOverlayItem(nullptr, true, true, true);
}

TEST_F(OverlayItemTest, ReleasingAPageReleasesEveryItemAndThePage)
{
    auto* page = new ZBOverlayPage;
    std::vector<int32_t> events;
    for (int i = 0; i < 3; ++i) {
        ZBOverlayItem* item = prepared(kOverlayItemText, "Page " + std::to_string(i));
        // The index is captured by value because the events arrive after the loop has ended. Each
        // number joins item and event: 21 is event 1, graphics released, from item 2.
        item->onEvent = [&events, i](ZBOverlayItem*, int32_t event) { events.push_back(10 * i + event); };
        page->items.push_back(item);
        frame(item, page);
    }
    items.clear();   // the page owns them now
    releaseOverlayPage(&page, true, false);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(events, (std::vector<int32_t>{1, 11, 21}));
    ASSERT_EQ(page->items.size(), 3u) << "items stay on a page that is kept";
    EXPECT_EQ(page->items[0]->textures[0], nullptr);
    // This flag releases the contents of each item in page order, then deletes the page and clears
    // the pointer.
    releaseOverlayPage(&page, false, true);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(events, (std::vector<int32_t>{1, 11, 21, 2, 12, 22}));
}

TEST_F(OverlayItemTest, LongTextIsCutAtACharacterBoundary)
{
    // One byte of the field is kept for the terminator, so 1024 leaves room for 1023. 1021 letters
    // and a two-byte character just fit; with 1022 letters only half of it would, so it is dropped
    // whole, and a "b" behind it is not moved up into the free byte. In the field of 131, one byte
    // is left for a three-byte character, which leaves 129.
    const struct {
        std::string text;
        size_t field;
        size_t kept;
        bool whole;
    } cases[] = {
        {std::string(1021, 'a') + "\xc3\xa9", 1024, 1023, true},
        {std::string(1022, 'a') + "\xc3\xa9", 1024, 1022, false},
        {std::string(1022, 'a') + "\xc3\xa9" + "b", 1024, 1022, false},
        {std::string(129, 'f') + "\xe2\x82\xac", 131, 129, false},
        {"short", 131, 5, true},
    };
    for (const auto& c : cases) {
        // Filled with letters instead of zeros, so the text ends in the right place only if the
        // copy writes its own terminator.
        std::vector<char> field(c.field, 'x');
        EXPECT_EQ(copyOverlayItemText(field.data(), field.size(), c.text.c_str()), c.whole);
        EXPECT_EQ(std::string(field.data()).size(), c.kept);
        EXPECT_EQ(std::string(field.data()), c.text.substr(0, c.kept));
    }
}

}  // namespace
