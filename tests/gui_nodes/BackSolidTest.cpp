#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "common/ZBVocabulary.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBackSolid.h"
#include "tests/gui/RecordingRender.h"
#include "tests/gui_nodes/NodeTestSupport.h"

using namespace nodetest;

namespace {

class BackSolidTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The log is reached through a function and outlives the fixture, so entries of an earlier
        // test would otherwise turn up in the exact comparison of the pointer test.
        callbackLog().clear();
        context = makeRecordingContext();
    }

    void read(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        const ZBAttributeMap attributes = attributesOf(values);
        node.readAttributes(&attributes);
        // draw() does nothing for a node whose visible is 0, so every test that goes through
        // read() starts from a node that can be painted.
        node.visible = 1;
    }

    // The result is null both when the node has no texture yet and when it is of another type,
    // hence the ASSERT_NE checks before it is used.
    RecordingTexture* texture() const { return dynamic_cast<RecordingTexture*>(node.texture.get()); }

    std::shared_ptr<RecordingRenderContext> context;
    // The last argument becomes callbackParam, which is the 3 seen again in the logged callbacks
    // and in the mirror.
    ZBNodeBackSolid node{nullptr, nullptr, 1.0f, -1, -1, 3};
};

}  // namespace

TEST_F(BackSolidTest, ReadsColourAndRadiusAndPaintsThemAtItsOwnSize)
{
    read({{"posx", "4"}, {"posy", "5"}, {"width", "20"}, {"height", "10"}, {"color", "#FF000080"}});
    // The colour is read as RRGGBBAA and each pair divided by 255: FF gives 1, and the last pair,
    // 80, is 128 and gives an alpha of 128/255.
    EXPECT_EQ(node.color, (std::array<float, 4>{1, 0, 0, 128.0f / 255}));
    EXPECT_EQ(node.cornerRadius, 0);
    node.draw(0.02f, context.get(), 4, 5);

    ASSERT_NE(texture(), nullptr);
    EXPECT_EQ(texture()->getWidth(), 20);
    EXPECT_EQ(texture()->getHeight(), 10);
    EXPECT_EQ(texture()->pixel(10, 5), (std::array<uint8_t, 4>{255, 0, 0, 128})) << "half transparent red";
    const auto drawn = context->callsNamed("drawTextureRect");
    ASSERT_EQ(drawn.size(), 1u);
    // The first four values are the source rectangle, the whole 20 by 10 texture, then come the
    // position 4, 5 and a size of -1, -1.
    EXPECT_EQ((std::vector<float>(drawn[0]->values.begin(), drawn[0]->values.begin() + 8)),
              (std::vector<float>{0, 0, 20, 10, 4, 5, -1, -1}));
    EXPECT_EQ(drawn[0]->number, 1) << "straight alpha: what lies behind shows through by half";
    EXPECT_TRUE(drawn[0]->flags[0]);
    EXPECT_FALSE(drawn[0]->flags[1]);

    // Without "color" the rectangle is opaque black.
    read({{"posx", "4"}, {"posy", "5"}, {"width", "20"}, {"height", "10"}});
    EXPECT_EQ(node.color, (std::array<float, 4>{0, 0, 0, 1}));
}

TEST_F(BackSolidTest, CornersAreSquareUpToRadiusOneAndSeeThroughWhenRounded)
{
    struct Case {
        const char* radius;
        bool rounded;
    };
    // One node runs through all four radii without being rebuilt, so a new radius must also lead
    // to a new painting. The limit lies above 1: "1" still gives square corners and "1.5" rounded
    // ones.
    for (const Case& c : {Case{"0", false}, Case{"1", false}, Case{"1.5", true}, Case{"4", true}}) {
        read({{"posx", "0"}, {"posy", "0"}, {"width", "24"}, {"height", "16"}, {"color", "#00FF00FF"},
              {"roundrectradius", c.radius}});
        node.draw(0.02f, context.get(), 0, 0);
        ASSERT_NE(texture(), nullptr);
        // For 24 by 16 pixels the last column is 23 and the last row 15, so these are the four
        // outermost pixels.
        for (auto [x, y] : {std::pair{0, 0}, std::pair{23, 0}, std::pair{0, 15}, std::pair{23, 15}}) {
            const auto corner = texture()->pixel(x, y);
            if (c.rounded)
                EXPECT_LT(corner[3], 200) << c.radius << " at " << x << "," << y;
            else
                EXPECT_EQ(corner, (std::array<uint8_t, 4>{0, 255, 0, 255})) << c.radius << " at " << x << "," << y;
        }
        EXPECT_EQ(texture()->pixel(12, 8), (std::array<uint8_t, 4>{0, 255, 0, 255})) << c.radius;
    }
}

TEST_F(BackSolidTest, PaintsOnlyWhenSomethingChanged)
{
    read({{"posx", "0"}, {"posy", "0"}, {"width", "20"}, {"height", "10"}, {"color", "#102030FF"}});
    node.draw(0.02f, context.get(), 0, 0);
    // The pointer stays usable up to releaseTexture(), because repainting and even resizing keep
    // the same texture object; its upload count therefore goes from 1 to 2.
    RecordingTexture* first = texture();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->uploads, 1);

    context->calls.clear();
    node.draw(0.02f, context.get(), 0, 0);
    EXPECT_EQ(first->uploads, 1) << "a frame without changes paints nothing";
    EXPECT_EQ(context->callsNamed("drawTextureRect").size(), 1u) << "and draws the old texture";

    node.setMinimumSize(30, 0);
    EXPECT_EQ(node.width, 30);
    EXPECT_EQ(node.height, 10) << "0 keeps the height";
    EXPECT_TRUE(node.needsPaint);
    node.draw(0.02f, context.get(), 0, 0);
    EXPECT_EQ(first->uploads, 2);
    EXPECT_EQ(first->getWidth(), 30);

    // A lost texture is made and painted again.
    node.releaseTexture();
    node.draw(0.02f, context.get(), 0, 0);
    ASSERT_NE(texture(), nullptr);
    // The count starts afresh with the new texture object, so 1 means one painting since the loss.
    // The pointer kept in first must not be used from here on.
    EXPECT_EQ(texture()->uploads, 1);
    EXPECT_EQ(texture()->pixel(0, 0), (std::array<uint8_t, 4>{16, 32, 48, 255}));

    // Hidden: nothing drawn, nothing painted.
    context->calls.clear();
    node.visible = 0;
    node.draw(0.02f, context.get(), 0, 0);
    EXPECT_TRUE(context->calls.empty());
}

TEST_F(BackSolidTest, PointerEventsCallTheirCallbacksAndMirrorsCopyThem)
{
    // The deck is the 0 that stands before the node pointer in each logged call; the constructor
    // was given -1.
    node.deck = 0;
    node.pressCallback = &PressSlot::press;
    node.releaseCallback = &ReleaseSlot::press;
    node.rightPressCallback = &RightPressSlot::press;
    node.rightReleaseCallback = &RightReleaseSlot::press;
    node.moveCallback = &MoveSlot::move;
    // All ten events are accepted, but only five reach a callback: being accepted does not depend
    // on a callback being called. The position 6.9, 2.2 arrives at the move callback cut down to
    // 6, 2.
    for (auto [kind, pointer] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {5, 0}, {2, 0}, {3, -1},
                                 {4, -1}})
        EXPECT_TRUE(sendPointer(node, kind, 6.9f, 2.2f, pointer)) << kind;
    for (int32_t kind : {6, 7, 10, 12, 13})
        EXPECT_FALSE(sendPointer(node, kind, 0, 0, 0)) << kind;
    ZBDrawNode* n = &node;
    EXPECT_EQ(callbackLog(), (std::vector<CallbackCall>{{"press", -1, 0, 0, -2, 3, 0, n},
                                                        {"release", -1, 0, 0, -2, 3, 0, n},
                                                        {"rightPress", -1, 0, 0, -2, 3, 0, n},
                                                        {"rightRelease", -1, 0, 0, -2, 3, 0, n},
                                                        {"move", -1, 6, 2, 0, 3, 0, n}}));

    // The mirror starts with -1 as its parameter, so the 3 found below can only have come from the
    // master.
    ZBNodeBackSolid mirror(nullptr, nullptr, 1.0f, -1, -1, -1);
    ZBDrawNode::addMirror(&node, &mirror);
    mirror.copyFromMaster();
    EXPECT_EQ(mirror.pressCallback, &PressSlot::press);
    EXPECT_EQ(mirror.rightReleaseCallback, &RightReleaseSlot::press);
    EXPECT_EQ(mirror.moveCallback, &MoveSlot::move);
    EXPECT_EQ(mirror.callbackParam, 3);
}

TEST_F(BackSolidTest, TheFactoryMakesSolidNodes)
{
    // The maker has to be registered before the skin is asked for a node of this kind. The table
    // of makers is shared, so it is cleared again at the end.
    ZBNodeBackSolid::registerMaker();
    testing::internal::CaptureStderr();
    ZBSkin skin(nullptr);
    testing::internal::GetCapturedStderr();
    // The returned owner is a temporary that lives until the end of this statement, so the raw
    // pointer may be cast and compared here but not kept.
    EXPECT_NE(dynamic_cast<ZBNodeBackSolid*>(skin.createNode(ZBControlBackSolid, 1, -1, nullptr, true).get()),
              nullptr);
    ZBNodeMakers::clear();
}
