/*
 * Takes a hint node through its life: it gets a text while hidden, is measured and sized, shown,
 * painted into a texture and hidden again by its timer. The fixture plays the engine's part, since
 * the hint does not show itself for a new text. Time passes only through the step given to each
 * draw. The node's scale is 1.5, so texture pixels are 1.5 times the node's units.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "common/ZBAttributeMap.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBNodeMakers.h"
#include "gui_nodes/ZBNodeHint.h"
#include "tests/gui/RecordingRender.h"
#include "tests/gui/TextTestSetup.h"

NORVIK_TEXT_TEST_SETUP

namespace {

class NodeHint : public testing::Test {
protected:
    void SetUp() override
    {
        context = makeRecordingContext();
        // Size 10 gives a padding of 6 and 4 on each side, which the expected sizes below add up
        // to 12 and 8.
        hint.setFontSize(10);
    }

    // The engine's part: give the text, then place and show the hint.
    void showAt(const char* text, float atX, float atY)
    {
        hint.x = atX;
        hint.y = atY;
        // A new text leaves the hint hidden, so it has to be made visible after this call, not
        // before.
        hint.showHint(ZBString(text));
        hint.setVisible(true, false);
    }

    std::shared_ptr<RecordingRenderContext> context;
    ZBNodeHint hint{nullptr, nullptr, 1.5f, -1, -1};
};

} // namespace

TEST_F(NodeHint, PaddingFollowsTheFontSize)
{
    // The padding is 0.6 of the font size across and 0.4 down: 12 and 8 for 20.
    hint.setFontSize(20);
    EXPECT_EQ(hint.fontSize, 20);
    EXPECT_FLOAT_EQ(hint.paddingX, 12);
    EXPECT_FLOAT_EQ(hint.paddingY, 8);
}

TEST_F(NodeHint, TakesPointerEventsOnly)
{
    for (int32_t kind = 0; kind <= 5; ++kind)
        EXPECT_TRUE(hint.onEvent(kind, 0, 0, 0, 0, 0, 0, 0, 0, 0, kZBNodeEventTag, -1)) << kind;
    for (int32_t kind : {6, 7, 10, 11, 12, 13, 18})
        EXPECT_FALSE(hint.onEvent(kind, 0, 0, 0, 0, 0, 0, 0, 0, 0, kZBNodeEventTag, -1)) << kind;
}

TEST_F(NodeHint, ANewTextIsMeasuredAndSizedHidden)
{
    // Fractions on both sides of one half show that the position is rounded, not cut: 40.4 becomes
    // 40 and 20.6 becomes 21.
    hint.x = 40.4f;
    hint.y = 20.6f;
    hint.showHint(ZBString("Sync the tempo to the other deck"));
    float textWidth = 0, textHeight = 0;
    // Measured with the hint's own font, size and scale, so the expected size does not depend on
    // the fonts of the machine.
    ZBDrawContext::measureTextShared(ZBString("Sync the tempo to the other deck"), ZBString("Arial"), 10, -1, 1.5f,
                                     textWidth, textHeight);
    EXPECT_EQ(hint.width, std::lround(textWidth + 12));
    EXPECT_EQ(hint.height, std::lround(textHeight + 8));
    EXPECT_EQ(hint.textHeight, textHeight);
    EXPECT_EQ(hint.x, 40);
    EXPECT_EQ(hint.y, 21);
    EXPECT_FALSE(hint.visible) << "the engine shows it";
    EXPECT_EQ(hint.zorder, 1000000);
    EXPECT_EQ(hint.backColour, (std::array<float, 4>{0, 0, 0, 160.0f / 255}));
    EXPECT_EQ(hint.fontColour, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(hint.shownTime, 0);
    EXPECT_TRUE(hint.needsPaint);
}

TEST_F(NodeHint, TheSameTextAgainKeepsSizeAndPlaceAndRestartsTheTimer)
{
    showAt("Loop", 10, 10);
    const float width = hint.width, height = hint.height;
    hint.x = 300;   // the engine placed it near the pointer
    hint.y = 200;
    // Four steps of 0.5 add up to exactly 2 in floating point, so the time can be compared for
    // equality.
    for (int frame = 0; frame < 4; ++frame)
        hint.draw(0.5f, context.get(), hint.x, hint.y);
    EXPECT_EQ(hint.shownTime, 2.0f);
    // Unlike a new text, the same text leaves the hint visible and where the engine put it. Only
    // the timer starts again.
    hint.showHint(ZBString("Loop"));
    EXPECT_EQ(hint.shownTime, 0);
    EXPECT_EQ(hint.x, 300);
    EXPECT_EQ(hint.y, 200);
    EXPECT_EQ(hint.width, width);
    EXPECT_EQ(hint.height, height);
    EXPECT_TRUE(hint.visible);
}

TEST_F(NodeHint, HidesAfterThreeSeconds)
{
    showAt("Cue", 0, 0);
    // Six steps make exactly 3.0 s, and the limit has to be passed, not just reached. The seventh
    // step brings 3.5 s and hides the hint.
    for (int frame = 0; frame < 6; ++frame)
        hint.draw(0.5f, context.get(), 0, 0);
    EXPECT_TRUE(hint.visible) << "3.0 s is not past 3";
    hint.draw(0.5f, context.get(), 0, 0);
    EXPECT_FALSE(hint.visible) << "3.5 s";

    context->calls.clear();
    hint.draw(0.5f, context.get(), 0, 0);
    EXPECT_TRUE(context->calls.empty()) << "a hidden hint draws nothing";
}

TEST_F(NodeHint, PaintsBackOutlineAndWrappedTextThenDrawsItsTextureAtTheOrigin)
{
    showAt("Keylock keeps the pitch while the tempo changes", 5, 5);
    ZBAttributeMap colours;
    colours.setString("posx", "5");
    colours.setString("posy", "5");
    colours.setString("width", "90");
    colours.setString("height", "60");
    colours.setString("backcolor", "#204080FF");
    colours.setString("fontcolor", "#FFFF00FF");
    // Read after the text was given, so that 90 × 60 replaces the measured size.
    hint.readAttributes(&colours);   // narrower than the text: it wraps
    hint.setVisible(true, false);
    hint.draw(0.04f, context.get(), 12, 34);

    ASSERT_EQ(context->callsNamed("createTexture").size(), 1u);
    const auto drawn = context->callsNamed("drawTextureRect");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]->texture, hint.texture.get());
    EXPECT_EQ(drawn[0]->value(4), 12) << "at the origin";
    EXPECT_EQ(drawn[0]->value(5), 34);
    EXPECT_EQ(drawn[0]->value(6), 90) << "at the node's size";
    EXPECT_EQ(drawn[0]->value(7), 60);
    EXPECT_EQ(drawn[0]->number, 1) << "straight alpha";

    auto* texture = dynamic_cast<RecordingTexture*>(hint.texture.get());
    ASSERT_NE(texture, nullptr);
    // 90 × 1.5 = 135 and 60 × 1.5 = 90, which makes 134, 89 the last pixel of the outline.
    EXPECT_EQ(texture->getWidth(), 135);
    EXPECT_EQ(texture->getHeight(), 90);
    EXPECT_EQ(texture->pixel(0, 0), (std::array<uint8_t, 4>{89, 89, 89, 255})) << "grey outline";
    EXPECT_EQ(texture->pixel(134, 89), (std::array<uint8_t, 4>{89, 89, 89, 255}));
    // Column 3 lies inside the outline but left of the padding, which ends at 6 × 1.5 = 9, so no
    // letter can cover it.
    EXPECT_EQ(texture->pixel(3, 45), (std::array<uint8_t, 4>{32, 64, 128, 255})) << "back colour";
    // Yellow text on two or more lines inside the padding.
    int firstTextRow = -1, lastTextRow = -1;
    for (int y = 1; y < 89; ++y)
        for (int x = 1; x < 134; ++x) {
            const auto pixel = texture->pixel(x, y);
            // The blue limit keeps the back colour (128) out, and the red limit the grey outline
            // (89).
            if (pixel[0] > 200 && pixel[1] > 200 && pixel[2] < 100) {
                if (firstTextRow < 0)
                    firstTextRow = y;
                lastTextRow = y;
                // One pixel of slack for soft letter edges: text may begin at column 8, and below
                // at row 5.
                EXPECT_GE(x, int(hint.paddingX * 1.5f) - 1);
            }
        }
    ASSERT_GE(firstTextRow, 0) << "text was drawn";
    EXPECT_GE(firstTextRow, int(hint.paddingY * 1.5f) - 1);
    // Letters of size 10 are about 15 pixels high at this scale, so text spanning more than 22.5
    // rows needs a second line.
    EXPECT_GT(lastTextRow - firstTextRow, 15 * 1.5f) << "wrapped onto a further line";

    // Without a change the next frame only draws the texture again.
    context->calls.clear();
    hint.draw(0.04f, context.get(), 12, 34);
    // The single call is the texture being drawn; with nothing changed there is no new texture and
    // no upload.
    ASSERT_EQ(context->calls.size(), 1u);
    EXPECT_EQ(texture->uploads, 1);
}

TEST(NodeHintMaker, TheSkinEngineMakesHintsThroughTheMakers)
{
    ZBNodeHint::registerMaker();
    const ZBNodeMakers::HintMaker* maker = ZBNodeMakers::getHintMaker();
    ASSERT_NE(maker, nullptr);
    ZBNodeMakeArgs args;
    args.scale = 2.0f;
    std::unique_ptr<ZBDrawNode> node = (*maker)(args);
    ASSERT_NE(dynamic_cast<ZBNodeHint*>(node.get()), nullptr);
    // The node must also be usable through the hint interface, not only as a drawing node.
    EXPECT_NE(dynamic_cast<ZBHintView*>(node.get()), nullptr);
    EXPECT_EQ(node->scale, 2.0f);
    // The maker is registered for the whole process, so it is removed for later tests.
    ZBNodeMakers::setHintMaker(nullptr);
}
