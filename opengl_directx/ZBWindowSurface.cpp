#include "opengl_directx/ZBWindowSurface.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace platform::gfx;

namespace {

// The pictures are 32-bit words holding 0x__RRGGBB: a 24-bit TrueColor drawable.
constexpr uint8_t pictureDepth = 24;
// A PutImage request's own bytes before its pixels.
constexpr size_t putImageHeader = 24;

// Red-first bytes (little-endian 0xAABBGGRR words) become the 0x00RRGGBB words X takes, in
// place; four at a time in vector registers, where the compiler has them.
void toXPixels(uint8_t* picture, size_t pixelCount)
{
    auto swapRedAndBlue = [](auto word) { return (word & 0xFF) << 16 | (word & 0xFF00) | (word >> 16 & 0xFF); };
    typedef uint32_t FourWords __attribute__((vector_size(16)));
    size_t n = 0;
    for (; n + 4 <= pixelCount; n += 4) {
        FourWords words;
        std::memcpy(&words, picture + n * 4, sizeof words);
        words = swapRedAndBlue(words);
        std::memcpy(picture + n * 4, &words, sizeof words);
    }
    for (; n < pixelCount; ++n) {
        uint32_t word;
        std::memcpy(&word, picture + n * 4, sizeof word);
        word = swapRedAndBlue(word);
        std::memcpy(picture + n * 4, &word, sizeof word);
    }
}

} // namespace

ZBWindowSurface::~ZBWindowSurface()
{
    releaseSegment();
    if (connection)
        xcb_disconnect(connection);
}

bool ZBWindowSurface::connect()
{
    if (connection)
        return true;
    int screenNumber = 0;
    xcb_connection_t* opened = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(opened)) {
        xcb_disconnect(opened);
        return false;
    }
    connection = opened;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    sharedMemoryRefused = transport == Transport::socket || !shm || !shm->present;
    // One graphics context for every drawable of the picture's depth, made on a pixmap of that
    // depth rather than on the window, which may be gone before the thread learns of it.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; screenNumber > 0 && screens.rem > 1; --screenNumber)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_pixmap_t depthSample = xcb_generate_id(connection);
    xcb_create_pixmap(connection, pictureDepth, depthSample, root, 1, 1);
    graphicsContext = xcb_generate_id(connection);
    const uint32_t noExposures = 0;
    xcb_create_gc(connection, graphicsContext, depthSample, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    xcb_free_pixmap(connection, depthSample);
    return true;
}

void ZBWindowSurface::attachSegment(size_t bytes)
{
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) {
        sharedMemoryRefused = true;
        return;
    }
    void* address = shmat(id, nullptr, 0);
    const uint32_t attached = xcb_generate_id(connection);
    xcb_generic_error_t* error =
        address == reinterpret_cast<void*>(-1)
            ? nullptr
            : xcb_request_check(connection, xcb_shm_attach_checked(connection, attached, uint32_t(id), 1));
    // Once both sides hold it (or one never will), the segment goes when the last one lets go.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1) || error) {
        // A server on another machine, or one that may not read our memory: the socket it is.
        std::free(error);
        if (address != reinterpret_cast<void*>(-1))
            shmdt(address);
        sharedMemoryRefused = true;
        return;
    }
    segment = attached;
    segmentAddress = static_cast<uint8_t*>(address);
    segmentBytes = bytes;
}

void ZBWindowSurface::releaseSegment()
{
    if (!segment)
        return;
    xcb_shm_detach(connection, segment);
    xcb_flush(connection);
    shmdt(segmentAddress);
    segment = 0;
    segmentAddress = nullptr;
    segmentBytes = 0;
}

uint8_t* ZBWindowSurface::pictureMemory(size_t bytes)
{
    if (segment && segmentBytes != bytes)
        releaseSegment();
    if (!segment && !sharedMemoryRefused)
        attachSegment(bytes);
    if (segment)
        return segmentAddress;
    socketPicture.resize(bytes);
    return socketPicture.data();
}

void ZBWindowSurface::putOverSocket(unsigned long target, int width, int height)
{
    // A request holds at most the server's maximum length (in four-byte units): bands of rows.
    const size_t rowBytes = size_t(width) * 4;
    const size_t maximumBytes = size_t(xcb_get_maximum_request_length(connection)) * 4;
    const int bandRows = int(std::max<size_t>(1, (maximumBytes - putImageHeader) / rowBytes));
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, uint32_t(target), graphicsContext, uint16_t(width),
                      uint16_t(rows), 0, int16_t(top), 0, pictureDepth, uint32_t(rowBytes * rows),
                      &socketPicture[size_t(top) * rowBytes]);
    }
}

void ZBWindowSurface::finishRequests()
{
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
        free(event);
}

void ZBWindowSurface::show(Device& device, Texture2D& backBuffer)
{
    const unsigned long target = drawable.load();
    if (!target || !connect())
        return;
    const TextureDesc& desc = backBuffer.desc();
    const int width = desc.width, height = desc.height;
    if (width <= 0 || height <= 0)
        return;
    uint8_t* picture = pictureMemory(size_t(width) * size_t(height) * 4);
    // Read in the buffer's own order (a plain copy for the driver), then put in X's order.
    if (device.immediateContext()->readBack(backBuffer, picture, unsigned(width) * 4) != Result::ok)
        return;
    toXPixels(picture, size_t(width) * size_t(height));
    if (segment)
        xcb_shm_put_image(connection, uint32_t(target), graphicsContext, uint16_t(width), uint16_t(height), 0, 0,
                          uint16_t(width), uint16_t(height), 0, 0, pictureDepth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                          segment, 0);
    else
        putOverSocket(target, width, height);
    // The next frame is read into the same memory: the server must have taken this one first.
    finishRequests();
}
