/*
 * Drives the scrolling ticker through its stages: sources are read from XML, a list or a provider,
 * a worker prepares them into ready items, and render places, draws, scrolls and releases them.
 * Most tests make a ticker without its own worker and call workerTick or addItems themselves, so
 * each step happens at a known point. A recording context stands in for the graphics back end, and
 * the checks read its recorded calls and uploaded pixels. Tests end with stopRendering so that the
 * destructor need not wait for a last frame. The final test draws the text with Direct3D 11.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <wx/image.h>

#include "gui/ZBDrawContext.h"
#include "gui/ZBImageLoading.h"
#include "opengl_directx/ZBTickerRenderer.h"
#include "tests/common/Await.h"
#include "tests/gui/RecordingRender.h"
#include "tests/opengl_directx/D3D11TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The settings the application shell gives its ticker, on the video mix's 1280 x 720 output.
constexpr float kShellY = 0.06f, kShellHeight = 0.06f, kShellSpacing = 0.015f;
// Hundredths of the output's width per second: 8 moves the row by 0.08 widths in a second.
constexpr double kShellSpeed = 8.0;
constexpr float kOutputWidth = 1280, kOutputHeight = 720;

// Counts occurrences that do not overlap, going on behind each one found. The searched text must
// not be empty, or the position would not move on.
int countOf(const std::string& text, const std::string& line)
{
    int count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
        ++count;
    return count;
}

struct TickerTest : testing::Test {
    void SetUp() override
    {
        // The process id and the test's name keep test runs going on side by side out of each
        // other's files.
        folder = fs::path(testing::TempDir()) / ("ticker-" + std::to_string(getpid()) + "-" +
                                                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // The overload with an error code does not throw, so a failed clean-up cannot break the
        // tear-down.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A ticker with the shell's geometry whose worker body the test runs itself.
    std::unique_ptr<ZBTickerRenderer> makeTicker(int sourceMode, const std::string& file = "filename",
                                                 float red = 1, float green = 1, float blue = 1)
    {
        // The last argument, false, leaves out the worker thread, so items change only when a test
        // calls for it.
        return std::make_unique<ZBTickerRenderer>(file.c_str(), "Arial", 36.0f, -1, red, green, blue, kShellY,
                                                  kShellHeight, kShellSpacing, kShellSpeed, sourceMode, false);
    }

    std::string writeFile(const std::string& name, const std::string& text)
    {
        const fs::path path = folder / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed out.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // A solid picture of one colour, saved as PNG.
    std::string writePicture(const std::string& name, int width, int height, bool withAlpha,
                             unsigned char r = 200, unsigned char g = 100, unsigned char b = 50)
    {
        // wxWidgets can write PNG only once a handler for it is registered.
        ensureImageHandlers();
        // The pixels are left unset here, because SetRGB fills the whole picture next.
        wxImage picture(width, height, false);
        picture.SetRGB(wxRect(0, 0, width, height), r, g, b);
        if (withAlpha) {
            picture.InitAlpha();
            std::memset(picture.GetAlpha(), 180, size_t(width) * size_t(height));
        }
        const std::string path = (folder / name).string();
        EXPECT_TRUE(picture.SaveFile(path, wxBITMAP_TYPE_PNG)) << path;
        return path;
    }

    // Renders one frame and answers the items drawn in it, left to right.
    std::vector<const RecordedCall*> frame(ZBTickerRenderer& ticker, double dt)
    {
        // Clearing drops the calls of the frame before, so whatever a test needs from an earlier
        // result has to be copied before the next frame.
        context->calls.clear();
        ticker.render(dt, context, kOutputWidth, kOutputHeight);
        return context->callsNamed("drawTextureWithEffect");
    }

    // The cast holds because the recording context makes the textures; it does not fit calls from
    // another back end.
    static RecordingTexture* texture(const RecordedCall* call) { return static_cast<RecordingTexture*>(call->texture); }

    fs::path folder;
    std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
};

// ---- reading ticker XML ----

TEST_F(TickerTest, TickerXmlAddsTextAndPictureItemsAndSkipsEveryOtherType)
{
    const std::string picture = writePicture("face.png", 40, 20, true);
    struct Case {
        const char* what;
        std::string xml;
        bool result;
        size_t ready;
        const char* logLine;
    };
    // Item types match in any case, as TEXT and Image show, but the root element has to be items
    // in small letters. Skipped items do not make the result false; a wrong root or unreadable XML
    // does.
    const std::vector<Case> cases = {
        {"text in capitals", R"(<items><item type="TEXT" value="Anna"/></items>)", true, 1, nullptr},
        {"text and picture", "<items><item type=\"text\" value=\"Bob\"/><item type=\"Image\" filename=\"" + picture +
                                 "\"/></items>", true, 2, nullptr},
        {"video", R"(<items><item type="video" value="Anna" filename="clip.mp4"/></items>)", true, 0, nullptr},
        {"ticker", R"(<items><item type="ticker" value="Anna"/></items>)", true, 0, nullptr},
        {"unknown type", R"(<items><item type="banner" value="Anna"/></items>)", true, 0, nullptr},
        {"no type", R"(<items><item value="Anna"/></items>)", true, 0, nullptr},
        {"empty value", R"(<items><item type="text" value=""/><item type="text"/></items>)", true, 0, nullptr},
        {"picture without file", R"(<items><item type="image" value="x.png"/></items>)", true, 0, nullptr},
        {"other elements", R"(<items><entry type="text" value="Anna"/>text</items>)", true, 0, nullptr},
        {"no items", "<items/>", true, 0, nullptr},
        {"root lines", R"(<lines><item type="text" value="Anna"/></lines>)", false, 0,
         "XML root node is NOT 'items' [addNewItemsFromXML]"},
        {"root in capitals", R"(<ITEMS><item type="text" value="Anna"/></ITEMS>)", false, 0,
         "XML root node is NOT 'items' [addNewItemsFromXML]"},
        {"not XML", "<items><item", false, 0, "XML not parsed successfully [addNewItemsFromXML]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new ticker for each case, so that the ready count starts from nothing.
        auto ticker = makeTicker(2);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ticker->addNewItemsFromXML(nullptr, c.xml.c_str()), c.result);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ticker->getReadyCount(), c.ready);
        if (c.logLine) {
            EXPECT_EQ(countOf(log, c.logLine), 1) << log;
        }
        // Without this the destructor would wait about 100 ms in each case.
        ticker->stopRendering();
    }
    auto ticker = makeTicker(2);
    EXPECT_FALSE(ticker->addNewItemsFromXML(nullptr, nullptr)) << "neither a file nor a buffer";
    // The same text from a file.
    const std::string file = writeFile("items.xml", R"(<items><item type="text" value="Anna"/></items>)");
    // The first argument names a file and the second holds XML text; with both null there is
    // nothing to read.
    EXPECT_TRUE(ticker->addNewItemsFromXML(file.c_str(), nullptr));
    EXPECT_EQ(ticker->getReadyCount(), 1u);
    ticker->stopRendering();
}

TEST_F(TickerTest, AFileWhoseRootIsNotItemsIsLoggedByTheWorkerAtEveryRefill)
{
    const std::string file = writeFile("lines.xml", R"(<lines><item type="text" value="Anna"/></lines>)");
    auto ticker = makeTicker(0, file);
    testing::internal::CaptureStderr();
    // Nothing becomes ready, so the count stays below three and each run tries the file again.
    ticker->workerTick();
    ticker->workerTick();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(log, "XML root node is NOT 'items' [addNewItemsFromXML]"), 2) << log;
    EXPECT_EQ(countOf(log, "*** error: ZBTickerRenderer can not add new items from file '" + file + "'"), 2) << log;
    EXPECT_EQ(ticker->getReadyCount(), 0u);
    ticker->stopRendering();
}

TEST_F(TickerTest, SourceModeZeroReadsTheFileAgainAtEveryRefill)
{
    const std::string file = writeFile("items.xml", R"(<items><item type="text" value="Anna"/></items>)");
    auto ticker = makeTicker(0, file);
    ticker->workerTick();
    EXPECT_EQ(ticker->getReadyCount(), 1u);
    writeFile("items.xml", R"(<items><item type="text" value="Bob"/><item type="text" value="Cleo"/></items>)");
    // One item is still waiting, which is fewer than three, so the file is read again and its two
    // new items join it: 1 + 2 = 3.
    ticker->workerTick();
    EXPECT_EQ(ticker->getReadyCount(), 3u);
    ticker->workerTick();
    EXPECT_EQ(ticker->getReadyCount(), 3u) << "three waiting and no request: no refill";
    ticker->stopRendering();
}

TEST_F(TickerTest, OverlongAttributesPathsAndTextsAreCutOrRefusedNotOverrun)
{
    auto ticker = makeTicker(2);
    // 3,000 bytes of text: taken up to 2,047 bytes, then wider than the canvas, so clipped to it
    // (the log says so once, however many such texts come).
    const std::string wide(3000, 'W');
    const std::string xml = "<items><item type=\"text\" value=\"" + wide + "\"/><item type=\"text\" value=\"" + wide +
                            "\"/></items>";
    testing::internal::CaptureStderr();
    // Both texts are accepted, though cut, so the result is true and both become ready.
    EXPECT_TRUE(ticker->addNewItemsFromXML(nullptr, xml.c_str()));
    // A picture path too long for its field is refused, not cut into another file's name.
    ticker->addItems({{1, "/" + std::string(2100, 'p') + ".png"}});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(log, "clipped to the 4096x256 canvas"), 1) << log;
    EXPECT_EQ(countOf(log, "picture path too long"), 1) << log;
    ASSERT_EQ(ticker->getReadyCount(), 2u);
    // A step of no time draws the row where it stands, which is enough to reach the uploaded
    // textures.
    const auto drawn = frame(*ticker, 0.0);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(texture(drawn[0])->width, ZBTickerRenderer::kCanvasWidth);
    EXPECT_LE(texture(drawn[0])->height, ZBTickerRenderer::kCanvasHeight);
    ticker->stopRendering();

    testing::internal::CaptureStderr();
    // At 2,048 bytes both names are one byte over what is kept. The path is refused twice, here
    // and in the call below, and the font face once.
    ZBTickerRenderer tooLong(std::string(2048, 'f').c_str(), std::string(2048, 'a').c_str(), 36, -1, 1, 1, 1, 0.06f,
                             0.06f, 0.015f, 8.0, 0, false);
    EXPECT_FALSE(tooLong.addNewItemsFromXML(std::string(2048, 'f').c_str(), nullptr));
    const std::string refused = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(refused, "ZBTickerRenderer file path too long (2048 bytes)"), 2) << refused;
    EXPECT_EQ(countOf(refused, "ZBTickerRenderer font face too long (2048 bytes)"), 1) << refused;
    tooLong.stopRendering();
}

// ---- preparing items ----

TEST_F(TickerTest, GifPicturesAreRefusedWhateverTheirCase)
{
    auto ticker = makeTicker(2);
    // None of these files exists. The refusal therefore rests on the name's ending, and the check
    // for no loading error shows that it comes before any attempt to open the file.
    for (const char* name : {"LOGO.GIF", "logo.gif", "logo.Gif"}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        ticker->addItems({{1, (folder / name).string()}});
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(countOf(log, "GIF files are not supported for tickers"), 1) << log;
        EXPECT_EQ(countOf(log, "NOT loaded image"), 0) << "refused before loading: " << log;
    }
    EXPECT_EQ(ticker->getReadyCount(), 0u);
    ticker->stopRendering();
}

TEST_F(TickerTest, WidePicturesWithoutAlphaAreScaledToAThousandAndTwentyFourPixelsOthersKeepTheirSize)
{
    struct Case {
        const char* name;
        int width, height;
        bool alpha;
        int32_t expectedWidth, expectedHeight, format;
    };
    // 2048 x 512 shrinks by half to 1024 x 256, and 341.67 rounds to 342. A picture exactly 1024
    // wide is left alone, and so is a wider one that has alpha.
    const Case cases[] = {
        {"opaque.png", 2048, 512, false, 1024, 256, ZBTexture::kFormatRGB},
        {"odd.png", 3000, 1001, false, 1024, 342, ZBTexture::kFormatRGB},   // 1001 / 3000 x 1024 = 341.67
        {"narrow.png", 1024, 300, false, 1024, 300, ZBTexture::kFormatRGB},
        {"alpha.png", 2048, 512, true, 2048, 512, ZBTexture::kFormatRGBA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ticker = makeTicker(2);
        // Kind 1 is a picture given by its path; kind 0, used further down, is a text.
        ticker->addItems({{1, writePicture(c.name, c.width, c.height, c.alpha)}});
        const auto drawn = frame(*ticker, 0.0);
        ASSERT_EQ(drawn.size(), 1u);
        RecordingTexture* uploaded = texture(drawn[0]);
        EXPECT_EQ(uploaded->width, c.expectedWidth);
        EXPECT_EQ(uploaded->height, c.expectedHeight);
        EXPECT_EQ(uploaded->format, c.format);
        // Red first in both formats (format 2 is read red first by every back end).
        const uint8_t* first = uploaded->lastPixels.data();
        EXPECT_EQ(first[0], 200);
        EXPECT_EQ(first[1], 100);
        EXPECT_EQ(first[2], 50);
        // Only the four-byte format has a fourth byte to compare; it has to be the 180 that
        // writePicture put in.
        if (c.alpha) {
            EXPECT_EQ(first[3], 180);
        }
        ticker->stopRendering();
    }
}

TEST_F(TickerTest, PicturesThatCannotBeLoadedOrAreTooLargeAreNotQueued)
{
    // A PNG header claiming 8192 x 2049 pixels: its RGBA buffer would pass 64 MiB.
    std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x20\0\0\0\x08\x01\x08\x06\0\0\0\0\0\0\0", 33);
    // The header was built with its length of 33 given, since its zero bytes would otherwise end
    // the string early. The size limit is passed by a single row: 8192 x 2048 x 4 is exactly 64
    // MiB.
    const std::string huge = writeFile("huge.png", header);
    const std::string missing = (folder / "missing.png").string();
    const std::string broken = writeFile("broken.png", "not a picture");
    auto ticker = makeTicker(2);
    // Too large, missing and unreadable all end in the same log line, and none of them leaves a
    // ready item.
    for (const std::string& path : {huge, missing, broken}) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStderr();
        ticker->addItems({{1, path}});
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(countOf(log, "- - - [ERROR offline] NOT loaded image '" + path + "'"), 1) << log;
    }
    EXPECT_EQ(ticker->getReadyCount(), 0u);
    ticker->stopRendering();
}

TEST_F(TickerTest, TextTakesTheChosenColourWithTheGreyOfWhiteTextOnBlackAsAlpha)
{
    auto ticker = makeTicker(2, "filename", 1, 0, 0);
    // One ready item is expected: the text of no length and the unknown kind 7 are passed over.
    ticker->addItems({{0, "Anna Jones"}, {0, ""}, {7, "skipped"}});
    ASSERT_EQ(ticker->getReadyCount(), 1u);
    const auto drawn = frame(*ticker, 0.0);
    ASSERT_EQ(drawn.size(), 1u);
    RecordingTexture* uploaded = texture(drawn[0]);
    ASSERT_EQ(uploaded->format, ZBTexture::kFormatRGBA);

    // The same text drawn white on black on a canvas of our own.
    ZBDrawContext reference(ZBTickerRenderer::kCanvasWidth, ZBTickerRenderer::kCanvasHeight, 1.0f);
    reference.setTextColor(1, 1, 1, 1);
    reference.clear();
    float width = 0, height = 0;
    reference.measureText(ZBString("Anna Jones"), ZBString("Arial"), 36, -1, width, height);
    reference.drawText(0, 0, ZBString("Anna Jones"), ZBString("Arial"), 36, -1, -1, 0, 0);
    // Rounded to whole pixels, so that the reference covers exactly the area the ticker uploads.
    const int32_t w = int32_t(std::nearbyint(width)), h = int32_t(std::nearbyint(height));
    ASSERT_EQ(uploaded->width, w);
    ASSERT_EQ(uploaded->height, h);
    std::vector<uint8_t> grey(size_t(w) * size_t(h) * 4);
    // Here putPixels fills the buffer from the canvas, four bytes a pixel.
    ASSERT_TRUE(reference.putPixels(0, 0, w, h, grey.data()));

    int opaque = 0, clear = 0;
    for (size_t i = 0; i < grey.size(); i += 4) {
        const uint8_t* p = &uploaded->lastPixels[i];
        // The colour is the same in every pixel, even where nothing shows; the shape of the
        // letters lies in the alpha alone. Stopping at the first mismatch keeps one fault from
        // printing thousands of lines.
        ASSERT_EQ(p[0], 255);
        ASSERT_EQ(p[1], 0);
        ASSERT_EQ(p[2], 0);
        ASSERT_EQ(p[3], (grey[i] + grey[i + 1] + grey[i + 2]) / 3) << "pixel " << i / 4;
        opaque += p[3] == 255;
        clear += p[3] == 0;
    }
    // A blank canvas on both sides would also match pixel by pixel, so both inked and empty pixels
    // have to turn up.
    EXPECT_GT(opaque, 20);
    EXPECT_GT(clear, 20);

    // A new colour counts for the texts prepared after it.
    ticker->setTextColor(0.5f, 1.0f, 0.2f);
    ticker->addItems({{0, "Bob"}});
    // Clears the scrolling text and the waiting one alike, so the single item drawn below can only
    // be the one added afterwards.
    ticker->releaseAllItems();
    ticker->freeReleasedItems();
    EXPECT_EQ(ticker->getReadyCount(), 0u);
    ticker->addItems({{0, "Bob"}});
    const auto recoloured = frame(*ticker, 0.0);
    ASSERT_EQ(recoloured.size(), 1u);
    const uint8_t* p = texture(recoloured[0])->lastPixels.data();
    EXPECT_EQ(p[0], 128);   // 127.5 rounds up
    EXPECT_EQ(p[1], 255);
    // 0.2 x 255 = 51.
    EXPECT_EQ(p[2], 51);
    ticker->stopRendering();
}

// ---- placing and scrolling ----

// Pictures of known proportions make the geometry easy to work out by hand: a 400 x 100 picture
// 6 % of 720 pixels high is 0.06 x 4 / (16 / 9) = 0.135 of the width, a step of 0.15 with its gap.
TEST_F(TickerTest, ItemsArePlacedAtTheShellsGeometryAndTheRowMovesEightHundredthsASecond)
{
    auto ticker = makeTicker(2);
    const std::string picture = writePicture("wide.png", 400, 100, true);
    // Ten copies of one picture, more than the row can show, so that some are left waiting.
    ticker->addItems(std::vector<ZBTickerItemSource>(10, {1, picture}));

    const auto first = frame(*ticker, 0.0);
    // The seventh item starts at 0.90 and its gap ends at 1.05, beyond the right edge, so no
    // eighth is taken and three stay ready.
    ASSERT_EQ(first.size(), 7u) << "left edges 0, 0.15, ... 0.90 fill the row";
    EXPECT_EQ(ticker->getReadyCount(), 3u);
    for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        // The first centre lies at 0.135 / 2 = 0.0675 of the width. Draw coordinates run from -1
        // to 1, so that is (0.0675 - 0.5) x 2 = -0.865, and a step of 0.15 becomes 0.3.
        EXPECT_NEAR(first[i]->value(0), -0.865 + 0.3 * double(i), 1e-5);   // centre x
        // The centre is 0.06 of the height above the bottom: 0.06 x 2 - 1 = -0.88.
        EXPECT_NEAR(first[i]->value(1), -0.88, 1e-6);                      // centre y: 6 % above the bottom
        EXPECT_NEAR(first[i]->value(2), 0.135, 1e-6);                      // width
        EXPECT_NEAR(first[i]->value(3), 0.06, 1e-6);                       // height
        EXPECT_FLOAT_EQ(first[i]->value(4), 0.0f);                         // no rotation
        EXPECT_FLOAT_EQ(first[i]->value(5), 1.0f);                         // opaque
        EXPECT_FALSE(first[i]->flags[0]);                                  // no flip
        EXPECT_FALSE(first[i]->flags[1]);                                  // no effect
    }
    // A second between them: the row has moved 0.08 widths (0.16 in draw coordinates).
    for (int i = 0; i < 50; ++i)
        frame(*ticker, 0.02);
    // Rendering draws first and moves the row afterwards, so one more frame is needed to see where
    // the last step has brought it. The first item's gap still ends at 0.15 - 0.08 = 0.07, so the
    // item is still there.
    const auto later = frame(*ticker, 0.0);
    ASSERT_FALSE(later.empty());
    EXPECT_NEAR(ticker->getScrollOffset(), -0.08, 1e-9);
    EXPECT_NEAR(later[0]->value(0), -0.865 - 0.16, 1e-5);
    ticker->stopRendering();
}

TEST_F(TickerTest, AnItemLeavesOnlyWhenItsRightEdgeAndGapAreLeftOfTheTarget)
{
    auto ticker = makeTicker(2);
    const std::string picture = writePicture("wide.png", 400, 100, true);
    ticker->addItems(std::vector<ZBTickerItemSource>(10, {1, picture}));
    // 1.8625 seconds x 0.08 = 0.149.
    frame(*ticker, 1.8625);   // places the row, then moves it to -0.149
    auto drawn = frame(*ticker, 0.025);   // drawn at -0.149: right edge and gap end at +0.001
    // This frame is drawn before it moves on by 0.025 x 0.08 = 0.002, so the first item is still
    // the one drawn, almost wholly off to the left.
    EXPECT_NEAR(drawn[0]->value(0), (0.0675 - 0.149 - 0.5) * 2, 1e-5);
    EXPECT_EQ(ticker->getReleasedCount(), 0u);
    drawn = frame(*ticker, 0.0);   // now at -0.151: the first item has gone
    EXPECT_EQ(ticker->getReleasedCount(), 1u);
    // Releasing an item adds its step to the offset: -0.151 + 0.15 = -0.001. The items behind it
    // therefore do not jump.
    EXPECT_NEAR(ticker->getScrollOffset(), -0.001, 1e-6) << "the offset moved on to the next item";
    EXPECT_NEAR(drawn[0]->value(0), (0.0675 - 0.001 - 0.5) * 2, 1e-5);
    // Items that have left are only set aside while rendering and are freed by this separate call.
    ticker->freeReleasedItems();
    EXPECT_EQ(ticker->getReleasedCount(), 0u);
    ticker->stopRendering();
}

TEST_F(TickerTest, AnEmptyRowKeepsItsPlaceWhileRefillsYieldNothing)
{
    auto ticker = makeTicker(2);
    ticker->workerTick();   // nothing pending: nothing comes
    // Four seconds in all, which would carry a moving row 0.32 widths to the left; an empty one
    // has to stand still.
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(frame(*ticker, 0.04).empty());
    EXPECT_DOUBLE_EQ(ticker->getScrollOffset(), 0.0);
    // A row with room left and nothing ready asks the worker for more.
    EXPECT_TRUE(ticker->isRefillRequested());
    // Items that arrive late start at the left edge, not long gone past it.
    ticker->setItems({{0, "Anna"}});
    // Takes the list set just before and settles the request.
    ticker->workerTick();
    EXPECT_FALSE(ticker->isRefillRequested());
    const auto drawn = frame(*ticker, 0.04);
    ASSERT_FALSE(drawn.empty());
    // The recorded width is a share of the target, while draw coordinates span 2. Half an item is
    // therefore as much in draw coordinates as its whole recorded width, and centre minus width
    // gives the left edge.
    EXPECT_NEAR(drawn[0]->value(0) - drawn[0]->value(2), -1.0, 1e-5) << "left edge at the target's left edge";
    ticker->stopRendering();
}

TEST_F(TickerTest, NothingIsDrawnWhileHiddenOrForATargetWithoutSize)
{
    auto ticker = makeTicker(2);
    ticker->addItems({{0, "Anna"}});
    ticker->setVisible(false);
    EXPECT_TRUE(frame(*ticker, 0.04).empty());
    // The item stays ready for the moment when the ticker is shown again.
    EXPECT_EQ(ticker->getReadyCount(), 1u) << "hidden: nothing taken";
    context->calls.clear();
    ticker->setVisible(true);
    // A height of 0 would be a divisor in the aspect ratio, so render has to leave before it
    // places anything or takes an item.
    ticker->render(0.04, context, 1280, 0);
    EXPECT_TRUE(context->calls.empty());
    // Neither of the two frames before has used up the item.
    EXPECT_EQ(frame(*ticker, 0.04).size(), 1u);
    ticker->stopRendering();
}

// ---- refills ----

TEST_F(TickerTest, NewItemsComeFromTheNextRefillWhileTheScrollingOnesFinish)
{
    auto ticker = makeTicker(2);
    // The list is only stored here; the next refill turns it into ready items.
    ticker->setItems({{0, "Anna"}, {0, "Bob"}, {0, "Cleo"}});
    ticker->workerTick();
    EXPECT_EQ(ticker->getRefillCount(), 1);
    EXPECT_EQ(ticker->getReadyCount(), 3u);
    auto drawn = frame(*ticker, 0.04);
    ASSERT_EQ(drawn.size(), 3u) << "three short names do not fill the row";
    // The widths are copied out because the next frame clears the recorded calls.
    std::vector<int32_t> oldWidths;
    for (const RecordedCall* call : drawn)
        oldWidths.push_back(texture(call)->width);

    ticker->setItems({{0, "Dorothea Montgomery-Smith"}});
    drawn = frame(*ticker, 0.04);
    ASSERT_EQ(drawn.size(), 3u) << "nothing new before the refill";
    // All three items have moved to the row, so none is ready and this run refills from the new
    // list.
    ticker->workerTick();
    drawn = frame(*ticker, 0.04);
    ASSERT_EQ(drawn.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(texture(drawn[i])->width, oldWidths[i]) << "the old items go on scrolling";
    // The added item is told from the old ones by its width, as the long name is more than three
    // times as wide as the first.
    EXPECT_GT(texture(drawn[3])->width, 3 * oldWidths[0]);
    ticker->stopRendering();
}

TEST_F(TickerTest, FewerThanThreeReadyItemsRefillAtEveryRunThreeOrMoreDoNot)
{
    auto ticker = makeTicker(2);
    ticker->setItems({{0, "Anna"}});
    // Each refill adds the one listed item again, so the count climbs 1, 2, 3. From three on the
    // worker leaves the queue alone, and the number of refills stays at 3.
    const struct {
        size_t readyAfter;
        int refillsAfter;
    } runs[] = {{1, 1}, {2, 2}, {3, 3}, {3, 3}, {3, 3}};
    for (const auto& run : runs) {
        ticker->workerTick();
        EXPECT_EQ(ticker->getReadyCount(), run.readyAfter);
        EXPECT_EQ(ticker->getRefillCount(), run.refillsAfter);
    }
    // The render thread's request refills even with three waiting.
    EXPECT_EQ(frame(*ticker, 0.04).size(), 3u);
    // Three short names leave room in the row, so the frame has taken them all and asks for more.
    EXPECT_TRUE(ticker->isRefillRequested());
    ticker->setItems({{0, "A"}, {0, "B"}, {0, "C"}, {0, "D"}});
    // The four new items come in a single refill, the fourth, which also settles the request; the
    // run after it finds four ready and does nothing.
    ticker->workerTick();
    EXPECT_EQ(ticker->getRefillCount(), 4);
    EXPECT_EQ(ticker->getReadyCount(), 4u);
    ticker->workerTick();
    EXPECT_EQ(ticker->getRefillCount(), 4);
    ticker->stopRendering();
}

TEST_F(TickerTest, SourceModeOneAsksTheProviderAndNoneSetMeansNothing)
{
    auto ticker = makeTicker(1);
    // Without a provider the refill yields no items, and it does not fail.
    ticker->workerTick();
    EXPECT_EQ(ticker->getReadyCount(), 0u);
    int asked = 0;
    // The provider replaces the whole list. The picture without a path is passed over, which
    // leaves two of its three items.
    ticker->setItemProvider([&](std::vector<ZBTickerItemSource>& items) {
        ++asked;
        items = {{0, "Anna"}, {1, ""}, {0, "Bob"}};
    });
    ticker->workerTick();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ticker->getReadyCount(), 2u);
    // The provider refers to the counter, which is declared after the ticker and so goes out of
    // scope before it. Dropping the provider first leaves no reference behind.
    ticker->setItemProvider(nullptr);
    ticker->stopRendering();
}

// ---- graphics and shutdown ----

TEST_F(TickerTest, ADeviceResetUploadsTheKeptPixelsAgainWithoutRasterising)
{
    auto ticker = makeTicker(2);
    ticker->addItems({{0, "Anna"}, {0, "Bob"}});
    const auto before = frame(*ticker, 0.04);
    ASSERT_EQ(before.size(), 2u);
    // Copied now, because the reset gives up the texture that holds them.
    const std::vector<uint8_t> pixels = texture(before[0])->lastPixels;
    EXPECT_EQ(context->texturesMade.size(), 2u);
    EXPECT_EQ(frame(*ticker, 0.04).size(), 2u);
    EXPECT_EQ(context->texturesMade.size(), 2u) << "a texture is made once";

    testing::internal::CaptureStderr();
    ticker->resetAllGraphicsResourcesInUse();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(log, "*** ZBTickerRenderer::resetAllGraphicsResourcesInUse"), 1) << log;
    const auto after = frame(*ticker, 0.04);
    ASSERT_EQ(after.size(), 2u);
    // Two textures from before the reset and two made anew after it.
    EXPECT_EQ(context->texturesMade.size(), 4u);
    EXPECT_EQ(texture(after[0])->uploads, 1);
    EXPECT_EQ(texture(after[0])->lastPixels, pixels);
    // The count rises when an item is prepared, so staying at 2 shows that the uploads came from
    // the pixels the items keep.
    EXPECT_EQ(ticker->getPreparedCount(), 2) << "nothing rasterised again";
    ticker->stopRendering();
}

TEST_F(TickerTest, StopRenderingReleasesTheTexturesOnceAndDrawsNothingMore)
{
    auto ticker = makeTicker(2);
    ticker->addItems({{0, "Anna"}});
    EXPECT_EQ(frame(*ticker, 0.04).size(), 1u);
    // The capture spans the stop and two frames after it, so one line means the textures are not
    // released again by a later frame.
    testing::internal::CaptureStderr();
    ticker->stopRendering();
    EXPECT_TRUE(frame(*ticker, 0.04).empty());
    EXPECT_TRUE(frame(*ticker, 0.04).empty());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(log, "resetAllGraphicsResourcesInUse"), 1) << log;
    // Its destructor does not wait for a frame; one that was never stopped waits about 100 ms.
    auto unstopped = makeTicker(2);
    unstopped->addItems({{0, "Anna"}});
    // Takes the pointer by reference and empties it, so the time measured is that of the
    // destructor and nothing else.
    const auto timeToDelete = [](std::unique_ptr<ZBTickerRenderer>& layer) {
        const auto start = std::chrono::steady_clock::now();
        layer.reset();
        return std::chrono::steady_clock::now() - start;
    };
    const auto stoppedTook = timeToDelete(ticker);
    const auto unstoppedTook = timeToDelete(unstopped);
    EXPECT_GE(unstoppedTook, std::chrono::milliseconds(100));
    // Compares the two as well, so the test does not rest on the longer wait alone.
    EXPECT_GE(unstoppedTook - stoppedTook, std::chrono::milliseconds(50));
}

TEST_F(TickerTest, TheFirstShutdownFrameReleasesTheTexturesForTheWaitingDestructor)
{
    auto ticker = makeTicker(2);
    ticker->addItems({{0, "Anna"}, {0, "Bob"}});
    EXPECT_EQ(frame(*ticker, 0.04).size(), 2u);
    // Given up by the smart pointer, since another thread deletes the layer while this one still
    // calls render on it.
    ZBTickerRenderer* layer = ticker.release();
    testing::internal::CaptureStderr();
    std::thread owner([layer] { delete layer; });
    // Frames without time (the row stands still) until one draws nothing: the first frame after
    // the destructor began. No call reaches the layer after that frame.
    bool rendered = false;
    // With no time passing no item can scroll out, so a frame without draws can only come from the
    // shutdown. The bound keeps the loop from running for ever if that frame does not come.
    for (int i = 0; i < 1000000 && !rendered; ++i) {
        context->calls.clear();
        layer->render(0.0, context, kOutputWidth, kOutputHeight);
        rendered = context->callsNamed("drawTextureWithEffect").empty();
    }
    // Joined before the assertion below, because leaving the test with a running thread object
    // would end the program.
    owner.join();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(rendered);
    EXPECT_EQ(countOf(log, "resetAllGraphicsResourcesInUse"), 1) << log;
}

TEST_F(TickerTest, DestroyingATickerThatWasNeverDrawnTakesAboutATenthOfASecond)
{
    // The last argument is left to its default here, which gives the ticker its own worker thread.
    auto ticker = std::make_unique<ZBTickerRenderer>("filename", "Arial", 36.0f, -1, 1.0f, 1.0f, 1.0f, kShellY,
                                                     kShellHeight, kShellSpacing, kShellSpeed, 2);
    ticker->setItems({{0, "Anna"}, {0, "Bob"}});
    // The worker's first run comes one period after the start.
    EXPECT_TRUE(awaitCondition([&] { return ticker->getReadyCount() >= 2; }));
    EXPECT_EQ(ticker->getReadyCount(), 2u);
    const auto start = std::chrono::steady_clock::now();
    ticker.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // Nothing renders, so no frame comes to end the wait and the destructor has to give up by
    // itself. The lower limit leaves a little room for the clock.
    EXPECT_GE(took, std::chrono::milliseconds(90));
    EXPECT_LT(took, std::chrono::milliseconds(1000));
}

TEST_F(TickerTest, WorkerAndRenderThreadHandItemsOverWhileTheOwnerChangesTheList)
{
    // A speed of 400 is four widths a second, so items cross the row and are released many times
    // within the test.
    auto ticker = std::make_unique<ZBTickerRenderer>("filename", "Arial", 24.0f, -1, 1.0f, 1.0f, 1.0f, kShellY,
                                                     kShellHeight, kShellSpacing, 400.0, 2);
    std::atomic<bool> done{false};
    std::atomic<int> drawnItems{0};
    std::thread renderThread([&] {
        // The thread has a context of its own, so the fixture's is not shared between threads.
        auto renderContext = makeRecordingContext();
        auto last = std::chrono::steady_clock::now();
        // The limit only ends a run that hangs; slower sanitizer builds get more time. Normally
        // the loop ends at 30 prepared items.
        const auto deadline = last + std::chrono::seconds(20) * kSanitizerSlowdown;
        // Until the worker has refilled many times and items have scrolled through and out.
        while (std::chrono::steady_clock::now() < deadline && ticker->getPreparedCount() < 30) {
            const auto now = std::chrono::steady_clock::now();
            renderContext->calls.clear();
            ticker->render(std::chrono::duration<double>(now - last).count(), renderContext, kOutputWidth,
                           kOutputHeight);
            last = now;
            drawnItems.fetch_add(int(renderContext->callsNamed("drawTextureWithEffect").size()));
            std::this_thread::yield();
        }
        // Called on the thread that renders, after its last frame and before the owner is told, so
        // the owner does not destroy the ticker while it is being drawn.
        ticker->stopRendering();
        done.store(true);
    });
    // Sets the list and colour without a pause for as long as the other threads run, so that
    // changes fall into refills and frames at any moment.
    for (int i = 0; !done.load(); ++i) {
        ticker->setItems({{0, "Singer " + std::to_string(i % 7)}, {0, "Next " + std::to_string(i % 5)}});
        ticker->setTextColor(float(i % 2), 1.0f, 0.0f);
        std::this_thread::yield();
    }
    // The thread uses the ticker through a reference, so it has to end before the ticker is
    // destroyed.
    renderThread.join();
    EXPECT_GE(ticker->getPreparedCount(), 30);
    EXPECT_GT(drawnItems.load(), 30);
    ticker.reset();
}

// ---- on the real back end ----

TEST_F(TickerTest, OnTheRealBackEndTextShowsInItsColourInTheBandAboveTheBottom)
{
    // Puts the Direct3D makers in place of the recording ones for this test; the end of the test
    // puts them back.
    ZBRenderContextD3D11::registerMakers();
    d3dtest::Frame output(1280, 720);
    auto ticker = makeTicker(2, "filename", 0.0f, 1.0f, 0.0f);
    ticker->addItems({{0, "WWWW Anna"}, {0, "MMMM Bob"}});
    output.context->clear();
    ticker->render(0.0, output.context, 1280, 720);
    output.end();
    const std::vector<uint8_t> pixels = output.readBack();
    // The band: centred 6 % of the height above the bottom edge, 6 % high (row 676.8, +-21.6).
    int green = 0, strayInBand = 0, outside = 0;
    for (int32_t y = 0; y < 720; ++y)
        for (int32_t x = 0; x < 1280; ++x) {
            const uint8_t* p = output.pixel(pixels, x, y);
            // Dark pixels count as background, so faint edges of letters are left out.
            const bool lit = p[0] > 40 || p[1] > 40 || p[2] > 40;
            // The text covers rows 655.2 to 698.4; the limits leave about two more on either side
            // for filtering.
            const bool inBand = y >= 653 && y <= 700;
            if (!lit)
                continue;
            if (!inBand)
                ++outside;
            else if (p[1] > 200 && p[0] < 40 && p[2] < 40)
                ++green;
            else if (p[0] > p[1] || p[2] > p[1])
                ++strayInBand;
        }
    EXPECT_GT(green, 200);
    EXPECT_EQ(strayInBand, 0);
    EXPECT_EQ(outside, 0);
    ticker->stopRendering();
    // Destroyed before the makers are changed back, so that the ticker ends while the back end it
    // drew with is still registered.
    ticker.reset();
    registerRecordingRender();
}

} // namespace
