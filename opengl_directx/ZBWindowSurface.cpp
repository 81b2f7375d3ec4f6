#include "opengl_directx/ZBWindowSurface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

using namespace platform::gfx;

ZBWindowSurface::~ZBWindowSurface()
{
    if (display)
        XCloseDisplay(display);
}

void ZBWindowSurface::show(Device& device, Texture2D& backBuffer)
{
    const unsigned long target = drawable.load();
    if (!target)
        return;
    if (!display && !(display = XOpenDisplay(nullptr)))
        return;
    const TextureDesc& desc = backBuffer.desc();
    if (!staging || staging->desc().width != desc.width || staging->desc().height != desc.height) {
        const TextureDesc stagingDesc{desc.width, desc.height, desc.format, Usage::staging, 0, cpuAccessRead, 0};
        staging.reset();
        if (device.createTexture2D(stagingDesc, nullptr, &staging) != Result::ok)
            return;
    }
    DeviceContext& context = *device.immediateContext();
    context.copySubresourceRegion(*staging, 0, 0, backBuffer, nullptr);
    MappedSubresource mapped;
    if (context.map(*staging, MapType::read, &mapped) != Result::ok)
        return;
    // X wants 0x00RRGGBB words on a 24-bit TrueColor screen; the buffer holds red-first bytes.
    const int w = desc.width, h = desc.height;
    pixels.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch;
        uint32_t* out = &pixels[size_t(y) * w];
        for (int x = 0; x < w; ++x, row += 4)
            out[x] = uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
    }
    context.unmap(*staging);

    const int screen = DefaultScreen(display);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), unsigned(w), unsigned(h), 32, w * 4);
    if (!image)
        return;
    GC gc = XCreateGC(display, target, 0, nullptr);
    // The window outlives its render thread, so the drawable is alive here.
    XPutImage(display, target, gc, image, 0, 0, 0, 0, unsigned(w), unsigned(h));
    XFreeGC(display, gc);
    XSync(display, False);
    image->data = nullptr;   // the pixels stay ours
    XDestroyImage(image);
}
