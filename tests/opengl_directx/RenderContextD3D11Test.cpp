/*
 * Runs ZBRenderContextD3D11 through its life: device, swap chain and views, shaders, resizing, and
 * recovery from a lost device. The first tests call the creation steps by hand in the order they
 * depend on each other, while the later ones start from a Frame, whose context is already set up.
 * Results are read from the context's fields, from a CountingWindow that records callbacks, and
 * from messages captured on stderr. Each capture has to be fetched before the next begins, as
 * googletest allows only one at a time.
 */
#include <gtest/gtest.h>

#include "opengl_directx/ZBD3D11Window.h"
#include "opengl_directx/ZBRenderContextD3D11.h"
#include "tests/opengl_directx/D3D11TestSupport.h"

using namespace platform::gfx;

namespace d3dtest {
namespace {

TEST(RenderContextD3D11, TheFirstDeviceIsMadeOnTheOutputsAdapterAndSaysSo)
{
    CountingWindow window(64, 32);
    ZBRenderContextD3D11 context(0, &window);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(context.createD3DDeviceForOutput());
    const std::string logged = testing::internal::GetCapturedStderr();
    // Direct3D 11 requires the driver type UNKNOWN when an adapter is named, so this text shows
    // that the device was made on the output's adapter. A count of 1 also rules out a second
    // successful try.
    EXPECT_EQ(countOf(logged, "D3D_DRIVER_TYPE_UNKNOWN(good) D3D_FEATURE_LEVEL_11_1"), 1) << logged;
    EXPECT_EQ(countOf(logged, "info: D3D11 device created! (d1=1, c1=1)"), 1) << logged;
    EXPECT_TRUE(context.createdOnOutputAdapter);
    EXPECT_EQ(context.featureLevel, FeatureLevel::level_11_1);
    EXPECT_TRUE(context.getDevice());
    EXPECT_TRUE(context.getDeviceContext());

    testing::internal::CaptureStderr();
    // Needs the device from the step above.
    ASSERT_TRUE(context.createSwapChainAndViewsForOutput());
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "createSwapChainAndViewsForOutput"), 1);
    ASSERT_TRUE(context.swapChain);
    EXPECT_EQ(context.swapChain, context.swapChain1) << "the 11.1 path";
    EXPECT_TRUE(context.swapChain->restrictedTo()) << "shown on the chosen output only";
    EXPECT_TRUE(context.backBufferView);
    EXPECT_EQ(context.backBufferView->texture()->desc().width, 64);
    EXPECT_TRUE(context.rasterizerState && context.blendState && context.linearSampler && context.pointMagSampler);

    context.setViewSize(640, 480);
    testing::internal::CaptureStderr();
    context.createShaders();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("error"), std::string::npos);
    EXPECT_TRUE(context.VShader && context.PShaderNormal && context.PShaderMask1 && context.PShaderMask2);
    EXPECT_TRUE(context.quadInputLayout);
    // The view ends up at 100 x 100 although 640 x 480 was set just before createShaders.
    EXPECT_EQ(context.viewWidth, 100);
    EXPECT_EQ(context.viewHeight, 100);
}

TEST(RenderContextD3D11, TheEngineMakersGiveAContextAndItsTextures)
{
    CountingWindow window(16, 16);
    // The window's address serves as the handle under which bind registers it. This has to happen
    // before create, which receives only the handle and must find the window through it.
    ZBD3D11Window::bind(reinterpret_cast<ZBRenderWindow*>(&window), &window);
    const std::shared_ptr<ZBRenderContext> made = ZBRenderContext::create(1, 0, reinterpret_cast<ZBRenderWindow*>(&window));
    auto* context = dynamic_cast<ZBRenderContextD3D11*>(made.get());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->window, &window);
    ASSERT_TRUE(context->createD3DDeviceForOutput());
    std::unique_ptr<ZBTexture> texture = ZBTexture::create(made, true, 1.0f);
    // Confirms the real type first, as the static_cast below relies on it.
    ASSERT_NE(dynamic_cast<ZBTextureDirect3D11*>(texture.get()), nullptr);
    EXPECT_EQ(texture->engine, 1);
    EXPECT_EQ(static_cast<ZBTextureDirect3D11*>(texture.get())->device, context->getDevice());
    // Binding null removes the entry. Without this, the registration would outlive the window,
    // which lives on this test's stack.
    ZBD3D11Window::bind(reinterpret_cast<ZBRenderWindow*>(&window), nullptr);
    EXPECT_EQ(ZBD3D11Window::find(reinterpret_cast<ZBRenderWindow*>(&window)), nullptr);
}

TEST(RenderContextD3D11, ALostDeviceDuringAResizeIsMadeAgainAndTheNextFrameRestoresTheSwapChain)
{
    Frame frame(48, 32);
    ASSERT_TRUE(frame.context->swapChainReady);
    // Holding the old device keeps its address in use, so the comparison further down cannot be
    // fooled by a new device placed at the same address.
    const std::shared_ptr<Device> before = frame.context->getDevice();
    // The first value is what the next present returns, the second is the reason the device gives
    // afterwards, which the log has to name.
    before->failNextPresent(Result::deviceRemoved, Result::deviceHung);

    testing::internal::CaptureStderr();
    frame.context->resizeSwapChain(48, 32);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(logged, "error: D3D device lost (resize): reason code 0x887A0006 (DXGI_ERROR_DEVICE_HUNG - "), 1)
        << logged;
    EXPECT_EQ(countOf(logged, "onLostDevice_D3D"), 1);
    EXPECT_EQ(countOf(logged, "onResetDevice_D3D"), 1);
    EXPECT_EQ(countOf(logged, "info: D3D11 device created!"), 1);
    // One string checks both number and order: lost, then release of the video output, then reset,
    // each once.
    EXPECT_EQ(frame.window.order, "lost video reset ");
    EXPECT_FALSE(frame.context->backBufferView) << "no views for the lost device";
    // Recovery inside the resize makes only the device. The swap chain, views and shaders stay
    // empty until the next frame begins.
    EXPECT_FALSE(frame.context->swapChain);
    EXPECT_FALSE(frame.context->swapChainReady);
    EXPECT_FALSE(frame.context->VShader);
    ASSERT_TRUE(frame.context->getDevice());
    EXPECT_NE(frame.context->getDevice(), before);

    frame.begin();
    EXPECT_TRUE(frame.context->swapChainReady);
    EXPECT_TRUE(frame.context->backBufferView);
    EXPECT_TRUE(frame.context->VShader && frame.context->PShaderNormal && frame.context->PShaderMask1 &&
                frame.context->PShaderMask2 && frame.context->quadInputLayout);
    // Still one of each, so restoring the swap chain did not start a second round of callbacks.
    EXPECT_EQ(frame.window.lost, 1);
    EXPECT_EQ(frame.window.videoOutputReleased, 1);
    EXPECT_EQ(frame.window.reset, 1);
}

TEST(RenderContextD3D11, OnlyRemovedAndResetCountAsALostDevice)
{
    Frame frame(8, 8);
    // deviceHung may be the reason behind a loss, but as a direct result it does not count as one.
    for (Result result : {Result::ok, Result::fail, Result::invalidCall, Result::deviceHung, Result::waitTimeout})
        EXPECT_FALSE(frame.context->checkDeviceLost(result, "present"));
    EXPECT_EQ(frame.window.lost, 0);

    testing::internal::CaptureStderr();
    EXPECT_TRUE(frame.context->checkDeviceLost(Result::deviceReset, "present"));
    const std::string logged = testing::internal::GetCapturedStderr();
    // The code is DXGI's value for a device reset, and the brackets meant for its name stay empty.
    EXPECT_EQ(countOf(logged, "error: D3D device lost (present): reason code 0x887A0007 () "), 1) << logged;
    EXPECT_EQ(frame.window.order, "lost video reset ");
}

TEST(RenderContextD3D11, ResizingMakesBackBuffersOfTheClientSize)
{
    Frame frame(32, 16);
    frame.window.setClientSize(40, 24);
    frame.context->resizeSwapChain(40, 24);
    ASSERT_TRUE(frame.context->backBufferView);
    EXPECT_EQ(frame.context->backBufferView->texture()->desc().width, 40);
    EXPECT_EQ(frame.context->backBufferView->texture()->desc().height, 24);
    // The new back buffer must also be bound again with a matching viewport, or drawing after a
    // resize would miss it.
    EXPECT_EQ(frame.context->getDeviceContext()->getRenderTargets(), frame.context->backBufferView);
    EXPECT_EQ(frame.context->getDeviceContext()->getViewports().width, 40.0f);
}

TEST(RenderContextD3D11, ShaderCompileFailuresAreLoggedWithTheSource)
{
    Frame frame(4, 4);
    std::shared_ptr<PixelShader> shader;
    testing::internal::CaptureStderr();
    // Fails because nonsense is not declared. VOut is not declared in the snippet either, yet the
    // good one below compiles, so compileShader must supply it.
    EXPECT_FALSE(ZBRenderContextD3D11::compileShader(true, frame.context->getDevice().get(),
                                                     "float4 broken(VOut input) { return nonsense; }", "broken",
                                                     &shader, nullptr, nullptr));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(logged, "error compiling shader:\nfloat4 broken"), 1) << logged;
    EXPECT_FALSE(shader);
    // A null device gives false instead of a crash.
    EXPECT_FALSE(ZBRenderContextD3D11::compileShader(true, nullptr, "x", "x", &shader, nullptr, nullptr));

    ShaderBlob code;
    EXPECT_TRUE(ZBRenderContextD3D11::compileShader(
        true, frame.context->getDevice().get(), "float4 plain(VOut input) { return input.color; }", "plain",
        &shader, nullptr, &code));
    EXPECT_TRUE(shader);
    // The leading true selects the pixel stage, and the optional last argument receives the
    // compiled code.
    EXPECT_EQ(code.stage, ShaderStage::pixel);
}

}  // namespace
}  // namespace d3dtest
