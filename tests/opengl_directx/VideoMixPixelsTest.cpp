/*
 * Renders two synthetic decks through the video mix and compares chosen output pixels with colours
 * computed on the CPU by the reference functions. The fixture points the mix at its own decks and
 * picture sources; a test then sets the crossfader, effect or transition through global setters,
 * renders several passes and reads pixels back. Sample coordinates are first snapped to output
 * pixel centres, so formula and readback speak of the same point. The last test draws a skin's
 * preview node into the frame and checks the frame itself instead of the mix's texture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fstream>

#include <wx/image.h>

#include "common/ZBVocabulary.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTexture.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "gui_nodes/ZBNodeVideo.h"
#include "opengl_directx/ZBShaderSources.h"
#include "opengl_directx/ZBVideoMix.h"
#include "opengl_directx/ZBVideoSourceRenderer.h"
#include "tests/common/TempFolder.h"
#include "tests/opengl_directx/D3D11TestSupport.h"
#include "tests/opengl_directx/ShaderReference.h"
#include "tests/support/FlatVideoSource.h"
#include "tests/support/PositionedDeck.h"

// The video mix on the Direct3D-shaped back end (llvmpipe under Xvfb): every effect over colour
// bars and every transition between two flat decks, the output read back at chosen pixels and
// held against the formulas of the effects and transitions.
namespace {

using rendertest::Colour;
using rendertest::Picture;

constexpr int kDeckWidth = 320, kDeckHeight = 180;
// Two steps of the 8-bit output, plus half a step for its rounding.
constexpr double kTolerance = 2.5 / 255;
constexpr double kFrame = 1.0 / 30;

// Index n runs over bytes, not pixels, so n % 4 cycles through red, green, blue and alpha. A
// channel of 0.8 is stored as 204.
Picture solidPicture(const Colour& colour)
{
    Picture picture{kDeckWidth, kDeckHeight, {}};
    picture.rgba.resize(size_t(kDeckWidth) * kDeckHeight * 4);
    for (size_t n = 0; n < picture.rgba.size(); ++n)
        picture.rgba[n] = uint8_t(std::lround(colour[n % 4] * 255));
    return picture;
}

// Eight opaque vertical bars, 40 pixels wide.
Picture colourBars()
{
    // The table must cover the deck's width: x / 40 runs from 0 to 7 for x from 0 to 319, so a
    // wider deck needs more bars or wider ones.
    const Colour bars[8] = {{1, 1, 1, 1},       {1, 0.9, 0.1, 1}, {0.1, 0.9, 0.9, 1}, {0.1, 0.8, 0.1, 1},
                            {0.8, 0.2, 0.8, 1}, {0.9, 0.1, 0.1, 1}, {0.1, 0.1, 0.9, 1}, {0.2, 0.2, 0.2, 1}};
    Picture picture{kDeckWidth, kDeckHeight, {}};
    picture.rgba.resize(size_t(kDeckWidth) * kDeckHeight * 4);
    for (int y = 0; y < kDeckHeight; ++y)
        for (int x = 0; x < kDeckWidth; ++x)
            for (int c = 0; c < 4; ++c)
                picture.rgba[(size_t(y) * kDeckWidth + x) * 4 + c] = uint8_t(std::lround(bars[x / 40][c] * 255));
    return picture;
}

// The mix is shared state behind free functions and is handed the addresses of this fixture's
// decks. It is therefore reset before each test sets it up, and again in TearDown, while those
// members still exist.
class VideoMixPixelsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ZBRenderContextD3D11::registerMakers();
        resetVideoMix();
        setVideoRendererMaker(flatVideoRenderers(videos));
        setVideoMixDecks(&decks[0], &decks[1], nullptr);
    }
    void TearDown() override { resetVideoMix(); }

    // The decks show the pictures; the mix runs until both are drawn through their shaders.
    std::vector<uint8_t> mix(const Picture& deckA, const Picture& deckB)
    {
        // Both pictures are in place before the first render pass. The renderers are looked up
        // only after that pass, their rings are filled by hand, and three further passes then draw
        // from them.
        videos[0].picture = deckA.rgba;
        videos[1].picture = deckB.rgba;
        frame.begin();
        RenderVideoMix(kFrame, frame.context, &skin);
        for (auto* renderer : probeVideoMix().renderers)
            for (int run = 0; run < 4; ++run)
                renderer->fillRing();
        for (int n = 0; n < 3; ++n)
            RenderVideoMix(kFrame, frame.context, &skin);
        std::vector<uint8_t> pixels(size_t(kVideoMixWidth) * kVideoMixHeight * 4);
        // A failed read is recorded but does not stop the test, since a fatal assertion cannot be
        // used in a function that returns a value. The zero-filled buffer is then returned and
        // compared as usual.
        EXPECT_TRUE(frame.context->readPixels(probeVideoMix().mainTexture, pixels.data(), kVideoMixWidth,
                                              kVideoMixHeight));
        frame.end();
        return pixels;
    }
    // The output pixel at (u, v) of the mix, v counted from the first row read back.
    static Colour at(const std::vector<uint8_t>& pixels, double u, double v)
    {
        // Both coordinates must lie in [0, 1): the product is truncated, so 1.0 would index one
        // past the last column or row.
        const int x = int(u * kVideoMixWidth), y = int(v * kVideoMixHeight);
        const uint8_t* p = &pixels[(size_t(y) * kVideoMixWidth + x) * 4];
        return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
    }
    // Moves a coordinate to the centre of the output pixel that holds it. With 64 pixels, 0.3
    // falls at 19.2, in pixel 19, and becomes 19.5 / 64 = 0.3047; at() truncates that back to
    // pixel 19.
    static double centre(double coordinate, int outputSize)
    {
        return (std::floor(coordinate * outputSize) + 0.5) / outputSize;
    }

    // The frame may be smaller than the mix, because mix() reads the mix's own texture rather than
    // this target.
    d3dtest::Frame frame{64, 64};
    ZBSkin skin{nullptr};
    PositionedDeck decks[2];
    FlatVideoSource videos[2] = {FlatVideoSource(kDeckWidth, kDeckHeight), FlatVideoSource(kDeckWidth, kDeckHeight)};
};

std::string describe(const Colour& c)
{
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

TEST_F(VideoMixPixelsTest, EveryEffectOnColourBars)
{
    const Picture bars = colourBars();
    const Picture black = solidPicture({0, 0, 0, 1});
    SetVideoCrossfader(0.0f);   // Fade shows deck A alone
    for (int effect = 0; effect < kVideoEffectCount; ++effect) {
        SetVideoEffect(1, 0, effect, 0);
        const std::vector<uint8_t> pixels = mix(bars, black);
        rendertest::ShaderInputs inputs;
        inputs.picture = &bars;
        inputs.mix = 1.0;
        // Read after mix() has rendered, so that effects that depend on time are evaluated at the
        // time the mix has reached.
        inputs.totalTime = float(probeVideoMix().totalTime);
        inputs.dialect = true;
        // Along the middle row, where the effect pass's flip leaves v as it is, at bar centres that
        // the tiles also map to bar centres.
        for (int bar = 0; bar < 8; ++bar) {
            const double u = (bar + 0.5) / 8;
            const double x = centre(u, kVideoMixWidth), v = centre(0.5, kVideoMixHeight);
            const Colour expected = rendertest::effectReference(effect, x, v, inputs);
            const Colour shown = at(pixels, x, v);
            // Over black, a straight-alpha colour is simply scaled by its alpha: 0.8 at alpha 0.5
            // shows as 0.4. The output's own alpha is not compared.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(shown[c], std::clamp(expected[c], 0.0, 1.0) * std::clamp(expected[3], 0.0, 1.0),
                            kTolerance)
                    << "effect " << effect << " at u " << x << ": " << describe(shown) << " against "
                    << describe(expected);
        }
    }
}

TEST_F(VideoMixPixelsTest, EveryTransitionBetweenTwoFlatDecks)
{
    const Colour colourA{0.9, 0.3, 0.1, 1}, colourB{0.1, 0.4, 0.8, 1};
    const Picture deckA = solidPicture(colourA), deckB = solidPicture(colourB);
    for (int transition = 0; transition < kVideoTransitionCount; ++transition) {
        SetVideoTransition(1, transition);
        // Both positions are exact in binary, so widening them to double for the reference changes
        // nothing.
        for (float x : {0.25f, 0.75f}) {
            SetVideoCrossfader(x);
            const std::vector<uint8_t> pixels = mix(deckA, deckB);
            for (double u : {0.1, 0.3, 0.5, 0.7, 0.9})
                for (double v : {0.13, 0.5, 0.87}) {
                    const double pu = centre(u, kVideoMixWidth), pv = centre(v, kVideoMixHeight);
                    rendertest::ShaderInputs inputs;
                    inputs.mix = x;
                    inputs.dialect = true;
                    inputs.picture = &deckA;
                    inputs.mask = &deckB;
                    const Colour a = rendertest::transitionReference(transition, true, pu, pv, inputs);
                    // Each deck's formula sees its own picture as the input and the other deck's
                    // as the mask, so the two swap before the second call.
                    inputs.picture = &deckB;
                    inputs.mask = &deckA;
                    const Colour b = rendertest::transitionReference(transition, false, pu, pv, inputs);
                    // Deck A over black, deck B over that, each with straight alpha.
                    const double alphaA = std::clamp(a[3], 0.0, 1.0), alphaB = std::clamp(b[3], 0.0, 1.0);
                    const Colour shown = at(pixels, pu, pv);
                    for (int c = 0; c < 3; ++c) {
                        const double overBlack = std::clamp(a[c], 0.0, 1.0) * alphaA;
                        // For example, 0.1 at alpha 0.25 over an opaque 0.9 gives 0.025 + 0.675 =
                        // 0.7.
                        const double expected = std::clamp(b[c], 0.0, 1.0) * alphaB + overBlack * (1 - alphaB);
                        EXPECT_NEAR(shown[c], expected, kTolerance)
                            << "transition " << transition << " at x " << x << ", (" << pu << ", " << pv
                            << "): " << describe(shown);
                    }
                }
        }
    }
}

// The 1024 x 576 picture set scales the skin by 0.8, while this back end keeps its textures at
// scale 1: the mix's preview node still shows the mixed picture.
TEST_F(VideoMixPixelsTest, ThePreviewOfASkinAtTheSmallerPictureSetShowsTheMix)
{
    registerNodeClasses();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxInitAllImageHandlers();
    TempFolder folder;
    const std::string image = folder / "skin.png", xml = folder / "skin.xml";
    ASSERT_TRUE(wxImage(64, 64).SaveFile(image, wxBITMAP_TYPE_PNG));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before loadSkin reads it.
    std::ofstream(xml) << "<skin screenwidth=\"1280\" screenheight=\"720\">\n<window action=\"w\">\n"
                          "<video action=\"video_preview\" posx=\"0\" posy=\"0\" width=\"160\" height=\"90\"/>\n"
                          "</window>\n</skin>\n";
    ZBSkin smaller(nullptr);
    ASSERT_TRUE(smaller.loadSkin(ZBString(xml), ZBString(image), 1024, 576, 1));
    // 1024 / 1280 and 576 / 720 both give 0.8.
    ASSERT_FLOAT_EQ(float(smaller.getScaleFactor()), 0.8f);
    auto* preview = dynamic_cast<ZBNodeVideo*>(smaller.getControl(getActionId("video_preview"), -1));
    ASSERT_NE(preview, nullptr);

    const Colour colourA{0.9, 0.3, 0.1, 1};
    videos[0].picture = solidPicture(colourA).rgba;
    videos[1].picture = solidPicture({0.1, 0.4, 0.8, 1}).rgba;
    SetVideoCrossfader(0.0f);   // Fade shows deck A alone
    // The steps of mix() are repeated here because the preview has to be drawn before the frame
    // ends, and with the smaller skin.
    frame.begin();
    RenderVideoMix(kFrame, frame.context, &smaller);
    for (auto* renderer : probeVideoMix().renderers)
        for (int run = 0; run < 4; ++run)
            renderer->fillRing();
    for (int n = 0; n < 3; ++n)
        RenderVideoMix(kFrame, frame.context, &smaller);
    preview->draw(0.0f, frame.context.get(), 0.0f, 0.0f);
    frame.end();
    const std::vector<uint8_t> pixels = frame.readBack();
    // This point lies inside the preview whether it covers 160 x 90 pixels or the scaled 128 x 72,
    // and the flat picture makes the exact spot unimportant.
    const uint8_t* shown = frame.pixel(pixels, 20, 20);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(shown[c] / 255.0, colourA[size_t(c)], kTolerance) << "channel " << c;
    // The local skin is destroyed when the body ends, before TearDown runs, so the mix is reset
    // here while the skin is still alive.
    resetVideoMix();
    ZBNodeMakers::clear();
}

}  // namespace
