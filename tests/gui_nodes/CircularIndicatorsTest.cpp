// The round indicators: the spinning play-live ring that also works as a button, and the
// progress pie with its cue marks and its press angle.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gui_nodes/ZBNodePlayLive.h"
#include "gui_nodes/ZBNodeRoundedProgress.h"
#include "tests/gui_nodes/WidgetTestSupport.h"

namespace {

// Fixture shared by the tests of both widgets. Nothing reaches a screen: the nodes draw into a
// recording context, and the tests read back its calls, the pixels of the textures and the list of
// recorded callbacks. A node is driven by changing its state or sending it an event, then drawing
// a frame where the result is visual.
class CircularIndicators : public testing::Test {
protected:
    void SetUp() override
    {
        // The callback list is shared between tests, so entries left by an earlier one would spoil
        // the comparisons.
        recordedCallbacks().clear();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a skin that
        // failed to load.
        ASSERT_TRUE(image.loaded);
        const ZBAttributeMap ringAttributes =
            attributesOf({{"posx", "0"}, {"posy", "0"}, {"width", "100"}, {"height", "100"}, {"upx", "0"},
                          {"upy", "300"}, {"downx", "100"}, {"downy", "300"}, {"radius", "48"}, {"cursorsize", "10"},
                          {"cursorcolor", "#FFFFFF"}, {"trailcursorcolor", "#000000"}});
        ring.readAttributes(&ringAttributes);
        // The number is the slot that a recorded callback carries. The pie reuses slots 0 and 1
        // for press and release, so only the node stored in the record tells the two widgets
        // apart.
        ring.onPress = recorderOf(0);
        ring.onRelease = recorderOf(1);
        ring.onRightPress = recorderOf(2);
        ring.onRightRelease = recorderOf(3);
        ring.onDoubleClick = recorderOf(4);
        readPie({});
        pie.onPress = recorderOf(0);
        pie.onRelease = recorderOf(1);
    }

    // A 120 × 120 pie at (0, 0) revealing the picture at (0, 600) over the one at (0, 450).
    void readPie(std::initializer_list<std::pair<const char*, const char*>> extra)
    {
        ZBAttributeMap attributes = attributesOf({{"posx", "0"}, {"posy", "0"}, {"width", "120"}, {"height", "120"},
                                                  {"upx", "0"}, {"upy", "450"}, {"selx", "0"}, {"sely", "600"}});
        for (const auto& [name, value] : extra)
            attributes.setString(name, value);
        pie.readAttributes(&attributes);
    }

    // The rotation the ring's texture was drawn at in one frame.
    float ringFrame(float dt)
    {
        // Old calls go first, so that the search below sees this frame alone. The calls stay
        // recorded after the return, and a test may look through them for other pictures.
        image.context->calls.clear();
        ring.draw(dt, image.context.get(), 0, 0);
        for (const RecordedCall* call : image.context->callsNamed("drawTexture"))
            if (call->texture == ring.texture.get())
                return call->value(8);
        // No rotation in these tests is negative, so -1 means that the ring's texture was not
        // drawn.
        return -1;
    }

    // The share of opaque pixels in the left and right halves of the pie's mask.
    std::pair<double, double> revealedHalves()
    {
        // The cast holds because the textures come from the recording context. Before the first
        // draw there is none, and the pair of -1 then fails the comparison instead of crashing.
        auto* mask = static_cast<RecordingTexture*>(pie.texture.get());
        if (!mask)
            return {-1, -1};
        int left = 0, right = 0;
        for (int32_t y = 0; y < mask->height; ++y)
            for (int32_t x = 0; x < mask->width; ++x)
                if (mask->pixel(x, y)[3] > 128 && mask->pixel(x, y)[0] > 128)
                    (x < mask->width / 2 ? left : right) += 1;
        // Each half is measured against its own rectangle, not against the disc, so a fully
        // revealed half gives about 0.785 and never 1.
        const double half = mask->width * mask->height / 2.0;
        return {left / half, right / half};
    }

    // Declared before the nodes because both take the address of its skin: members are built in
    // this order and destroyed in reverse, so the skin outlives them.
    LoadedSkinImage image;
    ZBNodePlayLive ring{&image.skin, nullptr, 1.0f, 50, 0};
    ZBNodeRoundedProgress pie{&image.skin, nullptr, 1.0f, 51, 1};
};

TEST_F(CircularIndicators, APlayingRingTurnsAQuarterInHalfASecondInWholeTicks)
{
    ring.setPlaying(true);
    EXPECT_FLOAT_EQ(ringFrame(0.125f), 0) << "a change starts the ring again from its first tick";
    // Four frames of 0.125 s make the half second. The frame before them does not count, as it
    // only shows the restart at 0.
    for (int i = 0; i < 4; ++i)
        ringFrame(0.125f);
    EXPECT_DOUBLE_EQ(ring.spinAngle, 90);
    // A frame of 0 s reads the drawn rotation without moving the ring on.
    EXPECT_FLOAT_EQ(ringFrame(0.0f), 90);
    // 108 degrees lies between two ticks.
    ringFrame(0.1f);
    EXPECT_NEAR(ring.spinAngle, 108, 1e-4);
    // Ticks are 22.5 degrees apart, and 108 / 22.5 = 4.8 goes up to 5 ticks, which is 112.5. The
    // exact angle stays in spinAngle, so the rounding does not build up from frame to frame.
    EXPECT_FLOAT_EQ(ringFrame(0.0f), 112.5f) << "the tick at or above the exact angle";

    const double before = ring.spinAngle;
    ring.setPlaying(true);   // the same value changes nothing
    EXPECT_EQ(ring.spinAngle, before);
    EXPECT_FALSE(ring.ringDirty);

    ring.setPlaying(false);
    ringFrame(0.5f);
    EXPECT_FLOAT_EQ(ringFrame(0.5f), 0) << "a stopped ring stands still";
}

TEST_F(CircularIndicators, TheTrailShowsOnlyWhilePlaying)
{
    // The ring's texture is made by drawing, so one frame has to come before any pixel is read.
    ringFrame(0);
    auto* canvas = static_cast<RecordingTexture*>(ring.texture.get());
    ASSERT_NE(canvas, nullptr);
    // The tick at three o'clock (index 0) takes the trail's far colour while playing.
    const auto tickAtThree = [&] { return static_cast<RecordingTexture*>(ring.texture.get())->pixel(95, 50); };
    EXPECT_EQ(tickAtThree()[0], 255) << "stopped: every tick white";
    ring.setPlaying(true);
    ringFrame(0);
    EXPECT_LT(tickAtThree()[0], 40) << "playing: the trail starts black";
    EXPECT_EQ(ring.trailColors[16][0], 0.5f);
}

TEST_F(CircularIndicators, TheRingIsAButtonForPointerMidiAndKeys)
{
    // The slots are the callbacks expected, in order. An empty list still requires the event to be
    // handled: a middle press and a pitch bend are taken by the ring but call nothing. A note on
    // with value 0 counts as a release, while a control change gives a press and a release
    // whatever its value.
    struct {
        const char* what;
        int32_t kind, pointer, status, value;
        std::vector<int32_t> slots;
    } cases[] = {
        {"left press", ZBNodeEventPointerDown, 0, 0, 0, {0}},
        {"left release", ZBNodeEventPointerUp, 0, 0, 0, {1}},
        {"right press", ZBNodeEventPointerDown, 1, 0, 0, {2}},
        {"right release", ZBNodeEventPointerUp, 1, 0, 0, {3}},
        {"middle press", ZBNodeEventPointerDown, 2, 0, 0, {}},
        {"note on", ZBNodeEventMidi, -1, 0x90, 100, {0}},
        {"note on at 0", ZBNodeEventMidi, -1, 0x90, 0, {1}},
        {"note off", ZBNodeEventMidi, -1, 0x80, 64, {1}},
        {"control change", ZBNodeEventMidi, -1, 0xB0, 0, {0, 1}},
        {"control change at 127", ZBNodeEventMidi, -1, 0xB0, 127, {0, 1}},
        {"pitch bend", ZBNodeEventMidi, -1, 0xE0, 64, {}},
        {"shortcut", ZBNodeEventShortcut, -1, 0, 0, {0, 1}},
    };
    for (const auto& c : cases) {
        recordedCallbacks().clear();
        bool handled = false;
        if (c.kind == ZBNodeEventMidi)
            handled = sendMidi(ring, c.status, c.value);
        else if (c.kind == ZBNodeEventShortcut)
            handled = sendShortcut(ring, 0);
        else
            handled = sendPointer(ring, c.kind, c.pointer);
        EXPECT_TRUE(handled) << c.what;
        EXPECT_EQ(recordedSlots(), c.slots) << c.what;
    }
    EXPECT_TRUE(ring.isMappable());
    EXPECT_EQ(ring.getShortcutCount(), 1);
    ring.enabled = 0;
    EXPECT_FALSE(sendPointer(ring, ZBNodeEventPointerDown, 0));
}

TEST_F(CircularIndicators, APressFlashesTheDownPictureFadingOverHalfASecond)
{
    ring.pressed[0] = 1;
    // The fade counts from the release: this 0.1 s frame, drawn while the button is held, takes
    // nothing off the alpha.
    ringFrame(0.1f);
    ring.pressed[0] = 0;
    // Finds the down picture by its source corner (100, 300) and returns its alpha, or 0 when it
    // is not drawn. Alpha is 1 - t / 0.5, so 0.125 s gives 0.75 and 0.375 s gives 0.25.
    const auto flashAlpha = [&](float dt) {
        ringFrame(dt);
        for (const RecordedCall* call : image.context->callsNamed("drawTexture"))
            if (call->value(0) == 100 && call->value(1) == 300)
                return call->value(9);
        return 0.0f;
    };
    EXPECT_NEAR(flashAlpha(0.125f), 0.75f, 1e-6);
    EXPECT_NEAR(flashAlpha(0.25f), 0.25f, 1e-6);
    EXPECT_EQ(flashAlpha(0.25f), 0.0f) << "the flash is over";
}

TEST_F(CircularIndicators, APressOnThePieReportsThousandthsOfATurnClockwiseFromTwelve)
{
    // The centre is (60, 60). Half a pixel right of straight above is atan(0.5 / 50), about 0.57
    // degrees or 1.6 thousandths, which rounds to 2. Straight above reports the full turn, 1000,
    // and not 0.
    struct {
        float x, y;
        int32_t value;
    } cases[] = {
        {110, 60, 250},   // right of the centre
        {60, 110, 500},   // below
        {10, 60, 750},    // left
        {60, 10, 1000},   // straight above
        {60.5f, 10, 2},   // just clockwise of straight above
        {59.5f, 10, 998},
    };
    for (const auto& c : cases) {
        recordedCallbacks().clear();
        sendPointer(pie, ZBNodeEventPointerDown, 0, c.x, c.y);
        sendPointer(pie, ZBNodeEventPointerUp, 0, c.x, c.y);
        EXPECT_EQ(pie.getPressValue(), c.value) << c.x << ", " << c.y;
        EXPECT_EQ(recordedCallbacks(),
                  (std::vector<RecordedCallback>{{0, c.value, -1, 1, &pie}, {1, c.value, -1, 1, &pie}}));
    }
    recordedCallbacks().clear();
    // The pie takes a right press without calling anything, but unlike the ring it leaves MIDI
    // unhandled.
    EXPECT_TRUE(sendPointer(pie, ZBNodeEventPointerDown, 1, 110, 60));
    EXPECT_FALSE(sendMidi(pie, 0x90, 1));
    EXPECT_TRUE(recordedCallbacks().empty());
}

TEST_F(CircularIndicators, ThePieRevealsItsPictureInSteps)
{
    // Twelve positions make steps of 30 degrees, so 0.51, which is 183.6 degrees, still shows 180.
    readPie({{"positions", "12"}});
    // Shares of each half of the square that the pie covers; a whole half disc is pi / 4.
    const double halfDisc = M_PI / 4;
    struct {
        float progress;
        float angle;
        double left, right;
    } cases[] = {{0.5f, 180, 0, halfDisc}, {0.51f, 180, 0, halfDisc}, {1.0f, 360, halfDisc, halfDisc}, {0.0f, 0, 0, 0}};
    for (const auto& c : cases) {
        pie.setProgress(c.progress);
        image.context->calls.clear();
        pie.draw(0.02f, image.context.get(), 0, 0);
        EXPECT_FLOAT_EQ(pie.lastDrawnAngle, c.angle) << c.progress;
        const auto [left, right] = revealedHalves();
        EXPECT_NEAR(left, c.left, 0.02) << c.progress;
        EXPECT_NEAR(right, c.right, 0.02) << c.progress;
        // The masked draw is expected in every frame, also when the step is unchanged and the mask
        // is kept, and at progress 0.
        const auto masked = image.context->callsNamed("drawTextureMasked");
        ASSERT_EQ(masked.size(), 1u);
        EXPECT_EQ(masked[0]->mask1, pie.texture.get());
        EXPECT_EQ((std::vector<float>(masked[0]->values.begin(), masked[0]->values.begin() + 6)),
                  (std::vector<float>{0, 600, 120, 120, 0, 0}))
            << "the sel picture through the pie";
    }

    // The same progress draws nothing new; a lost device draws the pie again.
    pie.setProgress(0.5f);
    pie.draw(0.02f, image.context.get(), 0, 0);
    auto* mask = static_cast<RecordingTexture*>(pie.texture.get());
    // The upload count shows whether the mask was redrawn, which the angle cannot, since it is 180
    // either way.
    const int32_t uploads = mask->uploads;
    pie.setProgress(0.52f);
    pie.draw(0.02f, image.context.get(), 0, 0);
    EXPECT_EQ(mask->uploads, uploads) << "the same step";
    pie.releaseTexture();
    pie.draw(0.02f, image.context.get(), 0, 0);
    ASSERT_NE(pie.texture, nullptr);
    EXPECT_EQ(pie.lastDrawnAngle, 180);
    EXPECT_NEAR(revealedHalves().second, M_PI / 4, 0.02) << "the pie is back without a new progress";

    // An offset turns the start; a hole is cut from the middle.
    readPie({{"offsetangle", "-90"}, {"innerradius", "20"}});
    pie.setProgress(0.5f);
    pie.draw(0.02f, image.context.get(), 0, 0);
    // The angle is where the pie ends, offset included: 180 - 90 = 90.
    EXPECT_FLOAT_EQ(pie.lastDrawnAngle, 90);
    EXPECT_EQ(static_cast<RecordingTexture*>(pie.texture.get())->pixel(60, 60)[0], 0) << "the hole";
}

TEST_F(CircularIndicators, CueMarksSitJustOutsideTheRim)
{
    readPie({{"cue1x", "200"}, {"cue1y", "600"}, {"cue1w", "6"}, {"cue1h", "10"}, {"cue2x", "200"},
             {"cue2y", "620"}, {"cue2w", "6"}, {"cue2h", "10"}});
    pie.setCuePosition(0, 0.25f);
    pie.setCuePosition(1, 0.0f);    // not shown
    pie.setCuePosition(16, 0.5f);   // no such cue
    pie.setCuePosition(-1, 0.5f);
    image.context->calls.clear();
    pie.draw(0.02f, image.context.get(), 10, 20);
    const auto marks = image.context->callsNamed("drawTexture");
    // This counts all drawTexture calls of the frame, so a mark for the cue at 0 or for an index
    // out of range would fail it.
    ASSERT_EQ(marks.size(), 1u);
    // r = (10 + 120) / 2 = 65 to the right of the centre (70, 80), turned a quarter.
    EXPECT_NEAR(marks[0]->value(4), 70 + 65 - 3, 1e-4);
    // The position is the mark's top left corner before turning, hence half of its 6 by 10 size is
    // taken off: (132, 75).
    EXPECT_NEAR(marks[0]->value(5), 80 - 5, 1e-4);
    EXPECT_FLOAT_EQ(marks[0]->value(8), 90);
}

TEST_F(CircularIndicators, MirrorsTakeProgressCuesAndCallbacks)
{
    // The state reaches a mirror in two ways: addMirror hands over what the node already holds,
    // and later setter calls are passed on. The ring's callback and the pie's 0.3 test the first,
    // setPlaying and the pie's 0.6 the second.
    ZBNodePlayLive ringMirror(&image.skin, nullptr, 1.0f, 50, 0);
    ZBDrawNode::addMirror(&ring, &ringMirror);
    EXPECT_EQ(ringMirror.onDoubleClick, recorderOf(4));
    ring.setPlaying(true);
    EXPECT_TRUE(ringMirror.isPlaying());

    ZBNodeRoundedProgress pieMirror(&image.skin, nullptr, 1.0f, 51, 1);
    pie.setProgress(0.3f);
    pie.setCuePosition(3, 0.7f);
    ZBDrawNode::addMirror(&pie, &pieMirror);
    EXPECT_FLOAT_EQ(pieMirror.getProgress(), 0.3f);
    EXPECT_FLOAT_EQ(pieMirror.cuePositions[3], 0.7f);
    EXPECT_TRUE(pieMirror.progressDirty);
    EXPECT_EQ(pieMirror.onRelease, recorderOf(1));
    pie.setProgress(0.6f);
    EXPECT_FLOAT_EQ(pieMirror.getProgress(), 0.6f);
}

}  // namespace
