/*
 * Checks the factories that pick a render context, a device enumerator or a texture by engine
 * number, with recording fakes standing in for real back ends. Makers are registered per engine in
 * state shared by the whole process, so a maker one test puts in place is seen by the tests after
 * it. Contexts carry the engine number that texture creation reads, and the recording context logs
 * each createTexture call so the tests can inspect its arguments. The last tests follow a texture
 * shown through another one: the source's engine picks the path, and the new texture then accepts
 * or refuses the source.
 */
#include <gtest/gtest.h>

#include "tests/support/CapturedLog.h"

#include <string>

#include "gui/ZBRenderContext.h"
#include "gui/ZBRenderDeviceEnumerator.h"
#include "gui/ZBTexture.h"
#include "tests/gui/RecordingRender.h"

namespace {

// Gives fixed answers for one adapter and one screen. The two reserved queries are not overridden,
// so the zeros the test expects from them come from the base class.
class OneScreenEnumerator : public ZBRenderDeviceEnumerator {
public:
    int32_t getAdapterCount() override { return 1; }
    bool getAdapterInfo(int32_t, std::string& name, bool& lowPower, bool& removable, bool& headless) override
    {
        name = "recording";
        lowPower = removable = headless = false;
        return true;
    }
    int32_t getScreenCount() override { return 1; }
    bool getScreenInfo(int32_t, std::string& name, int32_t& w, int32_t& h, int32_t& x, int32_t& y) override
    {
        name = "screen";
        w = 1920;
        h = 1080;
        x = y = 0;
        return true;
    }
    void rescanScreens() override {}
};

// A context whose engine is one no back end serves.
std::shared_ptr<ZBRenderContext> contextOfEngine(int32_t engine)
{
    std::shared_ptr<ZBRenderContext> context = std::make_shared<RecordingRenderContext>();
    // Set directly on the finished object, so the number reaches ZBTexture::create without any
    // context maker having to exist for it.
    context->engine = engine;
    return context;
}

// A texture that can show another texture's storage, as the Direct3D-shaped one can.
class SharingTexture : public RecordingTexture {
public:
    using RecordingTexture::RecordingTexture;
    // Answering true is what lets getOrCreateFromSharedTexture keep the new texture and report it
    // as shared; the plain RecordingTexture answers false and is dropped.
    bool requestSharedHandle(ZBTexture* source) override
    {
        opened = source;
        return true;
    }
    // Borrowed, never deleted here; null until a source has been offered.
    ZBTexture* opened = nullptr;
};

} // namespace

TEST(RenderContext, EnginesWithoutAMakerGiveNothing)
{
    registerRecordingRender();
    int made = 0;
    // A null maker empties the slot, and create must then return null instead of calling it. The
    // -1 below covers a number under the valid range.
    ZBRenderContext::registerMaker(2, nullptr);
    EXPECT_EQ(ZBRenderContext::create(2, 0, nullptr), nullptr);
    EXPECT_EQ(ZBRenderContext::create(-1, 0, nullptr), nullptr);

    // The maker ignores the engine it is given, so the number checked below cannot have been
    // passed on by it.
    ZBRenderContext::registerMaker(0, [&](int32_t, ZBRenderWindow*) -> std::shared_ptr<ZBRenderContext> {
        ++made;
        return std::make_shared<RecordingRenderContext>();
    });
    const std::shared_ptr<ZBRenderContext> openGL = ZBRenderContext::create(0, 0, nullptr);
    ASSERT_NE(openGL, nullptr);
    EXPECT_EQ(openGL->engine, 0) << "the engine asked for, whatever the maker set";
    EXPECT_EQ(made, 1);
    // Needed before the test ends, because the registered lambda refers to the local counter made.
    ZBRenderContext::registerMaker(0, nullptr);
    EXPECT_EQ(ZBRenderContext::create(0, 0, nullptr), nullptr);

    // This body registers nothing for engine 1, so success here rests on the recording makers
    // already being in place.
    const std::shared_ptr<ZBRenderContext> direct = ZBRenderContext::create(1, 0, nullptr);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->engine, 1);
    EXPECT_FALSE(direct->reservedQuery());
}

TEST(RenderContext, TheFirstEnumeratorServesEveryLaterEngine)
{
    int made = 0;
    ZBRenderDeviceEnumerator::registerMaker(1, [&] {
        ++made;
        return std::make_unique<OneScreenEnumerator>();
    });
    // Must come first, and needs a process in which no enumerator has been made yet. The same
    // engine 2 gives null here but the existing instance further down: the number matters only
    // while there is no instance.
    EXPECT_EQ(ZBRenderDeviceEnumerator::getInstance(2), nullptr) << "unknown engine, nothing kept";
    ZBRenderDeviceEnumerator* first = ZBRenderDeviceEnumerator::getInstance(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ZBRenderDeviceEnumerator::getInstance(0), first);
    EXPECT_EQ(ZBRenderDeviceEnumerator::getInstance(2), first);
    // Four calls with three engine numbers ran the maker once.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first->reservedAdapterQuery(), 0);
    EXPECT_EQ(first->reservedScreenQuery(), 0);
}

TEST(Texture, CreationFollowsTheContextsEngine)
{
    const std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    std::unique_ptr<ZBTexture> texture = ZBTexture::create(context, true, 1.5f);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->engine, 1);
    EXPECT_TRUE(texture->dynamic);
    EXPECT_EQ(texture->scale, 1.5f);
    ASSERT_EQ(context->callsNamed("createTexture").size(), 1u);

    // Both numbers take the same logged failure: 2 lies above the engines served, -1 below. The
    // result leaves the lambda through none, since capturedLog hands back the log text.
    for (int32_t engine : {2, -1}) {
        std::unique_ptr<ZBTexture> none;
        const std::string log = capturedLog([&] { none = ZBTexture::create(contextOfEngine(engine), true, 1.0f); });
        EXPECT_EQ(none, nullptr) << engine;
        EXPECT_NE(log.find("error creating texture: please set the rendering engine first"), std::string::npos) << log;
    }
}

TEST(Texture, NewTexturesHaveTheDocumentedDefaultsAndBaseBehaviour)
{
    RecordingTexture texture(nullptr, false, 2.0f);
    // -1 marks a size that is not known yet; it is replaced once initWithOrRefreshData has run.
    EXPECT_EQ(texture.getWidth(), -1);
    EXPECT_EQ(texture.getHeight(), -1);
    EXPECT_EQ(texture.allocatedWidth, -1);
    EXPECT_EQ(texture.format, 1);
    EXPECT_EQ(texture.engine, 1);
    EXPECT_FALSE(texture.nearestFilter);
    EXPECT_FALSE(texture.isShared());
    EXPECT_TRUE(texture.acquireSync(nullptr, 0, 50));
    EXPECT_TRUE(texture.releaseSync(nullptr, 0));
    EXPECT_EQ(texture.getMaskTexture(), nullptr);
    EXPECT_FALSE(texture.requestSharedHandle(&texture));
    EXPECT_FALSE(ZBTexture::needsBGRA());

    RecordingTexture mask(nullptr, false, 1.0f);
    texture.setMaskTexture(&mask, true);
    // The same address comes back, so the mask is borrowed and the caller has to keep it alive.
    EXPECT_EQ(texture.getMaskTexture(), &mask);
    texture.setMix(0.25f);
    texture.setTimes(0.02f, 12.5f);
    // Two setters feed this one getter. The zeros make sure a value that was not written cannot
    // pass.
    float mix = 0, delta = 0, total = 0;
    texture.getMixAndTimes(mix, delta, total);
    EXPECT_EQ(mix, 0.25f);
    EXPECT_EQ(delta, 0.02f);
    EXPECT_EQ(total, 12.5f);
    ZBShaderParams block;
    block.iResolution[0] = 1280;
    block.iResolution[1] = 720;
    block.iFrameRate = 60;
    block.iSampleRate = 44100;
    block.iFrame = 77;
    texture.setShaderParams(block);
    // Compares the whole block, including the members this test never assigns.
    EXPECT_EQ(std::memcmp(&block, &texture.params, sizeof block), 0);
    EXPECT_EQ(texture.getShaderParams().iFrame, 77);
    texture.setTag(9);
    EXPECT_EQ(texture.getTag(), 9);

    // Null pixel data is accepted and still sets the size. Format 2 replaces the default 1, which
    // is why a pixel takes 3 bytes afterwards instead of 4.
    EXPECT_TRUE(texture.initWithOrRefreshData(nullptr, 8, 4, 2, false, false));
    EXPECT_EQ(texture.getWidth(), 8);
    EXPECT_EQ(texture.getHeight(), 4);
    EXPECT_EQ(texture.getBytesPerPixel(), 3);
}

TEST(Texture, BytesAndBitsPerPixelFollowTheFormat)
{
    // Bits are eight times the bytes for formats 1 to 3, but an unknown format gives -1 for both,
    // not -8. 0 and 4 sit just outside the known range.
    const struct {
        int32_t format, bytes, bits;
    } cases[] = {{1, 4, 32}, {2, 3, 24}, {3, 1, 8}, {4, -1, -1}, {0, -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZBTexture::bytesPerPixel(c.format), c.bytes) << c.format;
        EXPECT_EQ(ZBTexture::bitsPerPixel(c.format), c.bits) << c.format;
    }
}

TEST(Texture, SharedTexturesOpenOnlyThroughTheDirectPath)
{
    const std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    // Starts as true so that a null source leaving it alone can be told from a later refusal
    // writing false.
    bool isShared = true;
    EXPECT_EQ(ZBTexture::getOrCreateFromSharedTexture(context, nullptr, isShared), nullptr);
    EXPECT_TRUE(isShared) << "untouched";

    RecordingTexture openGLSource(nullptr, false, 1.0f);
    // The context is the same for every call in this test; changing only the source's engine to 0,
    // 5 or the default 1 changes the outcome.
    openGLSource.engine = 0;
    std::unique_ptr<ZBTexture> none;
    std::string log = capturedLog([&] { none = ZBTexture::getOrCreateFromSharedTexture(context, &openGLSource, isShared); });
    EXPECT_EQ(none, nullptr);
    // The searched text stops before the line number, so edits to ZBTexture.cpp do not break the
    // check.
    EXPECT_NE(log.find("TODO: IMPLEMENT ME (ZBTexture.cpp:#"), std::string::npos) << log;
    EXPECT_NE(log.find("getOrCreateFromSharedTexture"), std::string::npos) << log;

    RecordingTexture strangeSource(nullptr, false, 1.0f);
    strangeSource.engine = 5;
    log = capturedLog([&] { none = ZBTexture::getOrCreateFromSharedTexture(context, &strangeSource, isShared); });
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(log.find("error getting shared texture"), std::string::npos) << log;

    // A texture that cannot show another's storage is made, refused and dropped.
    RecordingTexture directSource(nullptr, false, 2.0f);
    // Recorded calls pile up in the context, so the new one is found by comparing counts.
    const size_t before = context->callsNamed("createTexture").size();
    EXPECT_EQ(ZBTexture::getOrCreateFromSharedTexture(context, &directSource, isShared), nullptr);
    EXPECT_FALSE(isShared);
    const auto made = context->callsNamed("createTexture");
    ASSERT_EQ(made.size(), before + 1);
    EXPECT_FALSE(made.back()->flags[0]) << "not dynamic";
    EXPECT_EQ(made.back()->value(0), 2.0f) << "the source's scale";
}

TEST(Texture, ADirectSourceIsShownThroughANewTextureOfTheContext)
{
    const std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    // Replaces the recording texture maker for engine 1 until the call below is done.
    ZBTexture::registerMaker(1, [](const std::shared_ptr<ZBRenderContext>&, bool dynamic, float scale) {
        return std::unique_ptr<ZBTexture>(std::make_unique<SharingTexture>(nullptr, dynamic, scale));
    });
    RecordingTexture source(nullptr, true, 1.25f);
    bool isShared = false;
    std::unique_ptr<ZBTexture> shown = ZBTexture::getOrCreateFromSharedTexture(context, &source, isShared);
    // Restores the usual makers before the first ASSERT, because a failing ASSERT leaves the test
    // at once and would pass SharingTexture on to later tests.
    registerRecordingRender();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(isShared);
    EXPECT_EQ(static_cast<SharingTexture*>(shown.get())->opened, &source);
    // The source is dynamic and the new texture is not: the scale is copied, this flag is not.
    EXPECT_FALSE(shown->dynamic);
    EXPECT_EQ(shown->scale, 1.25f);
    EXPECT_EQ(shown->engine, 1);
}
