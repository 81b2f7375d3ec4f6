#include <gtest/gtest.h>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "opengl_directx/ZBWindowSurface.h"
#include "platform/GfxDevice.h"
#include "tests/opengl_directx/RenderTestSupport.h"

namespace {

using namespace platform::gfx;

// Every pixel a colour of its own (red, green and blue each follow a different function of the
// position), so a swapped channel, a shifted row or a stale band shows.
std::vector<uint8_t> patternPicture(int width, int height, int seed)
{
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            pixel[0] = uint8_t(x * 7 + seed);
            pixel[1] = uint8_t(y * 5 + x / 256 + seed * 3);
            pixel[2] = uint8_t((x ^ y) + y / 256);
            pixel[3] = uint8_t(x + y);  // not opaque: the picture shown must not care
        }
    return rgba;
}

// The test's own X connection and a 24-bit pixmap on it as the surface's drawable: unlike a window,
// a pixmap's contents are always there to read back.
struct PixmapTarget {
    PixmapTarget(int width, int height) : width(width), height(height)
    {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (; screenNumber > 0; --screenNumber)
            xcb_screen_next(&screens);
        pixmap = xcb_generate_id(connection);
        xcb_create_pixmap(connection, 24, pixmap, screens.data->root, uint16_t(width), uint16_t(height));
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    ~PixmapTarget() { xcb_disconnect(connection); }

    bool sharedMemoryOffered() const
    {
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
        return shm && shm->present;
    }

    // The pixmap as red, green and blue bytes, read a band of rows at a time.
    std::vector<uint8_t> rgb() const
    {
        std::vector<uint8_t> out;
        out.reserve(size_t(width) * size_t(height) * 3);
        const int bandRows = 256;
        for (int top = 0; top < height; top += bandRows) {
            const int rows = std::min(bandRows, height - top);
            xcb_get_image_reply_t* image = xcb_get_image_reply(
                connection,
                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, int16_t(top), uint16_t(width),
                              uint16_t(rows), 0xFFFFFF),
                nullptr);
            if (!image)
                return {};
            const uint8_t* words = xcb_get_image_data(image);
            for (int n = 0; n < width * rows; ++n)
                out.insert(out.end(), {words[n * 4 + 2], words[n * 4 + 1], words[n * 4]});
            free(image);
        }
        return out;
    }

    int width, height;
    xcb_connection_t* connection = nullptr;
    uint32_t pixmap = 0;
};

std::vector<uint8_t> withoutAlpha(const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (size_t n = 0; n < rgba.size(); n += 4)
        rgb.insert(rgb.end(), {rgba[n], rgba[n + 1], rgba[n + 2]});
    return rgb;
}

// The test program's device (tests/opengl_directx/RenderTestSupport.h) and pictures made on it.
struct DeviceRig {
    rendertest::DialectRig drawing{1, 1};
    std::shared_ptr<Device>& device = drawing.device;
    std::shared_ptr<Texture2D> picture(int width, int height, const std::vector<uint8_t>& rgba)
    {
        TextureDesc desc{width, height, Format::rgba8Unorm, Usage::defaultUsage,
                         bindRenderTarget | bindShaderResource, 0, 0};
        SubresourceData data{rgba.data(), unsigned(width) * 4};
        std::shared_ptr<Texture2D> made;
        EXPECT_EQ(device->createTexture2D(desc, &data, &made), Result::ok);
        return made;
    }
};

} // namespace

// Both ways to the server show the same picture, pixel for pixel: a picture, then one of another
// size into the same surface (the memory follows the size), then one wider than a request of the
// server may be (the socket sends it in bands of rows).
TEST(WindowSurface, ShowsThePictureExactlyThroughSharedMemoryAndOverTheSocket)
{
    struct Case {
        const char* name;
        ZBWindowSurface::Transport transport;
    };
    const Case cases[] = {{"shared memory", ZBWindowSurface::Transport::sharedMemoryWhereOffered},
                          {"socket", ZBWindowSurface::Transport::socket}};
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{301, 203}, {1280, 720}, {4100, 1100}};
    DeviceRig rig;
    ASSERT_TRUE(rig.device);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZBWindowSurface surface(c.transport);
        int seed = 0;
        for (const Size& size : sizes) {
            SCOPED_TRACE(size.width);
            PixmapTarget target(size.width, size.height);
            ASSERT_NE(target.pixmap, 0u);
            const std::vector<uint8_t> rgba = patternPicture(size.width, size.height, ++seed);
            auto picture = rig.picture(size.width, size.height, rgba);
            surface.setDrawable(target.pixmap);
            surface.show(*rig.device, *picture);
            EXPECT_TRUE(target.rgb() == withoutAlpha(rgba));
            const bool shared = c.transport == ZBWindowSurface::Transport::sharedMemoryWhereOffered &&
                                target.sharedMemoryOffered();
            EXPECT_EQ(surface.showsThroughSharedMemory(), shared);
        }
    }
}

// A drawable that is gone (a window closed while its thread still draws) costs the frame, nothing
// more: the server's error is dropped and the next drawable shows.
TEST(WindowSurface, AVanishedDrawableIsSkippedAndTheNextOneShows)
{
    DeviceRig rig;
    ASSERT_TRUE(rig.device);
    const std::vector<uint8_t> rgba = patternPicture(64, 48, 9);
    auto picture = rig.picture(64, 48, rgba);
    ZBWindowSurface surface;
    uint32_t gone = 0;
    {
        PixmapTarget vanishing(64, 48);
        gone = vanishing.pixmap;
    }
    surface.setDrawable(gone);
    surface.show(*rig.device, *picture);
    PixmapTarget target(64, 48);
    surface.setDrawable(target.pixmap);
    surface.show(*rig.device, *picture);
    EXPECT_TRUE(target.rgb() == withoutAlpha(rgba));
}
