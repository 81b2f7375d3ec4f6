/*
 * Exercises the graphics layer from adapter listing to finished pixels, using targets small enough
 * to work out each expected value by hand. Most drawing tests follow one path: clear the rig's
 * target, draw a textured quad or raw vertices, then read the pixels back and compare. Texture
 * tests go round the drawing by copying through a staging texture. The shader and device tests
 * watch program counts, error logs and results instead, including how a device answers calls and
 * releases from a second thread.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "tests/platform/GfxTestSupport.h"

namespace gfxtest {
namespace {

// The default tolerance of 1 allows for rounding to 8 bits: 0.5 becomes 127.5, which may be stored
// as 127 or 128.
void expectPixel(const uint8_t* pixel, int r, int g, int b, int a, int tolerance = 1) {
    EXPECT_NEAR(pixel[0], r, tolerance);
    EXPECT_NEAR(pixel[1], g, tolerance);
    EXPECT_NEAR(pixel[2], b, tolerance);
    EXPECT_NEAR(pixel[3], a, tolerance);
}

TEST(GfxFactory, OneHardwareLookingAdapterWithTheScreenAsOutput) {
    std::shared_ptr<Factory> factory;
    ASSERT_EQ(createFactory(&factory), Result::ok);
    std::shared_ptr<Adapter> adapter, none;
    ASSERT_EQ(factory->enumAdapters(0, &adapter), Result::ok);
    // Failure at the first index past the end is what tells a caller's enumeration loop to stop.
    EXPECT_EQ(factory->enumAdapters(1, &none), Result::fail);
    EXPECT_FALSE(adapter->desc().description.empty());
    EXPECT_EQ(adapter->desc().flags & 2u, 0u) << "llvmpipe must not be flagged software, or it lists no outputs";
    EXPECT_GT(adapter->desc().dedicatedVideoMemory + adapter->desc().sharedSystemMemory, 0u);
    std::shared_ptr<Output> output;
    ASSERT_EQ(adapter->enumOutputs(0, &output), Result::ok);
    // Right and bottom are exclusive edges, so the differences are the width and height
    // themselves.
    EXPECT_EQ(output->desc().right - output->desc().left, 1920);
    EXPECT_EQ(output->desc().bottom - output->desc().top, 1080);
    EXPECT_TRUE(output->desc().attachedToDesktop);
    EXPECT_EQ(adapter->enumOutputs(1, &output), Result::fail);
}

TEST(GfxFactory, OutputsComeFromAnInjectedSource) {
    // The left screen spans x from -1280 to 0 and so touches the main one. Its negative coordinate
    // must come through unchanged, and the outputs must keep the order in which the source lists
    // them.
    struct TwoScreens : OutputSource {
        std::vector<OutputDesc> outputs() override {
            return {{"left", -1280, 0, 0, 1024, true}, {"main", 0, 0, 1920, 1080, true}};
        }
    };
    std::shared_ptr<Factory> factory;
    ASSERT_EQ(createFactory(&factory, std::make_shared<TwoScreens>()), Result::ok);
    std::shared_ptr<Adapter> adapter;
    ASSERT_EQ(factory->enumAdapters(0, &adapter), Result::ok);
    std::shared_ptr<Output> output;
    ASSERT_EQ(adapter->enumOutputs(0, &output), Result::ok);
    EXPECT_EQ(output->desc().deviceName, "left");
    EXPECT_EQ(output->desc().left, -1280);
    ASSERT_EQ(adapter->enumOutputs(1, &output), Result::ok);
    EXPECT_EQ(output->desc().deviceName, "main");
    EXPECT_EQ(adapter->enumOutputs(2, &output), Result::fail);
}

TEST(GfxDevice, ReportsTheFirstOfferedFeatureLevelAndTheNewerInterfaces) {
    struct Case {
        std::vector<FeatureLevel> asked;
        Result result;
        FeatureLevel obtained;
    };
    // The first level in the caller's list is the one reported, as the 11.1 and 11.0 cases show. A
    // list holding only level_1_0_core gives no device.
    const Case cases[] = {
        {{FeatureLevel::level_11_1, FeatureLevel::level_11_0, FeatureLevel::level_10_1, FeatureLevel::level_10_0},
         Result::ok, FeatureLevel::level_11_1},
        {{FeatureLevel::level_11_0, FeatureLevel::level_10_0}, Result::ok, FeatureLevel::level_11_0},
        {{FeatureLevel::level_1_0_core}, Result::fail, FeatureLevel::level_1_0_core},
    };
    for (const Case& c : cases) {
        std::shared_ptr<Device> device;
        std::shared_ptr<DeviceContext> context;
        // Preset to the value the failing case expects, so that case also passes when a failed
        // call leaves the argument untouched.
        FeatureLevel obtained = FeatureLevel::level_1_0_core;
        EXPECT_EQ(createDevice(firstAdapter(), c.asked.data(), int(c.asked.size()), &device, &obtained, &context),
                  c.result);
        EXPECT_EQ(obtained, c.obtained);
        if (!device) continue;
        EXPECT_EQ(device->featureLevel(), c.obtained);
        // The newer interfaces are the same objects under another type, so the pointers must
        // compare equal.
        EXPECT_EQ(device->queryDevice1(), device);
        EXPECT_EQ(device->queryContext1(), context);
        EXPECT_EQ(device->removedReason(), Result::ok);
    }
}

TEST(GfxDrawing, ClearFillsTheTargetWithTheColour) {
    Rig rig(5, 3);
    rig.clear(1.0f, 0.0f, 0.5f, 1.0f);
    const auto pixels = rig.readBack();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) expectPixel(rig.pixel(pixels, x, y), 255, 0, 128, 255);
}

std::vector<uint8_t> numberedPixels(int width, int height, int bytes) {
    std::vector<uint8_t> pixels(size_t(width) * height * bytes);
    // The step of 7 is odd, so the byte values repeat only after 256 bytes. In the 3×2 textures
    // used here all bytes differ, and a shifted row or swapped channel cannot go unnoticed.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + 3);
    return pixels;
}

// Copies a texture to a new staging texture and returns its packed rows.
std::vector<uint8_t> copyOut(Rig& rig, Texture2D& texture) {
    // Textures that the CPU may not read are reached by way of a staging copy. The checks are
    // EXPECT rather than ASSERT because the function returns a value, and ASSERT works only in
    // void functions.
    const TextureDesc& desc = texture.desc();
    std::shared_ptr<Texture2D> staging;
    EXPECT_EQ(rig.device->createTexture2D({desc.width, desc.height, desc.format, Usage::staging, 0, cpuAccessRead, 0},
                                          nullptr, &staging),
              Result::ok);
    rig.context->copySubresourceRegion(*staging, 0, 0, texture, nullptr);
    MappedSubresource mapped;
    EXPECT_EQ(rig.context->map(*staging, MapType::read, &mapped), Result::ok);
    const unsigned rowBytes = desc.width * formatBytes(desc.format);
    std::vector<uint8_t> rows(size_t(rowBytes) * desc.height);
    // Rows are copied one at a time because the mapped pitch may exceed the pixel bytes; the
    // padding is dropped, so the result compares directly with packed pixels.
    for (int row = 0; row < desc.height; ++row)
        std::memcpy(&rows[row * rowBytes], static_cast<uint8_t*>(mapped.data) + size_t(row) * mapped.rowPitch, rowBytes);
    rig.context->unmap(*staging);
    return rows;
}

TEST(GfxTextures, DynamicUploadHonoursTheWiderMappedRowPitch) {
    Rig rig(1, 1);
    for (Format format : {Format::rgba8Unorm, Format::r8Unorm}) {
        const unsigned bytes = formatBytes(format);
        std::shared_ptr<Texture2D> texture;
        ASSERT_EQ(rig.device->createTexture2D({3, 2, format, Usage::dynamic, bindShaderResource, cpuAccessWrite, 0},
                                              nullptr, &texture),
                  Result::ok);
        MappedSubresource mapped;
        ASSERT_EQ(rig.context->map(*texture, MapType::writeDiscard, &mapped), Result::ok);
        // Without padding the test would prove nothing, so a wider pitch is demanded first: more
        // than 12 bytes for RGBA and more than 3 for the red-only format.
        ASSERT_GT(mapped.rowPitch, 3 * bytes);
        const auto pixels = numberedPixels(3, 2, bytes);
        for (int row = 0; row < 2; ++row)
            std::memcpy(static_cast<uint8_t*>(mapped.data) + row * mapped.rowPitch, &pixels[row * 3 * bytes], 3 * bytes);
        rig.context->unmap(*texture);
        EXPECT_EQ(copyOut(rig, *texture), pixels);
    }
}

TEST(GfxTextures, InitialDataAndUpdatesWithPaddedRows) {
    Rig rig(1, 1);
    const unsigned pitch = 4 * 3 + 8;  // 3 RGBA pixels and 8 bytes of padding a row
    // The source pixels run from 3 to 164, so 0xEE occurs only in the padding. An upload that
    // ignored the pitch would read the second row from byte 12 instead of 20 and bring the filler
    // in.
    std::vector<uint8_t> padded(pitch * 2, 0xEE);
    const auto pixels = numberedPixels(3, 2, 4);
    for (int row = 0; row < 2; ++row) std::memcpy(&padded[row * pitch], &pixels[row * 12], 12);
    SubresourceData data{padded.data(), pitch};
    std::shared_ptr<Texture2D> texture;
    ASSERT_EQ(rig.device->createTexture2D({3, 2, Format::rgba8Unorm, Usage::defaultUsage, bindShaderResource, 0, 0},
                                          &data, &texture),
              Result::ok);
    EXPECT_EQ(copyOut(rig, *texture), pixels);

    // Rewrite the middle column of both rows.
    const uint8_t column[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    // Columns 1 up to 2 and rows 0 up to 2, the far edges excluded. The source is one pixel wide,
    // hence its pitch of 4 bytes in the call below.
    const Box box{1, 0, 2, 2};
    rig.context->updateSubresource(*texture, &box, column, 4);
    auto expected = pixels;
    // A packed row is 12 bytes, so the middle pixel starts at byte 4 in the first row and at 12 +
    // 4 = 16 in the second.
    std::memcpy(&expected[4], column[0], 4);
    std::memcpy(&expected[16], column[1], 4);
    EXPECT_EQ(copyOut(rig, *texture), expected);
}

TEST(GfxTextures, RedOnlyTexturesSampleAsRedZeroZeroOne) {
    Rig rig(2, 1);
    // The blue background makes the zero blue in the result meaningful: it must come from the
    // sampled texel and not from an untouched target.
    rig.clear(0, 0, 1, 1);
    auto red = rig.texture(2, 1, Format::r8Unorm, {64, 200});
    // The last argument selects point sampling, so each of the two texels lands on its own pixel
    // unmixed.
    rig.drawQuad(red, 0, 0, 2, 1, 1.0f, true);
    const auto pixels = rig.readBack();
    expectPixel(rig.pixel(pixels, 0, 0), 64, 0, 0, 255);
    expectPixel(rig.pixel(pixels, 1, 0), 200, 0, 0, 255);
}

// OpenGL counts framebuffer rows from the bottom, so without a flip the quad would show up in row
// 3 of the result instead of row 0.
TEST(GfxDrawing, DrawingIntoATextureKeepsRowZeroOnTop) {
    Rig rig(4, 4);
    rig.clear(0, 0, 0, 1);
    auto white = rig.texture(1, 1, Format::rgba8Unorm, {255, 255, 255, 255});
    rig.drawQuad(white, 0, 0, 4, 1);  // the first row of the view, y grows downwards
    const auto pixels = rig.readBack();
    for (int x = 0; x < 4; ++x) {
        expectPixel(rig.pixel(pixels, x, 0), 255, 255, 255, 255);
        for (int y = 1; y < 4; ++y) expectPixel(rig.pixel(pixels, x, y), 0, 0, 0, 255);
    }
}

TEST(GfxDrawing, HalfTransparentRedOverBlueBlendsColourAndAddsAlpha) {
    Rig rig(2, 2);
    rig.clear(0, 0, 1, 1);
    auto red = rig.texture(1, 1, Format::rgba8Unorm, {255, 0, 0, 255});
    rig.drawQuad(red, 0, 0, 2, 2, 0.5f);
    // If alpha were blended with the colour factors it would be 0.5 × 0.5 + 1 × 0.5 = 0.75, about
    // 191, far outside the tolerance.
    const auto pixels = rig.readBack();
    // colour: red × 0.5 + blue × (1 − 0.5); alpha: 0.5 + 1, saturated
    expectPixel(rig.pixel(pixels, 1, 1), 128, 0, 128, 255, 2);
}

TEST(GfxDrawing, PointAndLinearMagnificationOfACheckerboard) {
    Rig rig(8, 8);
    auto checker = rig.texture(2, 2, Format::rgba8Unorm, {0, 0, 0, 255, 255, 255, 255, 255,  //
                                                          255, 255, 255, 255, 0, 0, 0, 255});
    // Cleared to transparent black, so a pixel the quad missed can be told from a black texel by
    // its alpha of 0.
    rig.clear(0, 0, 0, 0);
    rig.drawQuad(checker, 0, 0, 8, 8, 1.0f, true);
    auto pixels = rig.readBack();
    // Each texel covers 4×4 pixels, so columns 3 and 4 stand on either side of a texel edge.
    expectPixel(rig.pixel(pixels, 3, 0), 0, 0, 0, 255);
    expectPixel(rig.pixel(pixels, 4, 0), 255, 255, 255, 255);
    expectPixel(rig.pixel(pixels, 3, 4), 255, 255, 255, 255);
    // Point sampling may produce no in-between value in any channel, not even along the edges.
    for (size_t i = 0; i < pixels.size(); ++i) ASSERT_TRUE(pixels[i] == 0 || pixels[i] == 255) << i;

    rig.clear(0, 0, 0, 0);
    rig.drawQuad(checker, 0, 0, 8, 8, 1.0f, false);
    pixels = rig.readBack();
    // Pixel 3's centre lies 3/8 of the way from the black texel's centre to the white one's.
    expectPixel(rig.pixel(pixels, 3, 0), 96, 96, 96, 255, 3);
    // This pixel's centre lies outside the centre of the corner texel, so pure black needs clamped
    // addressing; wrapping would mix in the white texels.
    expectPixel(rig.pixel(pixels, 0, 0), 0, 0, 0, 255);
}

TEST(GfxDrawing, TranslatedQuadLandsWhereTheRowVectorArithmeticSays) {
    Rig rig(100, 100);
    rig.clear(0, 0, 0, 1);
    auto white = rig.texture(1, 1, Format::rgba8Unorm, {255, 255, 255, 255});
    rig.drawQuad(white, 30, 40, 20, 10);  // covers x 30..50 and y 40..50
    const auto pixels = rig.readBack();
    struct Probe {
        int x, y;
        bool inside;
    };
    // The inside probes include the first and last covered corners, (30, 40) and (49, 49). The
    // outside ones sit one pixel beyond each of the four edges, so a shift by a single pixel fails
    // the test.
    const Probe probes[] = {{30, 40, true}, {49, 49, true}, {40, 45, true}, {29, 45, false},
                            {50, 45, false}, {40, 39, false}, {40, 50, false}};
    for (const Probe& probe : probes)
        EXPECT_EQ(rig.pixel(pixels, probe.x, probe.y)[0], probe.inside ? 255 : 0) << probe.x << "," << probe.y;
}

// Fills the left half of an 8×4 target with a rectangle, drawn three ways.
TEST(GfxDrawing, StripAnd16And32BitIndexedListsDrawTheSameRectangle) {
    struct Case {
        const char* name;
        Topology topology;
        Format indexFormat;  // unknown: not indexed
        unsigned firstVertex;  // where the rectangle's four vertices start in the buffer
    };
    // The offsets make wrong addressing visible. Vertex 70000 cannot be reached with 16 bits: cut
    // short it becomes 70000 - 65536 = 4464, which is one of the filler vertices.
    const Case cases[] = {
        {"strip", Topology::triangleStrip, Format::unknown, 0},
        {"16-bit list", Topology::triangleList, Format::r16Uint, 10},
        {"32-bit list past 65535", Topology::triangleList, Format::r32Uint, 70000},
    };
    Rig rig(8, 4);
    rig.setUpLines();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler vertices all share one transparent point outside the target, so a draw that
        // starts at the wrong vertex paints nothing and the green half is missing.
        std::vector<LineVertex> vertices(c.firstVertex + 4, LineVertex{-5, -5, {0, 0, 0, 0}});
        const LineVertex corners[4] = {{0, 0, {0, 255, 0, 255}}, {4, 0, {0, 255, 0, 255}},
                                       {0, 4, {0, 255, 0, 255}}, {4, 4, {0, 255, 0, 255}}};
        std::copy(corners, corners + 4, vertices.begin() + c.firstVertex);
        std::shared_ptr<Buffer> vertexBuffer;
        SubresourceData vertexData{vertices.data(), 0};
        ASSERT_EQ(rig.device->createBuffer({unsigned(vertices.size() * sizeof(LineVertex)), Usage::defaultUsage,
                                            bindVertexBuffer, 0},
                                           &vertexData, &vertexBuffer),
                  Result::ok);
        rig.clear(0, 0, 0, 1);
        rig.context->setVertexBuffer(vertexBuffer, sizeof(LineVertex), 0);
        rig.context->setPrimitiveTopology(c.topology);
        if (c.indexFormat == Format::unknown) {
            rig.context->draw(4, c.firstVertex);
        } else {
            const uint32_t base = c.firstVertex;
            // The triangles (0, 1, 2) and (2, 1, 3) cover the same rectangle as the four-vertex
            // strip, each shifted by the base.
            const uint32_t wide[6] = {base, base + 1, base + 2, base + 2, base + 1, base + 3};
            uint16_t narrow[6];
            // Filled in both indexed cases but used only for the 16-bit list, whose largest index
            // is 13, so the narrowing loses nothing there.
            for (int i = 0; i < 6; ++i) narrow[i] = uint16_t(wide[i]);
            const bool is32 = c.indexFormat == Format::r32Uint;
            SubresourceData indexData{is32 ? static_cast<const void*>(wide) : narrow, 0};
            std::shared_ptr<Buffer> indexBuffer;
            ASSERT_EQ(rig.device->createBuffer({is32 ? 24u : 12u, Usage::defaultUsage, bindIndexBuffer, 0}, &indexData,
                                               &indexBuffer),
                      Result::ok);
            rig.context->setIndexBuffer(indexBuffer, c.indexFormat, 0);
            // The base is already part of each index, so no further offset is passed.
            rig.context->drawIndexed(6, 0, 0);
        }
        const auto pixels = rig.readBack();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(rig.pixel(pixels, x, y)[1], x < 4 ? 255 : 0) << x << "," << y;
    }
}

TEST(GfxShaders, ASecondDrawWithTheSamePairLinksNothing) {
    Rig rig(2, 2);
    auto white = rig.texture(1, 1, Format::rgba8Unorm, {255, 255, 255, 255});
    // Creating the shaders links nothing; a program appears with the first draw that uses the
    // pair.
    EXPECT_EQ(rig.device->programCount(), 0);
    rig.drawQuad(white, 0, 0, 2, 2);
    EXPECT_EQ(rig.device->programCount(), 1);
    rig.drawQuad(white, 0, 0, 1, 1);
    EXPECT_EQ(rig.device->programCount(), 1);
    // Releasing one of the pair drops its program.
    rig.context->setPixelShader(nullptr);
    // The context is unbound first, so it no longer uses the shader when the rig lets go of it.
    // The vertex shader is still alive, so losing one half is enough to drop the program.
    rig.quadPS.reset();
    EXPECT_EQ(rig.device->programCount(), 0);
}

TEST(GfxShaders, CompileErrorsAndUnusableEntryPointsAreReported) {
    Rig rig(1, 1);
    // Each of the three blobs starts as the working quad shader and has one field changed, so the
    // failure can be laid to that field.
    ShaderBlob junk = quadPixelBlob();
    junk.source = "this is not a shader";
    std::shared_ptr<PixelShader> shader;
    std::string log;
    EXPECT_EQ(rig.device->createPixelShader(junk, &shader, &log), Result::fail);
    EXPECT_FALSE(log.empty());
    EXPECT_FALSE(shader);

    ShaderBlob longName = quadPixelBlob();
    longName.entryPoint = std::string(136, 'a');
    // Cleared before each call, so that text left by the previous failure cannot satisfy the
    // check.
    log.clear();
    EXPECT_EQ(rig.device->createPixelShader(longName, &shader, &log), Result::fail);
    EXPECT_NE(log.find("entry point"), std::string::npos);

    ShaderBlob missing = quadPixelBlob();
    missing.entryPoint = "NoSuchEntry";
    log.clear();
    EXPECT_EQ(rig.device->createPixelShader(missing, &shader, &log), Result::fail);
    EXPECT_FALSE(log.empty());
}

TEST(GfxDevice, TheDevicesThreadIsTheOnlyOneThatTouchesGl) {
    Rig rig(2, 2);  // this thread now owns the device
    // Starts as ok, so the expected invalidCall can only have been written by the thread. It is
    // read after the join, which keeps the two threads from racing on it.
    Result fromOtherThread = Result::ok;
    std::thread other([&] {
        std::shared_ptr<Texture2D> texture;
        fromOtherThread = rig.device->createTexture2D(
            {2, 2, Format::rgba8Unorm, Usage::defaultUsage, bindShaderResource, 0, 0}, nullptr, &texture);
    });
    other.join();
    EXPECT_EQ(fromOtherThread, Result::invalidCall);
}

TEST(GfxDevice, ReleasesFromAnotherThreadAreDeletedByTheDevicesThread) {
    Rig rig(2, 2);
    auto white = rig.texture(1, 1, Format::rgba8Unorm, {255, 255, 255, 255});
    // The texture is moved in, so this thread keeps no pointer of its own and the reset happens on
    // the other thread. The lambda is mutable because reset changes the captured pointer.
    std::thread other([texture = std::move(white)]() mutable { texture.reset(); });
    other.join();
    // The queued delete runs here; drawing goes on unharmed.
    rig.clear(0, 1, 0, 1);
    const auto pixels = rig.readBack();
    expectPixel(rig.pixel(pixels, 1, 1), 0, 255, 0, 255);
}

}  // namespace
}  // namespace gfxtest
