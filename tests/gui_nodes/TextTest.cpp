/*
 * Drives text nodes through attribute reads, setters, pointer events and fixed-step frames, then
 * checks what reached a recording render context. A test usually reads attributes into a node,
 * draws a frame and compares the recorded texture rectangle with sizes measured by the same shared
 * text measuring. The painted canvas is inspected through the node's recording texture, by its
 * size, pixels and upload count. Painting happens during draw, so a setter's effect shows first in
 * needsPaint and reaches the texture with the next frame. Scroll state lives in the node and
 * advances with the time step, which makes the number and order of frames part of a test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "common/ZBVocabulary.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeText.h"
#include "tests/gui/RecordingRender.h"
#include "tests/gui_nodes/NodeTestSupport.h"

using namespace nodetest;

namespace {

constexpr const char* kLongCaption = "A very long title that will never fit into fifty units";

// Holds one node whose last constructor argument, 5, comes back as the parameter of its callbacks.
// The callback log is shared between tests, so it is cleared before each one.
class TextTest : public testing::Test {
protected:
    void SetUp() override
    {
        callbackLog().clear();
        context = makeRecordingContext();
    }

    // The attribute map lives only during this call. Visibility is set afterwards by hand, so that
    // the frames that follow draw the node.
    void read(ZBNodeText& target, std::initializer_list<std::pair<const char*, const char*>> values)
    {
        const ZBAttributeMap attributes = attributesOf(values);
        target.readAttributes(&attributes);
        target.visible = 1;
    }

    // One frame at a fixed step; the texture draw it made, or null.
    const RecordedCall* frame(ZBNodeText& target, float timeStep = 0.125f, float originX = 10, float originY = 20)
    {
        // Emptying the record first makes the returned call one of this frame; otherwise a frame
        // that drew nothing would hand back the draw of an earlier one.
        context->calls.clear();
        target.draw(timeStep, context.get(), originX, originY);
        const auto drawn = context->callsNamed("drawTextureRect");
        return drawn.empty() ? nullptr : drawn.back();
    }

    // Results come back through width and height, unrounded. The defaults of 12 and -1 match a
    // node whose attributes name no font, so tests can compare the two directly after rounding up.
    static void measure(const char* caption, float& width, float& height, float size = 12, int style = -1)
    {
        ZBDrawContext::measureTextShared(ZBString(caption), ZBString("Arial"), size, style, 1.0f, width, height);
    }

    // Gives null both before the first paint and for a texture of another type, so tests assert on
    // it before reading pixels.
    RecordingTexture* texture(ZBNodeText& target) const
    {
        return dynamic_cast<RecordingTexture*>(target.texture.get());
    }

    std::shared_ptr<RecordingRenderContext> context;
    ZBNodeText node{nullptr, nullptr, 1.0f, -1, -1, 5};
};

}  // namespace

TEST_F(TextTest, ANarrowCaptionIsPlacedByItsAlignment)
{
    float width = 0, height = 0;
    measure("Cue 1", width, height);
    // The node rounds its text size up to whole units, so the expected positions must start from
    // the rounded values too.
    const float textWidth = std::ceil(width), textHeight = std::ceil(height);
    struct Case {
        const char* align;
        float x, y;
    };
    // With a text 31 wide and 14 high, "right" gives x = 210 - 31 = 179, "center" gives x = 10 +
    // round(84.5) = 95 and both give y = 20 + 8 = 28. "bottomleft" gives y = 50 - 14 = 36, and
    // "none" stays at the origin.
    for (const Case& c : {Case{"right", 10 + 200 - textWidth, 20 + std::round((30 - textHeight) / 2)},
                          Case{"center", 10 + std::round((200 - textWidth) / 2), 20 + std::round((30 - textHeight) / 2)},
                          Case{"bottomleft", 10, 20 + 30 - textHeight}, Case{"none", 10, 20}}) {
        // The same node is read again for each case, so a new alignment has to replace the one
        // before it.
        read(node, {{"posx", "10"}, {"posy", "20"}, {"width", "200"}, {"height", "30"}, {"caption", "Cue 1"},
                    {"fontalign", c.align}, {"fontcolor", "#FFFFFFFF"}});
        const RecordedCall* drawn = frame(node);
        ASSERT_NE(drawn, nullptr) << c.align;
        EXPECT_EQ(drawn->texture, node.texture.get());
        // The values are the source rectangle, the target position and the target size. The text
        // is drawn unstretched, which shows as -1 for both target sizes.
        EXPECT_EQ((std::vector<float>(drawn->values.begin(), drawn->values.begin() + 8)),
                  (std::vector<float>{0, 0, textWidth, textHeight, c.x, c.y, -1, -1}))
            << c.align;
        EXPECT_EQ(drawn->number, 2) << "premultiplied";
        EXPECT_TRUE(drawn->flags[0]);
        EXPECT_FALSE(drawn->flags[1]);
        EXPECT_FALSE(node.scrolling);
    }
    EXPECT_EQ(node.intrinsicWidth, textWidth) << "the layout sees the text's size";
    EXPECT_EQ(node.intrinsicHeight, textHeight);
    ASSERT_NE(texture(node), nullptr);
    EXPECT_EQ(texture(node)->getWidth(), int32_t(textWidth)) << "a canvas as large as the text";
    EXPECT_EQ(texture(node)->getHeight(), int32_t(textHeight));
    // No back colour is given in the attributes, so this is the default: opaque black. The corner
    // is used because the glyphs leave it uncovered.
    EXPECT_EQ(texture(node)->pixel(0, 0), (std::array<uint8_t, 4>{0, 0, 0, 255})) << "the back colour";
}

TEST_F(TextTest, AnEmptyCaptionStillGetsATransparentCanvas)
{
    // No caption is read at all, so the node's text is empty when it paints.
    read(node, {{"posx", "0"}, {"posy", "0"}, {"width", "100"}, {"height", "20"}, {"transparent", "true"}});
    frame(node);
    float width = 0, height = 0;
    measure("", width, height);
    // A measured size of zero is replaced by 4, so even an empty text has a canvas with an area. A
    // positive size is rounded up as usual.
    EXPECT_EQ(node.textWidth, width > 0 ? std::ceil(width) : 4);
    EXPECT_EQ(node.textHeight, height > 0 ? std::ceil(height) : 4);
    ASSERT_NE(texture(node), nullptr);
    EXPECT_EQ(texture(node)->pixel(1, 1)[3], 0) << "transparent: no background";
}

TEST_F(TextTest, AWideCaptionStartsAtTheLeftEdgeAndScrollsOnlyWhenEnabled)
{
    // A fresh node is made for each setting, so no scroll position carries over from the enabled
    // case to the disabled one.
    for (bool enabled : {true, false}) {
        ZBNodeText text(nullptr, nullptr, 1.0f, -1, -1, -1);
        text.setScrolling(enabled);
        read(text, {{"posx", "10"}, {"posy", "20"}, {"width", "50"}, {"height", "30"}, {"caption", kLongCaption},
                    {"fontalign", "right"}});
        const RecordedCall* drawn = frame(text);
        ASSERT_NE(drawn, nullptr);
        EXPECT_GT(text.textWidth, 50);
        EXPECT_EQ(drawn->value(4), 10) << "the node's left edge whatever the alignment";
        EXPECT_EQ(drawn->value(2), 50) << "the visible part is the node's width";
        EXPECT_EQ(text.scrolling, enabled ? 1 : 0);
        // A step of 0.125 s at 50 units a second moves 6.25 units, and the second frame reaches
        // 12.5. These numbers are exact as floats, so comparing for equality works.
        EXPECT_EQ(drawn->value(0), enabled ? 6.25f : 0) << "50 units a second from the first frame";
        drawn = frame(text);
        EXPECT_EQ(drawn->value(0), enabled ? 12.5f : 0);
    }
}

TEST_F(TextTest, ScrollingRestsAtBothEndsStopsAfterTwoRoundTripsAndAPressGivesOneMore)
{
    read(node, {{"posx", "0"}, {"posy", "0"}, {"width", "50"}, {"height", "30"}, {"caption", kLongCaption}});
    node.pressCallback = &PressSlot::press;
    frame(node);
    // The farthest the source position may go: there the right end of the text meets the right
    // edge of the node.
    const float overflow = node.textWidth - node.width;
    // More than 20 units take at least four steps of 6.25, so the trace sees positions between the
    // two ends.
    ASSERT_GT(overflow, 20);

    // Follows the source position frame by frame: round trips, and the longest rest at the far end.
    struct Trace {
        int roundTrips = 0;
        int framesAtEnd = 0;
        int longestRestAtEnd = 0;
        bool leftStart = false;
    };
    auto run = [&](int frames) {
        Trace trace;
        for (int i = 0; i < frames; ++i) {
            const float position = frame(node)->value(0);
            EXPECT_GE(position, 0);
            EXPECT_LE(position, overflow);
            // Exact equality counts on the node clamping its position to the end instead of
            // stepping past it.
            if (position == overflow) {
                trace.longestRestAtEnd = std::max(trace.longestRestAtEnd, ++trace.framesAtEnd);
            } else {
                trace.framesAtEnd = 0;
            }
            if (position > 0)
                trace.leftStart = true;
            // A trip counts when the position is back at 0 after having left it. Clearing
            // leftStart keeps the frames that rest at 0 from being counted again.
            if (position == 0 && trace.leftStart) {
                ++trace.roundTrips;
                trace.leftStart = false;
            }
        }
        return trace;
    };
    // One trip is overflow / 50 seconds each way plus two rests of 1.1 s; run for far longer than three.
    const int frames = int(8 * (2 * overflow / 50 + 2.2f) / 0.125f);
    Trace trace = run(frames);
    EXPECT_EQ(trace.roundTrips, 2);
    EXPECT_EQ(node.scrollCount, 2);
    EXPECT_EQ(node.scrollPos, 0) << "it stays at its start";
    // A rest of 1.1 s is 8.8 frames, so it lasts 9 frames or 1.125 s. Ten frames would be 1.25 s
    // and break the upper bound.
    EXPECT_GE(trace.longestRestAtEnd * 0.125f, 1.1f) << "rests 1.1 s, within one frame";
    EXPECT_LE(trace.longestRestAtEnd * 0.125f, 1.1f + 0.125f);

    // The press has to reach the callback and restart the scrolling as well. The count ends at 2
    // again afterwards, not at 3.
    sendPointer(node, ZBNodeEventPointerDown, 5, 5, 0);
    EXPECT_EQ(callbackLog().size(), 1u);
    trace = run(frames);
    EXPECT_EQ(trace.roundTrips, 1) << "exactly one more";
    EXPECT_EQ(node.scrollCount, 2);

    // A press while it still scrolls changes nothing.
    node.setText(ZBString(std::string(kLongCaption).append(" again").c_str()));
    // Four frames are half a second, less than the rests of one trip take, so the node is still
    // under way. Keep this short: run still checks positions against the overflow of the first,
    // shorter caption.
    run(4);
    const int32_t count = node.scrollCount;
    const float position = node.scrollPos;
    sendPointer(node, ZBNodeEventPointerDown, 5, 5, 1);
    EXPECT_EQ(node.scrollCount, count);
    EXPECT_EQ(node.scrollPos, position);
}

TEST_F(TextTest, TheSameTextRepaintsNothingAndUppercasePaintsCapitals)
{
    read(node, {{"posx", "0"}, {"posy", "0"}, {"width", "200"}, {"height", "30"}, {"caption", "deck one"},
                {"uppercase", "yes"}});
    frame(node);
    // This pointer is used across later frames, so the upload counts hold only while the node
    // repaints into the same texture instead of making a new one.
    RecordingTexture* painted = texture(node);
    ASSERT_NE(painted, nullptr);
    EXPECT_EQ(painted->uploads, 1);
    float upperWidth = 0, upperHeight = 0;
    // The width is measured from the capitals because the case change applies to painting alone;
    // node.text keeps what was set.
    measure("DECK ONE", upperWidth, upperHeight);
    EXPECT_EQ(node.textWidth, std::ceil(upperWidth)) << "painted in capitals";
    EXPECT_EQ(node.text, ZBString("deck one")) << "the text keeps its case";

    node.setText(ZBString("deck one"));
    EXPECT_FALSE(node.needsPaint);
    frame(node);
    EXPECT_EQ(painted->uploads, 1) << "the same text repaints nothing";

    node.setText(ZBString("deck two"));
    frame(node);
    EXPECT_EQ(painted->uploads, 2);
}

TEST_F(TextTest, SeveralLinesFillTheNodeIgnoreTheAlignmentAndNeverScroll)
{
    read(node, {{"posx", "10"}, {"posy", "20"}, {"width", "100"}, {"height", "60"}, {"multiline", "true"},
                {"fontalign", "right"}, {"caption", kLongCaption}, {"backcolor", "#203040FF"},
                {"fontcolor", "#FFFFFFFF"}});
    const RecordedCall* drawn = frame(node, 0.125f, 10, 20);
    ASSERT_NE(drawn, nullptr);
    // The source is the whole node and the target is its origin: "right" shifts nothing, since the
    // canvas is already as wide as the node.
    EXPECT_EQ((std::vector<float>(drawn->values.begin(), drawn->values.begin() + 6)),
              (std::vector<float>{0, 0, 100, 60, 10, 20}));
    EXPECT_FALSE(node.scrolling);
    ASSERT_NE(texture(node), nullptr);
    EXPECT_EQ(texture(node)->getWidth(), 100);
    EXPECT_EQ(texture(node)->getHeight(), 60);
    // The bottom right corner shows that the back colour fills the whole canvas: 20, 30 and 40 in
    // hexadecimal are 32, 48 and 64.
    EXPECT_EQ(texture(node)->pixel(99, 59), (std::array<uint8_t, 4>{32, 48, 64, 255}));
    // The text wraps onto more than one line.
    int rowsWithText = 0;
    // A row counts once, at its first pixel with red above 200. The background's red is 32, so
    // only the white text can pass that threshold.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            if (texture(node)->pixel(x, y)[0] > 200) {
                ++rowsWithText;
                break;
            }
    float width = 0, height = 0;
    measure(kLongCaption, width, height);
    EXPECT_GT(float(rowsWithText), height) << "more rows than one line holds";
    // Twenty frames are 2.5 s, while a single line this wide would already have moved in the first
    // of them.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(frame(node)->value(0), 0);
}

TEST_F(TextTest, ColoursRepaintAndReachTheMirrors)
{
    ZBNodeText mirror(nullptr, nullptr, 1.0f, -1, -1, -1);
    read(mirror, {{"posx", "0"}, {"posy", "0"}, {"width", "100"}, {"height", "20"}});
    // The link is made before the node reads its attributes, so that the caption read below is
    // passed on to the mirror.
    ZBDrawNode::addMirror(&node, &mirror);
    read(node, {{"posx", "0"}, {"posy", "0"}, {"width", "100"}, {"height", "20"}, {"fontcolor", "#00FF00FF"},
                {"caption", "Master"}});
    EXPECT_EQ(mirror.text, ZBString("Master")) << "the caption is passed on";
    // Both nodes are painted once to clear needsPaint, so that a flag found set later comes from a
    // setter.
    frame(node);
    frame(mirror);
    EXPECT_FALSE(node.needsPaint);

    node.setFontColor(1, 0, 0, 1);
    EXPECT_TRUE(node.needsPaint);
    EXPECT_EQ(mirror.fontColor, (std::array<float, 4>{1, 0, 0, 1}));
    // Each node goes back to its own skin colour: the master to the green it read, the mirror to
    // the colour it has from its own attributes.
    node.resetFontColor();
    EXPECT_EQ(node.fontColor, (std::array<float, 4>{0, 1, 0, 1}));
    EXPECT_EQ(mirror.fontColor, mirror.skinFontColor);
    node.setText(ZBString("New"));
    EXPECT_EQ(mirror.text, ZBString("New"));
    EXPECT_TRUE(mirror.needsPaint);

    node.setMinimumSize(150, 0);
    // This frame uses up the repaint caused by 150, so the flag checked below can come only from
    // the change to 160.
    frame(node);
    node.setMinimumSize(160, 0);
    EXPECT_TRUE(node.needsPaint) << "a new size repaints";
}

TEST_F(TextTest, SettersPassThroughTheSkinLockThisThreadHolds)
{
    // Keeps whatever the skin's constructor prints to standard error out of the test output.
    testing::internal::CaptureStderr();
    ZBSkin skin(nullptr);
    testing::internal::GetCapturedStderr();
    ZBNodeText locked(&skin, nullptr, 1.0f, -1, -1, -1);
    {
        // A thread must not take the skin's lock twice, so the setters in this block have to
        // notice that it is already held. One that locked regardless could hang the test here.
        ZBSkin::LockGuard frameLock(skin);
        locked.setText(ZBString("inside a frame"));
        locked.setFontColor(1, 1, 1, 1);
        locked.setScrolling(false);
    }
    EXPECT_EQ(locked.text, ZBString("inside a frame"));
    EXPECT_EQ(locked.scrollEnabled, 0);
    locked.setText(ZBString("outside"));   // takes the lock itself
    EXPECT_EQ(locked.text, ZBString("outside"));
    // A setter that took the lock itself must also have given it back.
    EXPECT_FALSE(skin.isLockedByThisThread());
}

TEST_F(TextTest, EventsAndMirrors)
{
    node.deck = 1;
    node.pressCallback = &PressSlot::press;
    node.releaseCallback = &ReleaseSlot::press;
    node.rightPressCallback = &RightPressSlot::press;
    node.rightReleaseCallback = &RightReleaseSlot::press;
    // These ten events are all handled, yet the log below holds four calls: a true result does not
    // mean that a callback ran.
    for (auto [kind, pointer] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 0}, {3, -1}, {4, -1},
                                 {5, 0}})
        EXPECT_TRUE(sendPointer(node, kind, 1, 1, pointer)) << kind;
    for (int32_t kind : {6, 7, 10, 12})
        EXPECT_FALSE(sendPointer(node, kind, 1, 1, 0)) << kind;
    ZBDrawNode* n = &node;
    EXPECT_EQ(callbackLog(), (std::vector<CallbackCall>{{"press", -1, 0, 0, -2, 5, 1, n},
                                                        {"release", -1, 0, 0, -2, 5, 1, n},
                                                        {"rightPress", -1, 0, 0, -2, 5, 1, n},
                                                        {"rightRelease", -1, 0, 0, -2, 5, 1, n}}));

    node.setText(ZBString("Master text"));
    node.setScrolling(false);
    ZBNodeText mirror(nullptr, nullptr, 1.0f, -1, -1, -1);
    ZBDrawNode::addMirror(&node, &mirror);
    // The text, scrolling and callbacks were set before the mirror was linked, so no setter could
    // pass them on. This call has to bring them over.
    mirror.copyFromMaster();
    EXPECT_EQ(mirror.text, ZBString("Master text"));
    EXPECT_EQ(mirror.scrollEnabled, 0);
    EXPECT_EQ(mirror.pressCallback, &PressSlot::press);
    EXPECT_EQ(mirror.rightReleaseCallback, &RightReleaseSlot::press);
}

TEST_F(TextTest, TheAlignmentTestPictureReplacesTheCaption)
{
    read(node, {{"posx", "0"}, {"posy", "0"}, {"width", "100"}, {"height", "20"}, {"testalign", "yes"},
                {"caption", "hidden"}});
    const RecordedCall* drawn = frame(node, 0.125f, 3, 4);
    ASSERT_NE(drawn, nullptr);
    float width = 0, height = 0;
    measure("Text pt. test (normal)", width, height, 24, 2);
    ASSERT_NE(texture(node), nullptr);
    // The picture is four sample widths by five sample heights, measured at size 24 and style 2.
    // One pixel of tolerance absorbs the rounding to whole pixels.
    EXPECT_NEAR(texture(node)->getWidth(), 4 * width, 1);
    EXPECT_NEAR(texture(node)->getHeight(), 5 * height, 1);
    // The target is the origin passed to draw, 3 and 4, although the attributes place the node at
    // 0.
    EXPECT_EQ(drawn->value(4), 3);
    EXPECT_EQ(drawn->value(5), 4);
    EXPECT_EQ(drawn->number, 1);
    // Black under half-opaque red: the canvas's corner far from any sample.
    const auto corner = texture(node)->pixel(texture(node)->getWidth() / 2, 2);
    // Half-opaque red over black comes to about 128, so a bound of 100 leaves room for rounding.
    EXPECT_GT(corner[0], 100);
    EXPECT_EQ(corner[3], 255);
}

TEST_F(TextTest, TheFactoryMakesTextNodes)
{
    // The maker must be registered before createNode can produce this type. The registry is
    // global, so it is cleared at the end to keep it from reaching other tests.
    ZBNodeText::registerMaker();
    testing::internal::CaptureStderr();
    ZBSkin skin(nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(dynamic_cast<ZBNodeText*>(skin.createNode(ZBControlTextArea, 1, -1, nullptr, true).get()), nullptr);
    ZBNodeMakers::clear();
}
