/*
 * Follows the skin's picture stack, numbered image files loaded together and addressed by one
 * running source y, from the PNG on disk to the recorded draw call. The fixture writes generated
 * PNGs into a temporary folder, loads them into a skin and runs a frame start against a recording
 * context, so a test can inspect textures and call arguments instead of a screen. A load leaves
 * textures to the next frame start, so tests that need them call frameStart() after loading. Error
 * texts are read from stderr, so capturing has to begin before the call under test.
 */
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "gui/ZBMainImage.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTexture.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/ImageTestSupport.h"
#include "tests/gui/RecordingRender.h"

namespace {

// Minimal skin text with one empty window; its screen size equals the 640 x 480 design size most
// loadSkin calls here pass.
constexpr const char* kSkinXml =
    "<skin screenwidth=\"640\" screenheight=\"480\"><window action=\"w\"></window></skin>";

// Returns the path of the written file. For a stack, the caller loads the path of picture 1, and
// the names of the others are derived from it.
std::string writePng(const TempFolder& folder, const std::string& name, const wxImage& image)
{
    return folder.write(name, encodeImage(image, wxBITMAP_TYPE_PNG));
}

}  // namespace

class MainImageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // wxWidgets encodes and decodes PNG only once its handler is registered, so this has to
        // come before a test writes a picture.
        initTestImageHandlers();
        context = makeRecordingContext();
    }

    // skin.png of 4 × 2048 grey 100 and skin_2.png of 4 × 1000 grey 200.
    std::string writeTallStack()
    {
        // The second picture goes first only so that the function can return the path of skin.png,
        // the one a load takes. Together the two are 2048 + 1000 = 3048 rows high.
        writePng(folder, "skin_2.png", makeImage(4, 1000, solid(200, 200, 200), false));
        return writePng(folder, "skin.png", makeImage(4, 2048, solid(100, 100, 100), false));
    }

    // Runs the texture step of a frame. The result is false when there is nothing to draw with,
    // either because no picture is loaded or because a texture could not be made.
    bool frameStart()
    {
        std::lock_guard<std::mutex> guard(skin.getLock());
        return skin.prepareMainTextures(context.get());
    }

    // Counts creations over the whole life of the context, so textures already replaced or
    // released are still in the number.
    size_t texturesCreated() const { return context->callsNamed("createTexture").size(); }

    TempFolder folder;
    ZBSkin skin{nullptr};
    std::shared_ptr<RecordingRenderContext> context;
};

TEST_F(MainImageTest, CountsOutsideOneToEightAreRefused)
{
    // The file is a valid picture, so the refusals below can only come from the count. 0 and 9 are
    // the nearest values outside the range on either side.
    const std::string path = writePng(folder, "skin.png", makeImage(2, 2, solid(1, 1, 1), false));
    for (int count : {0, 9}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(skin.loadMainTextures(ZBString(path), count));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("error: loadMainTextures: " + std::to_string(count) + " total images"), std::string::npos);
    }
    testing::internal::CaptureStderr();
    // The count is valid this time, and the missing file alone makes the load fail.
    EXPECT_FALSE(skin.loadMainTextures(ZBString(folder / "none.png"), 1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("file does not exist"), std::string::npos);
    EXPECT_EQ(skin.getMainImageHeight(), 0);
}

TEST_F(MainImageTest, SourceYFindsThePictureOfTheStack)
{
    // The number goes before the extension of the last path component. The dot in the folder b.c
    // must not be taken for an extension, which the second name, having none of its own, checks.
    EXPECT_EQ(ZBMainImage::pictureFileName("/a/b.c/skin.png", 3), "/a/b.c/skin_3.png");
    EXPECT_EQ(ZBMainImage::pictureFileName("/a/b.c/skin", 2), "/a/b.c/skin_2.png");

    testing::internal::CaptureStderr();
    ASSERT_TRUE(skin.loadMainTextures(ZBString(writeTallStack()), 2));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("---image 2/2 read w=4, h=1000, hasAlpha=0, file='" + folder.path() + "/skin_2.png'"),
              std::string::npos);
    EXPECT_EQ(skin.getMainImageHeight(), 3048);

    struct Case {
        float y;
        int32_t picture;
        float inside;
    };
    // The cases sit on the edges of the stack: 2047 is the last row of picture 1, 2048 becomes row
    // 0 of picture 2, and 3047 becomes 3047 - 2048 = 999. 3048 and -1 lie outside, which gives
    // picture -1.
    for (const Case& c : {Case{2047, 1, 2047}, Case{2048, 2, 0}, Case{3047, 2, 999}, Case{3048, -1, 0},
                          Case{-1, -1, 0}, Case{0, 1, 0}}) {
        // No case expects -5, so a lookup that left the output untouched would be noticed, also
        // when it finds no picture and has to write 0.
        float inside = -5;
        EXPECT_EQ(skin.findMainTexture(c.y, inside, false), c.picture) << c.y;
        EXPECT_EQ(inside, c.inside) << c.y;
    }
    // With the skin scaled by 2, a source y is half the pixels, and the y inside is in source units.
    skin.imageScale = 2.0f;
    float inside = 0;
    // 1100 * 2 = 2200 pixels, which is 152 rows into picture 2, and 152 / 2 = 76 in source units.
    EXPECT_EQ(skin.findMainTexture(1100, inside, false), 2);
    EXPECT_EQ(inside, 76.0f);
    // With true as the last argument the y is not scaled: 1100 is below 2048, so picture 1 holds
    // it.
    EXPECT_EQ(skin.findMainTexture(1100, inside, true), 1);
    // 1524 * 2 = 3048, the first row past the stack.
    EXPECT_EQ(skin.findMainTexture(1524, inside, false), -1);
}

TEST_F(MainImageTest, HitMasksSampleAlphaOrGreyLevel)
{
    // Picture 1 (alpha): columns 0..3 have alpha 255 (grey 130, 140, 150 → 140), 0, 127, 128.
    const auto first = [](int x, int) {
        // 127 and 128 lie on either side of the level from which a sample counts as a hit.
        const uint8_t alphas[4] = {255, 0, 127, 128};
        return std::array<uint8_t, 4>{130, 140, 150, alphas[x]};
    };
    // Picture 2 (no alpha): column 0 grey 127, column 1 grey 128, and only 2 wide.
    const auto second = [](int x, int) {
        // (200 + 100 + 84) / 3 = 128, so column 1 just reaches the hit level through three unequal
        // channels.
        return x == 0 ? std::array<uint8_t, 4>{127, 127, 127, 255} : std::array<uint8_t, 4>{200, 100, 84, 255};
    };
    writePng(folder, "skin_2.png", makeImage(2, 4, second, false));
    ASSERT_TRUE(skin.loadMainTextures(ZBString(writePng(folder, "skin.png", makeImage(4, 4, first, true))), 2));

    // A fully opaque pixel answers with its grey level, here 140 and not 255, while the pixels
    // with less alpha answer with the alpha itself.
    EXPECT_EQ(skin.sampleSkinImage(0, 0), 140);
    EXPECT_EQ(skin.sampleSkinImage(1, 0), 0);
    EXPECT_EQ(skin.sampleSkinImage(2, 0), 127);
    EXPECT_EQ(skin.sampleSkinImage(3, 0), 128);
    // Picture 1 is 4 rows high, so y 5 is row 1 of picture 2. Without an alpha channel the grey
    // level alone decides.
    EXPECT_EQ(skin.sampleSkinImage(0, 5), 127);
    EXPECT_EQ(skin.sampleSkinImage(1, 5), 128);

    ZBDrawNode node(&skin, nullptr, 1.0f, -1, -1, -1);
    // The mask offset is added to the position being tested, so x -1 samples column 0 and x 0
    // samples column 1.
    node.maskX = 1;
    node.maskY = 0;
    struct Case {
        float x, y;
        bool hit;
        const char* why;
    };
    // A sample of 128 or more is a hit. Positions outside the picture that holds the row are
    // misses, and the width checked is that picture's own, not the width of picture 1.
    const Case cases[] = {
        {-1.0f, 0.0f, true, "x -1 + offset 1 is column 0, opaque"},
        {0.0f, 0.0f, false, "column 1, alpha 0"},
        {1.0f, 0.0f, false, "column 2, alpha 127"},
        {2.0f, 1.6f, true, "column 3, alpha 128; y rounds to 2"},
        {3.0f, 0.0f, false, "past the width"},
        {-2.0f, 0.0f, false, "negative"},
        {-1.0f, 5.0f, false, "picture 2, grey 127"},
        {0.0f, 5.0f, true, "picture 2, grey 128"},
        {1.0f, 5.0f, false, "picture 2 is only 2 wide"},
        {-1.0f, 8.0f, false, "below the stack"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(skin.hitSkinMask(&node, c.x, c.y), c.hit) << c.why;
    EXPECT_FALSE(skin.hitSkinMask(&node, -0.4f, 0.0f)) << "-0.4 rounds to 0, plus 1 is column 1, alpha 0";
    EXPECT_TRUE(skin.hitSkinMask(&node, -0.6f, 0.0f)) << "-0.6 rounds to -1, plus 1 is column 0";
    // The image scale multiplies the rounded position and truncates: (0 + 1) * 1.5 = 1.5 → column 1.
    skin.imageScale = 1.5f;
    EXPECT_FALSE(skin.hitSkinMask(&node, 0.0f, 0.0f));
    // Without the offset the sampled column is just the rounded x times 1.5, so x 3 gives 4.5, cut
    // to 4, the first column past the width.
    node.maskX = 0;
    EXPECT_TRUE(skin.hitSkinMask(&node, 2.0f, 0.0f)) << "2 * 1.5 = 3: alpha 128";
    EXPECT_FALSE(skin.hitSkinMask(&node, 3.0f, 0.0f)) << "3 * 1.5 = 4.5: past the width";
}

TEST_F(MainImageTest, FrameStartMakesOneTexturePerPictureInItsFormat)
{
    // The pictures differ in size and in alpha, so each log line and each texture can be matched
    // to its own picture.
    writePng(folder, "skin_2.png", makeImage(3, 5, solid(9, 8, 7), false));
    const std::string path = writePng(folder, "skin.png", makeImage(2, 4, solid(1, 2, 3, 200), true));
    EXPECT_FALSE(frameStart()) << "nothing loaded: no texture, no drawing";

    ASSERT_TRUE(skin.loadMainTextures(ZBString(path), 2));
    // Loading alone makes no texture; the frame start below does.
    EXPECT_EQ(skin.getMainTexture(1), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(frameStart());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("creating main texture 1/2 (actual image size=2x4) alpha=1"), std::string::npos);
    EXPECT_NE(log.find("creating main texture 2/2 (actual image size=3x5) alpha=0"), std::string::npos);

    // The recorded format and pixels exist only on the test's texture class. The assertion after
    // the casts stops the test before a null pointer is used.
    auto* first = dynamic_cast<RecordingTexture*>(skin.getMainTexture(1));
    auto* second = dynamic_cast<RecordingTexture*>(skin.getMainTexture(2));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->format, ZBTexture::kFormatRGBA);
    EXPECT_EQ(second->format, ZBTexture::kFormatRGB);
    EXPECT_EQ((std::vector<uint8_t>(second->lastPixels.begin(), second->lastPixels.begin() + 3)),
              (std::vector<uint8_t>{9, 8, 7}));
    // The corner pixel of the 2 x 4 picture shows that the last row and column arrived and that
    // alpha 200 was kept.
    EXPECT_EQ(first->pixel(1, 3), (std::array<uint8_t, 4>{1, 2, 3, 200}));
    EXPECT_FALSE(first->dynamic);
    EXPECT_FALSE(first->renderTarget);
    // 3 x 5 pixels at 3 bytes are 45 bytes; with a fourth byte per pixel it would be 60.
    EXPECT_EQ(skin.getMainImage().getPicture(2)->pixels.capacity(), 3u * 5 * 3) << "no fourth byte kept";

    // Later frames make nothing new.
    EXPECT_TRUE(frameStart());
    EXPECT_EQ(texturesCreated(), 2u);

    // A new load: its first frame replaces the textures.
    ASSERT_TRUE(skin.loadMainTextures(ZBString(path), 1));
    EXPECT_TRUE(frameStart());
    // Two textures from the first load and one from the second. Loading the same path again still
    // makes a new texture, since the pictures were replaced.
    EXPECT_EQ(texturesCreated(), 3u);
    EXPECT_EQ(skin.getMainTexture(2), nullptr) << "the second texture of the old load is gone";
}

TEST_F(MainImageTest, SkinImagesAreDrawnFromThePictureHoldingTheSourceY)
{
    ASSERT_TRUE(skin.loadMainTextures(ZBString(writeTallStack()), 2));
    ZBDrawNode node(&skin, nullptr, 1.0f, -1, -1, -1);

    // Drawing before a frame start is no error, it just leaves no call behind.
    node.drawSkinImageRect(context.get(), 1, 2100, 2, 10, 5, 6, 20, 30, 1, false, false);
    EXPECT_TRUE(context->callsNamed("drawTextureRect").empty()) << "no texture before the first frame";

    ASSERT_TRUE(frameStart());
    // Source y 2100 is row 2100 - 2048 = 52 of picture 2, and that is the y the render context
    // must receive.
    node.drawSkinImageRect(context.get(), 1, 2100, 2, 10, 5, 6, 20, 30, 1, false, true);
    node.drawSkinImageRect(context.get(), 1, 3048, 2, 10, 5, 6, 20, 30, 1, false, false);
    // Source y 10 lies in picture 1, so it is passed on unchanged.
    node.drawSkinImage(context.get(), 0, 10, 2, 3, 7, 8, 2, 1.5f, 1.5f, 90, 0.5f, false);
    // Source y 2048 is row 0 of picture 2. The mask is a texture given by the caller, so it must
    // arrive as it is and not be looked up by y.
    node.drawSkinImageMasked(context.get(), 0, 2048, 2, 3, 7, 8, skin.getMainTexture(1), 1, 2, nullptr, 0, 0, 1,
                             1, 0);

    const auto rects = context->callsNamed("drawTextureRect");
    ASSERT_EQ(rects.size(), 1u) << "a source y past the image draws nothing";
    EXPECT_EQ(rects[0]->texture, skin.getMainTexture(2));
    EXPECT_EQ(rects[0]->value(1), 52.0f);
    EXPECT_EQ(rects[0]->value(6), 20.0f);
    EXPECT_TRUE(rects[0]->flags[1]);

    const auto plain = context->callsNamed("drawTexture");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0]->texture, skin.getMainTexture(1));
    EXPECT_EQ(plain[0]->value(1), 10.0f);
    // The whole-number argument 2 is recorded apart from the float values, which is why 0.5 is
    // found at index 9.
    EXPECT_EQ(plain[0]->number, 2);
    EXPECT_EQ(plain[0]->value(9), 0.5f);

    const auto masked = context->callsNamed("drawTextureMasked");
    ASSERT_EQ(masked.size(), 1u);
    EXPECT_EQ(masked[0]->texture, skin.getMainTexture(2));
    EXPECT_EQ(masked[0]->value(1), 0.0f);
    EXPECT_EQ(masked[0]->mask1, skin.getMainTexture(1));
}

TEST_F(MainImageTest, AFailingPictureFreesWhatWasDecodedAndKeepsTheOldImage)
{
    // Picture 1 is valid and picture 2 is not, so the load fails after something has already been
    // decoded. None of it may remain in the skin.
    folder.write("skin_2.png", "not a picture");
    const std::string broken = writePng(folder, "skin.png", makeImage(4, 8, solid(50, 50, 50), false));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(skin.loadMainTextures(ZBString(broken), 2));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("error: loadMainTextures: cannot read/decode image 2/2 - '" + folder.path() +
                       "/skin_2.png' (totalFrames=0)"),
              std::string::npos);
    EXPECT_EQ(skin.getMainImageHeight(), 0);
    EXPECT_EQ(skin.getMainImage().getPictureCount(), 0);

    // A second folder is needed because skin.png in the first one belongs to the broken stack.
    TempFolder good;
    ASSERT_TRUE(skin.loadMainTextures(ZBString(writePng(good, "skin.png", makeImage(4, 6, solid(1, 1, 1), false))), 1));
    ASSERT_TRUE(frameStart());
    // Kept to compare addresses: after the failed load the same texture object must still be in
    // use, not an equal new one.
    ZBTexture* texture = skin.getMainTexture(1);
    EXPECT_FALSE(skin.loadMainTextures(ZBString(broken), 2));
    EXPECT_TRUE(frameStart());
    EXPECT_EQ(skin.getMainImageHeight(), 6);
    EXPECT_EQ(skin.getMainTexture(1), texture) << "a failed load keeps the old textures";
}

TEST_F(MainImageTest, AFailedSkinLoadKeepsThePicturesAndTextures)
{
    const std::string image = writePng(folder, "skin.png", makeImage(4, 6, solid(1, 1, 1), false));
    ASSERT_TRUE(skin.loadSkin(ZBString(folder.write("skin.xml", kSkinXml)), ZBString(image), 640, 480, 1));
    ASSERT_TRUE(frameStart());
    ZBTexture* texture = skin.getMainTexture(1);

    TempFolder other;
    const std::string otherImage = writePng(other, "skin.png", makeImage(4, 9, solid(1, 1, 1), false));
    // The XML breaks off in the middle of a tag, so the load fails even though its picture is
    // good.
    EXPECT_FALSE(skin.loadSkin(ZBString(other.write("bad.xml", "<skin><window")), ZBString(otherImage), 640, 480, 1));
    // Here the XML is good but two pictures are asked for and no skin_2.png was written. The
    // skin.xml written on this line is also the one the successful load below uses.
    EXPECT_FALSE(skin.loadSkin(ZBString(other.write("skin.xml", kSkinXml)), ZBString(otherImage), 640, 480, 2));
    EXPECT_TRUE(frameStart());
    // 6 rows is the first picture; 9 would mean that a failed load had put its own in place.
    EXPECT_EQ(skin.getMainImageHeight(), 6);
    EXPECT_EQ(skin.getMainTexture(1), texture);

    ASSERT_TRUE(skin.loadSkin(ZBString(other / "skin.xml"), ZBString(otherImage), 640, 480, 1));
    EXPECT_EQ(skin.getMainImageHeight(), 9);
    EXPECT_TRUE(frameStart());
    // One texture for the first load and one for the last; the failed loads in between made none.
    EXPECT_EQ(texturesCreated(), 2u);
}

// Skin pictures come from strangers: each may be at most twice its image set's design size, all
// of one load share one pixel budget, both read from the headers before anything is decoded, and
// a refused picture fails the load with the old skin kept.
TEST_F(MainImageTest, PicturesBeyondTheirSkinsLimitsFailTheLoadAndKeepTheOldSkin)
{
    const std::string image = writePng(folder, "skin.png", makeImage(4, 6, solid(1, 1, 1), false));
    const std::string xml = folder.write("skin.xml", kSkinXml);
    ASSERT_TRUE(skin.loadSkin(ZBString(xml), ZBString(image), 640, 480, 1));

    // A header claiming 16384 x 16384 in 69 bytes, a real picture one pixel wider than twice the
    // design, and a second picture beyond what the first left of the budget.
    TempFolder other;
    // A real 1 x 1 PNG whose header is then altered to claim a far larger picture.
    std::string claiming = encodeImage(makeImage(1, 1, solid(1, 1, 1), true), wxBITMAP_TYPE_PNG);
    // PNG stores sizes as four bytes with the highest first, so 00 00 40 00 is 0x4000 = 16384.
    const char side[4] = {0, 0, 0x40, 0};
    // Width and height are at offsets 16 and 20 of a PNG: 8 bytes of signature, then 4 of length
    // and 4 of type for the first chunk.
    claiming.replace(16, 4, side, 4);
    claiming.replace(20, 4, side, 4);
    const std::string huge = other.write("huge.png", claiming);
    // The limit is 2 * 640 = 1280 columns, so 1281 is the smallest width that is refused.
    const std::string wide = writePng(other, "wide.png", makeImage(1281, 10, solid(1, 1, 1), false));
    writePng(other, "stack.png", makeImage(4, 4, solid(1, 1, 1), false));
    other.write("stack_2.png", claiming);
    struct Case {
        std::string picture;
        int32_t count, designWidth, designHeight;
        std::string why;
    };
    // In the last case a design of 8192 allows 16384 x 16384 per picture, so size alone would let
    // the second picture pass. The shared budget refuses it: the first picture took 4 * 4 = 16
    // pixels and left 67108848.
    for (const Case& c : {Case{huge, 1, 640, 480, "claims 16384 x 16384 pixels in 1 frames: more than allowed here "
                                                  "(1280 x 960"},
                          Case{wide, 1, 640, 480, "claims 1281 x 10 pixels"},
                          Case{other / "stack.png", 2, 8192, 8192, "claims 16384 x 16384 pixels in 1 frames: more "
                                                                    "than allowed here (16384 x 16384, 67108848 pixels"}}) {
        SCOPED_TRACE(c.picture);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(skin.loadSkin(ZBString(xml), ZBString(c.picture), c.designWidth, c.designHeight, c.count));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
        EXPECT_NE(log.find("error: can not load png file"), std::string::npos);
        EXPECT_EQ(skin.getMainImageHeight(), 6) << "the old skin stays";
        EXPECT_EQ(skin.getSkinPath().toStdString(), xml);
    }
    // A named pipe as the skin file is refused without waiting for a writer.
    const std::string pipe = other / "pipe.xml";
    // A named pipe opened for reading normally blocks until something opens it for writing.
    // Nothing does here, so a load that simply opened it would hang the test.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(skin.loadSkin(ZBString(pipe), ZBString(image), 640, 480, 1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("refused to open skin file '" + pipe + "': it is a named pipe"),
              std::string::npos);
    EXPECT_EQ(skin.getSkinPath().toStdString(), xml);

    // Exactly twice the design is still a skin picture.
    const std::string twice = writePng(other, "twice.png", makeImage(1280, 2, solid(1, 1, 1), false));
    // 1280 is the limit itself, which is still accepted.
    EXPECT_TRUE(skin.loadSkin(ZBString(xml), ZBString(twice), 640, 480, 1));
    EXPECT_EQ(skin.getMainImageHeight(), 2);
}

TEST_F(MainImageTest, ReleasedTexturesComeBackFromMemory)
{
    const std::string path = writeTallStack();
    ASSERT_TRUE(skin.loadMainTextures(ZBString(path), 2));
    ASSERT_TRUE(frameStart());
    // With the files gone, textures made after this can only come from the pixels the skin keeps
    // in memory.
    std::filesystem::remove_all(folder.path());

    {
        // The textures are released under the skin's lock, the same one frameStart() takes. The
        // block ends before frameStart(), which locks it again.
        std::lock_guard<std::mutex> guard(skin.getLock());
        skin.getRoot()->releaseTexturesRecursive();
    }
    EXPECT_EQ(skin.getMainTexture(1), nullptr);
    EXPECT_EQ(skin.getMainTexture(2), nullptr);
    EXPECT_TRUE(frameStart());
    // Two textures from the first frame and two made again after the release.
    EXPECT_EQ(texturesCreated(), 4u);
    auto* second = dynamic_cast<RecordingTexture*>(skin.getMainTexture(2));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->height, 1000);
    EXPECT_EQ(second->lastPixels[0], 200);
}

TEST_F(MainImageTest, ATextureThatCannotBeMadeEndsTheFrame)
{
    ASSERT_TRUE(skin.loadMainTextures(ZBString(writeTallStack()), 2));
    int made = 0;
    // Takes the place of the recording maker. It holds a reference to the local counter, so it
    // must not stay registered after this test.
    ZBTexture::registerMaker(1, [&made](const std::shared_ptr<ZBRenderContext>& ctx, bool dynamic,
                                        float scale) -> std::unique_ptr<ZBTexture> {
        // The counter is 0 for picture 1, which gets a texture, and 1 for picture 2, which gets
        // none.
        if (made++ >= 1)
            return nullptr;   // the second picture's texture fails
        return std::make_unique<RecordingTexture>(static_cast<RecordingRenderContext*>(ctx.get()), dynamic, scale);
    });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(frameStart());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error: creating main texture 2/2"), std::string::npos);
    // Puts the recording maker back, without which the next frame would fail the same way.
    registerRecordingRender();
    EXPECT_TRUE(frameStart()) << "the next frame tries again";
    EXPECT_NE(skin.getMainTexture(2), nullptr);
}
