// The platter: its angle from the play time, drags turned into samples of the track, the cover
// picture under the platter image and the mirrors of an extra screen.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui_nodes/ZBNodeJogWheel.h"
#include "tests/gui_nodes/CoverFixtures.h"
#include "tests/gui_nodes/WidgetTestSupport.h"

namespace {

// Holds one wheel on a loaded skin image, with recorders in its three callback slots. Tests move
// it through setPlayTime or through pointer events on a circle, then read the recorded slots and
// sample counts or the drawing calls of a frame.
class JogWheel : public testing::Test {
protected:
    void SetUp() override
    {
        // The recorders write to lists outside the fixture, which would otherwise still hold the
        // calls of the previous test.
        recordedCallbacks().clear();
        recordedMoves().clear();
        ASSERT_TRUE(image.loaded);
        read(wheel, {});
        wheel.onPress = recorderOf(0);
        wheel.onRelease = recorderOf(1);
        wheel.onMove = recordMove;
        // Callbacks report this 4 as their tag and not the 30 given to the constructor.
        wheel.callbackParam = 4;
    }

    // A 200 × 200 platter at (10, 20) whose platter picture sits at (0, 300) of the skin image.
    static void read(ZBNodeJogWheel& node, std::initializer_list<std::pair<const char*, const char*>> extra)
    {
        // The extra attributes come on top of the fixed ones, and each test may call this again on
        // the same wheel to change its set-up. It is static and takes the node, so that a mirror
        // can be read the same way.
        ZBAttributeMap attributes = attributesOf({{"posx", "10"}, {"posy", "20"}, {"width", "200"}, {"height", "200"},
                                                  {"upx", "0"}, {"upy", "300"}});
        for (const auto& [name, value] : extra)
            attributes.setString(name, value);
        node.readAttributes(&attributes);
    }

    // The pointer on the circle of radius 80 about the centre, at degrees counter-clockwise from
    // three o'clock (as the screen shows it).
    static std::pair<float, float> onCircle(double degrees)
    {
        const double radians = degrees * M_PI / 180.0;
        // The centre of the 200 x 200 node is (100, 100) in its own coordinates. The sine is
        // subtracted because y grows downwards on the screen: 90 degrees gives (100, 20), the top
        // of the platter.
        return {float(100 + 80 * std::cos(radians)), float(100 - 80 * std::sin(radians))};
    }

    // A left drag through the angles; the skin marks the left button held while it is down.
    void drag(std::initializer_list<double> angles, int32_t pointer = 0)
    {
        // At least one angle is needed, as the first is read without a check. It places the
        // pointer for the press; the others become moves, and the release happens at the last one.
        auto at = onCircle(*angles.begin());
        wheel.pressed[size_t(pointer)] = 1;
        sendPointer(wheel, ZBNodeEventPointerDown, pointer, at.first, at.second);
        for (auto angle = angles.begin() + 1; angle != angles.end(); ++angle) {
            at = onCircle(*angle);
            sendPointer(wheel, ZBNodeEventPointerMove, pointer, at.first, at.second);
        }
        wheel.pressed[size_t(pointer)] = 0;
        sendPointer(wheel, ZBNodeEventPointerUp, pointer, at.first, at.second);
    }

    // The rotation of the platter picture in the last frame.
    float drawnPlatterAngle()
    {
        // The cover, when there is one, is drawn before the platter, so the platter is the last
        // drawTexture call. Value 8 of that call is its rotation in degrees. The result is -1 when
        // nothing was drawn, which no angle of the tests equals.
        image.context->calls.clear();
        wheel.draw(1.0f / 60, image.context.get(), 10, 20);
        const auto drawn = image.context->callsNamed("drawTexture");
        return drawn.empty() ? -1.0f : drawn.back()->value(8);
    }

    // Must stay before the wheel: members are built in order of declaration, and the wheel takes
    // the address of this image's skin. It is also destroyed after the wheel.
    LoadedSkinImage image;
    ZBNodeJogWheel wheel{&image.skin, nullptr, 1.0f, 30, 1};
};

TEST_F(JogWheel, PlayTimeTurnsThePlatterAsARecord)
{
    // At 33 1/3 rpm the platter turns 200 degrees a second and at 45 rpm 270, reduced to one turn.
    // So 0.5 s gives 100, 0.9 s at 45 gives 243, and -0.45 s gives -90, which is 270. Positions of
    // -1 means no steps.
    struct {
        double seconds;
        int32_t rpm;
        int32_t positions;
        double angle;
    } cases[] = {
        {0.9, 33, -1, 180},    // 33 1/3 rpm: half a turn in 0.9 s
        {0.9, 45, -1, 243},    // 0.675 of a turn
        {1.8, 33, -1, 0},      // one whole turn
        {0.5, 33, -1, 100},
        {0.5, 33, 8, 90},      // in steps of 45 degrees: 100 is drawn as 90
        {-0.45, 33, -1, 270},  // before the start the platter stands a quarter turn back
    };
    for (const auto& c : cases) {
        // The temporary string lives until the end of this whole statement, so its characters are
        // still valid while read copies them into the node's attributes.
        read(wheel, {{"positions", std::to_string(c.positions).c_str()}});
        wheel.setPlayTime(c.seconds, c.rpm);
        EXPECT_NEAR(wheel.platterAngle, c.angle, 1e-9) << c.seconds << " s at " << c.rpm << " rpm";
        EXPECT_EQ(wheel.rpm, c.rpm);
        // The drawn angle passes through a float, hence the wider tolerance than for the stored
        // double. In the case with 8 positions both are 90, so the step already applies to
        // platterAngle.
        EXPECT_NEAR(drawnPlatterAngle(), c.angle, 1e-4);
    }
}

TEST_F(JogWheel, DragsReportSamplesOfTheTrackClockwisePositive)
{
    // A second holds 44100 samples, and at 33 1/3 rpm it covers 200 degrees: 220.5 samples a
    // degree, 2205 for 10 degrees. At 45 rpm it covers 270 degrees, so 10 degrees are 1633.3
    // samples, reported as 1633. From 5 to 355 degrees counts as 10 clockwise, not as 350 the
    // other way.
    struct {
        const char* what;
        std::vector<double> angles;
        int32_t rpm;
        std::vector<int32_t> samples;
    } cases[] = {
        {"10 degrees clockwise at 33 1/3", {90, 80}, 33, {2205}},
        {"10 degrees counter-clockwise", {90, 100}, 33, {-2205}},
        {"across 0/360 the short way", {5, 355, 5}, 33, {2205, -2205}},
        {"10 degrees at 45 rpm", {90, 80}, 45, {1633}},
    };
    for (const auto& c : cases) {
        recordedMoves().clear();
        // The speed set here decides how many samples a degree is worth, so it has to come before
        // the drag.
        wheel.setPlayTime(0, c.rpm);
        wheel.pressed[0] = 1;
        auto at = onCircle(c.angles.front());
        // The press sets the angle the first move is measured from. Without that, the second case
        // would also count the way from 80, where the first case ended, back to 90.
        sendPointer(wheel, ZBNodeEventPointerDown, 0, at.first, at.second);
        // Each move is measured from the one before it, not from the press. That is why 5, 355, 5
        // yields 2205 and then -2205 instead of ending in 0.
        for (size_t i = 1; i < c.angles.size(); ++i) {
            at = onCircle(c.angles[i]);
            EXPECT_TRUE(sendPointer(wheel, ZBNodeEventPointerMove, 0, at.first, at.second)) << c.what;
        }
        wheel.pressed[0] = 0;
        std::vector<int32_t> samples;
        for (const RecordedMove& m : recordedMoves())
            samples.push_back(m.value);
        EXPECT_EQ(samples, c.samples) << c.what;
    }
    ASSERT_FALSE(recordedMoves().empty());
    EXPECT_EQ(recordedMoves().back().tag, 4);
    EXPECT_EQ(recordedMoves().back().deck, 1);
    // A whole turn at 45 rpm takes 60 / 45 s, which is 58800 samples. The speed is still that of
    // the last case.
    EXPECT_NEAR(wheel.samplesPerDegree() * 360, 44100 * 60.0 / 45, 1e-6);
}

TEST_F(JogWheel, OnlyTheLeftButtonTouchesAndDrags)
{
    drag({90, 80});
    EXPECT_EQ(recordedSlots(), (std::vector<int32_t>{0, 1})) << "touch, then release";
    // The touch carries slot 0, value -1, the tag 4 from callbackParam, the deck 1 and the node.
    EXPECT_EQ(recordedCallbacks()[0], (RecordedCallback{0, -1, 4, 1, &wheel}));
    EXPECT_EQ(recordedMoves().size(), 1u);

    recordedCallbacks().clear();
    recordedMoves().clear();
    // Marked as held just as drag does for the left button, so that the refusal below is due to
    // which button it is and not to a missing press. Down and up are still taken, though they call
    // nothing.
    wheel.pressed[1] = 1;
    auto at = onCircle(90);
    EXPECT_TRUE(sendPointer(wheel, ZBNodeEventPointerDown, 1, at.first, at.second));
    at = onCircle(60);
    EXPECT_FALSE(sendPointer(wheel, ZBNodeEventPointerMove, 1, at.first, at.second)) << "a right drag is not taken";
    EXPECT_TRUE(sendPointer(wheel, ZBNodeEventPointerUp, 1, at.first, at.second));
    EXPECT_TRUE(recordedCallbacks().empty());
    EXPECT_TRUE(recordedMoves().empty());

    // A MIDI note-on message at full velocity: the wheel does not take it.
    EXPECT_FALSE(sendMidi(wheel, 0x90, 127));
    wheel.visible = 0;
    EXPECT_FALSE(sendPointer(wheel, ZBNodeEventPointerDown, 0));
    EXPECT_TRUE(recordedCallbacks().empty());
}

TEST_F(JogWheel, ACoverLiesUnderThePlatterAndSpinsWithItWhenAsked)
{
    const CoverFixtures& files = CoverFixtures::get();
    ASSERT_TRUE(CoverFixtures::exists(files.withCover)) << "ffmpeg made no cover fixture";
    read(wheel, {{"showartwork", "true"}, {"spinartwork", "true"}, {"defimgx", "0"}, {"defimgy", "600"}});
    wheel.setPlayTime(0.45, 33);   // a quarter turn

    // Without a cover the default picture turns under the platter.
    image.context->calls.clear();
    wheel.draw(0.02f, image.context.get(), 10, 20);
    auto drawn = image.context->callsNamed("drawTexture");
    // The order of the two calls is the stacking order. The first reads the skin from y 600, the
    // default picture, and the second from y 300, the platter; both carry the angle 90, from 0.45
    // s at 200 degrees a second.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ((std::vector<float>(drawn[0]->values.begin(), drawn[0]->values.begin() + 9)),
              (std::vector<float>{0, 600, 200, 200, 10, 20, 1, 1, 90}));
    EXPECT_EQ((std::vector<float>(drawn[1]->values.begin(), drawn[1]->values.begin() + 9)),
              (std::vector<float>{0, 300, 200, 200, 10, 20, 1, 1, 90}))
        << "the platter picture last, over the cover";

    wheel.setArtworkFromFile(ZBString(files.withCover), ZBString("Artist - Title"));
    EXPECT_TRUE(wheel.isArtworkLoaded());
    EXPECT_EQ(wheel.artworkWidth, 200) << "decoded at the node's size";
    image.context->calls.clear();
    // Counted after the cover was decoded and before the draw, so the one new texture is known to
    // be made by drawing. Loading the file alone needs no graphics context.
    const size_t texturesBefore = image.context->texturesMade.size();
    wheel.draw(0.02f, image.context.get(), 10, 20);
    ASSERT_EQ(image.context->texturesMade.size(), texturesBefore + 1);
    RecordingTexture* cover = image.context->texturesMade.back();
    EXPECT_EQ(cover->uploads, 1);
    EXPECT_EQ(cover->format, ZBTexture::kFormatRGB) << "a JPEG has three channels";
    // The list holds pointers to recorded calls, so it is fetched again after those calls were
    // cleared.
    drawn = image.context->callsNamed("drawTexture");
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0]->texture, cover);
    EXPECT_FLOAT_EQ(drawn[0]->value(8), 90);
    wheel.draw(0.02f, image.context.get(), 10, 20);
    EXPECT_EQ(cover->uploads, 1) << "uploaded once";

    // A file without a picture keeps the path and text, and the default picture shows again.
    wheel.setArtworkFromFile(ZBString(files.withoutCover), ZBString("other"));
    // A failed load drops the picture but leaves the path and text of the last file that worked.
    // Code that needs to know whether a cover is shown has to ask isArtworkLoaded, not look at the
    // path.
    EXPECT_FALSE(wheel.isArtworkLoaded());
    EXPECT_EQ(wheel.getArtworkFile(), ZBString(files.withCover));
    EXPECT_EQ(wheel.getArtworkText(), ZBString("Artist - Title"));
    image.context->calls.clear();
    wheel.draw(0.02f, image.context.get(), 10, 20);
    drawn = image.context->callsNamed("drawTexture");
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_NE(drawn[0]->texture, cover);
    // Value 1 is the source y; 600 is where defimgy puts the default picture.
    EXPECT_FLOAT_EQ(drawn[0]->value(1), 600);

    // A broken picture is refused by the loader like a missing one.
    wheel.setArtworkFromFile(ZBString(files.brokenCover), ZBString());
    EXPECT_FALSE(wheel.isArtworkLoaded());
}

TEST_F(JogWheel, AClippedCoverIsCutByACircleThatComesBackAfterADeviceLoss)
{
    const CoverFixtures& files = CoverFixtures::get();
    read(wheel, {{"showartwork", "true"}, {"clipartwork", "true"}, {"clipartworksize", "0.8"}});
    // The cover has to be loaded before the draw: without one there is no masked call, as the draw
    // after the device loss shows.
    wheel.setArtworkFromFile(ZBString(files.withCover), ZBString());
    wheel.setPlayTime(0.45, 33);
    wheel.draw(0.02f, image.context.get(), 10, 20);
    auto masked = image.context->callsNamed("drawTextureMasked");
    ASSERT_EQ(masked.size(), 1u);
    ASSERT_NE(wheel.texture, nullptr);
    // The wheel's own texture serves as the mask. The two 0.8 values in the call come from
    // clipartworksize, and the last value, the angle, is 0 although 0.45 s has turned the platter
    // by 90.
    EXPECT_EQ(masked[0]->mask1, wheel.texture.get());
    EXPECT_EQ((std::vector<float>(masked[0]->values.begin(), masked[0]->values.begin() + 13)),
              (std::vector<float>{0, 0, 200, 200, 10, 20, 0, 0, -1, -1, 0.8f, 0.8f, 0}))
        << "not spinning: the cover stands still under the turning platter";
    // The recording context makes textures of this type, so the cast holds and the pixels can be
    // read back. Index 3 is the alpha value.
    auto* mask = static_cast<RecordingTexture*>(wheel.texture.get());
    EXPECT_EQ(mask->pixel(100, 100)[3], 255) << "inside the circle";
    EXPECT_EQ(mask->pixel(2, 2)[3], 0) << "the corner is cut away";

    // A lost device takes the cover and the mask; the mask is drawn again, the cover waits.
    wheel.releaseTexture();
    EXPECT_FALSE(wheel.isArtworkLoaded());
    image.context->calls.clear();
    wheel.draw(0.02f, image.context.get(), 10, 20);
    EXPECT_TRUE(image.context->callsNamed("drawTextureMasked").empty());
    // The same file has to be handed in again, because the release dropped the decoded picture.
    // The next draw then makes both the cover's texture and a new mask.
    wheel.setArtworkFromFile(ZBString(files.withCover), ZBString());
    wheel.draw(0.02f, image.context.get(), 10, 20);
    ASSERT_NE(wheel.texture, nullptr);
    // Cast again from the wheel, since the earlier mask pointer belongs to the texture that was
    // released.
    EXPECT_EQ(static_cast<RecordingTexture*>(wheel.texture.get())->pixel(100, 100)[3], 255);
    EXPECT_EQ(image.context->callsNamed("drawTextureMasked").size(), 1u);

    // In contrast to a load that fails, clearing also empties the path and the text.
    wheel.clearArtwork();
    EXPECT_TRUE(wheel.getArtworkFile().isEmpty());
    EXPECT_TRUE(wheel.getArtworkText().isEmpty());
}

TEST_F(JogWheel, MirrorsFollowTheAngleTheCoverAndTheCallbacks)
{
    const CoverFixtures& files = CoverFixtures::get();
    ZBNodeJogWheel mirror(&image.skin, nullptr, 1.0f, 30, 1);
    read(mirror, {});
    // Set before the mirror is added, so the angle of 243 and the 45 rpm show that addMirror hands
    // over the present state and not just later changes.
    wheel.setPlayTime(0.9, 45);
    ZBDrawNode::addMirror(&wheel, &mirror);
    EXPECT_NEAR(mirror.platterAngle, 243, 1e-9);
    EXPECT_EQ(mirror.rpm, 45);
    // The set-up of the mirror gave it no callbacks; this one came from the wheel through
    // addMirror.
    EXPECT_EQ(mirror.onMove, &recordMove);

    wheel.setPlayTime(0.9, 33);
    EXPECT_NEAR(mirror.platterAngle, 180, 1e-9);
    EXPECT_EQ(mirror.rpm, 33);
    wheel.setArtworkFromFile(ZBString(files.withCover), ZBString("t"));
    EXPECT_TRUE(mirror.isArtworkLoaded());
    EXPECT_EQ(mirror.getArtworkText(), ZBString("t"));
    wheel.clearArtwork();
    EXPECT_FALSE(mirror.isArtworkLoaded());

    // The mirror answers its own drags.
    mirror.pressed[0] = 1;
    auto at = onCircle(90);
    sendPointer(mirror, ZBNodeEventPointerDown, 0, at.first, at.second);
    at = onCircle(80);
    sendPointer(mirror, ZBNodeEventPointerMove, 0, at.first, at.second);
    ASSERT_EQ(recordedMoves().size(), 1u);
    // The mirror follows the speed of 33 1/3 set on the wheel, so 10 degrees are again 2205
    // samples. A single entry shows that the wheel does not report the drag a second time.
    EXPECT_EQ(recordedMoves()[0].value, 2205);
}

}  // namespace
