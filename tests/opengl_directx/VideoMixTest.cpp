#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/image.h>

#include "codecs/ZBVideoRecorder.h"
#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "gui_nodes/ZBNodeVideo.h"
#include "opengl_directx/ZBOverlayGraphicsLayers.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "opengl_directx/ZBRenderContextD3D11.h"
#include "opengl_directx/ZBShaderSources.h"
#include "opengl_directx/ZBVideoDeviceEvents.h"
#include "opengl_directx/ZBVideoFrameServices.h"
#include "opengl_directx/ZBVideoMix.h"
#include "opengl_directx/ZBVideoSourceRenderer.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/RecordingRender.h"
#include "opengl_directx/ZBD3D11Window.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/FlatVideoSource.h"
#include "tests/support/PositionedDeck.h"
#include "tests/support/ShaderLayerFolder.h"

// The video mix frame by frame over a recording context: what it draws where, in which order,
// with which alpha and shader, what it hands the skin's video nodes and the recorder.
namespace {

constexpr double kFrame = 1.0 / 30;

// The output texture can be refused its keyed mutex; read-backs stamp the frame's number.
class MixTexture : public RecordingTexture {
public:
    using RecordingTexture::RecordingTexture;
    // The timeout is stored even when the lock is refused. It is the only trace here of how long
    // the mix was willing to wait.
    bool acquireSync(void*, uint64_t, uint32_t timeoutMs) override
    {
        lastTimeout = timeoutMs;
        return !refuseSync;
    }
    // Only the first bytes of the buffer are written, with the count before it is raised, so the
    // first read-back carries 0. A size other than the texture's own counts as a failure and uses
    // up no number.
    bool readPixels(uint8_t* buffer, int32_t w, int32_t h) override
    {
        if (failReadBack || w != width || h != height)
            return false;
        std::memcpy(buffer, &readBacks, sizeof readBacks);
        ++readBacks;
        return true;
    }
    // A refusal short-circuits the call, so the base class never records a size, format or shared
    // flag for a target that was not made.
    bool initDrawToTexture(int32_t w, int32_t h, int32_t pixelFormat, bool isShared) override
    {
        return !refuseTarget && RecordingTexture::initDrawToTexture(w, h, pixelFormat, isShared);
    }
    bool refuseTarget = false;
    bool refuseSync = false;
    bool failReadBack = false;
    uint32_t lastTimeout = 0;
    int32_t readBacks = 0;
};

// One draw as the table shows it.
struct Draw {
    std::string target;   // "A", "B" (the decks' transition textures), "out", "shader"
    std::string texture;  // "effectA", "effectB", "A", "B", "shader", ...
    int32_t tag;
    float alpha;
    bool flip;
    std::string entry;    // the texture's shader entry point ("" without one)
    std::string mask;     // "A", "B" or ""
    // Alpha is compared exactly here, so a table of expected rows should hold values such as 1
    // that a float represents without rounding.
    bool operator==(const Draw&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and prints a failing row in this
// form instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Draw& d)
{
    return out << "{" << d.target << " <- " << d.texture << " tag " << d.tag << " alpha " << d.alpha
               << (d.flip ? " flipped" : "") << " entry '" << d.entry << "' mask '" << d.mask << "'}";
}

// Keeps the draws with the target they went into and every texture's place in the mix.
class MixContext : public RecordingRenderContext {
public:
    // Room taken up front keeps push_back from growing these vectors in the middle of a test that
    // counts allocations; clear() keeps that capacity.
    MixContext()
    {
        draws.reserve(4096);
        targets.reserve(4096);
    }
    // The name is looked up when drawing begins, because the mix may replace its textures later.
    // Ending clears the target, so a draw made outside a begin and end pair is recorded with an
    // empty target name.
    bool setDrawToTexture(ZBTexture* texture, bool begin) override
    {
        target = begin ? texture : nullptr;
        if (begin)
            targets.push_back(nameOf(texture));
        return RecordingRenderContext::setDrawToTexture(texture, begin);
    }
    void drawTextureWithEffect(ZBTexture* texture, float offsetX, float offsetY, float scaleX, float scaleY,
                               float rotationDegrees, float alpha, bool flipVertically, bool useEffect) override
    {
        RecordingRenderContext::drawTextureWithEffect(texture, offsetX, offsetY, scaleX, scaleY, rotationDegrees,
                                                      alpha, flipVertically, useEffect);
        // These checks run for each draw in each test that uses this context: the mix draws a
        // picture over its whole target, unshifted, unscaled and unrotated. A mismatch fails the
        // running test but does not stop it.
        EXPECT_EQ(offsetX, 0.0f);
        EXPECT_EQ(offsetY, 0.0f);
        EXPECT_EQ(scaleX, 1.0f);
        EXPECT_EQ(scaleY, 1.0f);
        EXPECT_EQ(rotationDegrees, 0.0f);
        EXPECT_TRUE(useEffect);
        // A texture that is not a recording one has no entry point to show and gets an empty
        // string. The texture itself must not be null, since its tag is read without a check.
        auto* recording = dynamic_cast<RecordingTexture*>(texture);
        draws.push_back({nameOf(target), nameOf(texture), texture->getTag(), alpha, flipVertically,
                         recording ? recording->effectEntry : "", nameOf(texture->getMaskTexture())});
    }
    // Names come from comparing addresses with what the probe reports at this moment, so the same
    // texture can change from "other" to "out" once the mix has stored it.
    std::string nameOf(ZBTexture* texture) const
    {
        // Without this early return a null texture would equal a probe field that is still null,
        // and a draw without a mask would be shown as masked by "out".
        if (!texture)
            return "";
        const ZBVideoMixProbe probe = probeVideoMix();
        if (texture == probe.mainTexture)
            return "out";
        if (texture == probe.shaderTexture)
            return "shader";
        for (int deck = 0; deck < 2; ++deck) {
            ZBVideoSourceRenderer* renderer = probe.renderers[deck];
            if (renderer && texture == renderer->getTransitionTexture())
                return deck == 0 ? "A" : "B";
            if (renderer && texture == renderer->getEffectTexture())
                return deck == 0 ? "effectA" : "effectB";
        }
        return "other";
    }
    // The current target is left as it is; only the history goes. Call this between frames, so
    // that the record starts with a whole frame.
    void clearRecord()
    {
        draws.clear();
        targets.clear();
        calls.clear();
    }

    // Set only between the begin and the end of drawing into a texture; it owns nothing.
    ZBTexture* target = nullptr;
    std::vector<Draw> draws;
    std::vector<std::string> targets;
};

// Takes or refuses frames without encoding them; every frame it keeps is freed as the recorder
// frees its own.
class WatchingRecorder : public ZBVideoRecorder {
public:
    // As in MixContext, the reserved room keeps the recorder's own bookkeeping out of the
    // allocation counts taken while it is in use.
    WatchingRecorder()
    {
        handed.reserve(64);
        flips.reserve(64);
        kept.reserve(64);
    }
    // The array form of delete means that whatever is handed over must have been allocated with
    // new[].
    ~WatchingRecorder() override
    {
        for (uint8_t* frame : kept)
            delete[] frame;
    }
    bool isRecording() const override { return recordingOn; }
    // Returning true takes ownership of the pixels, returning false leaves them with the caller.
    // The frame number read from the first bytes is the one MixTexture::readPixels wrote there,
    // which ties each handed frame to its read-back.
    bool addVideoFrame(uint8_t* pixels, int width, int height, int flip) override
    {
        int32_t number = 0;
        std::memcpy(&number, pixels, sizeof number);
        handed.push_back(number);
        EXPECT_EQ(width, kVideoMixWidth);
        EXPECT_EQ(height, kVideoMixHeight);
        flips.push_back(flip);
        // A refused frame has already been entered in handed and flips, so those lists count
        // offers, while kept holds only what this object must free.
        if (refuse)
            return false;
        kept.push_back(pixels);
        return true;
    }
    bool recordingOn = true;
    bool refuse = false;
    std::vector<int32_t> handed;
    std::vector<int> flips;
    std::vector<uint8_t*> kept;
};

// A window with neither screen nor skin: what the device events need of one.
struct MainWindowStandIn : ZBD3D11Window {
    int32_t getClientWidth() override { return 64; }
    int32_t getClientHeight() override { return 64; }
    std::shared_ptr<platform::gfx::PresentSurface> getPresentSurface() override { return nullptr; }
};

class VideoMixTest : public testing::Test {
protected:
    void SetUp() override
    {
        registerRecordingRender();
        // The maker reads the fixture's flags each time a texture is made, so a test can change
        // them after SetUp and affect the textures made from then on.
        ZBTexture::registerMaker(1, [this](const std::shared_ptr<ZBRenderContext>& made, bool dynamic,
                                           float scale) -> std::unique_ptr<ZBTexture> {
            auto* recording = dynamic_cast<RecordingRenderContext*>(made.get());
            if (!recording)
                return nullptr;
            // The Direct3D-shaped back end draws in pixels: its textures keep scale 1.
            auto texture = std::make_unique<MixTexture>(recording, dynamic, texturesAtScaleOne ? 1.0f : scale);
            // The flag is copied into the texture once; changing the fixture's flag later does not
            // reach textures that already exist.
            texture->refuseTarget = refuseTargets;
            return texture;
        });
        context->engine = 1;
        resetVideoMix();
        // Tests may still change withVideo after this line, but they do so before startDecks(),
        // whose first frame makes the renderers.
        setVideoRendererMaker(flatVideoRenderers(videos, withVideo));
        // The play state is looked up at each call, so a test only has to write to playing[] to
        // start or stop a deck.
        setVideoMixDecks(&decks[0], &decks[1], [this](int32_t deck) { return playing[deck]; });
        loadSkin();
    }
    // The mix is reset while the decks, videos and skin it was given still exist. The maker from
    // SetUp captures this fixture and must not be used after it, so the Direct3D makers are
    // registered again.
    void TearDown() override
    {
        resetVideoMix();
        ZBRenderContextD3D11::registerMakers();
        skin.reset();
        ZBNodeMakers::clear();
    }

    // A skin of one button: the engine makes every control node, the video nodes among them.
    // Designed at 1280 x 720; a smaller picture set scales it (1024 x 576: 0.8).
    void loadSkin(int32_t width = 1280, int32_t height = 720)
    {
        registerNodeClasses();
        // The handler list belongs to the whole process, so it is filled only when no PNG handler
        // is found, not once per test.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxInitAllImageHandlers();
        const std::string image = folder / "skin.png", xml = folder / "skin.xml";
        wxImage picture(64, 64);
        // A fatal assertion returns from this function only. The caller carries on with whatever
        // skin it had, which during SetUp is none.
        ASSERT_TRUE(picture.SaveFile(image, wxBITMAP_TYPE_PNG));
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the skin reads it.
        std::ofstream(xml) << "<skin screenwidth=\"1280\" screenheight=\"720\">\n<window action=\"w\">\n"
                              "<button action=\"_b\" posx=\"10\" posy=\"10\" width=\"40\" height=\"40\" upx=\"0\""
                              " upy=\"0\"/>\n</window>\n</skin>\n";
        skin = std::make_unique<ZBSkin>(nullptr);
        ASSERT_TRUE(skin->loadSkin(ZBString(xml), ZBString(image), width, height, 1));
    }

    // The step is passed on as it is, and the mix adds it to its total time;
    // TotalTimeWrapsAtAHundredPi relies on this with steps of 1.0.
    void frame(double dt = kFrame) { RenderVideoMix(dt, context, skin.get()); }

    // Both renderers exist and deck 0's video has pictures: from the next frame it shows them.
    void startDecks()
    {
        // This frame has to come first, because the loop below calls through renderer pointers
        // that are null until it has run. Decks without video are not filled and go on showing
        // their placeholder.
        frame();
        for (int deck = 0; deck < 2; ++deck)
            if (withVideo[deck])
                for (int run = 0; run < 4; ++run)
                    probeVideoMix().renderers[deck]->fillRing();
    }

    // The cast holds because the maker from SetUp makes nothing but MixTexture. The result is null
    // until the output has been made and goes stale when the mix releases its textures, so fetch
    // it again after that.
    MixTexture* output() const { return static_cast<MixTexture*>(probeVideoMix().mainTexture); }
    // Deck -1 asks for a control that belongs to no deck, such as the preview. The result is null
    // when the control is not a video node.
    ZBNodeVideo* videoNode(const char* name, int32_t deck) const
    {
        return dynamic_cast<ZBNodeVideo*>(skin->getControl(getActionId(name), deck));
    }
    // Returns copies in drawing order, so the result stays valid after clearRecord() or another
    // frame.
    std::vector<Draw> drawsInto(const std::string& target) const
    {
        std::vector<Draw> found;
        for (const Draw& draw : context->draws)
            if (draw.target == target)
                found.push_back(draw);
        return found;
    }

    // Declared before the skin and therefore destroyed after it, so the files outlast the skin
    // loaded from them.
    TempFolder folder;
    std::shared_ptr<MixContext> context = std::make_shared<MixContext>();
    std::unique_ptr<ZBSkin> skin;
    // The mix is given the addresses of these decks, which is why they live as long as the fixture
    // and TearDown resets the mix first.
    PositionedDeck decks[2];
    FlatVideoSource videos[2];
    // By default deck 0 has video and deck 1 has none, so one run covers both a real picture and a
    // placeholder.
    bool withVideo[2] = {true, false};
    bool playing[2] = {true, true};
    bool texturesAtScaleOne = false;
    bool refuseTargets = false;
};

TEST_F(VideoMixTest, EachFrameDrawsTheDecksThroughEffectAndTransitionInOrder)
{
    startDecks();
    frame();   // the container comes into being here and is drawn from the next frame
    context->clearRecord();
    SetVideoCrossfader(0.5f);
    frame();

    // The effect pass flips each deck's picture, and the output pass does not flip it again. Both
    // output rows have alpha 1 even at crossfader 0.5, because the blend is left to the shaders
    // mix_a and mix_b, each of which gets the other deck's texture as its mask.
    const Draw table[] = {
        // target, texture, tag, alpha, flip, entry, mask
        {"A", "effectA", 1, 1, true, "effect", ""},
        {"B", "effectB", 1, 1, true, "effect", ""},
        {"out", "A", 2, 1, false, "mix_a", "B"},
        {"out", "B", 2, 1, false, "mix_b", "A"},
    };
    // Fatal on purpose of the loop below, which indexes draws by the table's length and would read
    // past the end of a shorter record.
    ASSERT_EQ(context->draws.size(), std::size(table));
    for (size_t n = 0; n < std::size(table); ++n)
        EXPECT_EQ(context->draws[n], table[n]) << "draw " << n;
    EXPECT_EQ(context->targets, (std::vector<std::string>{"A", "B", "out"}));
    EXPECT_EQ(output()->lastTimeout, 50u);
    EXPECT_TRUE(output()->shared);
    EXPECT_EQ(output()->getTag(), kVideoOutputTextureTag);
    EXPECT_EQ(output()->getWidth(), 1280);
    EXPECT_EQ(output()->getHeight(), 720);
    EXPECT_FALSE(static_cast<MixTexture*>(probeVideoMix().shaderTexture)->shared);
    EXPECT_EQ(videoMixOutputTexture().load(), output()) << "the video window shows the output";
    EXPECT_FALSE(probeVideoMix().renderers[0]->isShowingPlaceholder());
    EXPECT_TRUE(probeVideoMix().renderers[1]->isShowingPlaceholder());
}

TEST_F(VideoMixTest, TheSkinsVideoNodesGetTheOutputAndTheDecksTransitionTextures)
{
    startDecks();
    frame();
    frame();   // the output made in the frame before reaches the node now
    const ZBVideoMixProbe probe = probeVideoMix();
    ZBNodeVideo* preview = videoNode("video_preview", -1);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->videoTexture, probe.mainTexture);
    EXPECT_TRUE(preview->flipVertically);
    for (int deck = 0; deck < 2; ++deck) {
        ZBNodeVideo* node = videoNode("deck_video", deck);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->videoTexture, probe.renderers[deck]->getTransitionTexture());
        EXPECT_FALSE(node->flipVertically);
    }
    // A node the mix already gave its texture is left alone.
    preview->setVideoTexture(nullptr, false);
    frame();
    EXPECT_EQ(preview->videoTexture, nullptr) << "set only when the texture changed";
}

// With the 1024 x 576 picture set the skin's scale is 0.8, and the Direct3D-shaped back end keeps
// its textures at scale 1: the output is made once and stays in the preview, quietly.
TEST_F(VideoMixTest, ASkinAtAnotherScaleKeepsItsOutputInThePreview)
{
    for (const bool atScaleOne : {true, false}) {
        SCOPED_TRACE(atScaleOne ? "textures at scale 1" : "textures at the skin's scale");
        // Each pass starts from a fresh mix, with its maker and decks set again as in SetUp. The
        // scale flag has to be in place before startDecks(), whose frame makes the first textures.
        resetVideoMix();
        setVideoRendererMaker(flatVideoRenderers(videos, withVideo));
        setVideoMixDecks(&decks[0], &decks[1], [this](int32_t deck) { return playing[deck]; });
        texturesAtScaleOne = atScaleOne;
        loadSkin(1024, 576);
        ASSERT_FLOAT_EQ(float(skin->getScaleFactor()), 0.8f);
        startDecks();
        frame();
        ZBTexture* const made = probeVideoMix().mainTexture;
        ASSERT_NE(made, nullptr);
        // The quiet log backs up the address comparison below: a texture freed and made again
        // could land at the same address.
        const std::string log = capturedLog([this] {
            for (int n = 0; n < 100; ++n)
                frame();
        });
        EXPECT_EQ(probeVideoMix().mainTexture, made) << "made once, not every frame";
        ZBNodeVideo* preview = videoNode("video_preview", -1);
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->videoTexture, made);
        EXPECT_EQ(log, "");
    }
}

// An output that cannot be made is tried again every frame; its line is not written every frame.
TEST_F(VideoMixTest, AnOutputThatCannotBeMadeIsLoggedOnceAnInterval)
{
    // Set before the first frame, since each texture copies the flag when it is made.
    refuseTargets = true;
    const std::string log = capturedLog([this] {
        for (int n = 0; n < 200; ++n)
            frame();
    });
    EXPECT_EQ(probeVideoMix().mainTexture, nullptr);
    // These are upper limits over 200 frames: a line written every frame would give 200, while a
    // run that logs nothing passes as well.
    EXPECT_LE(logCount(log, "can not init mainVideoRenderTexture special texture"), 1u) << log;
    EXPECT_LE(logCount(log, "can not init shaderRenderTexture special texture"), 1u) << log;
    EXPECT_LE(logCount(log, "\n"), 6u) << log;
}

TEST_F(VideoMixTest, TheContainerIsDrawnFromTheFrameAfterItWasMade)
{
    startDecks();
    ZBOverlayGraphicsLayers* container = probeVideoMix().container;
    ASSERT_NE(container, nullptr) << "the first full frame made it, drawing nothing";
    EXPECT_EQ(GetOverlayGraphicsLayers(), container);
    struct CountingLayer : ZBOverlayGraphicsLayerBase {
        void render(double, std::shared_ptr<ZBRenderContext>, float w, float h) override
        {
            ++drawn;
            EXPECT_EQ(w, 1280.0f);
            EXPECT_EQ(h, 720.0f);
        }
        void resetAllGraphicsResourcesInUse() override {}
        int drawn = 0;
    } layer;
    container->addLayer(&layer, nullptr);
    frame();
    EXPECT_EQ(layer.drawn, 1);
    // The container was given the address of a local object, so the layer is taken out before the
    // test returns and TearDown runs.
    container->removeLayer(&layer);
}

TEST_F(VideoMixTest, AFrameThatCannotTakeTheOutputIsSkipped)
{
    startDecks();
    frame();
    // The flag sits on the texture itself, so the output must already exist, which is why two
    // frames have run by now.
    output()->refuseSync = true;
    context->clearRecord();
    frame();
    EXPECT_TRUE(drawsInto("out").empty());
    // Checking the draws alone would also pass if the output were opened and left empty; this
    // shows that it was not opened at all.
    EXPECT_EQ(std::count(context->targets.begin(), context->targets.end(), "out"), 0);
    output()->refuseSync = false;
    frame();
    EXPECT_EQ(drawsInto("out").size(), 2u);
}

TEST_F(VideoMixTest, AStillMixIsComposedOnceAndKeptUntilSomethingInItMoves)
{
    struct Layer : ZBOverlayGraphicsLayerBase {
        void render(double, std::shared_ptr<ZBRenderContext>, float, float) override { ++drawn; }
        void resetAllGraphicsResourcesInUse() override {}
        bool isStill() override { return still; }
        bool still = true;
        int drawn = 0;
    } layer;
    // With neither deck having video, the layer, crossfader, effects and recorder below are the
    // only things that can make the mix move.
    withVideo[0] = false;
    startDecks();
    frame();   // the container comes into being
    GetOverlayGraphicsLayers()->addLayer(&layer, nullptr);
    frame();   // composed once while still
    // Each call runs exactly one frame and reports whether it opened a target. The checks below
    // therefore depend on their order: a second call asks whether the mix has come to rest after
    // the first.
    const auto composes = [this] {
        context->clearRecord();
        frame();
        return !context->targets.empty();
    };
    EXPECT_FALSE(composes()) << "neither video nor anything else moves: the output keeps its picture";
    EXPECT_FALSE(composes());

    SetVideoCrossfader(0.2f);
    EXPECT_TRUE(composes()) << "the crossfader moved";
    EXPECT_EQ(drawsInto("out").size(), 2u);
    EXPECT_FALSE(composes());

    layer.still = false;
    EXPECT_TRUE(composes()) << "a layer that moves is drawn every frame";
    EXPECT_TRUE(composes());
    layer.still = true;
    // One more composition is needed after the layer stops, because the output still shows the
    // layer as it was while moving.
    EXPECT_TRUE(composes()) << "the first still frame is composed";
    EXPECT_FALSE(composes());

    // The arguments are engine, deck, effect index and a force flag, so this gives deck 0 the
    // effect with index 1. Index 0 is None, which lets the mix rest again after one composition.
    SetVideoEffect(1, 0, 1, 0);
    EXPECT_TRUE(composes()) << "an effect other than None changes with time";
    EXPECT_TRUE(composes());
    SetVideoEffect(1, 0, 0, 0);
    EXPECT_TRUE(composes());
    EXPECT_FALSE(composes());

    WatchingRecorder recorder;
    setVideoMixRecorder(&recorder);
    EXPECT_TRUE(composes()) << "a recording gets its frames";
    EXPECT_TRUE(composes());
    // The recorder is a local object, so the mix must give up its address before the test ends.
    setVideoMixRecorder(nullptr);
    EXPECT_TRUE(composes());

    releaseVideoMixTextures();
    EXPECT_TRUE(composes()) << "textures made again after a lost device are drawn into";
    GetOverlayGraphicsLayers()->removeLayer(&layer);
}

TEST_F(VideoMixTest, FadeAlphasFollowTheCrossfader)
{
    // Each crossfader step here is far above a thousandth, so the transition value follows it
    // exactly. At 0.5, x² is 0.25, which leaves 0.75 for side A and 0.25 for side B.
    startDecks();
    // x is the transition value the shaders get: Fade's A side has alpha 1 - x², B x².
    const struct {
        float crossfader;
        float alphaA, alphaB;
    } cases[] = {{0.0f, 1.0f, 0.0f}, {0.5f, 0.75f, 0.25f}, {1.0f, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        SetVideoCrossfader(c.crossfader);
        frame();
        const float x = probeVideoMix().transitionValue;
        EXPECT_FLOAT_EQ(1 - x * x, c.alphaA) << c.crossfader;
        EXPECT_FLOAT_EQ(x * x, c.alphaB) << c.crossfader;
        // Both decks' textures carry the same mix value; the difference between the sides lies in
        // their entry points. The two times are fetched only because the call fills all three.
        for (auto* renderer : probeVideoMix().renderers) {
            float mix = 0, delta = 0, total = 0;
            renderer->getTransitionTexture()->getMixAndTimes(mix, delta, total);
            EXPECT_FLOAT_EQ(mix, c.crossfader);
        }
    }
}

TEST_F(VideoMixTest, TheTransitionValueMovesOnlyByAThousandthOrMore)
{
    startDecks();
    SetVideoCrossfader(0.5f);
    frame();
    ASSERT_FLOAT_EQ(probeVideoMix().transitionValue, 0.5f);
    // 0.5004 is 0.0004 away from the stored 0.5 and is ignored; 0.502 is 0.002 away and is taken
    // over unrounded.
    SetVideoCrossfader(0.5004f);
    frame();
    EXPECT_FLOAT_EQ(probeVideoMix().transitionValue, 0.5f);
    SetVideoCrossfader(0.502f);
    frame();
    EXPECT_FLOAT_EQ(probeVideoMix().transitionValue, 0.502f);
}

TEST_F(VideoMixTest, TheShaderStandsInForADeckWithoutVideoInItsShare)
{
    shadertest::ShaderFolder shaders;
    ZBGlobalTaskDispatch dispatch;
    auto layer = std::make_shared<ZBOverlayGraphicsShaderLayer>(nullptr, nullptr, &dispatch, false);
    // The usual roles are swapped: deck 0 has no video and is the one the shader stands in for,
    // while deck 1 has pictures.
    withVideo[0] = false;
    withVideo[1] = true;
    setVideoMixShaderLayer(layer, false);
    startDecks();
    SetVideoCrossfader(0.3f);
    frame();
    context->clearRecord();
    frame();

    EXPECT_EQ(context->targets.front(), "A");
    ASSERT_EQ(std::count(context->targets.begin(), context->targets.end(), "shader"), 1)
        << "the shader layer draws into its own texture";
    // The shader goes between the decks, over A's placeholder and under B. Its alpha is deck 0's
    // linear share, 1 - 0.3 = 0.7, not the 1 - 0.09 = 0.91 that Fade's curve would give.
    const std::vector<Draw> out = drawsInto("out");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].texture, "A");
    EXPECT_EQ(out[1].texture, "shader");
    EXPECT_FLOAT_EQ(out[1].alpha, 0.7f);
    EXPECT_EQ(out[1].entry, "");
    EXPECT_EQ(out[2].texture, "B");

    // On top, the container draws the layer and the mix leaves it alone.
    setVideoMixShaderLayer(layer, true);
    context->clearRecord();
    frame();
    EXPECT_EQ(std::count(context->targets.begin(), context->targets.end(), "shader"), 0);
    EXPECT_EQ(drawsInto("out").size(), 2u);
    // The layer was built with the address of the local dispatch, so the mix is told to drop it
    // before these locals are destroyed.
    setVideoMixShaderLayer(nullptr, false);
}

TEST_F(VideoMixTest, RecordingHandsEverySecondFrameAndFreesWhatIsRefused)
{
    WatchingRecorder recorder;
    setVideoMixRecorder(&recorder);
    startDecks();
    frame();   // the output exists from here on
    // The frames run while setting up may have been offered too; clearing the lists and noting the
    // read-back count makes the ten frames below the only ones measured.
    recorder.handed.clear();
    recorder.flips.clear();
    const int32_t before = output()->readBacks;
    for (int n = 0; n < 10; ++n)
        frame();
    // Read-backs are numbered from the first recorded frame on: frames 1, 3, 5, 7 and 9.
    EXPECT_EQ(recorder.handed.size(), 5u);
    EXPECT_EQ(output()->readBacks - before, 5);
    EXPECT_EQ(recorder.flips, std::vector<int>(5, 0)) << "the Direct3D-shaped engine reads top row first";

    // Frames are read back every second time, so any two in a row contain exactly one read-back,
    // whichever of them it falls on.
    recorder.refuse = true;
    AllocationCounter counter;
    frame();
    frame();
    // Without this check the balance below would also hold if nothing had been allocated at all.
    EXPECT_GE(counter.allocations(), 1);
    EXPECT_EQ(counter.allocations() - counter.frees(), 0) << "a refused buffer goes back";

    recorder.refuse = false;
    output()->failReadBack = true;
    counter.restart();
    frame();
    frame();
    EXPECT_EQ(counter.allocations() - counter.frees(), 0) << "a failed read-back frees its buffer";
    setVideoMixRecorder(nullptr);
}

TEST_F(VideoMixTest, EffectsAndTransitionsReachTheTexturesAtTheNextFrame)
{
    startDecks();
    frame();
    auto* effectA = static_cast<RecordingTexture*>(probeVideoMix().renderers[0]->getEffectTexture());
    auto* sideA = static_cast<RecordingTexture*>(probeVideoMix().renderers[0]->getTransitionTexture());
    auto* sideB = static_cast<RecordingTexture*>(probeVideoMix().renderers[1]->getTransitionTexture());
    EXPECT_EQ(effectA->effectSource, getVideoEffectShaderHLSL(0));
    EXPECT_EQ(sideA->effectSource, getVideoTransitionShaderHLSL(0));

    // Deck 0 gets effect 3 and the mix gets transition 1. The setters only store the request, as
    // the next check shows; the frame after it applies the shaders.
    SetVideoEffect(1, 0, 3, 0);
    SetVideoTransition(1, 1);
    EXPECT_EQ(effectA->effectSource, getVideoEffectShaderHLSL(0)) << "the GUI thread touches no texture";
    frame();
    EXPECT_EQ(effectA->effectSource, getVideoEffectShaderHLSL(3));
    EXPECT_EQ(sideA->effectSource, getVideoTransitionShaderHLSL(1));
    EXPECT_EQ(sideA->effectEntry, "mix_a");
    EXPECT_EQ(sideB->effectEntry, "mix_b");

    // The stored transition again changes nothing, also after the textures were made again.
    sideA->effectSource.clear();
    SetVideoTransition(1, 1);
    frame();
    EXPECT_EQ(sideA->effectSource, "");
    onLostDevice_D3D(nullptr);
    releaseVideoMixTextures();
    SetVideoTransition(1, 1);
    frame();
    // The textures were released above, so the pointers fetched earlier must not be used any more
    // and are looked up again.
    auto* newSideA = static_cast<RecordingTexture*>(probeVideoMix().renderers[0]->getTransitionTexture());
    ASSERT_NE(newSideA, nullptr);
    EXPECT_EQ(newSideA->effectSource, getVideoTransitionShaderHLSL(1)) << "the renderer's callback re-applies it";
    EXPECT_EQ(probeVideoMix().transitionIndex, 1);

    // An unforced selection of the same effect changes nothing; a forced one sets it again.
    auto* newEffectA = static_cast<RecordingTexture*>(probeVideoMix().renderers[0]->getEffectTexture());
    newEffectA->effectSource.clear();
    SetVideoEffect(1, 0, 3, 0);
    frame();
    EXPECT_EQ(newEffectA->effectSource, "");
    SetVideoEffect(1, 0, 3, 1);
    frame();
    EXPECT_EQ(newEffectA->effectSource, getVideoEffectShaderHLSL(3));
}

TEST_F(VideoMixTest, ARequestForTheOtherEngineGetsTheRenderersOwnSources)
{
    startDecks();
    frame();
    // The request names engine 0 although the context reports engine 1. The stored index counts,
    // and the source is chosen by the engine the renderer draws with.
    SetVideoEffect(0, 1, 10, 0);
    SetVideoTransition(0, 4);
    frame();
    auto* effectB = static_cast<RecordingTexture*>(probeVideoMix().renderers[1]->getEffectTexture());
    auto* sideB = static_cast<RecordingTexture*>(probeVideoMix().renderers[1]->getTransitionTexture());
    EXPECT_EQ(effectB->effectSource, getVideoEffectShaderHLSL(10)) << "the renderer draws with engine 1";
    EXPECT_EQ(sideB->effectSource, getVideoTransitionShaderHLSL(4));
}

TEST_F(VideoMixTest, NamesAndCounts)
{
    char name[32] = "x";
    const struct {
        bool transition;
        int32_t api, index;
        const char* expected;
    } cases[] = {
        {false, 1, 10, "Sepia"}, {false, 0, 0, "None"},  {false, 2, 0, ""},     {false, 1, -1, ""},
        {true, 0, 11, ""},       {true, 1, 0, "Fade"},   {true, 0, 8, "Pixelate"}, {true, 1, 10, "Blur"},
    };
    for (const auto& c : cases) {
        // The buffer starts as "x" each time, so an expected empty string proves that the call
        // wrote one rather than leaving the buffer alone. With 11 names, index 10 is the last one;
        // 11, -1 and engine 2 give the empty string.
        std::strcpy(name, "x");
        (c.transition ? GetVideoTransitionName : GetVideoEffectName)(c.api, c.index, name);
        EXPECT_STREQ(name, c.expected) << c.transition << " " << c.api << " " << c.index;
    }
    GetVideoEffectName(1, 3, nullptr);   // allowed, writes nothing
    EXPECT_EQ(GetVideoEffectCount(0), 11);
    EXPECT_EQ(GetVideoTransitionCount(1), 11);
    EXPECT_EQ(GetVideoEffectCount(2), 0);
    EXPECT_EQ(GetVideoTransitionCount(-1), 0);
}

TEST_F(VideoMixTest, TotalTimeWrapsAtAHundredPi)
{
    // 100 pi is about 314.16, so the wrap falls in the 315th one-second step. The remainder is
    // kept: 320 - 314.16 gives 5.84, where a restart from zero would give 5.
    for (int n = 0; n < 320; ++n)
        frame(1.0);
    EXPECT_NEAR(probeVideoMix().totalTime, 320 - 100 * M_PI, 1e-9);
    EXPECT_NEAR(probeVideoMix().totalTime, 5.84, 0.005);
}

TEST_F(VideoMixTest, ALostDeviceRemakesEveryTextureAndReappliesBothShaders)
{
    // Both are chosen before any renderer exists, so this also covers selections that have to wait
    // for their textures. Only deck 0 gets effect 6; deck 1 is expected to keep effect 0.
    SetVideoEffect(1, 0, 6, 0);
    SetVideoTransition(1, 5);
    startDecks();
    frame();
    MainWindowStandIn window;
    onLostDevice_D3D(&window);
    EXPECT_EQ(probeVideoMix().mainTexture, nullptr);
    EXPECT_EQ(probeVideoMix().shaderTexture, nullptr);
    // The renderers outlive the lost device and only their textures go, so calling through the
    // pointer is still valid here.
    EXPECT_EQ(probeVideoMix().renderers[0]->getEffectTexture(), nullptr);
    EXPECT_EQ(videoMixOutputTexture().load(), nullptr);
    EXPECT_TRUE(onResetDevice_D3D(&window));

    frame();
    const ZBVideoMixProbe probe = probeVideoMix();
    ASSERT_NE(probe.mainTexture, nullptr);
    ASSERT_NE(probe.shaderTexture, nullptr);
    for (int deck = 0; deck < 2; ++deck) {
        auto* effect = static_cast<RecordingTexture*>(probe.renderers[deck]->getEffectTexture());
        auto* side = static_cast<RecordingTexture*>(probe.renderers[deck]->getTransitionTexture());
        ASSERT_NE(effect, nullptr);
        ASSERT_NE(side, nullptr);
        EXPECT_EQ(effect->effectSource, getVideoEffectShaderHLSL(deck == 0 ? 6 : 0));
        EXPECT_EQ(side->effectSource, getVideoTransitionShaderHLSL(5));
    }
}

TEST_F(VideoMixTest, AnExtraScreensLostDeviceLeavesTheMixAlone)
{
    startDecks();
    frame();
    struct ExtraScreen : MainWindowStandIn {
        int32_t getWindowType() override { return 1; }
    } window;
    onLostDevice_D3D(&window);
    EXPECT_NE(probeVideoMix().mainTexture, nullptr);
}

TEST_F(VideoMixTest, OutputIsActiveWhenTheLeaningDeckPlaysVideoOrAShader)
{
    startDecks();
    frame();
    const struct {
        float crossfader;
        bool playing0, playing1;
        bool expected;
    } cases[] = {
        {0.2f, true, false, true},    // deck 0 plays its video
        {0.2f, false, true, false},   // deck 0 stopped
        {0.7f, true, true, false},    // deck 1 plays without video and no shader runs
    };
    // No frame runs between the setters and the question, so the answer has to follow the
    // crossfader and the play state at once. At 0.2 the mix leans to deck 0, at 0.7 to deck 1.
    for (const auto& c : cases) {
        SetVideoCrossfader(c.crossfader);
        playing[0] = c.playing0;
        playing[1] = c.playing1;
        EXPECT_EQ(IsVideoOutputActive(), c.expected) << c.crossfader << c.playing0 << c.playing1;
    }
    // A length of zero stands for an empty deck, which outweighs the play state: deck 0 is set to
    // playing and the output still counts as inactive.
    decks[0].lengthSeconds = 0;
    SetVideoCrossfader(0.2f);
    playing[0] = true;
    EXPECT_FALSE(IsVideoOutputActive()) << "no track loaded";
}

TEST_F(VideoMixTest, WindowCloseReleasesRenderersTexturesAndContainer)
{
    startDecks();
    frame();
    ASSERT_NE(GetOverlayGraphicsLayers(), nullptr);
    DeinitVideoSourceRenderers();
    // The probe is a snapshot, so it is taken after the release; one taken before would still hold
    // the old pointers.
    const ZBVideoMixProbe probe = probeVideoMix();
    EXPECT_EQ(probe.renderers[0], nullptr);
    EXPECT_EQ(probe.renderers[1], nullptr);
    EXPECT_EQ(probe.mainTexture, nullptr);
    EXPECT_EQ(videoMixOutputTexture().load(), nullptr);
    EXPECT_EQ(GetOverlayGraphicsLayers(), nullptr) << "no container after the window closed";
}

TEST_F(VideoMixTest, WithoutTheMainWindowsSkinNothingHappens)
{
    // Not even the renderers are made without a skin, and the context receives no call, so a frame
    // that comes before the skin is loaded leaves no state behind.
    RenderVideoMix(kFrame, context, nullptr);
    EXPECT_EQ(probeVideoMix().renderers[0], nullptr);
    EXPECT_TRUE(context->calls.empty());
}

} // namespace
