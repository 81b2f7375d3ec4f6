/*
 * Checks how a draw node's canvas becomes a texture. setSize makes a canvas from the size and the
 * node's scale, and uploadCanvas copies its pixels into a texture that the render context creates.
 * A recording context stands in for the graphics engine, so the tests can read back the calls, the
 * upload count and the pixels. A node needs a canvas before an upload can make anything.
 */
#include <gtest/gtest.h>

#include <memory>

#include "gui/ZBDrawContext.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBTexture.h"
#include "tests/gui/RecordingRender.h"

namespace {

std::unique_ptr<ZBDrawNode> makeNode(float scale, ZBDrawNode* parent = nullptr)
{
    return std::make_unique<ZBDrawNode>(nullptr, parent, scale, 1, 0, -1);
}

} // namespace

TEST(DrawNodeCanvas, SetSizeKeepsACanvasOfTheSameSizeAndScale)
{
    auto node = makeNode(1.5f);
    node->setSize(101, 20);
    ZBDrawContext* first = node->drawContext.get();
    ASSERT_NE(first, nullptr);
    // 101 units at scale 1.5 are 151.5 pixels, and the canvas rounds that up to 152.
    EXPECT_EQ(first->getPixelWidth(), 152);
    node->setSize(101, 20);
    EXPECT_EQ(node->drawContext.get(), first) << "same size and scale at a fractional scale";

    node->setSize(102, 20);
    EXPECT_NE(node->drawContext.get(), nullptr);
    EXPECT_EQ(node->drawContext->getUnitWidth(), 102);
    // The scale is written straight into the field, so the next setSize sees an unchanged size and
    // only the scale can cause a new canvas: 102 x 2 = 204 pixels.
    node->scale = 2.0f;
    node->setSize(102, 20);
    EXPECT_EQ(node->drawContext->getScale(), 2.0f) << "a new scale makes a new canvas";
    EXPECT_EQ(node->drawContext->getPixelWidth(), 204);

    node->width = 30;
    node->height = 12;
    // A size of -1 takes the node's own width and height, here 30 and 12, so at scale 2 the canvas
    // is 24 pixels high.
    node->setSize(-1, -1);
    EXPECT_EQ(node->canvasWidth, 30);
    EXPECT_EQ(node->canvasHeight, 12);
    EXPECT_EQ(node->drawContext->getPixelHeight(), 24);
}

TEST(DrawNodeCanvas, UploadMakesTheTextureOnceAndHandsOverTheCanvasPixelSize)
{
    const std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    auto node = makeNode(1.5f);
    node->uploadCanvas(context.get());
    EXPECT_EQ(node->texture, nullptr) << "nothing without a canvas";

    node->setSize(101, 20);
    node->drawContext->setFillColor(1, 0, 0, 1);
    // 102 x 21 units reach past the 152 x 30 pixel canvas, so its last row and column are fully
    // covered and pixel (151, 29) can be compared exactly.
    node->drawContext->fillRectangle(0, 0, 102, 21);
    node->uploadCanvas(context.get());
    // The second upload must reuse the texture: two uploads, but one createTexture call and one
    // storage.
    node->uploadCanvas(context.get());

    const auto made = context->callsNamed("createTexture");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0]->flags[0]) << "dynamic, for the canvas";
    EXPECT_EQ(made[0]->value(0), 1.5f) << "the node's scale";
    auto* texture = dynamic_cast<RecordingTexture*>(node->texture.get());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->uploads, 2);
    EXPECT_EQ(texture->storageMade, 1);
    EXPECT_EQ(texture->getWidth(), 152) << "the canvas's own rounding, not 101 x 1.5 truncated";
    EXPECT_EQ(texture->getHeight(), 30);
    EXPECT_EQ(texture->format, ZBTexture::kFormatRGBA);
    EXPECT_FALSE(texture->renderTarget);
    EXPECT_FALSE(texture->shared);
    EXPECT_EQ(texture->pixel(151, 29), (std::array<uint8_t, 4>{255, 0, 0, 255})) << "red first, rows unsheared";

    node->setScale(2.0f, false);
    EXPECT_EQ(texture->scale, 2.0f);
}

TEST(DrawNodeCanvas, UploadWithoutAnEngineLogsAndMakesNothing)
{
    auto context = std::make_shared<RecordingRenderContext>();
    // With this engine value the context cannot create textures; uploadCanvas must then log the
    // reason and leave the texture null.
    context->engine = 7;
    auto node = makeNode(1.0f);
    node->setSize(10, 10);
    testing::internal::CaptureStderr();
    node->uploadCanvas(context.get());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(node->texture, nullptr);
    EXPECT_NE(log.find("error creating texture: please set the rendering engine first"), std::string::npos) << log;
}

TEST(DrawNodeCanvas, ReleasingTexturesRecursivelyGoesOneLevelDown)
{
    const std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    auto root = makeNode(1.0f);
    auto child = makeNode(1.0f, root.get());
    auto grandchild = makeNode(1.0f, child.get());
    for (ZBDrawNode* node : {root.get(), child.get(), grandchild.get()}) {
        node->setSize(8, 8);
        node->uploadCanvas(context.get());
        ASSERT_NE(node->texture, nullptr);
    }
    // The dirty flag is set together with the release, which marks root and child as needing a new
    // upload; the grandchild keeps both its texture and its clean flag.
    root->releaseTexturesRecursive();
    EXPECT_EQ(root->texture, nullptr);
    EXPECT_TRUE(root->textureDirty);
    EXPECT_EQ(child->texture, nullptr);
    EXPECT_TRUE(child->textureDirty);
    EXPECT_NE(grandchild->texture, nullptr) << "one level only";
    EXPECT_FALSE(grandchild->textureDirty);
}
