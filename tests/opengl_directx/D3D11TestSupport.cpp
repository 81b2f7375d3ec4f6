/*
 * Gives the Direct3D 11 tests a ready frame to draw into and a way to read its pixels back. A
 * listener registered at program start renews the makers before each test. A Frame makes sure an
 * output is listed, builds its context on it and calls begin(); a test then draws, calls end() to
 * send out the batched lines and reads the result with readBack().
 */
#include "tests/opengl_directx/D3D11TestSupport.h"

#include <cstring>

#include "opengl_directx/ZBRenderDeviceEnumeratorD3D11.h"


using namespace platform::gfx;

namespace d3dtest {

namespace {

// Engine 1's makers for every test of the program (the X server comes from RenderTestSupport).
// They are installed again before each test, because the tests that draw into a recording context
// swap in their own makers for engine 1 and leave them behind.
class MakersListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { ZBRenderContextD3D11::registerMakers(); }
};

// The variable exists for its initializer, which runs while the program's static objects are set
// up. The listener is not deleted here because Append() hands it to googletest.
[[maybe_unused]] const bool makersInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new MakersListener);
    return true;
}();

// Lets ensureOutputs() build an enumerator that finds no screens.
class NoMonitors : public ZBMonitorSource {
public:
    std::vector<ZBMonitorInfo> monitors() override { return {}; }
};

} // namespace

void ensureOutputs()
{
    // The output list belongs to the class, not to the object, so its entries outlast this
    // temporary enumerator. Since each new enumerator adds to the list, one is made only while the
    // list is empty.
    if (ZBRenderDeviceEnumeratorD3D11::getOutputCount() == 0)
        ZBRenderDeviceEnumeratorD3D11 enumerator({}, std::make_shared<NoMonitors>());
}

Frame::Frame(int32_t w, int32_t h, int32_t deviceIndex) : width(w), height(h), window(w, h)
{
    // Must come before the context, which is made for an output by its index.
    ensureOutputs();
    context = std::make_shared<ZBRenderContextD3D11>(deviceIndex, &window);
    context->engine = 1;
    EXPECT_TRUE(context->createD3DDeviceForOutput());
    begin();
}

void Frame::begin()
{
    // The flag stays set while the swap chain is usable, so later frames skip this block and keep
    // their shaders.
    if (!context->swapChainReady) {
        context->swapChainReady = context->createSwapChainAndViewsForOutput();
        context->createShaders();
    }
    ASSERT_TRUE(context->backBufferView);
    context->getDeviceContext()->setRenderTargets(context->backBufferView);
    context->getDeviceContext()->setViewports(Viewport{0, 0, float(width), float(height), 0, 1});
    context->setViewSize(width, height);
    context->resetLineBatch();
}

void Frame::end() { context->flushLines(); }

std::vector<uint8_t> Frame::readBack()
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    const std::shared_ptr<Device>& device = context->getDevice();
    // The staging texture is kept between calls and remade only when the frame's size has changed.
    if (!staging || staging->desc().width != width || staging->desc().height != height) {
        const TextureDesc desc{width, height, Format::rgba8Unorm, Usage::staging, 0, cpuAccessRead, 0};
        EXPECT_EQ(device->createTexture2D(desc, nullptr, &staging), Result::ok);
    }
    std::shared_ptr<Texture2D> buffer;
    EXPECT_EQ(context->swapChain->getBuffer(0, &buffer), Result::ok);
    // The processor cannot map the back buffer directly, so its content goes through the staging
    // texture, which has read access.
    context->getDeviceContext()->copySubresourceRegion(*staging, 0, 0, *buffer, nullptr);
    MappedSubresource mapped;
    EXPECT_EQ(context->getDeviceContext()->map(*staging, MapType::read, &mapped), Result::ok);
    // Copies row by row because rowPitch may be larger than width * 4.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&pixels[size_t(y) * size_t(width) * 4], static_cast<uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch,
                    size_t(width) * 4);
    context->getDeviceContext()->unmap(*staging);
    return pixels;
}

std::unique_ptr<ZBTextureDirect3D11> Frame::texture(int32_t w, int32_t h, int32_t format,
                                                    const std::vector<uint8_t>& pixels, bool dynamic)
{
    auto made = std::make_unique<ZBTextureDirect3D11>(dynamic, context);
    // An empty vector asks for a texture without initial pixels.
    EXPECT_TRUE(made->initWithOrRefreshData(pixels.empty() ? nullptr : pixels.data(), w, h, format, false, false));
    return made;
}

std::vector<uint8_t> solidPixels(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = a;
    }
    return pixels;
}

int countOf(const std::string& output, const std::string& text)
{
    int count = 0;
    // The search resumes after each match, so matches do not overlap, and two in one line count as
    // two.
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size()))
        ++count;
    return count;
}

}  // namespace d3dtest
